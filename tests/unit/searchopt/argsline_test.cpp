// Splitting an arguments text into words, building the arguments line back
// from a vector, and writing it.
#include "searchopt/argsline.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "unit/searchopt/tarsiltesthelp.hpp"

using namespace ostrelin::engine;

namespace {

// Starts at index 1 because argv[0] is the place of the program name and not a word of the text.
std::vector<std::string> wordsof(const Splitwords &split) {
  std::vector<std::string> words;
  for (int i = 1; i < split.argc; i++) {
    words.emplace_back(split.argv[i]);
  }
  return words;
}

TEST(Splitargs, Words) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"three words", "-l 20 idx", {"-l", "20", "idx"}},
      {"two blanks give no empty word", "-l  20", {"-l", "20"}},
      {"leading and trailing blanks", "   -l 20   ", {"-l", "20"}},
      {"empty text", "", {}},
      {"only blanks", "    ", {}},
      {"tab belongs to the word", "a\tb c", {"a\tb", "c"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Splitwords split(c.text);
    // argc includes the program name, so three words give 4 and a text of blanks gives 1.
    EXPECT_EQ(split.argc, static_cast<int>(c.words.size()) + 1);
    EXPECT_EQ(wordsof(split), c.words);
    EXPECT_STREQ(split.argv[0], "");
  }
}

TEST(Splitargs, Capacity) {
  // Builds "w0 w1 w2 " and so on, n different words each followed by a blank, so the last stored
  // word shows how many were taken.
  auto text = [](int n) {
    std::string t;
    for (int i = 0; i < n; i++) {
      t += 'w';
      t += std::to_string(i);
      t += ' ';
    }
    return t;
  };
  std::string fits = text(287);
  // Words are stored from table[1] on, leaving table[0] for the program name. With 287 words argc
  // becomes 288 and the last word, w286, is in table[287]; a 288th word is refused.
  std::vector<char *> table(MAXNUMOFARGS);
  int argc = 0;
  EXPECT_EQ(splitargs(fits.data(), static_cast<std::uint32_t>(fits.size()), MAXNUMOFARGS, &argc,
                      table.data() + 1),
            0);
  EXPECT_EQ(argc, 288);
  EXPECT_STREQ(table[287], "w286");
  std::string toomany = text(288);
  EXPECT_EQ(splitargs(toomany.data(), static_cast<std::uint32_t>(toomany.size()), MAXNUMOFARGS,
                      &argc, table.data() + 1),
            -1);
  EXPECT_STREQ(errormessagebuffer(), "argument string too long");
  EXPECT_STREQ(table[287], "w286");  // the words already stored stay
  // only the given number of characters is read
  std::string prefix = "-l 20 idx";
  // Three characters cover "-l" and the blank behind it. The blank is overwritten by a null to end
  // the word, and "20 idx" stays as it was.
  EXPECT_EQ(splitargs(prefix.data(), 3, MAXNUMOFARGS, &argc, table.data() + 1), 0);
  EXPECT_EQ(argc, 2);
  // The length 9 is needed because the text contains a null, at which a plain C string would end.
  // The literal is split in two because "\020" would be read as one octal character.
  EXPECT_EQ(prefix, std::string("-l\0"
                                "20 idx",
                                9));
}

// Passes the last word as the index name and turns a line that was not built into an empty string.
std::string procargsline(std::uint32_t mode, const std::vector<const char *> &argv) {
  Trackedstring line;
  EXPECT_EQ(procargs(line, mode, static_cast<int>(argv.size()), argv.data(), argv.back()), 0);
  return line == nullptr ? "" : line.get();
}

