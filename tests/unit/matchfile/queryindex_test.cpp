// The query side of a match file: no query, a six-frame index, a query index,
// query sequence files in every format, translation and its refusals.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "matchfile/readmatchfile.hpp"
#include "testpaths.hpp"
#include "unit/matchfile/matchfiletestsupport.hpp"

using namespace ostrelin::engine;

namespace {

// Checks how reading a match file sets up its query side. Each test passes an arguments line,
// mostly with one match line, to readargs, which writes them to a scratch file and runs the reader
// on it. The arguments decide which index or sequence files are opened; the tests then look at
// where the display's pointers lead, at absolute positions and at flags. Messages are collected in
// verboselines, which the tests share, so it is cleared before a run whose messages are searched.
std::vector<std::string> verboselines;
void collectverbose(const char *line) { verboselines.emplace_back(line); }

int readargs(const std::string &args, const std::string &line, MatchFileInfo &info,
             bool forthreading = false, Showverbose showverbose = nullptr) {
  // The same file name is used each time, so a call replaces the file of the call before. A
  // negative result leaves its text in errormessagebuffer().
  const std::string path = writescratch("query.match", "# args=" + args + "\n" + line + "\n");
  return readmatchfile(nullptr, info, 0, nullptr, path.c_str(), nullptr, forthreading, showverbose);
}

std::string data(const char *relative) { return std::string(OSTRELIN_DATA_DIR) + "/" + relative; }

TEST_F(Matchfiletest, NoQueryUsesTheDatabase) {
  MatchFileInfo info;
  ASSERT_EQ(readargs("-l 20 " + scratchpath("db"), "30 0 10 D 30 2 5 0 1e-10 60 100.00", info), 0)
      << errormessagebuffer();
  // The display points into members of info itself, so info has to stay alive and in place as long
  // as the display is used.
  EXPECT_EQ(info.matchdisplay.dbmultiseq, &info.dbvirtualtree.multiseq);
  EXPECT_EQ(info.matchdisplay.querymultiseq, nullptr);
  EXPECT_EQ(info.matchdisplay.alphabet, &info.dbvirtualtree.alpha);
  // Sequences 0 and 1 take 100 and 50 symbols plus one separator each, so sequence 2 starts at 101
  // + 51 = 152.
  EXPECT_EQ(info.matchtab.space[0].position2, 152U + 5U);
}

TEST_F(Matchfiletest, ASixFrameIndexReportsOnItsDnaIndex) {
  MatchFileInfo info;
  ASSERT_EQ(
      readargs("-l 20 " + scratchpath("six.6fr"), "30 0 10 D 30 0 500 0 1e-10 60 100.00", info), 0)
      << errormessagebuffer();
  // The arguments name only six.6fr; the display nevertheless uses the DNA index six, recognizable
  // by its 60 symbols.
  EXPECT_EQ(info.matchdisplay.dbmultiseq, &info.sixframevirtualtree.multiseq);
  EXPECT_EQ(info.sixframevirtualtree.multiseq.totallength, 60U);
  EXPECT_EQ(info.matchdisplay.alphabet, &info.sixframevirtualtree.alpha);
  // No option gives this number, so it comes from the index, which was built with -specialindex
  // 11.
  EXPECT_EQ(info.transnum, 11U);
  // The position lies beyond the 60 symbols of the DNA index and is still taken over unchanged:
  // sequence 0 starts at 0, and 0 + 500 = 500.
  EXPECT_EQ(info.matchtab.space[0].position2, 500U);
}

TEST_F(Matchfiletest, AQueryIndexIsMapped) {
  MatchFileInfo info;
  verboselines.clear();
  ASSERT_EQ(readargs("-q " + scratchpath("qidx") + " -l 20 " + scratchpath("db"),
                     "30 0 10 D 30 1 5 0 1e-10 60 100.00", info, false, collectverbose),
            0)
      << errormessagebuffer();
  EXPECT_EQ(info.matchdisplay.querymultiseq, &info.queryvirtualtree.multiseq);
  EXPECT_EQ(info.queryvirtualtree.multiseq.numofsequences, 2U);
  // The second query sequence starts behind 40 symbols and one separator, at 41.
  EXPECT_EQ(info.matchtab.space[0].position2, 41U + 5U);
  // Query columns: digits of 71 symbols and of 2 sequences.
  EXPECT_EQ(info.matchdisplay.columnwidths.widthpos2, 2U);
  EXPECT_EQ(info.matchdisplay.columnwidths.widthseqnum2, 1U);
  ASSERT_FALSE(verboselines.empty());
  EXPECT_NE(std::find(verboselines.begin(), verboselines.end(), "read query matches"),
            verboselines.end());
}

TEST_F(Matchfiletest, QueryFilesInEveryFormat) {
  struct Case {
    const char *name;
    std::string files;
    std::uint32_t numofsequences;
    const char *lengthline;  // the verbose line of the query length
  };
  // The length 71 is 40 + 30 symbols and one separator; a single sequence has none, and its line
  // then lacks the part in parentheses. Two files are read as one set of sequences: 2 + 1 = 3.
  const std::vector<Case> cases = {
      {"fasta", scratchpath("q.fasta"), 2, "querylength=71 (including 1 separators)"},
      {"gzip fasta", data("fasta/lambda_virus.fa.gz"), 1, "querylength=48502"},
      {"genbank", data("genbank/phiX174_NC_001422.gbk"), 1, "querylength=5386"},
      {"embl", data("embl/any2fasta_2rec.embl"), 2, nullptr},
      {"two files", scratchpath("q.fasta") + " " + data("fasta/phiX174_NC_001422.fna"), 3, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MatchFileInfo info;
    verboselines.clear();
    // The match lies on query sequence 0 because some of the files hold just one sequence.
    ASSERT_EQ(readargs("-q " + c.files + " -l 20 " + scratchpath("db"),
                       "30 0 10 D 30 0 5 0 1e-10 60 100.00", info, true, collectverbose),
              0)
        << errormessagebuffer();
    EXPECT_EQ(info.matchdisplay.querymultiseq, &info.queryvirtualtree.multiseq);
    EXPECT_EQ(info.queryvirtualtree.multiseq.numofsequences, c.numofsequences);
    EXPECT_NE(info.queryvirtualtree.multiseq.oistab, nullptr);  // read for threading
    // Without translation the flag is MATCHQUERY alone, with no number in the upper bits.
    EXPECT_EQ(info.matchtab.space[0].flag, MATCHQUERY);
    if (c.lengthline != nullptr) {
      EXPECT_NE(std::find(verboselines.begin(), verboselines.end(), c.lengthline),
                verboselines.end());
    }
  }
}

TEST_F(Matchfiletest, TranslatedQueryIndex) {
  MatchFileInfo info;
  ASSERT_EQ(readargs("-dnavsprot 11 -q " + scratchpath("qidx") + " -l 20 " + scratchpath("prot"),
                     "10 0 3 D 10 0 5 0 1e-10 20 100.00", info),
            0)
      << errormessagebuffer();
  EXPECT_EQ(info.matchdisplay.querymultiseq, &info.queryvirtualtree.multiseq);
  // The number given to -dnavsprot is kept from bit 16 upwards, beside the query flag.
  EXPECT_EQ(info.matchtab.space[0].flag, (11U << 16) | MATCHQUERY);
}

// The message may be just a part of the full text, since it is searched for as a substring. Where
// it has no "@", named stays empty.
struct Refusal {
  const char *name;
  std::string args;
  std::string message;  // "@" stands for the query or index named in it
  std::string named;
};

TEST_F(Matchfiletest, QueryRefusals) {
  const std::vector<Refusal> cases = {
      {"query with a six-frame index",
       "-q " + scratchpath("q.fasta") + " -l 20 " + scratchpath("six.6fr"),
       "six frame match index \"@\" cannot be used in combination with option -q",
       scratchpath("six.6fr")},
      {"query index of another alphabet",
       "-q " + scratchpath("prot") + " -l 20 " + scratchpath("db"),
       "different alphabets for virtual trees", ""},
      {"translated protein query index",
       "-dnavsprot 11 -q " + scratchpath("prot") + " -l 20 " + scratchpath("prot"),
       "query sequence index @\" must be over a DNA alphabet", scratchpath("prot")},
      {"translated query index with a symbol map",
       "-dnavsprot 11 " + scratchpath("db.fasta") + " -q " + scratchpath("qidx") + " -l 20 " +
           scratchpath("prot"),
       "when mapping the query sequence index @\" from file, the alphabet is fixed; thus you "
       "cannot specify a second argument for option -dnavsprot",
       scratchpath("qidx")},
      {"translated query files against a DNA index",
       "-dnavsprot 11 -q " + scratchpath("q.fasta") + " -l 20 " + scratchpath("db"),
       "sixframe translation of query requires protein sequence index", ""},
      {"unreadable query file", "-q " + scratchpath("none.fasta") + " -l 20 " + scratchpath("db"),
       "none.fasta", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MatchFileInfo info;
    // The match line is empty because the arguments alone must lead to the refusal. A non-fatal
    // check lets the message be compared as well.
    EXPECT_LT(readargs(c.args, "", info), 0);
    // Scratch paths contain the process id and are known only at run time, hence the placeholder:
    // "index @" becomes "index " followed by the path.
    const std::string expected = fillin(c.message, c.named);
    EXPECT_NE(std::strstr(errormessagebuffer(), expected.c_str()), nullptr) << errormessagebuffer();
  }
}

}  // namespace
