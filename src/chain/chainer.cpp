#include "chain/chainer.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "chain/keytree.hpp"
#include "chain/overlapchain.hpp"
#include "chain/prefixmax.hpp"
#include "chain/sweepranks.hpp"
#include "runtime/prefault.hpp"
#include "runtime/redblack.hpp"
#include "runtime/spacemanagement.hpp"
#include "runtime/threads.hpp"

namespace ostrelin::engine {

namespace {

bool islocal(std::uint32_t kind) { return kind >= LOCALMAXSCORE && kind <= LOCALPERCENT; }

// Index array 0..n-1 sorted stably by endpos2, by insertion: linear on the
// nearly sorted end points of fragments sorted by start. False, with order
// of no use, once the moves exceed a budget linear in n: the input is far
// from that, and sortbyendpos2keys sorts it instead.
bool sortbyendpos2insertion(const Fragment *fragments, std::uint32_t *order, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; i++) {
    order[i] = i;
  }
  std::uint64_t moves = 0;
  const std::uint64_t budget = 16 * static_cast<std::uint64_t>(n) + 1024;
  for (std::uint32_t j = 1; j < n; j++) {
    // order[j ... n-1] are untouched: v is j.
    std::uint32_t v = order[j];
    std::uint32_t key = fragments[v].endpos2;
    std::uint32_t k = j;
    while (k > 0 && fragments[order[k - 1]].endpos2 > key) {
      order[k] = order[k - 1];
      k--;
    }
    order[k] = v;
    moves += j - k;
    if (moves > budget) {
      return false;
    }
  }
  return true;
}

// The same order in O(n log n), in the caller's n 64-bit cells: the pairs
// (endpos2, index) are sorted there, then their indices are moved to the
// first n 32-bit cells of the same space (each to a cell no further on than
// its pair, read before).
void sortbyendpos2keys(const Fragment *fragments, std::uint64_t *cells, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; i++) {
    cells[i] = (static_cast<std::uint64_t>(fragments[i].endpos2) << 32) | i;
  }
  std::sort(cells, cells + n);
  auto *bytes = reinterpret_cast<unsigned char *>(cells);
  for (std::uint32_t i = 0; i < n; i++) {
    std::uint64_t pair;
    std::memcpy(&pair, bytes + sizeof(std::uint64_t) * i, sizeof pair);
    const auto index = static_cast<std::uint32_t>(pair);
    std::memcpy(bytes + sizeof(std::uint32_t) * i, &index, sizeof index);
  }
}

Weightsums weightsums(const Fragment *fragments, std::uint32_t n) {
  Weightsums sums;
  for (std::uint32_t i = 0; i < n; i++) {
    sums.add(fragments[i].weight);
  }
  return sums;
}

enum class Sweepmode { plain, gapcosts, local };

// The largest of the values offered and the indices offered with it, in the
// order offered, as far as they fit (full: more had it).
struct Bestends {
  static constexpr std::uint32_t room = 256;
  std::int64_t value = 0;
  std::uint32_t count = 0;
  bool full = false;
  bool none = true;  // nothing offered yet
  std::array<std::uint32_t, room> at;

  void offer(std::int64_t offered, std::uint32_t l) {
    if (!none && offered < value) {
      return;
    }
    if (none || offered > value) {
      value = offered;
      count = 0;
      full = false;
      none = false;
    }
    if (count < room) {
      at[count++] = l;
    } else {
      full = true;
    }
  }
};

// Fragments whose start the sweep has passed and which are not yet active,
// by (endpos2, index): the order of activation, stable by endpos2. Fragments
// in start order overlap few others in dimension 2, so the heap stays small
// (a few entries in match sets) and in the first-level cache; it grows as
// needed where they overlap many.
class Pendingends {
 public:
  bool empty() const { return heap_.nextfree == 0; }
  // The smallest endpos2 among them; not empty.
  std::uint32_t firstend() const { return static_cast<std::uint32_t>(heap_[0] >> 32); }
  void push(std::uint32_t endpos2, std::uint32_t u) {
    std::uint32_t at = heap_.nextfree;
    heap_.append(std::max<std::uint32_t>(1024, heap_.allocated));
    const std::uint64_t key = (static_cast<std::uint64_t>(endpos2) << 32) | u;
    std::uint64_t *h = heap_.get();
    while (at > 0 && h[(at - 1) / 2] > key) {
      h[at] = h[(at - 1) / 2];
      at = (at - 1) / 2;
    }
    h[at] = key;
  }
  // Takes the fragment of the smallest key; not empty.
  std::uint32_t pop() {
    std::uint64_t *h = heap_.get();
    const auto u = static_cast<std::uint32_t>(h[0]);
    const std::uint64_t last = h[--heap_.nextfree];
    const std::uint32_t size = heap_.nextfree;
    std::uint32_t at = 0;
    for (std::uint32_t child = 1; child < size; child = 2 * at + 1) {
      if (child + 1 < size && h[child + 1] < h[child]) {
        child++;
      }
      if (h[child] >= last) {
        break;
      }
      h[at] = h[child];
      at = child;
    }
    h[at] = last;
    return u;
  }

 private:
  Trackedarray<std::uint64_t> heap_;
};

