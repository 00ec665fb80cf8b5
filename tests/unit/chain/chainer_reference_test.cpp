// The sweep against a plain quadratic dynamic program on many small random
// fragment sets: the best chain score of every kind must be the optimum, and
// every reported chain must be a valid chain whose recomputed score is the one
// reported. Left out on purpose: -maxgap (only the single best candidate is
// tested) and negative weights (the global kinds always extend from the best
// predecessor); the sweep's rule of predecessors is checked with both below.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "chain/chainer.hpp"
#include "chain/overlapchain.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

bool precedes(const Fragment &p, const Fragment &i) {
  return p.endpos1 < i.startpos1 && p.endpos2 < i.startpos2;
}

std::int64_t gap(const Fragment &p, const Fragment &i) {
  return (static_cast<std::int64_t>(i.startpos1) - p.endpos1) +
         (static_cast<std::int64_t>(i.startpos2) - p.endpos2);
}

bool overlapprecedes(const Fragment &k, const Fragment &c) {
  return k.startpos1 < c.startpos1 && k.endpos1 < c.endpos1 && k.startpos2 < c.startpos2 &&
         k.endpos2 < c.endpos2;
}

std::int64_t overlap(const Fragment &k, const Fragment &c) {
  std::int64_t o = 0;
  if (k.endpos1 >= c.startpos1) o += static_cast<std::int64_t>(k.endpos1) - c.startpos1 + 1;
  if (k.endpos2 >= c.startpos2) o += static_cast<std::int64_t>(k.endpos2) - c.startpos2 + 1;
  return o;
}

// Overlap chaining tests every candidate against the gap limit: in each
// dimension k's end reaches c's start, or the gap between them is at most maxgap.
bool withingap(const Fragment &k, const Fragment &c, std::uint32_t maxgap) {
  if (maxgap == 0) return true;
  bool ok1 = k.endpos1 >= c.startpos1 || c.startpos1 - 1 - k.endpos1 <= maxgap;
  bool ok2 = k.endpos2 >= c.startpos2 || c.startpos2 - 1 - k.endpos2 <= maxgap;
  return ok1 && ok2;
}

// The optimal chain value by the definition of the kind.
std::int64_t referencebest(std::uint32_t kind, const std::vector<Fragment> &f,
                           std::uint32_t maxgap = 0) {
  std::size_t n = f.size();
  std::vector<std::int64_t> best(n);
  std::int64_t result = LLONG_MIN;
  for (std::size_t i = 0; i < n; i++) {
    std::int64_t fresh = kind == GLOBALGAPCOSTS ? f[i].weight - initialgap(f[i]) : f[i].weight;
    best[i] = fresh;
    for (std::size_t p = 0; p < n; p++) {
      if (kind == GLOBALOVERLAPS) {
        if (overlapprecedes(f[p], f[i]) && withingap(f[p], f[i], maxgap)) {
          best[i] = std::max(best[i], best[p] - overlap(f[p], f[i]) + f[i].weight);
        }
      } else if (precedes(f[p], f[i])) {
        std::int64_t extra = kind == GLOBAL ? 0 : gap(f[p], f[i]);
        best[i] = std::max(best[i], best[p] - extra + f[i].weight);
      }
    }
    std::int64_t value =
        kind == GLOBALGAPCOSTS ? best[i] - terminalgap(f[i], chainendsum(f.data(), n)) : best[i];
    result = std::max(result, value);
  }
  return result;
}

