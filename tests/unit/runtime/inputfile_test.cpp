/*
 * Exercises Inputfile on real scratch files, plain, gzip-compressed and damaged, and on a FIFO, a
 * directory and a missing path. A table of cases is written out one file at a time; after each
 * opening either the size, head and full text are compared with the uncompressed text, or the
 * shared message buffer is compared with the expected error. The text is read through the stream
 * that the opened input hands out, so a successful open has to come before any other call.
 */
#include "runtime/inputfile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

namespace {

// One gzip member of text, as gzip writes it.
std::string gzipped(const std::string &text) {
  // The added 16 asks zlib for a gzip header and trailer around the data instead of its own zlib
  // wrapper.
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer must hold the entire result, because deflate is called just once below and returns
  // Z_STREAM_END only if everything fitted.
  std::string out(deflateBound(&zs, text.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<unsigned char *>(const_cast<char *>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<unsigned char *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The stream is a temporary destroyed at the end of its statement, so the file is flushed and
// closed before its path is returned.
std::string writefile(const std::string &name, const std::string &content) {
  std::string path = testscratchpath("inputfile_" + name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Everything the input's stream delivers, read twice (after a rewind).
std::string readall(Inputfile &input) {
  std::string text;
  for (int pass = 0; pass < 2; pass++) {
    // Only the text of the second pass is returned, so a rewind that left the stream at its end
    // would give an empty string.
    EXPECT_EQ(input.rewind(), 0);
    text.clear();
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, input.stream())) > 0) {
      text.append(block, got);
    }
    // A result of 0 from fread means either the end or an error, and only ferror tells them apart.
    EXPECT_FALSE(std::ferror(input.stream()));
  }
  return text;
}

}  // namespace

// Regular files, plain or compressed: the content, its size and its head as
// the bytes of the plain file; damaged compressed data fails naming the file.
TEST(Inputfile, RegularAndCompressed) {
  // The fixed seed gives the same digits on every run. With at most five digits and a space per
  // number, the text stays below 1.8 million bytes.
  std::mt19937 rng(5);
  std::string large;
  for (int i = 0; i < 300000; i++) large += std::to_string(rng() % 100000) + " ";
  const std::string whole = gzipped(large);
  struct Case {
    const char *name;
    std::string content;
    int rc;
    std::string text;     // what is read when rc is 0
    std::string message;  // when rc is -1; @ is the path
  };
  // A gzip member ends in eight bytes, a checksum and a length. Dropping one byte leaves the
  // length incomplete, while overwriting all eight keeps the structure but breaks the checksum,
  // hence the two different messages.
  const std::vector<Case> cases = {
      {"plain", "1 2 3 4\n", 0, "1 2 3 4\n", ""},
      {"empty", "", 0, "", ""},
      {"one byte of the magic", "\x1f", 0, "\x1f", ""},
      {"compressed", gzipped("1 2 3 4\n"), 0, "1 2 3 4\n", ""},
      {"compressed, empty", gzipped(""), 0, "", ""},
      {"two members", gzipped("1 2 3 4\n") + gzipped("5 6 7 8\n"), 0, "1 2 3 4\n5 6 7 8\n", ""},
      {"large", whole, 0, large, ""},
      {"truncated", whole.substr(0, whole.size() / 2), -1, "",
       "error when decompressing file \"@\": unexpected end of file"},
      {"trailer cut", whole.substr(0, whole.size() - 1), -1, "",
       "error when decompressing file \"@\": unexpected end of file"},
      {"bytes after the member", gzipped("1 2 3 4\n") + "5 6 7 8\n", -1, "",
       "error when decompressing file \"@\": incorrect header check"},
      {"wrong check", whole.substr(0, whole.size() - 8) + std::string(8, '\0'), -1, "",
       "error when decompressing file \"@\": incorrect data check"},
  };
  int k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writefile(std::to_string(k++), c.content);
    Inputfile input;
    // A wrong result ends the test here, since the calls below need an opened input.
    ASSERT_EQ(input.open(path.c_str()), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(input.size(), c.text.size());
      char head[16];
      // A text shorter than 16 bytes gives a correspondingly shorter head: "1 2 3 4\n" comes back
      // as its 8 bytes.
      EXPECT_EQ(input.head(head), c.text.substr(0, sizeof head));
      EXPECT_EQ(readall(input), c.text);
      EXPECT_EQ(input.close(), 0);
    } else {
      std::string message = c.message;
      message.replace(message.find('@'), 1, path);
      EXPECT_EQ(std::string(errormessagebuffer()), message);
    }
  }
}

// A FIFO is read once, whole, at the opening, compressed or not; a directory
// opens as one; a missing file does not open.
TEST(Inputfile, FifoDirectoryMissing) {
  std::string large;
  for (int i = 0; i < 100000; i++) large += std::to_string(i) + " 1 2 3\n";  // > a pipe's buffer
  for (const std::string &content : {large, gzipped(large)}) {
    // Both rounds use the same path, and mkfifo fails if it exists, so the previous FIFO is
    // removed first.
    const std::string path = testscratchpath("inputfile_fifo");
    (void)unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, and a full pipe blocks the write,
    // so the writer needs its own thread.
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << content; });
    Inputfile input;
    // Not an ASSERT: returning early would destroy a thread that is still joinable, which
    // terminates the process.
    EXPECT_EQ(input.open(path.c_str()), 0);
    writer.join();
    EXPECT_EQ(input.size(), large.size());
    // A pipe cannot seek, so reading twice works only if the input has kept the bytes itself.
    EXPECT_EQ(readall(input), large);
    EXPECT_EQ(input.close(), 0);
  }
  Inputfile directory;
  ASSERT_EQ(directory.open(testing::TempDir().c_str()), 0);
  EXPECT_TRUE(directory.isdirectory());
  EXPECT_EQ(directory.close(), 0);
  Inputfile missing;
  const std::string nowhere = testing::TempDir() + "inputfile_nowhere/x";
  EXPECT_EQ(missing.open(nowhere.c_str()), -1);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "cannot open file \"" + nowhere + "\": No such file or directory");
}