// The sweep along dimension 2. Fragment u becomes active once the sweep has
// passed its end (endpos2 below the current start), in the order of the index
// array sorted stably by endpos2 (Pendingends). The predecessor of fragment i
// is the active fragment with endpos1 below startpos1 of i of the largest
// priority (the score, less the terminal gap for the kinds with gap costs),
// between equal priorities the one activated first. The active end points are
// a prefix maximum over the ranks of endpos1, the slots (sweepranks.hpp): the
// fragments ending left of i's start are the slots below i's bound, so a
// query reads one entry per level of a flat tree.
//
// The tree answers with slots: during the sweep previousinchain holds the
// slot of the predecessor, and run() turns the slots into fragments at the
// end, in a pass that fetches them well ahead, instead of reading the
// fragment of a random slot in each query that the tree answers.
//
// The tree holds the priorities less offset in Priority, which the caller
// has shown to hold every one of them above its smallest value
// (narrowpriorities, or int64_t with offset 0). The scores lie in the same
// range: in 32 bits, each is written less offset over the fragment's weight,
// read before (Fragmentscores); in 64 bits, to cells of their own.
template <Sweepmode mode, typename Priority>
class Sweep {
 public:
  // slot[u] is the slot of fragment u, fragmentat[s] the fragment of slot s
  // (n cells each, read only). The tree's levels lie in leaves
  // (prefixmaxleaves(n) priorities) and upper (prefixmaxuppercells<Priority>(n)).
  // scores: n cells for 64-bit priorities, none for 32-bit ones.
  Sweep(const ChainSpec &chainspec, Fragment *fragments, std::uint32_t n, std::uint64_t endsum,
        std::int64_t offset, const std::uint32_t *slot, const std::uint32_t *fragmentat,
        Priority *leaves, std::uint64_t *upper, std::int64_t *scores)
      : maxgap_(chainspec.maxgap),
        fragments_(fragments),
        scores_(scores),
        n_(n),
        endsum_(endsum),
        offset_(offset),
        slot_(slot),
        fragmentat_(fragmentat),
        active_(n, Activatedbefore{fragments, fragmentat}, leaves, upper) {}
  Sweep(const Sweep &) = delete;
  Sweep &operator=(const Sweep &) = delete;

  // Every fragment's previousinchain holds its bound (sweepranks) on entry,
  // its predecessor (or n) on return. The tree entries of the updates and
  // queries a little ahead are fetched early: their addresses depend on the
  // ranks only, and a fragment becomes active soon after its start in match
  // sets.
  void run() {
    for (std::uint32_t i = 0; i < n_; i++) {
      const std::uint32_t start = fragments_[i].startpos2;
      while (!pending_.empty() && pending_.firstend() < start) {
        activate(pending_.pop());
      }
      if (i + ahead < n_) {
        active_.prefetchupdate(slot_[i + ahead]);
        active_.prefetchquery(fragments_[i + ahead].previousinchain);
      }
      processstart(i);
      pending_.push(fragments_[i].endpos2, i);
    }
    while (!pending_.empty()) {
      activate(pending_.pop());
    }
    constexpr std::uint32_t slotsahead = 64;
    for (std::uint32_t i = 0; i < n_; i++) {
      if (i + slotsahead < n_ && fragments_[i + slotsahead].previousinchain != n_) {
        __builtin_prefetch(fragmentat_ + fragments_[i + slotsahead].previousinchain);
      }
      std::uint32_t &previous = fragments_[i].previousinchain;
      if (previous != n_) {
        previous = fragmentat_[previous];
      }
    }
  }

  // The best fragment over all: the one a query beyond every end would take.
  std::uint32_t bestactive() const { return fragmentat_[active_.query(n_).tag]; }

  // GLOBAL: the fragments of the largest score, among them the chain ends
  // to report.
  const Bestends &topscorers() const { return top_; }

 private:
  static constexpr bool inweights = std::is_same_v<Priority, std::int32_t>;

  std::int64_t score(std::uint32_t u) const {
    if constexpr (inweights) {
      return std::int64_t{fragments_[u].weight} + offset_;
    } else {
      return scores_[u];
    }
  }

  // Fragment i's score, once its weight is read.
  void setscore(std::uint32_t i, std::int64_t value) {
    if constexpr (mode == Sweepmode::plain) {
      top_.offer(value, i);
    }
    if constexpr (inweights) {
      fragments_[i].weight = static_cast<std::int32_t>(value - offset_);
    } else {
      scores_[i] = value;
    }
  }

  std::int64_t priority(std::uint32_t u) const {
    if constexpr (mode == Sweepmode::plain) {
      return score(u);
    } else {
      return score(u) - terminalgap(fragments_[u], endsum_);
    }
  }

  // The score and predecessor of fragment i. The predecessor's score and end
  // point enter its priority, so the score follows from the priority without
  // reading the predecessor's record (a cache miss where it is far back); only
  // the gap limit needs its ends.
  void processstart(std::uint32_t i) {
    Fragment &fi = fragments_[i];
    const auto best = active_.query(fi.previousinchain);
    std::uint32_t p = best.tag;  // a slot
    // Only the single best candidate is tested against the gap limit.
    if (p != Active::notag && maxgap_ > 0) {
      const Fragment &fp = fragments_[fragmentat_[p]];
      if (fi.startpos1 - fp.endpos1 - 1 > maxgap_ || fi.startpos2 - fp.endpos2 - 1 > maxgap_) {
        p = Active::notag;
      }
    }
    if (p != Active::notag) {
      const std::int64_t bestpriority = static_cast<std::int64_t>(best.priority) + offset_;
      if constexpr (mode == Sweepmode::plain) {
        setscore(i, fi.weight + bestpriority);
        fi.previousinchain = p;
        return;
      } else {
        // score(p) - lonegap(fp, fi), as priority = score(p) - terminalgap(fp)
        const std::int64_t extension =
            bestpriority + static_cast<std::int64_t>(endsum_) - initialgap(fi);
        if (mode == Sweepmode::gapcosts || extension > 0) {
          setscore(i, fi.weight + extension);
          fi.previousinchain = p;
          return;
        }
      }
    }
    setscore(i, mode == Sweepmode::gapcosts ? fi.weight - initialgap(fi) : fi.weight);
    fi.previousinchain = n_;
  }

  void activate(std::uint32_t u) {
    active_.update(slot_[u], static_cast<Priority>(priority(u) - offset_));
  }

