/*
 * Checks how command line words become chaining options, and the code and message each refused
 * line gives. The tests pass their words to parse, which adds a program name, calls
 * parsechainoptions and returns code, message and options together. The message comes from one
 * shared error buffer, so parse clears it before the call and copies it afterwards. A flag
 * switches to the rules of the search tool, which needs no match file and words several messages
 * differently. The last test calls parsequality directly, the parser for numbers with an optional
 * b or p.
 */
#include "chain/chainoptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

struct Parsed {
  int rc;
  std::string message;
  ChainOptions options;
};

Parsed parse(std::vector<const char *> words, bool fromsearchtool = false) {
  // Takes the place of argv[0], so the words given by a test start at index 1 and the count passed
  // below includes it.
  words.insert(words.begin(), "ostrelin");
  Parsed result;
  // Keeps a message from an earlier parse from being taken for one of this call.
  errormessagebuffer()[0] = '\0';
  result.rc = parsechainoptions(fromsearchtool, result.options, words.data(),
                                static_cast<int>(words.size()));
  result.message = errormessagebuffer();
  // The prefix is dropped before the options are returned, so tests can check an accepted or
  // refused -outprefix but not its value.
  result.options.outprefix.reset();
  return result;
}

struct Accepted {
  const char *name;
  std::vector<const char *> words;
  std::uint32_t chainkind;
  std::string matchfile;
};

// The last word is kept for the match file: in "-global gc" the gc names the file, and only a
// further word turns it into an argument. If both -global and -local are given, the later one
// decides. For -local the final character selects the mode, so 1b2 ends in a digit and counts as a
// minimum score.
TEST(ChainOptions, AcceptedCommandLinesSelectKindAndFile) {
  const Accepted cases[] = {
      {"global gc", {"-global", "gc", "m.txt"}, GLOBALGAPCOSTS, "m.txt"},
      {"last word is never an argument", {"-global", "gc"}, GLOBAL, "gc"},
      {"global ov", {"-global", "ov", "m"}, GLOBALOVERLAPS, "m"},
      {"local plain", {"-local", "m"}, LOCALMAXSCORE, "m"},
      {"local best", {"-local", "5b", "m"}, LOCALBEST, "m"},
      {"local percent", {"-local", "20p", "m"}, LOCALPERCENT, "m"},
      {"local minscore", {"-local", "7", "m"}, LOCALMINSCORE, "m"},
      {"only the last character selects", {"-local", "1b2", "m"}, LOCALMINSCORE, "m"},
      {"wf with global ov", {"-wf", "0.5", "-global", "ov", "m"}, GLOBALOVERLAPS, "m"},
      {"wf with local", {"-wf", "0.5", "-local", "m"}, LOCALMAXSCORE, "m"},
      {"later kind wins (global)", {"-local", "-global", "m"}, GLOBAL, "m"},
      {"later kind wins (local)", {"-global", "-local", "m"}, LOCALMAXSCORE, "m"},
      {"thread keywords before an option word",
       {"-thread", "minlen1", "20", "-global", "gc", "m"},
       GLOBALGAPCOSTS,
       "m"},
      {"thread followed by option", {"-thread", "-global", "m"}, GLOBAL, "m"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.words);
    // Stops at the first refused line and prints its message, since options of a failed parse say
    // nothing about the selection.
    ASSERT_EQ(p.rc, 0) << p.message;
    EXPECT_EQ(p.options.chainspec.chainkind, c.chainkind);
    EXPECT_EQ(std::string(p.options.matchfile), c.matchfile);
  }
  // Each form of the -local argument fills its own field: b sets bestnumber, p sets percentaway
  // and a bare number sets minscore.
  EXPECT_EQ(parse({"-local", "5b", "m"}).options.chainspec.bestnumber, 5u);
  EXPECT_EQ(parse({"-local", "20p", "m"}).options.chainspec.percentaway, 20u);
  EXPECT_EQ(parse({"-local", "7", "m"}).options.chainspec.minscore, 7);
  EXPECT_EQ(parse({"-maxgap", "30", "-global", "m"}).options.chainspec.maxgap, 30u);
  EXPECT_DOUBLE_EQ(parse({"-wf", "2.5", "-local", "m"}).options.weightfactor, 2.5);
  Parsed flags = parse({"-withinborders", "-silent", "-v", "-global", "m"});
  EXPECT_TRUE(flags.options.withinborders);
  EXPECT_TRUE(flags.options.silent);
  EXPECT_NE(flags.options.showverbose, nullptr);
}

