#pragma once
// Prefix maximum over a fixed number of slots, for the chainer's sweep: each
// slot receives at most one value (a priority), and a query asks for the
// best value in slots [0, q) and its slot. "Best" is the larger priority;
// between equal priorities the caller's order of the slots decides
// (before(a, b): the value of slot a wins over that of slot b), which must be
// a strict total order, so the answer does not depend on the order of the
// updates.
//
// Layout: an implicit tree of fanout 16 over the slots, stored level by level
// (level 0: the slots; an entry of level l holds the best value of the 16^l
// slots it covers). Sixteen consecutive entries of a level form a node. An
// update climbs from its slot and stops at the first level where the entry
// already beats the value (the entries above cover that one, so they beat it
// too). A query splits [0, q) into one node prefix per level, the entries left
// of q's ancestor within its node. Both touch addresses that follow from the
// slot or q alone, so the caller can prefetch them ahead of time; only the
// lowest two levels exceed the caches.
//
// The best value over all slots and its slot are kept at hand: a query whose
// prefix holds that slot takes it without reading the tree, which in the
// sweep is the common case (a fragment on a colinear run of matches extends
// the best chain so far).
//
// The tag of a value is its slot, so level 0 stores priorities only; each
// upper level stores priorities and, in an array of their own, the slots of
// the values they hold, read only to answer a query or between equal
// priorities. A node of 32-bit priorities is one cache line. With 32-bit
// priorities that is 4 bytes per slot at level 0 and about 0.53 above it.
// All arrays lie in space the caller gives, so that the chainer can reuse
// memory its pages already hold. The smallest value of the priority type
// stands for no value: priorities must lie above it.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrelin::engine {

