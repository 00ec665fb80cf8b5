// The sweep's ordered set against std::set: the same seeded random sequences
// of insertions (plain, admitted, of a new maximum), deletions (single, runs
// of successors) and queries (previous-or-equal, next-greater, minimum,
// maximum) go to both, every answer is compared, and the tree's structure is
// checked along the way. Narrow nodes make deep trees from few keys, so that
// splits, removals of emptied nodes and root changes happen often; the widths
// the sweep uses run as well. The node-space accounting must count 16 bytes
// per stored key, as the red-black dictionary does per node.
#include "chain/keytree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <vector>

using namespace ostrelin::engine;

namespace {

using Key = std::uint64_t;

std::optional<Key> referenceprevious(const std::set<Key> &set, Key key) {
  auto it = set.upper_bound(key);
  return it == set.begin() ? std::nullopt : std::optional<Key>(*std::prev(it));
}

std::optional<Key> referencenext(const std::set<Key> &set, Key key) {
  auto it = set.upper_bound(key);
  return it == set.end() ? std::nullopt : std::optional<Key>(*it);
}

struct Case {
  const char *name;
  unsigned seed;
  Key range;  // keys drawn from [0, range), shifted by base
  Key base;   // 0, or keys near the top of the 64-bit range
  int steps;
  int growweight;  // out of 10: share of insertions; the rest deletes and queries
};

// Runs one case on a tree of the given node widths. The operation mix changes
// every 2000 steps between growing and shrinking phases, so the tree is
// emptied and refilled.
template <int leafkeys, int innerchildren>
void runcase(const Case &c) {
  std::mt19937_64 rng(c.seed);
  const std::uint64_t spacebefore = dictspace::current;
  dictspace::peak = dictspace::current;
  std::uint64_t largest = 0;  // the most keys held at once
  {
    Keytree<leafkeys, innerchildren> tree;
    std::set<Key> reference;
    auto draw = [&] { return c.base + rng() % c.range; };
    for (int step = 0; step < c.steps; step++) {
      const bool growing = (step / 2000) % 2 == 0;
      const int grow = growing ? c.growweight : 10 - c.growweight;
      const unsigned what = static_cast<unsigned>(rng() % 10);
      if (static_cast<int>(what) < grow) {
        switch (rng() % 3) {
          case 0: {
            Key key = draw();
            ASSERT_EQ(tree.insert(key), reference.insert(key).second) << key;
            break;
          }
          case 1: {
            Key key = draw();
            const bool reject = rng() % 4 == 0;
            std::optional<Key> seenbelow{12345}, successor{6789};
            bool called = false;
            bool inserted = tree.insertadmitted(
                key,
                [&](std::optional<Key> below) {
                  called = true;
                  seenbelow = below;
                  return !reject;
                },
                &successor);
            const bool present = reference.count(key) == 1;
            ASSERT_EQ(inserted, !present && !reject) << key;
            ASSERT_EQ(called, !present);
            if (!present) {  // the largest key below key
              ASSERT_EQ(seenbelow, key == 0 ? std::nullopt : referenceprevious(reference, key - 1));
            }
            if (inserted) {
              ASSERT_EQ(successor, referencenext(reference, key));
              reference.insert(key);
            }
            break;
          }
          default: {
            // A new maximum, unless the keys have reached the top of the range.
            const bool room = reference.empty() || *reference.rbegin() < ~Key{0} - 3;
            Key top = reference.empty() ? c.base : *reference.rbegin() + 1;
            if (room && top - c.base < c.range + 1000) {
              Key key = top + rng() % 3;
              tree.insertmaximum(key);
              reference.insert(key);
            }
            break;
          }
        }
      } else if (what < 8) {
        // After every deletion the nodes in use stay within the bound that
        // triggers the rebuild.
        auto withinbound = [&] { return tree.nodesinuse() <= 16 + 8 * tree.size() / leafkeys; };
        if (rng() % 4 != 0) {
          // A random key, or mostly a stored one (the next above it).
          Key key = draw();
          if (rng() % 4 != 0 && reference.lower_bound(key) != reference.end()) {
            key = *reference.lower_bound(key);
          }
          ASSERT_EQ(tree.erase(key), reference.erase(key) == 1) << key;
          ASSERT_TRUE(withinbound());
        } else {
          // Removes a run of successors: those not divisible by a small
          // number, stopping at the first that is, and at most limit of them.
          Key key = draw();
          const Key divisor = 2 + rng() % 40;
          const std::uint64_t limit = rng() % 100;
          std::uint64_t calls = 0;
          auto remove = [&](Key k) { return k % divisor != 0 && calls++ < limit; };
          std::uint64_t want = 0;
          for (auto it = reference.upper_bound(key);
               it != reference.end() && *it % divisor != 0 && want < limit;) {
            it = reference.erase(it);
            want++;
          }
          ASSERT_EQ(tree.erasegreaterwhile(key, remove), want) << key;
          ASSERT_TRUE(withinbound());
        }
      } else {
        Key key = draw();
        ASSERT_EQ(tree.previousequal(key), referenceprevious(reference, key)) << key;
        ASSERT_EQ(tree.nextgreater(key), referencenext(reference, key)) << key;
        ASSERT_EQ(tree.minimum(),
                  reference.empty() ? std::nullopt : std::optional<Key>(*reference.begin()));
        ASSERT_EQ(tree.maximum(),
                  reference.empty() ? std::nullopt : std::optional<Key>(*reference.rbegin()));
      }
      ASSERT_EQ(tree.size(), reference.size());
      ASSERT_EQ(dictspace::current, spacebefore + 16 * reference.size());
      largest = std::max<std::uint64_t>(largest, reference.size());
      if (step % 97 == 0 || reference.size() < 3) {
        ASSERT_TRUE(tree.isvalid()) << "step " << step;
      }
    }
    ASSERT_TRUE(tree.isvalid());
    // Every stored key, in order, through the neighbour queries.
    std::optional<Key> k = tree.minimum();
    for (Key want : reference) {
      ASSERT_EQ(k, std::optional<Key>(want));
      k = tree.nextgreater(*k);
    }
    EXPECT_EQ(k, std::nullopt);
  }
  EXPECT_EQ(dictspace::current, spacebefore);
  EXPECT_EQ(dictspace::peak, spacebefore + 16 * largest);
}

const Case cases[] = {
    {"dense keys, balanced mix", 1, 300, 0, 20000, 5},
    {"dense keys, mostly growing", 2, 2000, 0, 20000, 8},
    {"sparse keys", 3, 1u << 20, 0, 20000, 6},
    {"keys at the top of the range", 4, 500, ~Key{0} - 499, 12000, 6},
    {"few keys", 5, 12, 0, 8000, 5},
    {"large phases of growth and shrinkage", 6, 100000, 0, 16000, 9},
};

TEST(Keytree, NarrowNodesAgreeWithStdSet) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    runcase<2, 3>(c);
  }
}

