// Overlap chaining without the quadratic scan: the same best candidate for
// every fragment, found by a sweep over the array, with a divide and conquer
// behind it for sets in which too many fragments overlap.
//
// The array is sorted by startpos2, so every candidate k of c (all four
// coordinates of k strictly below those of c) lies before c, and the
// fragments are scored in array order. With s, e the starts and ends, the
// candidates split by whether k's end reaches c's start in each dimension d:
//   apart in d: e_d(k) < s_d(c), which also puts s_d(k) and e_d(k) below c;
//     a gap limit adds e_d(k) >= s_d(c) - 1 - maxgap; the value loses nothing;
//   overlapping in d: s_d(k) < s_d(c) <= e_d(k) < e_d(c) (k's interval holds
//     c's start: k "stabs" it); the value loses e_d(k) - s_d(c) + 1, a term in
//     k's own coordinate.
//
// Apart in both dimensions (most candidates): a sweep in array order over one
// range maximum by e_1, into which k enters once e_2(k) < s_2(c) (by then k is
// scored, as it lies before c), queried below s_1(c): a staircase of prefix
// maxima (a few cache-resident words locate a neighbour). A gap limit
// retires k again and bounds the range from below: a segment tree then.
//
// Overlapping in at least one dimension, when such pairs are few (match sets:
// a fragment overlaps a handful of others), the same sweep finds them:
//   overlapping in dimension 2: k has not entered the range maximum yet; the
//     sweep keeps these fragments of earlier starts in a list;
//   apart in dimension 2, overlapping in dimension 1: e_1(k) lies in
//     [s_1(c), e_1(c)), a window of the fragments ranked by e_1 whose size
//     the ranks give before it is read.
// Both are valued pair by pair. The sweep counts these pairs before each
// start in dimension 2, and when the total would pass a budget linear in n
// it stops there and the divide and conquer scores the rest, with the
// candidates before that start handed over in one cross (see below).
//
// Otherwise: divide and conquer over the array.
// A block is split where startpos2 rises, so that every fragment of the left
// half L starts strictly before every fragment of the right half R in
// dimension 2; L is solved, then its candidates are handed to R ("cross"),
// then R is solved. In a cross:
//   overlapping in dimension 2: k is one of the fragments of L that reach
//     past R's first start. They are few in real match sets, and their pairs
//     with R are counted and valued one by one; when there are too many, those
//     apart in dimension 1 come from a sweep over R by s_1 that enters k once
//     e_1(k) < s_1(c), with range maxima over these k ordered by e_2 of
//     score(k) - e_2(k), queried for s_2(c) <= e_2(k) < e_2(c);
//   overlapping in dimension 1: the pairs in which k stabs s_1(c) are again
//     few; they are counted by a merge and enumerated by a sweep over R by
//     s_1 with the list of stabbing fragments. When there are too many, the
//     condition e_1(k) < e_1(c) is taken by a further divide and conquer over
//     L and R merged by e_1, and in each of its crosses a sweep over s_1 holds
//     the stabbing fragments in range maxima by e_2 (of score(k) - e_1(k)
//     below s_2(c), and of score(k) - e_1(k) - e_2(k) from s_2(c) on).
// Small blocks and small crosses are scanned pairwise.
//
// Every candidate offered is valued exactly and compared by value, then by
// index, so a candidate found twice, or in any order, does no harm: the first
// of the highest value is kept, as by the scan. Time: O(n log n) for the
// sweep (its pairs are within the budget), O(n log n) for the divide and
// conquer when overlapping pairs are few (a constant number per fragment and
// level), O(n log^3 n) at worst.
#include "chain/overlapchain.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>

#include "chain/overlapkernel.hpp"
#include "chain/overlapscan.hpp"
#include "chain/pairsort.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// An order key: a coordinate in the upper half, the fragment index in the
// lower half, so that sorting by the key sorts by coordinate, then index.
using Orderkey = std::uint64_t;

inline Orderkey orderkey(std::uint32_t coordinate, std::uint32_t fragnum) {
  return (static_cast<std::uint64_t>(coordinate) << 32) | fragnum;
}
inline std::uint32_t fragnumof(Orderkey key) { return static_cast<std::uint32_t>(key); }
inline std::uint32_t coordinateof(Orderkey key) { return static_cast<std::uint32_t>(key >> 32); }

// The keys (coordinate(k), k) of all k sorted by coordinate, then index
// (pairsort.hpp), into keys; scratch (n cells) holds them meanwhile.
template <typename Coordinate>
void sortedkeys(Orderkey *keys, Orderkey *scratch, std::uint32_t n, Coordinate coordinate) {
  std::uint32_t largest = 0;
  for (std::uint32_t k = 0; k < n; k++) {
    const std::uint32_t c = coordinate(k);
    scratch[k] = orderkey(c, k);
    largest = std::max(largest, c);
  }
  sortbytopbits(scratch, keys, scratch, n, largest,
                [&](const Orderkey *sorted, std::uint32_t m, std::uint32_t base) {
                  if (sorted != keys + base) {
                    std::copy_n(sorted, m, keys + base);
                  }
                });
}

inline Overlapbest better(const Overlapbest &a, const Overlapbest &b) {
  return betteroverlap(b, a) ? b : a;
}

