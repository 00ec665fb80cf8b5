// The search tool's option parser: the 43 options with their help texts, the
// argument loop and the rule of every option. The checks between options and
// the final steps follow in tarsilchecks.cpp.
#include "searchopt/parsetarsil.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "matches/matsort.hpp"
#include "runtime/paths.hpp"
#include "runtime/spacemanagement.hpp"
#include "searchopt/optstring.hpp"
#include "searchopt/parsepp.hpp"
#include "searchopt/parsequery.hpp"
#include "searchopt/tarsilchecks.hpp"
#include "searchopt/transtable.hpp"
#include "searchopt/wordrules.hpp"

namespace ostrelin::engine {

namespace {

// Longest help text in characters; the buffers below are one byte larger for the terminator.
constexpr std::uint32_t MAXHELPSIZE = 1023;
constexpr long MAXXDROP = 255;
// Smallest E-value accepted by -evalue apart from 0.0 itself.
constexpr double MINEVALUE = 1e-300;

// clang-format off
// Options hidden from -help in search mode (shown by -help+ only).
const int hiddeninsearchmode[] = {
    OPTDNAVSPROT, OPTTANDEM, OPTSUPERMAX, OPTMUM, OPTDBNOMATCH, OPTQNOMATCH, OPTDBMASKMATCH,
    OPTQMASKMATCH, OPTDBCLUSTER, OPTNONREDUNDANT, OPTPOSTPROCESS, OPTSELFUN, OPTALLMAX,
    OPTSEEDLENGTH, OPTSORT, OPTBEST, OPTINFO, OPTSHOWFILE, OPTABSOLUTE, OPTNODIST, OPTNOEVALUE,
    OPTNOSCORE, OPTNOIDENTITY, OPTQSPEEDUP, -1};

// Options hidden from -help and refused in post-processing mode.
const int refusedinpostprocessing[] = {
    OPTDNAVSPROT, OPTONLINE, OPTINFO, OPTCOMPLETE, OPTMUM, OPTSUPERMAX, OPTTANDEM, OPTQUERY,
    OPTSEEDLENGTH, OPTHXDROP, OPTEXDROP, OPTHAMMING, OPTEDIT, OPTDIRECT, OPTPALINDROMIC,
    OPTALLMAX, OPTDBNOMATCH, OPTQNOMATCH, OPTDBMASKMATCH, OPTQMASKMATCH, OPTQSPEEDUP,
    OPTPOSTPROCESS, OPTHELPPLUS, -1};
// clang-format on

// Group headings of the LaTeX listing ("~" is a blank in LaTeX).
const OptionGroup optiongroups[] = {{OPTQUERY, "Input~parameter"},
                                    {OPTTANDEM, "Kind~of~matches"},
                                    {OPTDBNOMATCH, "Postprocessing~of~matches"},
                                    {OPTONLINE, "Algorithms"},
                                    {OPTDIRECT, "Direction~of~matches"},
                                    {OPTLEASTLENGTH, "Match~constraints"},
                                    {OPTSORT, "Output~modes"},
                                    {OPTSHOWSTRING, "Output~formats"},
                                    {OPTVERBOSE, "Miscellaneous"},
                                    {0, nullptr}};

// Takes three words: the name of the distance and then twice the name of its errors. It is used as
// a printf format, so a literal percent sign added to the text has to be doubled.
const char *const distancehelpformat =
    "specify the allowed %s distance > 0\nin combination with option -complete one can switch "
    "on\nthe percentage search mode or the best search mode\nfor the percentage search mode use "
    "an argument\nof the form ip where i is a positive integer\nthis means that up to i*100/m %s "
    "are\nallowed in a match of a query of length m\nfor the best search mode use an "
    "argument\nof the form ib where i is a positive integer\nthis means that in a first phase the "
    "minimum threshold q\nis determined such that there is still a match\nwith q %s. q is in "
    "the range 0 to i*100/m";

// Help texts that are built with a format live here for the parse.
struct Helptexts {
  // The option table keeps pointers to these buffers, so the record has to live as long as the
  // table is used for help output. parsearguments therefore holds both side by side.
  char dnavsprot[MAXHELPSIZE + 1];
  char hamming[MAXHELPSIZE + 1];
  char edit[MAXHELPSIZE + 1];
  char dbnomatch[MAXHELPSIZE + 1];
  char dbmaskmatch[MAXHELPSIZE + 1];
};

// Declares the 43 options, -help+ last so that the completeness check of
// the table runs once all are in.
int declaretarsiloptions(Option *table, Helptexts &help) {
  // The limit passed here is one less than the buffer's size, whereas the calls below receive the
  // full size.
  transnumhelp(help.dnavsprot, MAXHELPSIZE);
  // snprintf stops at the end of the buffer, so a longer format would cost the end of the help
  // text but not overwrite the next member.
  std::snprintf(help.hamming, sizeof(help.hamming), distancehelpformat, "hamming", "mismatches",
                "mismatches");
  std::snprintf(help.edit, sizeof(help.edit), distancehelpformat, "edit", "differences",
                "differences");
  if (fillkeepflagshelp(help.dbnomatch, sizeof(help.dbnomatch), "show all database substrings not",
                        "keep") != 0 ||
      fillkeepflagshelp(help.dbmaskmatch, sizeof(help.dbmaskmatch), "mask all database substrings",
                        "not mask") != 0) {
    return -1;
  }
  // This array cannot be static like the one for matchcluster, because four of its texts... come
  // from the help record of the current call.
  const Optiondeclaration declarations[] = {
      {OPTQUERY, "-q", "specify files containing queries to be matched"},
      {OPTDNAVSPROT, "-dnavsprot", help.dnavsprot},
      {OPTTANDEM, "-tandem", "compute right branching tandem repeats"},
      {OPTSUPERMAX, "-supermax", "compute supermaximal matches"},
      {OPTMUM, "-mum", "compute maximal unique matches"},
      {OPTCOMPLETE, "-complete", "specify that query sequences must match completely"},
      {OPTDBNOMATCH, "-dbnomatch", help.dbnomatch},
      {OPTQNOMATCH, "-qnomatch", "show all query substrings not containing a match"},
      {OPTDBMASKMATCH, "-dbmaskmatch", help.dbmaskmatch},
      {OPTQMASKMATCH, "-qmaskmatch", "mask all query substrings containing a match"},
      {OPTDBCLUSTER, "-dbcluster",
       "cluster the database sequences\n* first argument is percentage of shorter string\n  to "
       "be included in match,\n* second argument is percentage of larger string\n  to be "
       "included in match,\n* third optional argument is filenameprefix,\n* fourth optional "
       "argument is (minclustersize, maxclustersize)"},
      {OPTNONREDUNDANT, "-nonredundant",
       "generate file with non-redundant set of sequences;\nonly works together with option "
       "-dbcluster"},
      {OPTPOSTPROCESS, "-pp", "generic postprocessing of matches"},
      {OPTSELFUN, "-selfun", "specify shared object file containing selection function"},
      {OPTONLINE, "-online", "run algorithms online without using the index"},
      {OPTQSPEEDUP, "-qspeedup",
       "specify speedup level when matching queries\n(0: fast, 2: faster; default is 2)\nbeware "
       "of time/space tradeoff"},
      {OPTDIRECT, "-d", "compute direct matches (default)"},
      {OPTPALINDROMIC, "-p", "compute palindromic (i.e. reverse complemented matches)"},
      {OPTLEASTLENGTH, "-l",
       "specify that match must have the given length\noptionally specify minimum and maximum "
       "size of\ngaps between repeat instances"},
      {OPTHAMMING, "-h", help.hamming},
      {OPTEDIT, "-e", help.edit},
      {OPTALLMAX, "-allmax", "show all maximal matches in the order of their computation"},
      {OPTSEEDLENGTH, "-seedlength", "specify the seed length"},
      {OPTHXDROP, "-hxdrop", "specify the xdrop value for hamming distance extension"},
      {OPTEXDROP, "-exdrop", "specify the xdrop value for edit distance extension"},
      {OPTLEASTSCORE, "-leastscore", "specify the minimum score of a match"},
      {OPTEVALUE, "-evalue", "specify the maximum E-value of a match"},
      {OPTIDENTITY, "-identity", "specify minimum identity of match in range [1..100%]"},
      {OPTSORT, "-sort", sortmodehelp()},
      {OPTBEST, "-best",
       "show the best matches (those with smallest E-values)\ndefault is best 50"},
      {OPTINFO, "-i", "give information about number of different matches"},
      {OPTSHOWSTRING, "-s", "show the alignment of matching sequences"},
      {OPTSHOWDESC, "-showdesc", "show sequence description of match"},
      {OPTSHOWFILE, "-f", "show filename where match occurs"},
      {OPTABSOLUTE, "-absolute", "show absolute positions"},
      {OPTNODIST, "-nodist", "do not show distance of match"},
      {OPTNOEVALUE, "-noevalue", "do not show E-value of match"},
      {OPTNOSCORE, "-noscore", "do not show score of match"},
      {OPTNOIDENTITY, "-noidentity", "do not show identity of match"},
      {OPTVERBOSE, "-v", "verbose mode"},
      {OPTVERSION, "-version", "show the version of the Tarsil package"},
      {OPTHELP, "-help", "show basic options"},
      {OPTHELPPLUS, "-help+", "show all options"},
  };
  return declareoptions(table, NUMOFTARSILOPTIONS, declarations);
}

// Every default of the record; the output stream and the mode are recorded.
void setdefaults(SearchParameters &params, std::uint32_t searchmode, std::FILE *outstream) {
  // Replaces the whole record, so anything the caller stored in it before the parse is lost. What
  // has to survive must be set after this point, as the mode and the stream are.
  params = SearchParameters{};
  params.searchmode = static_cast<std::uint8_t>(searchmode);
  params.maskkeepflags = Keepflags{};
  params.nomatchkeepflags = Keepflags{};
  params.matchdisplay = Matchdisplay{};
  params.matchdisplay.outfp = outstream;
}

// The current option's optional argument word, or null.
const char *optionalword(int argc, const char *const *argv, int *i) {
  // When there is no further argument word, *i stays where it is. A rule may therefore ask again
  // for a second or third optional word without extra bookkeeping.
  if (!argumentavailable(argc, argv, *i)) {
    return nullptr;
  }
  (*i)++;
  return argv[*i];
}

// The current option's required argument word, or null with the message.
const char *requiredword(int argc, const char *const *argv, int *i, const char *option) {
  // The message is issued here, so a rule that receives null only has to return its failure code
  // and must not report again.
  if (!argumentavailable(argc, argv, *i)) {
    (void)missingargument(option);
    return nullptr;
  }
  (*i)++;
  return argv[*i];
}

// -dbmaskmatch / -qmaskmatch: "toupper", "tolower" or one printable character.
int parsemaskchar(const char *word, const char *option, std::uint8_t *maskchar) {
  // The keywords are compared first, and everything else must be exactly one character. The range
  // from '!' to '~' leaves out the blank and control characters, and an empty word fails at its
  // first character, before word[1] is looked at.
  if (std::strcmp(word, "toupper") == 0) {
    *maskchar = MASKTOUPPER;
  } else if (std::strcmp(word, "tolower") == 0) {
    *maskchar = MASKTOLOWER;
  } else if (word[0] >= '!' && word[0] <= '~' && word[1] == '\0') {
    *maskchar = static_cast<std::uint8_t>(word[0]);
  } else {
    return reporterror(-1,
                       "illegal argument \"%s\" to option %s: must be single character or the "
                       "keywords \"toupper\" or \"tolower\"",
                       word, option);
  }
  return 0;
}

// A positive number of at most maxvalue: "positive" message below 1, range
// message above.
int scanrange(int argc, const char *const *argv, int *i, const char *option, long maxvalue,
              long *value) {
  // A successful scan leaves *i on the number word, which is why the messages below can quote
  // argv[*i].
  if (numberargument(argc, argv, i, option, Numbersign::positive, value) != 0) {
    return -1;
  }
  if (*value > maxvalue) {
    // Only the wording depends on this test; the limit itself was checked just above.
    if (maxvalue == 100) {
      return reporterror(-1, "argument \"%s\" to option %s must be in the range [1,100]", argv[*i],
                         option);
    }
    return reporterror(-1, "argument \"%s\" to option %s must be in the range [1,%lu]", argv[*i],
                       option, static_cast<unsigned long>(maxvalue));
  }
  return 0;
}

// -l n [mingap [maxgap]].
int parseleastlength(SearchParameters &params, int argc, const char *const *argv, int *i,
                     const char *option) {
  // Reads up to three numbers and stores each one as soon as it is valid. A failure on a later
  // number thus leaves the earlier ones in the record, and the negative result is what tells the
  // caller not to use them.
  long value;
  if (numberargument(argc, argv, i, option, Numbersign::positive, &value) != 0) {
    return -1;
  }
  params.leastlength = static_cast<std::uint32_t>(value);
  const char *second = optionalword(argc, argv, i);
  if (second == nullptr) {
    return 0;
  }
  long mingap;
  if (!scanlong(second, &mingap)) {
    return reporterror(-1, "optional second argument \"%s\" of option %s must  be number", second,
                       option);
  }
  // A negative gap may cancel the whole length but not exceed it: with -l 20 a gap of -20 gives 0
  // and is accepted, while -21 is refused. The cast keeps the sum signed, since leastlength is
  // unsigned.
  if (mingap < 0 && static_cast<long>(params.leastlength) + mingap < 0) {
    return reporterror(-1,
                       "if second argument is negative, the absolute value must not be larger "
                       "than the user defined leastlength");
  }
  params.mingap = static_cast<std::int32_t>(mingap);
  // The gap may legally be 0 or negative, so no value of mingap itself could stand for "not
  // given".
  params.mingapdefined = 1;
  const char *third = optionalword(argc, argv, i);
  if (third == nullptr) {
    return 0;
  }
  long maxgap;
  if (!scanlong(third, &maxgap)) {
    return reporterror(-1, "optional third argument \"%s\" of option %s must be a number", third,
                       option);
  }
  // Equal bounds are accepted, which fixes the gap to a single size. The comparison uses the
  // signed values, so -5 followed by -3 is in order.
  if (maxgap < mingap) {
    return reporterror(-1,
                       "optional second argument \"%s\" of option %s must be greater or equal "
                       "than first argument \"%s\"",
                       third, option, second);
  }
  params.maxgap = static_cast<std::int32_t>(maxgap);
  params.maxgapdefined = 1;
  return 0;
}

// -showdesc n or (skipprefix,maxlength).
int parseshowdesc(Showdescinfo &showdesc, const char *word, const char *option) {
  // Both start at 0 because the single-number form fills only maxlength: "40" gives skipprefix 0
  // and maxlength 40, while "(3,40)" gives 3 and 40.
  long skipprefix = 0, maxlength = 0;
  bool valid;
  if (word[0] == '(') {
    valid = scanpair(word, &skipprefix, &maxlength) && skipprefix >= 0 && maxlength >= 0;
  } else {
    valid = scanlong(word, &maxlength) && maxlength >= 0;
  }
  // Nothing is written to the record before both forms have passed this common test.
  if (!valid) {
    return reporterror(-1,
                       "incorrect argument \"%s\" to option %s: must be either single number or "
                       "pair (skipprefix,maxlength) of non-negative integers",
                       word, option);
  }
  showdesc.defined = 1;
  showdesc.skipprefix = static_cast<std::uint32_t>(skipprefix);
  showdesc.maxlength = static_cast<std::uint32_t>(maxlength);
  // A maximum length of 0 switches on both space rules, for "0" as well as for "(3,0)". With a
  // positive length both are off.
  showdesc.replacespaces = maxlength == 0 ? 1 : 0;
  showdesc.untilspace = maxlength == 0 ? 1 : 0;
  return 0;
}

// What the rule of an option works on: the record, the parse state, the
// option's entry in the rule table and its word as typed, and the position
// *i, which is on the option and is left on the last word the rule consumed.
struct Tarsilrule;
// Built afresh for each option by applyoption. It holds references and a pointer to the loop's
// position, so a rule must not keep it beyond its own call.
struct Rulecall {
  SearchParameters &params;
  Tarsilparsestate &state;
  Showverbose showverbose;
  const Tarsilrule &rule;
  const char *option;
  // Points to the loop variable of parsearguments. The helpers below move it although they are
  // const, because only the pointer belongs to this record.
  int *i;

