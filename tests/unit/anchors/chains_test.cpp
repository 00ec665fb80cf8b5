// Chains of anchors against a plain quadratic DP on 10^4 random small sets
// of both strands (read from PAF text, as a user's file would be), and the
// UCSC chains written for every kind, overlapping chains included, checked
// for their form and by lifting their block points over.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "anchors/chaincheck.hpp"
#include "ostrelin/anchors.hpp"

namespace {

using ostrelin::Chainkind;

// A random PAF of gapless anchors (cg:Z:nM) on two targets and two queries.
std::string randompaf(std::mt19937 &rng) {
  // The ranges keep an anchor inside its sequences: the largest target start 469 plus the longest
  // length 30 ends at 499 of 500, the largest query start 369 plus 30 at 399 of 400. Raising a
  // length limit means lowering the start limits with it.
  std::uniform_int_distribution<int> count(1, 12), pick(0, 1), len(1, 30), tpos(0, 469),
      qpos(0, 369);
  std::string text;
  const int n = count(rng);
  for (int i = 0; i < n; i++) {
    const int l = len(rng), ts = tpos(rng), qs = qpos(rng);
    // Drawn from 0 to l after l is known, so the match count never exceeds the alignment length
    // written beside it.
    std::uniform_int_distribution<int> matches(0, l);
    const int q = pick(rng), t = pick(rng), strand = pick(rng), m = matches(rng);
    char line[256];
    std::snprintf(line, sizeof line,
                  "q%d\t400\t%d\t%d\t%c\tt%d\t500\t%d\t%d\t%d\t%d\t60\tcg:Z:%dM\n", q, qs, qs + l,
                  strand ? '-' : '+', t, ts, ts + l, m, l, l);
    text += line;
  }
  return text;
}

// Each random text is read, split into groups and chained; the reported scores are then compared
// with a value computed independently by the helpers of chaincheck, for chaining without and with
// gap costs.
TEST(Anchorchains, GlobalChainsAreTheDpOptimumOnBothStrands) {
  std::mt19937 rng(20261214);
  std::size_t groups = 0, reverse = 0;
  for (int round = 0; round < 10000; round++) {
    const std::string text = randompaf(rng);
    SCOPED_TRACE(text);
    ostrelin::Anchorset set;
    std::string message;
    ASSERT_EQ(ostrelin::readanchortext(text, "random", {}, set, message), 0) << message;
    for (const ostrelin::Anchorgroup &group : ostrelin::groupanchors(set, false)) {
      groups++;
      // Adds 1 for a group on the reverse strand and 0 otherwise; the last check of the test needs
      // the share.
      reverse += group.reverse;
      for (Chainkind kind : {Chainkind::GLOBAL, Chainkind::GLOBALGAPCOSTS}) {
        ostrelin::Anchorchainspec anchorspec;
        anchorspec.chainspec.chainkind = kind;
        std::vector<ostrelin::Fragment> fragments;
        std::vector<ostrelin::Chain> chains;
        // Must get the same anchorspec as the chaining below, because the chains name their
        // members as indexes into this vector.
        ASSERT_EQ(ostrelin::anchorfragments(set, group, anchorspec, fragments, message), 0);
        ASSERT_EQ(ostrelin::chainanchors(set, group, anchorspec, chains, message), 0) << message;
        // Every chain reported is an optimal one (ties may give several).
        ASSERT_GE(chains.size(), 1u);
        const std::int64_t best = chaincheck::bestvalue(kind, fragments);
        for (const ostrelin::Chain &chain : chains) {
          // Two separate errors are told apart here: a score that does not fit the chain's own
          // fragments, and, below, a consistent chain that is not the best one.
          EXPECT_EQ(chaincheck::chainvalue(kind, fragments, chain.fragments), chain.score);
          EXPECT_EQ(chain.score, best);
        }
      }
    }
  }
  // Strands are drawn evenly, so about half of the groups should be reverse. The bound fails if
  // the generator or the grouping stops producing them and the test would quietly cover one
  // strand.
  EXPECT_GT(reverse, groups / 3);
}

TEST(Anchorchains, UcscChainsAreWellFormedAndLiftOverForEveryKind) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; round++) {
    const std::string text = randompaf(rng);
    SCOPED_TRACE(text);
    ostrelin::Anchorset set;
    std::string message;
    ASSERT_EQ(ostrelin::readanchortext(text, "random", {}, set, message), 0) << message;
    for (Chainkind kind : {Chainkind::GLOBAL, Chainkind::GLOBALGAPCOSTS, Chainkind::GLOBALOVERLAPS,
                           Chainkind::LOCALMAXSCORE}) {
      ostrelin::Anchorchainspec anchorspec;
      anchorspec.chainspec.chainkind = kind;
      std::string out;
      // Declared outside the group loop, as is out, so that the chain numbers run on from group to
      // group within one output and start again for the next kind.
      std::uint64_t chainid = 0;
      for (const ostrelin::Anchorgroup &group : ostrelin::groupanchors(set, false)) {
        std::vector<ostrelin::Chain> chains;
        ASSERT_EQ(ostrelin::chainanchors(set, group, anchorspec, chains, message), 0) << message;
        ostrelin::Writeoptions write;
        write.format = ostrelin::Outputformat::CHAIN;
        ASSERT_EQ(ostrelin::writechains(set, group, chains, write, chainid, out, message), 0)
            << message;
      }
      std::vector<chaincheck::Ucscchain> ucsc;
      // The parser answers with an empty string for well-formed text and with a description of the
      // problem otherwise.
      ASSERT_EQ(chaincheck::parseucsc(out, ucsc), "") << out;
      for (const chaincheck::Ucscchain &u : ucsc) {
        for (const auto &b : u.blocks) {
          // Walks the block base by base; b.t + b.n is the first position after it.
          for (std::uint64_t t = b.t; t < b.t + b.n; t++) {
            std::uint64_t q, back;
            ASSERT_TRUE(chaincheck::liftover(u, t, q));
            ASSERT_TRUE(chaincheck::liftback(u, q, back));
            EXPECT_EQ(back, t);
            // Some anchor of the pair aligns t to q (on the query's strand).
            bool found = false;
            for (const ostrelin::Anchor &a : set.anchors) {
              // Anchors hold forward query positions, a '-' chain counts on the reverse
              // complement. With the query length 400 of the generator, q 376 becomes 399 - 376 =
              // 23.
              const std::uint64_t qf = u.qstrand == '-' ? 399 - q : q;
              // The range test on t stands before the subtractions, so the unsigned t - a.tstart
              // cannot wrap. For a reverse anchor with target 10-14 and query 20-24, t 11 pairs
              // with 24 - 1 = 23.
              if (set.targets[a.target].name == u.tname && set.queries[a.query].name == u.qname &&
                  a.reverse == (u.qstrand == '-') && t >= a.tstart && t <= a.tend &&
                  qf == (a.reverse ? a.qend - (t - a.tstart) : a.qstart + (t - a.tstart))) {
                found = true;
              }
            }
            EXPECT_TRUE(found) << "t " << t << " q " << q << "\n" << out;
          }
        }
      }
    }
  }
}