TEST(Keytree, SmallNodesAgreeWithStdSet) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    runcase<5, 4>(c);
  }
}

TEST(Keytree, SweepNodesAgreeWithStdSet) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    runcase<29, 16>(c);
  }
}

// Ascending insertions (the colinear matches of the sweep) fill the leaves
// instead of leaving them half empty; then all keys go again one by one from
// the front and from the back.
TEST(Keytree, AscendingInsertionsAndDrain) {
  Keytree<4, 3> tree;
  std::set<Key> reference;
  for (Key k = 1; k <= 5000; k++) {
    tree.insertmaximum(3 * k);
    reference.insert(3 * k);
  }
  ASSERT_TRUE(tree.isvalid());
  for (Key k = 1; k <= 2500; k++) {
    ASSERT_TRUE(tree.erase(3 * k));
    ASSERT_TRUE(tree.erase(3 * (5001 - k)));
    if (k % 50 == 0 && k < 2500) {
      ASSERT_TRUE(tree.isvalid());
      ASSERT_EQ(tree.previousequal(3 * k + 2), std::nullopt);
      ASSERT_EQ(tree.nextgreater(3 * k), std::optional<Key>(3 * (k + 1)));
    }
  }
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_EQ(tree.minimum(), std::nullopt);
  EXPECT_EQ(tree.maximum(), std::nullopt);
  EXPECT_TRUE(tree.insert(7));
  EXPECT_EQ(tree.previousequal(100), std::optional<Key>(7));
  EXPECT_TRUE(tree.isvalid());
}

