/*
 * Checks the reading of fragment lines at three levels: one line through parseopenformatline or,
 * in pieces, Piecewiseline; a whole file through readopenformat; and the full chaining step
 * through chainopenformat with its output captured. Tables of cases fix the exact results and
 * messages, while seeded random input sets the readers against each other and against a plain
 * digit-by-digit reader. For a line, 0 means a fragment, 1 a comment, -1 a line that does not read
 * and -2 a weight out of range. File tests write their input to a scratch path, compare
 * errormessagebuffer after a failure and mostly check that no file handle stays open.
 */
#include "chain/openformat.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "chain/chainoptions.hpp"
#include "entry/chainopenformat.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/outputbuffer.hpp"
#include "testpaths.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

namespace {

// Fixes the result for single lines. With four integers the weight is three times the shorter
// length minus the longer: 0 0 0 9 has lengths 1 and 10, giving 3 - 10 = -7. The weight factor is
// applied before truncation toward zero, so 0.5 turns -7 into -3 and 7 into 3.
TEST(Openformat, LineSyntax) {
  struct Case {
    const char *name;
    std::string line;
    double weightfactor;
    int rc;
    // Counts the integers read before the fault, not characters: 1 2 x 4 fails at column 2. A
    // start beyond its end is found only after the whole line has been read, so it reports 4 or 5.
    std::uint32_t column;  // for errors
    const char *reason;
    std::vector<long> fields;  // startpos1 endpos1 startpos2 endpos2 weight
  };
  // Anything after the fourth integer, even one blank or a carriage return, makes a fifth integer
  // due, so 1 2 3 4 followed by a blank fails at column 4. After the fifth the rest of the line is
  // ignored. A comment sign counts only as the first character.
  const std::vector<Case> cases = {
      {"four integers: weight from the lengths",
       "10 19 110 119",
       1.0,
       0,
       0,
       "",
       {10, 19, 110, 119, 20}},
      {"five integers", "1 2 3 4 5", 1.0, 0, 0, "", {1, 2, 3, 4, 5}},
      {"tabs and junk after the fifth", "1\t2  3 4 5 junk", 1.0, 0, 0, "", {1, 2, 3, 4, 5}},
      {"five integers and carriage return", "1 2 3 4 5\r", 1.0, 0, 0, "", {1, 2, 3, 4, 5}},
      {"weight factor truncates", "1 2 3 4 7", 0.5, 0, 0, "", {1, 2, 3, 4, 3}},
      {"negative weight from lengths", "0 0 0 9", 1.0, 0, 0, "", {0, 0, 0, 9, -7}},
      {"negative weight truncates toward zero", "0 0 0 9", 0.5, 0, 0, "", {0, 0, 0, 9, -3}},
      {"sign plus", "+1 2 3 4", 1.0, 0, 0, "", {1, 2, 3, 4, 4}},
      {"minus zero", "-0 2 3 4 1", 1.0, 0, 0, "", {0, 2, 3, 4, 1}},
      {"comment", "# 1 2", 1.0, 1, 0, "", {}},
      {"comment without text", "#", 1.0, 1, 0, "", {}},
      {"four integers and a blank", "1 2 3 4 ", 1.0, -1, 4, "cannot read positive integer", {}},
      {"four integers and carriage return",
       "1 2 3 4\r",
       1.0,
       -1,
       4,
       "cannot read positive integer",
       {}},
      {"empty line", "", 1.0, -1, 0, "not enough integers: there must be at least four", {}},
      {"three integers",
       "1 2 3",
       1.0,
       -1,
       3,
       "not enough integers: there must be at least four",
       {}},
      {"letter", "1 2 x 4", 1.0, -1, 2, "cannot read positive integer", {}},
      {"digits run into letters", "1 2x 3 4", 1.0, -1, 2, "cannot read positive integer", {}},
      {"negative", "1 -2 3 4", 1.0, -1, 1, "cannot read positive integer", {}},
      {"leading blank before a comment sign",
       " # 1",
       1.0,
       -1,
       0,
       "cannot read positive integer",
       {}},
      {"beyond 32 bits", "1 2 3 4 4294967296", 1.0, -1, 4, "cannot read positive integer", {}},
      {"leading zeros", "00000000000001 0002 3 4 5", 1.0, 0, 0, "", {1, 2, 3, 4, 5}},
      {"eleven digits", "1 2 3 4 10000000000", 1.0, -1, 4, "cannot read positive integer", {}},
      {"largest 32-bit value",
       "0 4294967295 0 4294967295 1",
       1.0,
       0,
       0,
       "",
       {0, 4294967295L, 0, 4294967295L, 1}},
      {"startpos1 > endpos1", "5 4 0 9", 1.0, -1, 4, "startpos1 > endpos1", {}},
      {"startpos2 > endpos2", "0 9 5 4 1", 1.0, -1, 5, "startpos2 > endpos2", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fragment f{};
    const char *reason = "";
    // A value that no case expects, so an error return that leaves the column unset shows up as a
    // mismatch.
    std::uint32_t column = 99;
    int rc = parseopenformatline(c.line, c.weightfactor, f, reason, column);
    ASSERT_EQ(rc, c.rc);
    // A comment (1) matches neither branch: it has no fields to compare and no fault to report.
    if (rc < 0) {
      EXPECT_EQ(column, c.column);
      EXPECT_STREQ(reason, c.reason);
    } else if (rc == 0) {
      // The fields are widened to long so that positions up to 4294967295 and negative weights can
      // be compared in one vector.
      std::vector<long> got = {f.startpos1, f.endpos1, f.startpos2, f.endpos2, f.weight};
      EXPECT_EQ(got, c.fields);
    }
  }
}

// Temporary files go to the scratch folder of the process, removed at its end.
std::string tempname(const std::string &name) { return testscratchpath(name); }

std::string writetemp(const std::string &name, const std::string &content) {
  // The stream is a temporary opened in binary mode: the bytes reach the file unchanged, carriage
  // returns included, and it is closed at the end of the statement, before a reader opens the
  // path.
  std::string path = tempname(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Checks what readopenformat adds to the line syntax: counting lines, building the message and
// handling a last line without newline. Comments advance the line number but not the fragment
// count.
TEST(Openformat, Files) {
  struct Case {
    const char *name;
    std::string content;
    int rc;
    std::string message;  // with @ for the path
    std::uint32_t count;
  };
  // A syntax fault on any line gives -1 here, and -2 marks a weight that reads as an integer but
  // does not fit the signed 32-bit range. In the case with mixed white space, the second line
  // reads as 1 2 3 4 with weight 0 from -0, and its trailing 6 is ignored.
  const std::vector<Case> cases = {
      {"empty file", "", 0, "", 0},
      {"comments only", "# a\n#b\n", 0, "", 0},
      {"last line without newline is read", "1 2 3 4 5\n6 7 8 9 1", 0, "", 2},
      {"one line without newline", "6 7 8 9", 0, "", 1},
      {"last comment without newline", "1 2 3 4 5\n# end", 0, "", 1},
      {"bad last line without newline is refused", "1 2 3 4 5\nbad", -1,
       "matchfile \"@\", line 2, column 0: cannot read positive integer", 0},
      {"short last line without newline is refused", "1 2 3 4 5\n1 2 3", -1,
       "matchfile \"@\", line 2, column 3: not enough integers: there must be at least four", 0},
      {"line numbers count comments", "# x\n1 2 3 4 5\n1 2 3\n", -1,
       "matchfile \"@\", line 3, column 3: not enough integers: there must be at least four", 0},
      {"carriage return line ends", "1 2 3 4 5\r\n1 2 3 4\r\n", -1,
       "matchfile \"@\", line 2, column 4: cannot read positive integer", 0},
      {"empty line", "1 2 3 4 5\n\n", -1,
       "matchfile \"@\", line 2, column 0: not enough integers: there must be at least four", 0},
      {"white space after four integers", "1 2 3 4\n1 2 3 4 \n", -1,
       "matchfile \"@\", line 2, column 4: cannot read positive integer", 0},
      {"anything after the fifth integer", "1 2 3 4 5 x y\n\t+1\v2 3\f4\r-0 6\n", 0, "", 2},
      {"an integer beyond 32 bits", "1 2 3 4 5\n1 2 3 4294967296 5\n", -1,
       "matchfile \"@\", line 2, column 3: cannot read positive integer", 0},
      {"a weight beyond 31 bits", "1 2 3 4 2147483648\n", -2,
       "matchfile \"@\", line 1: weight out of range: must be between -2147483648 and "
       "2147483647",
       0},
  };
  int k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own file, so a message that names the path of another case
    // cannot match.
    std::string path = writetemp("openformat" + std::to_string(k++) + ".txt", c.content);
    Openformatfragments result;
    int rc = readopenformat(path.c_str(), 1.0, result);
    ASSERT_EQ(rc, c.rc);
    if (rc == 0) {
      EXPECT_EQ(result.fragments.size(), c.count);
    } else {
      std::string want = c.message;
      // Each failing case must hold an @ in its message, since replace throws when find returns
      // npos.
      want.replace(want.find('@'), 1, path);
      EXPECT_EQ(std::string(errormessagebuffer()), want);
    }
    // Checked after failures as well as successes, so an early return that forgets to close the
    // file is caught at the case that caused it.
    EXPECT_EQ(checkfilehandles(), 0);
  }
  Openformatfragments result;
  EXPECT_EQ(readopenformat("/nonexistent/x.txt", 1.0, result), -1);
  // Position 0 from rfind with start 0 means that the message begins with this text; what follows
  // it is left open.
  EXPECT_EQ(std::string(errormessagebuffer()).rfind("cannot open file \"/nonexistent/x.txt\"", 0),
            0u);
}

// A file with more fragments than the array may hold is refused, not
// allocated with a wrapped size.
TEST(Openformat, TooManyFragments) {
  std::string content;
  // 2100 lines exceed the first limit of 2048 but stay below the second of 3072, so one file
  // serves both the refusal and the success.
  for (int i = 0; i < 2100; i++) content += "1 2 3 4 5\n";
  std::string path = writetemp("openformatmany.txt", content);
  Openformatfragments result;
  EXPECT_EQ(readopenformat(path.c_str(), 1.0, result, 2048), -2);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "matchfile \"" + path + "\", line 2049: more than 2048 fragments");
  EXPECT_EQ(checkfilehandles(), 0);
  Openformatfragments fits;
  EXPECT_EQ(readopenformat(path.c_str(), 1.0, fits, 3072), 0);
  EXPECT_EQ(fits.fragments.size(), 2100u);
  EXPECT_EQ(MAXOPENFORMATFRAGMENTS, UINT32_MAX);  // indices and counts are 32-bit
}

// The array is sized from samples of the file (16 windows of 4 kB spread
// evenly over it) before its one reading. Where the samples mislead, it grows
// or is cut: every fragment in its place, and the array no larger than a
// count of the lines would have made it. The files are built so that the
// windows hold only long comments and the data lines lie between them (the
// estimate far too short), or the other way round (far too long).
TEST(Openformat, ArraySizedFromSamples) {
  // The size is 1600000 bytes. The layout below has to put its windows exactly where the reader
  // samples, otherwise the estimate would not be misled.
  constexpr std::size_t size = 16 * 100000, window = 4096;
  for (const bool datainwindows : {false, true}) {
    SCOPED_TRACE(datainwindows ? "estimate too long" : "estimate too short");
    std::string content;
    std::uint32_t fragments = 0, lines = 0;
    // Lines up to end: data lines, then one comment that ends exactly there.
    auto fill = [&](std::size_t end, bool data) {
      // With fewer than 200000 fragments a data line has at most 18 characters. Stopping 30 short
      // of the end therefore leaves at least 13 bytes for the closing comment.
      while (data && content.size() + 30 < end) {
        content += std::to_string(fragments);
        content += ' ';
        content += std::to_string(fragments + 1);
        content += " 3 4\n";
        fragments++, lines++;
      }
      // The comment takes up the remaining bytes and its last character becomes the newline, so
      // content ends exactly at end. Without data, one comment spans the whole stretch.
      content += '#';
      content.append(end - content.size(), 'c');
      content.back() = '\n';
      lines++;
    };
    for (std::size_t i = 0; i < 16; i++) {
      // Window 0 starts at 0, window 1 at 106393 and window 15 at 1595904, so the last one ends
      // exactly at the file size.
      const std::size_t start = (size - window) * i / 15;
      // Fills the gap before the window with the opposite kind of line. The first window starts at
      // 0 and has no gap before it.
      if (start > content.size()) {
        fill(start, !datainwindows);
      }
      fill(start + window, datainwindows);
    }
    // Guards the layout itself: a wrong size would mean that the windows are no longer where the
    // test assumes them.
    ASSERT_EQ(content.size(), size);
    std::string path = writetemp("openformatsampled.txt", content);
    Openformatfragments result;
    ASSERT_EQ(readopenformat(path.c_str(), 1.0, result), 0);
    ASSERT_EQ(result.fragments.size(), fragments);
    bool inplace = true;
    for (std::uint32_t i = 0; i < fragments; i++) {
      // The positions in the file count up with the fragments, so an element lost, doubled or
      // moved while the array grows breaks this equality.
      inplace &= result.fragments[i].startpos1 == i && result.fragments[i].endpos1 == i + 1;
    }
    EXPECT_TRUE(inplace);
    // Rounds the line count, comments included, up to a multiple of 1024: 1025 lines give 2048.
    const std::uint32_t counted = (lines + 1023) / 1024 * 1024;
    // After too long an estimate the array must be cut to exactly the size a line count would
    // give. After too short a one it has grown, and only the bounds are fixed: room for the
    // fragments, but no more than counted.
    if (datainwindows) {
      EXPECT_EQ(result.fragments.allocated, counted);
    } else {
      EXPECT_LE(result.fragments.allocated, counted);
      EXPECT_GE(result.fragments.allocated, fragments);
    }
  }
}

// A read failure is no end of file: the system's text, result -2. A directory
// is no open-format file (-1); the reader of the other format refuses it.
TEST(Openformat, ReadFailures) {
  Openformatfragments result;
  std::string dir = testing::TempDir();
  // Opening a directory for reading can succeed, and the failure then comes with the read, hence
  // the text for EISDIR and not the one for a failed open.
  EXPECT_EQ(readopenformat(dir.c_str(), 1.0, result), -1);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "cannot read file \"" + dir + "\": " + std::strerror(EISDIR));
  EXPECT_EQ(checkfilehandles(), 0);
  // Reading the start of the own address space fails with an I/O error.
  Openformatfragments mem;
  EXPECT_EQ(readopenformat("/proc/self/mem", 1.0, mem), -2);
  EXPECT_EQ(std::string(errormessagebuffer()),
            std::string("cannot read file \"/proc/self/mem\": ") + std::strerror(EIO));
  EXPECT_EQ(checkfilehandles(), 0);
  // The failed read must not leave a partly filled result behind.
  EXPECT_EQ(mem.fragments.size(), 0u);
}

// Lines far longer than the read block are parsed in pieces: the same results
// as short lines, also for a last line without newline, however long.
TEST(Openformat, LongLines) {
  // Three megabytes of blanks, put into lines at places where the parser must carry its state from
  // one piece to the next.
  const std::string mb(3 << 20, ' ');
  struct Case {
    const char *name;
    std::string content;
    int rc;
    std::string message;  // with @ for the path
    std::uint32_t count;
  };
  // The same faults as on short lines must give the same columns: with blanks after the fourth
  // integer the fifth is still due, so the column is 4. NUL bytes are not white space and fail at
  // column 0. The weight 4294967295 fits 32 unsigned bits, so it reads as an integer and is then
  // refused as a weight with -2.
  const std::vector<Case> cases = {
      {"long blanks before the integers", "1 2 3 4 5\n" + mb + "10 19 10 19 7\n8 9 10 11 1\n", 0,
       "", 3},
      {"long rest after the fifth integer", "10 19 10 19 7" + mb + "x\n", 0, "", 1},
      {"long comment", "#" + mb + "\n1 2 3 4\n", 0, "", 1},
      {"long leading zeros", std::string(1 << 20, '0') + "1 2 3 4 5\n", 0, "", 1},
      {"long line with blanks after four integers", "1 2 3 4" + mb + "\n", -1,
       "matchfile \"@\", line 1, column 4: cannot read positive integer", 0},
      {"long line with a bad character", "0 0 0 0 5\n1 2" + mb + "3 x" + mb + "\n", -1,
       "matchfile \"@\", line 2, column 3: cannot read positive integer", 0},
      {"long line, too few integers", "1 2" + mb + "3\n", -1,
       "matchfile \"@\", line 1, column 3: not enough integers: there must be at least four", 0},
      {"long unterminated last line", "1 2 3 4 5\n6 7 8 9 1" + std::string(5 << 20, ' '), 0, "", 2},
      {"long unterminated last line of NULs", "1 2 3 4 5\n" + std::string(5 << 20, '\0'), -1,
       "matchfile \"@\", line 2, column 0: cannot read positive integer", 0},
      {"long weight out of range", "1 2 3 4" + mb + "4294967295\n", -2,
       "matchfile \"@\", line 1: weight out of range: must be between -2147483648 and "
       "2147483647",
       0},
  };
  int k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = writetemp("longline" + std::to_string(k++) + ".txt", c.content);
    Openformatfragments result;
    ASSERT_EQ(readopenformat(path.c_str(), 1.0, result), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(result.fragments.size(), c.count);
    } else {
      std::string message = c.message;
      message.replace(message.find('@'), 1, path);
      EXPECT_EQ(std::string(errormessagebuffer()), message);
    }
    EXPECT_EQ(checkfilehandles(), 0);
  }
}