// The value of a reported chain recomputed from its fragments; LLONG_MIN when
// the chain is not valid for the kind.
std::int64_t recompute(std::uint32_t kind, const std::vector<Fragment> &f,
                       const std::vector<std::uint32_t> &chain, std::uint32_t maxgap = 0) {
  std::int64_t value = 0;
  for (std::size_t k = 0; k < chain.size(); k++) {
    const Fragment &c = f[chain[k]];
    value += c.weight;
    if (k == 0) {
      if (kind == GLOBALGAPCOSTS) value -= initialgap(c);
      continue;
    }
    const Fragment &p = f[chain[k - 1]];
    if (kind == GLOBALOVERLAPS) {
      if (!overlapprecedes(p, c) || !withingap(p, c, maxgap)) return LLONG_MIN;
      value -= overlap(p, c);
    } else {
      if (!precedes(p, c)) return LLONG_MIN;
      if (kind != GLOBAL) value -= gap(p, c);
    }
  }
  if (kind == GLOBALGAPCOSTS && !chain.empty()) {
    value -=
        terminalgap(f[chain.back()], chainendsum(f.data(), static_cast<std::uint32_t>(f.size())));
  }
  return value;
}

std::vector<Fragment> randomfragments(std::mt19937 &rng, std::uint32_t n, std::uint32_t span) {
  std::vector<Fragment> f(n);
  for (auto &x : f) {
    std::uint32_t len1 = 1 + rng() % 8;
    std::uint32_t len2 = len1;
    if (rng() % 2 == 0) {
      len2 = static_cast<std::uint32_t>(std::max<int>(1, static_cast<int>(len1 + rng() % 5) - 2));
    }
    x.startpos1 = rng() % span;
    x.startpos2 = rng() % span;
    x.endpos1 = x.startpos1 + len1 - 1;
    x.endpos2 = x.startpos2 + len2 - 1;
    // Weights as the open format gives them: a fifth column, or derived from
    // lengths whose ratio keeps them non-negative.
    if (rng() % 2 == 0) {
      x.weight = static_cast<std::int32_t>(rng() % 30);
    } else {
      std::int32_t a = static_cast<std::int32_t>(std::min(len1, len2));
      std::int32_t b = static_cast<std::int32_t>(std::max(len1, len2));
      x.weight = std::max(0, 3 * a - b);
    }
  }
  std::sort(f.begin(), f.end(),
            [](const Fragment &a, const Fragment &b) { return a.startpos2 < b.startpos2; });
  return f;
}

TEST(ChainerReference, BestScoreOfEveryKindIsOptimal) {
  std::mt19937 rng(20261214);
  const std::uint32_t kinds[] = {GLOBAL, GLOBALGAPCOSTS, GLOBALOVERLAPS, LOCALMAXSCORE};
  int trials = 0;
  for (int round = 0; round < 3000; round++) {
    std::uint32_t n = 2 + rng() % 40;
    std::uint32_t span = 5 + rng() % 120;
    std::vector<Fragment> input = randomfragments(rng, n, span);
    for (std::uint32_t kind : kinds) {
      SCOPED_TRACE(testing::Message() << "round " << round << " kind " << kind << " n " << n);
      std::vector<Fragment> f = input;
      ChainSpec chainspec;
      chainspec.chainkind = kind;
      Chain chain;
      std::int64_t bestreported = LLONG_MIN;
      int count = 0;
      bool allvalid = true;
      int rc = chainfragments(
          chainspec, chain, f.data(), n,
          [&](const Chain &c) {
            std::vector<std::uint32_t> idx(c.chainedfragments.begin(),
                                           c.chainedfragments.begin() + c.chainlength);
            allvalid &= recompute(kind, input, idx) == c.chainscore;
            bestreported = std::max<std::int64_t>(bestreported, c.chainscore);
            count++;
            return 0;
          },
          nullptr);
      chain.chainedfragments.reset();
      ASSERT_EQ(rc, 0);
      ASSERT_TRUE(allvalid);
      ASSERT_GE(count, 1);
      ASSERT_EQ(bestreported, referencebest(kind, input));
      trials++;
    }
  }
  EXPECT_EQ(trials, 12000);
}

