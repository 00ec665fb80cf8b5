/*
 * Checks two ways of ordering matches. sortmatchesbymode rearranges the records themselves by one
 * of twelve keys, and its order is tested against referencekey and comparestorematches. matsort
 * instead fills an array of indices that lists the matches by seqnum1 and then seqnum2, and is
 * tested against std::stable_sort. Random input comes from seeded generators, so failures can be
 * repeated. The death tests pin down how both functions end the process on a mode or a sequence
 * number out of range.
 */
#include "matches/matsort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "matches/matchdisplay.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

// The number i is kept as matchidnumber, which lets the caller recognize each record after
// sorting. The small ranges produce many equal keys.
StoreMatch randommatch(std::mt19937 &rng, std::uint32_t i) {
  StoreMatch m;
  m.matchidnumber = i;
  m.length1 = 10 + rng() % 50;
  m.length2 = 10 + rng() % 50;
  m.position1 = rng() % 1000;
  m.position2 = rng() % 1000;
  // The smallest possible score is 10 + 10 - 3 * 4 = 8. Mixed signs would break the check against
  // the comparison function, as its result for them does not depend on the argument order.
  m.distance = static_cast<std::int32_t>(
      rng() % 5);  // positive scores only: every mode is a strict order here
  m.evalue = static_cast<double>(rng() % 100) * 1e-5;
  m.seqnum1 = rng() % 7;
  m.seqnum2 = rng() % 7;
  return m;
}

// The key of each mode in the direction of the mode, as a plain number:
// ascending modes sort it ascending, descending modes use the negated value.
double referencekey(std::uint32_t mode, const StoreMatch &m) {
  switch (mode) {
    case 0:
      return m.length1;
    case 1:
      return -static_cast<double>(m.length1);
    case 2:
      return m.position1;
    case 3:
      return -static_cast<double>(m.position1);
    case 4:
      return m.position2;
    case 5:
      return -static_cast<double>(m.position2);
    case 6:
      return m.evalue;
    case 7:
      return -m.evalue;
    case 8:
      // Scores are ordered by magnitude, so the sign that marks hamming matches does not count.
      return std::abs(matchscore(m));
    case 9:
      return -std::abs(matchscore(m));
    case 10:
      return matchidentity(m);
    default:
      return -matchidentity(m);
  }
}

TEST(Matsort, EveryModeOrdersByItsKey) {
  std::mt19937 rng(11);
  for (std::uint32_t mode = 0; mode < NUMOFSORTMODES; mode++) {
    SCOPED_TRACE(sortmodename(mode));
    for (std::uint32_t n : {0U, 1U, 2U, 17U, 500U}) {
      std::vector<StoreMatch> matches;
      for (std::uint32_t i = 0; i < n; i++) matches.push_back(randommatch(rng, i));
      std::vector<StoreMatch> sorted = matches;
      // For n = 0 the pointer may be null, so this also covers a call without any record.
      sortmatchesbymode(sorted.data(), n, mode);
      std::vector<std::uint32_t> ids, sortedids;
      for (std::uint32_t i = 0; i < n; i++) {
        ids.push_back(matches[i].matchidnumber);
        sortedids.push_back(sorted[i].matchidnumber);
      }
      std::sort(sortedids.begin(), sortedids.end());
      // Checked apart from the order, because an array with one record copied over all the others
      // would also pass the order check.
      ASSERT_EQ(ids, sortedids);  // a permutation
      for (std::uint32_t i = 1; i < n; i++) {
        // Less or equal, since the order of records with equal keys is left open.
        ASSERT_LE(referencekey(mode, sorted[i - 1]), referencekey(mode, sorted[i])) << i;
        ASSERT_LE(comparestorematches(mode, &sorted[i - 1], &sorted[i]), 0) << i;
      }
    }
  }
}