  // The fragment of slot a activated before that of slot b: the order of the
  // index array (stable by endpos2).
  struct Activatedbefore {
    const Fragment *fragments;
    const std::uint32_t *fragmentat;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
      const std::uint32_t u = fragmentat[a], v = fragmentat[b];
      return fragments[u].endpos2 < fragments[v].endpos2 ||
             (fragments[u].endpos2 == fragments[v].endpos2 && u < v);
    }
  };
  using Active = Prefixmax<Priority, Activatedbefore>;
  static constexpr std::uint32_t ahead = 64;  // prefetch distance in events

  std::uint32_t maxgap_;
  Fragment *fragments_;
  std::int64_t *scores_;  // 64-bit priorities only
  std::uint32_t n_;
  std::uint64_t endsum_;  // E1 + E2, for the terminal gaps
  std::int64_t offset_;   // of the priorities in the tree
  const std::uint32_t *slot_;
  const std::uint32_t *fragmentat_;
  Active active_;
  Pendingends pending_;
  Bestends top_;
};

// The flat sweep of the kind over the arrays sweepfragments prepares; the
// result of sweepfragments. The scores go where Priority puts them; for
// GLOBAL, the fragments of the largest score to top.
template <typename Priority>
std::uint32_t flatsweep(const ChainSpec &chainspec, Fragment *fragments, std::uint32_t n,
                        std::uint64_t endsum, std::int64_t offset, const std::uint32_t *slot,
                        const std::uint32_t *fragmentat, Priority *leaves, std::uint64_t *upper,
                        Fragmentscores &scores, Bestends *top) {
  std::int64_t *cells = nullptr;
  if constexpr (std::is_same_v<Priority, std::int32_t>) {
    scores.inweights(fragments, offset);
  } else {
    cells = scores.wide(n);
  }
  if (islocal(chainspec.chainkind)) {
    Sweep<Sweepmode::local, Priority> sweep(chainspec, fragments, n, endsum, offset, slot,
                                            fragmentat, leaves, upper, cells);
    sweep.run();
    return n;
  }
  if (chainspec.chainkind == GLOBAL) {
    Sweep<Sweepmode::plain, Priority> sweep(chainspec, fragments, n, endsum, offset, slot,
                                            fragmentat, leaves, upper, cells);
    sweep.run();
    if (top != nullptr) {
      *top = sweep.topscorers();
    }
    return sweep.bestactive();
  }
  Sweep<Sweepmode::gapcosts, Priority> sweep(chainspec, fragments, n, endsum, offset, slot,
                                             fragmentat, leaves, upper, cells);
  sweep.run();
  return n;
}

std::uint32_t checkedcells(std::uint64_t cells) {
  if (cells > UINT32_MAX) {
    cellcountoverflow(sizeof(std::uint64_t), std::source_location::current());
  }
  return static_cast<std::uint32_t>(cells);
}

// Key of an active end point in the sweep's ordered set: the fragment index
// and the coordinate (the fragment's endpos1), ordered by coordinate, then by
// index, packed into one 64-bit value (coordinate in the upper half, index + 1
// in the lower half, so never 0, which stands for no key).
using Fragpoint = std::uint64_t;

inline Fragpoint packfragpoint(std::uint32_t fragnum, std::uint32_t coordinate) {
  return (static_cast<std::uint64_t>(coordinate) << 32) | (static_cast<std::uint64_t>(fragnum) + 1);
}

inline std::uint32_t fragnumof(Fragpoint point) { return static_cast<std::uint32_t>(point) - 1; }

// The sweep with an ordered set of keys as range-maximum structure: the same
// predecessors as Sweep, which it preceded. Active end points form a
// staircase: along ascending keys the priorities never decrease, so the best
// predecessor below a bound is the largest key below it. The set is a B+-tree
// (keytree.hpp): its wide nodes cost far fewer cache misses per search than a
// binary tree. Only the undominated end points are stored, so where the best
// end point over all is rarely left of a start, the staircase stays small
// enough for the caches while Sweep's queries would all go through its tree:
// local chains, which restart often (at 10^7 fragments Sweep took 1.2-1.3
// times as long), and fragments without colinear runs (mostlycolinear).
template <Sweepmode mode>
class Staircasesweep {
 public:
  // scores: n cells.
  Staircasesweep(const ChainSpec &chainspec, Fragment *fragments, std::uint32_t n,
                 std::uint64_t endsum, std::int64_t *scores)
      : maxgap_(chainspec.maxgap), fragments_(fragments), scores_(scores), n_(n), endsum_(endsum) {}
  Staircasesweep(const Staircasesweep &) = delete;
  Staircasesweep &operator=(const Staircasesweep &) = delete;

  // One function with the tree's search and insertion: the compiler keeps
  // them apart otherwise, at a cost of a few percent.
  [[gnu::flatten]] void run(const std::uint32_t *order) {
    std::uint32_t i = 0, j = 0;
    while (i < n_ && j < n_) {
      std::uint32_t u = order[j];
      if (fragments_[i].startpos2 > fragments_[u].endpos2) {
        activate(u);
        j++;
      } else {
        processstart(i);
        i++;
      }
    }
    for (; i < n_; i++) {
      processstart(i);
    }
    for (; j < n_; j++) {
      activate(order[j]);
    }
  }

  // The fragment of the largest key: the best active priority.
  std::uint32_t bestactive() const { return fragnumof(maxkey_); }

 private:
  std::int64_t priority(std::uint32_t u) const {
    if constexpr (mode == Sweepmode::plain) {
      return scores_[u];
    } else {
      return scores_[u] - terminalgap(fragments_[u], endsum_);
    }
  }

  // The largest stored key not above probe. Colinear fragments mostly query
  // beyond the largest key, which is kept at hand. 0: none.
  Fragpoint previousequal(Fragpoint probe) const {
    if (maxkey_ != 0 && probe >= maxkey_) {
      return maxkey_;
    }
    return staircase_.previousequal(probe).value_or(0);
  }