// Ends far from sorted (long and short fragments mixed) take the sort of the
// end points that replaces insertion sort; the sweep stays optimal.
TEST(ChainerReference, UnsortedEndsOnLargeInputs) {
  std::mt19937 rng(53);
  const std::uint32_t n = 3000;
  std::vector<Fragment> input = randomfragments(rng, n, 20000);
  for (std::uint32_t i = 0; i < n; i += 2) {
    input[i].endpos1 += 3000;  // long fragments: their ends lie far behind their starts
    input[i].endpos2 += 3000;
  }
  for (std::uint32_t kind : {GLOBAL, GLOBALGAPCOSTS, LOCALMAXSCORE}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    std::vector<Fragment> f = input;
    ChainSpec chainspec;
    chainspec.chainkind = kind;
    Chain chain;
    std::int64_t bestreported = LLONG_MIN;
    ASSERT_EQ(chainfragments(
                  chainspec, chain, f.data(), n,
                  [&](const Chain &c) {
                    bestreported = std::max<std::int64_t>(bestreported, c.chainscore);
                    return 0;
                  },
                  nullptr),
              0);
    chain.chainedfragments.reset();
    EXPECT_EQ(bestreported, referencebest(kind, input));
  }
}

// Overlap chaining examines every earlier fragment, so it stays optimal with a
// gap limit.
TEST(ChainerReference, OverlapsWithMaxgapAreOptimal) {
  std::mt19937 rng(31);
  for (int round = 0; round < 3000; round++) {
    std::uint32_t n = 2 + rng() % 40;
    std::vector<Fragment> input = randomfragments(rng, n, 5 + rng() % 120);
    ChainSpec chainspec;
    chainspec.chainkind = GLOBALOVERLAPS;
    chainspec.maxgap = 1 + rng() % 20;
    SCOPED_TRACE(testing::Message() << "round " << round << " maxgap " << chainspec.maxgap);
    std::vector<Fragment> f = input;
    Chain chain;
    std::int64_t bestreported = LLONG_MIN;
    bool allvalid = true;
    int rc = chainfragments(
        chainspec, chain, f.data(), n,
        [&](const Chain &c) {
          std::vector<std::uint32_t> idx(c.chainedfragments.begin(),
                                         c.chainedfragments.begin() + c.chainlength);
          allvalid &= recompute(GLOBALOVERLAPS, f, idx, chainspec.maxgap) == c.chainscore;
          bestreported = std::max<std::int64_t>(bestreported, c.chainscore);
          return 0;
        },
        nullptr);
    chain.chainedfragments.reset();
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(allvalid);
    ASSERT_EQ(bestreported, referencebest(GLOBALOVERLAPS, input, chainspec.maxgap));
  }
}

// Many blocks of the vectorised scan: every fragment's score and predecessor
// equal those of the plain scan (first best candidate wins).
TEST(ChainerReference, OverlapScoresOnLargeInputs) {
  std::mt19937 rng(41);
  for (std::uint32_t maxgap : {0u, 15u}) {
    std::uint32_t n = 1500;
    std::vector<Fragment> f = randomfragments(rng, n, 3000);
    ChainSpec chainspec;
    chainspec.chainkind = GLOBALOVERLAPS;
    chainspec.maxgap = maxgap;
    std::vector<Fragment> work = f;
    std::vector<std::int64_t> scores(n);
    scoreoverlaps(work.data(), n, maxgap, scores.data());
    std::vector<std::int64_t> score(n);
    for (std::uint32_t c = 0; c < n; c++) {
      std::int64_t best = LLONG_MIN;
      std::uint32_t from = n;
      for (std::uint32_t k = 0; k < c; k++) {
        if (overlapprecedes(f[k], f[c]) && withingap(f[k], f[c], maxgap)) {
          std::int64_t g = score[k] - overlap(f[k], f[c]);
          if (g > best) {
            best = g;
            from = k;
          }
        }
      }
      score[c] = f[c].weight + (best > 0 ? best : 0);
      SCOPED_TRACE(testing::Message() << "maxgap " << maxgap << " fragment " << c);
      ASSERT_EQ(scores[c], score[c]);
      ASSERT_EQ(work[c].previousinchain, best > 0 ? from : n);
    }
  }
}

