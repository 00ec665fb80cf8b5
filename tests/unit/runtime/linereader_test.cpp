/*
 * Runs a Linereader over tiny in-memory streams and compares what its callbacks receive with a
 * compact text record. The helper readall builds the stream and reader, passes an Events object by
 * reference as the line callback, and returns the reader's result along with its empty flag.
 * Blocks of 8 bytes make ordinary short strings cross block borders and exceed the long-line
 * limit. A second test replaces the stream by one whose reads fail midway.
 */
#include "runtime/linereader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

// The lines a reader hands over, written as "W:text|" (whole), "F:", "M:",
// "L:" (first, more and last pieces); a whole line whose next byte is neither
// its newline nor a terminator shows as "W!".
struct Events {
  std::string text;
  std::string start;
  // Since count starts at 0, the value -1 matches no event and the callback keeps returning 0.
  int stopat = -1;  // the callback's result is 7 at this event
  int count = 0;
  int operator()(std::string_view line, Linepart part) {
    // Indexed by the numeric value of Linepart, so the letters must follow the order of its
    // enumerators.
    static const char *const names[] = {"W", "F", "M", "L"};
    text += names[static_cast<int>(part)];
    // Looks one byte past the end of the view, which is valid only because a whole line is
    // expected to have a newline or terminator there.
    if (part == Linepart::whole && line.data()[line.size()] != '\n' &&
        line.data()[line.size()] != '\0') {
      text += "!";
    }
    text += ':';
    text.append(line);
    text += '|';
    // The event is recorded before the result is chosen: with stopat 1 both "W:a|" and "W:b|"
    // appear, then 7 is returned.
    return count++ == stopat ? 7 : 0;
  }
};

// The content is taken by value because fmemopen works directly on its bytes, which must stay
// alive until the stream is closed.
int readall(std::string content, Linereaderlayout layout, Longline policy, Events &events,
            bool &empty) {
  std::FILE *stream = fmemopen(content.data(), content.size(), "rb");
  // fmemopen may refuse a buffer of size zero, so the empty input comes from the null device.
  if (content.empty()) {
    stream = std::fopen("/dev/null", "rb");
  }
  Linereader reader(stream, "f", layout);
  const int rc = reader.readlines([&](std::string_view first) { events.start = first; },
                                  std::ref(events), [&](std::string_view) { return policy; });
  empty = reader.empty();
  std::fclose(stream);
  return rc;
}

TEST(Linereader, LinesAndLongLines) {
  struct Case {
    const char *name;
    std::string content;
    std::size_t blockbytes, longline;
    Longline policy;
    int stopat;
    int rc;
    std::string events, start;
  };
  const Linereaderlayout small{8, 8, 16};
  // In the first "pieces" case the 16 characters fill two blocks, giving F and M, and the newline
  // alone opens the third, so the L piece is empty. With "ab\n0123456789" the first block ends in
  // "01234", which already reaches the limit of 5 and becomes F. Cutting at 8 drops "89" and
  // resumes after the newline.
  const std::vector<Case> cases = {
      {"lines", "a\nbb\n", 8, 8, Longline::cut, -1, 0, "W:a|W:bb|", "a\nbb\n"},
      {"last line without newline", "a\nbb", 8, 8, Longline::cut, -1, 0, "W:a|W:bb|", "a\nbb"},
      {"empty lines", "\n\n", 8, 8, Longline::cut, -1, 0, "W:|W:|", "\n\n"},
      {"lines across blocks", "abc\ndefgh\nij\n", 8, 8, Longline::cut, -1, 0, "W:abc|W:defgh|W:ij|",
       "abc\ndefg"},
      {"pieces", "0123456789abcdef\nx\n", 8, 5, Longline::pieces, -1, 0,
       "F:01234567|M:89abcdef|L:|W:x|", "01234567"},
      {"pieces, last line without newline", "ab\n0123456789", 8, 5, Longline::pieces, -1, 0,
       "W:ab|F:01234|M:56789|L:|", "ab\n01234"},
      {"cut", "0123456789\nab\n", 8, 8, Longline::cut, -1, 0, "W:01234567|W:ab|", "01234567"},
      {"cut at the end", "0123456789", 8, 8, Longline::cut, -1, 0, "W:01234567|", "01234567"},
      {"keep", "0123456789abcdefghij\nab\n", 8, 8, Longline::keep, -1, 0,
       "W:0123456789abcdefghij|W:ab|", "01234567"},
      {"the callback stops", "a\nb\nc\n", 8, 8, Longline::cut, 1, 7, "W:a|W:b|", "a\nb\nc\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    events.stopat = c.stopat;
    // Starts as the opposite of the expected value, so a flag that is not updated shows up.
    bool empty = true;
    EXPECT_EQ(readall(c.content, {c.blockbytes, c.longline, small.linespacestep}, c.policy, events,
                      empty),
              c.rc);
    EXPECT_EQ(events.text, c.events);
    EXPECT_EQ(events.start, c.start);
    EXPECT_FALSE(empty);
  }
  Events events;
  bool empty = false;
  EXPECT_EQ(readall("", small, Longline::cut, events, empty), 0);
  EXPECT_TRUE(empty);
  EXPECT_EQ(events.text, "");
  EXPECT_EQ(getcurrentspace(), 0u);  // the line space is gone with its reader
}

// A stream that delivers its bytes and then fails, as a failing disk does.
ssize_t failingread(void *cookie, char *buffer, std::size_t size) {
  auto *left = static_cast<std::string *>(cookie);
  if (left->empty()) {
    // The reader's message takes its "Input/output error" from this errno; returning 0 instead
    // would look like a normal end of file.
    errno = EIO;
    return -1;
  }
  const std::size_t n = std::min(size, left->size());
  left->copy(buffer, n);
  left->erase(0, n);
  return static_cast<ssize_t>(n);
}

TEST(Linereader, ReadFailureIsReported) {
  for (Longline policy : {Longline::pieces, Longline::keep}) {
    // Blocks of 8 split this into "1 2\n0123" and "456789", so the failure comes before any
    // newline ends the long line.
    std::string left = "1 2\n0123456789";  // a long line in the middle of which reading fails
    // The stream reads from left through the pointer, so the string has to outlive the fclose
    // below.
    std::FILE *stream = fopencookie(&left, "r", {failingread, nullptr, nullptr, nullptr});
    ASSERT_NE(stream, nullptr);
    Events events;
    Linereader reader(stream, "disk.txt", {8, 8, 16});
    EXPECT_EQ(reader.readlines([](std::string_view) {}, std::ref(events),
                               [&](std::string_view) { return policy; }),
              -1);
    EXPECT_TRUE(reader.readfailed());
    EXPECT_EQ(std::string(errormessagebuffer()),
              "cannot read file \"disk.txt\": Input/output error");
    std::fclose(stream);
  }
}

}  // namespace
