// The public chaining interface: chains against a brute-force optimum on
// seeded random fragments, the caller's indices after sorting, the few-fragment
// cases, stops and exceptions of the handler, refused input, and no tracked
// memory left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "chain/chaindef.hpp"
#include "ostrelin/chain.hpp"
#include "runtime/spacemanagement.hpp"

namespace {

using ostrelin::Chainkind;

// Draws n fragments with inclusive ends, so a length of 1 gives an end equal to its start and no
// start lies after its end. With distinctstart2 the second starts are 1, 8, 15 and so on, all
// different, while lengths up to 25 still let neighbours overlap. Without it they are rounded down
// to multiples of 10 (237 becomes 230), which makes ties likely.
std::vector<ostrelin::Fragment> randomfragments(std::mt19937 &rng, std::size_t n,
                                                bool distinctstart2) {
  std::uniform_int_distribution<std::uint32_t> pos(0, 300), len(1, 25), weight(1, 40);
  std::vector<ostrelin::Fragment> fragments(n);
  for (std::size_t i = 0; i < n; i++) {
    ostrelin::Fragment &f = fragments[i];
    f.startpos1 = pos(rng);
    f.endpos1 = f.startpos1 + len(rng) - 1;
    f.startpos2 = distinctstart2 ? static_cast<std::uint32_t>(i * 7 + 1) : pos(rng) / 10 * 10;
    f.endpos2 = f.startpos2 + len(rng) - 1;
    f.weight = weight(rng);
  }
  // Up to here the distinct second starts ascend with the index. Shuffling breaks that link, so
  // indices taken after sorting no longer agree with the caller's by accident.
  if (distinctstart2) {
    std::shuffle(fragments.begin(), fragments.end(), rng);
  }
  return fragments;
}

// Both comparisons are strict because ends are inclusive: after a fragment ending at 9 the next
// may start at 10 but not at 9, and this must hold in both sequences.
bool follows(const ostrelin::Fragment &p, const ostrelin::Fragment &q) {
  return p.endpos1 < q.startpos1 && p.endpos2 < q.startpos2;
}

// The best score of any chain (positive weights): a plain quadratic program.
std::int64_t bestglobal(const std::vector<ostrelin::Fragment> &fragments) {
  // Any predecessor p of q has startpos1 <= endpos1 < q.startpos1, so sorting by startpos1 puts
  // all candidates before q. Fragments with equal starts may stand in any order, since neither can
  // follow the other.
  std::vector<std::size_t> order(fragments.size());
  for (std::size_t i = 0; i < order.size(); i++) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return fragments[a].startpos1 < fragments[b].startpos1;
  });
  // Indexed by place in the sorted order, not by the caller's index: best[a] is the best score of
  // a chain ending in fragments[order[a]].
  std::vector<std::int64_t> best(fragments.size(), 0);
  std::int64_t overall = 0;
  for (std::size_t a = 0; a < order.size(); a++) {
    const ostrelin::Fragment &q = fragments[order[a]];
    std::int64_t value = q.weight;
    for (std::size_t b = 0; b < a; b++) {
      if (follows(fragments[order[b]], q)) {
        value = std::max(value, best[b] + q.weight);
      }
    }
    best[a] = value;
    overall = std::max(overall, value);
  }
  return overall;
}