// The threshold kinds report exactly the chains at or above their threshold:
// the best one among them, and never one below.
TEST(ChainerReference, ThresholdKindsReportTheBest) {
  std::mt19937 rng(77);
  for (int round = 0; round < 1500; round++) {
    std::uint32_t n = 2 + rng() % 30;
    std::vector<Fragment> input = randomfragments(rng, n, 5 + rng() % 80);
    std::int64_t best = referencebest(LOCALMAXSCORE, input);
    ChainSpec specs[3];
    specs[0].chainkind = LOCALMINSCORE;
    specs[0].minscore = static_cast<std::int32_t>(best);
    specs[1].chainkind = LOCALBEST;
    specs[1].bestnumber = 1 + rng() % 4;
    specs[2].chainkind = LOCALPERCENT;
    specs[2].percentaway = 1 + rng() % 100;
    for (const ChainSpec &chainspec : specs) {
      SCOPED_TRACE(testing::Message() << "round " << round << " kind " << chainspec.chainkind);
      std::vector<Fragment> f = input;
      Chain chain;
      std::vector<std::int32_t> scores;
      bool allvalid = true;
      int rc = chainfragments(
          chainspec, chain, f.data(), n,
          [&](const Chain &c) {
            std::vector<std::uint32_t> idx(c.chainedfragments.begin(),
                                           c.chainedfragments.begin() + c.chainlength);
            allvalid &= recompute(LOCALMAXSCORE, f, idx) == c.chainscore;
            scores.push_back(c.chainscore);
            return 0;
          },
          nullptr);
      chain.chainedfragments.reset();
      ASSERT_EQ(rc, 0);
      ASSERT_TRUE(allvalid);
      ASSERT_FALSE(scores.empty());
      EXPECT_EQ(*std::max_element(scores.begin(), scores.end()), best);
      if (chainspec.chainkind == LOCALMINSCORE) {
        EXPECT_EQ(*std::min_element(scores.begin(), scores.end()), best);
      }
      if (chainspec.chainkind == LOCALPERCENT) {
        auto t = static_cast<std::int32_t>(static_cast<double>(best) *
                                           (1.0 - chainspec.percentaway / 100.0));
        EXPECT_GE(*std::min_element(scores.begin(), scores.end()), t);
      }
    }
  }
}

// The sweep fragment by fragment against a quadratic scan that states its
// rule: the predecessor of fragment i is, among the fragments that end before
// i starts in both dimensions, the one of the largest priority (the score, for
// the gap-cost kinds less the terminal gap); between equal priorities the one
// that ends first in dimension 2, then the one of the smaller index (the order
// in which the sweep activates end points). Only that candidate is tested
// against the gap limit, and a local chain is extended only by a positive
// remainder. The inputs are built for ties (few positions, equal weights) and
// mix in long fragments whose ends lie far behind their starts. Every input
// goes through both structures the sweep can keep its end points in, and
// through the one the chainer chooses; every third round is made of colinear
// runs, which the chainer gives the flat structure.
struct Sweepresult {
  std::int64_t score;
  std::uint32_t previousinchain;
  bool operator==(const Sweepresult &) const = default;
};

