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

// Lines of the open format up to exactly bytes bytes (the last line padded),
// with a comment over each of the 64 places (1 kB each) where the reader
// samples the lines of a range [0, bytes) to size its room when longcomments
// is set: the samples then see almost no lines, and the room of the range
// runs out early.
std::string rangetext(std::size_t bytes, bool longcomments, std::mt19937 &rng) {
  std::vector<std::size_t> samples;
  for (std::size_t i = 0; i < 64; i++) {
    samples.push_back((bytes - 1024) * i / 63);
  }
  std::string text;
  std::size_t next = 0;  // the next sample place not yet covered
  while (text.size() + 200 < bytes) {
    if (longcomments && next < samples.size() && text.size() + 100 >= samples[next]) {
      // A comment from here to past the end of the sample.
      const std::size_t to = std::min(samples[next] + 1024 + 10, bytes - 3);
      text += '#';
      text.append(to - text.size(), 'c');
      text += '\n';
      next++;
      continue;
    }
    const std::uint32_t s1 = rng() % 100000000, s2 = rng() % 100000000, len = 1 + rng() % 50;
    text += std::to_string(s1) + ' ' + std::to_string(s1 + len) + ' ' + std::to_string(s2) + ' ' +
            std::to_string(s2 + len) + '\n';
  }
  text += '#';
  text.append(bytes - 1 - text.size(), ' ');
  text += '\n';
  return text;
}

TEST(Readthreads, RoomRunsOutLikeOneThread) {
  // Two halves of equal size: the file splits exactly between them, and the
  // reader samples each at known places. Where the samples of a half see
  // only long comments, the room estimated for it runs out: the reading goes
  // on from there on this thread, with the fragments and the faults of one.
  constexpr std::size_t half = (std::size_t{16} << 20) + (std::size_t{64} << 10);
  const std::string path = testscratchpath("readthreads-room.txt");
  struct Case {
    const char *name;
    bool first, second;
  };
  for (const Case &c : {Case{"first half", true, false}, Case{"second half", false, true},
                        Case{"both halves", true, true}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    std::string content = rangetext(half, c.first, rng);
    content += rangetext(half, c.second, rng);
    ASSERT_EQ(content.size(), 2 * half);
    std::ofstream(path, std::ios::binary) << content;
    const Reading one = readwith("1", path);
    ASSERT_EQ(one.rc, 0);
    ASSERT_GT(one.fragments.size(), std::size_t{500000});
    const Reading two = readwith("2", path);
    EXPECT_EQ(two.rc, 0);
    EXPECT_TRUE(same(one.fragments, two.fragments));
    if (!c.first || !c.second) {
      continue;
    }
    // With both rooms short, a fault near the end: named alike.
    content.insert(content.size() - 1000, "\n1 2 3\n");
    std::ofstream(path, std::ios::binary) << content;
    const Reading faultone = readwith("1", path);
    const Reading faulttwo = readwith("2", path);
    EXPECT_EQ(faultone.rc, -1);
    EXPECT_EQ(faultone.message, faulttwo.message);
  }
  EXPECT_EQ(checkfilehandles(), 0);
  std::remove(path.c_str());
}

}  // namespace
