/*
 * Checks the values derived from a single StoreMatch, the growth of StoreMatchTable, and the
 * reading of the translation number from the flag. The sign of distance selects the kind of match:
 * zero is exact, negative hamming, positive edit. Table records are filled through the pointer
 * returned by appendstorematch and read back by index after the table has grown.
 */
#include "matches/storematch.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace ostrelin::engine;

namespace {

StoreMatch makematch(std::uint32_t length1, std::uint32_t length2, std::int32_t distance) {
  StoreMatch m;
  m.length1 = length1;
  m.length2 = length2;
  m.distance = distance;
  return m;
}

TEST(StoreMatch, ScoreAndIdentity) {
  struct Case {
    const char *name;
    std::uint32_t length1, length2;
    std::int32_t distance;
    std::int32_t score;
    double identity;
  };
  // The score is length1 + length2 - 3 * |distance|, negated for hamming matches: 5 + 5 - 12 = -2
  // for edit becomes 2 for hamming. The identity divides by the longer length, so 24 and 25 give
  // 96 in either order. Two empty instances would divide by zero and are defined as 0.
  const Case cases[] = {
      {"exact", 30, 30, 0, 60, 100.0},
      {"hamming", 24, 24, -2, -42, (1.0 - 2.0 / 24.0) * 100.0},
      {"edit", 24, 25, 1, 46, 96.0},
      {"edit, longer first", 25, 24, 1, 46, 96.0},
      {"distance above a third", 5, 5, 4, -2, 20.0},
      {"hamming above a third", 5, 5, -4, 2, 20.0},
      {"empty instances", 0, 0, 0, 0, 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StoreMatch m = makematch(c.length1, c.length2, c.distance);
    EXPECT_EQ(matchscore(m), c.score);
    EXPECT_DOUBLE_EQ(matchidentity(m), c.identity);
  }
}

TEST(StoreMatch, TableGrowsBy128AndKeepsRecords) {
  StoreMatchTable table;
  EXPECT_EQ(table.space.get(), nullptr);
  for (std::uint32_t i = 0; i < 128; i++) {
    StoreMatch *m = appendstorematch(table);
    m->matchidnumber = i;
    m->position1 = 3 * i;
  }
  EXPECT_EQ(table.allocated, 128U);
  EXPECT_EQ(table.nextfree, 128U);
  // The first append beyond the 128 slots, which makes the table grow.
  StoreMatch *m = appendstorematch(table);
  EXPECT_EQ(m->matchidnumber, 0U);  // a fresh slot is cleared
  m->matchidnumber = 128;
  EXPECT_EQ(table.allocated, 256U);
  EXPECT_EQ(table.nextfree, 129U);
  for (std::uint32_t i = 0; i < 129; i++) {
    ASSERT_EQ(table.space[i].matchidnumber, i);
  }
  for (std::uint32_t i = 0; i < 128; i++) {
    ASSERT_EQ(table.space[i].position1, 3 * i);
  }
  // A reserved slot is given back by decrementing nextfree.
  appendstorematch(table);
  // Giving back a slot leaves allocated as it is.
  table.nextfree--;
  EXPECT_EQ(table.nextfree, 129U);
  freestorematchtable(table);
  EXPECT_EQ(table.space.get(), nullptr);
  EXPECT_EQ(table.allocated, 0U);
  EXPECT_EQ(table.nextfree, 0U);
}

TEST(StoreMatch, TranslatedFlagIgnoresBit19) {
  struct Case {
    const char *name;
    std::uint32_t flag;
    bool translated;
  };
  // Table 11 is 8 + 2 + 1, so it still counts as translated through bits 16 and 17.
  const Case cases[] = {
      {"none", MATCHPALINDROMIC, false},
      {"table 1", 1U << 16, true},
      {"table 8 (bit 19 only)", 8U << 16, false},
      {"table 16 (bit 20)", 16U << 16, true},
      {"table 11", 11U << 16, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(istranslatedmatch(c.flag), c.translated);
  }
  EXPECT_EQ(gettransnum(11U << 16 | MATCHFRAMEBITA | 0x7F), 11U);
}

}  // namespace
