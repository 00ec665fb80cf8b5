// The insertion shortcuts of the chainer's sweep against std::set: the
// admitted insertion (one descent that also yields both neighbours) and the
// insertion of a new maximum, mixed with deletions, keep a valid red-black tree.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "chain/redblack.hpp"

namespace {

int compareint(const int *a, const int *b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }

// Recurses to count the black nodes on a downward path, a null link counting as 1, and returns -1
// once a rule is broken. An empty tree thus gives 1 and a single black node 2, so a valid tree is
// above 0.
int blackheight(const Dictnode<int> *node) {
  if (node == nullptr) return 1;
  if (node->red && (dictdetail::isred(node->link[0]) || dictdetail::isred(node->link[1])))
    return -1;
  // Keys are compared with the direct children only, and an equal key fails too; the order across
  // whole subtrees is settled by the final walk against the set.
  if (node->link[0] != nullptr && *node->link[0]->key >= *node->key) return -1;
  if (node->link[1] != nullptr && *node->link[1]->key <= *node->key) return -1;
  int l = blackheight(node->link[0]), r = blackheight(node->link[1]);
  if (l < 0 || r < 0 || l != r) return -1;
  return l + (node->red ? 0 : 1);
}

TEST(Dictionaryinsert, AdmittedAndMaximumAgreeWithStdSet) {
  std::mt19937 rng(11);
  std::vector<int> values(5000);
  for (int i = 0; i < 5000; i++) values[i] = i;
  Dictionary<int> root = nullptr;
  std::set<int> reference;
  int next = 0;  // skips some values when inserting maxima
  for (int step = 0; step < 30000; step++) {
    unsigned what = rng() % 4;
    // Lies above the current maximum, as dictinsertmaximum needs; next can be further up after
    // large keys were deleted. Once top reaches 5000, draws of 0 fall through to the admitted
    // insertion.
    int top = std::max(next, reference.empty() ? 0 : *reference.rbegin() + 1);
    if (what == 0 && top < 5000) {
      int *v = &values[top];
      {
        dictinsertmaximum(v, root);
        reference.insert(*v);
        next = *v + 1 + static_cast<int>(rng() % 3);
      }
    } else if (what <= 2) {
      int *v = &values[rng() % 5000];
      bool rejectall = rng() % 5 == 0;
      // A sentinel that is not null, so that a predicate left uncalled is not mistaken for one
      // told that no key lies below.
      const int *seenbelow = reinterpret_cast<const int *>(1);
      int *successor = nullptr;
      bool inserted = dictinsertadmitted(
          v, root, compareint,
          [&](const int *below) {
            seenbelow = below;
            return !rejectall;
          },
          successor);
      bool present = reference.count(*v) == 1;
      EXPECT_EQ(inserted, !present && !rejectall);
      if (!present) {
        // The value is absent from the set, so lower_bound gives its successor and the element
        // before that its predecessor.
        auto it = reference.lower_bound(*v);
        const int *wantbelow = it == reference.begin() ? nullptr : &*std::prev(it);
        if (wantbelow == nullptr) {
          EXPECT_EQ(seenbelow, nullptr);
        } else {
          ASSERT_NE(seenbelow, nullptr);
          EXPECT_EQ(*seenbelow, *wantbelow);
        }
        if (inserted) {
          if (it == reference.end()) {
            EXPECT_EQ(successor, nullptr);
          } else {
            ASSERT_NE(successor, nullptr);
            EXPECT_EQ(*successor, *it);
          }
          reference.insert(*v);
        }
      }
    } else {
      int *v = &values[rng() % 5000];
      EXPECT_EQ(dictdelete(v, root, compareint), reference.erase(*v) == 1 ? 0 : -1);
    }
    if (step % 101 == 0) {
      ASSERT_GT(blackheight(root), 0);
      ASSERT_TRUE(root == nullptr || !root->red);
    }
  }
  std::vector<int> walked;
  ASSERT_EQ(dictwalk(root,
                     [&](int *key, int kind, unsigned long) {
                       // These two kinds together must yield each key once and in ascending order,
                       // or the comparison below fails.
                       if (kind == 1 || kind == 3) walked.push_back(*key);
                       return 0;
                     }),
            0);
  EXPECT_EQ(walked, std::vector<int>(reference.begin(), reference.end()));
  std::uint64_t before = dictspacepeak();
  dictdestroy(root);
  EXPECT_EQ(dictspacepeak(), before);
}

}  // namespace
