/*
 * Checks fragment chaining from input to reported chains, and the sorts by start and end position
 * on their own. The chaining tests build fragments with frag, choose a mode with kind and pass
 * both to runchainer, which calls chainfragments and copies the reported chains into plain values
 * that can be compared. Progress messages land in the shared verboselines, which runchainer
 * empties first, so a test sees the messages of its latest run. The sorting tests call the sort
 * functions directly and compare the result with weights, counts or a standard sort worked out
 * here.
 */
#include "chain/chainer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

// Kept at file level because collectverbose is a plain function and has no state of its own to
// write to. Each message is copied into a string, so the caller's buffer may change afterwards.
std::vector<std::string> verboselines;
void collectverbose(const char *message) { verboselines.emplace_back(message); }

// A fragment from its two intervals and weight (dimension 1 first).
Fragment frag(std::uint32_t s1, std::uint32_t e1, std::uint32_t s2, std::uint32_t e2,
              std::int32_t w) {
  // The aggregate takes both starts before both ends, so the two middle arguments change places:
  // frag(0, 9, 10, 19, 5) becomes {0, 10, 9, 19, 0, 5}. Passing them on in parameter order would
  // still compile but give wrong intervals.
  return Fragment{s1, s2, e1, e2, 0, w};
}

struct Reported {
  // Positions in the fragment array handed to the chainer, first fragment of the chain first.
  std::vector<std::uint32_t> indices;
  std::int64_t score;
  // Compares indices and score, which lets whole vectors of chains be checked with one EXPECT_EQ.
  // The order of the reports therefore counts as well.
  bool operator==(const Reported &) const = default;
};

struct Outcome {
  // 0 after a full run. A stop asked for by the callback gives -2 with fewer than two fragments
  // and -1 with two; an invalid kind also gives -1.
  int rc;
  std::vector<Reported> chains;
};

// Chains a copy of the fragments and collects every chain.
Outcome runchainer(ChainSpec chainspec, std::vector<Fragment> fragments, int stopafter = -1) {
  Outcome outcome;
  Chain chain;
  verboselines.clear();
  outcome.rc = chainfragments(
      chainspec, chain, fragments.data(), static_cast<std::uint32_t>(fragments.size()),
      [&](const Chain &c) {
        // Only the first chainlength entries belong to this chain. They are copied because the
        // callback holds just a reference, and a later report may change what it refers to.
        Reported r{std::vector<std::uint32_t>(c.chainedfragments.begin(),
                                              c.chainedfragments.begin() + c.chainlength),
                   c.chainscore};
        outcome.chains.push_back(r);
        // The chain is stored before the count is compared, so the one that triggers the stop is
        // part of the outcome: with stopafter 1, one chain is collected and then 1 is returned.
        return static_cast<int>(outcome.chains.size()) == stopafter ? 1 : 0;
      },
      collectverbose);
  // The index array is given up before the return, so that a caller comparing the tracked space
  // before and after a run doesn't count it.
  chain.chainedfragments.reset();
  return outcome;
}

// A maxgap of 0 sets no limit: the first worked example leaves it at 0 and still joins a fragment
// ending at 9 to one starting at 20.
ChainSpec kind(std::uint32_t chainkind, std::uint32_t maxgap = 0) {
  ChainSpec chainspec;
  chainspec.chainkind = chainkind;
  chainspec.maxgap = maxgap;
  return chainspec;
}

