// The argument loop of the search tool's option parser and the rule of every
// option: one row per argument text with its result and message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "unit/searchopt/tarsiltesthelp.hpp"

using namespace ostrelin::engine;

namespace {

// A row holds a name, an argument text, the expected result and the expected message. The result
// is 0 for an accepted line, -1 for a refused one and 1 when an option such as -version ends the
// parse early, which is why the unknown -foo behind it goes unnoticed.
TEST(Parsetarsil, ArgumentLoopMessages) {
  // 260 characters are already too many, since the terminating null would make it 261 bytes.
  const std::string longname(260, 'x');
  // The last word is set aside as the index name before options take their arguments. In "-l 20
  // idx other" the name is therefore other, and idx is refused as a second number for -l. A last
  // word with a dash counts as a name if it is a lone dash or a negative number. The speedup
  // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, the one value refused after all options
  // were read.
  runparsecases({
      {"no words", "", -1, "Usage:  options indexname\n -help shows possible options"},
      {"accepted", "-l 20 idx", 0, ""},
      {"bestall has its own message", "-bestall -l 20 idx", -1,
       "option -bestall does not exist any more; bestall is the default mode now"},
      {"unknown option", "-foo -l 20 idx", -1, "illegal option \"-foo\""},
      {"option twice", "-d -l 20 -d idx", -1, "option \"-d\" already set"},
      {"one superfluous word", "-d idx other", -1, "superfluous file argument \"other\""},
      {"three superfluous words name the last", "-d idx a b c", -1,
       "superfluous file argument \"c\""},
      {"option as last word", "-l 20 -d", -1, "missing indexname"},
      {"lone dash is the index name", "-l 20 -", 0, ""},
      {"negative number is the index name", "-l 20 -5", 0, ""},
      {"optional word before the index name", "-l 20 idx other", -1,
       "optional second argument \"idx\" of option -l must  be number"},
      {"algorithm 1 after all options", "-qspeedup 1 -p -l 20 idx", -1,
       "Algorithm 1 is no longer available, please use Algorithm 0, or 2; we recommend "
       "Algorithm 2"},
      {"algorithm 1 never before other refusals", "-qspeedup 1 -foo idx", -1,
       "illegal option \"-foo\""},
      {"huge speedup saturates, never wraps to 1", "-qspeedup 4294967297 -p -l 20 idx", 0, ""},
      {"huge negative mingap", "-l 20 -99999999999999999999 idx", -1,
       "if second argument is negative, the absolute value must not be larger than the user "
       "defined leastlength"},
      {"index name too long", ("-l 20 " + longname).c_str(), -1,
       ("string \"" + longname + "\" is too long, cannot copy, maximum length is 260").c_str()},
      {"version stops", "-version -foo", 1, ""},
  });
}

TEST(Parsetarsil, ProgramNameIsCopiedBounded) {
  std::string longname(300, 'p');
  // The second argument becomes argv[0], so the program name is under the same length limit as the
  // index name.
  Splitwords words("-l 20 idx", longname.c_str());
  SearchParameters params;
  EXPECT_LT(parsetarsil(SEARCHMODE, words.argc, words.words(), nullptr, nullptr, nullptr, params),
            0);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "string \"" + longname + "\" is too long, cannot copy, maximum length is 260");
  // The record is released after a refused parse too and is then handed to a second one, so
  // releasing must leave it fit for use again.
  EXPECT_EQ(freesearchparameters(params), 0);
  // An empty text leaves only the program name, which leads to the usage message. The name appears
  // twice in it; in the table above it is empty, which explains the two blanks after "Usage:".
  Splitwords named("", "tarsil");
  EXPECT_LT(parsetarsil(SEARCHMODE, named.argc, named.words(), nullptr, nullptr, nullptr, params),
            0);
  EXPECT_STREQ(errormessagebuffer(),
               "Usage: tarsil options indexname\ntarsil -help shows possible options");
  // The name is stored before the missing words are noticed, so it can be read even though the
  // parse failed.
  EXPECT_STREQ(params.programname, "tarsil");
  EXPECT_EQ(freesearchparameters(params), 0);
}