#if defined(__SSE2__)
// Lanes of four 32-bit values: mask ? a : b, and the signed maximum (which
// SSE2 has no instruction for).
inline __m128i prefixmaxselect(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i prefixmaxlanemax(__m128i a, __m128i b) {
  return prefixmaxselect(_mm_cmpgt_epi32(a, b), a, b);
}
#endif

constexpr std::uint32_t prefixmaxfanout = 16;

// A node of 32-bit priorities is one cache line where its level starts on a
// line: the caller's leaves should, and the upper levels do.
constexpr std::uint64_t prefixmaxlinecells = 8;  // 64-bit cells of a cache line

// p, or the first cell after it that starts a cache line.
inline std::uint64_t *prefixmaxalign(std::uint64_t *p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t line = prefixmaxlinecells * sizeof(std::uint64_t);
  return p + ((line - at % line) % line) / sizeof(std::uint64_t);
}

// The entries of a level of slots entries, in whole nodes: every node is
// read whole, under a mask of the prefix asked for.
inline std::uint64_t prefixmaxnodeentries(std::uint64_t slots) {
  return (slots + prefixmaxfanout - 1) / prefixmaxfanout * prefixmaxfanout;
}

// The priorities the caller gives a Prefixmax over slots for its leaves.
inline std::uint64_t prefixmaxleaves(std::uint32_t slots) { return prefixmaxnodeentries(slots); }

// The 64-bit cells of the levels above level 0 of a Prefixmax over slots with
// priorities of type Priority: each level's priorities and their running
// maxima, each from the start of a line and in whole nodes, then its tags.
template <typename Priority>
std::uint64_t prefixmaxuppercells(std::uint32_t slots) {
  std::uint64_t cells = 0;
  for (std::uint64_t size = slots; size > 1;) {
    size = (size + prefixmaxfanout - 1) / prefixmaxfanout;
    cells +=
        2 * (prefixmaxlinecells - 1 + (prefixmaxnodeentries(size) * sizeof(Priority) + 7) / 8) +
        (size + 1) / 2;
  }
  return cells;
}

template <typename Priority, typename Before>
class Prefixmax {
 public:
  static constexpr std::uint32_t notag = std::numeric_limits<std::uint32_t>::max();
  static constexpr Priority nopriority = std::numeric_limits<Priority>::min();
  struct Value {
    Priority priority;
    std::uint32_t tag;  // the slot; notag: no value
  };

  // 1 <= slots < notag; every slot starts without a value. leaves
  // (prefixmaxleaves(slots) priorities) and upper
  // (prefixmaxuppercells<Priority>(slots) cells) must outlive the tree.
  Prefixmax(std::uint32_t slots, Before before, Priority *leaves, std::uint64_t *upper)
      : before_(before) {
    priority_[0] = leaves;
    std::fill_n(leaves, prefixmaxnodeentries(slots), nopriority);
    levels_ = 1;
    for (std::uint64_t size = slots; size > 1; levels_++) {
      size = (size + fanout - 1) / fanout;
      const std::uint64_t cells = (prefixmaxnodeentries(size) * sizeof(Priority) + 7) / 8;
      upper = prefixmaxalign(upper);
      priority_[levels_] = reinterpret_cast<Priority *>(upper);
      upper = prefixmaxalign(upper + cells);
      running_[levels_] = reinterpret_cast<Priority *>(upper);
      upper += cells;
      tags_[levels_] = reinterpret_cast<std::uint32_t *>(upper);
      upper += (size + 1) / 2;
      std::fill_n(priority_[levels_], prefixmaxnodeentries(size), nopriority);
      std::fill_n(running_[levels_], prefixmaxnodeentries(size), nopriority);
      std::fill_n(tags_[levels_], size, notag);
    }
  }

  // Gives slot, which has no value yet, the priority (above nopriority).
  //
  // The entries that cover the slot of the best value are read by no query:
  // a query reads entries wholly left of q, and one that passes the best
  // slot takes the best value without the tree. So they are left as they
  // are, and every other entry holds the best value of its slots. An update
  // climbs only below the first level where its entry covers the best slot;
  // a new best value is not written above its leaf at all, and the best value
  // it replaces, which beats every value of the tree, is written to the
  // entries that cover it and not the new one, and that now must hold it.
  // In a colinear run of fragments every fragment is the new best, next to
  // the one before: the update is its leaf and a level or two at most.
  void update(std::uint32_t slot, Priority priority) {
    priority_[0][slot] = priority;
    if (beats(priority, slot, best_.priority, best_.tag)) {
      const Value replaced = best_;
      best_ = Value{priority, slot};
      if (replaced.tag == notag) {
        return;
      }
      std::uint32_t k = replaced.tag / fanout;
      std::uint32_t other = slot / fanout;
      for (int level = 1; level < levels_ && k != other; level++, k /= fanout, other /= fanout) {
        setentry(level, k, replaced);
      }
      return;
    }
    std::uint32_t k = slot / fanout;
    std::uint32_t best = best_.tag / fanout;
    for (int level = 1; level < levels_ && k != best; level++, k /= fanout, best /= fanout) {
      Priority &p = priority_[level][k];
      // An entry without a value has nopriority, which every priority beats.
      if (priority < p || (priority == p && !before_(slot, tags_[level][k]))) {
        break;
      }
      setentry(level, k, Value{priority, slot});
    }
  }

  // The best value in slots [0, q), q <= slots; tag notag when there is none.
  // The prefix splits into one node prefix per level, the entries left of
  // q's ancestor within its node. The largest priority of each is taken
  // without branches (at level 0 from the node's leaves, above it the
  // running maximum of the node at the prefix's last entry), then the tags of
  // the entries that hold the largest of all: one in most queries, more only
  // between equal priorities.
  Value query(std::uint32_t q) const {
    if (best_.tag < q) {  // notag is no slot below q
      return best_;
    }
    Priority tops[maxlevels];
    std::uint32_t at = q;
    tops[0] = prefixtop(priority_[0] + (at & ~(fanout - 1)), at & (fanout - 1));
    Priority most = tops[0];
    at /= fanout;
    for (int level = 1; level < levels_; level++, at /= fanout) {
      // The entry before at within its node, or an empty prefix.
      const std::uint32_t length = at & (fanout - 1);
      const Priority top = running_[level][(at & ~(fanout - 1)) + std::max(length, 1u) - 1];
      tops[level] = length != 0 ? top : nopriority;
      most = std::max(most, tops[level]);
    }
    Value best{nopriority, notag};
    if (most == nopriority) {
      return best;
    }
    at = q;
    for (int level = 0; level < levels_; level++, at /= fanout) {
      if (tops[level] != most) {
        continue;
      }
      const std::uint32_t from = at & ~(fanout - 1);
      for (std::uint32_t holders = holding(priority_[level] + from, at - from, most); holders != 0;
           holders &= holders - 1) {
        const std::uint32_t e = from + __builtin_ctz(holders);
        const std::uint32_t tag = level == 0 ? e : tags_[level][e];
        if (best.tag == notag || before_(tag, best.tag)) {
          best = Value{most, tag};
        }
      }
    }
    return best;
  }

  // Hints for an update of slot and a query of [0, q) to come: the entries of
  // the lowest levels that they will read.
  void prefetchupdate(std::uint32_t slot) const {
    __builtin_prefetch(priority_[0] + slot, 1);
    if (levels_ > 1) {
      __builtin_prefetch(priority_[1] + slot / fanout, 1);
    }
  }
  void prefetchquery(std::uint32_t q) const {
    if (q == 0) {
      return;
    }
    __builtin_prefetch(priority_[0] + (q & ~(fanout - 1)));
    q /= fanout;
    for (int level = 1; level < 3 && level < levels_ && q > 0; level++, q /= fanout) {
      __builtin_prefetch(running_[level] + (q - 1));
    }
  }

 private:
  // (priority, tag) wins over (otherpriority, othertag), the tags read only
  // between equal priorities. Where othertag is notag, otherpriority is
  // nopriority, which priority exceeds.
  bool beats(Priority priority, std::uint32_t tag, Priority otherpriority,
             std::uint32_t othertag) const {
    if (priority != otherpriority) {
      return priority > otherpriority;
    }
    return before_(tag, othertag);
  }

  // Entry k of level (above 0) takes value: the running maxima from k to the
  // end of its node rise to it where they are below.
  void setentry(int level, std::uint32_t k, Value value) {
    priority_[level][k] = value.priority;
    tags_[level][k] = value.tag;
    Priority *node = running_[level] + (k & ~(fanout - 1));
    const std::uint32_t from = k & (fanout - 1);
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Priority, std::int32_t>) {
      const __m128i start = _mm_set1_epi32(static_cast<int>(from) - 1);
      const __m128i v = _mm_set1_epi32(value.priority);
      const __m128i four = _mm_set1_epi32(4);
      __m128i place = _mm_setr_epi32(0, 1, 2, 3);
      for (std::uint32_t g = 0; g < fanout; g += 4) {
        __m128i *at = reinterpret_cast<__m128i *>(node + g);
        const __m128i old = _mm_load_si128(at);
        // place >= from and value above the running maximum there
        const __m128i raise = _mm_and_si128(_mm_cmpgt_epi32(place, start), _mm_cmpgt_epi32(v, old));
        _mm_store_si128(at, prefixmaxselect(raise, v, old));
        place = _mm_add_epi32(place, four);
      }
      return;
    }
#endif
    for (std::uint32_t e = from; e < fanout; e++) {
      node[e] = std::max(node[e], value.priority);
    }
  }

  // The largest of node[0 ... length - 1] (nopriority where length is 0),
  // of a whole node. 32-bit priorities are taken four at a time under a mask
  // of the prefix: its length varies from query to query, and a loop over it
  // costs a mispredicted exit in most of them.
  static Priority prefixtop(const Priority *node, std::uint32_t length) {
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Priority, std::int32_t>) {
      const __m128i inprefix = _mm_set1_epi32(static_cast<int>(length));
      const __m128i none = _mm_set1_epi32(nopriority);
      const __m128i four = _mm_set1_epi32(4);
      __m128i place = _mm_setr_epi32(0, 1, 2, 3);
      __m128i top = none;
      for (std::uint32_t g = 0; g < fanout; g += 4) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(node + g));
        const __m128i inside = _mm_cmpgt_epi32(inprefix, place);  // place < length
        top = prefixmaxlanemax(prefixmaxselect(inside, v, none), top);
        place = _mm_add_epi32(place, four);
      }
      // The largest of the four lanes: halves, then quarters.
      top = prefixmaxlanemax(_mm_shuffle_epi32(top, _MM_SHUFFLE(1, 0, 3, 2)), top);
      top = prefixmaxlanemax(_mm_shuffle_epi32(top, _MM_SHUFFLE(2, 3, 0, 1)), top);
      return _mm_cvtsi128_si32(top);
    }