// A fragment follows another only if it starts after the other's end in both dimensions: an end at
// 9 allows a start at 10 but not at 9. With overlaps allowed, the shared positions of both
// dimensions are subtracted instead. Starting at 7 after an end at 9 shares 3 + 3, so 10 + 10 - 6
// = 14; starting at 5 shares 5 + 5, which uses up the predecessor's whole 10, so a new chain
// begins. An end at 9 and a start at 20 leave ten free positions, which maxgap 10 accepts and 9
// refuses.
TEST(Chainer, WorkedExamples) {
  ChainSpec best2 = kind(LOCALBEST);
  // The number counts different scores, not chains. Among 9, 9, 7 and 5 the second best score is
  // 7, so three chains are reported.
  best2.bestnumber = 2;
  ChainSpec percent10 = kind(LOCALPERCENT);
  // With a best score of 100 the threshold becomes 90; a chain of exactly 90 is still reported and
  // one of 89 is not.
  percent10.percentaway = 10;
  ChainSpec min12 = kind(LOCALMINSCORE);
  // The minimum is inclusive: each branch below scores 10 - (3 + 2) + 7 = 12 in local mode. Both
  // branches share their first fragment and so form one class, of which one chain is reported.
  min12.minscore = 12;
  // A branching pair: B and C both extend A to the same score.
  std::vector<Fragment> branch = {frag(0, 9, 0, 9, 10), frag(12, 15, 11, 14, 7),
                                  frag(11, 14, 12, 15, 7)};
  struct Case {
    const char *name;
    ChainSpec chainspec;
    std::vector<Fragment> fragments;
    std::vector<Reported> want;
    const char *threshold;  // the last verbose line
  };
  // Gap costs add the distances in both dimensions. For the global case the initial gap is 2 + 1 =
  // 3, the inner one (8 - 5) + (6 - 4) = 5 and the terminal one 0, as the last fragment has the
  // largest ends, leaving 12. In the local cases a gap of 3 + 2 = 5 uses up the predecessor's 5,
  // while 3 + 1 = 4 leaves 1 and gives 1 + 4 = 5. The unsorted case has ends 50, 3, 6 and 70 in
  // dimension 2, so start order is not end order; 40 + 11 = 51 beats 3 + 3 + 11 = 17.
  const std::vector<Case> cases = {
      {"global skips the crossing fragment",
       kind(GLOBAL),
       {frag(0, 9, 0, 9, 10), frag(5, 8, 15, 18, 3), frag(20, 29, 20, 29, 10)},
       {{{0, 2}, 20}},
       "compute optimal global chains with score >= 20"},
      {"one position apart in both dimensions chains",
       kind(GLOBAL),
       {frag(0, 9, 0, 9, 10), frag(10, 19, 10, 19, 10)},
       {{{0, 1}, 20}},
       "compute optimal global chains with score >= 20"},
      {"touching in dimension 1 does not chain",
       kind(GLOBAL),
       {frag(0, 9, 0, 9, 10), frag(9, 19, 10, 19, 10)},
       {{{0}, 10}, {{1}, 10}},
       "compute optimal global chains with score >= 10"},
      {"touching in dimension 2 does not chain",
       kind(GLOBAL),
       {frag(0, 9, 0, 9, 10), frag(10, 19, 9, 19, 10)},
       {{{0}, 10}, {{1}, 10}},
       "compute optimal global chains with score >= 10"},
      {"global reports every end of the best score",
       kind(GLOBAL),
       branch,
       {{{0, 1}, 17}, {{0, 2}, 17}},
       "compute optimal global chains with score >= 17"},
      {"local reports one chain per class",
       kind(LOCALMAXSCORE),
       branch,
       {{{0, 1}, 12}},
       "compute optimal local chains with score >= 12"},
      {"local minimum score",
       min12,
       branch,
       {{{0, 1}, 12}},
       "compute optimal local chains with score >= 12"},
      {"gap costs subtract initial, inner and terminal gaps",
       kind(GLOBALGAPCOSTS),
       {frag(2, 5, 1, 4, 10), frag(8, 9, 6, 9, 10)},
       {{{0, 1}, 20 - 3 - 5}},
       "compute optimal global chains with score >= 12"},
      {"local gap equal to the predecessor's score starts anew",
       kind(LOCALMAXSCORE),
       {frag(0, 4, 0, 4, 5), frag(7, 9, 6, 8, 4)},
       {{{0}, 5}},
       "compute optimal local chains with score >= 5"},
      {"local gap below the predecessor's score extends",
       kind(LOCALMAXSCORE),
       {frag(0, 4, 0, 4, 5), frag(7, 9, 5, 8, 4)},
       {{{0, 1}, 5}},
       "compute optimal local chains with score >= 5"},
      {"k best with equal scores",
       best2,
       {frag(0, 9, 0, 9, 9), frag(0, 9, 10, 19, 9), frag(0, 9, 20, 29, 7), frag(0, 9, 30, 39, 5)},
       {{{0}, 9}, {{1}, 9}, {{2}, 7}},
       "compute optimal local chains with score >= 7"},
      {"percentage away from the best",
       percent10,
       {frag(0, 9, 0, 9, 100), frag(0, 9, 10, 19, 90), frag(0, 9, 20, 29, 89)},
       {{{0}, 100}, {{1}, 90}},
       "compute optimal local chains with score >= 90"},
      {"overlap that eats the whole score starts anew",
       kind(GLOBALOVERLAPS),
       {frag(0, 9, 0, 9, 10), frag(5, 14, 5, 14, 10)},
       {{{0}, 10}, {{1}, 10}},
       "compute optimal global chains with score >= 10"},
      {"overlap chaining",
       kind(GLOBALOVERLAPS),
       {frag(0, 9, 0, 9, 10), frag(7, 16, 7, 16, 10)},
       {{{0, 1}, 14}},
       "compute optimal global chains with score >= 14"},
      {"gap within maxgap",
       kind(GLOBAL, 10),
       {frag(0, 9, 0, 9, 10), frag(20, 29, 20, 29, 10)},
       {{{0, 1}, 20}},
       "compute optimal global chains with score >= 20"},
      {"gap beyond maxgap",
       kind(GLOBAL, 9),
       {frag(0, 9, 0, 9, 10), frag(20, 29, 20, 29, 10)},
       {{{0}, 10}, {{1}, 10}},
       "compute optimal global chains with score >= 10"},
      {"overlap chaining with maxgap",
       kind(GLOBALOVERLAPS, 9),
       {frag(0, 9, 0, 9, 10), frag(20, 29, 20, 29, 10)},
       {{{0}, 10}, {{1}, 10}},
       "compute optimal global chains with score >= 10"},
      {"unsorted end points",
       kind(GLOBAL),
       {frag(0, 3, 0, 50, 40), frag(10, 12, 1, 3, 3), frag(13, 15, 4, 6, 3),
        frag(60, 70, 60, 70, 11)},
       {{{0, 3}, 51}},
       "compute optimal global chains with score >= 51"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = runchainer(c.chainspec, c.fragments);
    EXPECT_EQ(got.rc, 0);
    EXPECT_EQ(got.chains, c.want);
    // An ASSERT, because the next lines index three entries; on failure it leaves the whole test,
    // not just this case.
    ASSERT_EQ(verboselines.size(), 3u);
    EXPECT_EQ(verboselines[0], "compute chain scores");
    EXPECT_EQ(verboselines[1], "retrieve optimal chains");
    EXPECT_EQ(verboselines[2], c.threshold);
  }
}

// With fewer than two fragments the result is reported directly: one chain, possibly empty, no
// verbose lines, and no comparison with the threshold. Gap costs still apply to a single fragment,
// so weight 10 starting at 5 and 5 scores 10 - 5 - 5 = 0.
TEST(Chainer, FewFragmentsAndStops) {
  struct Case {
    const char *name;
    ChainSpec chainspec;
    std::vector<Fragment> fragments;
    int stopafter;
    int rc;
    std::vector<Reported> want;
  };
  ChainSpec strict = kind(LOCALMINSCORE);
  // Far above the weight 4 of the fragment it is used with, which is reported all the same.
  strict.minscore = 1000;
  const std::vector<Case> cases = {
      {"no fragments: one empty chain", kind(GLOBAL), {}, -1, 0, {{{}, 0}}},
      {"one fragment whatever the threshold", strict, {frag(3, 5, 7, 9, 4)}, -1, 0, {{{0}, 4}}},
      {"one fragment with gap costs",
       kind(GLOBALGAPCOSTS),
       {frag(5, 9, 5, 9, 10)},
       -1,
       0,
       {{{0}, 0}}},
      {"stop with no fragments", kind(GLOBAL), {}, 1, -2, {{{}, 0}}},
      {"stop with one fragment", kind(GLOBAL), {frag(3, 5, 7, 9, 4)}, 1, -2, {{{0}, 4}}},
      {"stop at the first of two chains",
       kind(GLOBAL),
       {frag(0, 9, 0, 9, 10), frag(0, 9, 10, 19, 10)},
       1,
       -1,
       {{{0}, 10}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = runchainer(c.chainspec, c.fragments, c.stopafter);
    EXPECT_EQ(got.rc, c.rc);
    EXPECT_EQ(got.chains, c.want);
    if (c.fragments.size() < 2) {
      EXPECT_TRUE(verboselines.empty());
    }
  }
}

TEST(Chainer, InvalidKind) {
  // Two fragments are needed to get here, since shorter input produces no verbose lines. The kind
  // is refused only after both stage messages have been sent, but before the threshold message and
  // before a chain is reported.
  Outcome got = runchainer(kind(7), {frag(0, 9, 0, 9, 10), frag(10, 19, 10, 19, 10)});
  EXPECT_EQ(got.rc, -1);
  EXPECT_STREQ(errormessagebuffer(), "chainkind = 7 not valid\n");
  EXPECT_TRUE(got.chains.empty());
  EXPECT_EQ(verboselines,
            (std::vector<std::string>{"compute chain scores", "retrieve optimal chains"}));
}

// The sweep's nodes leave the space accounting when the call ends, and the
// peak has seen them.
// The sweep's working arrays are tracked blocks: they show in the space peak
// (at least the 12 bytes per fragment of its tree) and are all released.
TEST(Chainer, SweepSpaceIsTrackedAndReleased) {
  std::vector<Fragment> fragments;
  for (std::uint32_t i = 0; i < 2000; i++) {
    fragments.push_back(frag(10 * i, 10 * i + 5, 10 * i, 10 * i + 5, 1));
  }
  for (std::uint32_t k : {GLOBAL, GLOBALGAPCOSTS, LOCALMAXSCORE}) {
    // Read anew for each kind, so that a block left over from one kind can't be hidden by the
    // next.
    const std::uint64_t before = getcurrentspace();
    Outcome got = runchainer(kind(k), fragments);
    EXPECT_EQ(got.rc, 0);
    EXPECT_EQ(getcurrentspace(), before);
    // The tree alone accounts for 2000 * 12 = 24000 bytes above the level before the run.
    EXPECT_GE(getspacepeak(), before + 2000 * 12);
  }
}

TEST(Chainer, ChainArrayGrowsAndIsReused) {
  std::vector<Fragment> fragments;
  for (std::uint32_t i = 0; i < 3000; i++) {
    // Each fragment ends 5 before the next one starts in both dimensions, so all 3000 join into
    // one chain with the score 3000 * 1.
    fragments.push_back(frag(10 * i, 10 * i + 5, 10 * i, 10 * i + 5, 1));
  }
  Outcome got = runchainer(kind(GLOBAL), fragments);
  ASSERT_EQ(got.chains.size(), 1u);
  EXPECT_EQ(got.chains[0].indices.size(), 3000u);
  EXPECT_EQ(got.chains[0].score, 3000);
  EXPECT_EQ(got.chains[0].indices.back(), 2999u);
}

// Global chains of the best score ending at many fragments: pairs that run
// colinear (the flat sweep), each out of reach of the others. As many ends
// as the sweep gathers, and more, which the report finds by a pass.
TEST(Chainer, GlobalReportsManyBestEnds) {
  for (std::uint32_t pairs : {200u, 300u}) {
    SCOPED_TRACE(pairs);
    std::vector<Fragment> fragments;
    for (std::uint32_t k = 0; k < pairs; k++) {
      // Dimension 1 falls while dimension 2 rises, so no pair can follow another. With 200 pairs,
      // pair 0 starts at (20000, 0) and pair 1 at (19900, 100). Inside a pair the second fragment
      // starts 11 after the first one's end in both dimensions, which makes each pair a chain of
      // 20.
      const std::uint32_t s1 = 100 * (pairs - k), s2 = 100 * k;
      fragments.push_back(frag(s1, s1 + 9, s2, s2 + 9, 10));
      fragments.push_back(frag(s1 + 20, s1 + 29, s2 + 20, s2 + 29, 10));
    }
    Outcome got = runchainer(kind(GLOBAL), fragments);
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.chains.size(), pairs);
    for (std::uint32_t k = 0; k < pairs; k++) {
      EXPECT_EQ(got.chains[k], (Reported{{2 * k, 2 * k + 1}, 20}));
    }
  }
}

// Fragments in chaining order: a sorted array (ties included) is left
// exactly as it is; an unsorted one ends sorted by startpos2, every fragment
// kept.
TEST(Chainer, SortByStartpos2OnlyWhenUnsorted) {
  // The weights serve as labels. Tied fragments have falling starts in dimension 1 (9 then 1, 5
  // then 0), so a sort that used dimension 1 for ties would be noticed.
  const std::vector<Fragment> sorted = {frag(9, 9, 1, 1, 1), frag(1, 1, 1, 1, 2),
                                        frag(5, 5, 3, 3, 3), frag(0, 0, 3, 3, 4)};
  std::vector<Fragment> same = sorted;
  EXPECT_FALSE(sortbystartpos2(same));
  for (std::size_t i = 0; i < sorted.size(); i++) {
    EXPECT_EQ(same[i].weight, sorted[i].weight);
  }
  // An empty span counts as sorted, so the result is false.
  EXPECT_FALSE(sortbystartpos2(std::span<Fragment>()));
  std::vector<Fragment> unsorted = {frag(0, 0, 7, 7, 1), frag(0, 0, 2, 2, 2), frag(0, 0, 5, 5, 3),
                                    frag(0, 0, 2, 2, 4)};
  EXPECT_TRUE(sortbystartpos2(unsorted));
  std::vector<std::uint32_t> starts;
  std::int32_t weights = 0;
  for (const Fragment &f : unsorted) {
    starts.push_back(f.startpos2);
    weights += f.weight;
  }
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{2, 2, 5, 7}));
  // Adding up to 1 + 2 + 3 + 4 shows that no weight was lost or doubled in the move.
  EXPECT_EQ(weights, 10);
}

