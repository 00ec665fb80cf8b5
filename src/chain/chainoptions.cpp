#include "chain/chainoptions.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/optiontable.hpp"
#include "runtime/paths.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

enum Optionnumber : std::uint32_t {
  OPTGLOBAL = 0,
  OPTLOCAL,
  OPTWEIGHTFACTOR,
  OPTMAXGAP,
  OPTOUTPREFIX,
  OPTWITHINBORDERS,
  OPTTHREAD,
  OPTSILENT,
  OPTVERBOSE,
  OPTVERSION,
  OPTHELP
};

const char *const globaldescription =
    "global chaining\noptional parameter \"gc\" switches\non gap costs (according to L1-model)\n"
    "optional parameter \"ov\" means\nthat overlaps between matches are allowed";
const char *const localdescription =
    "compute local chains (according to L1-model).\nIf no parameter is given, compute local "
    "chains with\nmaximums score.\nIf parameter is given, this must be a positive number\n"
    "optionally followed by the character b or p.\nIf only the number, say k, is given, this is "
    "the minimum\nscore of the chains output.\nIf a number is followed by character b, then "
    "output all\nchains with the largest k scores.\nIf a number is followed by character p, then "
    "output all\nchains with scores at most k percent away\nfrom the best score.";
const char *const wfdescription =
    "specify weight factor > 0.0 to obtain the score of a fragment\nrequires one of the "
    "options\n-local,\n-global gc,\n-global ov";
const char *const threaddescription =
    "thread the chains, i.e. close the gaps\noptional list of keywords\nminlen1 minlen2 "
    "maxerror1 maxerror2\neach followed by a number specifies the minimum\nlength and the "
    "maximum error rate of thread\n1 refers to match instance in indexed sequence\n2 refers to "
    "matching instance in query";

// The declarations in their fixed order; the last one (-help) completes the table.
int declarechainoptions(Option *table) {
  static const Optiondeclaration declarations[] = {
      {OPTLOCAL, "-local", localdescription},
      {OPTGLOBAL, "-global", globaldescription},
      {OPTWITHINBORDERS, "-withinborders",
       "only compute chains which do not cross sequence borders\nnot possible for matches in "
       "open format"},
      {OPTWEIGHTFACTOR, "-wf", wfdescription},
      {OPTMAXGAP, "-maxgap", "maximal width of gap in chain"},
      {OPTOUTPREFIX, "-outprefix", "specify prefix of files to output chains"},
      {OPTTHREAD, "-thread", threaddescription},
      {OPTSILENT, "-silent", "do not output the chains\nand only report their lengths and scores"},
      {OPTVERBOSE, "-v", "be verbose"},
      {OPTVERSION, "-version", "show the version of the Tarsil package"},
      {OPTHELP, "-help", "this option"},
  };
  return declareoptions(table, NUMOFCHAINOPTIONS, declarations);
}

// Reads a decimal integer from the beginning of word (like sscanf "%ld"),
// clamped to the 32-bit range of the fields it goes to, so that a huge value
// means "very large" instead of wrapping around.
bool readlong(const char *word, long &value) {
  if (std::sscanf(word, "%ld", &value) != 1) {
    return false;
  }
  if (value > INT32_MAX) {
    value = INT32_MAX;
  }
  return true;
}

// The thread keywords and where their values go.
std::uint32_t *threadfield(ChainOptions &options, const char *word) {
  if (std::strcmp(word, "minlen1") == 0) return &options.minlen1;
  if (std::strcmp(word, "maxerror1") == 0) return &options.maxerror1;
  if (std::strcmp(word, "minlen2") == 0) return &options.minlen2;
  if (std::strcmp(word, "maxerror2") == 0) return &options.maxerror2;
  return nullptr;
}

