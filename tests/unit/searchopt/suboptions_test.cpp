// The sub-option parsers: query files, cluster settings, post-processing
// words, display words and keep keywords.
#include <gtest/gtest.h>

#include <string>

#include "searchopt/optstring.hpp"
#include "searchopt/parsepp.hpp"
#include "searchopt/parsequery.hpp"
#include "unit/searchopt/tarsiltesthelp.hpp"

using namespace ostrelin::engine;

namespace {

// After -q come one to 256 file names, and one "(start,end)" pair may follow when there is a
// single file. The refused lines put the pair in each wrong place: before the first file, after
// the second file, and ahead of a further file. The accepted lines then look at the stored fields,
// since a return code of 0 alone would not show that the words ended up in the right place.
TEST(Suboptions, QueryFiles) {
  // Builds "-q f0 f1 ... f256", which is 257 names and so one more than the parser takes.
  std::string many = "-q";
  for (int i = 0; i < 257; i++) {
    many += " f" + std::to_string(i);
  }
  // The c_str() pointer in the last case belongs to a temporary string that lives until the end of
  // this whole call expression, so it is valid while the cases run. Moving the list into a named
  // variable would end that lifetime before the call.
  runparsecases({
      {"missing", "-q -l 20 idx", -1, "missing argument to option -q"},
      {"substring before a file", "-q (1,2) f -l 20 idx", -1,
       "incorrect argument \"(1,2)\" to option -q: subequence specification can only follow "
       "first filename"},
      {"substring after second file", "-q a.fna b.fna (10,20) -l 20 idx", -1,
       "incorrect argument \"(10,20)\" to option -q: subequence specification can only follow "
       "first filename"},
      {"substring not a pair", "-q a.fna (10;20) -l 20 idx", -1,
       "incorrect argument \"(10;20)\" to option -q: subequence specification  must be of form "
       "(seqstart,seqend)"},
      {"substring negative", "-q a.fna (10,-20) -l 20 idx", -1,
       "illegal negative number -20 in subequence specification"},
      {"file after substring", "-q a.fna (10,20) b.fna -l 20 idx", -1,
       "incorrect argument \"(10,20)\" to option -q: if subequence specification is used, then "
       "only one query sequence is allowed"},
      {"257 files", (many + " -l 20 idx").c_str(), -1, "maximal number of queryfiles is 256"},
  });
  // Both pairs follow the first and only file, so neither is refused for its position.
  Parseresult r = parsewords("-q a.fna (10,20) (30,40) -l 20 idx", [](const SearchParameters &p) {
    // ASSERT_EQ returns from the lambda only, not from the test. It keeps queryfiles[0] from being
    // read when the count is wrong, and the check of r.rc below still runs.
    ASSERT_EQ(p.numofqueryfiles, 1U);
    EXPECT_STREQ(p.queryfiles[0], "a.fna");
    EXPECT_EQ(p.substringspec, 1);
    EXPECT_EQ(p.substringstart, 30U);  // a later specification replaces an earlier one
    EXPECT_EQ(p.substringend, 40U);
  });
  EXPECT_EQ(r.rc, 0) << r.message;
  // The same construction stops at f255, which gives exactly 256 names: the largest accepted
  // number, next to the refused 257.
  std::string most = "-q";
  for (int i = 0; i < 256; i++) {
    most += " f" + std::to_string(i);
  }
  r = parsewords(most + " -l 20 idx", [](const SearchParameters &p) {
    EXPECT_EQ(p.numofqueryfiles, 256U);
    // The last name sits at index 255, so the table is filled up to its last allowed entry, in the
    // order of the command line.
    EXPECT_STREQ(p.queryfiles[255], "f255");
  });
  EXPECT_EQ(r.rc, 0) << r.message;
}

// The option takes two percentages, then optionally a file prefix, then optionally a size pair
// that needs the prefix before it. The refused lines go through these positions from left to
// right, and the accepted line uses all four.
TEST(Suboptions, Dbcluster) {
  // In "first missing" the only word left is the index name, which is not taken as a percentage.
  // In "fifth word is superfluous" the option stops after its fourth word, so x is left over as a
  // file argument and the message names idx, the second one, rather than x.
  runparsecases({
      {"first missing", "-dbcluster idx", -1, "missing argument to option -dbcluster"},
      {"second missing", "-dbcluster 90 -l 20 idx", -1, "missing argument to option -dbcluster"},
      {"first negative", "-dbcluster -1 80 -l 20 idx", -1,
       "argument \"-1\" of option -dbcluster must be non-negative number"},
      {"first over 100", "-dbcluster 101 80 -l 20 idx", -1,
       "first argument \"101\" of option -dbcluster must be percentage in range [0,100]"},
      {"second over 100", "-dbcluster 90 101 idx", -1,
       "second argument \"101\" of option -dbcluster must be percentage in range [0,100]"},
      {"sizes without prefix", "-dbcluster 90 80 (5,2) -l 20 idx", -1,
       "the specification of minimal and maximal cluster sizes requires the specification of a "
       "file prefix as third argument"},
      {"fourth not a pair", "-dbcluster 90 80 pre 5 -l 20 idx", -1,
       "incorrect fourth argument \"5\" to option -dbcluster: cluster size specification must be "
       "of the form (dbclminsize,dbclmaxsize)"},
      {"minimum 0", "-dbcluster 90 80 pre (0,2) -l 20 idx", -1,
       "first number in clustersize specification must not be < (Scaninteger) 1"},
      {"maximum negative", "-dbcluster 90 80 pre (1,-2) -l 20 idx", -1,
       "second number in clustersize specification must not be < 0"},
      {"maximum below minimum", "-dbcluster 90 80 pre (5,2) idx", -1,
       "second number in clustersize specification must not be smaller than first number"},
      {"fifth word is superfluous", "-dbcluster 90 80 pre (5,0) x -l 20 idx", -1,
       "superfluous file argument \"idx\""},
  });
  // The percentages 0 and 100 are the two ends of the allowed range. The pair (5,0) shows that a
  // maximum of 0 is exempt from the rule that it must not be smaller than the minimum, whereas
  // (5,2) is refused above.
  Parseresult r = parsewords("-dbcluster 0 100 pre (5,0) -l 20 idx", [](const SearchParameters &p) {
    const Clusterparams &c = p.clusterparams;
    EXPECT_EQ(c.dbclusterdefined, 1);
    EXPECT_EQ(c.dbclpercsmallerlength, 0);
    EXPECT_EQ(c.dbclperclargerlength, 100);
    EXPECT_STREQ(c.dbclusterfilenameprefix, "pre");
    EXPECT_EQ(c.dbclminsize, 5U);
    EXPECT_EQ(c.dbclmaxsize, 0U);
  });
  EXPECT_EQ(r.rc, 0) << r.message;
}

// The words after -pp are written without dashes and handed on to the parser of the chosen mode,
// chain or matchcluster. This is why some messages name an option with a dash that the user did
// not type, such as "-global" or "-erate".
TEST(Suboptions, Postprocessing) {
  // The word after -pp is taken as the mode even if it looks like an option, hence the complaint
  // about "-l". The index name does not count as a mode. In "matchcluster value word" the stray 7
  // takes the place of the file argument, so the placeholder "indexname" that is appended to the
  // words becomes the superfluous one.
  runparsecases({
      {"pp before index name", "-l 20 -pp idx", -1, "missing argument for option -pp"},
      {"pp as last word", "-l 20 -pp", -1, "missing argument for option -pp"},
      {"unknown mode", "-pp cluster -l 20 idx", -1, "illegal postprocessing mode \"cluster\""},
      {"option word as mode", "-pp -l 20 idx", -1, "illegal postprocessing mode \"-l\""},
      {"chain without words", "-pp chain -l 20 idx", -1,
       "use either argument \"local\" or \"global\""},
      {"chain wf without gc", "-pp chain global wf 2 -l 20 idx", -1,
       "use of argument \"wf\" requires either argument \"local\"or \"global gc\" or \"global "
       "ov\""},
      {"chain outprefix missing", "-pp chain global outprefix -l 20 idx", -1,
       "missing argument for option outprefix"},
      {"chain unknown word", "-pp chain global x -l 20 idx", -1,
       "illegal argument \"x\" for option -global: please use gc or none"},
      {"chain bad local", "-pp chain local 0 -l 20 idx", -1,
       "argument \"0\" of option local must be positive number possibly followed by character b "
       "or p; if the number is followed by character p, then it must be <= 100"},
      {"matchcluster without words", "-pp matchcluster -l 20 idx", -1,
       "one of the options erate, gapsize, or overlap must be used"},
      {"matchcluster two kinds", "-pp matchcluster erate 5 overlap 3 outprefix o -l 20 idx", -1,
       "options erate and overlap exclude each other"},
      {"matchcluster no outprefix", "-pp matchcluster gapsize 5 -l 20 idx", -1,
       "option outprefix is mandatory"},
      {"matchcluster erate over 100", "-pp matchcluster erate 101 outprefix o -l 20 idx", -1,
       "positive argument \"101\" of option -erate must be percentage in range [0,100]"},
      {"matchcluster gapsize negative", "-pp matchcluster gapsize -1 outprefix o -l 20 idx", -1,
       "argument \"-1\" of option -gapsize must be non-negative number"},
      {"matchcluster value missing", "-pp matchcluster outprefix o overlap -l 20 idx", -1,
       "missing argument for option overlap"},
      {"matchcluster outprefix missing", "-pp matchcluster overlap 5 outprefix -l 20 idx", -1,
       "missing argument for option outprefix"},
      {"matchcluster value word", "-pp matchcluster erate 5 outprefix o 7 -l 20 idx", -1,
       "superfluous file argument \"indexname\""},
      {"matchcluster keyword twice", "-pp matchcluster erate 5 erate 6 -l 20 idx", -1,
       "option \"-erate\" already set"},
  });
  // the words of "chain" reach the chaining parser with '-' on the keywords
  // and "indexname" last, so that thread keywords keep their values
  Parseresult r = parsewords(
      "-pp chain global gc thread minlen1 20 maxerror1 5 -l 20 idx", [](const SearchParameters &p) {
        EXPECT_EQ(p.chainoptionsdefined, 1);
        // "global gc" selects this kind, while "global" without gc gives GLOBAL, as the next test
        // shows. The cast gives both sides of the comparison the same unsigned type.
        EXPECT_EQ(p.chainoptions.chainspec.chainkind, static_cast<std::uint32_t>(GLOBALGAPCOSTS));
        EXPECT_TRUE(p.chainoptions.threadchains);
        // The 20 belongs to minlen1 and the 5 to maxerror1. If a value were lost on the way to the
        // chaining parser, these two fields would show it.
        EXPECT_EQ(p.chainoptions.minlen1, 20U);
        EXPECT_EQ(p.chainoptions.maxerror1, 5U);
      });
  EXPECT_EQ(r.rc, 0) << r.message;
}

TEST(Suboptions, PostprocessingVector) {
  // -pp chain global thread idx: the vector is program name, -global,
  // -thread, indexname; the loop goes on after the consumed words.
  const char *argv[] = {"tarsil", "-pp", "chain", "global", "thread", "-l", "20", "idx"};
  ChainOptions chainoptions;
  // Starts at 0, so that the 1 found after the call must have been set by the parser.
  std::uint8_t defined = 0;
  Matchclustercallinfo matchcluster;
  // The argument 2 is the index of the first word after -pp. Words 2 to 4 (chain, global, thread)
  // belong to the option and the next one starts with a dash, so the result is 3 and scanning can
  // go on at index 2 + 3 = 5, which is "-l".
  int consumed =
      parsepostprocessing(chainoptions, &defined, matchcluster, "tarsil", 8, argv, 2, "-pp");
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(defined, 1);
  EXPECT_EQ(chainoptions.chainspec.chainkind, static_cast<std::uint32_t>(GLOBAL));
  EXPECT_TRUE(chainoptions.threadchains);
  // Index 2 is now the last word, which is reserved for the index name, so no mode is left to
  // read.
  const char *modeonly[] = {"tarsil", "-pp", "idx"};
  EXPECT_LT(
      parsepostprocessing(chainoptions, &defined, matchcluster, "tarsil", 3, modeonly, 2, "-pp"),
      0);
  EXPECT_STREQ(errormessagebuffer(), "missing argument for option -pp");
}

// Here the parser is called directly with an argument vector that starts with the program name.
// The first parameter says whether the call comes from the search tool, and it changes the
// wording: the direct calls here name "-erate" with its dash, whereas the -pp cases above expect
// "erate".
TEST(Suboptions, MatchclusterOnItsOwn) {
  struct Case {
    const char *name;
    bool fromsearchtool;
    std::vector<const char *> argv;
    // A negative value means refused, 0 means accepted, and 1 means that -version or -help was
    // handled, which is no error but leaves nothing to run.
    int rc;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"no arguments", false, {"mcl"}, -1, "missing options: -help displays the possible options"},
      {"no arguments from search tool",
       true,
       {"mcl"},
       -1,
       "missing argument for option -matchcluster"},
      {"names keep their dash",
       false,
       {"mcl", "-erate", "1", "-gapsize", "2", "f"},
       -1,
       "options -erate and -gapsize exclude each other"},
      {"none of the kinds",
       false,
       {"mcl", "-outprefix", "o", "f"},
       -1,
       "one of the options -erate, -gapsize, or -overlap must be used"},
      {"mandatory outprefix",
       false,
       {"mcl", "-overlap", "50", "f"},
       -1,
       "option -outprefix is mandatory"},
      {"unknown option", false, {"mcl", "-foo", "f"}, -1, "illegal option \"-foo\""},
      {"superfluous",
       false,
       {"mcl", "-overlap", "50", "a", "b"},
       -1,
       "superfluous file argument \"b\""},
      {"version", false, {"mcl", "-version"}, 1, ""},
      {"accepted", false, {"mcl", "-overlap", "50", "-outprefix", "o", "f"}, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Matchclustercallinfo info;
    int rc =
        parsematchcluster(c.fromsearchtool, info, c.argv.data(), static_cast<int>(c.argv.size()));
    // For refusals only the sign of the return value matters and the message tells the cases
    // apart. The values 0 and 1 have different meanings, so they are compared exactly.
    if (c.rc < 0) {
      EXPECT_LT(rc, 0);
      EXPECT_STREQ(errormessagebuffer(), c.message);
    } else {
      EXPECT_EQ(rc, c.rc);
    }
    // Tests the actual result, not the expected one, so the fields are read only after the parser
    // has accepted the words. The expected values are those of the one accepted line.
    if (rc == 0) {
      EXPECT_EQ(info.matchclusterkind, MCLOVERLAP);
      EXPECT_EQ(info.overlap, 50U);
      EXPECT_STREQ(info.lastword, "f");
    }
    info.outprefix.reset();
    info.lastword.reset();
  }
  // Capturing has to start before the call, because the help text goes to standard output while
  // the options are parsed.
  testing::internal::CaptureStdout();
  Matchclustercallinfo info;
  const char *help[] = {"mcl", "-help"};
  EXPECT_EQ(parsematchcluster(false, info, help, 2), 1);
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // text starts with this line. The rest of the help text may change without breaking the test.
  EXPECT_EQ(out.rfind("-erate      specify maximum error rate in range [0,100] for similarity "
                      "clustering\n",
                      0),
            0U);
}

// One number holds both the line width and the keyword flags, combined by a bitwise or. Without a
// width the value is 60, so "-s xml" gives SHOWSTRINGXML | 60.
TEST(Suboptions, Showstring) {
  struct Case {
    const char *name;
    const char *line;
    std::uint32_t showstring;
  };
  // The order of the two words matters. A width after abbrev replaces the whole value, so "abbrev
  // 80" gives plain 80, but a width after leftseq keeps the flag, so "leftseq 90" gives
  // SHOWSTRINGLEFTSEQ | 90. Of two widths the later one counts.
  const std::vector<Case> cases = {
      {"no words", "-s -l 20 idx", 60},
      {"width", "-s 80 -l 20 idx", 80},
      {"xml", "-s xml -l 20 idx", SHOWSTRINGXML | 60},
      {"abbrev then width drops abbrev", "-s abbrev 80 -l 20 idx", 80},
      {"leftseq then width keeps leftseq", "-s leftseq 90 -l 20 idx", SHOWSTRINGLEFTSEQ | 90},
      {"width then keyword", "-s 80 leftseq -l 20 idx", SHOWSTRINGLEFTSEQ | 80},
      {"two keywords", "-s rightseq abbreviub -l 20 idx",
       SHOWSTRINGRIGHTSEQ | SHOWSTRINGABBREVIUB | 60},
      {"two widths", "-s 80 100 -l 20 idx", 100},
      {"largest width", "-s 1023 -l 20 idx", 1023},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Parseresult r = parsewords(c.line, [&](const SearchParameters &p) {
      EXPECT_EQ(p.matchdisplay.showstring, c.showstring);
    });
    EXPECT_EQ(r.rc, 0) << r.message;
  }
  // The width 1024 is one above the largest accepted value. The option takes at most two words, so
  // in the last case xml is left over as a file argument and idx is reported as the second one.
  runparsecases({
      {"width 1024", "-s 1024 -l 20 idx", -1,
       "argument \"1024\" of option -s must be number in the range [1...1023]"},
      {"bad second word", "-s 80 wide -l 20 idx", -1,
       "incorrect argument \"wide\" to option -s must be one of the following keywords: "
       "leftseq, rightseq, abbrev, abbreviub"},
      {"third word superfluous", "-s 80 abbrev xml -l 20 idx", -1,
       "superfluous file argument \"idx\""},
  });
}

// A keyword changes a single flag: the row for keepleft differs from the row for a refused word in
// one place, where it has 0 instead of 1. Refused words must leave the flags at 1.
TEST(Suboptions, Keepflags) {
  struct Case {
    const char *word;
    int rc;
    Keepflags expected;
  };
  // The last two words show that the comparison respects upper and lower case and needs the whole
  // keyword: "keepleftif" is longer than one keyword and a mere beginning of another, and is
  // refused.
  const std::vector<Case> cases = {
      {"keepleft", 0, {0, 0, 1, 1, 1}},
      {"keepright", 0, {0, 1, 0, 1, 1}},
      {"keepleftifsamesequence", 0, {0, 1, 1, 0, 1}},
      {"keeprightifsamesequence", 0, {0, 1, 1, 1, 0}},
      {"keepLeft", -1, {0, 1, 1, 1, 1}},
      {"keepleftif", -1, {0, 1, 1, 1, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    // A new object for each word, so that a flag cleared by one case cannot show up in the next.
    Keepflags flags;
    EXPECT_EQ(parsekeepflag(flags, c.word, "-dbnomatch"), c.rc);
    EXPECT_EQ(flags.keepleft, c.expected.keepleft);
    EXPECT_EQ(flags.keepright, c.expected.keepright);
    EXPECT_EQ(flags.keepleftifsamesequence, c.expected.keepleftifsamesequence);
    EXPECT_EQ(flags.keeprightifsamesequence, c.expected.keeprightifsamesequence);
    // The option name handed to the parser appears in the message, which lets several options
    // share this parser.
    if (c.rc < 0) {
      EXPECT_EQ(std::string(errormessagebuffer()),
                std::string("incorrect optional argument \"") + c.word +
                    "\" to option -dbnomatch; must be one of the following keywords: keepleft, "
                    "keepright, keepleftifsamesequence, keeprightifsamesequence");
    }
  }
}

// The help text is built around the two phrases passed in, and the function refuses a buffer that
// cannot hold all of it.
TEST(Suboptions, KeepflagsHelp) {
  char buffer[1024];
  // An assertion rather than an expectation, because the buffer is read as a string right
  // afterwards.
  ASSERT_EQ(fillkeepflagshelp(buffer, sizeof(buffer), "mask all database substrings", "not mask"),
            0);
  std::string text = buffer;
  EXPECT_EQ(text.rfind("mask all database substrings containing a match\noptional argument:\n"
                       "* keepleft means to not mask the left instance\n  of a match\n",
                       0),
            0U);
  EXPECT_TRUE(text.ends_with("the left instance occurs\n  in the same sequence"));
  // The extra byte is for the terminating zero. The size comes from the text just produced, so the
  // expected message stays right when the wording changes.
  std::size_t need = text.size() + 1;
  // The opening lines compared above are already longer than 100 characters, so this buffer is
  // certainly too small. The error must give the full size needed, not just the point where space
  // ran out.
  char small[100];
  EXPECT_EQ(fillkeepflagshelp(small, sizeof(small), "mask all database substrings", "not mask"),
            -1);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "fillkeepflagshelp: space buffer is too small, need at least " + std::to_string(need) +
                " bytes");
}

}  // namespace
