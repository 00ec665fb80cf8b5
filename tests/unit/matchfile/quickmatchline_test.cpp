// The quick reading of match lines: which lines it takes (those of the form the
// search tool writes) and which it leaves to the full reading, and, on seeded
// random lines of that form and of forms around it, that every line it takes
// is one the full reading takes too, with the same instances and distance.
#include "matchfile/quickmatchline.hpp"

#include <random>
#include <string>
#include <vector>

#include "matches/matchdisplay.hpp"
#include "matchfile/matchfragment.hpp"
#include "matchfile/readmatchfile.hpp"
#include "unit/matchfile/matchfiletestsupport.hpp"

using namespace ostrelin::engine;

namespace {

// The arguments line over the DNA index db (sequences of 100, 50 and 80
// symbols: starts 0, 101 and 152, 232 positions).
std::string argsline(const std::string &options) {
  return "# args=" + options + " " + scratchpath("db") + "\n";
}

// Reads a file of the arguments line and lines with the full reading into
// info: the reader's result.
int readfull(const std::string &options, const std::string &lines, MatchFileInfo &info) {
  const std::string path = writescratch("quick.match", argsline(options) + lines);
  return readmatchfile(nullptr, info, 0, nullptr, path.c_str(), nullptr, false, nullptr);
}

Quickmatchlayout layoutof(const MatchFileInfo &info) {
  const std::uint32_t mode = info.matchdisplay.showmode;
  return {(mode & SHOWABSOLUTE) != 0, (mode & SHOWNOSCORE) == 0, (mode & SHOWNOIDENTITY) == 0,
          info.matchdisplay.dbmultiseq, info.matchdisplay.dbmultiseq};
}

bool quick(const std::string &line, const Quickmatchlayout &layout, Quickmatch *match) {
  // As the line reader hands it over: the newline behind the line.
  const std::string text = line + "\n";
  return quickmatchline(text.data(), line.size(), layout, match);
}

struct Quickcase {
  const char *name;
  const char *options;
  std::string line;
  bool taken;
  Quickmatch expected;  // where taken: position1, length1, position2, length2, distance
};

#ifdef OSTRELIN_QUICKMATCHLINE
TEST_F(Matchfiletest, QuickReadingTakesTheCommonLinesAndLeavesTheRest) {
  const char *rel = "-l 20";
  const char *absolute = "-l 20 -absolute";
  const char *bare = "-l 20 -noscore -noidentity";
  const std::string good = "  30    0    10   D   30    1     5   0    1.50e-10    60   100.00";
  const std::vector<Quickcase> cases = {
      {"relative positions", rel, good, true, {10, 30, 106, 30, 0}},
      {"every mode character",
       rel,
       "  30    2    10   P   31    0     5   0    1.50e-10    60   100.00",
       true,
       {162, 30, 5, 31, 0}},
      {"hamming distance",
       rel,
       "  25    2     3   D   27    2    20  -1    1.00e-10    49    96.00",
       true,
       {155, 25, 172, 27, -1}},
      {"nine digits",
       rel,
       "  30    0 123456789   D   30    0     5   0    1.5e-10    60   100.00",
       true,
       {123456789, 30, 5, 30, 0}},
      {"one separating space",
       rel,
       "30 0 10 D 30 1 5 7 1e-10 60 100.00",
       true,
       {10, 30, 106, 30, 7}},
      {"columns after the identity", rel, good + " more 7", true, {10, 30, 106, 30, 0}},
      {"carriage return", rel, good + "\r", true, {10, 30, 106, 30, 0}},
      {"signed E-value, score, identity",
       rel,
       "30 0 10 D 30 1 5 0 -1e-10 +60 -0.5",
       true,
       {10, 30, 106, 30, 0}},
      {"absolute positions",
       absolute,
       "  30    10   D   30    106   0    1.50e-10    60   100.00",
       true,
       {10, 30, 106, 30, 0}},
      {"without score and identity",
       bare,
       "  30    0    10   D   30    1     5   0    1.50e-10",
       true,
       {10, 30, 106, 30, 0}},
      // Left to the full reading, which reads some of them and refuses others.
      {"ten digits",
       rel,
       "  30    0 1234567890   D   30    0     5   0    1.5e-10    60   100.00",
       false,
       {}},
      {"leading plus",
       rel,
       "  +30    0    10   D   30    1     5   0    1.50e-10    60   100.00",
       false,
       {}},
      {"tab in a column",
       rel,
       "  30    0\t   10   D   30    1     5   0    1.50e-10    60   100.00",
       false,
       {}},
      {"letter after a number",
       rel,
       "  30    0    10x  D   30    1     5   0    1.50e-10    60   100.00",
       false,
       {}},
      {"minus on a length",
       rel,
       "  -30    0   10   D   30    1     5   0    1.50e-10    60   100.00",
       false,
       {}},
      {"plus on the distance",
       rel,
       "  30    0   10   D   30    1     5  +0    1.50e-10    60   100.00",
       false,
       {}},
      {"sequence that does not exist",
       rel,
       "  30    3    10   D   30    1     5   0    1.50e-10    60   100.00",
       false,
       {}},
      {"length 0",
       rel,
       "   0    0    10   D   30    1     5   0    1.50e-10    60   100.00",
       false,
       {}},
      {"other mode character",
       rel,
       "  30    0    10   d   30    1     5   0    1.50e-10    60   100.00",
       false,
       {}},
      {"E-value not a number",
       rel,
       "  30    0    10   D   30    1     5   0    inf    60   100.00",
       false,
       {}},
      {"identity missing",
       rel,
       "  30    0    10   D   30    1     5   0    1.50e-10    60",
       false,
       {}},
      {"shorter than 16 bytes", rel, "30 0 1 D 30 1 5 0", false, {}},
      {"128 bytes", rel, good + std::string(128 - good.size(), ' '), false, {}},
      {"position beyond the sequences",
       absolute,
       "  30    500   D   30    106   0    1.50e-10    60   100.00",
       false,
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MatchFileInfo info;
    ASSERT_EQ(readfull(c.options, "", info), 0);
    Quickmatch q{};
    ASSERT_EQ(quick(c.line, layoutof(info), &q), c.taken);
    if (c.taken) {
      EXPECT_EQ(q.position1, c.expected.position1);
      EXPECT_EQ(q.length1, c.expected.length1);
      EXPECT_EQ(q.position2, c.expected.position2);
      EXPECT_EQ(q.length2, c.expected.length2);
      EXPECT_EQ(q.distance, c.expected.distance);
    }
  }
}
#endif

// A column of a random line: mostly what the search tool writes, sometimes a
// form around it (signs, leading zeros, more digits, a tab, a letter, an
// empty or doubled column).
std::string randomcolumn(std::mt19937_64 &rng, std::uint32_t digits, bool small) {
  auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  std::string number;
  const std::uint32_t count = 1 + pick(digits);
  for (std::uint32_t i = 0; i < count; i++) {
    number += static_cast<char>('0' + pick(10));
  }
  if (small) {
    // A sequence number (3: one that does not exist), or a position within them.
    number = std::to_string(digits == 1 ? pick(4) : pick(260));
  }
  switch (pick(120)) {
    case 0:
      return number.insert(0, "-");
    case 1:
      return number.insert(0, "+");
    case 2:
      return number.insert(0, "0");
    case 3:
      return number + "7654321";
    case 4:
      return number.insert(0, "\t");
    case 5:
      return number + "x";
    case 6:
      return "";
    case 7:
      return number + " " + number;
    case 8:
      return "0";
    default:
      return number;
  }
}

std::string randomline(std::mt19937_64 &rng, const Quickmatchlayout &layout) {
  auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  auto blanks = [&] { return std::string(1 + pick(5), ' '); };
  std::vector<std::string> columns;
  for (int instance = 0; instance < 2; instance++) {
    columns.push_back(randomcolumn(rng, 3, false));  // length
    if (!layout.absolute) {
      columns.push_back(randomcolumn(rng, 1, true));  // seqnum
    }
    // An absolute position mostly within the sequences.
    columns.push_back(randomcolumn(rng, 9, layout.absolute && pick(4) != 0));
    if (instance == 0) {
      const char modes[] = "DFGHIPdX";
      columns.push_back(std::string(1, modes[pick(sizeof modes - 1)]));
    }
  }
  std::string distance = randomcolumn(rng, 2, false);
  columns.push_back(pick(6) == 0 ? distance.insert(0, "-") : distance);
  const char *evalues[] = {"1.50e-10", "3.2e+01", "0.00e+00", "-1e-5", "+2e3",
                           ".5",       "inf",     "e5",       "1e999"};
  columns.push_back(evalues[pick(3) != 0 ? 0 : pick(sizeof evalues / sizeof evalues[0])]);
  if (layout.withscore) {
    columns.push_back(randomcolumn(rng, 4, false));
  }
  if (layout.withidentity) {
    const char *identities[] = {"100.00", "96.15", "0.00", "-3", "+7", "x", "1e2", "0x1p3"};
    columns.push_back(
        identities[pick(3) != 0 ? 0 : pick(sizeof identities / sizeof identities[0])]);
  }
  if (pick(20) == 0) {
    columns.resize(pick(static_cast<std::uint32_t>(columns.size())));  // a line cut short
  }
  std::string line;
  for (const auto &column : columns) {
    line += blanks() + column;
  }
  if (pick(10) == 0) {
    line += std::string(pick(80), ' ');
  }
  return line;
}

// Every line the quick reading takes, the full reading takes with the same
// instances and distance; read for its fragments alone, the file then gives
// the fragments of the full reading's matches.
TEST_F(Matchfiletest, QuickReadingAgreesWithTheFullReadingOnRandomLines) {
  std::mt19937_64 rng(20261215);
  for (const char *options : {"-l 20", "-l 20 -absolute", "-l 20 -noscore -noidentity"}) {
    SCOPED_TRACE(options);
    MatchFileInfo layoutinfo;
    ASSERT_EQ(readfull(options, "", layoutinfo), 0);
    const Quickmatchlayout layout = layoutof(layoutinfo);
    std::string taken;
    std::vector<Quickmatch> expected;
    std::uint32_t lines = 0;
    for (; lines < 20000; lines++) {
      const std::string line = randomline(rng, layout);
      Quickmatch q{};
      if (quick(line, layout, &q)) {
        taken += line + "\n";
        expected.push_back(q);
      }
    }
#ifdef OSTRELIN_QUICKMATCHLINE
    // About a fifth of the random lines are of the common form.
    EXPECT_GT(expected.size(), lines / 8);
#endif
    MatchFileInfo full;
    ASSERT_EQ(readfull(options, taken, full), 0) << errormessagebuffer();
    ASSERT_EQ(full.matchtab.nextfree, expected.size());
    for (std::uint32_t i = 0; i < full.matchtab.nextfree; i++) {
      const StoreMatch &m = full.matchtab.space[i];
      const Quickmatch &q = expected[i];
      ASSERT_EQ(m.position1, q.position1) << "line " << i;
      ASSERT_EQ(m.length1, q.length1) << "line " << i;
      ASSERT_EQ(m.position2, q.position2) << "line " << i;
      ASSERT_EQ(m.length2, q.length2) << "line " << i;
      ASSERT_EQ(m.distance, q.distance) << "line " << i;
    }
    MatchFileInfo fragments;
    fragments.fragmentsonly = true;
    fragments.evaluesunused = true;
    fragments.weightfactor = 0.75;
    const std::string path = scratchpath("quick.match");
    ASSERT_EQ(readmatchfile(nullptr, fragments, 0, nullptr, path.c_str(), nullptr, false, nullptr),
              0);
    ASSERT_EQ(fragments.fragments.size(), full.matchtab.nextfree);
    for (std::uint32_t i = 0; i < full.matchtab.nextfree; i++) {
      const Fragment f = matchfragment(full.matchtab.space[i], 0.75);
      const Fragment &g = fragments.fragments[i];
      ASSERT_TRUE(f.startpos1 == g.startpos1 && f.endpos1 == g.endpos1 &&
                  f.startpos2 == g.startpos2 && f.endpos2 == g.endpos2 && f.weight == g.weight)
          << "line " << i;
    }
  }
}

}  // namespace
