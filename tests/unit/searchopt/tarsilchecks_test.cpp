// The consistency checks between the search tool's options, in their order,
// and the final steps that complete the record.
#include "searchopt/tarsilchecks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "unit/searchopt/tarsiltesthelp.hpp"

using namespace ostrelin::engine;

namespace {

// The numbered groups follow the order in which the checks run, and the first check that fails
// decides the message. A line meant for a late check must therefore satisfy all earlier ones: "-h
// 3 -exdrop 5 -leastscore 3 idx" has -leastscore only to get past check 10, so that check 12 can
// complain about the missing -l.
TEST(Tarsilchecks, EachCheckRefuses) {
  // Both variables influence parsing: the first replaces the -qspeedup value, and the second can
  // end the parse early with a listing. They are unset here so that the results do not depend on
  // the shell that runs the tests.
  Envguard speedup("QUERYSPEEDUP", nullptr);
  Envguard excludetab("TARSILSHOWEXCLUDETAB", nullptr);
  // Several cases fix which of two conflicts is named. With "-noidentity -noscore" the message
  // names -noscore, so the order of the check counts, not that of the command line. For the keep
  // keywords the search goes by keyword first and by option second: keepleft is reported before
  // keepright, and for the same keyword -dbnomatch comes before -dbmaskmatch. Cases with return
  // code 0 show the nearest accepted line, such as the same option with its required partner.
  runparsecases({
      // 1.
      {"xml without distance", "-s xml -nodist -l 20 idx", -1,
       "option \"-nodist\" is not possible for xml format"},
      {"xml names the first in order", "-s 70 xml -noidentity -noscore -l 20 idx", -1,
       "option \"-noscore\" is not possible for xml format"},
      {"xml without evalue", "-noevalue -s xml -l 20 idx", -1,
       "option \"-noevalue\" is not possible for xml format"},
      {"columns without xml", "-s abbrev -noscore -noidentity -l 20 idx", 0, ""},
      // 2.
      {"seedlength alone", "-seedlength 5 -l 20 idx", -1,
       "option -seedlength requires one of the options -h, -e, -hxdrop, -exdrop"},
      {"seedlength with exdrop", "-seedlength 5 -exdrop 3 -l 20 idx", 0, ""},
      // 3.
      {"dnavsprot without q", "-dnavsprot 1 -online -l 20 idx", -1,
       "option -dnavsprot requires option -q"},
      {"online without q", "-online -l 20 idx", -1, "option -online requires option -q"},
      // 4.
      {"mum without l", "-mum idx", -1, "option -mum requires option -l"},
      // 5.
      {"allmax without distance", "-allmax -l 20 idx", -1,
       "option -allmax requires either option -h or -e"},
      // 6.
      {"supermax without l", "-supermax -tandem -complete -q f idx", -1,
       "option -supermax requires option -l"},
      {"tandem without l", "-tandem -complete -q f idx", -1, "option -tandem requires option -l"},
      // 7.
      {"complete without q", "-complete idx", -1, "option -complete requires option -q"},
      // 8.
      {"nonredundant without dbcluster", "-nonredundant nr -l 20 idx", -1,
       "option -nonredundant requires option -dbcluster"},
      // 9.
      {"qspeedup alone", "-qspeedup 2 -l 20 idx", -1,
       "option -qspeedup requires either option -q or -p"},
      // 10.
      {"hxdrop alone", "-hxdrop 5 idx", -1,
       "option -hxdrop requires one of the options -leastscore, -identity, -l, -evalue"},
      {"exdrop alone", "-exdrop 5 idx", -1,
       "option -exdrop requires one of the options -leastscore, -identity, -l, -evalue"},
      {"exdrop with evalue", "-exdrop 5 -evalue 0.1 idx", 0, ""},
      // 11.
      {"pp chain without thread", "-pp chain global -dbnomatch 5 -l 20 idx", -1,
       "option -dbnomatch can only be combined with option -pp if chains are threaded to form "
       "supermatches"},
      {"pp names the first in order", "-pp chain global -qmaskmatch X -dbcluster 1 2 -l 20 idx", -1,
       "option -dbcluster can only be combined with option -pp if chains are threaded to form "
       "supermatches"},
      {"pp matchcluster", "-pp matchcluster erate 1 outprefix o -qnomatch 5 -l 20 idx", -1,
       "option -qnomatch can only be combined with option -pp if chains are threaded to form "
       "supermatches"},
      {"pp chain with thread", "-pp chain global thread -dbnomatch 5 -l 20 idx", 0, ""},
      // 12.
      {"h without l", "-h 3 -exdrop 5 -leastscore 3 idx", -1,
       "if option -complete is not used, then option -h requires option -l"},
      {"e without l", "-e 3 -exdrop 5 -leastscore 3 idx", -1,
       "if option -complete is not used, then option -e requires option -l"},
      {"h percentage without complete", "-h 3p -l 20 idx", -1,
       "option -h 3p is only possible together with option -complete"},
      {"e best without complete", "-e 2b -l 20 idx", -1,
       "option -e 2b is only possible together with option -complete"},
      {"h percentage with complete", "-complete -q f -h 3p idx", 0, ""},
      {"remred online exact", "-online -complete remred -q f idx", -1,
       "argument \"remred\" of option -complete requires options -e or -h"},
      {"remred online edit", "-online -complete remred -e 1 -q f idx", 0, ""},
      // 13.
      {"q with dbmaskmatch keyword", "-q f -dbmaskmatch X keepleft -l 20 idx", -1,
       "argument \"keepleft\" to option -dbmaskmatch not allowed if option -q is used"},
      {"q with dbnomatch keyword", "-q f -dbnomatch 5 keeprightifsamesequence -l 20 idx", -1,
       "argument \"keeprightifsamesequence\" to option -dbnomatch not allowed if option -q is "
       "used"},
      {"keywords in keyword order", "-q f -dbnomatch 5 keepright -dbmaskmatch X keepleft -l 20 idx",
       -1, "argument \"keepleft\" to option -dbmaskmatch not allowed if option -q is used"},
      {"same keyword: nomatch first",
       "-q f -dbmaskmatch X keepright -dbnomatch 5 keepright -l 20 idx", -1,
       "argument \"keepright\" to option -dbnomatch not allowed if option -q is used"},
      {"q with dbnomatch without keyword", "-q f -dbnomatch 5 -l 20 idx", 0, ""},
      // 14.
      {"no kind of search", "-d idx", -1,
       "at least one of the options -complete, -hxdrop, -exdrop, or -l is necessary here"},
      {"sort without best", "-sort la -l 20 idx", -1, "option -sort requires option -best"},
      // 15.
      {"substring with online", "-online -q f (1,2) -l 20 idx", -1,
       "substring specification for substring matches not allowed, if option -online is used "
       "but not option -complete"},
      {"substring with online complete", "-online -complete -q f (1,2) idx", 0, ""},
      {"substring with dnavsprot", "-dnavsprot 1 -q f (1,2) -l 20 idx", -1,
       "substring specification not allowed, if option -dnavsprot is used"},
      // 16.
      {"nonredundant with prefix", "-dbcluster 90 80 pre -nonredundant nr -l 20 idx", -1,
       "option -nonredundant requires that option -dbcluster is used with only two arguments"},
      {"s with cluster without prefix", "-dbcluster 90 80 -s -l 20 idx", -1,
       "the combination of options -s and -dbcluster is only possible if the latter option has a "
       "filenameprefix as second argument"},
      {"s with cluster prefix", "-dbcluster 90 80 pre -s -l 20 idx", 0, ""},
      // 17.
      {"l excludes complete", "-l 20 -complete -q f idx", -1,
       "option -l and option -complete exclude each other"},
      {"showdesc excludes absolute", "-showdesc 0 -absolute -l 20 idx", -1,
       "option -showdesc and option -absolute exclude each other"},
      {"first group wins", "-i -tandem -dbcluster 1 2 -l 20 idx", -1,
       "option -tandem and option -dbcluster exclude each other"},
      {"excluded member alone is no conflict", "-supermax -l 20 idx", 0, ""},
      {"pp excludes sort", "-pp chain local -sort la -best 2 -l 20 idx", -1,
       "option -pp and option -sort exclude each other"},
  });
}

// The table is one flat array in which -1 ends a group, so an entry added without its end mark
// would silently merge two groups. Counting both the numbers and the groups catches this.
TEST(Tarsilchecks, ExclusionTableHasItsShape) {
  // 19 groups, 136 numbers, each group ended by -1, every first option listed once.
  std::uint32_t length;
  // The function returns the table and stores its length through the pointer. The loop below
  // relies on that length.
  const int *list = tarsilexclusions(&length);
  EXPECT_EQ(length, 136U);
  int groups = 0;
  // True while no option number has been seen since the last -1, that is, at the start of a group.
  bool first = true;
  for (std::uint32_t i = 0; i < length; i++) {
    if (list[i] == -1) {
      groups++;
      first = true;
    } else {
      // The largest option number the table may contain is 42.
      EXPECT_LT(list[i], 43);
      first = false;
    }
  }
  // Holds only if the last number was -1, so the final group is closed too.
  EXPECT_TRUE(first);
  EXPECT_EQ(groups, 19);
}

// A value in the environment takes precedence over the one given with -qspeedup, and an unset
// variable leaves the option's value alone. The command line asks for 0 in all cases, so a 1 or a
// 5 can only come from the environment.
TEST(Tarsilchecks, QueryspeedupFromEnvironment) {
  struct Case {
    const char *name;
    const char *value;
    int rc;
    const char *message;
    std::uint32_t speedup;
  };
  const std::vector<Case> cases = {
      {"unset", nullptr, 0, "", 0},
      {"may set 1", "1", 0, "", 1},
      {"replaces", "5", 0, "", 5},
      {"negative", "-1", -1,
       "incorrect value \"-1\" of environment variable QUERYSPEEDUP; must be non-negative integer",
       0},
      {"word", "fast", -1,
       "incorrect value \"fast\" of environment variable QUERYSPEEDUP; must be non-negative "
       "integer",
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Envguard speedup("QUERYSPEEDUP", c.value);
    // The -p is needed because -qspeedup is refused without -q or -p, and then the environment
    // value could not be observed.
    Parseresult r = parsewords("-qspeedup 0 -p -l 20 idx", [&](const SearchParameters &p) {
      EXPECT_EQ(p.queryspeedup, c.speedup);
    });
    // Folds all negative return codes into -1, so that the table does not depend on which negative
    // number a failure gives.
    EXPECT_EQ(r.rc < 0 ? -1 : r.rc, c.rc);
    // Also compared for accepted values, where the message has to be empty.
    EXPECT_EQ(r.message, c.message);
  }
}

// Calls the parser directly because the bundle is passed as an argument and not as a word on the
// command line. A caller gives either its own bundle or -selfun, not both.
TEST(Tarsilchecks, PrecompiledBundle) {
  SelectionBundle precompiled;
  SearchParameters params;
  Splitwords selfun("-selfun lib.so -l 20 idx");
  EXPECT_LT(
      parsetarsil(SEARCHMODE, selfun.argc, selfun.words(), nullptr, nullptr, &precompiled, params),
      0);
  EXPECT_STREQ(errormessagebuffer(),
               "option -selfun not possible if precompiled selection function bundle is provided "
               "for function calltarsil");
  // The record is released after a failed parse as well, since the options read before the failure
  // may have filled parts of it. The same variable is then used for the second parse.
  EXPECT_EQ(freesearchparameters(params), 0);
  Splitwords plain("-l 20 idx");
  // Stops the test on failure, because the checks below read fields that only a successful parse
  // fills in.
  ASSERT_EQ(
      parsetarsil(SEARCHMODE, plain.argc, plain.words(), nullptr, nullptr, &precompiled, params),
      0);
  // The record holds the address of the caller's own object and no copy, so the bundle has to
  // outlive the record.
  EXPECT_EQ(params.matchdisplay.selectionbundle, &precompiled);
  EXPECT_EQ(params.matchdisplay.selectionprecompiled, 1);
  EXPECT_EQ(freesearchparameters(params), 0);  // a precompiled bundle is not released
}

// Reads back all that was written to the stream. The rewind is needed twice over: the position
// stands behind the last byte written, and the C library demands a repositioning or a flush
// between writing and reading the same stream.
std::string contentsof(std::FILE *stream) {
  std::string text;
  std::rewind(stream);
  // The variable is an int so that EOF stays distinct from a byte with the value 255.
  for (int c; (c = std::fgetc(stream)) != EOF;) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// The parser produces two versions of the command line. The one written to the stream repeats all
// words after "# args=", while the one kept in the record leaves some options out: "-l 20 -s 60
// idx" is written in full but stored as "-l 20 idx". The index name is treated the same way in
// both.
TEST(Tarsilchecks, ArgumentsLineGoesToTheStream) {
  struct Case {
    const char *name;
    const char *relative;
    const char *line;
    std::string written;
    std::string stored;
  };
  char cwd[512];
  // getcwd returns null if the path does not fit into the buffer. The expected strings are built
  // from it, so the test cannot go on without it.
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // The slash is added here so that dir + "idx" gives the absolute index name expected when the
  // variable is unset.
  const std::string dir = std::string(cwd) + "/";
  // With "on" the index name stays as typed. With the variable unset the working directory is put
  // in front, and a name that is already absolute stays unchanged. With -qmaskmatch nothing is
  // written, although the line is still stored, and for xml the header comes before the arguments
  // line.
  const std::vector<Case> cases = {
      {"relative path on", "on", "-l 20 -s 60 idx", "# args=-l 20 -s 60 idx\n", "-l 20 idx"},
      {"working directory in front", nullptr, "-best 4 -l 20 idx",
       "# args=-best 4 -l 20 " + dir + "idx\n", "-l 20 " + dir + "idx"},
      {"absolute name unchanged", "off", "-l 20 /data/idx", "# args=-l 20 /data/idx\n",
       "-l 20 /data/idx"},
      {"masking writes nothing", "on", "-qmaskmatch X -l 20 idx", "", "-qmaskmatch X -l 20 idx"},
      {"xml header", "on", "-s xml -l 20 idx",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n# args=-s xml -l 20 idx\n", "-l 20 idx"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Envguard relative("TARSILRELATIVEINDEXPATH", c.relative);
    Splitwords words(c.line, "tarsil");
    // tmpfile opens the stream for writing and reading, so the output can be read back through the
    // same handle, and the file disappears when it is closed.
    std::FILE *stream = std::tmpfile();
    SearchParameters params;
    ASSERT_EQ(parsetarsil(SEARCHMODE, words.argc, words.words(), nullptr, stream, nullptr, params),
              0)
        << errormessagebuffer();
    EXPECT_EQ(contentsof(stream), c.written);
    // The next line builds a string from this pointer, which must not be null.
    ASSERT_NE(params.argsline, nullptr);
    EXPECT_EQ(std::string(params.argsline), c.stored);
    EXPECT_EQ(freesearchparameters(params), 0);
    // Releasing the record also clears the pointer, so no stale address is left in it.
    EXPECT_EQ(params.argsline, nullptr);
    std::fclose(stream);
  }
  // A value other than "on" or "off" is an error and not a silent default, even though the command
  // line itself is fine.
  Envguard relative("TARSILRELATIVEINDEXPATH", "maybe");
  Splitwords words("-l 20 idx");
  std::FILE *stream = std::tmpfile();
  SearchParameters params;
  EXPECT_LT(parsetarsil(SEARCHMODE, words.argc, words.words(), nullptr, stream, nullptr, params),
            0);
  EXPECT_STREQ(errormessagebuffer(),
               "environment variable TARSILRELATIVEINDEXPATH must set \"on\" or \"off\"");
  EXPECT_EQ(freesearchparameters(params), 0);
  std::fclose(stream);
}

// With the switch set to "on" the parser prints the exclusion table as a LaTeX tabular and does
// not go on to a search, even for a valid command line.
TEST(Tarsilchecks, ExclusionTableListingStopsTheParse) {
  Envguard excludetab("TARSILSHOWEXCLUDETAB", "on");
  testing::internal::CaptureStdout();
  Parseresult r = parsewords("-l 20 idx");
  // Pushes out text still held in the buffer of stdout, so that it is part of the captured output.
  std::fflush(stdout);
  std::string listing = testing::internal::GetCapturedStdout();
  // The value 2 differs from the 0 of a normal parse and from the negative codes of errors, so a
  // caller can stop without reporting a failure.
  EXPECT_EQ(r.rc, 2);
  // Matches only at the start, because the search position is 0. It fixes the table head and the
  // beginning of the first row.
  EXPECT_EQ(listing.rfind("\\begin{tabular}{|l|l|}\\hline\noption&cannot be combined with "
                          "option\\\\\\hline\n\\Showoption{dnavsprot}& \\Showoption{supermax} ",
                          0),
            0U);
  // The count agrees with the table's shape: 136 numbers less 19 end marks and 19 first options
  // leaves 98 pairs. A change to the table changes this number along with those in the shape test.
  EXPECT_TRUE(listing.ends_with("\\end{tabular}\n% number of exclude combinations: 98\n"))
      << listing;
}

// The command line is valid on its own, so the refusal can only come from the variable. It follows
// the same "on" or "off" rule as TARSILRELATIVEINDEXPATH.
TEST(Tarsilchecks, InvalidExcludeTabSwitchIsRefused) {
  Envguard excludetab("TARSILSHOWEXCLUDETAB", "sometimes");
  runparsecases({{"bad switch", "-l 20 idx", -1,
                  "environment variable TARSILSHOWEXCLUDETAB must set \"on\" or \"off\""}});
}

}  // namespace