TEST(Procargs, StoringAndWriting) {
  // With the switch on, the index name is kept as given, so the expected lines do not depend on
  // the working directory.
  Envguard relative("TARSILRELATIVEINDEXPATH", "on");
  struct Case {
    const char *name;
    std::uint32_t mode;
    std::vector<const char *> argv;
    const char *line;
  };
  // Storing drops an option together with its words, including a number such as -5 behind -selfun,
  // but the final index name stays even when it follows directly. Only whole words match: -s is
  // dropped while -sx and -showdesc are kept.
  const std::vector<Case> cases = {
      {"storing leaves out -s and its words",
       ARGSSTORING,
       {"tarsil", "-l", "20", "-s", "60", "idx"},
       "-l 20 idx"},
      {"writing keeps every word",
       ARGSWRITING,
       {"tarsil", "-l", "20", "-s", "60", "idx"},
       "-l 20 -s 60 idx"},
      {"every unstored option",
       ARGSSTORING,
       {"tarsil", "-sort",         "la", "-selfun", "lib",       "a", "-5",  "-best",
        "3",      "-dbcluster",    "1",  "2",       "-qspeedup", "0", "-pp", "chain",
        "local",  "-nonredundant", "nr", "-d",      "idx"},
       "-d idx"},
      {"whole-word comparison",
       ARGSSTORING,
       {"tarsil", "-showdesc", "0", "-sx", "idx"},
       "-showdesc 0 -sx idx"},
      {"unstored words up to the index name",
       ARGSSTORING,
       {"tarsil", "-l", "2", "-pp", "chain", "idx"},
       "-l 2 idx"},
      {"no words", ARGSSTORING, {"tarsil", "idx"}, "idx"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(procargsline(c.mode, c.argv), c.line);
  }
}

TEST(Procargs, DirectoryInFront) {
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  {
    // Without the switch, a relative index name gets the working directory in front. A name that
    // starts with a slash is left alone.
    Envguard relative("TARSILRELATIVEINDEXPATH", nullptr);
    EXPECT_EQ(procargsline(ARGSSTORING, {"t", "-l", "20", "idx"}),
              std::string("-l 20 ") + cwd + "/idx");
    EXPECT_EQ(procargsline(ARGSWRITING, {"t", "/abs/idx"}), "/abs/idx");
  }
  {
    Envguard relative("TARSILRELATIVEINDEXPATH", "bad");
    Trackedstring line;
    const char *argv[] = {"t", "idx"};
    EXPECT_EQ(procargs(line, ARGSSTORING, 2, argv, "idx"), -1);
    // A refused call leaves the line null, so a caller cannot mistake a partial text for a result.
    EXPECT_EQ(line, nullptr);
    EXPECT_STREQ(errormessagebuffer(),
                 "environment variable TARSILRELATIVEINDEXPATH must set \"on\" or \"off\"");
  }
}

// A header function that records what it was given.
std::vector<std::string> headerwords;
int headercallargc = 0;
int headerresult = 0;
// Copies the words into strings, so they can be compared after the call whatever becomes of the
// argument table. The result is taken from headerresult, which lets a test choose between success
// and failure.
int recordheader(int argc, const char *const *argv, int callargc, const char *const *) {
  headerwords.clear();
  for (int i = 0; i < argc; i++) {
    headerwords.emplace_back(argv[i]);
  }
  headercallargc = callargc;
  return headerresult;
}

TEST(Writeargsline, PlainAndThroughHeaderFunction) {
  std::FILE *stream = std::tmpfile();
  EXPECT_EQ(writeargsline(nullptr, stream, "-l 20 idx", 0, nullptr), 0);
  // A stream that was written must be repositioned before it is read.
  std::rewind(stream);
  char buffer[64] = {0};
  ASSERT_NE(std::fgets(buffer, sizeof(buffer), stream), nullptr);
  EXPECT_STREQ(buffer, "# args=-l 20 idx\n");
  std::fclose(stream);

  headerresult = 0;
  // With no call arguments given, the header function gets the split words in their place: three
  // words and the empty program name make 4. The next call passes its own five words.
  EXPECT_EQ(writeargsline(recordheader, nullptr, "-l 20 idx", 0, nullptr), 0);
  EXPECT_EQ(headerwords, (std::vector<std::string>{"", "-l", "20", "idx"}));
  EXPECT_EQ(headercallargc, 4);  // the split words again
  const char *callargv[] = {"tarsil", "-l", "20", "idx", "x"};
  EXPECT_EQ(writeargsline(recordheader, nullptr, "-l 20 idx", 5, callargv), 0);
  EXPECT_EQ(headercallargc, 5);
  // A nonzero result of the header function becomes a negative return value, and the number itself
  // is kept only in the message.
  headerresult = 3;
  EXPECT_LT(writeargsline(recordheader, nullptr, "-l 20 idx", 0, nullptr), 0);
  EXPECT_STREQ(errormessagebuffer(), "selection function header failed with result 3");
}

}  // namespace