  void processstart(std::uint32_t i) {
    Fragment &fi = fragments_[i];
    std::uint32_t p = n_;
    if (fi.startpos1 > 0) {
      const Fragpoint q = previousequal(packfragpoint(i, fi.startpos1 - 1));
      if (q != 0) {
        p = fragnumof(q);
        const Fragment &fp = fragments_[p];
        // Only the single best candidate is tested against the gap limit.
        if (maxgap_ > 0 &&
            (fi.startpos1 - fp.endpos1 - 1 > maxgap_ || fi.startpos2 - fp.endpos2 - 1 > maxgap_)) {
          p = n_;
        }
      }
    }
    if (p != n_) {
      const Fragment &fp = fragments_[p];
      std::int64_t extension = scores_[p];
      if constexpr (mode != Sweepmode::plain) {
        extension -= lonegap(fp, fi);
      }
      if (mode != Sweepmode::local || extension > 0) {
        scores_[i] = fi.weight + extension;
        fi.previousinchain = p;
        return;
      }
    }
    scores_[i] = mode == Sweepmode::gapcosts ? fi.weight - initialgap(fi) : fi.weight;
    fi.previousinchain = n_;
  }

  // Activates the end point of u unless an active key not above it has at
  // least its priority; then removes the successors that u now dominates.
  void activate(std::uint32_t u) {
    const Fragpoint point = packfragpoint(u, fragments_[u].endpos1);
    const std::int64_t prio = priority(u);
    if (maxkey_ != 0 && point > maxkey_) {
      // Beyond every key: the maximum is the predecessor, no successor exists.
      if (priority(fragnumof(maxkey_)) >= prio) {
        return;
      }
      staircase_.insertmaximum(point);
      maxkey_ = point;
      return;
    }
    std::optional<Fragpoint> successor;
    auto admit = [&](std::optional<Fragpoint> q) { return !q || priority(fragnumof(*q)) < prio; };
    if (!staircase_.insertadmitted(point, admit, &successor)) {
      return;  // dominated: an end no further right scores at least as well
    }
    if (maxkey_ == 0) {
      maxkey_ = point;
    }
    if (successor && priority(fragnumof(*successor)) < prio) {
      staircase_.erasegreaterwhile(point,
                                   [&](Fragpoint q) { return priority(fragnumof(q)) < prio; });
      maxkey_ = *staircase_.maximum();
    }
  }

  std::uint32_t maxgap_;
  Fragment *fragments_;
  std::int64_t *scores_;
  std::uint32_t n_;
  std::uint64_t endsum_;  // E1 + E2, for the terminal gaps
  Keytree<> staircase_;
  Fragpoint maxkey_ = 0;  // the largest key stored, 0 when none
};

// Whether the fragments run in colinear stretches: in at least a quarter of
// the neighbours in start order (an eighth from largesweep fragments on), the
// second starts after the first ends in both dimensions and at most
// colinearreach further in dimension 1. There the best end point over all is
// usually left of a start, which Sweep answers without reading its tree;
// elsewhere (fragments scattered over the plane) the staircase is smaller and
// faster (1.2-1.4 times at 10^3-2.6 * 10^5 scattered fragments, 1.9 times at
// 10^7 uniformly random ones). The staircase grows with the set, though:
// with a sixth of the neighbours colinear (two genomes' matches among many
// repeats), both took the same time up to 10^7 fragments, and the staircase
// 1.2 times as much CPU at 3 * 10^7 and 1.7 times at 10^8.
constexpr std::uint32_t largesweep = 1U << 24;

// Whether fragment f runs colinear after p, its neighbour before it.
inline std::uint32_t colinearafter(const Fragment &p, const Fragment &f) {
  constexpr std::uint32_t colinearreach = 1024;
  return static_cast<std::uint32_t>(p.endpos2 < f.startpos2 && p.endpos1 < f.startpos1 &&
                                    f.startpos1 - p.endpos1 <= colinearreach);
}

std::uint32_t colinearcount(const Fragment *fragments, std::uint32_t n) {
  std::uint32_t colinear = 0;
  for (std::uint32_t i = 1; i < n; i++) {
    colinear += colinearafter(fragments[i - 1], fragments[i]);
  }
  return colinear;
}

bool mostlycolinear(std::uint32_t colinear, std::uint32_t n) {
  return colinear >= (n - 1) / (n >= largesweep ? 8 : 4);
}

// The possible chain ends after scoring, and the value a chain ending there
// reports: its score, less the terminal gap for the kind with gap costs.
struct Chainends {
  const Fragment *fragments;
  std::uint32_t n;
  std::uint32_t kind;
  std::uint64_t endsum;
  const Fragmentscores &scores;

  bool isend(std::uint32_t l) const {
    return l == n - 1 || fragments[l + 1].previousinchain != l || scores[l + 1] < scores[l];
  }
  std::int64_t value(std::uint32_t l) const {
    return kind == GLOBALGAPCOSTS ? scores[l] - terminalgap(fragments[l], endsum) : scores[l];
  }
  // The weight of fragment k, of predecessor p (n: none): the record's, or
  // where the scores took the weights' place, what the kind's recurrence
  // added to the predecessor's score (GLOBALOVERLAPS keeps the weights).
  std::int32_t weight(std::uint32_t k, std::uint32_t p) const {
    const Fragment &f = fragments[k];
    if (!scores.inweights()) {
      return f.weight;
    }
    std::int64_t added = scores[k];
    if (p == n) {
      if (kind == GLOBALGAPCOSTS) {
        added += initialgap(f);
      }
    } else {
      added -= scores[p];
      if (kind != GLOBAL) {
        added += lonegap(fragments[p], f);
      }
    }
    return static_cast<std::int32_t>(added);
  }
};