// Range maximum of candidates over positions 0..size-1 (iterative segment
// tree, leaves at size..2 size-1): set or clear a position, best in [l, r).
class Maxtree {
 public:
  void prepare(Overlapbest *nodes, std::uint32_t size) {
    nodes_ = nodes;
    size_ = size;
    std::fill(nodes_, nodes_ + 2 * static_cast<std::size_t>(size), NOOVERLAPBEST);
  }
  void set(std::uint32_t pos, Overlapbest value) {
    std::size_t p = pos + static_cast<std::size_t>(size_);
    nodes_[p] = value;
    for (p >>= 1; p >= 1; p >>= 1) {
      nodes_[p] = better(nodes_[2 * p], nodes_[2 * p + 1]);
    }
  }
  void clear(std::uint32_t pos) { set(pos, NOOVERLAPBEST); }
  Overlapbest query(std::uint32_t l, std::uint32_t r) const {
    Overlapbest best = NOOVERLAPBEST;
    std::size_t lo = l + static_cast<std::size_t>(size_), hi = r + static_cast<std::size_t>(size_);
    while (lo < hi) {
      if (lo & 1) {
        best = better(best, nodes_[lo++]);
      }
      if (hi & 1) {
        best = better(best, nodes_[--hi]);
      }
      lo >>= 1;
      hi >>= 1;
    }
    return best;
  }

 private:
  Overlapbest *nodes_ = nullptr;
  std::uint32_t size_ = 0;
};

// Prefix maximum of candidates over positions 0..size-1, each position set
// once and never cleared: a staircase. Only candidates better than every one
// at a lower position are kept (one that is not can never be the best of a
// prefix holding it), so the best of a prefix is the kept candidate at its
// highest position. The kept positions are bits in levels of 64-bit words
// (bit i of level l+1: word i of level l is not zero), so the neighbours of a
// position are found in a few words that stay in the cache; the candidates
// themselves sit at their positions, read only where kept.
class Staircase {
 public:
  void prepare(std::uint32_t size) {
    std::size_t words = 0, count = std::max<std::uint32_t>(size, 1);
    levels_ = 0;
    do {
      count = (count + 63) / 64;
      offset_[levels_] = words;
      words_[levels_++] = count;
      words += count;
    } while (count > 1);
    bits_.resize(static_cast<std::uint32_t>(words));
    std::fill(bits_.get(), bits_.get() + words, 0);
    values_.resize(std::max<std::uint32_t>(size, 1));
  }
  // A hint for a query of length to come: the word of its position and the
  // candidates near it, where the kept one is most often found.
  void prefetchquery(std::uint32_t length) const {
    if (length > 0) {
      __builtin_prefetch(level(0) + ((length - 1) >> 6));
      __builtin_prefetch(values_.get() + (length - 1));
    }
  }
  // The best candidate of positions 0..length-1.
  Overlapbest query(std::uint32_t length) const {
    if (length == 0) {
      return NOOVERLAPBEST;
    }
    const std::int64_t p = highestupto(length - 1);
    return p < 0 ? NOOVERLAPBEST : values_[static_cast<std::size_t>(p)];
  }
  // Places the candidate at an unset position: dropped when a lower kept one
  // is at least as good, else kept, and the higher ones it is at least as good
  // as are dropped.
  void raise(std::uint32_t pos, Overlapbest value) {
    const std::int64_t below = pos == 0 ? -1 : highestupto(pos - 1);
    if (below >= 0 && !betteroverlap(value, values_[static_cast<std::size_t>(below)])) {
      return;
    }
    values_[pos] = value;
    setbit(pos);
    for (std::int64_t above = lowestfrom(pos + std::uint64_t{1});
         above >= 0 && !betteroverlap(values_[static_cast<std::size_t>(above)], value);
         above = lowestfrom(static_cast<std::uint64_t>(above) + 1)) {
      clearbit(static_cast<std::uint64_t>(above));
    }
  }

 private:
  std::uint64_t *level(unsigned l) const { return bits_.get() + offset_[l]; }

  void setbit(std::uint64_t pos) {
    for (unsigned l = 0; l < levels_; l++) {
      std::uint64_t &word = level(l)[pos >> 6];
      const bool wasempty = word == 0;
      word |= std::uint64_t{1} << (pos & 63);
      if (!wasempty) {
        break;
      }
      pos >>= 6;
    }
  }
  void clearbit(std::uint64_t pos) {
    for (unsigned l = 0; l < levels_; l++) {
      std::uint64_t &word = level(l)[pos >> 6];
      word &= ~(std::uint64_t{1} << (pos & 63));
      if (word != 0) {
        break;
      }
      pos >>= 6;
    }
  }
  // The highest kept position at most pos, -1 when none.
  std::int64_t highestupto(std::uint64_t pos) const {
    for (unsigned l = 0; l < levels_; l++) {
      const std::uint64_t w = pos >> 6;
      // bits 0..pos&63 of the word: shifting out those above
      const std::uint64_t bits = level(l)[w] & (~std::uint64_t{0} >> (63 - (pos & 63)));
      if (bits != 0) {
        std::uint64_t found = (w << 6) | (63 - static_cast<unsigned>(__builtin_clzll(bits)));
        while (l-- > 0) {  // down to level 0 along the highest set bits
          found = (found << 6) | (63 - static_cast<unsigned>(__builtin_clzll(level(l)[found])));
        }
        return static_cast<std::int64_t>(found);
      }
      if (w == 0) {
        return -1;
      }
      pos = w - 1;
    }
    return -1;
  }
  // The lowest kept position at least pos, -1 when none.
  std::int64_t lowestfrom(std::uint64_t pos) const {
    for (unsigned l = 0; l < levels_; l++) {
      const std::uint64_t w = pos >> 6;
      if (w >= words_[l]) {
        return -1;
      }
      const std::uint64_t bits = level(l)[w] & (~std::uint64_t{0} << (pos & 63));
      if (bits != 0) {
        std::uint64_t found = (w << 6) | static_cast<unsigned>(__builtin_ctzll(bits));
        while (l-- > 0) {  // down to level 0 along the lowest set bits
          found = (found << 6) | static_cast<unsigned>(__builtin_ctzll(level(l)[found]));
        }
        return static_cast<std::int64_t>(found);
      }
      pos = w + 1;
    }
    return -1;
  }