// The pass that finds fragments in order counts the neighbours that run
// colinear (close in dimension 1, after the end in both) and takes the
// largest ends; where it must sort, nothing is known and the order is that
// of the plain sort.
TEST(Chainer, SortByStartpos2Facts) {
  std::vector<Fragment> sorted = {frag(0, 5, 0, 5, 1),         frag(10, 15, 10, 15, 1),
                                  frag(2000, 2005, 20, 25, 1), frag(2010, 2015, 30, 35, 1),
                                  frag(2012, 2030, 36, 36, 1), frag(3000, 3001, 36, 40, 1)};
  Startorderfacts facts;
  EXPECT_FALSE(sortbystartpos2(sorted, facts));
  EXPECT_TRUE(facts.known);
  // The pairs 0-1 and 2-3 count. Pair 1-2 is 2000 - 15 = 1985 apart in dimension 1, which is too
  // far; in pair 3-4 the start 2012 lies before the end 2015; in pair 4-5 the start 36 only
  // touches the end 36 in dimension 2.
  EXPECT_EQ(facts.colinear, 2u);
  // The largest end of each dimension is taken separately; here both happen to belong to the last
  // fragment.
  EXPECT_EQ(facts.endsum, 3001u + 40u);
  EXPECT_EQ(facts.endsum, chainendsum(sorted.data(), 6));
  EXPECT_FALSE(sortbystartpos2(std::span<Fragment>(), facts));
  // The same facts object was known a moment ago, so this also shows that old results are cleared.
  EXPECT_FALSE(facts.known);
  std::vector<Fragment> unsorted = {frag(0, 0, 7, 7, 1), frag(0, 0, 2, 2, 2), frag(0, 0, 5, 5, 3),
                                    frag(0, 0, 2, 2, 4)};
  std::vector<Fragment> plain = unsorted;
  EXPECT_TRUE(sortbystartpos2(unsorted, facts));
  EXPECT_FALSE(facts.known);
  EXPECT_TRUE(sortbystartpos2(plain));
  for (std::size_t i = 0; i < plain.size(); i++) {
    // Two fragments share startpos2 2, so comparing the weights also checks that both calls order
    // ties alike.
    EXPECT_EQ(unsorted[i].weight, plain[i].weight);
  }
}