TEST(Chainlibrary, GlobalChainsAreOptimalAndUseTheCallersIndices) {
  std::mt19937 rng(20260101);
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    // Sizes run from 2 to 61. Even rounds have distinct second starts, odd rounds have ties, so
    // both ways of ordering equal positions are exercised.
    const std::size_t n = 2 + round % 60;
    const std::vector<ostrelin::Fragment> fragments = randomfragments(rng, n, round % 2 == 0);
    std::vector<ostrelin::Chain> chains;
    std::string message;
    // The empty braces pass a default chainspec, whose results are held against the optimum of
    // global chaining below.
    ASSERT_EQ(ostrelin::chainfragments(fragments, {}, chains, message), 0) << message;
    ASSERT_FALSE(chains.empty());
    const std::int64_t optimum = bestglobal(fragments);
    // Several chains may come back. Each must be a valid sequence under follows, carry the sum of
    // its weights as score and reach the optimum, so a suboptimal extra chain fails too.
    for (const ostrelin::Chain &chain : chains) {
      ASSERT_GE(chain.length(), 1u);
      std::int64_t sum = 0;
      for (std::size_t k = 0; k < chain.length(); k++) {
        // Asserted before the index is used, because a wrong one would read outside fragments.
        ASSERT_LT(chain.fragments[k], n);
        sum += fragments[chain.fragments[k]].weight;
        if (k > 0) {
          EXPECT_TRUE(follows(fragments[chain.fragments[k - 1]], fragments[chain.fragments[k]]));
        }
      }
      EXPECT_EQ(chain.score, sum);
      EXPECT_EQ(chain.score, optimum);
    }
  }
}

// The order of the caller's fragments does not matter when their startpos2
// differ: the same chains come out, named by the caller's indices.
TEST(Chainlibrary, EveryKindGivesTheSameChainsForAnyInputOrder) {
  std::mt19937 rng(77);
  // The numbers after the kind are the gap limit, minscore, bestnumber and percentaway. A
  // threshold is filled in for the kind that needs it, and the last two entries repeat GLOBAL and
  // LOCALMAXSCORE with a gap limit of 40.
  const std::vector<ostrelin::ChainSpec> chainspecs = {
      {Chainkind::GLOBAL, 0, 0, 0, 0},         {Chainkind::GLOBALGAPCOSTS, 0, 0, 0, 0},
      {Chainkind::GLOBALOVERLAPS, 0, 0, 0, 0}, {Chainkind::LOCALMAXSCORE, 0, 0, 0, 0},
      {Chainkind::LOCALMINSCORE, 0, 30, 0, 0}, {Chainkind::LOCALBEST, 0, 0, 3, 0},
      {Chainkind::LOCALPERCENT, 0, 0, 0, 20},  {Chainkind::GLOBAL, 40, 0, 0, 0},
      {Chainkind::LOCALMAXSCORE, 40, 0, 0, 0},
  };
  for (int round = 0; round < 30; round++) {
    std::vector<ostrelin::Fragment> fragments = randomfragments(rng, 80, true);
    std::vector<ostrelin::Fragment> sorted = fragments;
    // The same fragments in ascending startpos2. Only their indices differ from the shuffled
    // input, and as no two startpos2 are equal this order is unique.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.startpos2 < b.startpos2; });
    for (const ostrelin::ChainSpec &chainspec : chainspecs) {
      // The trace shows the kind alone, so a failure under GLOBAL or LOCALMAXSCORE may belong to
      // the entry with or without the gap limit.
      SCOPED_TRACE(static_cast<int>(chainspec.chainkind));
      std::vector<ostrelin::Chain> fromshuffled, fromsorted;
      std::string message;
      ASSERT_EQ(ostrelin::chainfragments(fragments, chainspec, fromshuffled, message), 0)
          << message;
      ASSERT_EQ(ostrelin::chainfragments(sorted, chainspec, fromsorted, message), 0) << message;
      ASSERT_EQ(fromshuffled.size(), fromsorted.size());
      for (std::size_t c = 0; c < fromsorted.size(); c++) {
        EXPECT_EQ(fromshuffled[c].score, fromsorted[c].score);
        ASSERT_EQ(fromshuffled[c].length(), fromsorted[c].length());
        for (std::size_t k = 0; k < fromsorted[c].length(); k++) {
          // The two inputs number the same fragment differently, so indices cannot be compared
          // directly. Each index is looked up in its own input, and the unique startpos2
          // identifies the fragment.
          EXPECT_EQ(fragments[fromshuffled[c].fragments[k]].startpos2,
                    sorted[fromsorted[c].fragments[k]].startpos2);
        }
      }
    }
  }
}

