#pragma once
// Prefix maximum over a fixed number of slots, for the chainer's sweep: each
// slot receives values (a priority and a tag), and a query asks for the best
// value in slots [0, q). "Best" is the larger priority; between equal
// priorities the caller's order of the tags decides (before(a, b): a wins
// over b), which must be a strict total order, so the answer does not depend
// on the order of the updates.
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
// Priorities and tags sit in separate arrays (12 bytes per entry, about 12.8
// per slot in all): tags are read only between equal priorities. The arrays
// lie in space the caller gives, so that the chainer can reuse memory its
// pages already hold.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace ostrelin::engine {

constexpr std::uint32_t prefixmaxfanout = 16;

// The 64-bit cells of the space that a Prefixmax over slots needs.
inline std::uint64_t prefixmaxspacecells(std::uint32_t slots) {
  std::uint64_t cells = 0;
  for (std::uint64_t size = slots;; size = (size + prefixmaxfanout - 1) / prefixmaxfanout) {
    cells += size + (size + 1) / 2;  // priorities, then tags (two per cell)
    if (size == 1) {
      return cells;
    }
  }
}

template <typename Before>
class Prefixmax {
 public:
  static constexpr std::uint32_t notag = std::numeric_limits<std::uint32_t>::max();
  struct Value {
    std::int64_t priority;
    std::uint32_t tag;  // notag: no value
  };

  // slots >= 1; every slot starts without a value. Tags are below notag. The
  // tree lives in the caller's space of prefixmaxspacecells(slots) cells,
  // which must outlive it.
  Prefixmax(std::uint32_t slots, Before before, std::uint64_t *space) : before_(before) {
    std::uint32_t size = slots;
    for (;;) {
      priority_[levels_] = reinterpret_cast<std::int64_t *>(space);
      tag_[levels_] = reinterpret_cast<std::uint32_t *>(space + size);
      space += size + (size + 1) / 2;
      std::fill_n(priority_[levels_], size, std::numeric_limits<std::int64_t>::min());
      std::fill_n(tag_[levels_], size, notag);
      levels_++;
      if (size == 1) {
        break;
      }
      size = static_cast<std::uint32_t>((std::uint64_t{size} + fanout - 1) / fanout);
    }
  }
  // Offers (priority, tag) to slot.
  void update(std::uint32_t slot, std::int64_t priority, std::uint32_t tag) {
    if (beats(priority, tag, best_.priority, best_.tag)) {
      best_ = Value{priority, tag};
      bestslot_ = slot;
    }
    std::uint32_t k = slot;
    for (int level = 0; level < levels_; level++, k /= fanout) {
      std::int64_t &p = priority_[level][k];
      if (priority < p || (priority == p && !beats(priority, tag, p, tag_[level][k]))) {
        break;
      }
      p = priority;
      tag_[level][k] = tag;
    }
  }

  // The best value in slots [0, q), q <= slots; tag notag when there is none.
  Value query(std::uint32_t q) const {
    if (best_.tag != notag && bestslot_ < q) {
      return best_;
    }
    Value best{std::numeric_limits<std::int64_t>::min(), notag};
    for (int level = 0; q > 0; level++, q /= fanout) {
      const std::int64_t *p = priority_[level];
      const std::uint32_t from = q & ~(fanout - 1);
      // The largest priority of the node prefix without branches; its tags
      // are read only when it can beat the best so far.
      std::int64_t top = std::numeric_limits<std::int64_t>::min();
      for (std::uint32_t e = from; e < q; e++) {
        top = std::max(top, p[e]);
      }
      if (top < best.priority || from == q) {
        continue;
      }
      for (std::uint32_t e = from; e < q; e++) {
        if (p[e] == top && beats(top, tag_[level][e], best.priority, best.tag)) {
          best = Value{top, tag_[level][e]};
        }
      }
    }
    return best;
  }

  // Hints for an update of slot and a query of [0, q) to come: the entries of
  // the lowest levels that they will read.
  void prefetchupdate(std::uint32_t slot) const {
    __builtin_prefetch(priority_[0] + slot, 1);
    __builtin_prefetch(tag_[0] + slot, 1);
    if (levels_ > 1) {
      __builtin_prefetch(priority_[1] + slot / fanout, 1);
    }
  }
  void prefetchquery(std::uint32_t q) const {
    if (q == 0) {
      return;
    }
    for (int level = 0; level < 3 && level < levels_ && q > 0; level++, q /= fanout) {
      __builtin_prefetch(priority_[level] + (q - 1));
      __builtin_prefetch(priority_[level] + (q & ~(fanout - 1)));
    }
  }

 private:
  // (priority, tag) wins over (otherpriority, othertag); tags are read only
  // between equal priorities, and notag loses to every tag.
  bool beats(std::int64_t priority, std::uint32_t tag, std::int64_t otherpriority,
             std::uint32_t othertag) const {
    if (priority != otherpriority) {
      return priority > otherpriority;
    }
    return othertag == notag || (tag != notag && before_(tag, othertag));
  }

  static constexpr std::uint32_t fanout = prefixmaxfanout;
  static constexpr int maxlevels = 10;  // 16^9 > 2^32 slots
  std::int64_t *priority_[maxlevels];
  std::uint32_t *tag_[maxlevels];
  int levels_ = 0;
  Before before_;
  Value best_{std::numeric_limits<std::int64_t>::min(), notag};  // over all slots
  std::uint32_t bestslot_ = 0;
};

}  // namespace ostrelin::engine