// Each rule is tried at its limits. Evalues of 0 and 1e-300 pass and 1e-301 does not; an xdrop of
// 256 is just above the range. A plain number is read up to the first other character, so 12x is
// accepted, whereas -h refuses 3x because only b or p may follow the number there.
TEST(Parsetarsil, OptionRuleMessages) {
  // How many words an option takes decides which message appears. -qnomatch takes just its number,
  // so keepright becomes a file argument and idx the superfluous one. -dbnomatch looks for a keep
  // keyword and rejects keepboth itself. A word such as -5 counts as a number, so it reaches the
  // range check of -l, where 5 is larger than the least length 3.
  runparsecases({
      // shared word rules
      {"argument is the index name", "-l idx", -1, "missing argument to option -l"},
      {"argument looks like an option", "-l -d idx", -1, "missing argument to option -l"},
      {"not a number", "-l x idx", -1, "argument \"x\" of option -l must be positive number"},
      {"zero is not positive", "-l 0 idx", -1,
       "argument \"0\" of option -l must be positive number"},
      {"trailing characters ignored", "-l 12x idx", 0, ""},
      // -dnavsprot
      {"dnavsprot negative", "-dnavsprot -3 -q f -l 20 idx", -1,
       "argument \"-3\" of option -dnavsprot must be non-negative number"},
      {"dnavsprot missing", "-dnavsprot idx", -1, "missing argument to option -dnavsprot"},
      {"dnavsprot table 7", "-dnavsprot 7 -q f -l 20 idx", -1,
       "illegal translation table number 7: must be number in the range [1,23] except for 7, "
       "8, 17, 18, 19 and 20"},
      {"dnavsprot table 0", "-dnavsprot 0 -q f -l 20 idx", -1,
       "illegal translation table number 0: must be number in the range [1,23] except for 7, "
       "8, 17, 18, 19 and 20"},
      {"dnavsprot table 99", "-dnavsprot 99 -q f -l 20 idx", -1,
       "illegal translation table number 99: must be number in the range [1,23] except for 7, "
       "8, 17, 18, 19 and 20"},
      // -mum
      {"mum cand", "-mum cand -l 20 idx", 0, ""},
      {"mum other word", "-mum candy -l 20 idx", -1,
       "optional argument of option -mum must be cand"},
      // -complete
      {"complete remred without online", "-complete remred -q f idx", -1,
       "argument \"remred\" of option -complete requires option -online"},
      {"complete mordalqs word", "-complete mordalqsx.so -q f idx", 0, ""},
      {"complete tarsilmotif word", "-complete tarsilmotif1 -q f idx", 0, ""},
      {"complete other library", "-complete motif.so -q f idx", -1,
       "argument to option -complete must be either the keyword \"remred\" or names of shared "
       "object files with prefix \"tarsilmotif\" or \"mordalqs\""},
      // nomatch and mask
      {"dbnomatch zero", "-dbnomatch 0 -l 20 idx", -1,
       "argument \"0\" of option -dbnomatch must be positive number"},
      {"dbnomatch keyword", "-dbnomatch 5 keepright -l 20 idx", 0, ""},
      {"dbnomatch bad keyword", "-dbnomatch 5 keepboth -l 20 idx", -1,
       "incorrect optional argument \"keepboth\" to option -dbnomatch; must be one of the "
       "following keywords: keepleft, keepright, keepleftifsamesequence, "
       "keeprightifsamesequence"},
      {"qnomatch takes no keyword", "-qnomatch 5 keepright -l 20 idx", -1,
       "superfluous file argument \"idx\""},
      {"qnomatch negative", "-qnomatch -5 -l 20 idx", -1,
       "argument \"-5\" of option -qnomatch must be positive number"},
      {"dbmaskmatch two characters", "-dbmaskmatch XY -l 20 idx", -1,
       "illegal argument \"XY\" to option -dbmaskmatch: must be single character or the "
       "keywords \"toupper\" or \"tolower\""},
      {"qmaskmatch missing", "-qmaskmatch idx", -1, "missing argument to option -qmaskmatch"},
      {"dbmaskmatch bad keyword", "-dbmaskmatch X keep -l 20 idx", -1,
       "incorrect optional argument \"keep\" to option -dbmaskmatch; must be one of the "
       "following keywords: keepleft, keepright, keepleftifsamesequence, "
       "keeprightifsamesequence"},
      // -nonredundant, -selfun, -qspeedup
      {"nonredundant missing", "-nonredundant -l 20 idx", -1,
       "missing argument to option -nonredundant"},
      {"selfun missing", "-selfun idx", -1, "missing argument to option -selfun"},
      {"selfun consumes its words", "-selfun lib.so a b c -l 20 idx", 0, ""},
      {"qspeedup negative", "-qspeedup -2 -p -l 20 idx", -1,
       "argument \"-2\" of option -qspeedup must be non-negative integer"},
      {"qspeedup word", "-qspeedup x -p -l 20 idx", -1,
       "argument \"x\" of option -qspeedup must be non-negative integer"},
      // -l
      {"l second not a number", "-l 20 x idx", -1,
       "optional second argument \"x\" of option -l must  be number"},
      {"l negative mingap too large", "-l 3 -5 idx", -1,
       "if second argument is negative, the absolute value must not be larger than the user "
       "defined leastlength"},
      {"l third not a number", "-l 20 5 y idx", -1,
       "optional third argument \"y\" of option -l must be a number"},
      {"l maxgap below mingap", "-l 20 5 3 idx", -1,
       "optional second argument \"3\" of option -l must be greater or equal than first "
       "argument \"5\""},
      // -h / -e
      {"h bad quality", "-h 3x -l 20 idx", -1,
       "argument \"3x\" of option -h must be positive number possibly followed by character b "
       "or p; if the number is followed by character p, then it must be <= 100"},
      {"e over 100 percent", "-e 101p -complete -q f idx", -1,
       "argument \"101p\" of option -e must be positive number possibly followed by character "
       "b or p; if the number is followed by character p, then it must be <= 100"},
      // xdrop, evalue, identity
      {"hxdrop 256", "-hxdrop 256 -l 20 idx", -1,
       "argument \"256\" to option -hxdrop must be in the range [1,255]"},
      {"hxdrop 0", "-hxdrop 0 -l 20 idx", -1,
       "argument \"0\" of option -hxdrop must be positive number"},
      {"exdrop 300", "-exdrop 300 -l 20 idx", -1,
       "argument \"300\" to option -exdrop must be in the range [1,255]"},
      {"evalue 0", "-evalue 0 -l 20 idx", 0, ""},
      {"evalue 1e-300", "-evalue 1e-300 -l 20 idx", 0, ""},
      {"evalue 1e-301", "-evalue 1e-301 -l 20 idx", -1,
       "argument \"1e-301\" to option -evalue must be floating point value which is either 0.0 "
       "or >= 1.00e-300"},
      {"evalue -1", "-evalue -1 -l 20 idx", -1,
       "argument \"-1\" to option -evalue must be floating point value which is either 0.0 or "
       ">= 1.00e-300"},
      {"evalue word", "-evalue abc -l 20 idx", -1,
       "argument \"abc\" to option -evalue must be floating point value which is either 0.0 or "
       ">= 1.00e-300"},
      {"identity 101", "-identity 101 -l 20 idx", -1,
       "argument \"101\" to option -identity must be in the range [1,100]"},
      {"identity 0", "-identity 0 -l 20 idx", -1,
       "argument \"0\" of option -identity must be positive number"},
      // positive numbers
      {"seedlength 0", "-seedlength 0 -h 2 -l 20 idx", -1,
       "argument \"0\" of option -seedlength must be positive number"},
      {"leastscore word", "-leastscore x -l 20 idx", -1,
       "argument \"x\" of option -leastscore must be positive number"},
      {"best 0", "-best 0 -l 20 idx", -1, "argument \"0\" of option -best must be positive number"},
      // -sort
      {"sort unknown", "-sort idx2 -best 5 -l 20 idx", -1,
       "argument \"idx2\" to option sort must be one of la, ld, ia, id, ja, jd, ea, ed, sa, sd, "
       "ida, idd"},
      {"sort missing", "-sort idx", -1, "missing argument to option -sort"},
      // -s
      {"s width 0", "-s 0 -l 20 idx", -1,
       "argument \"0\" of option -s must be number in the range [1...1023]"},
      {"s unknown keyword", "-s wide -l 20 idx", -1,
       "incorrect argument \"wide\" to option -s must be one of the following keywords: "
       "leftseq, rightseq, abbrev, abbreviub"},
      // -showdesc
      {"showdesc missing", "-showdesc idx", -1, "missing argument to option -showdesc"},
      {"showdesc negative", "-showdesc -1 -l 20 idx", -1,
       "incorrect argument \"-1\" to option -showdesc: must be either single number or pair "
       "(skipprefix,maxlength) of non-negative integers"},
      {"showdesc pair with word", "-showdesc (3,x) -l 20 idx", -1,
       "incorrect argument \"(3,x)\" to option -showdesc: must be either single number or pair "
       "(skipprefix,maxlength) of non-negative integers"},
  });
}

