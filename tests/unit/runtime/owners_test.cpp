// The owners of tracked blocks, strings and tables: same accounting as the
// calls they replace, the caller's line in the leak report, and each kind of
// table released the way it was obtained.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/ownedtable.hpp"
#include "runtime/spacemanagement.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

namespace {

TEST(Trackedarray, GrowsInStepsAndKeepsItsCells) {
  const std::uint32_t before = getcurrentspace();
  {
    Trackedarray<std::uint32_t> array;
    EXPECT_EQ(array.get(), nullptr);
    for (std::uint32_t i = 0; i < 300; i++) {
      array.append(128) = 3 * i;
      // Full blocks of 128 cells, as the hand-grown arrays had them.
      EXPECT_EQ(array.allocated, (i / 128 + 1) * 128);
    }
    EXPECT_EQ(getcurrentspace(), before + 4 * 384);
    for (std::uint32_t i = 0; i < 300; i++) {
      ASSERT_EQ(array[i], 3 * i);
    }
    EXPECT_EQ(array.span().size(), 300U);
    array.reserve(10);  // never shrinks
    EXPECT_EQ(array.allocated, 384U);
    array.clear();
    EXPECT_EQ(array.size(), 0U);
    const std::vector<std::uint32_t> cells{7, 8, 9};
    array.assign(cells);
    EXPECT_EQ(std::vector<std::uint32_t>(array.begin(), array.end()), cells);
    Trackedarray<std::uint32_t> moved = std::move(array);
    EXPECT_EQ(array.get(), nullptr);
    EXPECT_EQ(array.allocated, 0U);
    EXPECT_EQ(moved.size(), 3U);
  }
  EXPECT_EQ(getcurrentspace(), before);
}

// The leak report names the line that grew the array, not the owner's header.
TEST(Trackedarray, LeakReportNamesTheCaller) {
  EXPECT_EXIT(
      {
        Trackedarray<char> array;
        array.append(512) = 'x';
        (void)array.space.release();
        checkspaceleak();
      },
      testing::ExitedWithCode(1),
      "^space leak: main memory for block not freed\n512 cells of size 1\nallocated: file "
      "\"owners_test.cpp\", line [0-9]+\n$");
}

// A full array whose next step would pass 2^32 cells is refused as a failed
// allocation naming the caller; the count must not wrap into a smaller block.
TEST(Trackedarray, CountBeyond32BitsIsAFailedAllocation) {
  EXPECT_EXIT(
      {
        Trackedarray<char> array;
        array.append(16) = 'x';
        array.allocated = UINT32_MAX - 8;  // as if grown that far
        array.nextfree = array.allocated;
        array.append(16) = 'y';
      },
      testing::ExitedWithCode(1),
      "^file \"owners_test.cpp\", line [0-9]+; reusespaceblock failed; cannot allocate "
      "4294967295 blocks of size 1; diagnosis: more cells than a 32-bit count holds, current "
      "number of allocated bytes is [0-9]+, .*\n$");
}

TEST(Trackedstring, CopiesAssignsAndReadsAsAString) {
  const std::uint32_t before = getcurrentspace();
  {
    Trackedstring empty;
    EXPECT_EQ(empty, nullptr);
    EXPECT_TRUE(empty.view().empty());
    Trackedstring name = trackedcopy("first");
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(getcurrentspace(), before + 6);
    name.assign("second.fa");
    EXPECT_EQ(name.view(), "second.fa");
    EXPECT_EQ(getcurrentspace(), before + 10);
    // Passed to a printf-style report as its pointer.
    EXPECT_EQ(reporterror(-3, "file \"%s\"", name), -3);
    EXPECT_STREQ(errormessagebuffer(), "file \"second.fa\"");
  }
  EXPECT_EQ(getcurrentspace(), before);
}

class Ownedtabletest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = testscratch() / "owners.bin";
    std::ofstream(path_, std::ios::binary) << "ACGTACGT";
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::filesystem::path path_;
};

// Each kind of table goes back where it came from: the map registry, the
// tracked memory, or nowhere for a borrowed view.
TEST_F(Ownedtabletest, EachKindIsReleasedItsWay) {
  const std::uint32_t space = getcurrentspace();
  const std::uint32_t mapped = getmappedbytes();
  Ownedtable<unsigned char> table;
  EXPECT_EQ(table, nullptr);
  table.adopt(Mappedfile::map(path_.c_str(), false));
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table.ismapped());
  EXPECT_EQ(table[3], 'T');
  EXPECT_EQ(getmappedbytes(), mapped + 8);

  table.adopt(Tracked<unsigned char>(16), 16);  // the mapping is released first
  EXPECT_EQ(getmappedbytes(), mapped);
  EXPECT_FALSE(table.ismapped());
  EXPECT_EQ(getcurrentspace(), space + 16);
  table.tracked().append(16) = 'x';  // a tracked table grows
  EXPECT_EQ(getcurrentspace(), space + 32);

  unsigned char local[4] = {1, 2, 3, 4};
  table.borrow(local);
  EXPECT_EQ(getcurrentspace(), space);
  EXPECT_TRUE(table.isborrowed());
  EXPECT_EQ(table[2], 3);

  Ownedtable<unsigned char> other;
  other.adopt(Mappedfile::map(path_.c_str(), false));
  table = std::move(other);
  EXPECT_EQ(other, nullptr);
  EXPECT_TRUE(table.ismapped());
  EXPECT_EQ(table.reset(), 0);
  EXPECT_EQ(getmappedbytes(), mapped);
  checkmemorymaps();
}

}  // namespace