// Hands the chain ending at fragment l to the processor, in one walk back
// along the predecessors: indices first to last (gathered last to first in
// an array that doubles when full, then reversed, with the weights where the
// caller asks for them), or only the length where the caller asks for no more.
int reportchain(Chain &chain, const Chainends &ends, std::uint32_t l, std::int64_t value,
                Chainprocessor &processor) {
  const Fragment *fragments = ends.fragments;
  const std::uint32_t n = ends.n;
  std::uint32_t length = 0;
  // Each step waits for the load of the one before; the predecessors of
  // colinear fragments lie a few places back, so the records a little further
  // back are fetched meanwhile (3-4 % of a whole chaining of 10^7 fragments).
  constexpr std::uint32_t walkbehind = 24;
  if (chain.lengthonly) {
    for (std::uint32_t k = l; k != n; k = fragments[k].previousinchain) {
      __builtin_prefetch(fragments + (k >= walkbehind ? k - walkbehind : 0));
      length++;
    }
  } else {
    Trackedarray<std::uint32_t> &cells = chain.chainedfragments;
    Trackedarray<std::int32_t> &weights = chain.weights;
    for (std::uint32_t k = l; k != n; k = fragments[k].previousinchain) {
      __builtin_prefetch(fragments + (k >= walkbehind ? k - walkbehind : 0));
      if (length == cells.allocated) {
        // at most n cells: the fragments of a chain are distinct
        cells.reserve(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(n, std::max<std::uint64_t>(1024, 2 * std::uint64_t{length}))));
      }
      if (chain.withweights) {
        if (length == weights.allocated) {
          weights.reserve(cells.allocated);
        }
        weights[length] = ends.weight(k, fragments[k].previousinchain);
      }
      cells[length++] = k;
    }
    std::reverse(cells.get(), cells.get() + length);
    cells.nextfree = length;
    if (chain.withweights) {
      std::reverse(weights.get(), weights.get() + length);
      weights.nextfree = length;
    }
  }
  chain.chainlength = length;
  chain.chainscore = value;
  return processor(chain);
}

// Zero or one fragment: the empty chain, or the single fragment, whatever the
// kind and thresholds. -2 when the processor stops.
int chainfewfragments(const ChainSpec &chainspec, Chain &chain, const Fragment *fragments,
                      std::uint32_t n, Chainprocessor &processor) {
  if (n == 0) {
    chain.chainlength = 0;
    chain.chainscore = 0;
  } else {
    chain.chainedfragments.reserve(1);
    chain.chainedfragments.nextfree = 1;
    chain.chainedfragments[0] = 0;
    if (chain.withweights) {
      chain.weights.reserve(1);
      chain.weights.nextfree = 1;
      chain.weights[0] = fragments[0].weight;
    }
    chain.chainlength = 1;
    chain.chainscore = fragments[0].weight;
    if (chainspec.chainkind == GLOBALGAPCOSTS) {
      // the largest ends are the fragment's own: no terminal gap
      chain.chainscore -= initialgap(fragments[0]);
    }
  }
  return processor(chain) != 0 ? -2 : 0;
}

// The best score of the chains of one class (the chains sharing their first
// fragment): none while it is the smallest 64-bit value, which no score
// reaches (a weight, 32 bits, plus a positive extension).
constexpr std::int64_t noclass = std::numeric_limits<std::int64_t>::min();

int compareint64(const std::int64_t *a, const std::int64_t *b) {
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// The first fragment of every fragment's chain, in index order (a
// predecessor has the smaller index): the local kinds' classes.
void firstinchains(const Fragment *fragments, std::uint32_t n, Tracked<std::uint32_t> &first) {
  first.resize(n);
  for (std::uint32_t i = 0; i < n; i++) {
    const std::uint32_t p = fragments[i].previousinchain;
    first[i] = p == n ? i : first[p];
  }
}

// The local kinds report one chain per class: classes[c] becomes the best
// score of the chain ends whose first fragment is c, noclass where none.
void bestofclasses(const Chainends &ends, const std::uint32_t *first,
                   Tracked<std::int64_t> &classes) {
  classes.resize(ends.n);
  std::fill_n(classes.get(), ends.n, noclass);
  for (std::uint32_t l = 0; l < ends.n; l++) {
    if (ends.isend(l)) {
      std::int64_t &best = classes[first[l]];
      best = std::max(best, ends.scores[l]);
    }
  }
}

// The largest value of a chain end (the first where several tie).
std::int64_t bestchainvalue(const Chainends &ends) {
  std::int64_t best = 0;
  bool first = true;
  for (std::uint32_t l = 0; l < ends.n; l++) {
    if (ends.isend(l) && (first || ends.value(l) > best)) {
      best = ends.value(l);
      first = false;
    }
  }
  return best;
}

// The k-th largest distinct score among the classes' best scores: one
// candidate per class, the score of the chain the class reports. (Taken over
// all chain ends instead, the prefixes of one long chain would fill the k
// places.) -1 when the dictionary fails.
int kthbestclass(const Tracked<std::int64_t> &classes, std::uint32_t n, std::uint32_t k,
                 std::int64_t &threshold) {
  Tracked<std::int64_t> scores(n);
  Dictmaxsize<std::int64_t> best;
  initDictmaxsize(best, std::max<std::uint32_t>(k, 1));
  std::uint32_t count = 0;
  int rc = 0;
  for (std::uint32_t c = 0; c < n && rc == 0; c++) {
    if (classes[c] != noclass) {
      scores[count] = classes[c];
      rc = insertDictmaxsize(best, compareint64, scores.get() + count);
      count++;
    }
  }
  if (rc != 0) {
    return -1;
  }
  threshold = *best.lastcompared;
  return 0;
}

// The smallest value a reported chain has, by the kind. -1 on failure.
int chainthreshold(const ChainSpec &chainspec, const Chainends &ends, std::uint32_t bestactive,
                   const Tracked<std::int64_t> &classes, std::int64_t &threshold) {
  switch (ends.kind) {
    case GLOBAL:
      threshold = ends.scores[bestactive];
      return 0;
    case GLOBALGAPCOSTS:
    case GLOBALOVERLAPS:
    case LOCALMAXSCORE:
      threshold = bestchainvalue(ends);
      return 0;
    case LOCALPERCENT:
      threshold =
          static_cast<std::int64_t>(static_cast<double>(bestchainvalue(ends)) *
                                    (1.0 - static_cast<double>(chainspec.percentaway) / 100.0));
      return 0;
    case LOCALMINSCORE:
      threshold = chainspec.minscore;
      return 0;
    case LOCALBEST:
      return kthbestclass(classes, ends.n, chainspec.bestnumber, threshold);
  }
  return 0;
}

// Reports every chain end of at least the threshold in ascending index order,
// for the local kinds only the first end of a class that has the class's best
// score. -1 when the processor stops.
// The report of chain end l, which reaches the threshold: for the local kinds
// only the first end of its class with the class's best score. -1 when the
// processor stops.
int reportend(Chain &chain, const Chainends &ends, std::uint32_t l, const std::uint32_t *first,
              Tracked<std::int64_t> &classes, Chainprocessor &processor) {
  if (islocal(ends.kind)) {
    std::int64_t &best = classes[first[l]];
    if (best != ends.scores[l]) {
      return 0;
    }
    best = noclass;
  }
  return reportchain(chain, ends, l, ends.value(l), processor) != 0 ? -1 : 0;
}

int reportchains(Chain &chain, const Chainends &ends, std::int64_t threshold,
                 const std::uint32_t *first, Tracked<std::int64_t> &classes,
                 Chainprocessor &processor) {
  for (std::uint32_t l = 0; l < ends.n; l++) {
    // Few fragments reach the threshold: their value is tested first.
    if (ends.value(l) < threshold || !ends.isend(l)) {
      continue;
    }
    if (reportend(chain, ends, l, first, classes, processor) != 0) {
      return -1;
    }
  }
  return 0;
}

// The largest value of a chain end and the ends that have it, in index order,
// in one pass: where the threshold is that value, the ends to report, unless
// more than fit (full: the report reads all fragments again).
void findbestends(const Chainends &ends, Bestends &best) {
  for (std::uint32_t l = 0; l < ends.n; l++) {
    const std::int64_t value = ends.value(l);
    if ((!best.none && value < best.value) || !ends.isend(l)) {
      continue;
    }
    best.offer(value, l);
  }
}

}  // namespace