TEST(Chainlibrary, NoneOrOneFragment) {
  std::vector<ostrelin::Chain> chains;
  std::string message;
  // No fragments still yield one chain, of length 0 and score 0, rather than an empty result. The
  // vector is reused by the calls below and must hold one chain after each, so a call replaces
  // earlier chains instead of appending to them.
  ASSERT_EQ(ostrelin::chainfragments({}, {}, chains, message), 0);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].length(), 0u);
  EXPECT_EQ(chains[0].score, 0);

  // One fragment: the chain of it, whatever the kind and threshold; with gap
  // costs its weight less its distance from the origin (5 + 5; it ends at the
  // largest end, so its terminal gap is 0).
  const std::vector<ostrelin::Fragment> one = {{5, 9, 5, 9, 10}};
  ostrelin::ChainSpec gapcosts;
  gapcosts.chainkind = Chainkind::GLOBALGAPCOSTS;
  ASSERT_EQ(ostrelin::chainfragments(one, gapcosts, chains, message), 0);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].fragments, std::vector<std::uint32_t>{0});
  EXPECT_EQ(chains[0].score, 0);  // 10 - 0 - (5 + 5)
  ostrelin::ChainSpec minscore;
  minscore.chainkind = Chainkind::LOCALMINSCORE;
  // Far above the weight of 10: if the threshold were applied to a single fragment, no chain would
  // come out.
  minscore.minscore = 1000;
  ASSERT_EQ(ostrelin::chainfragments(one, minscore, chains, message), 0);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].score, 10);
}

TEST(Chainlibrary, TheExampleOfTheCommandLine) {
  // 0 9 0 9 10 / 5 8 15 18 3 / 20 29 20 29 10 with -global: one chain 0, 2.
  const std::vector<ostrelin::Fragment> fragments = {
      {0, 9, 0, 9, 10}, {5, 8, 15, 18, 3}, {20, 29, 20, 29, 10}};
  std::vector<ostrelin::Chain> chains;
  std::string message;
  ASSERT_EQ(ostrelin::chainfragments(fragments, {}, chains, message), 0);
  // Fragment 1 starts at 5 in the first sequence, inside fragment 0, so the two cannot share a
  // chain. Fragment 2 can follow either: 0, 2 scores 10 + 10 = 20 and beats 1, 2 with 3 + 10 = 13.
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].fragments, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(chains[0].score, 20);
  // Both expected values equal twice the shorter length less the difference of the lengths: 2 * 10
  // - 0 = 20 for lengths 10 and 10, and 2 * 1 - 9 = -7 for lengths 1 and 10.
  EXPECT_EQ(ostrelin::lengthweight({10, 19, 110, 119, 0}), 20);
  EXPECT_EQ(ostrelin::lengthweight({0, 0, 0, 9, 0}), -7);
}

