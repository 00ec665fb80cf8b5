/*
 * Checks the text line that echomatch writes for a StoreMatch, and the column widths that lay it
 * out. Expected lines come from two sources: literals spelled out byte by byte, and referenceline,
 * which rebuilds the line with printf conversions for random matches. Both are compared with the
 * result of echotext, which lets echomatch write to a memory stream and hands back the bytes. A
 * Matchdisplay carries the widths and the showmode flags into these calls. The width tests fill a
 * Columnwidths from a Multiseq, database first and query second, since the query call replaces the
 * columns of the second instance.
 */
#include "matches/echomatch.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "index/multiseq.hpp"

using namespace ostrelin::engine;

namespace {

// The text that echomatch writes for one match.
std::string echotext(const Matchdisplay &display, const StoreMatch &match) {
  char *buffer = nullptr;
  std::size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_NE(stream, nullptr);
  EXPECT_EQ(echomatch(stream, display, match), 0);
  // Closing flushes the stream and brings buffer and size up to date, so it has to come before
  // both are read. The memory stays allocated after the close and is released by the free below.
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

Matchdisplay makedisplay(Columnwidths widths, std::uint32_t showmode = 0) {
  Matchdisplay display;
  display.columnwidths = widths;
  display.showmode = showmode;
  return display;
}

// The first example match: exact, direct, E-value 1.5e-10.
StoreMatch examplematch() {
  StoreMatch m;
  m.length1 = 30;
  m.seqnum1 = 0;
  m.relpos1 = 100;
  m.length2 = 30;
  m.seqnum2 = 2;
  m.relpos2 = 250;
  m.distance = 0;
  m.evalue = 1.5e-10;
  return m;
}

// The values are widthlength, widthpos1, widthpos2, widthseqnum1 and widthseqnum2. They are
// minimum widths, so with narrow a relpos of 100 is printed as one separating blank plus " 100".
const Columnwidths narrow{2, 4, 4, 1, 1};
const Columnwidths wider{3, 5, 5, 2, 2};

TEST(Echomatch, LinesToTheByte) {
  struct Case {
    const char *name;
    Columnwidths widths;
    std::uint32_t showmode;
    StoreMatch match;
    std::string line;
  };
  std::vector<Case> cases;
  // Score 60 is 30 + 30 with no distance. Its column is one wider than widthlength, here 3, and
  // has a separating blank in front, which gives the two blanks before 60.
  cases.push_back({"exact match", narrow, 0, examplematch(),
                   "30    0  100   D 30    2  250   0    1.50e-10  60   100.00\n"});
  {
    StoreMatch m;
    m.length1 = 24;
    m.seqnum1 = 1;
    m.relpos1 = 57;
    m.flag = MATCHPALINDROMIC;
    m.length2 = 24;
    m.seqnum2 = 3;
    m.relpos2 = 1002;
    // A negative distance marks a hamming match and makes the score negative: -(24 + 24 - 3 * 2) =
    // -42. The identity is (1 - 2 / 24) * 100 = 91.67, and being below 100 it gets one blank more
    // than 100.00 would.
    m.distance = -2;
    m.evalue = 3.2e-4;
    cases.push_back({"hamming palindromic match", wider, 0, m,
                     " 24     1    57   P  24     3  1002  -2    3.20e-04  -42    91.67\n"});
    // The same record is reused. Its sequence numbers and relative positions keep their old
    // values, which must not show up because SHOWABSOLUTE prints position1 and position2 in their
    // place. The score is now 24 + 25 - 3 = 46 and the identity 1 - 1 / 25, or 96 percent.
    m.flag = 0;
    m.position1 = 1234;
    m.length2 = 25;
    m.position2 = 20001;
    m.distance = 1;
    m.evalue = 2.0e-120;
    cases.push_back({"absolute positions, three-digit exponent", wider, SHOWABSOLUTE, m,
                     " 24  1234   D  25 20001   1   2.00e-120   46    96.00\n"});
  }
  struct Evaluecase {
    const char *name;
    double evalue;
    // Includes the leading blanks, since these are what varies: four before a two-digit exponent
    // and three before a three-digit one, so that both end in the same column.
    const char *text;
  };
  // The extra blank is chosen from the value and not from the printed text. 9.999e-100 lies below
  // 1e-99 and gets no blank, but rounds to 1.00e-99, so this column is 11 characters wide where
  // the others have 12. Zero is below the limit too and needs its own test to get the blank.
  const Evaluecase evalues[] = {
      {"E-value 0", 0.0, "    0.00e+00"},
      {"E-value 1e-99", 1e-99, "    1.00e-99"},
      {"E-value 9.9e-100", 9.9e-100, "   9.90e-100"},
      {"E-value 9.999e-100 prints as 1.00e-99 without the blank", 9.999e-100, "   1.00e-99"},
      {"E-value 1", 1.0, "    1.00e+00"},
  };
  for (const auto &e : evalues) {
    StoreMatch m = examplematch();
    m.evalue = e.evalue;
    cases.push_back(
        {e.name, narrow, 0, m,
         std::string("30    0  100   D 30    2  250   0") + e.text + "  60   100.00\n"});
  }
  cases.push_back({"no score", narrow, SHOWNOSCORE, examplematch(),
                   "30    0  100   D 30    2  250   0    1.50e-10   100.00\n"});
  cases.push_back({"no identity", narrow, SHOWNOIDENTITY, examplematch(),
                   "30    0  100   D 30    2  250   0    1.50e-10  60\n"});
  cases.push_back({"no score, no identity", narrow, SHOWNOSCORE | SHOWNOIDENTITY, examplematch(),
                   "30    0  100   D 30    2  250   0    1.50e-10\n"});
  // SHOWNODIST and SHOWNOEVALUE are among these flags, yet the distance and the E-value are still
  // printed.
  cases.push_back({"settings that do not change the line", narrow,
                   SHOWDIRECT | SHOWPALINDROMIC | SHOWNODIST | SHOWNOEVALUE | SHOWFILE,
                   examplematch(), "30    0  100   D 30    2  250   0    1.50e-10  60   100.00\n"});
  {
    StoreMatch m = examplematch();
    // Six digits in a column of width 4 are written in full, and the rest of the line moves right
    // by two.
    m.relpos1 = 123456;
    cases.push_back({"value longer than its width", narrow, 0, m,
                     "30    0 123456   D 30    2  250   0    1.50e-10  60   100.00\n"});
  }
  {
    StoreMatch m;
    // One difference in 200000 gives (1 - 1 / 200000) * 100 = 99.9995. This is below 100, so the
    // blank is written, although two decimals round it to 100.00. The default widths are used
    // here, and length 200000 already exceeds its column of 5.
    m.length1 = m.length2 = 200000;
    m.relpos1 = 5;
    m.seqnum2 = 1;
    m.relpos2 = 17;
    m.distance = 1;
    m.evalue = 9.999e-100;
    cases.push_back({"identity 99.9995 printed as 100.00 keeps its blank", Columnwidths{}, 0, m,
                     "200000      0      5   D 200000      1     17   1   1.00e-99 399997    "
                     "100.00\n"});
  }
  struct Flagcase {
    const char *name;
    std::uint32_t flag;
    char mode;
  };
  // The letter of a translated match is 'F' plus 2 for frame bit A plus 1 for frame bit B, so A
  // alone gives 'H' and both give 'I'. The number above bit 16 decides whether a match counts as
  // translated; 8 does not, and then the choice falls back to 'P' or 'D'.
  const Flagcase flags[] = {
      {"translated, no frame bit, palindromic flag ignored", (1U << 16) | MATCHPALINDROMIC, 'F'},
      {"translated, frame bit B", (1U << 16) | MATCHFRAMEBITB, 'G'},
      {"translated, frame bit A", (11U << 16) | MATCHFRAMEBITA, 'H'},
      {"translated, both frame bits", (2U << 16) | MATCHFRAMEBITA | MATCHFRAMEBITB, 'I'},
      {"table 8 counts as untranslated", (8U << 16) | MATCHFRAMEBITA, 'D'},
      {"table 8, palindromic", (8U << 16) | MATCHPALINDROMIC, 'P'},
      {"other bits", MATCHQUERY | MATCHSELFPALINDROMIC | MATCHZEROIDENTITY | 0x7F, 'D'},
  };
  for (const auto &f : flags) {
    StoreMatch m = examplematch();
    m.flag = f.flag;
    cases.push_back(
        {f.name, narrow, 0, m,
         std::string("30    0  100   ") + f.mode + " 30    2  250   0    1.50e-10  60   100.00\n"});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echotext(makedisplay(c.widths, c.showmode), c.match), c.line);
  }
}

// The line built with printf conversions alone, as a reference for the
// hand-made integer conversions of the echo.
std::string referenceline(const Matchdisplay &d, const StoreMatch &m) {
  const Columnwidths &w = d.columnwidths;
  char buf[2048];
  int len = 0;
  auto add = [&](const char *fmt, auto... args) {
    // Each piece is appended at len, which grows by the length snprintf reports. The complete line
    // has to fit into buf: the random test keeps widths below 12, which leaves it far under 2048
    // bytes.
    len += std::snprintf(buf + len, sizeof(buf) - static_cast<std::size_t>(len), fmt, args...);
  };
  auto instance = [&](std::uint32_t pos, std::uint32_t seqnum, std::uint32_t relpos,
                      std::uint32_t wpos, std::uint32_t wseqnum) {
    if (d.showmode & SHOWABSOLUTE) {
      add(" %*lu", static_cast<int>(wpos), static_cast<unsigned long>(pos));
    } else {
      add("   ");
      add(" %*lu", static_cast<int>(wseqnum), static_cast<unsigned long>(seqnum));
      add(" %*lu", static_cast<int>(wpos), static_cast<unsigned long>(relpos));
    }
  };
  add("%*lu", static_cast<int>(w.widthlength), static_cast<unsigned long>(m.length1));
  instance(m.position1, m.seqnum1, m.relpos1, w.widthpos1, w.widthseqnum1);
  char mode = istranslatedmatch(m.flag)
                  ? static_cast<char>('F' + ((m.flag & MATCHFRAMEBITA) ? 2 : 0) +
                                      ((m.flag & MATCHFRAMEBITB) ? 1 : 0))
                  : ((m.flag & MATCHPALINDROMIC) ? 'P' : 'D');
  add("   %c ", mode);
  add("%*lu", static_cast<int>(w.widthlength), static_cast<unsigned long>(m.length2));
  instance(m.position2, m.seqnum2, m.relpos2, w.widthpos2, w.widthseqnum2);
  add(" %3ld", static_cast<long>(m.distance));
  // Compares the unrounded value, for the same reason as in the E-value cases above; testing the
  // printed exponent would give a different line for 9.999e-100.
  if (m.evalue >= 1e-99 || m.evalue == 0.0) add(" ");
  add("   %.2e", m.evalue);
  if (!(d.showmode & SHOWNOSCORE)) {
    add(" %*ld", static_cast<int>(w.widthlength + 1), static_cast<long>(matchscore(m)));
  }
  if (!(d.showmode & SHOWNOIDENTITY)) {
    if (matchidentity(m) < 100.0) add(" ");
    add("   %.2f", matchidentity(m));
  }
  add("\n");
  return std::string(buf, static_cast<std::size_t>(len));
}

TEST(Echomatch, RandomMatchesAgreeWithPrintf) {
  // The fixed seed makes a run repeatable, so the trial number printed on failure is enough to
  // find the match again.
  std::mt19937 rng(8);
  // Mixes single digits, values up to 99999, the three largest 32-bit values and the full range,
  // so that short, long and ten-digit numbers all meet the integer conversions.
  auto anyvalue = [&]() -> std::uint32_t {
    switch (rng() % 4) {
      case 0:
        return rng() % 10;
      case 1:
        return rng() % 100000;
      case 2:
        return 0xFFFFFFFFU - rng() % 3;
      default:
        return static_cast<std::uint32_t>(rng());
    }
  };
  for (int trial = 0; trial < 20000; trial++) {
    Matchdisplay d;
    // Widths run from 0 to 11, from no padding at all to one column more than the ten digits of
    // the largest unsigned value.
    auto width = [&] { return static_cast<std::uint32_t>(rng() % 12); };
    d.columnwidths = Columnwidths{width(), width(), width(), width(), width()};
    // Half of the trials use no flags. The others are masked to the three flags that referenceline
    // evaluates.
    d.showmode = rng() % 2 ? 0 : (rng() % 256) & (SHOWABSOLUTE | SHOWNOSCORE | SHOWNOIDENTITY);
    StoreMatch m;
    m.flag = static_cast<std::uint32_t>(rng());
    m.length1 = anyvalue();
    m.length2 = anyvalue();
    m.position1 = anyvalue();
    m.position2 = anyvalue();
    m.seqnum1 = anyvalue();
    m.seqnum2 = anyvalue();
    m.relpos1 = anyvalue();
    m.relpos2 = anyvalue();
    m.distance = static_cast<std::int32_t>(rng() % 3 == 0 ? anyvalue() : rng() % 21) - 10;
    // The most negative value has no positive counterpart in 32 bits, so it tests the sign
    // handling of the distance column.
    if (trial % 1000 == 0) m.distance = INT32_MIN;
    // The exponent reaches down to -399, about 1e-120, so values fall on both sides of the 1e-99
    // limit; a factor of 0 yields the zero E-value.
    m.evalue = std::ldexp(static_cast<double>(rng() % 1000), -static_cast<int>(rng() % 400));
    ASSERT_EQ(echotext(d, m), referenceline(d, m)) << trial;
  }
}

TEST(Echomatch, EachCallAppendsOneLineToTheStream) {
  char *buffer = nullptr;
  std::size_t size = 0;
  Matchdisplay display = makedisplay(narrow);
  display.outfp = open_memstream(&buffer, &size);
  ASSERT_NE(display.outfp, nullptr);
  StoreMatch m = examplematch();
  EXPECT_EQ(echomatch(display.outfp, display, m), 0);
  EXPECT_EQ(echomatch(display.outfp, display, m), 0);
  std::fclose(display.outfp);
  EXPECT_EQ(std::string(buffer, size),
            "30    0  100   D 30    2  250   0    1.50e-10  60   100.00\n"
            "30    0  100   D 30    2  250   0    1.50e-10  60   100.00\n");
  std::free(buffer);
}

TEST(Echomatch, HugeWidthsAreWrittenInFull) {
  Matchdisplay display = makedisplay(Columnwidths{300, 300, 4, 1, 1});
  std::string text = echotext(display, examplematch());
  // The terms follow the line: length1, three blanks, seqnum1, relpos1, the mode with its blanks,
  // length2, the second instance (3 + 2 + 5), distance, E-value with its extra blank, score in 301
  // columns plus a blank, identity, newline.
  EXPECT_EQ(text.size(), 300U + 3 + 2 + 301 + 5 + 300 + 10 + 4 + 12 + 302 + 9 + 1);
  EXPECT_EQ(text.substr(text.size() - 10), "   100.00\n");
}

TEST(Echomatch, ColumnWidthsFromTheDatabase) {
  struct Case {
    const char *name;
    std::uint32_t totallength, totalquerylength, numofsequences, numofquerysequences;
    Columnwidths expected;
  };
  // The position widths are the digits of x, the total length minus 1. The length width is one
  // digit less, held between 2 and 5: x = 999 gives 2, x = 1000 gives 3, and ten digits still give
  // 5. The sequence number widths are the digits of the sequence count, so 99 gives 2 and 100
  // gives 3. The query part is subtracted first: 1500 - 500 and 12 - 2 give the same widths as the
  // row for x = 999.
  const Case cases[] = {
      {"x = 0", 1, 0, 1, 0, {2, 1, 1, 1, 1}},
      {"x = 99", 100, 0, 9, 0, {2, 2, 2, 1, 1}},
      {"x = 999", 1000, 0, 10, 0, {2, 3, 3, 2, 2}},
      {"x = 1000", 1001, 0, 99, 0, {3, 4, 4, 2, 2}},
      {"x = 9999", 10000, 0, 100, 0, {3, 4, 4, 3, 3}},
      {"x = 10000", 10001, 0, 1, 0, {4, 5, 5, 1, 1}},
      {"x = 99999", 100000, 0, 1, 0, {4, 5, 5, 1, 1}},
      {"x = 100000", 100001, 0, 1, 0, {5, 6, 6, 1, 1}},
      {"x = 4294967294", 4294967295U, 0, 1, 0, {5, 10, 10, 1, 1}},
      {"query part left out", 1500, 500, 12, 2, {2, 3, 3, 2, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Multiseq db;
    db.totallength = c.totallength;
    db.totalquerylength = c.totalquerylength;
    db.numofsequences = c.numofsequences;
    db.numofquerysequences = c.numofquerysequences;
    Columnwidths widths;
    setdbcolumnwidths(widths, db);
    EXPECT_EQ(widths.widthlength, c.expected.widthlength);
    EXPECT_EQ(widths.widthpos1, c.expected.widthpos1);
    EXPECT_EQ(widths.widthpos2, c.expected.widthpos2);
    EXPECT_EQ(widths.widthseqnum1, c.expected.widthseqnum1);
    EXPECT_EQ(widths.widthseqnum2, c.expected.widthseqnum2);
  }
}

TEST(Echomatch, ColumnWidthsFromTheQuery) {
  Multiseq db, query;
  db.totallength = 1001;
  db.numofsequences = 5;
  query.totallength = 12345;
  query.numofsequences = 100;
  Columnwidths widths;
  setdbcolumnwidths(widths, db);
  // Must follow the database call, which sets both instances. widthlength stays at 3 from the
  // database, although a length of 12345 alone would give 4.
  setquerycolumnwidths(widths, query);
  EXPECT_EQ(widths.widthlength, 3U);
  EXPECT_EQ(widths.widthpos1, 4U);
  EXPECT_EQ(widths.widthpos2, 5U);
  EXPECT_EQ(widths.widthseqnum1, 1U);
  EXPECT_EQ(widths.widthseqnum2, 3U);
}

TEST(Echomatch, DefaultsOfTheDisplay) {
  Matchdisplay display;
  EXPECT_EQ(display.columnwidths.widthlength, 5U);
  EXPECT_EQ(display.columnwidths.widthpos1, 6U);
  EXPECT_EQ(display.columnwidths.widthpos2, 6U);
  EXPECT_EQ(display.columnwidths.widthseqnum1, 3U);
  EXPECT_EQ(display.columnwidths.widthseqnum2, 3U);
  EXPECT_EQ(display.sortmode, SORTMODEUNDEFINED);
  EXPECT_EQ(display.bestmode, BESTMODEALL);
}

}  // namespace