// Accepted lines fill the record field by field.
TEST(Parsetarsil, AcceptedLinesFillTheRecord) {
  // One argument line that must be accepted and the check of the fields it sets. The result code
  // is tested in the loop at the end, so a check deals with the record only.
  struct Fieldcase {
    const char *name;
    const char *line;
    std::function<void(const SearchParameters &)> check;
  };
  // The first row fixes the values a record has when only -l is given. The later rows look at just
  // the fields their options change.
  const std::vector<Fieldcase> cases = {
      {"defaults", "-l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.numofqueryfiles, 0U);
         EXPECT_EQ(p.searchkind, 0U);
         EXPECT_EQ(p.leastlength, 20U);
         EXPECT_EQ(p.queryspeedup, 2U);
         EXPECT_EQ(p.transnum, 0U);
         EXPECT_EQ(p.smapfile, nullptr);
         EXPECT_EQ(p.mingapdefined, 0);
         EXPECT_EQ(p.maxgapdefined, 0);
         EXPECT_EQ(p.distancekind, 0U);
         EXPECT_EQ(p.xdropbelow, 0);
         EXPECT_EQ(p.leastscore, 0);
         // The default is the largest float value, held as a double. Converting a float to double
         // is exact, so the comparison needs no tolerance.
         EXPECT_EQ(p.maxevalue, 3.4028234663852886e+38);
         EXPECT_EQ(p.remred, 0);
         // The name is the last word of the line, and no option may take it as an argument.
         EXPECT_STREQ(p.indexname, "idx");
         EXPECT_STREQ(p.programname, "");
         EXPECT_EQ(p.argsline, nullptr);
         EXPECT_EQ(p.searchmode, SEARCHMODE);
         EXPECT_EQ(p.maskmatch, 0);
         EXPECT_EQ(p.nomatch, 0);
         // The keep flags start at 1 and a keyword clears the one it names. With
         // keepleftifsamesequence that flag becomes 0 and keepleft stays 1.
         EXPECT_EQ(p.nomatchkeepflags.keepleft, 1);
         EXPECT_EQ(p.maskkeepflags.keeprightifsamesequence, 1);
         const Matchdisplay &d = p.matchdisplay;
         EXPECT_EQ(d.showdesc.defined, 0);
         // Direct matches are shown only as long as no direction is given. With -p alone the
         // direct bit is missing, and -d -p sets both.
         EXPECT_EQ(d.showmode, SHOWDIRECT);
         EXPECT_EQ(d.showstring, 0U);
         // The twelve sort keywords are numbered from 0 in the order of the error message, so idd
         // is 11. The default 12 is one past the last and matches no keyword.
         EXPECT_EQ(d.sortmode, 12U);
         // Three values occur here: 1 without an option, 0 after -allmax and 2 after -best, which
         // also stores its number in bestcount.
         EXPECT_EQ(d.bestmode, 1U);
         EXPECT_EQ(d.columnwidths.widthlength, 5U);
         EXPECT_EQ(d.columnwidths.widthpos1, 6U);
         EXPECT_EQ(d.columnwidths.widthseqnum2, 3U);
         EXPECT_EQ(d.outfp, nullptr);
         // The record for a selection function exists only after -selfun, so its pointer must be
         // tested before use.
         EXPECT_EQ(d.selectionbundle, nullptr);
         EXPECT_EQ(d.selectionprecompiled, 0);
         EXPECT_EQ(p.clusterparams.dbclusterdefined, 0);
         EXPECT_EQ(p.clusterparams.dbclminsize, 1U);
         EXPECT_EQ(p.clusterparams.dbclmaxsize, 0U);
         EXPECT_EQ(p.showverbose, nullptr);
         EXPECT_EQ(p.chainoptionsdefined, 0);
         EXPECT_EQ(p.chainoptions.outprefix, nullptr);
         EXPECT_EQ(p.matchclustercallinfo.defined, 0);
       }},
      {"query files and translation", "-dnavsprot 11 my.smap -q a.fna b.fna -l 20 idx",
       [](const SearchParameters &p) {
         // The translation option takes a second word, the name of a symbol map, when one stands
         // before the next option.
         EXPECT_EQ(p.transnum, 11U);
         EXPECT_STREQ(p.smapfile, "my.smap");
         // The count is asserted, not just expected, because the two entries are read next. -q
         // collects words until the next option, here a.fna and b.fna.
         ASSERT_EQ(p.numofqueryfiles, 2U);
         EXPECT_STREQ(p.queryfiles[0], "a.fna");
         EXPECT_STREQ(p.queryfiles[1], "b.fna");
         EXPECT_EQ(p.substringspec, 0);
       }},
      {"kinds of matches", "-mum cand -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.searchkind, SEARCHMUM | SEARCHMUMCAND); }},
      {"supermax", "-supermax -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.searchkind, SEARCHSUPERMAX); }},
      {"tandem", "-tandem -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.searchkind, SEARCHTANDEM); }},
      {"online complete remred", "-online -complete remred -h 2 -q f idx",
       [](const SearchParameters &p) {
         // Each option adds its own bit to searchkind, so their order on the line does not affect
         // this value.
         EXPECT_EQ(p.searchkind, SEARCHONLINE | SEARCHCOMPLETE);
         // The keyword remred is accepted because -online is on the same line; without it the
         // parse is refused.
         EXPECT_EQ(p.remred, 1);
         EXPECT_EQ(p.distancekind, DISTANCEHAMMING);
         // A plain number has kind 0. With the suffix b, as in -e 3b further down, the kind is 2
         // and the value is still the bare number 3.
         EXPECT_EQ(p.distancequality.kind, 0U);
         EXPECT_EQ(p.distancequality.value, 2U);
       }},
      {"info", "-i -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.searchkind, SEARCHINFO); }},
      {"dbnomatch with keyword", "-dbnomatch 30 keepleftifsamesequence -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.nomatch, 1);
         EXPECT_EQ(p.nomatchminlength, 30U);
         // -dbnomatch and -qnomatch share the switch and the length field. This flag alone tells
         // them apart: 1 for the database, 0 for the query.
         EXPECT_EQ(p.nomatchkeepflags.database, 1);
         EXPECT_EQ(p.nomatchkeepflags.keepleft, 1);
         EXPECT_EQ(p.nomatchkeepflags.keepleftifsamesequence, 0);
       }},
      {"qnomatch", "-qnomatch 7 -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.nomatch, 1);
         EXPECT_EQ(p.nomatchminlength, 7U);
         EXPECT_EQ(p.nomatchkeepflags.database, 0);
       }},
      {"dbmaskmatch tolower keepright", "-dbmaskmatch tolower keepright -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.maskmatch, 1);
         // The field holds either an ordinary character such as X or one of the two keyword
         // values, so a reader must test for the keywords before using it as a character.
         EXPECT_EQ(p.maskchar, MASKTOLOWER);
         EXPECT_EQ(p.maskkeepflags.database, 1);
         EXPECT_EQ(p.maskkeepflags.keepright, 0);
         // Masking switches on sequence output of width 60 and the descriptions, though neither -s
         // nor -showdesc was given.
         EXPECT_EQ(p.matchdisplay.showstring, 60U);
         EXPECT_EQ(p.matchdisplay.showdesc.defined, 1);
         EXPECT_EQ(p.matchdisplay.showdesc.untilspace, 0);
       }},
      {"qmaskmatch character", "-qmaskmatch X -s 70 -showdesc 5 -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.maskchar, 'X');
         EXPECT_EQ(p.maskkeepflags.database, 0);
         // Explicit values win over those that masking would set: 70 in place of 60, and a
         // description length of 5.
         EXPECT_EQ(p.matchdisplay.showstring, 70U);
         EXPECT_EQ(p.matchdisplay.showdesc.maxlength, 5U);
       }},
      {"toupper", "-qmaskmatch toupper -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.maskchar, MASKTOUPPER); }},
      {"cluster and nonredundant", "-dbcluster 90 80 -nonredundant nr.fna -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.clusterparams.dbclusterdefined, 1);
         // The order of the two numbers matters: the first belongs to the smaller length and the
         // second to the larger one.
         EXPECT_EQ(p.clusterparams.dbclpercsmallerlength, 90);
         EXPECT_EQ(p.clusterparams.dbclperclargerlength, 80);
         // The file name prefix is optional, and since -nonredundant follows the two numbers, the
         // pointer stays null. The name nr.fna belongs to the other option.
         EXPECT_EQ(p.clusterparams.dbclusterfilenameprefix, nullptr);
         EXPECT_STREQ(p.clusterparams.nonredundantfile, "nr.fna");
       }},
      {"speedup and palindromic", "-qspeedup 0 -p -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.queryspeedup, 0U);
         EXPECT_EQ(p.matchdisplay.showmode, SHOWPALINDROMIC);
       }},
      {"direct and palindromic", "-d -p -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.matchdisplay.showmode, SHOWDIRECT | SHOWPALINDROMIC);
       }},
      {"l with mingap", "-l 20 -5 idx",
       [](const SearchParameters &p) {
         // Here -5 is a number and not an option. It is allowed because its absolute value does
         // not exceed the least length 20.
         EXPECT_EQ(p.mingap, -5);
         EXPECT_EQ(p.mingapdefined, 1);
         // One gap value sets only the lower bound, so maxgap must not be read unless its flag is
         // set.
         EXPECT_EQ(p.maxgapdefined, 0);
       }},
      {"l with both gaps", "-l 20 5 5 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.mingap, 5);
         // Equal bounds are allowed. An upper bound below the lower one, as in "-l 20 5 3", is
         // refused.
         EXPECT_EQ(p.maxgap, 5);
         EXPECT_EQ(p.maxgapdefined, 1);
       }},
      {"edit best mode", "-e 3b -complete -q f idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.distancekind, DISTANCEEDIT);
         EXPECT_EQ(p.distancequality.kind, 2U);
         EXPECT_EQ(p.distancequality.value, 3U);
       }},
      {"allmax", "-allmax -h 2 -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.matchdisplay.bestmode, 0U); }},
      {"seedlength", "-seedlength 12 -e 2 -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.seedlength, 12U); }},
      {"hxdrop negated, leastscore negated", "-hxdrop 5 -leastscore 20 idx",
       [](const SearchParameters &p) {
         // -hxdrop stores its value with a minus sign and the least score follows: 5 becomes -5
         // and 20 becomes -20. With -exdrop both stay positive.
         EXPECT_EQ(p.xdropbelow, -5);
         EXPECT_EQ(p.leastscore, -20);
       }},
      {"huge leastscore saturates before negation", "-hxdrop 1 -leastscore 99999999999 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.leastscore, -2147483647); }},
      {"huge numbers saturate", "-l 4294967296 -5 99999999999 -best 5000000000 idx",
       [](const SearchParameters &p) {
         // Numbers above 2147483647 are cut to that value and do not wrap; 4294967296 would
         // otherwise become 0 in 32 bits. Cutting comes before the sign change, so the huge least
         // score above ends at -2147483647, which still fits.
         EXPECT_EQ(p.leastlength, 2147483647U);
         EXPECT_EQ(p.mingap, -5);
         EXPECT_EQ(p.maxgap, 2147483647);
         EXPECT_EQ(p.matchdisplay.bestcount, 2147483647U);
       }},
      {"exdrop", "-exdrop 255 -leastscore 20 idx",
       [](const SearchParameters &p) {
         // 255 is the upper end of the allowed range and is accepted.
         EXPECT_EQ(p.xdropbelow, 255);
         EXPECT_EQ(p.leastscore, 20);
       }},
      {"evalue and identity", "-evalue 0.001 -identity 100 -l 20 idx",
       [](const SearchParameters &p) {
         // An exact comparison works only if the text is read in double precision; going through a
         // float would give a slightly different value.
         EXPECT_EQ(p.maxevalue, 0.001);
         // 100 is still inside the range, and 101 is refused.
         EXPECT_EQ(p.identity, 100U);
       }},
      {"sort with best", "-sort idd -best 7 -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.matchdisplay.sortmode, 11U);
         EXPECT_EQ(p.matchdisplay.bestmode, 2U);
         EXPECT_EQ(p.matchdisplay.bestcount, 7U);
       }},
      {"display columns", "-f -absolute -nodist -noevalue -noscore -noidentity -l 20 idx",
       [](const SearchParameters &p) {
         // The output options add bits to the default direction. The direct bit remains because
         // none of them is -d or -p.
         EXPECT_EQ(p.matchdisplay.showmode, SHOWDIRECT | SHOWFILE | SHOWABSOLUTE | SHOWNODIST |
                                                SHOWNOEVALUE | SHOWNOSCORE | SHOWNOIDENTITY);
       }},
      {"s without words", "-s -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.matchdisplay.showstring, 60U); }},
      {"showdesc 0", "-showdesc 0 -l 20 idx",
       [](const SearchParameters &p) {
         const Showdescinfo &s = p.matchdisplay.showdesc;
         EXPECT_EQ(s.defined, 1);
         // A length of 0 stands for no fixed limit: it sets untilspace and replacespaces, while
         // the pair with length 30 below leaves both at 0.
         EXPECT_EQ(s.untilspace, 1);
         EXPECT_EQ(s.replacespaces, 1);
         EXPECT_EQ(s.skipprefix, 0U);
         EXPECT_EQ(s.maxlength, 0U);
       }},
      {"showdesc pair with maxlength 0", "-showdesc (4,0) -l 20 idx",
       [](const SearchParameters &p) {
         const Showdescinfo &s = p.matchdisplay.showdesc;
         // The first number of the pair is the prefix to skip. A second number of 0 has the same
         // effect on untilspace as the single 0.
         EXPECT_EQ(s.skipprefix, 4U);
         EXPECT_EQ(s.untilspace, 1);
       }},
      {"showdesc pair", "-showdesc (4,30) -l 20 idx",
       [](const SearchParameters &p) {
         const Showdescinfo &s = p.matchdisplay.showdesc;
         EXPECT_EQ(s.defined, 1);
         EXPECT_EQ(s.skipprefix, 4U);
         EXPECT_EQ(s.maxlength, 30U);
         EXPECT_EQ(s.untilspace, 0);
         EXPECT_EQ(s.replacespaces, 0);
       }},
      {"verbose without callback stays null", "-v -l 20 idx",
       [](const SearchParameters &p) { EXPECT_EQ(p.showverbose, nullptr); }},
      {"pp chain", "-pp chain local 3b outprefix pre -l 20 idx",
       [](const SearchParameters &p) {
         EXPECT_EQ(p.chainoptionsdefined, 1);
         // The word 3b after local selects this kind, and its number goes to bestnumber.
         EXPECT_EQ(p.chainoptions.chainspec.chainkind, static_cast<std::uint32_t>(LOCALBEST));
         EXPECT_EQ(p.chainoptions.chainspec.bestnumber, 3U);
         // The keyword outprefix takes the word behind it, so pre is not mistaken for another
         // chain argument.
         EXPECT_STREQ(p.chainoptions.outprefix, "pre");
       }},
      {"pp matchcluster", "-pp matchcluster erate 10 outprefix mc -l 20 idx",
       [](const SearchParameters &p) {
         const Matchclustercallinfo &m = p.matchclustercallinfo;
         EXPECT_EQ(m.defined, 1);
         EXPECT_EQ(m.matchclusterkind, MCLERATE);
         EXPECT_EQ(m.erate, 10U);
         EXPECT_STREQ(m.outprefix, "mc");
         // This is a fixed text and not the name from the line, which would be idx.
         EXPECT_STREQ(m.lastword, "indexname");
       }},
      {"selfun record stays empty", "-selfun /no/such/lib.so x y -l 20 idx",
       [](const SearchParameters &p) {
         // The record is created although the path does not exist, since only the words are read.
         // The assertion guards the accesses below against a null pointer.
         ASSERT_NE(p.matchdisplay.selectionbundle, nullptr);
         EXPECT_EQ(p.matchdisplay.selectionprecompiled, 0);
         EXPECT_EQ(p.matchdisplay.selectionbundle->handle, nullptr);
         EXPECT_EQ(p.matchdisplay.selectionbundle->selectmatch, nullptr);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The flag shows that the check really ran. If the callback were skipped, none of its
    // expectations would be evaluated and the row would pass without testing anything.
    bool checked = false;
    // The lambda captures by reference so that it can set the flag and reach the current row. Both
    // outlive the call to parsewords.
    Parseresult result = parsewords(c.line, [&](const SearchParameters &p) {
      checked = true;
      c.check(p);
    });
    EXPECT_EQ(result.rc, 0) << result.message;
    EXPECT_TRUE(checked);
  }
}

TEST(Parsetarsil, VerboseCallbackIsStored) {
  Splitwords words("-v -l 20 idx");
  SearchParameters params;
  ASSERT_EQ(
      parsetarsil(SEARCHMODE, words.argc, words.words(), showverbose, nullptr, nullptr, params), 0);
  // The pointer that was passed in is stored as it is. The row above without a callback shows that
  // -v alone leaves it null.
  EXPECT_EQ(params.showverbose, showverbose);
  EXPECT_EQ(freesearchparameters(params), 0);
}

TEST(Parsetarsil, PostprocessingModeRefusesSearchOptions) {
  // In this mode the last word names a match file. Known search options are refused by going
  // through the option list and not along the line, so "-h 2 -online" names -online first. The
  // quotes in the last message show another path: -help+ is not known at all here, just like a
  // misspelt option.
  runparsecases(
      {
          {"accepted", "-best 3 -sort la matches.txt", 0, ""},
          {"search option refused", "-l 20 -q f matches.txt", -1, "illegal option -q"},
          {"first refused in list order", "-h 2 -online matches.txt", -1, "illegal option -online"},
          {"missing match file", "-best 3 -absolute", -1, "missing matchfile"},
          {"help+ without latex", "-help+ m", -1, "illegal option \"-help+\""},
      },
      POSTPROCESSINGMODE);
}

// Runs a help option with the output going to a temporary file.
std::string helpoutput(const char *line, std::uint32_t searchmode, int *rc) {
  Splitwords words(line, "tarsil");
  // The help text is written to this stream, which lets the tests compare it without capturing
  // standard output.
  std::FILE *stream = std::tmpfile();
  SearchParameters params;
  *rc = parsetarsil(searchmode, words.argc, words.words(), nullptr, stream, nullptr, params);
  // A parse that stopped for help returns 1, but its record still has to be released.
  EXPECT_EQ(freesearchparameters(params), 0);
  std::string text;
  // Moves back to the start, because after writing the position is at the end of the text.
  std::rewind(stream);
  // The character is kept in an int because EOF lies outside the range of byte values; in a char
  // it could be confused with a real byte.
  for (int c; (c = std::fgetc(stream)) != EOF;) {
    text.push_back(static_cast<char>(c));
  }
  std::fclose(stream);
  return text;
}

// Collects the option words of a help listing in order. Continuation lines are indented, so only
// lines beginning with a dash count.
std::vector<std::string> optionwordsof(const std::string &listing) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < listing.size()) {
    // Every line must end in a newline, the last one too: that moves start to the end of the text
    // and finishes the loop.
    std::size_t end = listing.find('\n', start);
    std::string line = listing.substr(start, end - start);
    if (!line.empty() && line[0] == '-') {
      // Without a blank, find returns npos and the whole line is taken as the word.
      words.push_back(line.substr(0, line.find(' ')));
    }
    start = end + 1;
  }
  return words;
}

TEST(Parsetarsil, HelpListings) {
  // The switch decides between the plain listing and the LaTeX one, so it is unset here whatever
  // the surrounding environment holds.
  Envguard latex("TARSILSHOWOPTIONINLATEX", nullptr);
  int rc;
  std::string basic = helpoutput("-help idx", SEARCHMODE, &rc);
  EXPECT_EQ(rc, 1);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // beginning of the text. The description column is the longest word plus two: -leastscore has 11
  // characters, which gives 13, so -q is followed by 11 blanks.
  EXPECT_EQ(basic.rfind("-q           specify files containing queries to be matched\n"
                        "-complete    specify that query sequences must match completely\n",
                        0),
            0U);
  // The short listing is a selection in a fixed order. Options such as -dnavsprot or -sort appear
  // only with -help+.
  EXPECT_EQ(optionwordsof(basic),
            (std::vector<std::string>{"-q", "-complete", "-online", "-d", "-p", "-l", "-h", "-e",
                                      "-hxdrop", "-exdrop", "-leastscore", "-evalue", "-identity",
                                      "-s", "-showdesc", "-v", "-version", "-help", "-help+"}));
  // The help option also works behind another option, since the words are handled from left to
  // right.
  std::string all = helpoutput("-l 20 -help+ idx", SEARCHMODE, &rc);
  EXPECT_EQ(rc, 1);
  std::vector<std::string> allwords = optionwordsof(all);
  // The size is asserted first because the entries 1 and 28 are read next. A new option changes
  // this number and may shift both positions.
  ASSERT_EQ(allwords.size(), 43U);
  EXPECT_EQ(allwords[1], "-dnavsprot");
  EXPECT_EQ(allwords[28], "-sort");
  // the longest word, -nonredundant, sets the width to 15 columns
  EXPECT_NE(all.find("\n-nonredundant  generate file with non-redundant set of sequences;\n"
                     "               only works together with option -dbcluster\n"),
            std::string::npos);
  // generated help texts
  EXPECT_NE(all.find("perform six frame translation\n"), std::string::npos);
  // The list of translation tables has to end with number 23 and be followed at once by the next
  // option.
  EXPECT_NE(all.find("23 Thraustochytrium Mitochondrial\n-tandem"), std::string::npos);
  EXPECT_NE(all.find("specify the allowed hamming distance > 0"), std::string::npos);
  EXPECT_NE(all.find("this means that up to i*100/m differences are"), std::string::npos);
  EXPECT_NE(all.find("show all database substrings not containing a match"), std::string::npos);
  EXPECT_NE(all.find("* keepleft means to not mask the left instance"), std::string::npos);
  EXPECT_NE(all.find("sort the matches, additional argument is mode"), std::string::npos);
  // The mode changes the listing: search options such as -q and -online are missing, and so is
  // -help+, which this mode knows only with the LaTeX switch on.
  std::string post = helpoutput("-help m", POSTPROCESSINGMODE, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(optionwordsof(post),
            (std::vector<std::string>{
                "-dbcluster", "-nonredundant", "-selfun",   "-l",       "-leastscore", "-evalue",
                "-identity",  "-sort",         "-best",     "-s",       "-showdesc",   "-f",
                "-absolute",  "-nodist",       "-noevalue", "-noscore", "-noidentity", "-v",
                "-version",   "-help"}));
}

TEST(Parsetarsil, HelpPlusInLatex) {
  // With the switch on, -help+ is accepted in postprocessing mode, where it is otherwise an
  // illegal option.
  Envguard latex("TARSILSHOWOPTIONINLATEX", "on");
  // The LaTeX table goes to standard output and not to the stream passed in, so it is captured
  // here and the text returned by helpoutput is ignored.
  testing::internal::CaptureStdout();
  int rc;
  (void)helpoutput("-help+ idx", POSTPROCESSINGMODE, &rc);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 1);
  // The table begins with -q although the mode refuses that option, so it is not limited to the
  // options of the mode.
  EXPECT_EQ(out.rfind("\\begin{tabular}{ll}\\hline\n\\Showoptiongroup{Input~parameter}\n"
                      "\\Showoption{q}& specify files containing queries to be matched\n",
                      0),
            0U);
  // The tilde is a blank in LaTeX at which no line break is allowed; the headings are compared
  // with it included.
  for (const char *heading :
       {"Kind~of~matches", "Postprocessing~of~matches", "Algorithms", "Direction~of~matches",
        "Match~constraints", "Output~modes", "Output~formats", "Miscellaneous"}) {
    EXPECT_NE(out.find(std::string("\\Showoptiongroup{") + heading + "}"), std::string::npos)
        << heading;
  }
  // The heading must be followed directly by its first option, whose name is written without the
  // dash.
  EXPECT_NE(out.find("\\Showoptiongroup{Miscellaneous}\n\\Showoption{v}& verbose mode"),
            std::string::npos);
}

TEST(Parsetarsil, InvalidLatexSwitchIsRefused) {
  // Only on and off are valid. Another value makes the parse fail, with no fallback to the plain
  // listing.
  Envguard latex("TARSILSHOWOPTIONINLATEX", "yes");
  runparsecases({{"help+ with bad switch", "-help+ idx", -1,
                  "environment variable TARSILSHOWOPTIONINLATEX must set \"on\" or \"off\""}});
}

}  // namespace