bool sortbystartpos2(std::span<Fragment> fragments) {
  auto bystartpos2 = [](const Fragment &a, const Fragment &b) { return a.startpos2 < b.startpos2; };
  if (std::is_sorted(fragments.begin(), fragments.end(), bystartpos2)) {
    return false;
  }
  std::sort(fragments.begin(), fragments.end(), bystartpos2);
  return true;
}

namespace {

// What the pass over fragments first ... last - 1 (each against the one
// before it, fragment 0 on its own) finds; sorted false once a pair is out of
// order, the rest of no use then.
struct Startorderpart {
  bool sorted = true;
  std::uint32_t colinear = 0;
  std::uint32_t maxend1 = 0;
  std::uint32_t maxend2 = 0;
  Weightsums sums;
};

// With census, the ends in dimension 1 are also counted there.
template <bool withcensus>
Startorderpart startorderpart(const Fragment *f, std::size_t first, std::size_t last,
                              Endcensus::Half *census) {
  Startorderpart part;
  if (first == 0 && last > 0) {
    part.maxend1 = f[0].endpos1;
    part.maxend2 = f[0].endpos2;
    part.sums.add(f[0].weight);
    if constexpr (withcensus) {
      census->add(f[0].endpos1);
    }
    first = 1;
  }
  for (std::size_t i = first; i < last; i++) {
    if (f[i].startpos2 < f[i - 1].startpos2) {
      part.sorted = false;
      return part;
    }
    part.colinear += colinearafter(f[i - 1], f[i]);
    part.maxend1 = std::max(part.maxend1, f[i].endpos1);
    part.maxend2 = std::max(part.maxend2, f[i].endpos2);
    part.sums.add(f[i].weight);
    if constexpr (withcensus) {
      census->add(f[i].endpos1);
    }
  }
  return part;
}

Startorderpart startorderpart(const Fragment *f, std::size_t first, std::size_t last,
                              Endcensus::Half *census) {
  return census != nullptr ? startorderpart<true>(f, first, last, census)
                           : startorderpart<false>(f, first, last, census);
}

// From this many fragments on, the pass runs in two halves at once where the
// run may use two threads.
constexpr std::size_t threadedorderpass = std::size_t{1} << 18;

}  // namespace

bool sortbystartpos2(std::span<Fragment> fragments, Startorderfacts &facts, bool takecensus) {
  if (startorderfacts(fragments, facts, takecensus)) {
    return false;
  }
  return sortbystartpos2(fragments);
}

// The order is checked in the pass that counts the colinear neighbours and
// takes the largest ends; the first pair out of order ends it (each half's,
// where two threads read a half each), as the check alone would.
bool startorderfacts(std::span<const Fragment> fragments, Startorderfacts &facts, bool takecensus) {
  facts = Startorderfacts{};
  const Fragment *f = fragments.data();
  const std::size_t n = fragments.size();
  if (n == 0 || n > UINT32_MAX) {
    return false;
  }
  // The halves of the census are the halves of the pass.
  Endcensus::Half *census[2] = {nullptr, nullptr};
  if (takecensus) {
    facts.census.emplace();
    census[0] = &facts.census->half[0];
    census[1] = &facts.census->half[1];
  }
  std::array<Startorderpart, 2> parts;
  bool split = false;
  if (n >= threadedorderpass && workthreads() > 1) {
    try {
      std::thread helper([&] { parts[1] = startorderpart(f, n / 2, n, census[1]); });
      parts[0] = startorderpart(f, 0, n / 2, census[0]);
      helper.join();
      split = true;
    } catch (const std::system_error &) {
      // no thread to be had: one pass here
    }
  }
  if (!split) {
    parts[0] = startorderpart(f, 0, n / 2, census[0]);
    if (parts[0].sorted) {
      parts[1] = startorderpart(f, n / 2, n, census[1]);
    }
  }
  if (!parts[0].sorted || !parts[1].sorted) {
    facts = Startorderfacts{};
    return false;
  }
  facts.known = true;
  facts.colinear = parts[0].colinear + parts[1].colinear;
  facts.endsum = static_cast<std::uint64_t>(std::max(parts[0].maxend1, parts[1].maxend1)) +
                 std::max(parts[0].maxend2, parts[1].maxend2);
  facts.sums.positive = parts[0].sums.positive + parts[1].sums.positive;
  facts.sums.negative = parts[0].sums.negative + parts[1].sums.negative;
  return true;
}