  Tracked<std::uint64_t> bits_;
  Tracked<Overlapbest> values_;
  std::size_t offset_[8] = {}, words_[8] = {};  // 6 levels cover 2^36 positions
  unsigned levels_ = 0;
};

// A candidate whose value is stored relative to the query: the constant is
// added only to a real candidate.
inline Overlapbest shifted(Overlapbest best, std::int64_t constant) {
  if (best.value != NOOVERLAPVALUE) {
    best.value += constant;
  }
  return best;
}

// The first position of an ascending array whose value is at least bound
// (bound may lie below 0 or above every value).
std::uint32_t firstatleast(const std::uint32_t *sorted, std::uint32_t size, std::int64_t bound) {
  if (bound <= 0) {
    return 0;
  }
  if (bound > UINT32_MAX) {
    return size;
  }
  return static_cast<std::uint32_t>(
      std::lower_bound(sorted, sorted + size, static_cast<std::uint32_t>(bound)) - sorted);
}

// The lowest end a fragment apart from start s may have under the gap limit.
inline std::int64_t lowestend(std::uint32_t s, std::uint32_t maxgap) {
  return static_cast<std::int64_t>(s) - 1 - maxgap;
}

class Overlapchainer {
 public:
  Overlapchainer(Fragment *fragments, std::uint32_t n, std::uint32_t maxgap,
                 const Overlaptuning &tuning, std::int64_t *scores)
      : fragments_(fragments),
        scores_(scores),
        n_(n),
        maxgap_(maxgap),
        tuning_(tuning),
        bys1_(n),
        bye1_(n),
        keyscratch_(n),
        active_(n),
        rank1_(n),
        upto1_(n) {
    sortedkeys(bys1_.get(), keyscratch_.get(), n,
               [&](std::uint32_t k) { return fragments[k].startpos1; });
    sortedkeys(bye1_.get(), keyscratch_.get(), n,
               [&](std::uint32_t k) { return fragments[k].endpos1; });
    prepareapart();
    // The sweep reads the records; the order by s_1 and the columns are made
    // again only for the divide and conquer.
    bys1_.reset();
    keyscratch_.reset();
  }

  void run() {
    if (maxgap_ > 0) {
      divide<true>(sweep<true>());
    } else {
      divide<false>(sweep<false>());
    }
  }

 private:
  using Score = std::int64_t;

  void offer(std::uint32_t c, Overlapbest candidate) {
    if (betteroverlap(candidate, best_[c])) {
      best_[c] = candidate;
    }
  }

  Overlapquery query(std::uint32_t c) const { return overlapquery(col_, c, maxgap_); }
  Overlapquery recordquery(std::uint32_t c) const {
    const Fragment &f = fragments_[c];
    return {f.startpos1, f.endpos1, f.startpos2, f.endpos2, maxgap_};
  }

  // The sweep for the candidates apart in both dimensions: k enters at its
  // rank by e_1 once e_2(k) < s_2(c); c asks for the ranks of ends below
  // s_1(c) (and, with a gap limit, not below s_1(c) - 1 - maxgap). The ranks
  // from upto1_[c] to rank1_[c] - 1 hold the fragments whose end lies inside
  // c in dimension 1 (and those ending with c, fewer ranked before it). With a
  // gap limit, k enters and retires in the order of e_2 (byend2_, made with
  // the segment tree once the sweep needs them); without, the sweep enters k
  // as it leaves the pending list, and byend2_ is only made for the divide and
  // conquer.
  void prepareapart() {
    for (std::uint32_t j = 0; j < n_; j++) {
      rank1_[fragnumof(bye1_[j])] = j;
    }
    std::uint32_t below = 0;
    // Fragments in order of their starts against the ends in ascending order.
    for (std::uint32_t j = 0; j < n_; j++) {
      while (below < n_ && coordinateof(bye1_[below]) < coordinateof(bys1_[j])) {
        below++;
      }
      upto1_[fragnumof(bys1_[j])] = below;
    }
    if (maxgap_ > 0) {
      from1_.resize(n_);
      below = 0;
      for (std::uint32_t j = 0; j < n_; j++) {
        while (below < n_ &&
               coordinateof(bye1_[below]) < lowestend(coordinateof(bys1_[j]), maxgap_)) {
          below++;
        }
        from1_[fragnumof(bys1_[j])] = below;
      }
    } else {
      apartstairs_.prepare(n_);
    }
  }

  // The segment tree of the sweep with a gap limit; the fragments enter it
  // and retire from it as the next query needs.
  void preparetree() {
    orderbyend2();
    apartnodes_.resize(2 * n_);
    aparttree_.prepare(apartnodes_.get(), n_);
  }

