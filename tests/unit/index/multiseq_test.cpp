/*
 * Checks the arithmetic that turns positions in a concatenated text into sequence numbers and
 * offsets, and sequence numbers into starts, ends and lengths. A struct built from a list of
 * separator positions fills in a few fields by hand, so no index is read. With separators 3 and 7
 * and length 10, the sequences occupy 0 to 2, 4 to 6 and 8 to 9. Hand-written rows cover borders
 * and errors, and a linear count checks the lookup on generated lists.
 */
#include "index/multiseq.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error.hpp"

using namespace ostrelin::engine;

namespace {

// A Multiseq over the given separators (no tables but ssptab).
struct Fakemultiseq {
  // ms points into this vector, so it must not change while ms is in use. Being declared first, it
  // is also destroyed after ms.
  std::vector<std::uint32_t> separators;
  Multiseq ms;
  Fakemultiseq(std::vector<std::uint32_t> seps, std::uint32_t totallength)
      : separators(std::move(seps)) {
    initmultiseq(ms);
    ms.ssptab.borrow(separators.empty() ? nullptr : separators.data());
    ms.numofseparators = static_cast<std::uint32_t>(separators.size());
    ms.numofsequences = ms.numofseparators + 1;
    ms.totallength = totallength;
  }
};

TEST(Multiseq, Recordnumbers) {
  struct Case {
    const char *name;
    std::vector<std::uint32_t> separators;
    std::uint32_t totallength;
    std::uint32_t position;
    std::int64_t expected;
    const char *message;
  };
  const Case cases[] = {
      {"first sequence", {3}, 6, 0, 0, ""},
      {"separator belongs to the sequence it ends", {3}, 6, 3, 0, ""},
      {"second sequence", {3}, 6, 4, 1, ""},
      {"last position", {3}, 6, 5, 1, ""},
      {"behind the end", {3}, 6, 6, -1, "cannot find position 6"},
      {"three separators, separator", {3, 7, 10}, 14, 7, 1, ""},
      {"three separators, after separator", {3, 7, 10}, 14, 8, 2, ""},
      {"three separators, last", {3, 7, 10}, 14, 11, 3, ""},
      {"three separators, start", {3, 7, 10}, 14, 0, 0, ""},
      {"three separators, third separator", {3, 7, 10}, 14, 10, 2, ""},
      {"single sequence has no bound check", {}, 5, 99, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fakemultiseq fake(c.separators, c.totallength);
    // Rows that succeed expect an empty message, so text left by an earlier failure has to go
    // first.
    errormessagebuffer()[0] = '\0';
    EXPECT_EQ(getseqnum(fake.ms, c.position), c.expected);
    EXPECT_STREQ(errormessagebuffer(), c.message);
  }
}

// Brute force: the record of p is the number of separators before p.
TEST(Multiseq, RecordnumbersAgainstLinearScan) {
  std::uint32_t seed = 12345;
  // The comma operator advances the seed, then returns 15 of its upper bits. The fixed seed gives
  // the same lists on every run.
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 200; round++) {
    std::vector<std::uint32_t> seps;
    std::uint32_t pos = 0;
    std::uint32_t numofseps = next() % 12;
    for (std::uint32_t i = 0; i < numofseps; i++) {
      // A step of at least 1 keeps the separators strictly ascending; a step of exactly 1 after
      // another separator makes an empty sequence.
      pos += 1 + next() % 5;
      seps.push_back(pos);
    }
    std::uint32_t totallength = pos + 1 + next() % 5;
    Fakemultiseq fake(seps, totallength);
    for (std::uint32_t p = 0; p < totallength; p++) {
      std::int64_t expected = 0;
      for (auto s : seps) {
        // Strictly less, because a separator belongs to the sequence it ends.
        if (s < p) {
          expected++;
        }
      }
      ASSERT_EQ(getseqnum(fake.ms, p), expected) << "position " << p;
    }
  }
}

TEST(Multiseq, Relativepositions) {
  Fakemultiseq fake({3}, 6);
  struct Case {
    std::uint32_t position, seqnum, relpos;
  };
  // The offset counts from the sequence's start: position 4 is 0 in sequence 1, which starts
  // behind the separator at 3.
  const Case cases[] = {{0, 0, 0}, {3, 0, 3}, {4, 1, 0}, {5, 1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.position);
    Seqrelpos pair{};
    ASSERT_EQ(getseqnumrelpos(fake.ms, &pair, c.position), 0);
    EXPECT_EQ(pair.seqnum, c.seqnum);
    EXPECT_EQ(pair.relpos, c.relpos);
  }
  Seqrelpos pair{};
  EXPECT_EQ(getseqnumrelpos(fake.ms, &pair, 6), -1);
  EXPECT_STREQ(errormessagebuffer(), "cannot find position 6");
}

TEST(Multiseq, Sequencestarts) {
  Fakemultiseq fake({3, 7}, 10);
  // Any value but 0, so that the first call must really store the start.
  std::uint32_t start = 99;
  ASSERT_EQ(getsequencestart(fake.ms, 0, &start), 0);
  EXPECT_EQ(start, 0u);
  ASSERT_EQ(getsequencestart(fake.ms, 2, &start), 0);
  EXPECT_EQ(start, 8u);
  EXPECT_EQ(getsequencestart(fake.ms, 3, &start), -1);
  EXPECT_STREQ(errormessagebuffer(), "unit 3 does not exist");
  EXPECT_EQ(getsequenceend(fake.ms, 1), 6u);
  EXPECT_EQ(getsequencelength(fake.ms, 2), 2u);
}

TEST(Multiseq, Lengthstatistics) {
  struct Case {
    const char *name;
    std::vector<std::uint32_t> separators;
    std::uint32_t totallength;
    Sequencelengthstats expected;
  };
  // Separators do not count towards lengths. With 2, 5 and 8 in a text of 10, the lengths are 2,
  // 2, 2 and 1: the average is 7 / 4, and the maximum is credited to sequence 0, the first of
  // three equals.
  const Case cases[] = {
      {"one sequence", {}, 7, {7, 0, 7, 0, 7.0}},
      {"first extreme wins", {2, 5, 8}, 10, {1, 3, 2, 0, 7.0 / 4}},
      {"lengths 3 and 2", {3}, 6, {2, 1, 3, 0, 2.5}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fakemultiseq fake(c.separators, c.totallength);
    Sequencelengthstats stats{};
    ASSERT_EQ(getsequencelengthstats(fake.ms, &stats), 0);
    EXPECT_EQ(stats.minlength, c.expected.minlength);
    EXPECT_EQ(stats.minlengthseqnum, c.expected.minlengthseqnum);
    EXPECT_EQ(stats.maxlength, c.expected.maxlength);
    EXPECT_EQ(stats.maxlengthseqnum, c.expected.maxlengthseqnum);
    EXPECT_DOUBLE_EQ(stats.averagelength, c.expected.averagelength);
  }
}

}  // namespace
