// The prefix maximum of the flat sweep against a plain scan, on seeded random
// updates and queries: every answer must be the best value of the slots
// below q, ties going to the slot that comes first in the caller's order.
// The tree leaves the entries over its best slot stale and keeps running
// maxima above its leaves; sizes around powers of the fanout give trees of
// one to five levels with partial last nodes.
#include "chain/prefixmax.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace ostrelin::engine {
namespace {

// The caller's order of the slots: by a rank of its own, as the sweep orders
// them by their fragments' activation.
struct Byrank {
  const std::vector<std::uint32_t> *rank;
  bool operator()(std::uint32_t a, std::uint32_t b) const { return (*rank)[a] < (*rank)[b]; }
};

// A query after every queryevery-th update, checked against a scan.
template <typename Priority>
void comparewithscan(std::uint32_t slots, std::uint32_t values, std::uint32_t queryevery,
                     std::mt19937 &rng) {
  SCOPED_TRACE(testing::Message() << "slots " << slots << " priorities " << sizeof(Priority) * 8
                                  << " distinct values " << values);
  std::vector<std::uint32_t> rank(slots);
  for (std::uint32_t s = 0; s < slots; s++) {
    rank[s] = rng();
  }
  using Tree = Prefixmax<Priority, Byrank>;
  std::vector<Priority> leaves(prefixmaxleaves(slots) + 64 / sizeof(Priority));
  std::vector<std::uint64_t> upper(prefixmaxuppercells<Priority>(slots) + prefixmaxlinecells);
  // Leaves from the start of a line, as the chainer gives them.
  auto *leafcells = reinterpret_cast<std::uint64_t *>(leaves.data());
  Tree tree(slots, Byrank{&rank}, reinterpret_cast<Priority *>(prefixmaxalign(leafcells)),
            upper.data());
  std::vector<Priority> value(slots);
  std::vector<bool> set(slots, false);
  // The slots in random order, some runs of them ascending (the colinear
  // runs of the sweep, each a new best), priorities from a small range for
  // many ties, or growing along the runs.
  std::vector<std::uint32_t> order(slots);
  for (std::uint32_t s = 0; s < slots; s++) {
    order[s] = s;
  }
  std::shuffle(order.begin(), order.end(), rng);
  if (rng() % 2 == 0) {
    std::sort(order.begin(), order.begin() + slots / 2);
  }
  Priority rising = 0;
  for (std::uint32_t k = 0; k < slots; k++) {
    const std::uint32_t s = order[k];
    const Priority p = rng() % 3 == 0 ? ++rising : static_cast<Priority>(rng() % values);
    tree.update(s, p);
    value[s] = p;
    set[s] = true;
    for (int probe = 0; probe < 3 && (k % queryevery == 0 || k + 1 == slots); probe++) {
      const std::uint32_t q = probe == 0 ? slots : static_cast<std::uint32_t>(rng() % (slots + 1));
      std::uint32_t expected = Tree::notag;
      for (std::uint32_t t = 0; t < q; t++) {
        if (set[t] && (expected == Tree::notag || value[t] > value[expected] ||
                       (value[t] == value[expected] && rank[t] < rank[expected]))) {
          expected = t;
        }
      }
      const auto got = tree.query(q);
      ASSERT_EQ(got.tag, expected) << "after " << k + 1 << " updates, query " << q;
      if (expected != Tree::notag) {
        ASSERT_EQ(got.priority, value[expected]);
      }
    }
  }
}

TEST(Prefixmax, AnswersAsAScanOfTheSlotsBelow) {
  std::mt19937 rng(20270105);
  for (std::uint32_t slots : {1u, 2u, 15u, 16u, 17u, 255u, 256u, 257u, 1000u, 4097u, 70000u}) {
    // Five levels from 65537 slots on: fewer queries there.
    const std::uint32_t queryevery = slots > 10000 ? 97 : 1;
    for (std::uint32_t values : {4u, 1000000u}) {
      comparewithscan<std::int32_t>(slots, values, queryevery, rng);
      comparewithscan<std::int64_t>(slots, values, queryevery, rng);
    }
  }
}

}  // namespace
}  // namespace ostrelin::engine