  void orderbyend2() {
    Tracked<Orderkey> bye2(n_), scratch(n_);
    sortedkeys(bye2.get(), scratch.get(), n_,
               [&](std::uint32_t k) { return fragments_[k].endpos2; });
    byend2_.resize(n_);
    for (std::uint32_t j = 0; j < n_; j++) {
      byend2_[j] = fragnumof(bye2[j]);
    }
  }

  Overlapbest apartcandidate(std::uint32_t k) const { return {scores_[k], k}; }
  void enterapart(std::uint32_t k) { apartstairs_.raise(rank1_[k], apartcandidate(k)); }

  // The best candidate of c apart from it in both dimensions, after entering
  // the fragments that end before c starts in dimension 2 in the order of
  // byend2_ (without a gap limit, the sweep enters them itself).
  template <bool withmaxgap, bool bylist = false>
  Overlapbest apartbest(std::uint32_t c) {
    const std::uint32_t s2 = fragments_[c].startpos2;
    while (!bylist && entered_ < n_ && fragments_[byend2_[entered_]].endpos2 < s2) {
      const std::uint32_t k = byend2_[entered_++];
      if constexpr (withmaxgap) {
        aparttree_.set(rank1_[k], apartcandidate(k));
      } else {
        enterapart(k);
      }
    }
    constexpr std::uint32_t ahead = 16;
    if (c + ahead < n_) {
      apartstairs_.prefetchquery(upto1_[c + ahead]);
    }
    if constexpr (withmaxgap) {
      while (retired_ < entered_ &&
             fragments_[byend2_[retired_]].endpos2 < lowestend(s2, maxgap_)) {
        aparttree_.clear(rank1_[byend2_[retired_++]]);
      }
      return aparttree_.query(from1_[c], upto1_[c]);
    } else {
      return apartstairs_.query(upto1_[c]);
    }
  }

  // Every earlier fragment has offered itself: fragment c is scored.
  template <bool withmaxgap>
  void finish(std::uint32_t c) {
    offer(c, apartbest<withmaxgap>(c));
    setscore(c, best_[c]);
    score_[c] = scores_[c];
  }

  // Fragment c extends its best candidate b, or starts a chain.
  void setscore(std::uint32_t c, Overlapbest b) {
    Fragment &fc = fragments_[c];
    if (b.value > 0) {
      fc.previousinchain = b.index;
      scores_[c] = addoverlapvalue<Score>(fc.weight, b.value);
    } else {
      fc.previousinchain = n_;
      scores_[c] = fc.weight;
    }
  }

  // The value of candidate k for the query, from k's record.
  template <bool withmaxgap>
  Overlapbest recordvalue(std::uint32_t k, const Overlapquery &q) const {
    const Fragment &f = fragments_[k];
    return {overlapvalue<withmaxgap>(f.startpos1, f.endpos1, f.startpos2, f.endpos2, scores_[k], q),
            k};
  }

  // The sweep in array order, one group of fragments with the same start in
  // dimension 2 at a time. For fragment c of the group starting at g:
  //   apart in both dimensions: the range maximum (apartbest);
  //   overlapping in dimension 2: the pending fragments, those of earlier
  //     groups not yet entered into the range maximum (e_2(k) >= s_2(c));
  //   apart in dimension 2, overlapping in dimension 1: k ends inside c in
  //     dimension 1, at a rank by e_1 from upto1_[c] to rank1_[c] - 1.
  // The last two are valued one by one from the records. Before a group, its
  // pairs are counted; when the total would pass sweepfactor per fragment,
  // the sweep stops before the group. Returns the first fragment not scored
  // (n: all are).
  //
  // With a gap limit every candidate of c ends at s_2(c) - 1 - maxgap or
  // later in dimension 2. While the fragments of earlier groups that do are at
  // most sweepfactor, the list holds all of them (the horizon) and is the
  // only source of candidates; once they are more, the sweep turns to the
  // three sources above for good, the range maximum being a segment tree.
  template <bool withmaxgap>
  std::uint32_t sweep() {
    const std::uint64_t budget = static_cast<std::uint64_t>(tuning_.sweepfactor) * n_;
    std::uint64_t work = 0;
    std::uint32_t *pending = active_.get();
    std::uint32_t npending = 0;
    std::uint32_t h = 0;
    bool horizon = withmaxgap;
    for (std::uint32_t g = 0; g < n_; g = h) {
      const std::uint32_t s2 = fragments_[g].startpos2;
      for (h = g + 1; h < n_ && fragments_[h].startpos2 == s2; h++) {
      }
      if (horizon) {
        for (std::uint32_t j = 0; j < npending;) {
          if (fragments_[pending[j]].endpos2 < lowestend(s2, maxgap_)) {
            pending[j] = pending[--npending];  // beyond the gap limit from here on
          } else {
            j++;
          }
        }
        if (npending <= tuning_.sweepfactor) {
          work += static_cast<std::uint64_t>(npending) * (h - g);
          for (std::uint32_t c = g; c < h; c++) {
            const Overlapquery q = recordquery(c);
            Overlapbest best = NOOVERLAPBEST;
            for (std::uint32_t j = 0; j < npending; j++) {
              best = better(best, recordvalue<withmaxgap>(pending[j], q));
            }
            setscore(c, best);
          }
          for (std::uint32_t c = g; c < h; c++) {
            pending[npending++] = c;
          }
          continue;
        }
        horizon = false;
        preparetree();
      }
      for (std::uint32_t j = 0; j < npending;) {
        if (fragments_[pending[j]].endpos2 < s2) {
          if constexpr (!withmaxgap) {
            enterapart(pending[j]);
          }
          pending[j] = pending[--npending];  // entered before this and every later group
        } else {
          j++;
        }
      }
      std::uint64_t pairs = static_cast<std::uint64_t>(npending) * (h - g);
      for (std::uint32_t c = g; c < h; c++) {
        pairs += rank1_[c] - upto1_[c];
      }
      if (pairs > budget - work) {
        return g;
      }
      work += pairs;
      for (std::uint32_t c = g; c < h; c++) {
        Overlapbest best = apartbest<withmaxgap, !withmaxgap>(c);
        const Overlapquery q = recordquery(c);
        for (std::uint32_t j = 0; j < npending; j++) {
          best = better(best, recordvalue<withmaxgap>(pending[j], q));
        }
        for (std::uint32_t r = upto1_[c]; r < rank1_[c]; r++) {
          const std::uint32_t k = fragnumof(bye1_[r]);
          if (k < g) {  // the others start no lower in dimension 2, and are not scored
            best = better(best, recordvalue<withmaxgap>(k, q));
          }
        }
        setscore(c, best);
      }
      for (std::uint32_t c = g; c < h; c++) {
        pending[npending++] = c;
      }
    }
    return n_;
  }