#endif
    Priority top = nopriority;
    for (std::uint32_t e = 0; e < length; e++) {
      top = std::max(top, node[e]);
    }
    return top;
  }

  // Bit e set for each e below length where node[e] is value, of a whole
  // node.
  static std::uint32_t holding(const Priority *node, std::uint32_t length, Priority value) {
    std::uint32_t bits = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Priority, std::int32_t>) {
      const __m128i wanted = _mm_set1_epi32(value);
      for (std::uint32_t g = 0; g < fanout; g += 4) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(node + g));
        const int lanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, wanted)));
        bits |= static_cast<std::uint32_t>(lanes) << g;
      }
      return bits & ((std::uint32_t{1} << length) - 1);
    }
#endif
    for (std::uint32_t e = 0; e < length; e++) {
      bits |= static_cast<std::uint32_t>(node[e] == value) << e;
    }
    return bits;
  }

  static constexpr std::uint32_t fanout = prefixmaxfanout;
  static constexpr int maxlevels = 10;  // 16^9 > 2^32 slots
  Priority *priority_[maxlevels];
  Priority *running_[maxlevels];    // above level 0: the running maxima of each node
  std::uint32_t *tags_[maxlevels];  // above level 0
  int levels_ = 0;
  Before before_;
  Value best_{nopriority, notag};  // over all slots
};

}  // namespace ostrelin::engine