TEST(Chainlibrary, HandlerStopsOrThrowsAndNothingStaysAllocated) {
  std::mt19937 rng(5);
  const std::vector<ostrelin::Fragment> fragments = randomfragments(rng, 200, false);
  ostrelin::ChainSpec local;
  local.chainkind = Chainkind::LOCALMINSCORE;
  // The weights are at least 1, so this low threshold is meant to let through enough chains for
  // the handler to be called a second and a third time.
  local.minscore = 1;
  std::string message;
  // Tracked memory is compared with this starting value, not with 0, so that space held before the
  // test does not count.
  const std::uint64_t before = ostrelin::engine::getcurrentspace();

  int calls = 0;
  // The handler returns true on its first call and false on its second. The result 1 reports the
  // stop, and the count of exactly 2 shows that no further chain is delivered after it.
  EXPECT_EQ(
      ostrelin::chainfragments(
          fragments, local, [&](const ostrelin::Chainview &) { return ++calls < 2; }, message),
      1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ostrelin::engine::getcurrentspace(), before);

  calls = 0;
  // The exception has to reach the caller unchanged from inside the chaining, and the working
  // memory must be released while it passes through.
  EXPECT_THROW((void)ostrelin::chainfragments(
                   fragments, local,
                   [&](const ostrelin::Chainview &) -> bool {
                     if (++calls == 3) {
                       throw std::runtime_error("enough");
                     }
                     return true;
                   },
                   message),
               std::runtime_error);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(ostrelin::engine::getcurrentspace(), before);

  // One fragment or none: the handler's stop is reported as well.
  EXPECT_EQ(ostrelin::chainfragments(
                {}, {}, [](const ostrelin::Chainview &) { return false; }, message),
            1);
  EXPECT_EQ(ostrelin::engine::getcurrentspace(), before);

  // Every kind, all chains: nothing left behind.
  for (std::uint32_t kind = 0; kind <= 6; kind++) {
    // The thresholds are valid for whichever kind reads them (minscore 5, bestnumber 4,
    // percentaway 10), so one chainspec serves all seven kinds without being refused.
    ostrelin::ChainSpec chainspec{static_cast<Chainkind>(kind), 0, 5, 4, 10};
    std::vector<ostrelin::Chain> chains;
    ASSERT_EQ(ostrelin::chainfragments(fragments, chainspec, chains, message), 0) << message;
    EXPECT_EQ(ostrelin::engine::getcurrentspace(), before) << kind;
  }
}