// Many chain ends share the best value (each fragment a chain of its own,
// none can follow another): all are reported in index order, whether they fit
// the room the pass that finds the best value keeps for them or not.
TEST(Chainer, ManyEndsWithTheBestValue) {
  for (std::uint32_t count : {200u, 256u, 257u, 600u}) {
    SCOPED_TRACE(testing::Message() << count << " fragments");
    std::vector<Fragment> fragments;
    for (std::uint32_t i = 0; i < count; i++) {
      fragments.push_back(frag(0, 10, 20 * i, 20 * i + 10, 5));
    }
    // Starts at 0 in dimension 1 like the others, so it can't join a chain, and its score of 2
    // stays below the best of 5. It must not be reported, which is why count chains are expected
    // from count + 1 fragments.
    fragments.push_back(frag(0, 1, 20 * count, 20 * count + 1, 2));
    Outcome got = runchainer(kind(LOCALMAXSCORE), fragments);
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.chains.size(), count);
    for (std::uint32_t i = 0; i < count; i++) {
      EXPECT_EQ(got.chains[i], (Reported{{i}, 5}));
    }
  }
}

// Large enough for the pass to run in two halves where two threads may run:
// the same facts as a count here, and a pair out of order found in either
// half or across the middle.
TEST(Chainer, SortByStartpos2FactsOfLargeInput) {
  std::mt19937 rng(4242);
  // An odd number, so the halves differ in size: 150000 and 150001 fragments.
  const std::uint32_t n = 300001;
  std::vector<Fragment> sorted(n);
  std::uint32_t start2 = 0;
  for (Fragment &f : sorted) {
    // Steps of 0, 1 or 2 keep startpos2 in order and create ties.
    start2 += static_cast<std::uint32_t>(rng() % 3);
    // About half of the fragments lie on the diagonal, where neighbours can be colinear; the
    // others are scattered over dimension 1.
    const std::uint32_t start1 = static_cast<std::uint32_t>(rng() % 2 == 0 ? start2 : rng() % n);
    const std::uint32_t len = 1 + static_cast<std::uint32_t>(rng() % 4);
    f = frag(start1, start1 + len - 1, start2, start2 + len - 1, 1);
  }
  std::uint32_t colinear = 0;
  for (std::uint32_t i = 1; i < n; i++) {
    const Fragment &p = sorted[i - 1];
    const Fragment &f = sorted[i];
    // The subtraction is unsigned and would wrap for a start before the end, so the comparison in
    // front of it has to stay first.
    colinear +=
        p.endpos2 < f.startpos2 && p.endpos1 < f.startpos1 && f.startpos1 - p.endpos1 <= 1024;
  }
  // Without a colinear pair the comparison of the counts further down would hold trivially as 0
  // against 0.
  ASSERT_GT(colinear, 0u);
  std::vector<Fragment> same = sorted;
  Startorderfacts facts;
  EXPECT_FALSE(sortbystartpos2(same, facts));
  EXPECT_TRUE(facts.known);
  // The census is made only on request, through the third argument used below.
  EXPECT_FALSE(facts.census);
  EXPECT_EQ(facts.colinear, colinear);
  EXPECT_EQ(facts.endsum, chainendsum(sorted.data(), n));
  // The census of the ends by halves, as a count here.
  Endcensus census;
  for (std::uint32_t u = 0; u < n; u++) {
    // The halves go by position in the array, not by the value of the end.
    census.half[u < n / 2 ? 0 : 1].add(sorted[u].endpos1);
  }
  EXPECT_FALSE(sortbystartpos2(same, facts, true));
  ASSERT_TRUE(facts.census);
  for (std::uint32_t h = 0; h < 2; h++) {
    EXPECT_EQ(facts.census->half[h].smallest, census.half[h].smallest);
    EXPECT_EQ(facts.census->half[h].largest, census.half[h].largest);
    EXPECT_EQ(facts.census->half[h].fine, census.half[h].fine);
  }
  EXPECT_EQ(facts.colinear, colinear);
  // The positions cover the first pair, the last pair and the surroundings of the middle. At n / 2
  // the two fragments of the pair lie in different halves.
  for (std::uint32_t at : {1u, n / 2 - 1, n / 2, n / 2 + 1, n - 1}) {
    SCOPED_TRACE(testing::Message() << "out of order at " << at);
    std::vector<Fragment> unsorted = sorted;
    // If the neighbour's start is 0 this wraps to the largest value, and the array is then out of
    // order one place later.
    unsorted[at].startpos2 = unsorted[at - 1].startpos2 - 1;
    EXPECT_TRUE(sortbystartpos2(unsorted, facts, true));
    EXPECT_FALSE(facts.known);
    // A census was asked for, but none is kept when the fragments had to be sorted.
    EXPECT_FALSE(facts.census);
    EXPECT_TRUE(std::is_sorted(
        unsorted.begin(), unsorted.end(),
        [](const Fragment &a, const Fragment &b) { return a.startpos2 < b.startpos2; }));
  }
}