std::vector<Sweepresult> referencesweep(std::uint32_t kind, const std::vector<Fragment> &f,
                                        std::uint32_t maxgap) {
  const auto n = static_cast<std::uint32_t>(f.size());
  const std::uint64_t endsum = chainendsum(f.data(), n);
  std::vector<Sweepresult> r(n);
  auto priority = [&](std::uint32_t p) {
    return kind == GLOBAL ? r[p].score : r[p].score - terminalgap(f[p], endsum);
  };
  for (std::uint32_t i = 0; i < n; i++) {
    std::uint32_t best = n;
    for (std::uint32_t p = 0; p < n; p++) {
      if (!precedes(f[p], f[i])) continue;
      if (best == n || priority(p) > priority(best) ||
          (priority(p) == priority(best) &&
           (f[p].endpos2 < f[best].endpos2 || (f[p].endpos2 == f[best].endpos2 && p < best)))) {
        best = p;
      }
    }
    if (best != n && maxgap > 0 &&
        (f[i].startpos1 - f[best].endpos1 - 1 > maxgap ||
         f[i].startpos2 - f[best].endpos2 - 1 > maxgap)) {
      best = n;
    }
    if (best != n) {
      const std::int64_t extension =
          kind == GLOBAL ? r[best].score : r[best].score - gap(f[best], f[i]);
      if (kind != LOCALMAXSCORE || extension > 0) {
        r[i] = {f[i].weight + extension, best};
        continue;
      }
    }
    r[i] = {kind == GLOBALGAPCOSTS ? f[i].weight - initialgap(f[i]) : f[i].weight, n};
  }
  return r;
}

TEST(ChainerReference, SweepPredecessorsAndTiesFollowTheRule) {
  std::mt19937 rng(1214);
  int compared = 0;
  for (int round = 0; round < 2500; round++) {
    const bool large = round % 250 == 0;  // more levels of the sweep's tree
    std::uint32_t n = large ? 2000 + rng() % 2000 : 2 + rng() % 60;
    std::uint32_t span = 3 + rng() % (round % 2 == 0 ? 30 : 5 * n + 10);
    std::uint32_t maxlength = 1 + rng() % 12;
    const bool colinear = round % 3 == 1;  // near one diagonal
    // Ends in dimension 2 far from the order of the starts: the activation
    // order is sorted as pairs, not by insertion.
    const bool farends2 = large && (round / 250) % 2 == 1;
    std::vector<Fragment> input(n);
    for (Fragment &x : input) {
      std::uint32_t len1 = 1 + rng() % maxlength;
      std::uint32_t len2 = rng() % 3 != 0 ? len1 : 1 + rng() % maxlength;
      if (rng() % 16 == 0) {
        len1 += span / 2;  // ends far behind the start: many ends in between
      }
      if (farends2 && rng() % 4 == 0) {
        len2 += span / 2;
      }
      x = Fragment{};
      x.startpos2 = rng() % span;
      x.startpos1 = colinear ? x.startpos2 + rng() % 4 : rng() % span;
      x.endpos1 = x.startpos1 + len1 - 1;
      x.endpos2 = x.startpos2 + len2 - 1;
      x.weight = rng() % 4 == 0 ? static_cast<std::int32_t>(rng() % 8)
                                : static_cast<std::int32_t>(std::min(len1, len2));
    }
    std::stable_sort(input.begin(), input.end(), [](const Fragment &a, const Fragment &b) {
      return a.startpos2 < b.startpos2;
    });
    for (std::uint32_t kind : {GLOBAL, GLOBALGAPCOSTS, LOCALMAXSCORE}) {
      for (std::uint32_t maxgap : {0u, 1 + static_cast<std::uint32_t>(rng() % 8)}) {
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " kind " << kind << " maxgap " << maxgap);
        ChainSpec chainspec;
        chainspec.chainkind = kind;
        chainspec.maxgap = maxgap;
        const std::vector<Sweepresult> expected = referencesweep(kind, input, maxgap);
        // The structure the chainer chooses, and each of them.
        for (Sweepstructure structure : {Sweepstructure::chosen, Sweepstructure::flat,
                                         Sweepstructure::flatwide, Sweepstructure::staircase}) {
          SCOPED_TRACE(testing::Message() << "structure " << static_cast<int>(structure));
          std::vector<Fragment> f = input;
          Fragmentscores scores;
          const std::uint64_t endsum = kind == GLOBAL ? 0 : chainendsum(f.data(), n);
          if (structure == Sweepstructure::chosen) {
            // Every other round with the facts of the pass that checks the order.
            Startorderfacts facts;
            if (round % 2 == 0) {
              ASSERT_FALSE(sortbystartpos2(f, facts, round % 4 == 0));
              ASSERT_TRUE(facts.known);
            }
            sweepfragments(chainspec, f.data(), n, endsum, structure, scores, facts);
            // The whole chaining hands out every reported fragment's weight,
            // also where the scores took the weights' place.
            std::vector<Fragment> g = input;
            Chain chain;
            chain.withweights = true;
            std::uint32_t wrongweights = 0;
            ASSERT_EQ(chainfragments(
                          chainspec, chain, g.data(), n,
                          [&](const Chain &c) {
                            for (std::uint32_t k = 0; k < c.chainlength; k++) {
                              wrongweights +=
                                  c.weights[k] != input[c.chainedfragments[k]].weight ? 1 : 0;
                            }
                            return 0;
                          },
                          nullptr, facts),
                      0);
            ASSERT_EQ(wrongweights, 0u);
          } else {
            const std::uint32_t best =
                sweepfragments(chainspec, f.data(), n, endsum, structure, scores);
            if (kind == GLOBAL) {
              ASSERT_LT(best, n);
              for (std::uint32_t i = 0; i < n; i++) {
                ASSERT_LE(expected[i].score, expected[best].score);
              }
            }
          }
          for (std::uint32_t i = 0; i < n; i++) {
            ASSERT_EQ((Sweepresult{scores[i], f[i].previousinchain}), expected[i])
                << "fragment " << i;
          }
        }
        compared++;
      }
    }
  }
  EXPECT_EQ(compared, 15000);
}