TEST(Anchorchains, WritersOfOneChain) {
  // Two forward MUMs and one reverse of real mummer output (-mum -b -L -F).
  const std::string text =
      "> J99  Len = 1000\n  T       183        17        22\n  T       238        72       108\n"
      "> J99 Reverse  Len = 1000\n  T       400       500        30\n";
  ostrelin::Anchorset set;
  std::string message;
  ostrelin::Readoptions read;
  // The match lines carry no reference length, so the 2000 that the expected outputs show for T
  // has to come from here.
  read.sizes = {{"T", 2000, true}};
  ASSERT_EQ(ostrelin::readanchortext(text, "m", read, set, message), 0) << message;
  struct Case {
    ostrelin::Outputformat format;
    const char *expected;
  };
  // The forward matches start at 182 and 237 (0-based) and score 22 + 108 = 130; the gap between
  // them is 237 - 204 = 33 on both sequences. The reverse match covers 499-529 on the reverse
  // complement, which is 1000 - 529 = 471 to 501 on the forward strand.
  const std::vector<Case> cases = {
      {ostrelin::Outputformat::PAF,
       "J99\t1000\t16\t179\t+\tT\t2000\t182\t345\t130\t163\t255\tcm:i:2\ts1:i:130\tch:i:0\n"
       "J99\t1000\t471\t501\t-\tT\t2000\t399\t429\t30\t30\t255\tcm:i:1\ts1:i:30\tch:i:0\n"},
      {ostrelin::Outputformat::CHAIN,
       "chain 130 T 2000 + 182 345 J99 1000 + 16 179 1\n22\t33\t33\n108\n\n"
       "chain 30 T 2000 + 399 429 J99 1000 - 499 529 2\n30\n\n"},
      {ostrelin::Outputformat::BED,
       "T\t182\t345\tJ99:16-179\t130\t+\t182\t345\t0\t2\t22,108,\t0,55,\n"
       "T\t399\t429\tJ99:471-501\t30\t-\t399\t429\t0\t1\t30,\t0,\n"},
      {ostrelin::Outputformat::BEDPE,
       "T\t182\t345\tJ99\t16\t179\tchain1\t130\t+\t+\n"
       "T\t399\t429\tJ99\t471\t501\tchain2\t30\t+\t-\n"},
      {ostrelin::Outputformat::OSTRELIN,
       "# group T J99 +\n# chain 0: length 2 score 130\n182 203 16 37 22\n237 344 71 178 108\n"
       "# group T J99 -\n# chain 0: length 1 score 30\n399 428 499 528 30\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    std::string out;
    // Starts at 0, yet the first chain is written as number 1; PAF and the native format count
    // from 0 anew in each group instead.
    std::uint64_t chainid = 0;
    for (const ostrelin::Anchorgroup &group : ostrelin::groupanchors(set, false)) {
      std::vector<ostrelin::Fragment> fragments;
      std::vector<ostrelin::Chain> chains;
      ASSERT_EQ(ostrelin::anchorfragments(set, group, {}, fragments, message), 0);
      ASSERT_EQ(ostrelin::chainanchors(set, group, {}, chains, message), 0);
      ostrelin::Writeoptions write;
      write.format = c.format;
      // A pointer to the loop's own vector, which therefore has to live until writechains returns.
      write.fragments = &fragments;
      ASSERT_EQ(ostrelin::writechains(set, group, chains, write, chainid, out, message), 0);
    }
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