  // The divide and conquer for the fragments from g on, all before g scored
  // by the sweep: their candidates among those before g (a cross, as g starts
  // a group), then among themselves.
  template <bool withmaxgap>
  void divide(std::uint32_t g) {
    if (g == n_) {
      return;
    }
    best_.resize(n_);
    position_.resize(n_);
    coordscratch_.resize(n_);
    straddlers_.resize(n_);
    std::fill(best_.get() + g, best_.get() + n_, NOOVERLAPBEST);
    s1_.resize(n_);
    e1_.resize(n_);
    s2_.resize(n_);
    e2_.resize(n_);
    score_.resize(n_);
    for (std::uint32_t k = 0; k < n_; k++) {
      const Fragment &f = fragments_[k];
      s1_[k] = f.startpos1;
      e1_[k] = f.endpos1;
      s2_[k] = f.startpos2;
      e2_[k] = f.endpos2;
      score_[k] = k < g ? scores_[k] : 0;
    }
    col_ = {s1_.get(), e1_.get(), s2_.get(), e2_.get(), score_.get()};
    keyscratch_.resize(n_);
    bys1_.resize(n_);
    sortedkeys(bys1_.get(), keyscratch_.get(), n_, [&](std::uint32_t k) { return s1_[k]; });
    if (!withmaxgap) {
      // The sweep has entered every fragment that ends before s_2(g).
      orderbyend2();
      while (entered_ < n_ && e2_[byend2_[entered_]] < s2_[g]) {
        entered_++;
      }
    }
    if (g > 0) {
      splitorder(bys1_.get(), 0, g, n_);
      splitorder(bye1_.get(), 0, g, n_);
      cross<withmaxgap>(0, g, n_);
    }
    solve<withmaxgap>(g, n_);
  }

  // A position near the middle of lo..hi where startpos2 rises; lo when all
  // fragments of the block start at the same position in dimension 2.
  std::uint32_t splitpoint(std::uint32_t lo, std::uint32_t hi) const {
    const std::uint32_t middle = lo + (hi - lo) / 2;
    std::uint32_t left = middle, right = middle;
    while (left > lo && s2_[left - 1] == s2_[left]) {
      left--;
    }
    while (right < hi && s2_[right - 1] == s2_[right]) {
      right++;
    }
    if (left == lo) {
      return right == hi ? lo : right;
    }
    return right == hi || middle - left <= right - middle ? left : right;
  }

  // Each order array holds, for the block lo..hi, its fragments sorted by one
  // coordinate. Before the halves are solved it is split stably into those of
  // L and those of R; afterwards the two are merged again.
  void splitorder(Orderkey *keys, std::uint32_t lo, std::uint32_t mid, std::uint32_t hi) {
    Orderkey *scratch = keyscratch_.get();
    std::uint32_t left = lo, right = 0;
    for (std::uint32_t i = lo; i < hi; i++) {
      if (fragnumof(keys[i]) < mid) {
        keys[left++] = keys[i];
      } else {
        scratch[right++] = keys[i];
      }
    }
    std::copy(scratch, scratch + right, keys + left);
  }

  void mergeorder(Orderkey *keys, std::uint32_t lo, std::uint32_t mid, std::uint32_t hi) {
    Orderkey *scratch = keyscratch_.get();
    std::merge(keys + lo, keys + mid, keys + mid, keys + hi, scratch);
    std::copy(scratch, scratch + (hi - lo), keys + lo);
  }

  template <bool withmaxgap>
  void solve(std::uint32_t lo, std::uint32_t hi) {
    if (hi - lo <= std::max<std::uint32_t>(tuning_.leafsize, 1)) {
      for (std::uint32_t c = lo; c < hi; c++) {
        offer(c, bestoverlapinrange<withmaxgap>(col_, lo, c, query(c)));
        finish<withmaxgap>(c);
      }
      return;
    }
    const std::uint32_t mid = splitpoint(lo, hi);
    if (mid == lo) {
      // No fragment of the block lies below another in dimension 2.
      for (std::uint32_t c = lo; c < hi; c++) {
        finish<withmaxgap>(c);
      }
      return;
    }
    splitorder(bys1_.get(), lo, mid, hi);
    splitorder(bye1_.get(), lo, mid, hi);
    solve<withmaxgap>(lo, mid);
    cross<withmaxgap>(lo, mid, hi);
    solve<withmaxgap>(mid, hi);
    mergeorder(bys1_.get(), lo, mid, hi);
    mergeorder(bye1_.get(), lo, mid, hi);
  }