// The flat sweep holds its priorities in 32 bits where the weights and gaps
// allow. Random fragments with large weights are filled up with fragments of
// weights near the 32-bit limits until the weights (and the gaps, for the
// kinds with gap costs) span exactly the widest range 32 bits hold, or one
// more; every structure must then still follow the quadratic rule, the
// 32-bit tree with its extreme priorities in use.
TEST(ChainerReference, SweepPrioritiesAtTheEdgeOfThirtyTwoBits) {
  struct Case {
    const char *name;
    std::uint32_t kind;
    bool negative;       // weights of both signs, else positive ones
    std::uint64_t more;  // beyond the widest 32-bit range
    bool narrow;         // 32-bit priorities expected
    bool lowest;         // a first fragment at the origin holds every negative weight
  };
  const Case cases[] = {
      {"global, positive weights, at the edge", GLOBAL, false, 0, true, false},
      {"global, both signs, at the edge", GLOBAL, true, 0, true, false},
      {"global, the lowest priority first, at the edge", GLOBAL, false, 0, true, true},
      {"global, both signs, one beyond", GLOBAL, true, 1, false, false},
      {"gap costs, both signs, at the edge", GLOBALGAPCOSTS, true, 0, true, false},
      {"gap costs, the lowest priority first, at the edge", GLOBALGAPCOSTS, false, 0, true, true},
      {"gap costs, positive weights, one beyond", GLOBALGAPCOSTS, false, 1, false, false},
      {"local, both signs, at the edge", LOCALMAXSCORE, true, 0, true, false},
      {"local, both signs, far beyond", LOCALMAXSCORE, true, 1ULL << 34, false, false},
  };
  constexpr std::uint64_t widest = (1ULL << 32) - 2;  // P + N + gaps
  constexpr std::uint64_t maxweight = INT32_MAX;
  std::mt19937 rng(2026);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 60; round++) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      const std::uint32_t n = 2 + rng() % 40;
      const std::uint32_t span = 1U << (20 + rng() % 9);  // gaps up to 2^29
      const bool colinear = round % 2 == 0;
      std::vector<Fragment> input;
      auto add = [&](std::uint32_t start1, std::uint32_t start2, std::uint32_t length,
                     std::int64_t weight) {
        Fragment x{};
        x.startpos1 = start1;
        x.startpos2 = start2;
        x.endpos1 = start1 + length - 1;
        x.endpos2 = start2 + length - 1;
        x.weight = static_cast<std::int32_t>(weight);
        input.push_back(x);
      };
      auto weightof = [&](std::uint64_t magnitude, bool positive) {
        return positive ? static_cast<std::int64_t>(magnitude)
                        : -static_cast<std::int64_t>(magnitude);
      };
      if (c.lowest) {
        // Its priority is the smallest weight less the whole of the gaps.
        add(0, 0, 1, INT32_MIN);
      }
      for (std::uint32_t k = 0; k < n; k++) {
        const std::uint32_t s2 = 1 + rng() % span;
        add(colinear ? s2 + rng() % 4 : rng() % span, s2, 1 + rng() % 64,
            weightof(rng() % (1U << 26), !c.negative || rng() % 3 != 0));
      }
      const std::uint64_t endsum =
          chainendsum(input.data(), static_cast<std::uint32_t>(input.size()));
      const std::uint64_t gaps = c.kind == GLOBAL ? 0 : endsum;
      auto sums = [&](std::uint64_t &positive, std::uint64_t &negative) {
        positive = negative = 0;
        for (const Fragment &x : input) {
          (x.weight >= 0 ? positive : negative) += static_cast<std::uint64_t>(
              x.weight >= 0 ? std::int64_t{x.weight} : -std::int64_t{x.weight});
        }
      };
      std::uint64_t positive = 0, negative = 0;
      sums(positive, negative);
      // Fillers within the ends so far (the gaps stay), weights up to the
      // largest and down to the smallest 32-bit one.
      std::uint64_t rest = widest + c.more - positive - negative - gaps;
      std::uint32_t maxend1 = 0, maxend2 = 0;
      for (const Fragment &x : input) {
        maxend1 = std::max(maxend1, x.endpos1);
        maxend2 = std::max(maxend2, x.endpos2);
      }
      while (rest > 0) {
        const bool positiveweight = !c.negative || rng() % 2 == 0;
        const std::uint64_t magnitude = std::min(rest, positiveweight ? maxweight : maxweight + 1);
        const std::uint32_t s2 = rng() % (maxend2 + 1);
        add(colinear ? std::min(s2, maxend1) : rng() % (maxend1 + 1), s2, 1,
            weightof(magnitude, positiveweight));
        rest -= magnitude;
      }
      ASSERT_EQ(chainendsum(input.data(), static_cast<std::uint32_t>(input.size())), endsum);
      sums(positive, negative);
      std::int64_t offset = 0;
      EXPECT_EQ(narrowpriorities(positive, negative, gaps, offset), c.narrow);
      std::stable_sort(input.begin(), input.end(), [](const Fragment &a, const Fragment &b) {
        return a.startpos2 < b.startpos2;
      });
      const auto m = static_cast<std::uint32_t>(input.size());
      const std::vector<Sweepresult> expected = referencesweep(c.kind, input, 0);
      ChainSpec chainspec;
      chainspec.chainkind = c.kind;
      for (Sweepstructure structure :
           {Sweepstructure::flat, Sweepstructure::flatwide, Sweepstructure::staircase}) {
        SCOPED_TRACE(testing::Message() << "structure " << static_cast<int>(structure));
        std::vector<Fragment> f = input;
        Fragmentscores scores;
        sweepfragments(chainspec, f.data(), m, gaps, structure, scores);
        // 32-bit priorities keep the scores over the weights, 64-bit ones
        // in cells of their own.
        EXPECT_EQ(scores.inweights(), structure == Sweepstructure::flat && c.narrow);
        for (std::uint32_t i = 0; i < m; i++) {
          ASSERT_EQ((Sweepresult{scores[i], f[i].previousinchain}), expected[i])
              << "fragment " << i;
        }
      }
    }
  }
}

}  // namespace