TEST(ChainOptions, ThreadKeywords) {
  Parsed p = parse({"-thread", "minlen1", "20", "maxerror1", "5", "-global", "m"});
  ASSERT_EQ(p.rc, 0) << p.message;
  EXPECT_TRUE(p.options.threadchains);
  EXPECT_EQ(p.options.minlen1, 20u);
  EXPECT_EQ(p.options.maxerror1, 5u);
  // A value of 0 is accepted but counts as not yet set, so the keyword may be given again and the
  // 7 is stored. After a 3 the same repetition is refused, as the last refused case shows.
  Parsed zero = parse({"-thread", "maxerror1", "0", "maxerror1", "7", "-global", "m"});
  ASSERT_EQ(zero.rc, 0) << zero.message;
  EXPECT_EQ(zero.options.maxerror1, 7u);
  Parsed all = parse({"-thread", "minlen2", "3", "maxerror2", "100", "-local", "m"});
  ASSERT_EQ(all.rc, 0) << all.message;
  EXPECT_EQ(all.options.minlen2, 3u);
  // 100 is the largest percentage accepted; 101 is among the refused cases.
  EXPECT_EQ(all.options.maxerror2, 100u);
}

struct Refused {
  const char *name;
  std::vector<const char *> words;
  bool fromsearchtool;
  // Codes are shared by different errors, -1 above all, so a case is told apart only by code and
  // message together.
  int rc;
  std::string message;
};