  // Hands the overlapping candidates of L = lo..mid-1 to the fragments of
  // R = mid..hi-1.
  template <bool withmaxgap>
  void cross(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi) {
    const std::uint32_t nl = mid - lo, nr = hi - mid;
    if (static_cast<std::uint64_t>(nl) * nr <= tuning_.pairlimit) {
      for (std::uint32_t c = mid; c < hi; c++) {
        offer(c, bestoverlapinrange<withmaxgap>(col_, lo, mid, query(c)));
      }
      return;
    }
    const std::uint64_t budget = static_cast<std::uint64_t>(tuning_.enumfactor) * (nl + nr);
    // Overlapping in dimension 2: k reaches past the first start of R.
    Orderkey *straddlers = straddlers_.get();
    std::uint32_t ns = 0;
    for (std::uint32_t k = lo; k < mid; k++) {
      if (e2_[k] >= s2_[mid]) {
        straddlers[ns++] = orderkey(e2_[k], k);
      }
    }
    std::sort(straddlers, straddlers + ns);
    const std::span<const Orderkey> se2(straddlers, ns);
    const bool enumerate2 = countoverlaps2(se2, mid, hi, budget) <= budget;
    if (enumerate2) {
      enumerateoverlaps2<withmaxgap>(se2, mid, hi);
    }
    // Overlapping in dimension 1: k stabs the start of c.
    const std::span<const Orderkey> ls1(bys1_.get() + lo, nl), le1(bye1_.get() + lo, nl),
        rs1(bys1_.get() + mid, nr);
    const bool enumerate1 = countstabs(ls1, le1, rs1, budget) <= budget;
    if (enumerate1) {
      enumeratestabs<withmaxgap>(ls1, rs1);
    }
    if (!enumerate2) {
      apartoverlap2<withmaxgap>(se2, rs1);
    }
    if (!enumerate1) {
      overlap1<withmaxgap>(lo, mid, hi);
    }
  }

  // The number of pairs (k, c) of straddlers x R with e2(k) >= s2(c), counted
  // up to just past the budget. R in index order starts ascending in
  // dimension 2; the straddlers come sorted by e2.
  std::uint64_t countoverlaps2(std::span<const Orderkey> se2, std::uint32_t mid, std::uint32_t hi,
                               std::uint64_t budget) const {
    std::uint64_t total = 0;
    std::size_t p = 0;
    for (std::uint32_t c = mid; c < hi && total <= budget; c++) {
      while (p < se2.size() && coordinateof(se2[p]) < s2_[c]) {
        p++;
      }
      total += se2.size() - p;
    }
    return total;
  }

  template <bool withmaxgap>
  void enumerateoverlaps2(std::span<const Orderkey> se2, std::uint32_t mid, std::uint32_t hi) {
    std::size_t p = 0;
    for (std::uint32_t c = mid; c < hi; c++) {
      while (p < se2.size() && coordinateof(se2[p]) < s2_[c]) {
        p++;
      }
      const Overlapquery q = query(c);
      for (std::size_t j = p; j < se2.size(); j++) {
        const std::uint32_t k = fragnumof(se2[j]);
        offer(c, {overlapvalue<withmaxgap>(col_, k, q), k});
      }
    }
  }

  // The number of pairs (k, c) with s1(k) < s1(c) <= e1(k), counted up to just
  // past the budget: the points of P sorted by s1 and by e1, the queries Q by s1.
  static std::uint64_t countstabs(std::span<const Orderkey> ps1, std::span<const Orderkey> pe1,
                                  std::span<const Orderkey> qs1, std::uint64_t budget) {
    std::uint64_t total = 0;
    std::size_t started = 0, ended = 0;
    for (std::size_t i = 0; i < qs1.size() && total <= budget; i++) {
      const std::uint32_t s = coordinateof(qs1[i]);
      while (started < ps1.size() && coordinateof(ps1[started]) < s) {
        started++;
      }
      while (ended < pe1.size() && coordinateof(pe1[ended]) < s) {
        ended++;
      }
      total += started - ended;
    }
    return total;
  }

  // Values every pair (k, c) in which k stabs c's start in dimension 1: a sweep
  // over the queries by s1 with the list of points that stab the current one.
  template <bool withmaxgap>
  void enumeratestabs(std::span<const Orderkey> ps1, std::span<const Orderkey> qs1) {
    std::uint32_t *active = active_.get();
    std::size_t activecount = 0, started = 0;
    for (const Orderkey qkey : qs1) {
      const std::uint32_t c = fragnumof(qkey);
      const std::uint32_t s = coordinateof(qkey);
      while (started < ps1.size() && coordinateof(ps1[started]) < s) {
        active[activecount++] = fragnumof(ps1[started++]);
      }
      const Overlapquery q = query(c);
      for (std::size_t j = 0; j < activecount;) {
        const std::uint32_t k = active[j];
        if (e1_[k] < s) {
          active[j] = active[--activecount];  // ended before this and every later start
          continue;
        }
        offer(c, {overlapvalue<withmaxgap>(col_, k, q), k});
        j++;
      }
    }
  }