// Rounds of random insertions, then deletions of random stored keys down to
// a few, on trees that are rebuilt as soon as a node holds less than a
// quarter of its keys on average: every answer after the rebuilds agrees with
// std::set.
template <int leafkeys, int innerchildren>
void runrebuilds(unsigned seed) {
  std::mt19937_64 rng(seed);
  Keytree<leafkeys, innerchildren, 2> tree;
  std::set<Key> reference;
  int rebuilds = 0;
  for (int round = 0; round < 4; round++) {
    while (reference.size() < 3000) {
      Key key = rng() % 1000000;
      ASSERT_EQ(tree.insert(key), reference.insert(key).second);
    }
    for (int step = 0; reference.size() > 50; step++) {
      auto it = reference.lower_bound(rng() % 1000000);
      Key key = it == reference.end() ? *reference.begin() : *it;
      const std::uint64_t before = tree.nodesinuse();
      ASSERT_TRUE(tree.erase(key));
      reference.erase(key);
      rebuilds += tree.nodesinuse() + 20 < before;  // one erase frees a path at most
      ASSERT_LE(tree.nodesinuse(), 16 + 2 * tree.size() / leafkeys);
      Key probe = rng() % 1000000;
      ASSERT_EQ(tree.previousequal(probe), referenceprevious(reference, probe));
      ASSERT_EQ(tree.nextgreater(probe), referencenext(reference, probe));
      if (step % 50 == 0) {
        ASSERT_TRUE(tree.isvalid());
      }
    }
    ASSERT_EQ(tree.minimum(), std::optional<Key>(*reference.begin()));
    ASSERT_EQ(tree.maximum(), std::optional<Key>(*reference.rbegin()));
  }
  EXPECT_GE(rebuilds, 4);
}

TEST(Keytree, RebuildsAgreeWithStdSet) {
  runrebuilds<8, 4>(1);
  runrebuilds<29, 16>(2);
}

// Deletions that leave one key in most leaves: the tree is rebuilt, its
// nodes stay proportional to the keys, and the space accounting (current and
// peak) is that of the keys alone.
TEST(Keytree, SparseLeavesAreCompacted) {
  std::mt19937_64 rng(7);
  std::vector<Key> keys(200000);
  for (std::size_t i = 0; i < keys.size(); i++) {
    keys[i] = 2 * i;
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  const std::uint64_t spacebefore = dictspace::current;
  dictspace::peak = dictspace::current;
  {
    Keytree<> tree;
    for (Key k : keys) {
      ASSERT_TRUE(tree.insert(k));
    }
    const std::uint64_t full = tree.nodesinuse();
    EXPECT_LT(full, keys.size() / 10);  // leaves filled two thirds or more
    std::uint64_t kept = 0;
    for (Key k : keys) {
      if (k % 80 != 0) {
        ASSERT_TRUE(tree.erase(k));
        ASSERT_LE(tree.nodesinuse(), 16 + 8 * tree.size() / 29);
      } else {
        kept++;
      }
    }
    EXPECT_EQ(tree.size(), kept);
    EXPECT_LT(tree.nodesinuse(), full / 10);
    EXPECT_TRUE(tree.isvalid());
    EXPECT_EQ(dictspace::current, spacebefore + 16 * kept);
    std::optional<Key> k = tree.minimum();
    for (Key want = 0; want < 2 * keys.size(); want += 80) {
      ASSERT_EQ(k, std::optional<Key>(want));
      k = tree.nextgreater(*k);
    }
    EXPECT_EQ(k, std::nullopt);
  }
  EXPECT_EQ(dictspace::current, spacebefore);
  EXPECT_EQ(dictspace::peak, spacebefore + 16 * keys.size());
}

}  // namespace
