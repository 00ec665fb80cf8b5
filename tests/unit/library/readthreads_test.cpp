// The open-format reader splits a large file over threads of its own: the
// fragments and the message of the first fault are those of one thread. Kept
// beside the library's thread tests so that the tsan preset runs it under
// ThreadSanitizer too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "chain/openformat.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "unit/support/testsupport.hpp"

namespace {

using namespace ostrelin::engine;

struct Reading {
  int rc;
  std::string message;
  std::vector<Fragment> fragments;
};

Reading readwith(const char *threads, const std::string &path) {
  setenv("OSTRELIN_THREADS", threads, 1);
  Openformatfragments result;
  Reading reading;
  reading.rc = readopenformat(path.c_str(), 1.0, result);
  reading.message = reading.rc == 0 ? "" : errormessagebuffer();
  reading.fragments.assign(result.fragments.begin(), result.fragments.end());
  unsetenv("OSTRELIN_THREADS");
  return reading;
}

bool same(const std::vector<Fragment> &a, const std::vector<Fragment> &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); i++) {
    if (a[i].startpos1 != b[i].startpos1 || a[i].endpos1 != b[i].endpos1 ||
        a[i].startpos2 != b[i].startpos2 || a[i].endpos2 != b[i].endpos2 ||
        a[i].weight != b[i].weight) {
      return false;
    }
  }
  return true;
}

TEST(Readthreads, SplitReadingEqualsOneThread) {
  // 40 MB of random lines (large enough to be split), with a long line and a
  // comment in the middle; then the same with a fault late in the file.
  std::mt19937 rng(11);
  std::string content;
  const int lines = 1600000;
  for (int i = 0; i < lines; i++) {
    const std::uint32_t s1 = rng() % 100000000, s2 = rng() % 100000000, len = 1 + rng() % 50;
    content += std::to_string(s1);
    content += ' ';
    content += std::to_string(s1 + len);
    content += ' ';
    content += std::to_string(s2);
    content += ' ';
    content += std::to_string(s2 + len);
    content += '\n';
    if (i == lines / 2) {
      content.append(100000, ' ');
      content += "1 2 3 4\n# a comment\n";
    }
  }
  ASSERT_GT(content.size(), std::size_t{36} << 20);
  // A name of this process: a file rewritten by another run of the test
  // while it is read would look like a fault of the reader.
  const std::string path = testscratchpath("readthreads.txt");
  std::ofstream(path, std::ios::binary) << content;
  const Reading one = readwith("1", path);
  ASSERT_EQ(one.rc, 0);
  for (const char *threads : {"2", "3"}) {
    SCOPED_TRACE(threads);
    const Reading more = readwith(threads, path);
    EXPECT_EQ(more.rc, 0);
    EXPECT_TRUE(same(one.fragments, more.fragments));
  }
  // A fault at three quarters of the file: named with its line either way.
  const std::size_t at = content.find('\n', content.size() / 4 * 3) + 1;
  content.insert(at, "5 6 7\n");
  std::ofstream(path, std::ios::binary) << content;
  const Reading faultone = readwith("1", path);
  const Reading faultmore = readwith("2", path);
  EXPECT_EQ(faultone.rc, -1);
  EXPECT_EQ(faultmore.rc, -1);
  EXPECT_EQ(faultone.message, faultmore.message);
  EXPECT_NE(faultone.message.find(", column 3: not enough integers"), std::string::npos);
  EXPECT_EQ(checkfilehandles(), 0);
  std::remove(path.c_str());
}

}  // namespace