std::uint64_t chainendsum(const Fragment *fragments, std::uint32_t n) {
  std::uint32_t maxend1 = 0, maxend2 = 0;
  for (std::uint32_t i = 0; i < n; i++) {
    maxend1 = std::max(maxend1, fragments[i].endpos1);
    maxend2 = std::max(maxend2, fragments[i].endpos2);
  }
  return static_cast<std::uint64_t>(maxend1) + maxend2;
}

// The priorities of the flat sweep, for fragments with startpos <= endpos in
// both dimensions, P the sum of the positive weights and N that of the
// negated negative ones:
//   GLOBAL: a priority is a score, the sum of the weights of a chain's
//     fragments (distinct ones), so it lies in [-N, P].
//   GLOBALGAPCOSTS: a score is that sum less the gaps of the chain from the
//     origin, each at least 0: the initial gap and every lonegap (a
//     predecessor ends before the start in both dimensions). They telescope
//     to startpos1 + startpos2 of the last fragment less the lengths of the
//     others, so they are at most endpos1 + endpos2 of the last fragment; the
//     priority takes off its terminal gap, E1 + E2 - endpos1 - endpos2, so
//     the gaps of a priority add up to at least 0 and at most E1 + E2.
//   local kinds: a score is the weight, or the weight plus a positive
//     extension (the predecessor's score less a gap), so it lies in [-N, P]
//     (by induction, at most the sum of the positive weights of its chain);
//     the priority takes off the terminal gap, from 0 to E1 + E2.
// So every priority lies in [-N - gaps, P], with gaps as narrowpriorities
// takes it. Those P + N + gaps + 1 values, less offset, must fit in the int32
// values above the smallest, which stands for no value: 2^32 - 1 of them.
bool narrowpriorities(std::uint64_t positive, std::uint64_t negative, std::uint64_t gaps,
                      std::int64_t &offset) {
  // Each sum is below n * 2^31 <= 2^63 and gaps below 2^33: no overflow.
  constexpr std::uint64_t values = (std::uint64_t{1} << 32) - 1;
  if (positive + negative + gaps + 1 > values) {
    return false;
  }
  const std::int64_t lowest = -static_cast<std::int64_t>(negative + gaps);
  offset = lowest - (std::int64_t{std::numeric_limits<std::int32_t>::min()} + 1);
  return true;
}

namespace {

// sweepfragments, with the colinear neighbours counted where facts are known.
std::uint32_t sweepwithfacts(const ChainSpec &chainspec, Fragment *fragments, std::uint32_t n,
                             std::uint64_t endsum, Sweepstructure structure,
                             const Startorderfacts &facts, Fragmentscores &scores,
                             Bestends *top = nullptr) {
  const std::uint32_t kind = chainspec.chainkind;
  if (structure == Sweepstructure::chosen) {
    structure = !islocal(kind) && mostlycolinear(
                                      facts.known ? facts.colinear : colinearcount(fragments, n), n)
                    ? Sweepstructure::flat
                    : Sweepstructure::staircase;
  }
  if (structure == Sweepstructure::staircase) {
    // The index array in n 32-bit cells; the sort of pairs takes twice that,
    // in place of the array.
    Tracked<std::uint32_t> byinsertion(n);
    Tracked<std::uint64_t> bypairs;
    std::uint32_t *order = byinsertion.get();
    if (!sortbyendpos2insertion(fragments, order, n)) {
      byinsertion.reset();
      bypairs.resize(n);
      order = reinterpret_cast<std::uint32_t *>(bypairs.get());
      sortbyendpos2keys(fragments, bypairs.get(), n);
    }
    std::int64_t *cells = scores.wide(n);
    if (islocal(kind)) {
      Staircasesweep<Sweepmode::local> sweep(chainspec, fragments, n, endsum, cells);
      sweep.run(order);
      return n;
    }
    if (kind == GLOBAL) {
      Staircasesweep<Sweepmode::plain> sweep(chainspec, fragments, n, endsum, cells);
      sweep.run(order);
      return sweep.bestactive();
    }
    Staircasesweep<Sweepmode::gapcosts> sweep(chainspec, fragments, n, endsum, cells);
    sweep.run(order);
    return n;
  }
  // One block holds the tree's leaves and the ranks' scratch space
  // (sweeprankscells: n cells and a little), then every fragment's slot. The
  // ranks leave the end coordinates in the scratch's second n 32-bit cells,
  // which only the bounds read; the sweep's arrays then take the place of
  // what is dead, so that pages the ranks have made present are reused
  // instead of the system clearing fresh ones:
  //   fragmentat (the fragment of each slot: the inverse of the slots) over
  //     the end coordinates;
  //   the tree's 32-bit leaf priorities over the first n 32-bit cells, from
  //     the start of a cache line (each node of them one line) and in whole
  //     nodes: the scratch begins as many cells after the leaves as their
  //     last node passes n.
  // Only the tree's upper levels (about n/2 bytes) come on top. 64-bit leaf
  // priorities take a block of their own, with their upper levels.
  const std::uint64_t scratchcells = sweeprankscells(n);
  const std::uint64_t leadcells = (prefixmaxleaves(n) - n + 1) / 2;  // 64-bit
  const std::uint64_t slotcells = (std::uint64_t{n} + 1) / 2;
  const std::uint64_t blockcells = prefixmaxlinecells + leadcells + scratchcells + slotcells;
  Tracked<std::uint64_t> space(checkedcells(blockcells));
  prefault(space.get(), blockcells * sizeof(std::uint64_t));
  std::uint64_t *leaves = prefixmaxalign(space.get());
  std::uint64_t *scratch = leaves + leadcells;
  auto *slot = reinterpret_cast<std::uint32_t *>(scratch + scratchcells);
  Weightsums sums = facts.sums;
  std::function<void()> beside;  // the sums, unless the facts have them
  if (!facts.known) {
    beside = [&] { sums = weightsums(fragments, n); };
  }
  const Endcensus *census = facts.known && facts.census ? &*facts.census : nullptr;
  sweepranks(fragments, n, scratch, slot, beside, census);
  std::uint32_t *fragmentat = reinterpret_cast<std::uint32_t *>(scratch) + n;
  for (std::uint32_t u = 0; u < n; u++) {
    fragmentat[slot[u]] = u;
  }
  std::int64_t offset = 0;
  if (structure == Sweepstructure::flat &&
      narrowpriorities(sums.positive, sums.negative, kind == GLOBAL ? 0 : endsum, offset)) {
    Tracked<std::uint64_t> upper(checkedcells(prefixmaxuppercells<std::int32_t>(n)));
    return flatsweep(chainspec, fragments, n, endsum, offset, slot, fragmentat,
                     reinterpret_cast<std::int32_t *>(leaves), upper.get(), scores, top);
  }
  const std::uint64_t leafcells = prefixmaxleaves(n);
  Tracked<std::uint64_t> wide(
      checkedcells(prefixmaxlinecells + leafcells + prefixmaxuppercells<std::int64_t>(n)));
  std::uint64_t *wideleaves = prefixmaxalign(wide.get());
  return flatsweep(chainspec, fragments, n, endsum, std::int64_t{0}, slot, fragmentat,
                   reinterpret_cast<std::int64_t *>(wideleaves), wideleaves + leafcells, scores,
                   top);
}

}  // namespace