// Reads "keyword value" pairs behind -thread from position k. Returns the
// position where the option scan resumes, or -1 with a message.
int parsethreadkeywords(ChainOptions &options, const char *const *argv, int argc, int k) {
  // The word at k is never taken as a keyword when it is itself an option word:
  // the scan resumes there (-thread -global gc m keeps -global).
  if (k >= argc - 1 || isoptionword(argv[k])) {
    return k;
  }
  while (k + 1 < argc - 1) {
    if (isoptionword(argv[k + 1]) || isoptionword(argv[k])) {
      break;
    }
    std::uint32_t *field = threadfield(options, argv[k]);
    if (field == nullptr) {
      return reporterror(-1, "illegal identifier \"%s\" for option \"%s\"", argv[k], "-thread");
    }
    const char *valueword = argv[k + 1];
    long value;
    bool isminlen = argv[k][1] == 'i';
    if (isminlen) {
      if (!readlong(valueword, value) || value < 1) {
        return reporterror(-1, "argument \"%s\" of option %s must be %s number", valueword,
                           "-thread", "positive");
      }
    } else {
      if (!readlong(valueword, value) || value < 0) {
        return reporterror(-1, "argument \"%s\" of option %s must be %s number", valueword,
                           "-thread", "non-negative");
      }
      if (value > 100) {
        return reporterror(-1,
                           "%s argument \"%s\" of option %s must be percentage in range [0,100]",
                           "positive", valueword, "-thread");
      }
    }
    if (*field != 0) {
      return reporterror(-1, "%s-parameter of option %s already set %lu", argv[k], "-thread",
                         static_cast<unsigned long>(*field));
    }
    *field = static_cast<std::uint32_t>(value);
    k += 2;
  }
  return k;
}

// The options that need or exclude others: 0, or the negative code with a
// message (-6 no kind of chaining, -7 a weight factor without weights to
// scale, -1 both -silent and -outprefix).
int checkchaincombinations(const Option *table, const ChainOptions &options, bool fromsearchtool) {
  if (!table[OPTLOCAL].isset && !table[OPTGLOBAL].isset) {
    if (fromsearchtool) {
      return reporterror(-6, "use either argument \"%s\" or \"%s\"", "local", "global");
    }
    return reporterror(-6, "use either option %s or option %s", "-local", "-global");
  }
  if (!table[OPTLOCAL].isset && table[OPTWEIGHTFACTOR].isset &&
      options.chainspec.chainkind != GLOBALGAPCOSTS &&
      options.chainspec.chainkind != GLOBALOVERLAPS) {
    if (fromsearchtool) {
      return reporterror(-7,
                         "use of argument \"%s\" requires either argument \"%s\"or \"%s %s\" or "
                         "\"%s %s\"",
                         "wf", "local", "global", "gc", "global", "ov");
    }
    return reporterror(-7,
                       "option %s requires either option %s or option %s with argument %s or %s",
                       "-wf", "-local", "-global", "gc", "ov");
  }
  if (table[OPTSILENT].isset && table[OPTOUTPREFIX].isset) {
    return reporterror(-1, "option %s and option %s exclude each other", "-silent", "-outprefix");
  }
  return 0;
}

}  // namespace

int parsequality(Quality &quality, const char *optionname, const char *text) {
  auto fail = [&](int code) {
    return reporterror(code,
                       "argument \"%s\" of option %s must be positive number possibly followed by "
                       "character %c or %c; if the number is followed by character %c, then it "
                       "must be <= 100",
                       text, optionname, 'b', 'p', 'p');
  };
  std::size_t length = std::strlen(text);
  if (length == 0) {
    return fail(-2);
  }
  for (std::size_t i = 0; i < length; i++) {
    char c = text[i];
    if (!(c >= '0' && c <= '9') && c != 'b' && c != 'p') {
      return fail(-1);
    }
  }
  quality.kind = 0;
  if (text[length - 1] == 'b') {
    quality.kind = 2;
  } else if (text[length - 1] == 'p') {
    quality.kind = 1;
  }
  long value;
  if (!readlong(text, value) || value <= 0) {
    return fail(-3);
  }
  if (quality.kind != 0 && value > 100) {
    return fail(-4);
  }
  quality.value = static_cast<std::uint32_t>(value);
  return 0;
}

