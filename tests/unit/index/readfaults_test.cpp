// Read faults of the index and sequence readers: files that cannot be read
// (a directory, a failing device), lines of any length, and files that change
// or vanish between the two passes of the multi-file reader. For the last,
// the verbose report of the second pass ("reading file ...") is the seam: it
// runs just before each file is read again.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/alphabet.hpp"
#include "index/projectfile.hpp"
#include "index/seqfiles.hpp"
#include "index/virtualtree.hpp"
#include "indextestsupport.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"

using namespace ostrelin::engine;

namespace {

std::function<void(const std::string &)> beforesecondread;
void onverbose(const char *line) {
  if (beforesecondread) {
    beforesecondread(line);
  }
}

void writegzip(const std::string &path, const std::string &content) {
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(gzwrite(out, content.data(), static_cast<unsigned>(content.size())),
            static_cast<int>(content.size()));
  ASSERT_EQ(gzclose(out), Z_OK);
}

using Readfaultstest = Indextest;

TEST_F(Readfaultstest, FileChangesBetweenThePassesOfTheMultiFileReader) {
  struct Case {
    const char *name;
    bool gzipped;
    std::function<void(const std::string &)> change;  // applied to the second file
    std::string message;                              // the end of the message; @ = the path
  };
  const std::vector<Case> cases = {
      {"removed", false, [](const std::string &p) { std::filesystem::remove(p); },
       "cannot read file \"@\": open failed: No such file or directory"},
      {"removed gzip file", true, [](const std::string &p) { std::filesystem::remove(p); },
       "error when uncompressing file \"@\": cannot open file \"@\""},
      {"emptied", false, [](const std::string &p) { std::filesystem::resize_file(p, 0); },
       "cannot read file \"@\": it is empty"},
      {"shortened", false, [](const std::string &p) { std::filesystem::resize_file(p, 5); },
       "file \"@\" changed while it was read"},
      {"lengthened", false, [](const std::string &p) { std::filesystem::resize_file(p, 4096); },
       "file \"@\" changed while it was read"},
      {"shortened gzip file", true, [](const std::string &p) { writegzip(p, ">b\nac\n"); },
       "file \"@\" changed while it was read"},
      {"replaced by a directory", false,
       [](const std::string &p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       "cannot read file \"@\": Is a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Scratchdir dir;
    std::string first = dir.write("first.fa", ">a\nacgtacgt\n");
    std::string second = dir.file(c.gzipped ? "second.fa.gz" : "second.fa");
    if (c.gzipped) {
      writegzip(second, ">b\nggggccccaaaatttt\n");
    } else {
      dir.write("second.fa", ">b\nggggccccaaaatttt\n");
    }
    beforesecondread = [&](const std::string &line) {
      if (line == "reading file \"" + second + "\"") {
        c.change(second);
      }
    };
    char *files[] = {first.data(), second.data()};
    std::uint32_t separators[1];
    std::uint32_t length = 0;
    errormessagebuffer()[0] = '\0';
    EXPECT_EQ(concatmanyfiles(onverbose, 2, files, separators, &length), nullptr);
    beforesecondread = nullptr;
    std::string expected = c.message;
    for (std::size_t at = expected.find('@'); at != std::string::npos;
         at = expected.find('@', at + second.size())) {
      expected.replace(at, 1, second);
    }
    std::string message = errormessagebuffer();
    EXPECT_NE(message.find(expected), std::string::npos) << message;
  }
  // Unchanged files still join.
  Scratchdir dir;
  std::string first = dir.write("first.fa", ">a\nacgt\n");
  std::string second = dir.write("second.fa", ">b\ngg\n");
  char *files[] = {first.data(), second.data()};
  std::uint32_t separators[1];
  std::uint32_t length = 0;
  Tracked<unsigned char> text(concatmanyfiles(onverbose, 2, files, separators, &length));
  ASSERT_NE(text.get(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text.get()), length), ">a\nacgt\n>b\ngg\n");
}

// A stream that delivers its text, then fails as a failing device would.
std::FILE *failingstream(const std::string &text) {
  struct State {
    std::string text;
    std::size_t at = 0;
  };
  cookie_io_functions_t functions{};
  functions.read = [](void *cookie, char *buffer, std::size_t size) -> ssize_t {
    auto *state = static_cast<State *>(cookie);
    if (state->at == state->text.size()) {
      errno = EIO;
      return -1;
    }
    std::size_t n = std::min(size, state->text.size() - state->at);
    std::memcpy(buffer, state->text.data() + state->at, n);
    state->at += n;
    return static_cast<ssize_t>(n);
  };
  functions.close = [](void *cookie) {
    delete static_cast<State *>(cookie);
    return 0;
  };
  return fopencookie(new State{text}, "r", functions);
}

TEST_F(Readfaultstest, ReadNextLineTellsAFailedReadFromTheEndOfFile) {
  Scratchdir dir;
  std::string directory = dir.file("adirectory");
  std::filesystem::create_directory(directory);
  std::FILE *stream = createfilehandle(directory.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  {
    Linebuffer line;
    EXPECT_EQ(readnextline(stream, line), -2);
    EXPECT_EQ(std::string(errormessagebuffer()),
              "cannot read file \"" + directory + "\": Is a directory");
  }
  EXPECT_EQ(deletefilehandle(stream), 0);
  // In the middle of a file: the lines before the fault, then the failure.
  stream = failingstream("first\nsecond\nthird without newline");
  ASSERT_NE(stream, nullptr);
  {
    Linebuffer line;
    ASSERT_EQ(readnextline(stream, line), 0);
    EXPECT_STREQ(line.text(), "first");
    line.clear();
    ASSERT_EQ(readnextline(stream, line), 0);
    EXPECT_STREQ(line.text(), "second");
    line.clear();
    EXPECT_EQ(readnextline(stream, line), -2);
    EXPECT_STREQ(errormessagebuffer(), "cannot read stream: Input/output error");
  }
  std::fclose(stream);
}

TEST_F(Readfaultstest, ReadNextLineKeepsAtMostMaxkeepCharacters) {
  Scratchdir dir;
  std::string path = dir.write(
      "long.txt", std::string(100000, 'x') + "\nshort\n" + std::string(512, 'y') + "\nend");
  Openfile file(createfilehandle(path.c_str(), "rb"));
  ASSERT_TRUE(file);
  Linebuffer line;
  ASSERT_EQ(readnextline(file.get(), line, 512), 0);
  EXPECT_EQ(line.length(), 512u);
  EXPECT_EQ(line.dropped, 100000u - 512u);
  EXPECT_EQ(std::string(line.text()), std::string(512, 'x'));
  EXPECT_EQ(line.allocated, 1024u);
  line.clear();
  ASSERT_EQ(readnextline(file.get(), line, 512), 0);
  EXPECT_STREQ(line.text(), "short");
  EXPECT_EQ(line.dropped, 0u);
  line.clear();
  ASSERT_EQ(readnextline(file.get(), line, 512), 0);
  EXPECT_EQ(line.length(), 512u);
  EXPECT_EQ(line.dropped, 0u);
  line.clear();
  EXPECT_EQ(readnextline(file.get(), line, 512), -1);
  EXPECT_EQ(line.allocated, 1024u);
  EXPECT_EQ(file.close(), 0);
}

TEST_F(Readfaultstest, SymbolMapsAndProjectFiles) {
  Scratchdir dir;
  // A directory given as a symbol map or a project file cannot be read.
  std::string directory = dir.file("adirectory.map");
  std::filesystem::create_directory(directory);
  Alphabet alpha;
  EXPECT_EQ(readsymbolmap(alpha, directory.c_str()), -4);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "cannot read file \"" + directory + "\": Is a directory");
  // An index alphabet that exists but cannot be read is an error, not a
  // reason to try the other kind or to go without.
  for (const char *suffix : {"al1", "al2"}) {
    SCOPED_TRACE(suffix);
    std::string name = dir.file(std::string("alpha") + suffix);
    std::string path = name + "." + suffix;
    std::filesystem::create_directory(path);
    bool haswildcards = false;
    EXPECT_EQ(readindexalphabet(alpha, name.c_str(), &haswildcards), -1);
    EXPECT_EQ(std::string(errormessagebuffer()),
              "cannot read file \"" + path + "\": Is a directory");
  }
  std::filesystem::create_directory(dir.file("dirindex.prj"));
  Virtualtree vt;
  EXPECT_EQ(mapvirtualtree(vt, dir.file("dirindex").c_str(), 0), -2);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "cannot read file \"" + dir.file("dirindex.prj") + "\": Is a directory");
  EXPECT_EQ(freevirtualtree(vt), 0);

  // Long lines give what the whole lines give: a class line is decided by its
  // first symbols, and a comment is a comment however long.
  struct Mapcase {
    const char *name;
    std::string text;
    int code;
    std::string message;
  };
  const std::string longcomment = "#" + std::string(200000, 'c') + "\n";
  const std::vector<Mapcase> maps = {
      {"long comment", longcomment + "aA\ncC\ngG\ntT\n", 0, ""},
      {"long class line", "ab" + std::string(200000, 'a') + "\n", -2,
       "cannot map symbol 'a' to 0: it is already mapped to 0"},
      {"long line after the shown character", "aA x" + std::string(200000, ' ') + "\ncC\n", 0, ""},
  };
  for (const auto &c : maps) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("long.map", c.text);
    Alphabet fromfile;
    EXPECT_EQ(readsymbolmap(fromfile, path.c_str()), c.code);
    Alphabet fromtext;
    EXPECT_EQ(readsymbolmaptext(fromtext, c.text.data(), static_cast<std::uint32_t>(c.text.size()),
                                path.c_str()),
              c.code);
    if (c.code != 0) {
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
    } else {
      EXPECT_EQ(fromfile.mapsize, fromtext.mapsize);
      EXPECT_EQ(cmpalpha(fromfile, fromtext), 0);
    }
  }