void sortbyendpos2(const Fragment *fragments, std::uint64_t *space, std::uint32_t n) {
  if (!sortbyendpos2insertion(fragments, reinterpret_cast<std::uint32_t *>(space), n)) {
    sortbyendpos2keys(fragments, space, n);
  }
}

std::uint32_t sweepfragments(const ChainSpec &chainspec, Fragment *fragments, std::uint32_t n,
                             std::uint64_t endsum, Sweepstructure structure,
                             Fragmentscores &scores) {
  return sweepwithfacts(chainspec, fragments, n, endsum, structure, Startorderfacts{}, scores);
}

std::uint32_t sweepfragments(const ChainSpec &chainspec, Fragment *fragments, std::uint32_t n,
                             std::uint64_t endsum, Sweepstructure structure, Fragmentscores &scores,
                             const Startorderfacts &facts) {
  return sweepwithfacts(chainspec, fragments, n, endsum, structure, facts, scores);
}

// Scoring (sweep or quadratic scan), then retrieval: the possible chain ends,
// one best chain per class for the local kinds, the threshold of the kind, and
// the report of every qualifying end in ascending index order.
int chainfragments(const ChainSpec &chainspec, Chain &chain, Fragment *fragments, std::uint32_t n,
                   Chainprocessor processor, Showverbose showverbose) {
  return chainfragments(chainspec, chain, fragments, n, processor, showverbose, Startorderfacts{});
}

int chainfragments(const ChainSpec &chainspec, Chain &chain, Fragment *fragments, std::uint32_t n,
                   Chainprocessor processor, Showverbose showverbose,
                   const Startorderfacts &facts) {
  if (n < 2) {
    return chainfewfragments(chainspec, chain, fragments, n, processor);
  }
  const std::uint32_t kind = chainspec.chainkind;
  verboseprintf(showverbose, "compute chain scores");
  std::uint32_t bestactive = n;  // GLOBAL: the fragment of the largest key
  const std::uint64_t endsum =
      kind == GLOBAL ? 0 : (facts.known ? facts.endsum : chainendsum(fragments, n));
  Fragmentscores scores;
  Bestends top;  // GLOBAL, where the flat sweep finds them
  if (kind == GLOBALOVERLAPS) {
    scoreoverlaps(fragments, n, chainspec.maxgap, scores.wide(n));
  } else if (kind <= LOCALPERCENT) {
    bestactive = sweepwithfacts(chainspec, fragments, n, endsum, Sweepstructure::chosen, facts,
                                scores, kind == GLOBAL ? &top : nullptr);
  }
  verboseprintf(showverbose, "retrieve optimal chains");
  if (kind > LOCALPERCENT) {
    return reporterror(-1, "chainkind = %ld not valid\n", static_cast<long>(kind));
  }

  const Chainends ends{fragments, n, kind, endsum, scores};
  Tracked<std::uint32_t> first;   // local kinds: the first fragment of each chain
  Tracked<std::int64_t> classes;  // by first fragment: the best score
  if (islocal(kind)) {
    firstinchains(fragments, n, first);
    bestofclasses(ends, first.get(), classes);
  }
  std::int64_t threshold = 0;
  if (kind == GLOBALGAPCOSTS || kind == GLOBALOVERLAPS || kind == LOCALMAXSCORE) {
    // The threshold is the best value: the pass that finds it finds the ends.
    Bestends best;
    findbestends(ends, best);
    threshold = best.value;
    verboseprintf(showverbose, "compute optimal %s chains with score >= %ld",
                  islocal(kind) ? "local" : "global", static_cast<long>(threshold));
    if (!best.full) {
      for (std::uint32_t k = 0; k < best.count; k++) {
        if (reportend(chain, ends, best.at[k], first.get(), classes, processor) != 0) {
          return -1;
        }
      }
      return 0;
    }
    return reportchains(chain, ends, threshold, first.get(), classes, processor);
  }
  if (kind == GLOBAL && !top.none && !top.full) {
    // The ends to report are among the fragments of the largest score, which
    // the sweep gathered: no pass over all fragments.
    threshold = top.value;
    verboseprintf(showverbose, "compute optimal global chains with score >= %ld",
                  static_cast<long>(threshold));
    for (std::uint32_t k = 0; k < top.count; k++) {
      if (ends.isend(top.at[k]) &&
          reportend(chain, ends, top.at[k], first.get(), classes, processor) != 0) {
        return -1;
      }
    }
    return 0;
  }
  if (chainthreshold(chainspec, ends, bestactive, classes, threshold) != 0) {
    return -1;
  }
  verboseprintf(showverbose, "compute optimal %s chains with score >= %ld",
                islocal(kind) ? "local" : "global", static_cast<long>(threshold));
  return reportchains(chain, ends, threshold, first.get(), classes, processor);
}

}  // namespace ostrelin::engine
