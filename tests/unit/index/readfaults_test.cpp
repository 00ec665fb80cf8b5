// Read faults of the sequence readers: files that change or vanish between
// the two passes of the multi-file reader. The verbose report of the second
// pass ("reading file ...") is the seam: it runs just before each file is
// read again.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/seqfiles.hpp"
#include "indextestsupport.hpp"
#include "runtime/error.hpp"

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
       "cannot read file \"@\": memorymapping via filedescriptor"},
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

}  // namespace