TEST(Chainlibrary, RefusedInput) {
  // Valid on its own, so in the cases below the refusal must come from the chainspec or from the
  // other fragment.
  const ostrelin::Fragment good{0, 9, 0, 9, 10};
  struct Case {
    const char *name;
    ostrelin::ChainSpec chainspec;
    std::vector<ostrelin::Fragment> fragments;
    const char *message;
  };
  // The kind 7 is one past the last accepted value, and 0 and 101 lie just outside [1,100]. The
  // zeros are refused only for the kind that reads them, as GLOBAL is accepted with the same zeros
  // elsewhere. In the start1 case the faulty fragment stands second, so the message must name
  // index 1.
  std::vector<Case> cases = {
      {"kind", {static_cast<Chainkind>(7)}, {good}, "chainkind = 7 not valid"},
      {"best 0", {Chainkind::LOCALBEST, 0, 0, 0, 0}, {good}, "bestnumber 0 not in range [1,100]"},
      {"best 101",
       {Chainkind::LOCALBEST, 0, 0, 101, 0},
       {good},
       "bestnumber 101 not in range [1,100]"},
      {"percent 0",
       {Chainkind::LOCALPERCENT, 0, 0, 0, 0},
       {good},
       "percentaway 0 not in range [1,100]"},
      {"start1", {}, {good, {5, 4, 20, 29, 1}}, "fragment 1: startpos1 > endpos1"},
      {"start2", {}, {{0, 4, 9, 8, 1}}, "fragment 0: startpos2 > endpos2"},
  };
  // The public weight has 64 bits while the engine's may be narrower. Only then is 2^40 =
  // 1099511627776 out of range, so the case is added depending on the width in this build.
  if constexpr (sizeof(decltype(ostrelin::engine::Fragment::weight)) < sizeof(std::int64_t)) {
    cases.push_back({"weight",
                     {},
                     {good, {20, 29, 20, 29, std::int64_t{1} << 40}},
                     "fragment 1: weight 1099511627776 out of range"});
  }
  // The same condition for minscore, tried with a negative value to reach the lower end of the
  // range.
  if constexpr (sizeof(decltype(ostrelin::engine::ChainSpec::minscore)) < sizeof(std::int64_t)) {
    cases.push_back({"minscore",
                     {Chainkind::LOCALMINSCORE, 0, -(std::int64_t{1} << 40), 0, 0},
                     {good},
                     "minscore -1099511627776 out of range"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    int calls = 0;
    // Input is refused before any chain is delivered: the result is -1 and the handler's count
    // stays 0.
    EXPECT_EQ(ostrelin::chainfragments(
                  c.fragments, c.chainspec,
                  [&](const ostrelin::Chainview &) {
                    calls++;
                    return true;
                  },
                  message),
              -1);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(calls, 0);
    // The same refusal from records laid out by the caller, which the call
    // uses up all the same.
    ostrelin::Fragmentrecords records;
    // Faulty fragments are added like good ones; the refusal is expected only from chainfragments.
    for (const ostrelin::Fragment &f : c.fragments) {
      records.add(f);
    }
    std::vector<ostrelin::Chain> chains;
    // Without this the text left by the first call would satisfy the comparison even if the second
    // call wrote none.
    message.clear();
    EXPECT_EQ(ostrelin::chainfragments(records, c.chainspec, chains, message), -1);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(records.size(), 0u);
  }
}

// Records the caller lays out give the chains its fragments give, for every
// kind, and are used up by the chaining; moved or reused records chain as new.
TEST(Chainlibrary, RecordsChainAsTheirFragments) {
  const std::uint64_t before = ostrelin::engine::getcurrentspace();
  std::mt19937 rng(4242);
  const std::vector<ostrelin::ChainSpec> chainspecs = {
      {Chainkind::GLOBAL, 0, 0, 0, 0},         {Chainkind::GLOBALGAPCOSTS, 0, 0, 0, 0},
      {Chainkind::GLOBALOVERLAPS, 0, 0, 0, 0}, {Chainkind::LOCALMINSCORE, 0, 30, 0, 0},
      {Chainkind::LOCALBEST, 0, 0, 3, 0},      {Chainkind::GLOBAL, 40, 0, 0, 0},
  };
  for (int round = 0; round < 20; round++) {
    // The sizes include the small cases: round 0 gives no fragments and round 13 gives 91 % 90 =
    // 1. The largest is 84, in round 12.
    const std::vector<ostrelin::Fragment> fragments =
        randomfragments(rng, static_cast<std::size_t>(round * 7 % 90), round % 2 == 0);
    for (const ostrelin::ChainSpec &chainspec : chainspecs) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << " kind " << static_cast<int>(chainspec.chainkind));
      std::vector<ostrelin::Chain> expected, got;
      std::string message;
      ASSERT_EQ(ostrelin::chainfragments(fragments, chainspec, expected, message), 0) << message;
      ostrelin::Fragmentrecords first;
      // Room for only half of the fragments, so that adding the rest has to grow the records
      // beyond what was reserved.
      first.reserve(fragments.size() / 2);
      for (const ostrelin::Fragment &f : fragments) {
        first.add(f);
      }
      ASSERT_EQ(first.size(), fragments.size());
      // Chaining goes through the moved-to object, which shows that a move carries over all the
      // records added so far.
      ostrelin::Fragmentrecords records(std::move(first));
      ASSERT_EQ(ostrelin::chainfragments(records, chainspec, got, message), 0) << message;
      EXPECT_EQ(records.size(), 0u);
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t c = 0; c < got.size(); c++) {
        EXPECT_EQ(got[c].score, expected[c].score);
        // Indices can be compared directly here, even with ties in startpos2, because both calls
        // got the fragments in the same order.
        EXPECT_EQ(got[c].fragments, expected[c].fragments);
      }
      // Used up, the records take new fragments, numbered from 0 again.
      for (const ostrelin::Fragment &f : fragments) {
        records.add(f);
      }
      ASSERT_EQ(ostrelin::chainfragments(records, chainspec, got, message), 0) << message;
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t c = 0; c < got.size(); c++) {
        EXPECT_EQ(got[c].fragments, expected[c].fragments);
      }
    }
  }
  // Checked after all records have gone out of scope, so it covers their own storage as well as
  // that of the chaining.
  EXPECT_EQ(ostrelin::engine::getcurrentspace(), before);
}

}  // namespace