  // Leaf positions of the points in the range trees: their ranks by e2.
  // Returns their e2 coordinates in that order.
  const std::uint32_t *placebye2(std::span<const Orderkey> pe2) {
    std::uint32_t *sortede2 = coordscratch_.get();
    for (std::size_t j = 0; j < pe2.size(); j++) {
      sortede2[j] = coordinateof(pe2[j]);
      position_[fragnumof(pe2[j])] = static_cast<std::uint32_t>(j);
    }
    return sortede2;
  }

  void preparetrees(std::uint32_t size) {
    if (2 * static_cast<std::uint64_t>(size) > treecapacity_) {
      treecapacity_ = 2 * size;
      treenodesa_.resize(treecapacity_);
      treenodesb_.resize(treecapacity_);
    }
    treea_.prepare(treenodesa_.get(), size);
    treeb_.prepare(treenodesb_.get(), size);
  }

  // The range maxima of dimension 2 for fragment c: tree a holds values for k
  // ending before c starts in dimension 2, tree b those values less e2(k) for
  // k ending inside c; constant1 is what the values of both lack from
  // dimension 1.
  template <bool withmaxgap>
  void querydimension2(std::uint32_t c, const std::uint32_t *sortede2, std::uint32_t size,
                       std::int64_t constant1, bool apart2) {
    const std::uint32_t split = firstatleast(sortede2, size, s2_[c]);
    if (apart2) {
      const std::uint32_t from =
          withmaxgap ? firstatleast(sortede2, size, lowestend(s2_[c], maxgap_)) : 0;
      offer(c, shifted(treea_.query(from, split), constant1));
    }
    const std::uint32_t to = firstatleast(sortede2, size, e2_[c]);
    offer(c, shifted(treeb_.query(split, to), constant1 + static_cast<std::int64_t>(s2_[c]) - 1));
  }

  // Too many pairs overlapping in dimension 2: those apart in dimension 1 by
  // a sweep over R by s1 that enters the straddlers k once e1(k) < s1(c)
  // (and with a gap limit retires them once too far behind), with tree b over
  // the straddlers by e2.
  template <bool withmaxgap>
  void apartoverlap2(std::span<const Orderkey> se2, std::span<const Orderkey> rs1) {
    if (!items_) {
      allocateheavy();
    }
    const auto ns = static_cast<std::uint32_t>(se2.size());
    Orderkey *se1 = heavyp1_.get();
    for (std::uint32_t j = 0; j < ns; j++) {
      se1[j] = orderkey(e1_[fragnumof(se2[j])], fragnumof(se2[j]));
    }
    std::sort(se1, se1 + ns);
    const std::uint32_t *sortede2 = placebye2(se2);
    preparetrees(ns);
    std::size_t entered = 0, retired = 0;
    for (const Orderkey qkey : rs1) {
      const std::uint32_t c = fragnumof(qkey);
      const std::uint32_t s = coordinateof(qkey);
      while (entered < ns && coordinateof(se1[entered]) < s) {
        const std::uint32_t k = fragnumof(se1[entered++]);
        treeb_.set(position_[k], {score_[k] - e2_[k], k});
      }
      if constexpr (withmaxgap) {
        while (retired < entered && coordinateof(se1[retired]) < lowestend(s, maxgap_)) {
          treeb_.clear(position_[fragnumof(se1[retired++])]);
        }
      }
      querydimension2<withmaxgap>(c, sortede2, ns, 0, false);
    }
  }

  void allocateheavy() {
    items_.resize(n_);
    heavyp1_.resize(n_);
    heavyp2_.resize(n_);
    heavyp3_.resize(n_);
    heavyq_.resize(n_);
  }

  // Too many pairs in which k stabs c's start in dimension 1: divide and
  // conquer over L and R merged by e1 (a fragment of R before one of L at
  // equal ends), so that in each cross of the points of the left part with
  // the queries of the right part e1(k) < e1(c) holds.
  template <bool withmaxgap>
  void overlap1(std::uint32_t lo, std::uint32_t mid, std::uint32_t hi) {
    if (!items_) {
      allocateheavy();
    }
    Orderkey *items = items_.get();
    std::size_t i = lo, j = mid, out = 0;
    while (i < mid || j < hi) {
      if (j == hi || (i < mid && coordinateof(bye1_[i]) < coordinateof(bye1_[j]))) {
        items[out++] = bye1_[i++];
      } else {
        items[out++] = bye1_[j++];
      }
    }
    stabdivide<withmaxgap>(std::span<const Orderkey>(items, hi - lo), mid);
  }