TEST(Matsort, ComparisonEdgeCases) {
  // Fields that are not set stay at zero, so plus has E-value 0 and distance 0, hence identity
  // 100. The identity of minus is (1 - 2 / 8) * 100 = 75.
  StoreMatch plus, minus, nan, small;
  plus.length1 = plus.length2 = 5;  // score 10
  // a hamming match of score -(16 - 3 * 2) = -10
  minus.length1 = minus.length2 = 8;
  minus.distance = -2;
  ASSERT_EQ(matchscore(plus), 10);
  ASSERT_EQ(matchscore(minus), -10);
  nan.evalue = std::numeric_limits<double>::quiet_NaN();
  small.evalue = 1e-10;
  struct Case {
    const char *name;
    std::uint32_t mode;
    const StoreMatch *a, *b;
    int sign;
  };
  // For scores of opposite sign and equal magnitude, and for NaN, the result depends on the mode
  // alone: -1 in the ascending modes and 1 in the descending ones, whichever argument comes first.
  const Case cases[] = {
      {"sa: opposite signs, first argument first", 8, &plus, &minus, -1},
      {"sa: opposite signs, swapped", 8, &minus, &plus, -1},
      {"sd: opposite signs, second argument first", 9, &plus, &minus, 1},
      {"sd: opposite signs, swapped", 9, &minus, &plus, 1},
      {"sa: equal", 8, &plus, &plus, 0},
      {"ea: NaN first", 6, &nan, &small, -1},
      {"ea: NaN second", 6, &small, &nan, -1},
      {"ed: NaN first", 7, &nan, &small, 1},
      {"ed: NaN second", 7, &small, &nan, 1},
      {"ea: smaller first", 6, &small, &plus, 1},  // plus.evalue is 0
      {"ed: larger first", 7, &small, &plus, -1},
      {"ida: higher identity later", 10, &plus, &minus, 1},
      {"idd: higher identity first", 11, &plus, &minus, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int r = comparestorematches(c.mode, c.a, c.b);
    // Reduces the result to -1, 0 or 1, because the sign is what counts and not the size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(Matsort, UnsignedKeysCompareUnsigned) {
  StoreMatch low, high;
  low.position1 = 1;
  // Read as signed, this value would be -16 and sort before 1. Subtracting in 32 bits would
  // mislead as well: 1 - 0xFFFFFFF0 wraps around to 17.
  high.position1 = 0xFFFFFFF0U;
  EXPECT_LT(comparestorematches(2, &low, &high), 0);
  EXPECT_GT(comparestorematches(3, &low, &high), 0);
}

TEST(Matsort, ModeNamesListAndHelp) {
  struct Case {
    const char *name;
    int number;
  };
  // A name has to match in full and in lower case. Prefixes such as "i", longer strings such as
  // "idx" or "la " and the empty string give -1. The numbers follow the order of the list and help
  // texts below, so a new mode has to be added in step everywhere.
  const Case cases[] = {{"la", 0}, {"ld", 1},   {"ia", 2}, {"id", 3},  {"ja", 4},   {"jd", 5},
                        {"ea", 6}, {"ed", 7},   {"sa", 8}, {"sd", 9},  {"ida", 10}, {"idd", 11},
                        {"i", -1}, {"idx", -1}, {"", -1},  {"LA", -1}, {"la ", -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sortmodenumber(c.name), c.number);
  }
  EXPECT_STREQ(sortmodelist(), "la, ld, ia, id, ja, jd, ea, ed, sa, sd, ida, idd");
  EXPECT_STREQ(sortmodehelp(),
               "sort the matches, additional argument is mode\n"
               "la: ascending order of length\n"
               "ld: descending order of length\n"
               "ia: ascending order of first position\n"
               "id: descending order of first position\n"
               "ja: ascending order of second position\n"
               "jd: descending order of second position\n"
               "ea: ascending order of Evalue\n"
               "ed: descending order of Evalue\n"
               "sa: ascending order of score\n"
               "sd: descending order of score\n"
               "ida: ascending order of identity\n"
               "idd: descending order of identity");
  // The undefined mode is the first number after the valid ones, so a single range check rejects
  // it too.
  EXPECT_EQ(SORTMODEUNDEFINED, NUMOFSORTMODES);
}

TEST(MatsortDeathTest, SeqnumAboveTheBucketsEndsTheProcess) {
  StoreMatch m[2];
  // With 3 buckets the valid values are 0 to 2, so 3 is the first one outside.
  m[1].seqnum1 = 3;
  std::uint32_t indices[2];
  EXPECT_EXIT(matsort(indices, m, 2, 3), testing::ExitedWithCode(1),
              "^matsort.cpp: line [0-9]+: This case is not supposed to occur\n$");
}

TEST(MatsortDeathTest, ModeAboveElevenEndsTheProcess) {
  StoreMatch m;
  EXPECT_EXIT(sortmatchesbymode(&m, 1, 12), testing::ExitedWithCode(1),
              "^sortmode = 12 not allowed\n$");
  // The mode is checked even when there are no records to sort.
  EXPECT_EXIT(sortmatchesbymode(&m, 0, 13), testing::ExitedWithCode(1),
              "^sortmode = 13 not allowed\n$");
}

// Reference: stable sort by (seqnum1), then the runs by seqnum2; the
// order inside equal (seqnum1, seqnum2) is free, so compare the key pairs
// and check that the result is a permutation.
TEST(Matsort, GroupsBySequencePair) {
  std::mt19937 rng(5);
  struct Case {
    const char *name;
    std::uint32_t n, buckets, seqnum2range;
  };
  // A seqnum2range of 0 stands for generated input instead of random values. With one bucket every
  // match falls into the same run, so these rows test sorting by seqnum2 alone, on ascending and
  // descending data.
  const Case cases[] = {
      {"empty", 0, 3, 3},
      {"one", 1, 3, 3},
      {"small runs", 30, 5, 4},
      {"one bucket, long run", 3000, 1, 100},
      {"many equal keys", 2000, 3, 2},
      {"sparse buckets", 5000, 1000, 1000},
      {"sorted input", 1000, 1, 0},
      {"reverse input", 1000, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StoreMatch> matches(c.n);
    for (std::uint32_t i = 0; i < c.n; i++) {
      matches[i].seqnum1 = rng() % c.buckets;
      if (c.seqnum2range > 0) {
        matches[i].seqnum2 = rng() % c.seqnum2range;
      } else {
        // Ascending 0 to 999, or descending 1000 to 1.
        matches[i].seqnum2 = std::string(c.name) == "sorted input" ? i : c.n - i;
      }
    }
    // The additional last entry is a guard: it must be unchanged after the call, which shows that
    // no more than n indices were written. It also keeps the pointer valid for n = 0.
    std::vector<std::uint32_t> indices(c.n + 1, 0xFFFFFFFFU);
    EXPECT_EQ(matsort(indices.data(), matches.data(), c.n, c.buckets), 0);
    EXPECT_EQ(indices[c.n], 0xFFFFFFFFU);
    indices.resize(c.n);
    std::vector<std::uint32_t> reference(c.n);
    for (std::uint32_t i = 0; i < c.n; i++) reference[i] = i;
    std::stable_sort(reference.begin(), reference.end(), [&](std::uint32_t a, std::uint32_t b) {
      return matches[a].seqnum1 != matches[b].seqnum1 ? matches[a].seqnum1 < matches[b].seqnum1
                                                      : matches[a].seqnum2 < matches[b].seqnum2;
    });
    for (std::uint32_t i = 0; i < c.n; i++) {
      // Compares keys and not indices, because equal pairs may come out in another order than in
      // the reference.
      ASSERT_EQ(matches[indices[i]].seqnum1, matches[reference[i]].seqnum1) << i;
      ASSERT_EQ(matches[indices[i]].seqnum2, matches[reference[i]].seqnum2) << i;
    }
    std::vector<std::uint32_t> seen = indices;
    std::sort(seen.begin(), seen.end());
    for (std::uint32_t i = 0; i < c.n; i++) ASSERT_EQ(seen[i], i);
  }
  // The space counter must be back at zero, so working memory that matsort takes from it has to be
  // released before it returns.
  EXPECT_EQ(getcurrentspace(), 0U);
}

TEST(Matsort, SingleSeqnum1KeepsStorageOrderPerBucketBeforeRuns) {
  // seqnum1 alone decides between runs, stably: with all seqnum2 equal the
  // runs keep the order of storage only where the run has one entry; here
  // the buckets are all different, so the result is the stable order.
  std::vector<StoreMatch> matches(4);
  // Bucket 0 gets records 1 and 3, with seqnum2 5 and 1, so 3 comes before 1. Record 2 in bucket 1
  // and record 0 in bucket 2 follow, giving 3, 1, 2, 0.
  std::uint32_t seq1[] = {2, 0, 1, 0};
  for (int i = 0; i < 4; i++) matches[i].seqnum1 = seq1[i];
  matches[1].seqnum2 = 5;
  matches[3].seqnum2 = 1;
  std::uint32_t indices[4];
  EXPECT_EQ(matsort(indices, matches.data(), 4, 3), 0);
  EXPECT_EQ(std::vector<std::uint32_t>(indices, indices + 4),
            (std::vector<std::uint32_t>{3, 1, 2, 0}));
}

}  // namespace