// Block reading against line-by-line reading with readnextline, on files that
// cross many block boundaries and hold one line longer than a block.
TEST(Openformat, BlocksAgreeWithLineReading) {
  std::mt19937 rng(5);
  std::string content;
  for (int i = 0; i < 300000; i++) {
    // The length is at least 1, so each end lies above its start and none of these lines is
    // refused.
    std::uint32_t s1 = rng() % 100000, s2 = rng() % 100000, len = 1 + rng() % 50;
    content += std::to_string(s1) + " " + std::to_string(s1 + len) + "\t" + std::to_string(s2) +
               " " + std::to_string(s2 + len) + " " + std::to_string(rng() % 99) + "\n";
    if (i == 150000) {
      // Adds one fragment behind five megabytes of blanks, with a blank after its fifth integer,
      // and a comment that yields no fragment.
      content += std::string(5 << 20, ' ') + "1 2 3 4 5 \n# comment\n";
    }
  }
  content += "7 8 9 10";  // no newline: a line too
  std::string path = writetemp("openformatlarge.txt", content);
  Openformatfragments result;
  ASSERT_EQ(readopenformat(path.c_str(), 1.0, result), 0);

  std::FILE *f = createfilehandle(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Linebuffer line;
  std::uint32_t count = 0;
  bool same = true;
  // A nonzero result of readnextline ends the loop, but only after the text it may have left in
  // the buffer has been parsed: that is the last line without newline.
  for (int got = 0; got == 0;) {
    got = readnextline(f, line);
    // Nothing is left after the final newline, so there is no line to parse; an empty line inside
    // the file comes with got equal to 0 and is still parsed.
    if (got != 0 && line.length() == 0) {
      break;
    }
    Fragment frag{};
    const char *reason;
    std::uint32_t column;
    int rc = parseopenformatline(std::string_view(line.text(), line.length()), 1.0, frag, reason,
                                 column);
    // Cleared only after the parse, because the view passed to the parser points into this buffer.
    line.clear();
    ASSERT_GE(rc, 0);
    if (rc == 0) {
      // The count advances for fragments only, so comment lines do not shift the comparison. It
      // must not pass the end of the array, which holds as long as both readers agree.
      const Fragment &g = result.fragments[count++];
      same &= g.startpos1 == frag.startpos1 && g.endpos1 == frag.endpos1 &&
              g.startpos2 == frag.startpos2 && g.endpos2 == frag.endpos2 && g.weight == frag.weight;
    }
  }
  ASSERT_EQ(deletefilehandle(f), 0);
  EXPECT_TRUE(same);
  EXPECT_EQ(count, result.fragments.size());
  // The loop gives 300000 fragments, the long line one more and the unterminated last line
  // another, 300002 in all.
  EXPECT_EQ(count, 300002u);
}

// Writes the same numbers through Outputbuffer and through snprintf and compares the resulting
// bytes, with enough lines to fill megabytes.
TEST(Openformat, OutputBufferMatchesPrintf) {
  std::mt19937_64 rng(9);
  std::string path = tempname("outputbuffer.txt");
  std::string want;
  {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    Outputbuffer out(f);
    char text[64];
    for (int i = 0; i < 200000; i++) {
      std::uint32_t u = static_cast<std::uint32_t>(rng() >> (rng() % 33));
      std::int32_t s = static_cast<std::int32_t>(rng() >> (rng() % 33));
      // The first three rounds are set to the extremes: 0 with 0, UINT32_MAX with INT32_MIN, then
      // UINT32_MAX with INT32_MAX. INT32_MIN matters because its magnitude has no positive
      // counterpart in 32 bits.
      if (i < 3) {
        u = i == 0 ? 0 : UINT32_MAX;
        s = i == 0 ? 0 : (i == 1 ? INT32_MIN : INT32_MAX);
      }
      std::snprintf(text, sizeof text, "%lu %ld\n", static_cast<unsigned long>(u),
                    static_cast<long>(s));
      want += text;
      // Room is asked for once per line, before the single writes. A line needs at most 10 + 1 +
      // 11 + 1 = 23 characters, as in 4294967295 -2147483648.
      out.reserve();
      out.unsignednumber(u);
      out.character(' ');
      out.signednumber(s);
      out.character('\n');
    }
    // Must come before fclose, since the buffer writes through f and the file is read back right
    // after.
    out.flush();
    std::fclose(f);
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, want);
}

// Prints to stdout like the chains themselves, so the captured output also shows the order of
// progress messages and results.
void noteverbose(const char *message) { std::printf("# %s\n", message); }

// The whole open-format step on small files, output captured.
TEST(Openformat, ChainAndPrint) {
  struct Case {
    const char *name;
    std::string content;
    // The kind decides how a score is formed. In the cases below GLOBAL adds up the weights, while
    // GLOBALGAPCOSTS and LOCALMAXSCORE also subtract the distance between neighbouring fragments
    // in both sequences.
    std::uint32_t chainkind;
    bool silent, verbose, withinborders;
    // Comments before the first bad line do not count as fragment lines: a comment followed by 5 3
    // 0 9 still gives -1. After a good fragment line the same fault gives -2, although
    // readopenformat itself returns -1 for it.
    int rc;
    std::string out;  // "@" marks where the space peak line is expected
    std::string message;
  };
  // In the gap cost case the distance is 4294967200 - 9 = 4294967191 in both sequences, so the
  // score is 4294967294 - 8589934382 = -4294967088. In the local case two links cost 2 each:
  // 4294967294 + 7 - 4 = 4294967297. The case with a NUL passes its length of 24 explicitly, or
  // the string would end at the NUL. The byte-order mark is a literal of its own because a hex
  // escape would swallow the digits that follow.
  const std::vector<Case> cases = {
      {"single fragment", "10 19 110 119\n", GLOBAL, false, false, false, 0,
       "# chain 0: length 1 score 20\n10 19 110 119 20\n", ""},
      {"empty file", "", GLOBAL, false, false, false, 0, "# chain 0: length 0 score 0\n", ""},
      {"comments only, local", "# nothing\n", LOCALMAXSCORE, false, false, false, 0,
       "# chain 0: length 0 score 0\n", ""},
      {"silent", "0 9 0 9 10\n20 29 20 29 10\n", GLOBAL, true, false, false, 0,
       "# chain 0: length 2 score 20\n", ""},
      {"unsorted input, verbose", "20 29 20 29 10\n0 9 0 9 10\n", GLOBAL, false, true, false, 0,
       "# match file \"@F\" (open format) read\n"
       "# input fragments are not yet sorted => sort them\n"
       "# compute chain scores\n# retrieve optimal chains\n"
       "# compute optimal global chains with score >= 20\n"
       "# chain 0: length 2 score 20\n0 9 0 9 10\n20 29 20 29 10\n@",
       ""},
      {"withinborders refused after reading", "0 9 0 9 10\n", GLOBAL, false, false, true, -2, "",
       "option -withinborders not possible for open format chaining"},
      // A first line that is no fragment line: the file is left to the
      // other format's reader (-1), whose message counts.
      {"first line not the open format", "x\n0 9 0 9 10\n", GLOBAL, false, false, false, -1, "",
       "matchfile \"@F\", line 1, column 0: cannot read positive integer"},
      {"first fragment line refused", "# c\n5 3 0 9\n0 9 0 9 10\n", GLOBAL, false, false, false, -1,
       "", "matchfile \"@F\", line 2, column 4: startpos1 > endpos1"},
      // A file that began as fragment lines: its first line that is not one
      // is the fault, however it fails (-2, the reading ends there).
      {"later line not the open format", "0 9 0 9 10\nx\n", GLOBAL, false, false, false, -2, "",
       "matchfile \"@F\", line 2, column 0: cannot read positive integer"},
      {"later line start > end", "# c\n0 9 0 9 10\n20 29 20 29\n5 3 0 9\n", GLOBAL, false, false,
       false, -2, "", "matchfile \"@F\", line 4, column 4: startpos1 > endpos1"},
      {"later line negative", "0 9 0 9 10\n1 2 -3 4\n", GLOBAL, false, false, false, -2, "",
       "matchfile \"@F\", line 2, column 2: cannot read positive integer"},
      {"later line beyond 32 bits", "0 9 0 9 10\n1 4294967296 3 4\n", GLOBAL, false, false, false,
       -2, "", "matchfile \"@F\", line 2, column 1: cannot read positive integer"},
      {"later blank line", "0 9 0 9 10\n\n20 29 20 29\n", GLOBAL, false, false, false, -2, "",
       "matchfile \"@F\", line 2, column 0: not enough integers: there must be at least four"},
      {"later byte-order mark",
       "0 9 0 9 10\n\xEF\xBB\xBF"
       "20 29 20 29\n",
       GLOBAL, false, false, false, -2, "",
       "matchfile \"@F\", line 2, column 0: cannot read positive integer"},
      {"later NUL", std::string("0 9 0 9 10\n20 29\0 20 29\n", 24), GLOBAL, false, false, false, -2,
       "", "matchfile \"@F\", line 2, column 2: cannot read positive integer"},
      // Scores are 64-bit: weights summing past 2^31 give the true score.
      {"global score past 2^31", "0 9 0 9 2147483647\n10 19 10 19 2147483647\n", GLOBAL, true,
       false, false, 0, "# chain 0: length 2 score 4294967294\n", ""},
      {"local score past 2^32", "0 9 0 9 2147483647\n10 19 10 19 2147483647\n20 29 20 29 7\n",
       LOCALMAXSCORE, true, false, false, 0, "# chain 0: length 3 score 4294967297\n", ""},
      {"gap costs with positions near 2^32",
       "0 9 0 9 2147483647\n4294967200 4294967294 4294967200 4294967294 2147483647\n",
       GLOBALGAPCOSTS, true, false, false, 0, "# chain 0: length 2 score -4294967088\n", ""},
      {"weight beyond 32 bits refused", "0 9 0 9 5\n# next\n10 19 10 19 2147483648\n", GLOBAL,
       false, false, false, -2, "",
       "matchfile \"@F\", line 3: weight out of range: must be between -2147483648 and "
       "2147483647"},
      {"derived weight beyond 32 bits refused", "0 0 0 4294967295\n", GLOBAL, false, false, false,
       -2, "",
       "matchfile \"@F\", line 1: weight out of range: must be between -2147483648 and "
       "2147483647"},
  };
  int k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = writetemp("chainopen" + std::to_string(k++) + ".txt", c.content);
    ChainOptions options;
    std::strcpy(options.matchfile, path.c_str());
    options.chainspec.chainkind = c.chainkind;
    options.silent = c.silent;
    options.withinborders = c.withinborders;
    // A null pointer turns the progress messages off.
    options.showverbose = c.verbose ? noteverbose : nullptr;
    testing::internal::CaptureStdout();
    int rc = chainopenformat(options);
    // Flushed while stdout is still redirected, so text left in its buffer lands in the capture of
    // this case.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // The capture is ended before this assertion, which leaves the test on failure; an open
    // capture would disturb the tests that follow.
    ASSERT_EQ(rc, c.rc);
    std::string want = c.out;
    // The path marker must be replaced before the search for a bare @, which would otherwise find
    // the @ of @F.
    if (auto p = want.find("@F"); p != std::string::npos) want.replace(p, 2, path);
    if (auto p = want.find('@'); p != std::string::npos) {
      // The space peak line closes a verbose run; its figure depends on the heap.
      want.erase(p);
      ASSERT_EQ(out.substr(0, want.size()), want);
      // Only the start of the remaining text is compared, and the next check requires that it ends
      // with a newline.
      EXPECT_EQ(out.substr(want.size()).rfind("# overall space peak: main=", 0), 0u);
      EXPECT_EQ(out.back(), '\n');
    } else {
      EXPECT_EQ(out, want);
    }
    if (rc < 0) {
      std::string message = c.message;
      // The message about withinborders names no file, so the marker may be absent.
      if (auto p = message.find("@F"); p != std::string::npos) message.replace(p, 2, path);
      EXPECT_EQ(std::string(errormessagebuffer()), message);
    }
    EXPECT_EQ(checkfilehandles(), 0);
  }
}

