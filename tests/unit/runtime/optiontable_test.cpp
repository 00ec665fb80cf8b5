/*
 * Checks option tables from declaration through lookup to the group checks and printed listings.
 * Looking up a word returns its option number and marks that option as set; the exclusion,
 * forbidden and requirement checks then depend on those marks. Groups are flat arrays of option
 * numbers, each closed by -1. Failures return negative codes and leave their text in a shared
 * message buffer, which is compared right after the call.
 */
#include "runtime/optiontable.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "runtime/error.hpp"

using namespace ostrelin::engine;

namespace {

// A small table of five options, declared completely.
struct Table {
  Option options[5];
  // ASSERT macros return from the function and cannot be used in a constructor, hence EXPECT.
  // Every new Table starts with no option set.
  Table() {
    initoptions(options, 5);
    EXPECT_EQ(declareoption(options, 5, 0, "-a", "first"), 0);
    EXPECT_EQ(declareoption(options, 5, 1, "-bb", "two\nlines"), 0);
    EXPECT_EQ(declareoption(options, 5, 2, "-c", "x > y and 5% more\nsecond line"), 0);
    EXPECT_EQ(declareoption(options, 5, 3, "-dddd", "a\nb\nc"), 0);
    EXPECT_EQ(declareoption(options, 5, 4, "-e", "last"), 0);
  }
};

TEST(OptionTable, DeclarationErrors) {
  Option options[11];
  initoptions(options, 11);
  // Valid numbers run from 0 to 10 for 11 options, so 11 is the first one out of range.
  EXPECT_EQ(declareoption(options, 11, 11, "-x", ""), -1);
  EXPECT_STREQ(errormessagebuffer(), "option number 11 out of range [0,10]");
  EXPECT_EQ(declareoption(options, 11, 3, "-x", ""), 0);
  EXPECT_EQ(declareoption(options, 11, 3, "-y", ""), -2);
  EXPECT_STREQ(errormessagebuffer(), "option 3 already declared");
  for (std::uint32_t i = 0; i < 10; i++) {
    if (i != 4 && i != 3) {
      // Eight options share the name "-z" and are all accepted: the duplicate check goes by
      // number, not by name.
      ASSERT_EQ(declareoption(options, 11, i, "-z", ""), 0);
    }
  }
  // Declaring the highest number also checks that the table is complete, so it has to come last.
  // Here number 4 was left out on purpose and is the gap reported.
  EXPECT_EQ(declareoption(options, 11, 10, "-last", ""), -3);
  EXPECT_STREQ(errormessagebuffer(), "option 4 not declared");
}

TEST(OptionTable, LookupAndChecks) {
  Table t;
  EXPECT_EQ(lookupoption(t.options, 5, "-foo"), -2);
  EXPECT_STREQ(errormessagebuffer(), "illegal option \"-foo\"");
  EXPECT_EQ(lookupoption(t.options, 5, "-c"), 2);
  // The lookup just above has set option 2, so the same word is now refused with -1, while an
  // unknown word gives -2.
  EXPECT_EQ(lookupoption(t.options, 5, "-c"), -1);
  EXPECT_STREQ(errormessagebuffer(), "option \"-c\" already set");
  // Groups: 0 excluded by 1 and 2; 3 excluded by 4; an empty group.
  const int exclude[] = {0, 1, 2, -1, 3, 4, -1, -1};
  EXPECT_EQ(checkexclusions(t.options, exclude, 8), 0);  // -c set, -a not: no conflict
  EXPECT_EQ(lookupoption(t.options, 5, "-a"), 0);
  // Now 0 and 2 are both set. The pair 0 and 1 passes because -bb is not set, and the pair 0 and 2
  // is the conflict named.
  EXPECT_EQ(checkexclusions(t.options, exclude, 8), -1);
  EXPECT_STREQ(errormessagebuffer(), "option -a and option -c exclude each other");
  // No length is passed, so the closing -1 is what ends the list. Option 4 is not set and passes;
  // option 2 is set and is reported.
  const int forbidden[] = {4, 2, -1};
  EXPECT_EQ(checkforbidden(t.options, forbidden), -1);
  EXPECT_STREQ(errormessagebuffer(), "illegal option -c");
  const int none[] = {4, -1};
  EXPECT_EQ(checkforbidden(t.options, none), 0);
}

TEST(OptionTable, RequirementsNameWhatIsMissing) {
  // Groups: -a needs -bb; -c needs -a or -bb; -dddd needs one of the other
  // four; an empty group; -e needs nothing.
  const int require[] = {0, 1, -1, 2, 0, 1, -1, 3, 0, 1, 2, 4, -1, -1, 4, -1};
  struct Case {
    const char *name;
    std::vector<const char *> set;
    int rc;
    const char *message;
  };
  // The wording depends on how many alternatives a group has: one, two with "either", or a longer
  // list. With -dddd and -a set, -a already satisfies -dddd, so the remaining failure is that -a
  // lacks -bb.
  const Case cases[] = {
      {"nothing set", {}, 0, ""},
      {"one requirement", {"-a"}, -1, "option -a requires option -bb"},
      {"two requirements", {"-c"}, -1, "option -c requires either option -a or -bb"},
      {"four requirements",
       {"-dddd"},
       -1,
       "option -dddd requires one of the options -a, -bb, -c, -e"},
      {"the first group wins", {"-dddd", "-a"}, -1, "option -a requires option -bb"},
      {"one of several is enough", {"-dddd", "-e"}, 0, ""},
      {"each met", {"-a", "-bb", "-c", "-dddd"}, 0, ""},
      {"an option with no requirement", {"-e"}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table for each case, because marks made by lookups would carry over into the next
    // one.
    Table t;
    for (const char *word : c.set) {
      ASSERT_GE(lookupoption(t.options, 5, word), 0);
    }
    // Cases that succeed expect an empty message, so the text left by an earlier failure has to be
    // cleared.
    errormessagebuffer()[0] = '\0';
    EXPECT_EQ(checkrequirements(t.options, require, std::size(require)), c.rc);
    EXPECT_STREQ(errormessagebuffer(), c.message);
  }
}

TEST(OptionTable, ShowOptionsAlignsContinuationLines) {
  Table t;
  testing::internal::CaptureStdout();
  // A null stream prints to standard output. The help column starts two spaces after the longest
  // name: 5 characters of -dddd plus 2 give 7, also for continuation lines.
  showoptions(nullptr, "prog", t.options, 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "-a     first\n"
            "-bb    two\n"
            "       lines\n"
            "-c     x > y and 5% more\n"
            "       second line\n"
            "-dddd  a\n"
            "       b\n"
            "       c\n"
            "-e     last\n");
  const int forbidden[] = {3, -1};
  testing::internal::CaptureStdout();
  // Leaving out -dddd makes -bb the longest name, so the column moves from 7 to 5.
  showoptionswithout(stdout, "prog", t.options, forbidden, 5);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "-a   first\n-bb  two\n     lines\n-c   x > y and 5% more\n     second line\n-e   last\n");
}

TEST(OptionTable, LatexTables) {
  Table t;
  // Each entry holds the option number before which its title is printed; the null title ends the
  // list.
  const OptionGroup groups[] = {{0, "Basics"}, {3, "More"}, {0, nullptr}};
  testing::internal::CaptureStdout();
  // Only the first line of each help text reaches the table, and the hyphen of the name is
  // dropped. The characters > and % are written by their codes 62 and 37, since a bare % would
  // start a LaTeX comment.
  showoptionsinlatex(stdout, "prog", t.options, groups, 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\\begin{tabular}{ll}\\hline\n"
            "\\Showoptiongroup{Basics}\n"
            "\\Showoption{a}& first\n\\\\\n"
            "\\Showoption{bb}& two\n\\\\\n"
            "\\Showoption{c}& x $\\symbol{62}$ y and 5$\\symbol{37}$ more\n\\\\\n"
            "\\Showoptiongroup{More}\n"
            "\\Showoption{dddd}& a\n\\\\\n"
            "\\Showoption{e}& last\n\\\\\n"
            "\\hline\n\\end{tabular}\n");
  const int exclude[] = {0, 1, 2, -1, 3, 4, -1};
  testing::internal::CaptureStdout();
  // The final count is of pairs, not groups: 0 with 1, 0 with 2, and 3 with 4 make 3.
  showexclusionsinlatex(t.options, exclude, 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\\begin{tabular}{|l|l|}\\hline\n"
            "option&cannot be combined with option\\\\\\hline\n"
            "\\Showoption{a}& \\Showoption{bb} \\Showoption{c} \\\\\\hline\n"
            "\\Showoption{dddd}& \\Showoption{e} \\\\\\hline\n"
            "\\end{tabular}\n"
            "% number of exclude combinations: 3\n");
}

TEST(OptionTable, FindArgumentIsExact) {
  const char *argv[] = {"-thread", "-threads", "x", "-thread"};
  // The word occurs at 0 and 3 and the last match is returned; "-threads" does not count as a
  // match.
  EXPECT_EQ(findargument("-thread", argv, 4), 3);
  EXPECT_EQ(findargument("-x", argv, 4), -1);
  EXPECT_TRUE(isoptionword("-a"));
  // A hyphen followed by a digit is not an option word, so a negative number can be passed as a
  // value.
  EXPECT_FALSE(isoptionword("-5"));
  EXPECT_FALSE(isoptionword("-"));
  EXPECT_FALSE(isoptionword("a"));
}

}  // namespace