  // A project file reads only the lines its keys can take: a long line after
  // them, or very many lines, are never held; a long line where a key is due
  // is no key line.
  const std::string prj =
      "dbfile=first.fa 30 10\ntotallength=11\nspecialcharacters=0\nspecialranges=0\n"
      "lengthofspecialprefix=0\nlengthofspecialsuffix=0\nnumofsequences=1\n"
      "numofdbsequences=1\nnumofquerysequences=0\nprefixlength=0\nlittleendian=1\n";
  std::string index = dir.file("idx");
  std::string lines;
  for (int i = 0; i < 100000; i++) {
    lines += "#\n";
  }
  for (const std::string &tail : {std::string(300000, 'z') + "\n", lines}) {
    dir.write("idx.prj", prj + tail);
    Virtualtree parsed;
    initvirtualtree(parsed);
    EXPECT_EQ(parseprojectfile(parsed, index.c_str()), 0);
    EXPECT_EQ(parsed.multiseq.totallength, 11u);
    EXPECT_EQ(freevirtualtree(parsed), 0);
  }
  dir.write("idx.prj", "dbfile=first.fa 30 10\ntotallength=" + std::string(10000, '0') + "11\n" +
                           prj.substr(prj.find("specialcharacters")));
  Virtualtree refused;
  initvirtualtree(refused);
  EXPECT_EQ(parseprojectfile(refused, index.c_str()), -2);
  EXPECT_EQ(std::string(errormessagebuffer()),
            index + ".prj does not contain line defining totallength");
  EXPECT_EQ(freevirtualtree(refused), 0);
}

}  // namespace