// The activation order against std::stable_sort, on end points nearly in
// order (the insertion) and shuffled (the pairs), with many ties.
TEST(Chainer, SortByEndpos2IsStable) {
  std::mt19937 rng(20261215);
  for (std::uint32_t n : {0u, 1u, 7u, 2000u, 100000u}) {
    for (bool shuffled : {false, true}) {
      // A range of 4 leaves only the ends 0 to 3 when shuffled, so nearly all are ties. Unshuffled
      // ends advance by range / 4 plus up to 7: steps of 1 let neighbours swap, steps of 250000 do
      // not. For n = 100000 the larger step wraps around 32 bits from i = 17180 on, so the ends
      // form several rising runs.
      for (std::uint32_t range : {4u, 1000000u}) {
        SCOPED_TRACE(testing::Message()
                     << "n " << n << " shuffled " << shuffled << " range " << range);
        std::vector<Fragment> fragments(n);
        for (std::uint32_t i = 0; i < n; i++) {
          const std::uint32_t end = shuffled
                                        ? static_cast<std::uint32_t>(rng() % range)
                                        : i * (range / 4) + static_cast<std::uint32_t>(rng() % 8);
          fragments[i] = frag(0, 0, 0, end, 1);
        }
        std::vector<std::uint32_t> expected(n);
        // Starting from index order makes the stable sort leave ties by rising index, which is the
        // order demanded of sortbyendpos2.
        std::iota(expected.begin(), expected.end(), 0u);
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
          return fragments[a].endpos2 < fragments[b].endpos2;
        });
        // The room has 64 bits per fragment, while the result read from its front takes 32 bits
        // per index.
        std::vector<std::uint64_t> space(n);
        sortbyendpos2(fragments.data(), space.data(), n);
        std::vector<std::uint32_t> got(n);
        // An empty vector may return a null pointer, which must not be passed to memcpy even for
        // zero bytes.
        if (n > 0) {
          std::memcpy(got.data(), space.data(), n * sizeof(std::uint32_t));
        }
        EXPECT_EQ(got, expected);
      }
    }
  }
}

}  // namespace
