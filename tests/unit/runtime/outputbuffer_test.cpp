#include "runtime/outputbuffer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "runtime/error.hpp"

using namespace ostrelin::engine;

namespace {

// What the buffer wrote to a memory stream.
template <typename Write>
std::string written(std::size_t capacity, Write write) {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  {
    Outputbuffer out(stream, capacity);
    write(out);
    EXPECT_EQ(out.finish("standard output"), 0);
  }
  std::fclose(stream);
  std::string result(text, size);
  std::free(text);
  return result;
}

// The hand-made conversions give the bytes of printf, also across flushes of
// a small buffer.
TEST(Outputbuffer, NumbersAsPrintf) {
  std::mt19937_64 random(7);
  for (std::size_t capacity : {std::size_t{512}, Outputbuffer::defaultcapacity}) {
    SCOPED_TRACE(capacity);
    std::string expected;
    std::string got = written(capacity, [&](Outputbuffer &out) {
      char line[128];
      for (int i = 0; i < 2000; i++) {
        const auto u = random() >> (random() % 64);
        const auto s = static_cast<std::int64_t>(random()) >> (random() % 64);
        const auto width = static_cast<std::uint32_t>(random() % 30);
        std::snprintf(line, sizeof line, "%lu %ld|%*ld|%.2e\n", static_cast<unsigned long>(u),
                      static_cast<long>(s), static_cast<int>(width), static_cast<long>(s),
                      static_cast<double>(s));
        expected += line;
        out.reserve();
        out.unsignednumber(u);
        out.character(' ');
        out.signednumber(s);
        out.literal("|");
        out.paddednumber(width, s);
        out.literal("|");
        out.formatted("%.2e", static_cast<double>(s));
        out.literal("\n");
      }
    });
    EXPECT_EQ(got, expected);
  }
}

// Widths far beyond the buffer and texts longer than it arrive whole.
TEST(Outputbuffer, PiecesLargerThanTheBuffer) {
  const std::string longtext(5000, 'x');
  std::string got = written(512, [&](Outputbuffer &out) {
    out.paddednumber(3000, -42);
    out.text(longtext.c_str());
  });
  EXPECT_EQ(got, std::string(2997, ' ') + "-42" + longtext);
}

// A stream that refuses the bytes: the failure is kept and finish reports it.
TEST(Outputbuffer, FailedWriteIsReported) {
  std::FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    Outputbuffer out(full, 512);
    for (int i = 0; i < 1000 && !out.failed(); i++) {
      out.reserve();
      out.literal("# chain ");
      out.unsignednumber(static_cast<std::uint64_t>(i));
      out.character('\n');
    }
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.finish("standard output"), -1);
    EXPECT_STREQ(errormessagebuffer(), "cannot write to standard output: No space left on device");
  }
  std::fclose(full);
  // Output that stays in the stream's own buffer fails only when flushed.
  full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::fputs("short\n", full);
  EXPECT_EQ(finishstream(full, "file \"x\""), -1);
  EXPECT_STREQ(errormessagebuffer(), "cannot write to file \"x\": No space left on device");
  std::fclose(full);
}

}  // namespace
