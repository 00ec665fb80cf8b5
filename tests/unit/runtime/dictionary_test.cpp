/*
 * Runs the red-black tree templates on int keys, first with random operations mirrored in a
 * std::set, then with small cases whose results are known by hand. The tree holds pointers to the
 * ints, so the arrays and locals behind them must outlive it. Inserts, deletes and searches take
 * their order from compareint, while blackheight goes through the nodes directly and so judges the
 * shape without relying on the functions under test. A tree starts as a null root, which inserts
 * and deletes may change.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "runtime/redblack.hpp"

using namespace ostrelin::engine;

namespace {

int compareint(const int *a, const int *b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }

// Checks the red-black rules; returns the black height, -1 on a violation.
int blackheight(const Dictnode<int> *node, const int *low, const int *high) {
  if (node == nullptr) {
    return 1;
  }
  // The bounds are strict, so a repeated key counts as a violation too: a 5 anywhere below another
  // 5 gives -1.
  if ((low != nullptr && *node->key <= *low) || (high != nullptr && *node->key >= *high)) {
    return -1;
  }
  if (node->red && (dictdetail::isred(node->link[0]) || dictdetail::isred(node->link[1]))) {
    return -1;
  }
  // The node's key becomes the upper bound on the left and the lower bound on the right, which
  // checks order against all ancestors, not just the parent.
  int left = blackheight(node->link[0], low, node->key);
  int right = blackheight(node->link[1], node->key, high);
  if (left < 0 || right < 0 || left != right) {
    return -1;
  }
  // A null link counts 1, so a lone black node gives 2 and a red leaf 1. Valid heights are thus
  // above 0, and -1 stays free for errors.
  return left + (node->red ? 0 : 1);
}

TEST(Dictionary, RandomOperationsAgreeWithStdSet) {
  std::mt19937 rng(7);
  std::vector<int> values(2000);
  for (int i = 0; i < 2000; i++) values[i] = i;
  Dictionary<int> root = nullptr;
  std::set<int> reference;
  for (int step = 0; step < 20000; step++) {
    int *v = &values[rng() % 2000];
    // About two steps in three insert, so the tree fills up while deletes still hit both present
    // and absent keys.
    if (rng() % 3 != 0) {
      bool created;
      int *stored = dictinsert(v, created, root, compareint);
      EXPECT_EQ(created, reference.insert(*v).second);
      EXPECT_EQ(*stored, *v);
    } else {
      EXPECT_EQ(dictdelete(v, root, compareint), reference.erase(*v) == 1 ? 0 : -1);
    }
    if (step % 97 == 0) {
      ASSERT_GT(blackheight(root, nullptr, nullptr), 0);
      ASSERT_TRUE(root == nullptr || !root->red);
      // Probes run from -50 to 2049, past both ends of the keys 0 to 1999, so searches without a
      // result occur as well.
      int probe = static_cast<int>(rng() % 2100) - 50;
      // upper_bound gives the first key above the probe; the key just before it is therefore the
      // largest one not above the probe.
      auto it = reference.upper_bound(probe);
      const int *prev = dictpreviousequal(&probe, root, compareint);
      if (it == reference.begin()) {
        EXPECT_EQ(prev, nullptr);
      } else {
        ASSERT_NE(prev, nullptr);
        EXPECT_EQ(*prev, *std::prev(it));
      }
      const int *next = dictnextgreater(&probe, root, compareint);
      if (it == reference.end()) {
        EXPECT_EQ(next, nullptr);
      } else {
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(*next, *it);
      }
    }
  }
  std::vector<int> walked;
  ASSERT_EQ(dictwalk(root,
                     [&](int *key, int kind, unsigned long) {
                       if (kind == 1 || kind == 3) walked.push_back(*key);
                       return 0;
                     }),
            0);
  EXPECT_EQ(walked, std::vector<int>(reference.begin(), reference.end()));
  dictdestroy(root);
  EXPECT_EQ(root, nullptr);
}

TEST(Dictionary, EdgeCases) {
  int a = 5, b = 9, below = 1, above = 20;
  Dictionary<int> root = nullptr;
  bool created;
  dictinsert(&a, created, root, compareint);
  std::vector<std::pair<int, unsigned long>> visits;
  dictwalk(root, [&](int *, int kind, unsigned long depth) {
    visits.emplace_back(kind, depth);
    return 0;
  });
  EXPECT_EQ(visits, (std::vector<std::pair<int, unsigned long>>{{3, 0}}));
  dictinsert(&b, created, root, compareint);
  // An equal value at another address: the insert must return the pointer stored first, &b, and
  // not &again.
  int again = 9;
  EXPECT_EQ(dictinsert(&again, created, root, compareint), &b);
  EXPECT_FALSE(created);
  EXPECT_EQ(dictpreviousequal(&below, root, compareint), nullptr);
  EXPECT_EQ(dictpreviousequal(&above, root, compareint), &b);
  EXPECT_EQ(dictnextgreater(&b, root, compareint), nullptr);
  EXPECT_EQ(dictdelete(&below, root, compareint), -1);
  dictdestroy(root);
}

TEST(Dictionary, DictmaxsizeKeepsLargestDistinctKeys) {
  int values[] = {5, 9, 9, 7};
  Dictmaxsize<int> best;
  initDictmaxsize(best, 2);
  for (int &v : values) {
    ASSERT_EQ(insertDictmaxsize(best, compareint, &v), 0);
  }
  // The second 9 takes no place, and 7 displaces 5, which leaves 7 and 9.
  EXPECT_EQ(best.currentsize, 2u);
  EXPECT_EQ(*best.lastcompared, 7);
  EXPECT_EQ(*dictmaximum(best.root), 9);
}

}  // namespace