// The real MUMmer matches between two H. pylori slices chain into one long
// colinear chain.
TEST(Openformat, RealMatches) {
  ChainOptions options;
  std::strcpy(options.matchfile, OSTRELIN_DATA_DIR "/fragments/hpB_mum20.txt");
  // Leaves only the line with length and score, without the fragments of the chain.
  options.silent = true;
  testing::internal::CaptureStdout();
  ASSERT_EQ(chainopenformat(options), 0);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // Only the start of the line is fixed; the length and the score of the chain are not checked
  // here.
  EXPECT_EQ(out.rfind("# chain 0: length ", 0), 0u);
}

}  // namespace

namespace {

// The line syntax read the plain way: strtoull-free digit by digit, without
// any shortcut, for comparison with the reader on random lines.
int referenceline(const std::string &line, std::vector<std::uint64_t> &values,
                  std::uint32_t &column) {
  // Returns the same codes as parseopenformatline for comments, faults and readable lines, but
  // does not compare starts with ends or check the weight range. Its caller does both from the
  // values.
  if (!line.empty() && line[0] == '#') return 1;
  std::size_t cur = 0;
  values.clear();
  // Stops after five integers, so whatever follows is ignored. With four values and a trailing
  // blank the loop is entered once more, finds no digit and fails at column 4.
  while (cur < line.size() && values.size() < 5) {
    while (cur < line.size() && std::isspace(static_cast<unsigned char>(line[cur]))) cur++;
    bool negative = false;
    // At most one sign is consumed. A sign at the end of the line or before something other than a
    // digit fails in the next check.
    if (cur < line.size() && (line[cur] == '+' || line[cur] == '-')) negative = line[cur++] == '-';
    if (cur >= line.size() || !std::isdigit(static_cast<unsigned char>(line[cur]))) {
      column = static_cast<std::uint32_t>(values.size());
      return -1;
    }
    std::uint64_t v = 0;
    bool big = false;
    while (cur < line.size() && std::isdigit(static_cast<unsigned char>(line[cur]))) {
      v = v * 10 + static_cast<std::uint64_t>(line[cur++] - '0');
      // The flag remembers the overflow, and resetting v keeps the sum from overflowing 64 bits
      // however many digits follow.
      if (v > UINT32_MAX) big = true, v = 0;
    }
    // A minus sign is accepted before zero only: -0 reads as 0, while -2 is a fault.
    if (big || (negative && v != 0)) {
      column = static_cast<std::uint32_t>(values.size());
      return -1;
    }
    values.push_back(v);
  }
  column = static_cast<std::uint32_t>(values.size());
  // Reached without a fault when the line ended right after a digit or held nothing: 1 2 3 gives
  // -1 with column 3.
  return values.size() < 4 ? -1 : 0;
}

// A line of up to six fields of up to 13 digits, with white space, signs
// and stray characters here and there: mostly lines that do not read.
std::string randomline(std::mt19937 &rng) {
  const char pieces[] = " \t\r+-#x0123456789";
  std::string line;
  // From none to six fields: too few, enough, and more than are read. No fields can give an empty
  // line.
  int fields = static_cast<int>(rng() % 7);
  for (int f = 0; f < fields; f++) {
    if (f > 0 || rng() % 4 == 0) line += std::string(1 + rng() % 2, rng() % 3 == 0 ? '\t' : ' ');
    // The final NUL of the array is left out of the draw by the - 1.
    if (rng() % 10 == 0) line += pieces[rng() % (sizeof pieces - 1)];
    // Up to 13 digits reaches past the ten digits of the largest 32-bit value, so overflow is met
    // often.
    int digits = 1 + static_cast<int>(rng() % 13);
    // A digit is 0 with a chance of four in ten, which makes leading zeros and the value zero
    // frequent.
    for (int d = 0; d < digits; d++)
      line += static_cast<char>('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
    if (rng() % 12 == 0) line += pieces[rng() % (sizeof pieces - 1)];
  }
  // Blanks at the end are a fault after four integers and ignored after five.
  if (rng() % 5 == 0) line += std::string(1 + rng() % 9, ' ');
  return line;
}

// A line that reads: four or five integers of up to ten digits (leading
// zeros, signs on zero) between spaces and tabs, ends not before starts,
// sometimes text after the fifth.
std::string goodline(std::mt19937 &rng) {
  auto number = [&](std::uint32_t v) {
    std::string text = std::to_string(v);
    if (rng() % 20 == 0) text = std::string(1 + rng() % 8, '0') + text;
    // A minus sign would make any other number unreadable, so signs are added to zero only.
    if (v == 0 && rng() % 4 == 0) text = (rng() % 2 == 0 ? "-" : "+") + text;
    return text;
  };
  auto gap = [&] { return std::string(1 + rng() % 2, rng() % 5 == 0 ? '\t' : ' '); };
  // Half of the lines use positions near the top of the range. The largest start is UINT32_MAX -
  // 101 and at most 99 is added, so an end does not wrap below its start.
  const std::uint32_t scale = rng() % 2 == 0 ? 1000 : UINT32_MAX - 100;
  const std::uint32_t s1 = rng() % scale, s2 = rng() % scale;
  std::string line = (rng() % 8 == 0 ? gap() : "") + number(s1) + gap() + number(s1 + rng() % 100) +
                     gap() + number(s2) + gap() + number(s2 + rng() % 100);
  // A quarter of the lines leave the weight to the lengths. These lie between 1 and 100, so the
  // weight stays between -97 and 200.
  if (rng() % 4 != 0) {
    line += gap() + number(rng() % 3000);
    if (rng() % 10 == 0) line += gap() + "x 17";
  }
  if (rng() % 15 == 0) line += gap();  // a fault after four integers
  return line;
}

// Whole files of random lines, mostly good ones, read by the reader of
// whole blocks and by parseopenformatline line by line: the same fragments,
// or the same message for the first line that does not read.
TEST(Openformat, RandomFilesAgreeWithLineByLine) {
  std::mt19937 rng(23);
  for (int file = 0; file < 400; file++) {
    SCOPED_TRACE(file);
    // Each third file uses a factor of 0.5, so the truncation of weights is compared too.
    const double weightfactor = file % 3 == 0 ? 0.5 : 1.0;
    std::vector<std::string> lines(1 + rng() % 300);
    // With a random line in ten most longer files fail early and test the message; with one in a
    // thousand many are read to the end and test the fragments.
    const std::uint32_t faults = file % 2 == 0 ? 10 : 1000;  // one random line in so many
    std::string content;
    for (std::string &line : lines) {
      line = rng() % faults == 0 ? randomline(rng) : rng() % 80 == 0 ? "# note" : goodline(rng);
      content += line + "\n";
    }
    if (rng() % 4 == 0) {
      content.pop_back();  // the last line without its newline
    }
    std::vector<Fragment> want;
    std::string wantmessage;
    const std::string path = writetemp("openformatrandom.txt", content);
    // Stops at the first fault, since the reader reports that one and no later line.
    for (std::size_t k = 0; k < lines.size() && wantmessage.empty(); k++) {
      Fragment f{};
      const char *reason = "";
      std::uint32_t column = 0;
      const int rc = parseopenformatline(lines[k], weightfactor, f, reason, column);
      char message[512];
      if (rc == -1) {
        // Lines are numbered from 1 and comments are counted, hence k + 1. A weight out of range
        // is reported without a column.
        std::snprintf(message, sizeof message, "matchfile \"%s\", line %zu, column %u: %s",
                      path.c_str(), k + 1, column, reason);
        wantmessage = message;
      } else if (rc == -2) {
        std::snprintf(message, sizeof message,
                      "matchfile \"%s\", line %zu: weight out of range: must be between "
                      "-2147483648 and 2147483647",
                      path.c_str(), k + 1);
        wantmessage = message;
      } else if (rc == 0) {
        want.push_back(f);
      }
    }
    Openformatfragments result;
    const int rc = readopenformat(path.c_str(), weightfactor, result);
    if (!wantmessage.empty()) {
      // Only the sign of the result is checked, because the message already tells the two kinds of
      // failure apart.
      ASSERT_LT(rc, 0);
      ASSERT_EQ(std::string(errormessagebuffer()), wantmessage);
      continue;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(result.fragments.size(), want.size());
    for (std::size_t k = 0; k < want.size(); k++) {
      // Compares the structs as raw bytes, so a difference outside the named positions and weight
      // counts too.
      ASSERT_EQ(std::memcmp(&result.fragments[k], &want[k], sizeof(Fragment)), 0) << k;
    }
  }
}

// Compares three readings of each random line: the whole-line parser, the piecewise parser and the
// plain reference.
TEST(Openformat, RandomLinesAgreeWithPlainReading) {
  std::mt19937 rng(17);
  for (int round = 0; round < 200000; round++) {
    const std::string line = randomline(rng);
    SCOPED_TRACE(line);
    std::vector<std::uint64_t> want;
    std::uint32_t wantcolumn = 0, column = 0;
    int wantrc = referenceline(line, want, wantcolumn);
    Fragment f{};
    const char *reason = "";
    int rc = parseopenformatline(line, 1.0, f, reason, column);
    {
      // The same line in random pieces through the piecewise parser of long
      // lines gives the same result.
      Piecewiseline pieces;
      for (std::size_t at = 0; at < line.size();) {
        // Pieces have 0 to 3 characters, so numbers and runs of blanks are cut in the middle and
        // empty pieces occur. An empty line is not fed at all, and finish alone must give its
        // result.
        std::size_t length = std::min<std::size_t>(line.size() - at, rng() % 4);
        pieces.feed(std::string_view(line).substr(at, length));
        at += length;
      }
      Fragment g{};
      const char *reason2 = "";
      std::uint32_t column2 = 0;
      ASSERT_EQ(pieces.finish(1.0, g, reason2, column2), rc);
      // The column and the reason are compared for syntax faults only; for a weight out of range
      // the result code has to agree.
      if (rc == -1) {
        ASSERT_EQ(column2, column);
        ASSERT_STREQ(reason2, reason);
      } else if (rc == 0) {
        ASSERT_EQ(std::memcmp(&f, &g, sizeof f), 0);
      }
    }
    // Must come before the weight: the subtractions below are unsigned and would wrap for a start
    // beyond its end by more than one.
    if (wantrc == 0 && (want[0] > want[1] || want[2] > want[3])) {
      ASSERT_EQ(rc, -1);
      continue;
    }
    if (wantrc == 0) {
      // A weight beyond 32 bits is refused, not wrapped.
      std::int64_t len1 = static_cast<std::int64_t>(want[1] - want[0] + 1);
      std::int64_t len2 = static_cast<std::int64_t>(want[3] - want[2] + 1);
      // Computed in 64 bits, since neither the lengths nor their multiple need fit 32. For 0 0 0
      // 4294967295 the lengths are 1 and 4294967296, giving -4294967293, which is refused.
      std::int64_t weight = want.size() == 5 ? static_cast<std::int64_t>(want[4])
                                             : 3 * std::min(len1, len2) - std::max(len1, len2);
      if (weight > INT32_MAX || weight < INT32_MIN) {
        ASSERT_EQ(rc, -2);
        ASSERT_STREQ(reason, "weight out of range");
        continue;
      }
    }
    // What remains are comments, syntax faults and fragments with a valid weight, where both
    // readers must return the same code.
    ASSERT_EQ(rc, wantrc);
    if (rc < 0) {
      ASSERT_EQ(column, wantcolumn);
    } else if (rc == 0) {
      ASSERT_EQ(f.startpos1, want[0]);
      ASSERT_EQ(f.endpos1, want[1]);
      ASSERT_EQ(f.startpos2, want[2]);
      ASSERT_EQ(f.endpos2, want[3]);
      if (want.size() == 5) {
        // The range check above leaves a given weight between 0 and INT32_MAX, so the cast keeps
        // its value. A weight derived from the lengths is not compared here.
        ASSERT_EQ(static_cast<std::uint32_t>(f.weight), want[4]);
      }
    }
  }
}

}  // namespace