  // Points (index below mid) and queries of one part of the merged order.
  template <bool withmaxgap>
  void stabdivide(std::span<const Orderkey> items, std::uint32_t mid) {
    Orderkey *pe1 = heavyp1_.get(), *ps1 = heavyp2_.get(), *qs1 = heavyq_.get();
    std::size_t np = 0, nq = 0;
    for (const Orderkey key : items) {
      const std::uint32_t k = fragnumof(key);
      if (k < mid) {
        pe1[np] = key;
        ps1[np++] = orderkey(s1_[k], k);
      } else {
        qs1[nq++] = orderkey(s1_[k], k);
      }
    }
    if (np == 0 || nq == 0) {
      return;
    }
    if (static_cast<std::uint64_t>(np) * nq <= tuning_.pairlimit) {
      for (std::size_t b = 0; b < nq; b++) {
        const std::uint32_t c = fragnumof(qs1[b]);
        const Overlapquery q = query(c);
        for (std::size_t a = 0; a < np; a++) {
          const std::uint32_t k = fragnumof(pe1[a]);
          offer(c, {overlapvalue<withmaxgap>(col_, k, q), k});
        }
      }
      return;
    }
    std::sort(ps1, ps1 + np);
    std::sort(qs1, qs1 + nq);
    const std::uint64_t budget = static_cast<std::uint64_t>(tuning_.enumfactor) * (np + nq);
    const std::span<const Orderkey> sps1(ps1, np), spe1(pe1, np), sqs1(qs1, nq);
    if (countstabs(sps1, spe1, sqs1, budget) <= budget) {
      enumeratestabs<withmaxgap>(sps1, sqs1);
      return;
    }
    const std::size_t half = items.size() / 2;
    stabsweep<withmaxgap>(items.first(half), items.subspan(half), mid);
    stabdivide<withmaxgap>(items.first(half), mid);
    stabdivide<withmaxgap>(items.subspan(half), mid);
  }

  // The points of left (all ending before every query of right ends in
  // dimension 1) that stab each query's start in dimension 1: a sweep over
  // the queries by s1 that enters a point once it starts before and retires
  // it once it ends before, with range maxima over the points ordered by e2.
  template <bool withmaxgap>
  void stabsweep(std::span<const Orderkey> left, std::span<const Orderkey> right,
                 std::uint32_t mid) {
    Orderkey *pe1 = heavyp1_.get(), *ps1 = heavyp2_.get(), *pe2 = heavyp3_.get(),
             *qs1 = heavyq_.get();
    std::size_t np = 0, nq = 0;
    for (const Orderkey key : left) {
      const std::uint32_t k = fragnumof(key);
      if (k < mid) {
        pe1[np] = key;
        ps1[np] = orderkey(s1_[k], k);
        pe2[np++] = orderkey(e2_[k], k);
      }
    }
    for (const Orderkey key : right) {
      const std::uint32_t k = fragnumof(key);
      if (k >= mid) {
        qs1[nq++] = orderkey(s1_[k], k);
      }
    }
    if (np == 0 || nq == 0) {
      return;
    }
    std::sort(ps1, ps1 + np);
    std::sort(pe2, pe2 + np);
    std::sort(qs1, qs1 + nq);
    const auto size = static_cast<std::uint32_t>(np);
    const std::uint32_t *sortede2 = placebye2(std::span<const Orderkey>(pe2, np));
    preparetrees(size);
    std::size_t entered = 0, retired = 0;
    for (std::size_t b = 0; b < nq; b++) {
      const std::uint32_t c = fragnumof(qs1[b]);
      const std::uint32_t s = coordinateof(qs1[b]);
      while (entered < np && coordinateof(ps1[entered]) < s) {
        const std::uint32_t k = fragnumof(ps1[entered++]);
        const std::int64_t value = score_[k] - e1_[k];
        treea_.set(position_[k], {value, k});
        treeb_.set(position_[k], {value - e2_[k], k});
      }
      while (retired < np && coordinateof(pe1[retired]) < s) {
        const std::uint32_t k = fragnumof(pe1[retired++]);
        treea_.clear(position_[k]);
        treeb_.clear(position_[k]);
      }
      querydimension2<withmaxgap>(c, sortede2, size, static_cast<std::int64_t>(s) - 1, true);
    }
  }

  Fragment *fragments_;
  std::int64_t *scores_;  // the caller's, n cells
  std::uint32_t n_;
  std::uint32_t maxgap_;
  Overlaptuning tuning_;
  Overlapcolumns col_{};
  Tracked<std::uint32_t> s1_, e1_, s2_, e2_;
  Tracked<std::int64_t> score_;
  Tracked<Overlapbest> best_;
  // The divide and conquer: orders of the current block, scratch.
  Tracked<Orderkey> bys1_, bye1_, keyscratch_;
  Tracked<std::uint32_t> position_, active_, coordscratch_;
  Tracked<Orderkey> straddlers_;
  // Range trees of a cross and the scratch of many overlaps, on demand.
  Tracked<Overlapbest> treenodesa_, treenodesb_;
  std::uint64_t treecapacity_ = 0;
  Maxtree treea_, treeb_;
  Tracked<Orderkey> items_, heavyp1_, heavyp2_, heavyp3_, heavyq_;
  // The sweep for candidates apart in both dimensions.
  Tracked<std::uint32_t> byend2_, rank1_, upto1_, from1_;
  Tracked<Overlapbest> apartnodes_;
  Staircase apartstairs_;
  Maxtree aparttree_;
  std::uint32_t entered_ = 0, retired_ = 0;
};

}  // namespace

void scoreoverlaps(Fragment *fragments, std::uint32_t n, std::uint32_t maxgap, std::int64_t *scores,
                   const Overlaptuning &tuning) {
  bool sorted = true;
  for (std::uint32_t i = 1; i < n && sorted; i++) {
    sorted = fragments[i - 1].startpos2 <= fragments[i].startpos2;
  }
  if (n < tuning.minfragments || !sorted) {
    scoreoverlapsquadratic(fragments, n, maxgap, scores);
    return;
  }
  Overlapchainer chainer(fragments, n, maxgap, tuning, scores);
  chainer.run();
}

}  // namespace ostrelin::engine
