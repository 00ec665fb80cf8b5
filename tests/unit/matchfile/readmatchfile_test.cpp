// The match-file reader: every message a file can trigger, the values and
// flags stored from match lines, and the line rules (blank lines, tabs, a
// last line without newline).
#include "matchfile/readmatchfile.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "matchfile/matchfragment.hpp"
#include "unit/matchfile/matchfiletestsupport.hpp"

using namespace ostrelin::engine;

namespace {

// The arguments line over the DNA index db, with extra options in front.
std::string argsline(const std::string &options = "-l 20") {
  // The index path stands last and the line ends in a newline, so match lines can be appended
  // directly. With the defaults the text is "# args=-l 20 <scratch>/db".
  return "# args=" + options + " " + scratchpath("db") + "\n";
}

// A valid relative match line: 30 symbols at (0, 10) and (1, 5).
const char *const goodline = "  30    0    10   D   30    1     5   0    1.50e-10    60   100.00\n";

// Writes the content under the given name in the scratch directory and reads it back with no echo
// stream and no filter. The result is the reader's own code, 0 or negative. A caller that needs
// the path for a message rebuilds it by calling scratchpath with the same name.
int readtext(const std::string &name, const std::string &content, MatchFileInfo &info,
             bool forthreading = false) {
  const std::string path = writescratch(name, content);
  return readmatchfile(nullptr, info, 0, nullptr, path.c_str(), nullptr, forthreading, nullptr);
}

// One broken file and the full text it must produce. The message is compared whole, so a change of
// wording in the reader has to be repeated here.
struct Failurecase {
  const char *name;
  std::string content;
  std::string message;  // "@" stands for the path of the file
};

TEST_F(Matchfiletest, MalformedFilesFailWithTheirMessage) {
  const std::string args = argsline();
  const std::string absargs = argsline("-l 20 -absolute");
  // Some values need tracing. A match of length 30 at relative position 4294967290 ends at
  // 4294967290 + 30 - 1 = 4294967319, which no longer fits in 32 bits. A length2 of 0.005 reads as
  // 0 and is refused as a zero length. With seqnum1 -1 and relpos1 -10 on one line, the message
  // names -1.
  const std::vector<Failurecase> cases = {
      {"empty file", "", "empty matchfile \"@\""},
      {"one line feed", "\n", "matchfile \"@\", line 1: argument line \"# args=...\" is missing"},
      {"match line first", goodline,
       "matchfile \"@\", line 1: argument line \"# args=...\" is missing"},
      {"only comments", "# a comment\n# another\n",
       "matchfile \"@\", line 3: argument line \"# args=...\" is missing"},
      {"match line after a comment", std::string("# note\n") + goodline + args,
       "matchfile \"@\", line 2: argument line \"# args=...\" is missing"},
      {"two args lines", args + goodline + args,
       "matchfile \"@\", line 3: argument line \"# args=...\" already occurred"},
      {"two largeheadings", "# largeheading=a\n" + args + "# largeheading=b\n",
       "matchfile \"@\", line 3: largeheading already occurred"},
      {"two smallheadings", "# smallheading=a\n# smallheading=b\n" + args,
       "cannot parse matchfile \"@\" smallheading already occurred"},
      {"descriptions", argsline("-l 20 -showdesc 10"),
       "cannot parse matchfile \"@\" with descriptions: use sequence numbers for output"},
      {"sequence content", argsline("-l 20 -s"),
       "cannot parse matchfile \"@\" with sequence content of the matches"},
      {"number of matches only", argsline("-l 20 -i"),
       "cannot parse matchfile \"@\" containing only the number of matches"},
      {"no distance", argsline("-l 20 -nodist"),
       "cannot parse matchfile \"@\" without distance information"},
      {"no evalue", argsline("-l 20 -noevalue"), "cannot parse matchfile \"@\" without Evalues"},
      {"file names", argsline("-l 20 -f"), "cannot parse matchfile \"@\" with filename"},
      {"help", argsline("-help"),
       "cannot parse matchfile \"@\" with an argument line that asks for help or the version"},
      {"seqnum1 unreadable", args + "30 x 10 D 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: cannot read seqnum1 and relpos1"},
      {"relpos1 missing", args + "30 0\n",
       "matchfile \"@\", line 2: cannot read seqnum1 and relpos1"},
      {"modechar missing", args + "30 0 10\n", "matchfile \"@\", line 2: cannot read modechar"},
      {"wrong modechar", args + "30 0 10 X 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: modechar must be either D, P, F, G, H, or I"},
      {"lowercase modechar", args + "30 0 10 d 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: modechar must be either D, P, F, G, H, or I"},
      {"length2 missing", args + "30 0 10 D\n", "matchfile \"@\", line 2: cannot read length2"},
      {"seqnum2 missing", args + "30 0 10 D 30\n",
       "matchfile \"@\", line 2: cannot read seqnum2 and relpos2"},
      {"distance missing", args + "30 0 10 D 30 1 5\n",
       "matchfile \"@\", line 2: cannot read distance"},
      {"evalue unreadable", args + "30 0 10 D 30 1 5 0 e-10 60 100.00\n",
       "matchfile \"@\", line 2: cannot read Evalue"},
      {"score missing", args + "30 0 10 D 30 1 5 0 1e-10\n",
       "matchfile \"@\", line 2: cannot read score"},
      {"identity missing", args + "30 0 10 D 30 1 5 0 1e-10 60\n",
       "matchfile \"@\", line 2: cannot read identity score"},
      {"negative length1", args + "-30 0 10 D 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: negative value -30 not allowed"},
      {"negative length2", args + "30 0 10 D -3 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: negative value -3 not allowed"},
      {"zero length1", args + "0 0 10 D 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: length 0 not allowed"},
      {"zero length2 after a good line",
       args + goodline + "30 0 10 D 0.005 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 3: length 0 not allowed"},
      {"match ending beyond 32 bits", args + "30 0 4294967290 D 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: value 4294967319 out of range"},
      {"negative seqnum before relpos", args + "30 -1 -10 D 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: negative value -1 not allowed"},
      {"negative relpos2", args + "30 0 10 D 30 1 -5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: negative value -5 not allowed"},
      {"unknown sequence", args + "30 3 10 D 30 1 5 0 1e-10 60 100.00\n", "unit 3 does not exist"},
      {"tabs are no separators", args + "30\t0\t10 D 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: cannot read seqnum1 and relpos1"},
      {"relative line under -absolute", absargs + goodline,
       "matchfile \"@\", line 2: modechar must be either D, P, F, G, H, or I"},
      {"absolute position beyond the sequences", absargs + "30 232 D 30 5 0 1e-10 60 100.00\n",
       "cannot find position 232"},
      {"length beyond 32 bits", args + "4294967296 0 10 D 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: value 4294967296 out of range"},
      {"relative position beyond 32 bits", args + "30 1 4294967295 D 30 1 5 0 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: value 4294967295 out of range"},
      {"distance beyond 32 bits", args + "30 0 10 D 30 1 5 -2147483649 1e-10 60 100.00\n",
       "matchfile \"@\", line 2: value -2147483649 out of range"},
      {"line numbers count blank lines", args + goodline + "\n   \n" + "30 0 10 D\n",
       "matchfile \"@\", line 5: cannot read length2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh structure for each case, so nothing stored before one failure can influence the
    // next.
    MatchFileInfo info;
    // This must be the same file name that is passed to readtext below, because the path replaces
    // "@" in the expected message.
    const std::string path = scratchpath("malformed.match");
    int rc = readtext("malformed.match", c.content, info);
    // Just the sign is checked, since the code depends on the kind of failure: other tests here
    // expect -1 for a file that cannot be opened and -2 for a wrong modechar.
    EXPECT_LT(rc, 0);
    EXPECT_STREQ(errormessagebuffer(), fillin(c.message, path).c_str());
  }
}

// Failures before any line is read return exactly -1 and carry the reason given by the system,
// without a line number.
TEST_F(Matchfiletest, TheFileItselfFails) {
  MatchFileInfo info;
  const std::string missing = scratchpath("no-such.match");
  EXPECT_EQ(readmatchfile(nullptr, info, 0, nullptr, missing.c_str(), nullptr, false, nullptr), -1);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "cannot open file \"" + missing + "\": No such file or directory");
  // An empty name yields the scratch directory itself. On Linux a directory can be opened for
  // reading and the error comes with the first read, yet the message must have the same form as
  // for a failed open.
  const std::string dir = scratchpath("");
  EXPECT_EQ(readmatchfile(nullptr, info, 0, nullptr, dir.c_str(), nullptr, false, nullptr), -1);
  EXPECT_EQ(std::string(errormessagebuffer()), "cannot open file \"" + dir + "\": Is a directory");
}

// The arguments line names an index that does not exist. The wording belongs to the code that
// loads the index, so the test looks just for the index name in the message.
TEST_F(Matchfiletest, ArgumentsLineFailuresPassTheParsersMessage) {
  MatchFileInfo info;
  EXPECT_LT(readtext("noindex.match", "# args=-l 20 " + scratchpath("nothere") + "\n", info), 0);
  EXPECT_NE(std::strstr(errormessagebuffer(), "nothere"), nullptr) << errormessagebuffer();
}

// Two lines with different values in nearly every column, so that swapped columns would show. The
// first also has trailing tokens after the identity, which must be ignored. The expected positions
// rest on the fixture's database: sequences of 100, 50 and 80 symbols joined by two separators,
// 232 in total.
TEST_F(Matchfiletest, FieldsOfARelativeLine) {
  MatchFileInfo info;
  ASSERT_EQ(readtext("fields.match",
                     "# largeheading=big one\n" + argsline() +
                         "12abc 1 7 D 14 2 3 -3 2.5e-4 -26 78.57 extra tokens\n"
                         "30 0 10 P 30 0 50 2 1e-10 54 93.33\n\n",
                     info),
            0);
  // An assertion rather than an expectation, because both entries are read below.
  ASSERT_EQ(info.matchtab.nextfree, 2U);
  const StoreMatch &a = info.matchtab.space[0];
  EXPECT_EQ(a.length1, 12U);  // "12abc" reads as 12
  EXPECT_EQ(a.seqnum1, 1U);
  EXPECT_EQ(a.relpos1, 7U);
  EXPECT_EQ(a.position1,
            101U + 7U);  // the second sequence starts after 100 symbols and a separator
  EXPECT_EQ(a.length2, 14U);
  EXPECT_EQ(a.seqnum2, 2U);
  // The third sequence starts at 101 + 50 symbols + 1 separator = 152, so relative position 3
  // becomes 155.
  EXPECT_EQ(a.position2, 152U + 3U);
  // The sign must survive the reading. The lengths 12 and 14 differ here, and the reader accepts
  // the negative distance all the same.
  EXPECT_EQ(a.distance, -3);
  EXPECT_DOUBLE_EQ(a.evalue, 2.5e-4);
  EXPECT_EQ(a.flag, 0U);
  // Stored matches are numbered from 0 in file order.
  EXPECT_EQ(a.matchidnumber, 0U);
  const StoreMatch &b = info.matchtab.space[1];
  // P on a line without a query in the arguments sets two bits, 0x200 for the mode and 0x400 for
  // the comparison of the database with itself.
  EXPECT_EQ(b.flag, MATCHPALINDROMIC | MATCHSELFPALINDROMIC);  // 0x600
  EXPECT_EQ(b.matchidnumber, 1U);
  EXPECT_STREQ(info.largeheading.get(), "big one");
  // The stored text starts after "# args=" and has no newline.
  EXPECT_STREQ(info.argsline.get(), ("-l 20 " + scratchpath("db")).c_str());
  // The display points into info itself, so info has to stay in place for as long as the display
  // is used.
  EXPECT_EQ(info.matchdisplay.dbmultiseq, &info.dbvirtualtree.multiseq);
  // No -q option stands in the arguments, hence there are no query sequences to point to.
  EXPECT_EQ(info.matchdisplay.querymultiseq, nullptr);
  // Column widths from the database: x = 232 - 1, three sequences.
  EXPECT_EQ(info.matchdisplay.columnwidths.widthlength, 2U);
  // The largest position, 231, takes three digits, and a sequence number below 3 takes one.
  EXPECT_EQ(info.matchdisplay.columnwidths.widthpos1, 3U);
  EXPECT_EQ(info.matchdisplay.columnwidths.widthseqnum1, 1U);
  EXPECT_EQ(freematchfileinfo(info), 0);
}

// Each block writes a file of its own and reads it into a new structure, so the blocks do not
// depend on their order.
TEST_F(Matchfiletest, LineRules) {
  {
    SCOPED_TRACE("a last match line without newline is read");
    MatchFileInfo info;
    std::string text = argsline() + goodline;
    // goodline brings its own newline, this text has none, so the file ends right after the
    // identity column.
    text += "30 0 20 D 30 1 6 0 1e-10 60 100.00";
    ASSERT_EQ(readtext("lastline.match", text, info), 0);
    ASSERT_EQ(info.matchtab.nextfree, 2U);
    // Positions 20 and 6 differ from the 10 and 5 of goodline, which shows that the second entry
    // comes from the unfinished line and is not a repeat of the first.
    EXPECT_EQ(info.matchtab.space[1].relpos1, 20U);
    EXPECT_EQ(info.matchtab.space[1].relpos2, 6U);
  }
  {
    SCOPED_TRACE("a last header line without newline is read");
    MatchFileInfo info;
    ASSERT_EQ(
        readtext("lastheader.match", argsline() + goodline + "# smallheading=at the end", info), 0);
    // The final "d" must still be there: a reader that drops the last byte as if it were a newline
    // would return "at the en".
    EXPECT_STREQ(info.smallheading.get(), "at the end");
  }
  {
    SCOPED_TRACE("blank and text lines after the arguments are skipped");
    MatchFileInfo info;
    // Words are passed over without a message, whereas "30 x 10 D" is refused among the malformed
    // files. A line therefore has to begin like a match before its columns are demanded.
    ASSERT_EQ(readtext("blank.match",
                       argsline() + "\n   \nsome words\n" + goodline + "\n" + goodline, info),
              0);
    EXPECT_EQ(info.matchtab.nextfree, 2U);
  }
  {
    SCOPED_TRACE("identity 0.00 sets the zero-identity bit, 0.01 does not");
    MatchFileInfo info;
    // The bit depends on the identity column. With two decimals 0.01 is the smallest value above
    // zero, so the two lines lie on either side of the limit.
    ASSERT_EQ(readtext("identity.match",
                       argsline() + "30 0 10 D 30 1 5 30 1e-10 -30 0.00\n" +
                           "30 0 10 D 30 1 5 29 1e-10 -27 0.01\n",
                       info),
              0);
    EXPECT_EQ(info.matchtab.space[0].flag, MATCHZEROIDENTITY);
    EXPECT_EQ(info.matchtab.space[1].flag, 0U);
  }
  {
    SCOPED_TRACE("-noscore -noidentity: the line ends after the E-value");
    MatchFileInfo info;
    // The same columns without these two options fail with "cannot read score" among the malformed
    // files. The options in the arguments line decide how many columns a match line must have.
    ASSERT_EQ(readtext("short.match",
                       argsline("-l 20 -noscore -noidentity") + "30 0 10 D 30 1 5 0 1e-10\n", info),
              0);
    EXPECT_EQ(info.matchtab.nextfree, 1U);
  }
  {
    SCOPED_TRACE("the numbers read as strtol and strtod read them");
    MatchFileInfo info;
    // A plus sign is accepted, and a tab is skipped as long as a space comes before it. The
    // hexadecimal 0x1p-3 is 1 * 2^-3 = 0.125. 1e-400 is below the range of a double and becomes
    // 0.0 without an error, and inf is taken as infinity.
    ASSERT_EQ(readtext("numbers.match",
                       argsline() + "+30 0 \t10 D 30 1 5 -0 0x1p-3 60 1e2\n" +
                           "30 0 10 D 30 1 5 0 1e-400 60 100\n" + "30 0 10 D 30 1 5 0 inf 60 100\n",
                       info),
              0);
    ASSERT_EQ(info.matchtab.nextfree, 3U);
    EXPECT_EQ(info.matchtab.space[0].length1, 30U);
    EXPECT_EQ(info.matchtab.space[0].relpos1, 10U);
    EXPECT_DOUBLE_EQ(info.matchtab.space[0].evalue, 0.125);
    EXPECT_EQ(info.matchtab.space[1].evalue, 0.0);
    EXPECT_TRUE(std::isinf(info.matchtab.space[2].evalue));
  }
}

// Lines longer than the read block (4 MB): a comment, a text line and what
// follows a match line's columns are read past without being kept; the
// header lines whose values are kept are read whole.
TEST_F(Matchfiletest, LongLinesCostABlockAtMost) {
  // 10 * 2^20 bytes, more than two read blocks, so such a line covers at least one block
  // completely.
  const std::size_t longer = std::size_t{10} << 20;
  // The columns of goodline without its newline, so that padding can follow on the same line.
  const std::string goodcolumns = std::string(goodline).substr(0, std::strlen(goodline) - 1);
  {
    SCOPED_TRACE("comment, text, a padded match line, a padded last line");
    MatchFileInfo info;
    // Taken before the read, so that space already in use is not counted in the bound below.
    const std::uint64_t before = getcurrentspace();
    std::string text = argsline();
    text += "# " + std::string(longer, 'c') + "\n";
    text += "some words " + std::string(longer, 'w') + "\n";
    // The x after the padding makes sure that the rest of the line is passed over up to its
    // newline and is not read as a line of its own.
    text += goodcolumns + std::string(longer, ' ') + "x\n";
    text += goodline;
    text += goodcolumns + std::string(longer, ' ');
    ASSERT_EQ(readtext("longlines.match", text, info), 0);
    EXPECT_EQ(info.matchtab.nextfree, 3U);  // the last line lacks its newline, read all the same
    // 5 MB leaves room for one block of 4 MB and the small tables. Keeping a single one of the 10
    // MB lines would exceed it.
    EXPECT_LT(getspacepeak() - before, std::uint64_t{5} << 20);
  }
  {
    SCOPED_TRACE("lines are still counted after a long one");
    MatchFileInfo info;
    const std::string path =
        writescratch("longthenbad.match", argsline() + "# " + std::string(longer, 'c') + "\n" +
                                              goodline + "30 0 10 X 30 1 5 0 1e-10 60 100.00\n");
    EXPECT_EQ(readmatchfile(nullptr, info, 0, nullptr, path.c_str(), nullptr, false, nullptr), -2);
    EXPECT_EQ(std::string(errormessagebuffer()),
              "matchfile \"" + path + "\", line 4: modechar must be either D, P, F, G, H, or I");
  }
  {
    SCOPED_TRACE("a long heading is kept whole");
    MatchFileInfo info;
    // Unlike the comment above, this value is returned to the caller, so it has to be put together
    // from several blocks without losing a byte at their borders.
    const std::string heading(longer, 'h');
    ASSERT_EQ(readtext("longheading.match",
                       "# largeheading=" + heading + "\n" + argsline() + goodline, info),
              0);
    EXPECT_EQ(info.largeheading.get(), heading);
    EXPECT_EQ(info.matchtab.nextfree, 1U);
  }
}

// Under -absolute each instance has one position in place of a sequence number and a relative
// position. The starts of the sequences give the parts: 108 - 101 = 7 in sequence 1, and 160 - 152
// = 8 in sequence 2.
TEST_F(Matchfiletest, AbsolutePositionsBecomeSequenceNumbers) {
  MatchFileInfo info;
  ASSERT_EQ(readtext("absolute.match",
                     argsline("-l 20 -absolute") + "30 108 D 30 160 0 1e-10 60 100.00\n", info),
            0);
  const StoreMatch &m = info.matchtab.space[0];
  EXPECT_EQ(m.seqnum1, 1U);
  EXPECT_EQ(m.relpos1, 7U);
  EXPECT_EQ(m.seqnum2, 2U);
  EXPECT_EQ(m.relpos2, 8U);
}

// The arguments without the index path, one match line without its newline, and the flag word
// expected for the stored match.
struct Flagcase {
  const char *name;
  std::string args;
  const char *line;
  std::uint32_t flag;
};

TEST_F(Matchfiletest, FlagsFromModeQueryXdropAndTranslation) {
  const std::string q = "-q " + scratchpath("q.fasta") + " ";
  const std::string six = scratchpath("six.6fr");
  const std::vector<Flagcase> cases = {
      {"D self", "-l 20", "30 0 10 D 30 0 50 0 1e-10 60 100.00", 0x0},
      {"P self", "-l 20", "30 0 10 P 30 0 50 0 1e-10 60 100.00", 0x600},
      {"D query", q + "-l 20", "30 0 10 D 30 1 5 0 1e-10 60 100.00", 0x100},
      {"P query", q + "-l 20", "30 0 10 P 30 1 5 0 1e-10 60 100.00", 0x300},
      {"F query", q + "-l 20", "30 0 10 F 30 1 5 0 1e-10 60 100.00", 0x100},
      {"G self", "-l 20", "30 0 10 G 30 0 50 0 1e-10 60 100.00", 0x8000},
      {"H query", q + "-l 20", "30 0 10 H 30 1 5 0 1e-10 60 100.00", 0x4100},
      {"I query", q + "-l 20", "30 0 10 I 30 1 5 0 1e-10 60 100.00", 0xC100},
      {"xdrop", "-l 20 -seedlength 10 -hxdrop 5", "30 0 10 D 30 0 50 -2 1e-10 -54 93.33", 0x5},
      {"xdrop on a six-frame index", "-l 20 -seedlength 10 -hxdrop 5",
       "30 0 10 D 30 0 50 -2 1e-10 -54 93.33", 0xB0005},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MatchFileInfo info;
    // The index is chosen by the case name, so a case must have "six-frame" in its name to be read
    // over the six-frame index.
    const std::string index = std::strstr(c.name, "six-frame") != nullptr ? six : scratchpath("db");
    int rc = readtext("flags.match", "# args=" + c.args + " " + index + "\n" + c.line + "\n", info);
    ASSERT_EQ(rc, 0) << errormessagebuffer();
    ASSERT_EQ(info.matchtab.nextfree, 1U);
    EXPECT_EQ(info.matchtab.space[0].flag, c.flag);
  }
}

// Lengths 30, 40 and 30 pass through a filter that keeps lengths above 35. A removed match stands
// before and after the kept one, so the table must close the gap and also drop its last entry.
TEST_F(Matchfiletest, AFilterRemovesMatches) {
  MatchFileInfo info;
  const std::string path = writescratch(
      "filter.match", argsline() + goodline + "40 0 10 D 40 1 5 0 1e-10 80 100.00\n" + goodline);
  // The filter returns true for a match that is kept.
  auto keeplong = [](std::uint32_t length1, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::int32_t, double, std::uint32_t) { return length1 > 35; };
  ASSERT_EQ(readmatchfile(nullptr, info, 0, nullptr, path.c_str(), keeplong, false, nullptr), 0);
  ASSERT_EQ(info.matchtab.nextfree, 1U);
  EXPECT_EQ(info.matchtab.space[0].length1, 40U);
  EXPECT_EQ(info.matchtab.space[0].matchidnumber, 0U);  // the slot given back is used again
}

// Read for the fragments only, each kept match is its fragment alone (the
// one the chaining makes of the stored match) and the table stays empty;
// whether they came sorted by position2 is noted.
TEST_F(Matchfiletest, FragmentsOnlyKeepEachMatchAsItsFragment) {
  // The second instances start at 101 + 9 = 110, 101 + 5 = 106 and 152 + 20 = 172, which is not
  // ascending. The filter removes the first line because of its length 40 and leaves 106 and 172,
  // so the same file then counts as sorted.
  const std::string lines = std::string("40 0 10 D 40 1 9 2 1e-10 74 95.00\n") + goodline +
                            "25 2 3 D 27 2 20 -1 1e-10 49 96.00\n";
  auto keepshort = [](std::uint32_t length1, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::int32_t, double, std::uint32_t) { return length1 < 35; };
  struct Case {
    const char *name;
    std::string content;
    bool filtered;
    bool sorted;
  };
  const std::vector<Case> cases = {{"unsorted", argsline() + lines, false, false},
                                   {"sorted after the filter", argsline() + lines, true, true},
                                   {"one line", argsline() + goodline, false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writescratch("fragments.match", c.content);
    const Matchfilter filter = c.filtered ? Matchfilter(keepshort) : Matchfilter();
    // The file is read twice with the same filter, first into the match table and then as
    // fragments. The stored matches supply the expected values.
    MatchFileInfo matches;
    ASSERT_EQ(readmatchfile(nullptr, matches, 0, nullptr, path.c_str(), filter, false, nullptr), 0);
    MatchFileInfo fragments;
    // These fields are settings that the reader consults, so they have to be set before the call.
    fragments.fragmentsonly = true;
    fragments.evaluesunused = true;
    // A factor other than 1, so that a reader that ignores it would give different weights.
    fragments.weightfactor = 1.5;
    ASSERT_EQ(readmatchfile(nullptr, fragments, 0, nullptr, path.c_str(), filter, false, nullptr),
              0);
    EXPECT_EQ(fragments.matchtab.nextfree, 0U);
    EXPECT_EQ(fragments.fragmentssorted, c.sorted);
    // Equal sizes are asserted because the loop uses one index for both tables.
    ASSERT_EQ(fragments.fragments.size(), matches.matchtab.nextfree);
    for (std::uint32_t i = 0; i < matches.matchtab.nextfree; i++) {
      const Fragment expected = matchfragment(matches.matchtab.space[i], 1.5);
      const Fragment &f = fragments.fragments[i];
      EXPECT_EQ(f.startpos1, expected.startpos1);
      EXPECT_EQ(f.endpos1, expected.endpos1);
      EXPECT_EQ(f.startpos2, expected.startpos2);
      EXPECT_EQ(f.endpos2, expected.endpos2);
      EXPECT_EQ(f.weight, expected.weight);
    }
  }
}

// The header lines reach the stream in file order with their newlines, and the match line is not
// echoed.
TEST_F(Matchfiletest, AnEchoStreamReceivesArgumentsAndHeadings) {
  MatchFileInfo info;
  const std::string path = writescratch(
      "echo.match", "# largeheading=L\n" + argsline() + "# smallheading=S\n" + goodline);
  std::FILE *echo = std::tmpfile();
  ASSERT_NE(echo, nullptr);
  ASSERT_EQ(readmatchfile(echo, info, 0, nullptr, path.c_str(), nullptr, false, nullptr), 0);
  // A stream open for both directions must be repositioned between writing and reading. This also
  // flushes what was written and returns to its start.
  std::rewind(echo);
  char text[4096] = {0};
  std::size_t n = std::fread(text, 1, sizeof text - 1, echo);
  std::fclose(echo);
  const std::string written(text, n);
  EXPECT_EQ(written,
            "# largeheading=L\n# args=-l 20 " + scratchpath("db") + "\n# smallheading=S\n");
}

}  // namespace