namespace {

// What the rule of an option works on. An argument is available for the
// option at i when i + 1 is below argc - 1 (the last word is never an option
// argument) and the word at i + 1 is not an option word.
struct Chainparse {
  ChainOptions &options;
  const Option *table;
  bool fromsearchtool;
  const char *const *argv;
  int argc;
  bool available(int i) const { return i + 1 < argc - 1 && !isoptionword(argv[i + 1]); }
  // In the search tool's mode option names are shown without their '-'.
  const char *shown(const char *name) const { return fromsearchtool ? name + 1 : name; }
};

// The rule of one option: i is on the option and is left on the last word
// the rule consumed. Result 0 to go on, 1 to stop without error (help or
// version), negative with a message.
using Chainrule = int (*)(const Chainparse &parse, int &i);

// -global [gc | ov].
int ruleglobal(const Chainparse &parse, int &i) {
  ChainSpec &chainspec = parse.options.chainspec;
  chainspec.chainkind = GLOBAL;
  if (!parse.available(i)) {
    return 0;
  }
  const char *word = parse.argv[++i];
  if (std::strcmp(word, "gc") == 0) {
    chainspec.chainkind = GLOBALGAPCOSTS;
  } else if (std::strcmp(word, "ov") == 0) {
    chainspec.chainkind = GLOBALOVERLAPS;
  } else {
    return reporterror(-4, "illegal argument \"%s\" for option %s: please use %s or none", word,
                       "-global", "gc");
  }
  return 0;
}

// -local [k | kp | kb].
int rulelocal(const Chainparse &parse, int &i) {
  ChainSpec &chainspec = parse.options.chainspec;
  chainspec.chainkind = LOCALMAXSCORE;
  if (!parse.available(i)) {
    return 0;
  }
  Quality quality;
  if (parsequality(quality, parse.fromsearchtool ? "local" : "-local", parse.argv[++i]) != 0) {
    return -3;
  }
  if (quality.kind == 0) {
    chainspec.chainkind = LOCALMINSCORE;
    chainspec.minscore = static_cast<std::int32_t>(quality.value);
  } else if (quality.kind == 1) {
    chainspec.chainkind = LOCALPERCENT;
    chainspec.percentaway = quality.value;
  } else {
    chainspec.chainkind = LOCALBEST;
    chainspec.bestnumber = quality.value;
  }
  return 0;
}

// -wf factor: a finite positive number (infinity would make every weight
// overflow).
int ruleweightfactor(const Chainparse &parse, int &i) {
  if (!parse.available(i)) {
    return reporterror(-5, "missing argument for option %s", parse.shown("-wf"));
  }
  const char *word = parse.argv[++i];
  double value;
  if (std::sscanf(word, "%lf", &value) != 1 || !(value > 0.0) || !std::isfinite(value)) {
    return reporterror(-1, "argument \"%s\" of option %s must be %s number", word, "-wf",
                       "positive");
  }
  parse.options.weightfactor = value;
  return 0;
}

// -maxgap width.
int rulemaxgap(const Chainparse &parse, int &i) {
  if (!parse.available(i)) {
    return reporterror(-1, "missing argument to option %s", "-maxgap");
  }
  const char *word = parse.argv[++i];
  long value;
  if (!readlong(word, value) || value <= 0) {
    return reporterror(-1, "argument \"%s\" of option %s must be %s number", word, "-maxgap",
                       "positive");
  }
  parse.options.chainspec.maxgap = static_cast<std::uint32_t>(value);
  return 0;
}

// -outprefix prefix.
int ruleoutprefix(const Chainparse &parse, int &i) {
  if (!parse.available(i)) {
    return reporterror(-6, "missing argument for option %s", parse.shown("-outprefix"));
  }
  parse.options.outprefix.assign(parse.argv[++i]);
  return 0;
}

// -thread [keyword value ...]: the scan resumes where the keywords end.
int rulethread(const Chainparse &parse, int &i) {
  parse.options.threadchains = true;
  int resume = parsethreadkeywords(parse.options, parse.argv, parse.argc, i + 1);
  if (resume < 0) {
    return -1;
  }
  i = resume - 1;
  return 0;
}

int rulewithinborders(const Chainparse &parse, int &) {
  parse.options.withinborders = true;
  return 0;
}

int rulesilent(const Chainparse &parse, int &) {
  parse.options.silent = true;
  return 0;
}

int ruleverbose(const Chainparse &parse, int &) {
  parse.options.showverbose = showverbose;
  return 0;
}

int ruleversion(const Chainparse &, int &) { return 1; }

int rulehelp(const Chainparse &parse, int &) {
  showoptions(stdout, parse.argv[0], parse.table, NUMOFCHAINOPTIONS);
  return 1;
}

// The rule of every option, in the order of the option numbers.
struct Chainoptionrule {
  Optionnumber number;
  Chainrule apply;
};
constexpr Chainoptionrule chainrules[] = {
    {OPTGLOBAL, ruleglobal},   {OPTLOCAL, rulelocal},         {OPTWEIGHTFACTOR, ruleweightfactor},
    {OPTMAXGAP, rulemaxgap},   {OPTOUTPREFIX, ruleoutprefix}, {OPTWITHINBORDERS, rulewithinborders},
    {OPTTHREAD, rulethread},   {OPTSILENT, rulesilent},       {OPTVERBOSE, ruleverbose},
    {OPTVERSION, ruleversion}, {OPTHELP, rulehelp},
};

constexpr bool everyoptionhasitsrule() {
  std::uint32_t k = 0;
  for (const Chainoptionrule &rule : chainrules) {
    if (rule.number != k++) {
      return false;
    }
  }
  return k == NUMOFCHAINOPTIONS;
}
static_assert(everyoptionhasitsrule());

// What ends the scan: the match file, or in the search tool's mode nothing.
// Then the combinations are checked.
int finishchainoptions(const Chainparse &parse, int i) {
  const int argc = parse.argc;
  if (i < argc - 1) {
    return reporterror(-4, "superfluous file argument \"%s\"", parse.argv[argc - 1]);
  }
  if (i >= argc && !parse.fromsearchtool) {
    return reporterror(-5, "missing matchfile");
  }
  if (int rc = checkchaincombinations(parse.table, parse.options, parse.fromsearchtool); rc != 0) {
    return rc;
  }
  if (parse.fromsearchtool) {
    return 0;
  }
  if (safescpy(parse.options.matchfile, parse.argv[i], MAXMATCHFILENAME) != 0) {
    return -8;
  }
  return 0;
}

}  // namespace

// Scans the option words from position 1, each by the rule of its number,
// then the match file, then checks the combinations.
int parsechainoptions(bool fromsearchtool, ChainOptions &options, const char *const *argv,
                      int argc) {
  Option table[NUMOFCHAINOPTIONS];
  options = ChainOptions{};
  if (declarechainoptions(table) != 0) {
    return -1;
  }
  if (argc == 1) {
    if (fromsearchtool) {
      return reporterror(-1, "missing argument for option -%s", "chain");
    }
    return reporterror(-1, "missing options: %s displays the possible options", "-help");
  }
  const Chainparse parse{options, table, fromsearchtool, argv, argc};
  int i = 1;
  for (; i < argc && isoptionword(argv[i]); i++) {
    int number = lookupoption(table, NUMOFCHAINOPTIONS, argv[i]);
    if (number < 0) {
      return -2;
    }
    if (int rc = chainrules[number].apply(parse, i); rc != 0) {
      return rc;
    }
  }
  return finishchainoptions(parse, i);
}

}  // namespace ostrelin::engine
