/*
 * Tests stream registration, line reading, file mapping, path search and whole-file replacement on
 * real files in a scratch folder. The suites are aliases of one fixture, which makes the folder
 * before a test and removes it afterwards. Open streams and maps are recorded for the whole
 * process, so a test has to give back what it opened before it calls checkfilehandles or
 * checkmemorymaps, which end the process when something is left. Failing calls put their text in a
 * shared message buffer, which is read before another failure can replace it. Expected process
 * ends run in a child, so the parent's records stay as they were.
 */
#include "runtime/filehandle.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/error.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/paths.hpp"
#include "runtime/replacementfile.hpp"
#include "runtime/spacemanagement.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

namespace {

namespace fs = std::filesystem;

// A scratch folder with files of given contents, removed afterwards.
class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name without its suite, so two tests of the same name under
    // one testscratch() would share it.
    dir_ = testscratch() / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string &name, const std::string &content) {
    fs::path p = dir_ / name;
    // Lets a name contain a folder, as in "b/map.txt".
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  fs::path dir_;
};

using FileRegistry = Scratch;

TEST_F(FileRegistry, OpenTwiceCloseAndCheck) {
  std::string path = write("a.txt", "x\n");
  std::FILE *first = createfilehandle(path.c_str(), "rb");
  std::FILE *second = createfilehandle(path.c_str(), "rb");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two opens of one path are two records: closing the first must leave the second to be reported
  // as unclosed.
  EXPECT_EQ(deletefilehandle(first), 0);
  // Only the child ends here; the parent still holds the second stream and closes it next.
  EXPECT_EXIT(checkfilehandles(), testing::ExitedWithCode(1),
              "^unclosed file: openend in file .*a.txt, line [0-9]+\n$");
  EXPECT_EQ(deletefilehandle(second), 0);
  EXPECT_EQ(checkfilehandles(), 0);
  EXPECT_EQ(createfilehandle((dir_ / "missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "cannot open file \"" + (dir_ / "missing").string() + "\": No such file or directory");
  {
    // The owner closes its stream at the end of the block, which the check after it confirms.
    Openfile owned(createfilehandle(path.c_str(), "rb"));
    ASSERT_TRUE(owned);
  }
  EXPECT_EQ(checkfilehandles(), 0);
}

TEST_F(FileRegistry, FatalRegistrations) {
  std::string path = write("b.txt", "");
  EXPECT_EXIT((void)createfilehandle(path.c_str(), "r+b"), testing::ExitedWithCode(1),
              "^file filehandle_test.cpp, line [0-9]+: cannot open file \".*b.txt\": illegal open "
              "mode \"r\\+b\"\nfilehandle.cpp: line [0-9]+: This case is not supposed to occur\n$");
  // Paths padded with "./" to exactly 260 and 261 characters name the same file.
  std::string base = path;
  // Each "./" adds two characters without changing which file is meant, and a single "/" makes up
  // an odd rest. A leading "/" stays in front so that the path remains absolute. For an absolute
  // path of 251 characters and a length of 260, four "./" give 259 and the extra "/" gives 260.
  auto padded = [&](std::size_t length) {
    std::string prefix;
    std::string tail = base;
    if (tail[0] == '/') {
      prefix = "/";
      tail.erase(0, 1);
    }
    while (prefix.size() + tail.size() + 2 <= length) prefix += "./";
    if (prefix.size() + tail.size() < length) prefix += "/";
    return prefix + tail;
  };
  std::string p260 = padded(260), p261 = padded(261);
  // A scratch path that is already longer than the wanted length comes back too long, and these
  // checks stop the test then.
  ASSERT_EQ(p260.size(), 260u);
  ASSERT_EQ(p261.size(), 261u);
  std::FILE *ok = createfilehandle(p260.c_str(), "rb");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(deletefilehandle(ok), 0);
  EXPECT_EXIT(
      (void)createfilehandle(p261.c_str(), "rb"), testing::ExitedWithCode(1),
      "path is too long\nfilehandle.cpp: line [0-9]+: This case is not supposed to occur\n$");
  // The stream comes from fopen and was never registered, so closing it through the registry is
  // fatal. It is opened inside the child, which leaves the parent nothing to close.
  EXPECT_EXIT(
      {
        std::FILE *unregistered = std::fopen(path.c_str(), "rb");
        (void)deletefilehandle(unregistered);
      },
      testing::ExitedWithCode(1),
      "^file filehandle_test.cpp, line [0-9]+: cannot open file: fd=[0-9]+, ");
}

TEST_F(FileRegistry, ReadNextLine) {
  std::string longline(700, 'a');
  std::string path = write("lines.txt", "first\n\n" + longline + "\nlast without newline");
  std::FILE *stream = createfilehandle(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  {
    Linebuffer line;
    ASSERT_EQ(readnextline(stream, line), 0);
    EXPECT_STREQ(line.text(), "first");
    EXPECT_EQ(line.allocated, 512u);
    // Clearing before each read makes sure that a length of 0 means nothing was read, not that old
    // text was left over.
    line.clear();
    ASSERT_EQ(readnextline(stream, line), 0);
    EXPECT_EQ(line.length(), 0u);
    line.clear();
    ASSERT_EQ(readnextline(stream, line), 0);
    EXPECT_EQ(std::string(line.text()), longline);
    // 700 characters and the terminator need 701 bytes, more than the first step of 512, so the
    // buffer grows to 1024.
    EXPECT_EQ(line.allocated, 1024u);
    line.clear();
    // The return value -1 means that the file ended before a newline, not that there is no text. A
    // caller has to look at the buffer before it stops, or it loses an unterminated last line.
    EXPECT_EQ(readnextline(stream, line), -1);
    EXPECT_STREQ(line.text(), "last without newline");
    line.clear();
    EXPECT_EQ(readnextline(stream, line), -1);
    EXPECT_EQ(line.length(), 0u);
  }
  EXPECT_EQ(deletefilehandle(stream), 0);
  // 511 characters and the terminator fill exactly one step.
  path = write("exact.txt", std::string(511, 'c') + "\n");
  stream = createfilehandle(path.c_str(), "rb");
  Linebuffer line;
  ASSERT_EQ(readnextline(stream, line), 0);
  EXPECT_EQ(line.allocated, 512u);
  EXPECT_EQ(deletefilehandle(stream), 0);
}

using MemoryMaps = Scratch;

TEST_F(MemoryMaps, MapUnmapAndFailures) {
  std::string path = write("m.bin", "ACGT");
  std::uint32_t size = 0;
  void *base = creatememorymap(path.c_str(), false, &size);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(static_cast<char *>(base), 4), "ACGT");
  // The count is in bytes of the file, not in whole memory pages.
  EXPECT_EQ(getmappedbytes(), 4u);
  EXPECT_EXIT(checkmemorymaps(), testing::ExitedWithCode(1),
              "^space leak: memory for filedescriptor [0-9]+ not freed\nmapped in file "
              "\"filehandle_test.cpp\", line [0-9]+\n$");
  EXPECT_EQ(deletememorymap(base), 0);
  EXPECT_EQ(getmappedbytes(), 0u);
  // With no map left this returns; otherwise it would end the test process.
  checkmemorymaps();

  // A writable map is a private copy: the file stays as it was.
  char *copy = static_cast<char *>(creatememorymap(path.c_str(), true, &size));
  ASSERT_NE(copy, nullptr);
  copy[0] = 'T';
  EXPECT_EQ(deletememorymap(copy), 0);
  std::ifstream in(path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "ACGT");

  std::string empty = write("empty.bin", "");
  // A value that no result here would have, to show that the failed call itself sets the size to
  // 0.
  size = 99;
  // The message carries the line of this call, and the expectation below finds it as __LINE__ - 3.
  // Adding or removing a line between the two breaks the test.
  EXPECT_EQ(creatememorymap(empty.c_str(), false, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "filehandle_test.cpp, line " + std::to_string(__LINE__ - 3) + ": cannot read file \"" +
                empty + "\": it is empty");
  EXPECT_EQ(creatememorymap((dir_ / "none").c_str(), false, &size), nullptr);
  EXPECT_NE(std::string(errormessagebuffer()).find("open failed: No such file or directory"),
            std::string::npos);

  EXPECT_EQ(deletememorymap(nullptr), -1);
  EXPECT_NE(std::string(errormessagebuffer()).find("deletememorymap failed: mapped file is NULL"),
            std::string::npos);
  // An allocated block is a real address but not a mapped one, so it gets -2 where null gets -1.
  // The refused call leaves the block alone, and it is freed as usual afterwards.
  void *tracked = allocspace(nullptr, 1, 16);
  EXPECT_EQ(deletememorymap(tracked), -2);
  EXPECT_NE(std::string(errormessagebuffer())
                .find("deletememorymap failed: cannot find filedescriptor for given address"),
            std::string::npos);
  freespaceviaptr(tracked);
  {
    Mappedfile owned = Mappedfile::map(path.c_str(), false);
    EXPECT_EQ(owned.size(), 4u);
  }
  checkmemorymaps();
}

using Utilities = Scratch;

TEST_F(Utilities, NamesCopiesAndPathSearch) {
  struct Gz {
    const char *name;
    bool gz;
  };
  // The suffix is compared with its case and its dot, and a name that consists of the suffix alone
  // still counts.
  for (const Gz &c :
       {Gz{".gz", true}, Gz{"gz", false}, Gz{"a.fa.GZ", false}, Gz{"a.fa.gz", true}}) {
    EXPECT_EQ(isgzipfilename(c.name), c.gz) << c.name;
  }
  // The limit includes the terminator: "abc" fills the four bytes exactly, while "abcd" would need
  // five.
  char dest[4];
  EXPECT_EQ(safescpy(dest, "abc", 4), 0);
  EXPECT_STREQ(dest, "abc");
  EXPECT_EQ(safescpy(dest, "abcd", 4), -1);
  EXPECT_STREQ(errormessagebuffer(),
               "string \"abcd\" is too long, cannot copy, maximum length is 4");
  {
    // A string the message has no room for shows its start and "...": the
    // longest shown whole, one more, and one of 10^5 characters.
    const std::string tail = "\" is too long, cannot copy, maximum length is 260";
    // What the buffer leaves for the string itself: its size less the terminator, the 8 characters
    // before the string and the 49 after it, 58 bytes in all.
    const std::size_t room = errormessagesize() - 1 - std::strlen("string \"") - tail.size();
    char path[261];
    for (const std::size_t length : {room, room + 1, std::size_t{100000}}) {
      SCOPED_TRACE(length);
      const std::string text(length, 'p');
      EXPECT_EQ(safescpy(path, text.c_str(), 260), -1);
      // One character too many costs three more for the dots, so a cut string shows room - 3
      // characters and still fills the room exactly.
      const std::string shown = length <= room ? text : std::string(room - 3, 'p') + "...";
      EXPECT_EQ(std::string(errormessagebuffer()), "string \"" + shown + tail);
    }
  }
  // The name is allocated for the caller, who has to free it.
  char *name = makesuffixfilename("index/base", "prj");
  EXPECT_STREQ(name, "index/base.prj");
  freespaceviaptr(name);

  std::string inb = write("b/map.txt", "x");
  EXPECT_TRUE(fileexists(inb.c_str()));
  EXPECT_FALSE(fileexists((dir_ / "nothing").c_str()));
  // The list is separated by ";". Folder "a" does not exist, so the search has to pass over it and
  // go on to "b".
  std::string list = (dir_ / "a").string() + ";" + (dir_ / "b").string();
  setenv("OSTRELINTESTPATH", list.c_str(), 1);
  std::FILE *found = scanpaths("OSTRELINTESTPATH", "map.txt");
  ASSERT_NE(found, nullptr);
  // The search returns an open, registered stream, not a path, so the caller must close it.
  EXPECT_EQ(deletefilehandle(found), 0);
  EXPECT_EQ(scanpaths("OSTRELINTESTPATH", "other.txt"), nullptr);
  EXPECT_STREQ(errormessagebuffer(), "cannot find file \"other.txt\"");
  // The C++ literal stands for one backslash, which is refused with a message of its own instead
  // of the "cannot find" text.
  EXPECT_EQ(scanpaths("OSTRELINTESTPATH", "dir\\map.txt"), nullptr);
  EXPECT_STREQ(errormessagebuffer(),
               "filename \"dir\\map.txt\" contains illegal symbol '\\': the path list specified by "
               "environment variable \"OSTRELINTESTPATH\" cannot be searched for it");
  // Without the variable there are no folders to search, and the result is the same as for a file
  // that is not found.
  unsetenv("OSTRELINTESTPATH");
  EXPECT_EQ(scanpaths("OSTRELINTESTPATH", "map.txt"), nullptr);
  EXPECT_STREQ(errormessagebuffer(), "cannot find file \"map.txt\"");
  EXPECT_EQ(checkfilehandles(), 0);
}

}  // namespace

namespace {

std::string content(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, so a missing file fails the comparisons
  // below instead of throwing.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of a folder besides the given ones.
std::size_t othersin(const fs::path &dir, std::size_t known) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir)) {
    n++;
  }
  // With two entries and one known the result is 1. Should a known file be missing, the unsigned
  // difference wraps to a huge number, which also fails a comparison with 0.
  return n - known;
}

using Replacement = Scratch;

TEST_F(Replacement, WholeOrNothing) {
  const std::string path = write("out.chain", "earlier");
  {
    SCOPED_TRACE("dropped: the earlier content stays, no temporary file");
    Replacementfile file;
    ASSERT_EQ(file.open(path.c_str()), 0);
    std::fputs("new but unfinished", file.get());
    // Pushes the text out of the stream's buffer, so the next check proves that it went somewhere
    // other than the target.
    std::fflush(file.get());
    EXPECT_EQ(content(path), "earlier");
  }
  EXPECT_EQ(content(path), "earlier");
  EXPECT_EQ(othersin(dir_, 1), 0u);
  {
    SCOPED_TRACE("committed: the new content replaces the file");
    Replacementfile file;
    ASSERT_EQ(file.open(path.c_str()), 0);
    std::fputs("new", file.get());
    ASSERT_EQ(file.commit(), 0);
  }
  EXPECT_EQ(content(path), "new");
  EXPECT_EQ(othersin(dir_, 1), 0u);
  {
    SCOPED_TRACE("a temporary file of another run is left alone");
    // The name is built from the target, ".tmp" and this process's id, so that it may collide with
    // a temporary name chosen by open, which must neither reuse nor remove it.
    const std::string stale = write("out.chain.tmp" + std::to_string(::getpid()), "stale");
    Replacementfile file;
    ASSERT_EQ(file.open(path.c_str()), 0);
    std::fputs("newer", file.get());
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(content(path), "newer");
    EXPECT_EQ(content(stale), "stale");
    fs::remove(stale);
  }
  {
    SCOPED_TRACE("a symbolic link is written through, in place");
    const std::string target = write("target.txt", "old");
    const std::string link = (dir_ / "link.chain").string();
    // Renaming a new file over the link would turn it into a plain file and leave the target with
    // "old"; both checks after the commit would notice.
    fs::create_symlink(target, link);
    Replacementfile file;
    ASSERT_EQ(file.open(link.c_str()), 0);
    std::fputs("through", file.get());
    ASSERT_EQ(file.commit(), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(content(target), "through");
  }
  {
    SCOPED_TRACE("a folder that does not exist");
    const std::string missing = (dir_ / "no" / "out.chain").string();
    Replacementfile file;
    // The error comes from open, before anything is written, and names the path that was asked for
    // rather than a temporary one.
    EXPECT_EQ(file.open(missing.c_str()), -1);
    EXPECT_EQ(std::string(errormessagebuffer()),
              "cannot open file \"" + missing + "\": No such file or directory");
  }
  // Dropped, committed and failed replacements alike must leave no registered stream open.
  EXPECT_EQ(checkfilehandles(), 0);
}

}  // namespace
