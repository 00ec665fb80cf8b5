/*
 * Checks error reporting and the counted allocator by what a caller can observe: result codes, the
 * shared message buffer, the number of bytes in use and its peak. Refusals that end the process
 * run in death tests, where a child process writes the message to stderr and exits with code 1, so
 * the parent's counters and buffer are untouched. Byte counts are compared with a value read at
 * the start of the test, because other blocks may still be counted. The tracing test needs a child
 * that starts the program anew and sets the switch before its first allocation.
 */
#include "runtime/spacemanagement.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/error.hpp"

using namespace ostrelin::engine;

namespace {

TEST(ErrorReporting, BufferBoundaryAndSwitches) {
  // 1023 characters and the terminating null fill 1024 bytes. One character more ends the process
  // instead of being cut off.
  std::string fits(1023, 'x');
  EXPECT_EQ(reporterror(-7, "%s", fits.c_str()), -7);
  EXPECT_EQ(std::string(errormessagebuffer()), fits);
  std::string toolong(1024, 'x');
  EXPECT_EXIT((void)reporterror(-1, "%s", toolong.c_str()), testing::ExitedWithCode(1),
              "^file spacemanagement_test.cpp, line [0-9]+: space for errormessage too small\n$");
  struct Case {
    const char *value;  // null: unset
    int rc;
  };
  // The value is compared exactly, so a capital letter or a trailing blank is refused. An unset
  // variable counts as off, but one set to the empty text is an error.
  const Case cases[] = {{nullptr, 0}, {"on", 1}, {"off", 0}, {"ON", -1}, {"on ", -1}, {"", -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("OSTRELINTESTSWITCH");
    } else {
      setenv("OSTRELINTESTSWITCH", c.value, 1);
    }
    EXPECT_EQ(checkonoff("OSTRELINTESTSWITCH"), c.rc);
    if (c.rc < 0) {
      EXPECT_STREQ(errormessagebuffer(),
                   "environment variable OSTRELINTESTSWITCH must set \"on\" or \"off\"");
    }
  }
  EXPECT_EXIT(notsupposedtooccur(), testing::ExitedWithCode(1),
              "^spacemanagement_test.cpp: line [0-9]+: This case is not supposed to occur\n$");
}

TEST(TrackedMemory, ResizeKeepsCountsAndRecordsTheResizeSite) {
  std::uint32_t before = getcurrentspace();
  char *block = static_cast<char *>(allocspace(nullptr, 8, 3));
  // The count is cell size times number of cells: 8 * 3 = 24 here, then 8 * 2 = 16 after the
  // resize, which replaces the old size and does not add to it.
  EXPECT_EQ(getcurrentspace(), before + 24);
  block = static_cast<char *>(allocspace(block, 8, 2));  // shrinking stays in place
  EXPECT_EQ(getcurrentspace(), before + 16);
  block = static_cast<char *>(allocspace(block, 1, 1 << 20));  // growing moves it
  EXPECT_EQ(getcurrentspace(), before + (1u << 20));
  EXPECT_GE(getspacepeak(), before + (1u << 20));
  std::uint32_t peak = getspacepeak();
  freespaceviaptr(block);
  EXPECT_EQ(getcurrentspace(), before);
  EXPECT_EQ(getspacepeak(), peak);  // the peak never decreases
  {
    // The inner scope ends before the last check, so both owners must have given their bytes back
    // by then.
    Tracked<int> owned(10);
    owned.resize(20);
    owned[19] = 1;
    Trackedstring copy = trackedcopy("abc");
    EXPECT_STREQ(copy.get(), "abc");
  }
  EXPECT_EQ(getcurrentspace(), before);
}

TEST(TrackedMemory, FatalReleases) {
  EXPECT_EXIT(
      freespaceviaptr(nullptr), testing::ExitedWithCode(1),
      "^freespaceviaptr\\(file=spacemanagement_test.cpp,line=[0-9]+\\): Cannot free NULL-ptr\n$");
  EXPECT_EXIT(
      {
        void *p = allocspace(nullptr, 4, 4);
        freespaceviaptr(p);
        freespaceviaptr(p);
      },
      testing::ExitedWithCode(1),
      "^freespaceviaptr\\(file=spacemanagement_test.cpp,line=[0-9]+\\):  cannot find space "
      "block\n$");
  // The size must not be computed in 32 bits: UINT32_MAX * UINT32_MAX would wrap to 1 and the
  // request would succeed.
  EXPECT_EXIT((void)allocspace(nullptr, UINT32_MAX, UINT32_MAX), testing::ExitedWithCode(1),
              "^file \"spacemanagement_test.cpp\", line [0-9]+; addnewspaceblock failed; cannot "
              "allocate 4294967295 blocks of size 4294967295; diagnosis: not enough space for the "
              "space block, current number of allocated bytes is [0-9]+, .*\n$");
  // A stack address was never handed out by allocspace, so looking it up for a resize fails.
  int local = 0;
  EXPECT_EXIT((void)allocspace(&local, 4, 4), testing::ExitedWithCode(1),
              "^file \"spacemanagement_test.cpp\", line [0-9]+; reusespaceblock failed; cannot "
              "allocate 4 blocks of size 4; diagnosis: cannot find space block, current number of "
              "allocated bytes is [0-9]+, .*\n$");
}

TEST(TrackedMemory, LeakCheckReportsTheLowestBlock) {
  EXPECT_EXIT(
      {
        void *a = allocspace(nullptr, 4, 5);
        void *b = allocspace(nullptr, 2, 7);
        if (b < a) {  // report only names the lower address; keep that one 5x4
          std::swap(a, b);
        }
        (void)b;
        checkspaceleak();
      },
      testing::ExitedWithCode(1),
      "^space leak: main memory for block not freed\n[57] cells of size [42]\nallocated: file "
      "\"spacemanagement_test.cpp\", line [0-9]+\n$");
  // The && evaluates from left to right, so the peak is read after the leak check has returned.
  EXPECT_EXIT(
      {
        if (checkspaceleak() == 0 && getspacepeak() == 0) {
          std::exit(0);
        }
        std::exit(2);
      },
      testing::ExitedWithCode(0), "");
}

// Traces one allocation and its release; both lines show the count including
// the block (after allocating, before releasing), or the exit code is 3.
void traceonce() {
  setenv("TARSILSPACEMONITOR", "on", 1);
  testing::internal::CaptureStdout();
  void *p = allocspace(nullptr, 8, 3);
  freespaceviaptr(p);
  std::string out = testing::internal::GetCapturedStdout();
  // A death test matches stderr, but the trace goes to stdout, so the captured text is copied
  // over.
  std::fputs(out.c_str(), stderr);
  // find gives the allocation line and rfind the release line. Adding 9, the length of "bytes is
  // ", places atol on the first digit of each count.
  std::size_t first = out.find("bytes is ");
  std::size_t second = out.rfind("bytes is ");
  std::exit(std::atol(out.c_str() + first + 9) == std::atol(out.c_str() + second + 9) ? 0 : 3);
}

TEST(TrackedMemory, MonitorTracesAllocationAndRelease) {
  // The monitor is settled once per process: run in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      traceonce(), testing::ExitedWithCode(0),
      "^file \"spacemanagement_test.cpp\", line [0-9]+; allocspace okay; allocated 3 blocks of "
      "size 8; current number of allocated bytes is [0-9]+\nfile "
      "\"spacemanagement_test.cpp\", line [0-9]+; free okay; free 3 blocks of size 8; current "
      "number of allocated bytes is [0-9]+\n$");
  // The bad value is noticed at the first allocation, which ends the process before a block is
  // returned.
  EXPECT_EXIT(
      {
        setenv("TARSILSPACEMONITOR", "ON", 1);
        (void)allocspace(nullptr, 1, 1);
      },
      testing::ExitedWithCode(1),
      "^environment variable TARSILSPACEMONITOR must set \"on\" or \"off\"\n$");
}

}  // namespace
