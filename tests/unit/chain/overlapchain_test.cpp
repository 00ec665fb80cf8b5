// Overlap scoring by the sweep and the divide and conquer against the
// quadratic scan and against the plain definition: every field the scoring
// writes, for every fragment, on hand-made cases, seeded random sets (small
// coordinates, many ties, equal fragments, long fragments that contain
// others, zero and negative weights, with and without a gap limit) and the
// real sets of the repository. Each set runs under several tunings, so that
// every path (the sweep alone, the sweep handing over to the divide and
// conquer part way, and in the divide and conquer pairwise scans, enumeration
// of overlaps, range trees, the split by ends for many overlaps) decides some
// of the candidates.
// OSTRELIN_OVERLAP_ROUNDS=<count> runs that many random sets instead of the
// default.
#include "chain/overlapchain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "chain/chainer.hpp"
#include "chain/openformat.hpp"
#include "chain/overlapscan.hpp"
#include "runtime/spacemanagement.hpp"
#include "testpaths.hpp"

using namespace ostrelin::engine;

namespace {

// The definition, literally: every earlier fragment, the first of the highest
// value kept, a value of at most 0 a new start. Returns the scores.
std::vector<std::int64_t> definitionscore(std::vector<Fragment> &f, std::uint32_t maxgap) {
  const auto n = static_cast<std::uint32_t>(f.size());
  std::vector<std::int64_t> score(n);
  for (std::uint32_t c = 0; c < n; c++) {
    bool have = false;
    std::int64_t bestvalue = 0;
    std::uint32_t bestfrom = n;
    for (std::uint32_t k = 0; k < c; k++) {
      const Fragment &a = f[k], &b = f[c];
      if (maxgap > 0) {
        bool ok1 = a.endpos1 >= b.startpos1 || b.startpos1 - 1 - a.endpos1 <= maxgap;
        bool ok2 = a.endpos2 >= b.startpos2 || b.startpos2 - 1 - a.endpos2 <= maxgap;
        if (!ok1 || !ok2) continue;
      }
      if (!(a.startpos1 < b.startpos1 && a.endpos1 < b.endpos1 && a.startpos2 < b.startpos2 &&
            a.endpos2 < b.endpos2)) {
        continue;
      }
      std::int64_t o = 0;
      if (a.endpos1 >= b.startpos1) o += static_cast<std::int64_t>(a.endpos1) - b.startpos1 + 1;
      if (a.endpos2 >= b.startpos2) o += static_cast<std::int64_t>(a.endpos2) - b.startpos2 + 1;
      const std::int64_t g = score[k] - o;
      const std::int64_t value = g > 0 ? g + b.weight : b.weight;
      const std::uint32_t from = g > 0 ? k : n;
      if (!have || value > bestvalue) {
        have = true;
        bestvalue = value;
        bestfrom = from;
      }
    }
    f[c].previousinchain = have ? bestfrom : n;
    score[c] = have ? bestvalue : f[c].weight;
  }
  return score;
}

struct Tuningcase {
  const char *name;
  Overlaptuning tuning;
};

// minfragments 0: no quadratic scan, also for the smallest sets. sweepfactor
// 0: the divide and conquer from the first start in dimension 2 whose
// fragments overlap earlier ones; 1 and 2: the sweep first, the divide and
// conquer from wherever the overlaps pass the budget (in dense sets).
const Tuningcase tunings[] = {
    {"default thresholds",
     [] {
       Overlaptuning t;
       t.minfragments = 0;
       return t;
     }()},
    {"the sweep alone", {0, 32, 1024, 16, UINT32_MAX}},
    {"range trees, overlaps split by ends", {0, 1, 0, 0, 0}},
    {"range trees, overlaps enumerated", {0, 2, 0, 1u << 30, 0}},
    {"mixed", {0, 3, 6, 1, 0}},
    {"larger leaves", {0, 16, 64, 3, 0}},
    {"the sweep, then range trees", {0, 1, 0, 0, 1}},
    {"the sweep, then enumeration", {0, 2, 0, 1u << 30, 2}},
};

// The same predecessors, and where actualscores is given the same scores.
::testing::AssertionResult samescores(const std::vector<Fragment> &expected,
                                      const std::vector<std::int64_t> &expectedscores,
                                      const std::vector<Fragment> &actual,
                                      const std::vector<std::int64_t> *actualscores) {
  for (std::size_t i = 0; i < expected.size(); i++) {
    if ((actualscores != nullptr && expectedscores[i] != (*actualscores)[i]) ||
        expected[i].previousinchain != actual[i].previousinchain) {
      return ::testing::AssertionFailure()
             << "fragment " << i << ": expected score " << expectedscores[i] << " previous "
             << expected[i].previousinchain << ", got score "
             << (actualscores != nullptr ? (*actualscores)[i] : 0) << " previous "
             << actual[i].previousinchain;
    }
  }
  return ::testing::AssertionSuccess();
}

// The definition, the quadratic scan and the divide and conquer under every
// tuning agree on every fragment.
void expectallagree(const std::vector<Fragment> &input, std::uint32_t maxgap) {
  std::vector<Fragment> expected = input;
  const std::vector<std::int64_t> expectedscores = definitionscore(expected, maxgap);
  std::vector<Fragment> scanned = input;
  std::vector<std::int64_t> scannedscores(input.size());
  scoreoverlapsquadratic(scanned.data(), static_cast<std::uint32_t>(scanned.size()), maxgap,
                         scannedscores.data());
  ASSERT_TRUE(samescores(expected, expectedscores, scanned, &scannedscores)) << "quadratic scan";
  for (const Tuningcase &t : tunings) {
    std::vector<Fragment> work = input;
    std::vector<std::int64_t> workscores(input.size());
    scoreoverlaps(work.data(), static_cast<std::uint32_t>(work.size()), maxgap, workscores.data(),
                  t.tuning);
    ASSERT_TRUE(samescores(expected, expectedscores, work, &workscores)) << t.name;
  }
  ASSERT_EQ(getcurrentspace(), 0u);
}

Fragment fragment(std::uint32_t s1, std::uint32_t e1, std::uint32_t s2, std::uint32_t e2,
                  std::int32_t weight) {
  Fragment f{};
  f.startpos1 = s1;
  f.endpos1 = e1;
  f.startpos2 = s2;
  f.endpos2 = e2;
  f.weight = weight;
  return f;
}

TEST(Overlapchain, HandMadeCases) {
  constexpr std::uint32_t NONE = UINT32_MAX;
  struct Case {
    const char *name;
    std::vector<Fragment> fragments;
    std::uint32_t maxgap;
    std::uint32_t lastprevious;  // expected for the last fragment; NONE: no predecessor
    std::int32_t lastscore;
  };
  const Case cases[] = {
      {"overlap of 3 in both dimensions",
       {fragment(0, 9, 0, 9, 10), fragment(7, 16, 7, 16, 10)},
       0,
       0,
       14},
      {"apart in both dimensions",
       {fragment(0, 9, 0, 9, 10), fragment(20, 29, 30, 39, 10)},
       0,
       0,
       20},
      {"contains the later one in dimension 1",
       {fragment(0, 30, 0, 5, 50), fragment(5, 10, 10, 15, 3)},
       0,
       NONE,
       3},
      {"equal starts in dimension 1",
       {fragment(4, 9, 0, 5, 50), fragment(4, 12, 10, 15, 3)},
       0,
       2,
       3},
      {"equal ends in dimension 2",
       {fragment(0, 5, 0, 15, 50), fragment(10, 12, 10, 15, 3)},
       0,
       2,
       3},
      {"value exactly 0 is a new start",
       {fragment(0, 9, 0, 9, 6), fragment(7, 16, 7, 16, 10)},
       0,
       NONE,
       10},
      {"value 1 chains", {fragment(0, 9, 0, 9, 7), fragment(7, 16, 7, 16, 10)}, 0, 0, 11},
      {"first of equal values",
       {fragment(0, 4, 0, 4, 5), fragment(1, 3, 1, 3, 5), fragment(10, 12, 10, 12, 1)},
       0,
       0,
       6},
      {"higher value later wins",
       {fragment(0, 4, 0, 4, 5), fragment(1, 3, 1, 3, 6), fragment(10, 12, 10, 12, 1)},
       0,
       1,
       7},
      {"negative weight predecessor",
       {fragment(0, 4, 0, 4, -5), fragment(10, 12, 10, 12, 1)},
       0,
       NONE,
       1},
      {"zero weights", {fragment(0, 4, 0, 4, 0), fragment(10, 12, 10, 12, 0)}, 0, NONE, 0},
      {"gap of exactly maxgap", {fragment(0, 4, 0, 4, 5), fragment(8, 9, 5, 9, 1)}, 3, 0, 6},
      {"gap of maxgap + 1", {fragment(0, 4, 0, 4, 5), fragment(9, 9, 5, 9, 1)}, 3, NONE, 1},
      {"gap limit only where apart",
       {fragment(0, 40, 0, 4, 50), fragment(30, 45, 6, 9, 1)},
       1,
       0,
       40},
      {"a value below the 32-bit range is no candidate",
       {fragment(0, 9, 0, 9, INT32_MIN + 3), fragment(5, 14, 5, 14, 1)},
       0,
       NONE,
       1},
      {"coordinates at the top of the range",
       {fragment(4294967200u, 4294967290u, 4294967200u, 4294967290u, 100),
        fragment(4294967280u, 4294967295u, 4294967280u, 4294967295u, 30)},
       0,
       0,
       108},
      {"gap from 0 to the top",
       {fragment(0, 0, 0, 0, 5), fragment(UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 1)},
       UINT32_MAX - 1,
       0,
       6},
      {"gap from 0 to the top, one too far",
       {fragment(0, 0, 0, 0, 5), fragment(UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 1)},
       UINT32_MAX - 2,
       NONE,
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Fragment> f = c.fragments;
    const auto n = static_cast<std::uint32_t>(f.size());
    std::vector<Fragment> expected = f;
    const std::vector<std::int64_t> scores = definitionscore(expected, c.maxgap);
    EXPECT_EQ(expected.back().previousinchain, c.lastprevious == NONE ? n : c.lastprevious);
    EXPECT_EQ(scores.back(), c.lastscore);
    expectallagree(f, c.maxgap);
  }
}

struct Setshape {
  std::uint32_t n;
  std::uint32_t span;    // coordinates below this (plus offset)
  std::uint32_t maxlen;  // longest fragment
  std::uint32_t offset;  // added to every coordinate
};

// Sorted by startpos2 with ties in random order, as the chainer receives them.
std::vector<Fragment> randomset(std::mt19937_64 &rng, const Setshape &shape) {
  auto below = [&](std::uint64_t bound) { return static_cast<std::uint32_t>(rng() % bound); };
  const std::uint32_t weightmode = below(5);
  std::vector<Fragment> f;
  f.reserve(shape.n);
  for (std::uint32_t i = 0; i < shape.n; i++) {
    if (i > 0 && below(8) == 0) {
      f.push_back(f[below(i)]);  // equal coordinates
      continue;
    }
    const std::uint32_t len1 = 1 + below(shape.maxlen);
    const std::uint32_t len2 = below(2) == 0 ? len1 : 1 + below(shape.maxlen);
    Fragment x = fragment(0, 0, 0, 0, 0);
    x.startpos1 = shape.offset + below(shape.span);
    x.startpos2 = shape.offset + below(shape.span);
    x.endpos1 = x.startpos1 + std::min(len1 - 1, UINT32_MAX - x.startpos1);
    x.endpos2 = x.startpos2 + std::min(len2 - 1, UINT32_MAX - x.startpos2);
    switch (weightmode) {
      case 0:
        x.weight = static_cast<std::int32_t>(below(41)) - 10;
        break;
      case 1:
        x.weight = static_cast<std::int32_t>(below(3));
        break;
      case 2:
        x.weight = 7;
        break;
      default:
        x.weight = static_cast<std::int32_t>(std::min(len1, len2));
        break;
    }
    f.push_back(x);
  }
  std::shuffle(f.begin(), f.end(), rng);
  std::stable_sort(f.begin(), f.end(),
                   [](const Fragment &a, const Fragment &b) { return a.startpos2 < b.startpos2; });
  return f;
}

std::uint32_t randommaxgap(std::mt19937_64 &rng, std::uint32_t span) {
  switch (rng() % 6) {
    case 0:
    case 1:
    case 2:
      return 0;
    case 3:
      return 1 + static_cast<std::uint32_t>(rng() % 4);
    case 4:
      return 1 + static_cast<std::uint32_t>(rng() % (span + 1));
    default:
      return UINT32_MAX - static_cast<std::uint32_t>(rng() % 3);
  }
}

std::uint64_t roundsfromenvironment(std::uint64_t fallback) {
  const char *text = std::getenv("OSTRELIN_OVERLAP_ROUNDS");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(Overlapchain, RandomSetsAgreeWithTheScan) {
  std::mt19937_64 rng(20261214);
  const std::uint64_t rounds = roundsfromenvironment(1500);
  for (std::uint64_t round = 0; round < rounds; round++) {
    Setshape shape;
    shape.n = 2 + static_cast<std::uint32_t>(rng() % (round % 10 == 0 ? 400 : 60));
    shape.span = 1 + static_cast<std::uint32_t>(rng() % (round % 3 == 0 ? 400 : 40));
    shape.maxlen = 1 + static_cast<std::uint32_t>(rng() % (rng() % 2 == 0 ? 8 : shape.span + 20));
    shape.offset = rng() % 10 == 0 ? UINT32_MAX - shape.span - shape.maxlen / 2 : 0;
    const std::uint32_t maxgap = randommaxgap(rng, shape.span);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << " n " << shape.n << " span " << shape.span << " maxlen "
                 << shape.maxlen << " offset " << shape.offset << " maxgap " << maxgap);
    expectallagree(randomset(rng, shape), maxgap);
    if (HasFatalFailure()) {
      return;
    }
  }
}

// Sets above the size where the divide and conquer takes over by default,
// through the whole chainer: the same chains as from the quadratic scan.
TEST(Overlapchain, LargeSetsThroughTheChainer) {
  std::mt19937_64 rng(7);
  // The last two: past 2^14 fragments, where the sorts by coordinate split
  // the keys into buckets first; the coordinates of the last use all 32 bits.
  const Setshape shapes[] = {{9000, 60000, 60, 0},
                             {6000, 3000, 400, 0},
                             {5000, 200, 30, 0},
                             {20000, 400000, 60, 0},
                             {20000, 400000, 60, 3000000000u}};
  for (const Setshape &shape : shapes) {
    for (std::uint32_t maxgap : {0u, 25u}) {
      SCOPED_TRACE(testing::Message()
                   << "n " << shape.n << " maxlen " << shape.maxlen << " maxgap " << maxgap);
      std::vector<Fragment> input = randomset(rng, shape);
      std::vector<Fragment> scanned = input;
      std::vector<std::int64_t> scannedscores(shape.n);
      scoreoverlapsquadratic(scanned.data(), shape.n, maxgap, scannedscores.data());
      std::vector<Fragment> work = input;
      ChainSpec chainspec;
      chainspec.chainkind = GLOBALOVERLAPS;
      chainspec.maxgap = maxgap;
      Chain chain;
      std::vector<std::uint32_t> ends;
      ASSERT_EQ(chainfragments(
                    chainspec, chain, work.data(), shape.n,
                    [&](const Chain &c) {
                      ends.push_back(c.chainedfragments[c.chainlength - 1]);
                      return 0;
                    },
                    nullptr),
                0);
      chain.chainedfragments.reset();
      // The predecessors the whole chaining leaves in the records.
      EXPECT_TRUE(samescores(scanned, scannedscores, work, nullptr));
      EXPECT_FALSE(ends.empty());
    }
  }
}

// Unsorted arrays are scanned: the result is the definition's.
TEST(Overlapchain, UnsortedArrayIsScanned) {
  std::mt19937_64 rng(11);
  std::vector<Fragment> input = randomset(rng, {300, 100, 20, 0});
  std::shuffle(input.begin(), input.end(), rng);
  expectallagree(input, 0);
  expectallagree(input, 5);
}

std::vector<Fragment> readset(const std::string &path) {
  Openformatfragments input;
  EXPECT_EQ(readopenformat(path.c_str(), 1.0, input), 0) << path;
  std::vector<Fragment> f(input.fragments.get(), input.fragments.get() + input.fragments.size());
  std::stable_sort(f.begin(), f.end(),
                   [](const Fragment &a, const Fragment &b) { return a.startpos2 < b.startpos2; });
  return f;
}

TEST(Overlapchain, RealSets) {
  for (const std::string &path : {std::string(OSTRELIN_DATA_DIR "/fragments/hpB_mum20.txt"),
                                  std::string(OSTRELIN_DATA_DIR "/fragments/lambda_self_rm12.txt"),
                                  std::string(OSTRELIN_SOURCE_DIR "/examples/hpylori_mums.txt")}) {
    std::vector<Fragment> f = readset(path);
    ASSERT_FALSE(f.empty());
    for (std::uint32_t maxgap : {0u, 1u, 50u, 1000u}) {
      SCOPED_TRACE(testing::Message() << path << " maxgap " << maxgap);
      expectallagree(f, maxgap);
    }
  }
}

}  // namespace