// An argument that starts with a dash is not always taken for an option: -5 after -maxgap and -1
// after maxerror2 are read as numbers and refused for their range, while -v after -maxgap means
// that the argument is missing. The text inf is refused for -wf with the same message as 0 and x.
TEST(ChainOptions, RefusedCommandLinesGiveCodeAndMessage) {
  // The common end of the messages about a bad -local argument. It names the limit of 100 for p
  // only, yet 101b is refused too.
  const std::string quality =
      " must be positive number possibly followed by character b or p; if the number is "
      "followed by character p, then it must be <= 100";
  const Refused cases[] = {
      {"no arguments", {}, false, -1, "missing options: -help displays the possible options"},
      {"no arguments (search tool)", {}, true, -1, "missing argument for option -chain"},
      {"unknown option", {"-foo", "m"}, false, -2, "illegal option \"-foo\""},
      {"option twice", {"-v", "-v", "m"}, false, -2, "option \"-v\" already set"},
      {"local 101p",
       {"-local", "101p", "m"},
       false,
       -3,
       "argument \"101p\" of option -local" + quality},
      {"local 101b",
       {"-local", "101b", "m"},
       false,
       -3,
       "argument \"101b\" of option -local" + quality},
      {"local letter",
       {"-local", "5x", "m"},
       false,
       -3,
       "argument \"5x\" of option -local" + quality},
      {"local zero", {"-local", "0", "m"}, false, -3, "argument \"0\" of option -local" + quality},
      {"local p only",
       {"-local", "p", "m"},
       false,
       -3,
       "argument \"p\" of option -local" + quality},
      {"local (search tool)",
       {"-local", "0b", "m"},
       true,
       -3,
       "argument \"0b\" of option local" + quality},
      {"global bad argument",
       {"-global", "a", "b"},
       false,
       -4,
       "illegal argument \"a\" for option -global: please use gc or none"},
      {"superfluous",
       {"-global", "-silent", "a", "b"},
       false,
       -4,
       "superfluous file argument \"b\""},
      {"thread key without value",
       {"-thread", "minlen1", "m"},
       false,
       -4,
       "superfluous file argument \"m\""},
      {"wf missing", {"-wf", "-global", "m"}, false, -5, "missing argument for option -wf"},
      {"wf missing (search tool)", {"-wf"}, true, -5, "missing argument for option wf"},
      {"wf zero",
       {"-wf", "0", "-local", "m"},
       false,
       -1,
       "argument \"0\" of option -wf must be positive number"},
      {"wf text",
       {"-wf", "x", "-local", "m"},
       false,
       -1,
       "argument \"x\" of option -wf must be positive number"},
      {"wf infinite",
       {"-wf", "inf", "-local", "m"},
       false,
       -1,
       "argument \"inf\" of option -wf must be positive number"},
      {"missing matchfile", {"-global"}, false, -5, "missing matchfile"},
      {"outprefix missing",
       {"-outprefix", "-global", "m"},
       false,
       -6,
       "missing argument for option -outprefix"},
      {"outprefix missing (search tool)",
       {"-outprefix"},
       true,
       -6,
       "missing argument for option outprefix"},
      {"neither kind", {"-silent", "m"}, false, -6, "use either option -local or option -global"},
      {"neither kind (search tool)",
       {"-silent"},
       true,
       -6,
       "use either argument \"local\" or \"global\""},
      {"wf with plain global",
       {"-wf", "0.5", "-global", "m"},
       false,
       -7,
       "option -wf requires either option -local or option -global with argument gc or ov"},
      {"wf with plain global (search tool)",
       {"-wf", "0.5", "-global", "x"},
       true,
       -7,
       "use of argument \"wf\" requires either argument \"local\"or \"global gc\" or \"global "
       "ov\""},
      {"silent and outprefix",
       {"-silent", "-outprefix", "p", "-global", "m"},
       false,
       -1,
       "option -silent and option -outprefix exclude each other"},
      {"maxgap negative",
       {"-maxgap", "-5", "-global", "m"},
       false,
       -1,
       "argument \"-5\" of option -maxgap must be positive number"},
      {"maxgap without argument",
       {"-maxgap", "-v", "-global", "m"},
       false,
       -1,
       "missing argument to option -maxgap"},
      {"thread bad keyword",
       {"-thread", "minlen3", "2", "-global", "m"},
       false,
       -1,
       "illegal identifier \"minlen3\" for option \"-thread\""},
      {"thread minlen zero",
       {"-thread", "minlen1", "0", "-global", "m"},
       false,
       -1,
       "argument \"0\" of option -thread must be positive number"},
      {"thread maxerror negative",
       {"-thread", "maxerror2", "-1", "-global", "m"},
       false,
       -1,
       "argument \"-1\" of option -thread must be non-negative number"},
      {"thread maxerror over 100",
       {"-thread", "maxerror2", "101", "-global", "m"},
       false,
       -1,
       "positive argument \"101\" of option -thread must be percentage in range [0,100]"},
      {"thread set twice",
       {"-thread", "maxerror1", "3", "maxerror1", "7", "-global", "m"},
       false,
       -1,
       "maxerror1-parameter of option -thread already set 3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.words, c.fromsearchtool);
    EXPECT_EQ(p.rc, c.rc);
    EXPECT_EQ(p.message, c.message);
  }
  // The match file keeps at most 259 characters.
  EXPECT_EQ(parse({"-global", std::string(259, 'f').c_str()}).rc, 0);
  // One character more than fits. It has a name because the expected message repeats it in full.
  const std::string longname(260, 'f');
  Parsed toolong = parse({"-global", longname.c_str()});
  EXPECT_EQ(toolong.rc, -8);
  EXPECT_EQ(toolong.message,
            "string \"" + longname + "\" is too long, cannot copy, maximum length is 260");
}

TEST(ChainOptions, SearchToolModeNeedsNoMatchFile) {
  // The trailing x is not stored as a match file here, so the field stays an empty string.
  Parsed p = parse({"-local", "5b", "x"}, true);
  EXPECT_EQ(p.rc, 0) << p.message;
  EXPECT_EQ(p.options.chainspec.chainkind, LOCALBEST);
  EXPECT_EQ(p.options.matchfile[0], '\0');
}

// Both options return 1, which sets a requested stop apart from success (0) and from the negative
// error codes. The words after them raise no error.
TEST(ChainOptions, HelpAndVersionStop) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse({"-help", "whatever", "m"}).rc, 1);
  // Ends the capture. This has to happen before the next CaptureStdout, because googletest allows
  // one capture of stdout at a time.
  std::string help = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(help.rfind("-global         global chaining\n"
                       "                optional parameter \"gc\" switches\n",
                       0),
            0u);
  EXPECT_NE(help.find("\n-help           this option\n"), std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse({"-version", "x"}).rc, 1);
  // The parser itself prints nothing to stdout for -version; it only returns the stop code.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ParseQuality, KindsAndCodes) {
  struct Case {
    const char *text;
    int rc;
    // The expected kind is 0 for a bare number, 1 for p and 2 for b. In rows with a negative code
    // both numbers are fillers that are not compared.
    std::uint32_t kind, value;
  };
  // The codes separate empty text (-2), a negative number (-1), zero or a missing number (-3) and
  // a value with a letter that is too large (-4). parsechainoptions doesn't pass these on: it
  // answers -3 for 0 and for 101b alike.
  const Case cases[] = {{"12", 0, 0, 12}, {"100p", 0, 1, 100}, {"3b", 0, 2, 3}, {"", -2, 0, 0},
                        {"-3", -1, 0, 0}, {"0", -3, 0, 0},     {"b", -3, 0, 0}, {"200b", -4, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Quality q;
    EXPECT_EQ(parsequality(q, "-x", c.text), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(q.kind, c.kind);
      EXPECT_EQ(q.value, c.value);
    }
  }
}

}  // namespace
