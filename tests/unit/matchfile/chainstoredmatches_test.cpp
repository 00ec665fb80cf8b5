// Chains over stored matches: weights, sorting, groups of -withinborders,
// -silent, chain files and their names, against small hand-made tables.
#include "matchfile/chainstoredmatches.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "matchfile/matchfragment.hpp"
#include "unit/matchfile/matchfiletestsupport.hpp"

using namespace ostrelin::engine;

namespace {

// Builds small match tables by hand, chains them and compares result codes and printed text
// literally. Most tests go through chain, which catches the display's output in a temporary file;
// one calls the fragment chaining directly on a thread of its own. Options start from
// globaloptions and are then changed per test. Verbose lines land in verboselines, which the tests
// here share because the callback receives nothing but the text, so a test that reads the list has
// to clear it first.
std::vector<std::string> verboselines;
void collectverbose(const char *line) { verboselines.emplace_back(line); }

StoreMatch makematch(std::uint32_t seqnum1, std::uint32_t position1, std::uint32_t length1,
                     std::uint32_t seqnum2, std::uint32_t position2, std::uint32_t length2,
                     std::int32_t distance = 0) {
  // Relative and absolute positions get the same value whatever the sequence number, so no index
  // is needed and printed positions are the arguments as given. The fixed E-value appears as
  // 1.00e-10 in the expected match lines.
  StoreMatch m;
  m.seqnum1 = seqnum1;
  m.relpos1 = position1;
  m.position1 = position1;
  m.length1 = length1;
  m.seqnum2 = seqnum2;
  m.relpos2 = position2;
  m.position2 = position2;
  m.length2 = length2;
  m.distance = distance;
  m.evalue = 1e-10;
  return m;
}

// Runs the chaining with the display's stream on a temporary file: the
// result code and what was written.
struct Chainrun {
  int rc;
  std::string output;
};

// fragmentsonly: the matches as a match file read for their fragments only
// hands them over (in the given order, sorted or not).
Chainrun chain(std::vector<StoreMatch> matches, const ChainOptions &options,
               std::uint32_t numofdbsequences = 4, bool fragmentsonly = false) {
  Matchdisplay display;
  // Match lines are padded to these widths, so the expected texts that show matches depend on
  // them.
  display.columnwidths = Columnwidths{2, 3, 3, 1, 1};
  display.outfp = std::tmpfile();
  EchoDescriptor descriptor;
  Chainrun run;
  if (fragmentsonly) {
    Trackedarray<Fragment> fragments;
    bool sorted = true;
    for (const StoreMatch &m : matches) {
      // The comparison has to come before the append, while the last element is still the previous
      // match; the empty check keeps size() - 1 from wrapping. Equal positions count as sorted:
      // 50, 50, 70 stays true, while 70, 50 gives false, and the flag then stays false.
      sorted =
          sorted && (fragments.empty() || fragments[fragments.size() - 1].startpos2 <= m.position2);
      fragments.append(16) = matchfragment(m, options.weightfactor);
    }
    run.rc = chainmatchfragments("-l 10 db", display, fragments, sorted, options);
  } else {
    // The table is this call's own copy, so any reordering by the chaining leaves the caller's
    // vector as it was, and a test can run the same vector twice.
    run.rc = chainstoredmatches("-l 10 db", display, matches.data(),
                                static_cast<std::uint32_t>(matches.size()), numofdbsequences,
                                options, descriptor);
  }
  // The stream was just written, so it must be repositioned before it is read. At most 8192 bytes
  // are kept; expected texts have to fit into that.
  std::rewind(display.outfp);
  char buffer[8192];
  std::size_t n = std::fread(buffer, 1, sizeof buffer, display.outfp);
  run.output.assign(buffer, n);
  std::fclose(display.outfp);
  return run;
}

ChainOptions globaloptions() {
  ChainOptions options;
  options.chainspec.chainkind = GLOBAL;
  return options;
}

TEST_F(Matchfiletest, WeightIsTheAbsoluteScoreTimesTheFactor) {
  ChainOptions options = globaloptions();
  options.silent = true;
  // lengths 10 and 10, distance 2: 20 - 6 = 14; hamming -2 the same in size
  EXPECT_EQ(chain({makematch(0, 0, 10, 0, 50, 10, 2)}, options).output,
            "# chain 0: length 1 score 14\n");
  EXPECT_EQ(chain({makematch(0, 0, 10, 0, 50, 10, -2)}, options).output,
            "# chain 0: length 1 score 14\n");
  // The factor scales the score after the distance is taken off: 0.5 * 14 = 7. Scaling the lengths
  // alone would give 10 - 6 = 4.
  options.weightfactor = 0.5;
  EXPECT_EQ(chain({makematch(0, 0, 10, 0, 50, 10, 2)}, options).output,
            "# chain 0: length 1 score 7\n");
}

TEST_F(Matchfiletest, NoMatchesNoOutput) {
  Chainrun run = chain({}, globaloptions());
  EXPECT_EQ(run.rc, 0);
  EXPECT_EQ(run.output, "");
}

TEST_F(Matchfiletest, ChainsWithTheirMatchLines) {
  Chainrun run =
      chain({makematch(0, 0, 10, 0, 50, 10), makematch(0, 20, 10, 0, 70, 10)}, globaloptions());
  EXPECT_EQ(run.rc, 0);
  // Each match scores 10 + 10 = 20. The second starts behind the first on both sides (20 after 9,
  // 70 after 59), so they form one chain of 20 + 20 = 40; the gaps between them cost nothing here.
  EXPECT_EQ(run.output,
            "# chain 0: length 2 score 40\n"
            "10    0   0   D 10    0  50   0    1.00e-10  20   100.00\n"
            "10    0  20   D 10    0  70   0    1.00e-10  20   100.00\n");
}

TEST_F(Matchfiletest, UnsortedMatchesAreSortedWithAMessage) {
  ChainOptions options = globaloptions();
  options.silent = true;
  options.showverbose = collectverbose;
  verboselines.clear();
  std::vector<StoreMatch> matches = {makematch(0, 20, 10, 0, 70, 10),
                                     makematch(0, 0, 10, 0, 50, 10)};
  Chainrun run = chain(matches, options);
  EXPECT_EQ(run.output, "# chain 0: length 2 score 40\n");
  ASSERT_FALSE(verboselines.empty());
  EXPECT_EQ(verboselines.front(), "input fragments are not yet sorted => sort them");
  // rfind from position 0 can only match at the very start, so this tests the prefix and leaves
  // the measured number open.
  EXPECT_EQ(verboselines.back().rfind("overall space peak: main=", 0), 0U);
}

// A match file chained without the matches' lines hands over its matches'
// fragments only: the same chains as from the matches, on seeded random
// tables (some unsorted, with ties in position2) of every chain kind.
TEST_F(Matchfiletest, FragmentsOnlyGiveTheSameChainsAsTheMatches) {
  std::mt19937 rng(1215);
  for (int round = 0; round < 60; round++) {
    std::vector<StoreMatch> matches;
    const std::uint32_t n = 1 + rng() % 300;
    for (std::uint32_t i = 0; i < n; i++) {
      const std::uint32_t length = 5 + rng() % 30;
      // The cast comes before the subtraction because the generator's values are unsigned and 0 -
      // 3 would wrap. The result runs from -3 to 3, so both signs of distance occur.
      const auto distance = static_cast<std::int32_t>(rng() % 7) - 3;
      matches.push_back(
          makematch(0, rng() % 5000, length, 0, (rng() % 500) * 10, length + rng() % 3, distance));
    }
    // Even rounds are sorted, odd ones stay as drawn. Ties may end up in any order, which does no
    // harm since both runs below get the same vector.
    if (round % 2 == 0) {
      std::sort(matches.begin(), matches.end(),
                [](const StoreMatch &a, const StoreMatch &b) { return a.position2 < b.position2; });
    }
    ChainOptions options = globaloptions();
    // Kind, sorting and factor follow the round modulo 7, 2 and 3. These share no divisor, so the
    // first 42 of the 60 rounds already meet every combination.
    options.chainspec.chainkind = static_cast<std::uint32_t>(round % 7);
    options.chainspec.minscore = 30;
    options.chainspec.bestnumber = 3;
    options.chainspec.percentaway = 20;
    options.silent = true;
    options.weightfactor = round % 3 == 0 ? 0.5 : 1.0;
    SCOPED_TRACE("round " + std::to_string(round));
    const Chainrun kept = chain(matches, options);
    // The 4 repeats the default, only to reach the last parameter.
    const Chainrun fragmentsonly = chain(matches, options, 4, true);
    EXPECT_EQ(fragmentsonly.rc, kept.rc);
    EXPECT_EQ(fragmentsonly.output, kept.output);
    // Two empty outputs would also be equal, so each round must print something for the comparison
    // to count.
    EXPECT_FALSE(kept.output.empty());
  }
}

// The verbose space peak of the fragments read alone holds at least the
// fragments: no table of matches to leave out (on a thread of its own, whose
// tracked space starts from nothing).
TEST_F(Matchfiletest, SpacePeakOfTheFragmentsAloneHoldsThem) {
  constexpr std::uint32_t n = 200000;
  verboselines.clear();
  std::thread run([] {
    Trackedarray<Fragment> fragments;
    for (std::uint32_t i = 0; i < n; i++) {
      // Positions rise by 30 with lengths of 20, so the fragments are already in order, as the
      // sorted flag passed below claims. The largest, 30 * 199999, still fits 32 bits.
      fragments.append(1024) = matchfragment(makematch(0, 30 * i, 20, 0, 30 * i, 20), 1.0);
    }
    Matchdisplay display;
    display.outfp = std::tmpfile();
    ChainOptions options = globaloptions();
    options.silent = true;
    options.showverbose = collectverbose;
    // EXPECT rather than ASSERT, so that a failure still reaches the fclose below.
    EXPECT_EQ(chainmatchfragments("-l 10 db", display, fragments, true, options), 0);
    std::fclose(display.outfp);
  });
  // The thread fills verboselines, so the list may be read only after the join.
  run.join();
  ASSERT_FALSE(verboselines.empty());
  double megabytes = -1.0;
  ASSERT_EQ(std::sscanf(verboselines.back().c_str(), "overall space peak: main=%lf MB", &megabytes),
            1)
      << verboselines.back();
  EXPECT_GE(megabytes, n * sizeof(Fragment) / 1048575.0) << verboselines.back();
}

TEST_F(Matchfiletest, WithinbordersChainsEachPairFromZero) {
  ChainOptions options = globaloptions();
  options.silent = true;
  options.withinborders = true;
  // Pairs (1,2), (0,1), (1,2), (0,1): two groups, pair (0,1) first.
  Chainrun run = chain({makematch(1, 0, 10, 2, 0, 10), makematch(0, 0, 12, 1, 0, 12),
                        makematch(1, 20, 10, 2, 20, 10), makematch(0, 30, 12, 1, 30, 12)},
                       options);
  EXPECT_EQ(run.rc, 0);
  // Pair (0,1) scores 24 + 24 = 48 and is printed first although it comes second in the input;
  // pair (1,2) scores 20 + 20 = 40. Chain numbers restart at 0 in each group.
  EXPECT_EQ(run.output,
            "# chain 0: length 2 score 48\n"
            "# chain 0: length 2 score 40\n");
  // Without -withinborders all four are chained together.
  options.withinborders = false;
  // Both matches start at 0 on both sides, so neither can follow the other, and the heavier one
  // stands alone: 12 + 12 = 24 against 20.
  EXPECT_EQ(chain({makematch(1, 0, 10, 2, 0, 10), makematch(0, 0, 12, 1, 0, 12)}, options).output,
            "# chain 0: length 1 score 24\n");
}

TEST_F(Matchfiletest, ChainFilesAndTheirNames) {
  const std::filesystem::path dir = matchfilescratch() / "chainfiles";
  std::filesystem::create_directories(dir);
  const std::string prefix = (dir / "c").string();
  ChainOptions options = globaloptions();
  options.outprefix = trackedcopy(prefix.c_str());
  {
    SCOPED_TRACE("one group: prefix-chain.chain");
    Chainrun run = chain({makematch(0, 0, 10, 0, 50, 10)}, options);
    EXPECT_EQ(run.rc, 0);
    // With a prefix set, the chain goes to its file and the display's stream stays empty.
    EXPECT_EQ(run.output, "");
    std::FILE *f = std::fopen((prefix + "-0.chain").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[1024];
    std::size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    EXPECT_EQ(std::string(text, n),
              "# args=-l 10 db\n# chain 0: length 1 score 20\n"
              "10    0   0   D 10    0  50   0    1.00e-10  20   100.00\n");
  }
  {
    SCOPED_TRACE("several pairs: the pair in the name");
    // This setting stays on for the blocks that follow. Their tables hold a single pair, and the
    // pair is then left out of the name.
    options.withinborders = true;
    Chainrun run = chain({makematch(1, 0, 10, 2, 0, 10), makematch(0, 0, 12, 1, 0, 12)}, options);
    EXPECT_EQ(run.rc, 0);
    EXPECT_TRUE(std::filesystem::exists(prefix + "-0-1-0.chain"));
    EXPECT_TRUE(std::filesystem::exists(prefix + "-1-2-0.chain"));
  }
  {
    SCOPED_TRACE("a chain file that cannot be opened");
    // The folder "missing" is never created, so opening the file has to fail.
    const std::string bad = (dir / "missing" / "c").string();
    options.outprefix = trackedcopy(bad.c_str());
    Chainrun run = chain({makematch(0, 0, 10, 0, 50, 10)}, options);
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(std::string(errormessagebuffer()),
              "cannot open file \"" + bad + "-0.chain\": No such file or directory");
  }
  {
    SCOPED_TRACE("a name of more than 259 characters");
    // The suffix "-0.chain" adds 8 characters: 252 + 8 = 260, one more than the longest name
    // allowed.
    const std::string longprefix(252, 'x');
    options.outprefix = trackedcopy(longprefix.c_str());
    Chainrun run = chain({makematch(0, 0, 10, 0, 50, 10)}, options);
    EXPECT_EQ(run.rc, -1);
    EXPECT_STREQ(errormessagebuffer(), "overflow when writing name of chainfile");
  }
  // Gives back the tracked copy of the prefix before the fixture compares the tracked space.
  options.outprefix.reset();
}

}  // namespace