  const char *optional() const { return optionalword(state.argc, state.argv, i); }
  const char *required() const { return requiredword(state.argc, state.argv, i, option); }
  // Reports a missing or invalid number itself; the rule only passes the failure on.
  [[nodiscard]] int numberword(Numbersign sign, long *value) const {
    return numberargument(state.argc, state.argv, i, option, sign, value);
  }
  [[nodiscard]] int rangeword(long maxvalue, long *value) const {
    return scanrange(state.argc, state.argv, i, option, maxvalue, value);
  }
  // Help goes to the caller's stream when there is one, and to standard output otherwise.
  std::FILE *helpstream() const { return state.outstream == nullptr ? stdout : state.outstream; }
};

// Result 0 to go on, 1 to stop (version or help), negative on a refusal.
using Optionrule = int (*)(const Rulecall &call);

// One line of the rule table. Options that share a rule (-dbnomatch and
// -qnomatch, -h and -e, ...) tell themselves apart by their number; the flag
// options carry the bit they set.
struct Tarsilrule {
  // Has to equal the entry's position in the table, since applyoption indexes by it. The
  // static_assert below the table enforces this.
  std::uint32_t number;
  Optionrule apply;
  // Stays 0 for the rules that do not read it; searchkindflag and showmodeflag need it filled in.
  std::uint32_t bit = 0;
};

// The flag options: the bit goes to the kinds of search or to the display.
int searchkindflag(const Rulecall &call) {
  // Or-ing lets several flags add up in any order, so -tandem followed by -online leaves both bits
  // set. Nothing is refused at this point.
  call.params.searchkind |= call.rule.bit;
  return 0;
}

int showmodeflag(const Rulecall &call) {
  call.params.matchdisplay.showmode |= call.rule.bit;
  return 0;
}

// -q file... [(start,end)]
int rulequery(const Rulecall &call) {
  // The parser works on a copy of the position, and the loop's position is moved only after
  // success.
  int last = parsequery(call.params, call.state.argc, call.state.argv, *call.i, call.option);
  if (last < 0) {
    return -1;
  }
  *call.i = last;
  return 0;
}

// -dnavsprot transnum [symbolmap]
int ruletransnum(const Rulecall &call) {
  long value;
  if (call.numberword(Numbersign::nonnegative, &value) != 0) {
    return -1;
  }
  // Checked before it is stored, so transnum changes only to a number that checktransnum accepted.
  if (checktransnum(static_cast<unsigned long>(value)) != 0) {
    return -1;
  }
  call.params.transnum = static_cast<std::uint32_t>(value);
  if (const char *word = call.optional(); word != nullptr) {
    // The record owns this copy; freesearchparameters releases it.
    call.params.smapfile = trackedcopy(word);
  }
  return 0;
}

// -mum [cand]
int rulemum(const Rulecall &call) {
  // The base bit is set before the optional word is read, so "-mum cand" ends with both bits and a
  // plain -mum with SEARCHMUM only.
  call.params.searchkind |= SEARCHMUM;
  if (const char *word = call.optional(); word != nullptr) {
    if (std::strcmp(word, "cand") != 0) {
      return reporterror(-1, "optional argument of option %s must be %s", call.option, "cand");
    }
    call.params.searchkind |= SEARCHMUMCAND;
  }
  return 0;
}

// -complete [remred | tarsilmotif... | mordalqs...]. A library word is checked
// and never loaded.
int rulecomplete(const Rulecall &call) {
  call.params.searchkind |= SEARCHCOMPLETE;
  const char *word = call.optional();
  if (word == nullptr) {
    return 0;
  }
  if (std::strcmp(word, "remred") == 0) {
    call.params.remred = 1;
    return 0;
  }
  // Only the beginning of the word is compared, so whatever follows the prefix is accepted
  // unexamined. The word is consumed but not stored.
  if (std::strncmp(word, "tarsilmotif", std::strlen("tarsilmotif")) != 0 &&
      std::strncmp(word, "mordalqs", std::strlen("mordalqs")) != 0) {
    return reporterror(-1,
                       "argument to option %s must be either the keyword \"%s\" or names of "
                       "shared object files with prefix \"%s\" or \"%s\"",
                       call.option, "remred", "tarsilmotif", "mordalqs");
  }
  return 0;
}

// -dbnomatch n [keepword] / -qnomatch n
int rulenomatch(const Rulecall &call) {
  SearchParameters &params = call.params;
  // The two options share the fields below and differ in this flag, which records whether the
  // database or the query is meant.
  bool database = call.rule.number == OPTDBNOMATCH;
  long value;
  if (call.numberword(Numbersign::positive, &value) != 0) {
    return -1;
  }
  params.nomatch = 1;
  params.nomatchminlength = static_cast<std::uint32_t>(value);
  params.nomatchkeepflags.database = database ? 1 : 0;
  // Only the database form looks for a keep keyword. After "-qnomatch 20 keepleft" the word
  // keepleft is left for the main loop, which stops there and refuses the line if another word
  // follows.
  if (const char *word = database ? call.optional() : nullptr; word != nullptr) {
    return parsekeepflag(params.nomatchkeepflags, word, call.option);
  }
  return 0;
}

// -dbmaskmatch char [keepword] / -qmaskmatch char
int rulemaskmatch(const Rulecall &call) {
  SearchParameters &params = call.params;
  bool database = call.rule.number == OPTDBMASKMATCH;
  const char *word = call.required();
  // Either failure has already been reported. The null test has to come first, because
  // parsemaskchar reads the word's characters.
  if (word == nullptr || parsemaskchar(word, call.option, &params.maskchar) != 0) {
    return -1;
  }
  params.maskmatch = 1;
  params.maskkeepflags.database = database ? 1 : 0;
  // Reuses word for the keep keyword; the mask character has been copied out of the first word by
  // then.
  if (word = database ? call.optional() : nullptr; word != nullptr) {
    return parsekeepflag(params.maskkeepflags, word, call.option);
  }
  return 0;
}

// -dbcluster smaller larger [prefix] [(minsize,maxsize)]
int ruledbcluster(const Rulecall &call) {
  // Like rulequery, this receives the position of the last word consumed and assigns it.
  int last = parsedbcluster(call.params.clusterparams, call.state.argc, call.state.argv, *call.i,
                            call.option);
  if (last < 0) {
    return -1;
  }
  *call.i = last;
  return 0;
}

// -nonredundant file
int rulenonredundant(const Rulecall &call) {
  const char *word = call.required();
  if (word == nullptr) {
    return -1;
  }
  // Owned by the record as well; released by freesearchparameters together with the cluster
  // prefix.
  call.params.clusterparams.nonredundantfile = trackedcopy(word);
  return 0;
}

// -pp chain ... / -pp matchcluster ...
int rulepostprocess(const Rulecall &call) {
  SearchParameters &params = call.params;
  // The parser expects the position of the mode word, hence *call.i + 1. Unlike parsequery and
  // parsedbcluster it returns a count of words, so the result is added to the position and not
  // assigned.
  int consumed = parsepostprocessing(params.chainoptions, &params.chainoptionsdefined,
                                     params.matchclustercallinfo, params.programname,
                                     call.state.argc, call.state.argv, *call.i + 1, call.option);
  if (consumed < 0) {
    return -1;
  }
  *call.i += consumed;
  return 0;
}

// -selfun library [arguments of the selection function]
int ruleselfun(const Rulecall &call) {
  // One word is mandatory. It and the words skipped below are not stored; the loop only moves the
  // position past them so that the main loop does not stop there.
  if (call.required() == nullptr) {
    return -1;
  }
  while (argumentavailable(call.state.argc, call.state.argv, *call.i)) {
    (*call.i)++;
  }
  return 0;
}

// -qspeedup level
int ruleqspeedup(const Rulecall &call) {
  const char *word = call.required();
  if (word == nullptr) {
    return -1;
  }
  long value;
  // Any non-negative level passes here. Level 1 is refused after the main loop, once the index
  // name is known to be present.
  if (!scanlong(word, &value) || value < 0) {
    return reporterror(-1, "argument \"%s\" of option %s must be non-negative integer", word,
                       call.option);
  }
  call.params.queryspeedup = static_cast<std::uint32_t>(value);
  return 0;
}

// -l n [mingap [maxgap]]
int ruleleastlength(const Rulecall &call) {
  return parseleastlength(call.params, call.state.argc, call.state.argv, call.i, call.option);
}

// -h k[b|p] / -e k[b|p]
int ruledistance(const Rulecall &call) {
  const char *word = call.required();
  // Both distance options write into the same distancequality field, and the kind stored below
  // tells which of them was given. The kind is stored only after the word proved valid.
  if (word == nullptr || parsequality(call.params.distancequality, call.option, word) != 0) {
    return -1;
  }
  call.params.distancekind = call.rule.number == OPTHAMMING ? DISTANCEHAMMING : DISTANCEEDIT;
  return 0;
}

int ruleallmax(const Rulecall &call) {
  // Writes the same field as -best, so of these two options the later one determines the mode.
  call.params.matchdisplay.bestmode = BESTMODEALLMAX;
  return 0;
}

// -seedlength n
int ruleseedlength(const Rulecall &call) {
  long value;
  if (call.numberword(Numbersign::positive, &value) != 0) {
    return -1;
  }
  call.params.seedlength = static_cast<std::uint32_t>(value);
  return 0;
}

// -hxdrop n / -exdrop n: a hamming drop is stored negative.
int rulexdrop(const Rulecall &call) {
  long value;
  // The scan admits 1 to 255, so the magnitude is never 0 and the sign can carry the kind.
  if (call.rangeword(MAXXDROP, &value) != 0) {
    return -1;
  }
  // One field serves both options: "-hxdrop 10" stores -10 and "-exdrop 10" stores 10. A reader
  // has to test the sign before using the value.
  call.params.xdropbelow =
      static_cast<std::int32_t>(call.rule.number == OPTHXDROP ? -value : value);
  return 0;
}

// -leastscore n
int ruleleastscore(const Rulecall &call) {
  long value;
  if (call.numberword(Numbersign::positive, &value) != 0) {
    return -1;
  }
  call.params.leastscore = static_cast<std::int32_t>(value);
  return 0;
}

// -evalue e: 0.0 or at least MINEVALUE.
int ruleevalue(const Rulecall &call) {
  const char *word = call.required();
  if (word == nullptr) {
    return -1;
  }
  double evalue;
  // The condition is written as a negation so that a NaN, for which both comparisons are false, is
  // refused too. Negative values and positive ones below the limit, such as 1e-301, fail in the
  // same way.
  if (std::sscanf(word, "%lf", &evalue) != 1 || !(evalue == 0.0 || evalue >= MINEVALUE)) {
    return reporterror(-1,
                       "argument \"%s\" to option %s must be floating point value which is "
                       "either 0.0 or >= %.2e",
                       word, call.option, MINEVALUE);
  }
  call.params.maxevalue = evalue;
  return 0;
}

// -identity percentage
int ruleidentity(const Rulecall &call) {
  long value;
  // The limit 100 also selects the fixed "[1,100]" wording in scanrange.
  if (call.rangeword(100, &value) != 0) {
    return -1;
  }
  call.params.identity = static_cast<std::uint32_t>(value);
  return 0;
}

// -sort mode
int rulesort(const Rulecall &call) {
  const char *word = call.required();
  if (word == nullptr) {
    return -1;
  }
  // A negative number means that the word names no sort mode, so the cast to unsigned below only
  // sees valid modes.
  int mode = sortmodenumber(word);
  if (mode < 0) {
    return reporterror(-1, "argument \"%s\" to option sort must be one of %s", word,
                       sortmodelist());
  }
  call.params.matchdisplay.sortmode = static_cast<std::uint32_t>(mode);
  return 0;
}

// -best n
int rulebest(const Rulecall &call) {
  long value;
  if (call.numberword(Numbersign::positive, &value) != 0) {
    return -1;
  }
  // Mode and count belong together: both are set only after the number has been accepted, so a
  // refused argument leaves the defaults in place.
  call.params.matchdisplay.bestmode = BESTMODEBEST;
  call.params.matchdisplay.bestcount = static_cast<std::uint32_t>(value);
  return 0;
}

// -s [width] [words]
int ruleshowstring(const Rulecall &call) {
  Matchdisplay &display = call.params.matchdisplay;
  // 0 cannot be a valid value because every accepted combination contains a width of at least 1,
  // so it serves as the failure mark. The message has already been given by then.
  display.showstring = parseshowstring(call.state.argc, call.state.argv, call.i, call.option);
  return display.showstring == 0 ? -1 : 0;
}

// -showdesc n or (skipprefix,maxlength)
int ruleshowdesc(const Rulecall &call) {
  const char *word = call.required();
  if (word == nullptr) {
    return -1;
  }
  // The word may be a number or a pair in parentheses; the parser tells them apart by the first
  // character.
  return parseshowdesc(call.params.matchdisplay.showdesc, word, call.option);
}

int ruleverbose(const Rulecall &call) {
  // Records the function supplied by the caller. Without -v the field keeps its default.
  call.params.showverbose = call.showverbose;
  return 0;
}

// Prints nothing itself. The result 1 stops the parse, and the caller sees it as the result of
// parsetarsil.
int ruleversion(const Rulecall &) { return 1; }

// -help: the options of the mode, without those it hides.
int rulehelp(const Rulecall &call) {
  const Tarsilparsestate &state = call.state;
  // Both lists end with -1. The second one serves double duty: it hides options here and is the
  // list of refused options in parsearguments.
  const int *hidden = state.searchmode == SEARCHMODE ? hiddeninsearchmode : refusedinpostprocessing;
  showoptionswithout(call.helpstream(), state.argv[0], state.table, hidden, NUMOFTARSILOPTIONS);
  // Stops the main loop, so words after -help are not examined, while an error in a word before it
  // would already have ended the parse.
  return 1;
}

// -help+: every option, or the LaTeX listing when TARSILSHOWOPTIONINLATEX is on.
int rulehelpplus(const Rulecall &call) {
  const Tarsilparsestate &state = call.state;
  // Negative stands for an invalid value of the switch, 1 for on. The switch is read before the
  // mode is considered, so the LaTeX listing is available in post-processing mode as well.
  int latex = checkonoff("TARSILSHOWOPTIONINLATEX");
  if (latex < 0) {
    return -1;
  }
  if (latex == 1) {
    showoptionsinlatex(call.helpstream(), state.argv[0], state.table, optiongroups,
                       NUMOFTARSILOPTIONS);
  } else if (state.searchmode == POSTPROCESSINGMODE) {
    // The refusal has to happen here: the general check for forbidden options runs after the main
    // loop, which a result of 1 would have left before.
    return reporterror(-1, "illegal option \"%s\"", call.option);
  } else {
    showoptions(call.helpstream(), state.argv[0], state.table, NUMOFTARSILOPTIONS);
  }
  return 1;
}

// The rule of every option, in the order of the option numbers.
// clang-format off
constexpr Tarsilrule tarsilrules[] = {
    {OPTQUERY, rulequery},
    {OPTDNAVSPROT, ruletransnum},
    {OPTTANDEM, searchkindflag, SEARCHTANDEM},
    {OPTSUPERMAX, searchkindflag, SEARCHSUPERMAX},
    {OPTMUM, rulemum},
    {OPTCOMPLETE, rulecomplete},
    {OPTDBNOMATCH, rulenomatch},
    {OPTQNOMATCH, rulenomatch},
    {OPTDBMASKMATCH, rulemaskmatch},
    {OPTQMASKMATCH, rulemaskmatch},
    {OPTDBCLUSTER, ruledbcluster},
    {OPTNONREDUNDANT, rulenonredundant},
    {OPTPOSTPROCESS, rulepostprocess},
    {OPTSELFUN, ruleselfun},
    {OPTONLINE, searchkindflag, SEARCHONLINE},
    {OPTQSPEEDUP, ruleqspeedup},
    {OPTDIRECT, showmodeflag, SHOWDIRECT},
    {OPTPALINDROMIC, showmodeflag, SHOWPALINDROMIC},
    {OPTLEASTLENGTH, ruleleastlength},
    {OPTHAMMING, ruledistance},
    {OPTEDIT, ruledistance},
    {OPTALLMAX, ruleallmax},
    {OPTSEEDLENGTH, ruleseedlength},
    {OPTHXDROP, rulexdrop},
    {OPTEXDROP, rulexdrop},
    {OPTLEASTSCORE, ruleleastscore},
    {OPTEVALUE, ruleevalue},
    {OPTIDENTITY, ruleidentity},
    {OPTSORT, rulesort},
    {OPTBEST, rulebest},
    {OPTINFO, searchkindflag, SEARCHINFO},
    {OPTSHOWSTRING, ruleshowstring},
    {OPTSHOWDESC, ruleshowdesc},
    {OPTSHOWFILE, showmodeflag, SHOWFILE},
    {OPTABSOLUTE, showmodeflag, SHOWABSOLUTE},
    {OPTNODIST, showmodeflag, SHOWNODIST},
    {OPTNOEVALUE, showmodeflag, SHOWNOEVALUE},
    {OPTNOSCORE, showmodeflag, SHOWNOSCORE},
    {OPTNOIDENTITY, showmodeflag, SHOWNOIDENTITY},
    {OPTVERBOSE, ruleverbose},
    {OPTVERSION, ruleversion},
    {OPTHELP, rulehelp},
    {OPTHELPPLUS, rulehelpplus},
};
// clang-format on

constexpr bool everyoptionhasitsrule() {
  // Runs at compile time. Entry k must carry number k, so a swapped or missing line fails at its
  // position, and the final count catches a table that is too short or too long.
  std::uint32_t k = 0;
  for (const Tarsilrule &rule : tarsilrules) {
    if (rule.number != k++) {
      return false;
    }
  }
  return k == NUMOFTARSILOPTIONS;
}
static_assert(everyoptionhasitsrule());

// The rule of the option at *i; *i is left on the last word it consumed.
int applyoption(SearchParameters &params, Tarsilparsestate &state, Showverbose showverbose,
                std::uint32_t number, int *i) {
  // Direct indexing without a search; number has to come from a successful lookupoption, because
  // no bound is tested here.
  const Tarsilrule &rule = tarsilrules[number];
  // The option word is read from argv before the rule runs. It remains the word as typed even when
  // the rule has moved *i on to its arguments.
  return rule.apply(Rulecall{params, state, showverbose, rule, state.argv[*i], i});
}

// Runs the parse in fixed stages: defaults, option table, the loop over the options, checks on the
// remaining words, the index name and finally the checks between options. Any stage may end it
// with a negative result, and a rule may end it with 1. Strings stored up to that point stay in
// the record.
int parsearguments(std::uint32_t searchmode, int argc, const char *const *argv,
                   Showverbose showverbose, std::FILE *outstream, SelectionBundle *bundle,
                   SearchParameters &params) {
  // Comes before anything that can fail, so even an early error leaves a fully initialised record
  // for freesearchparameters.
  setdefaults(params, searchmode, outstream);
  // An empty vector has no argv[0] to read; the empty name carries the code as far as the usage
  // message below.
  const char *programname = argc >= 1 ? argv[0] : "";
  if (safescpy(params.programname, programname, TARSILPATHMAX) != 0) {
    return -1;
  }
  // The table and the texts it points to are local, yet remain valid for the rules and for
  // checktarsiloptions, which all run before this function returns.
  Option table[NUMOFTARSILOPTIONS];
  Helptexts help;
  if (declaretarsiloptions(table, help) != 0) {
    return -1;
  }
  if (argc <= 1) {
    return reporterror(-1, "Usage: %s options indexname\n%s -help shows possible options",
                       programname, programname);
  }
  Tarsilparsestate state{table, searchmode, outstream, bundle, argc, argv};
  int i;
  // A rule leaves i on the last word it used, and the increment then reaches the next option. For
  // "tool -l 20 -p idx" i goes from 1 to 2 inside the rule, then to 3 and 4, and the loop ends at
  // idx.
  for (i = 1; i < argc && argv[i][0] == '-'; i++) {
    if (!std::isalpha(static_cast<unsigned char>(argv[i][1]))) {
      break;  // "-" or a negative number: the last argument
    }
    // Tested before the lookup so that the retired option gets its own explanation.
    if (std::strcmp(argv[i], "-bestall") == 0) {
      return reporterror(-1,
                         "option -bestall does not exist any more; bestall is the default mode "
                         "now");
    }
    int number = lookupoption(table, NUMOFTARSILOPTIONS, argv[i]);
    if (number < 0) {
      return -1;
    }
    int rc = applyoption(params, state, showverbose, static_cast<std::uint32_t>(number), &i);
    // Passes on both kinds of ending. With 1 for help or version the checks below are skipped, so
    // no index name is needed.
    if (rc != 0) {
      return rc;
    }
  }
  // Works on the options found by the whole loop. The rules of refused options have already run by
  // now, so the record may hold their values when this fails.
  if (searchmode == POSTPROCESSINGMODE && checkforbidden(table, refusedinpostprocessing) != 0) {
    return -1;
  }
  // A word that is neither an option nor an option's argument ended the loop too early, as foo
  // does in "tool -tandem foo idx".
  if (i < argc - 1) {
    return reporterror(-1, "superfluous file argument \"%s\"", argv[argc - 1]);
  }
  // Every word was used up as an option: for "tool -tandem" the loop ends with i equal to argc,
  // which is 2. The mode only decides what the message calls the missing word.
  if (i >= argc) {
    if (searchmode == SEARCHMODE) {
      return reporterror(-1, "missing indexname");
    }
    return reporterror(-1, "missing matchfile");
  }
  if (params.queryspeedup == 1) {
    return reporterror(-1,
                       "Algorithm 1 is no longer available, please use Algorithm 0, or 2; we "
                       "recommend Algorithm 2");
  }
  // Here i equals argc - 1, so the last word is the only one left and is copied into the record's
  // fixed-size field.
  if (safescpy(params.indexname, argv[argc - 1], TARSILPATHMAX) != 0) {
    return -1;
  }
  // The state carries the table, so the final checks can see which options were given as well as
  // the values in params.
  return checktarsiloptions(params, state);
}

}  // namespace

// Returns 0 when params is ready for use, 1 when help or version ended the parse, and a negative
// value after a reported error. In the last two cases params may already own strings, so
// freesearchparameters is due for them as well.
int parsetarsil(std::uint32_t searchmode, int argc, const char *const *argv,
                Showverbose showverbose, std::FILE *outstream, SelectionBundle *bundle,
                SearchParameters &params) {
  return parsearguments(searchmode, argc, argv, showverbose, outstream, bundle, params);
}

// Releases what the parse made the record own and leaves the plain numbers and flags as they are.
int freesearchparameters(SearchParameters &params) {
  params.chainoptions.outprefix.reset();
  params.smapfile.reset();
  params.matchclustercallinfo.outprefix.reset();
  params.matchclustercallinfo.lastword.reset();
  // Goes through the whole array and not just the first numofqueryfiles entries, so it does not
  // depend on the count being right.
  for (Trackedstring &name : params.queryfiles) {
    name.reset();
  }
  params.argsline.reset();
  // the cluster strings are tracked copies too; without these two releases a
  // match file of a -dbcluster search would end in a leak report
  params.clusterparams.dbclusterfilenameprefix.reset();
  params.clusterparams.nonredundantfile.reset();
  if (params.ownedselectionbundle) {
    // The display may point to the bundle that is about to be released, and clearing the pointer
    // first keeps it from dangling. A bundle supplied from elsewhere has a different address and
    // is left attached.
    if (params.matchdisplay.selectionbundle == params.ownedselectionbundle.get()) {
      params.matchdisplay.selectionbundle = nullptr;
    }
    params.ownedselectionbundle.reset();
  }
  return 0;
}

}  // namespace ostrelin::engine
