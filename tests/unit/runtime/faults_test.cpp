// Faults that end the run with a report: exhausted memory in a standard
// container, and a mapped file that cannot be read any more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "runtime/allocationfailure.hpp"
#include "runtime/mapfault.hpp"
#include "runtime/memorymap.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by a macro, Clang through __has_feature. That query sits in an
// #if of its own because a preprocessor without __has_feature could not parse it.
#define OSTRELIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRELIN_ASAN 1
#endif
#endif

namespace {

TEST(Faults, OperatorNewFailureEndsWithTheAllocationReport) {
#ifdef OSTRELIN_ASAN
  GTEST_SKIP() << "AddressSanitizer reports a failed operator new itself";
#else
  // The block runs in a child process, so the new handler is not left installed for other tests.
  // Writing and printing a byte of the block keeps the compiler from dropping the allocation.
  EXPECT_EXIT(
      {
        std::set_new_handler(untrackedallocationfailure);
        volatile std::size_t huge = std::size_t{1} << 62;
        char *block = new char[huge];
        block[0] = 1;
        std::printf("%d\n", block[0]);
      },
      testing::ExitedWithCode(1),
      "^operator new failed; diagnosis: not enough space for an untracked block, current number "
      "of allocated bytes is [0-9]+, Cannot allocate memory\n$");
#endif
}

TEST(Faults, ShortenedMappedFileIsAReadError) {
  namespace fs = std::filesystem;
  fs::path path = testscratch() / "mapfault";
  std::ofstream(path, std::ios::binary) << std::string(3 * 65536, 'a');
  // Exit code 0 at the end makes the test fail if the mapping fails or the read succeeds, since 1
  // is expected.
  EXPECT_EXIT(
      {
        installmapfaulthandler("prog");
        std::uint32_t size = 0;
        auto *base = static_cast<volatile char *>(creatememorymap(path.c_str(), false, &size));
        if (base != nullptr) {
          // The mapping keeps its old length of 196608 bytes, but no file data lies behind it now,
          // so touching its last byte faults. The volatile pointer makes sure that the read takes
          // place.
          fs::resize_file(path, 0);
          std::printf("%d\n", base[size - 1]);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      "^prog: read error in a memory-mapped file: it was shortened while mapped or its device "
      "failed\n$");
  fs::remove(path);
}

}  // namespace
