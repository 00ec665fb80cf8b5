// The post-processing words of -pp: "chain" (the chaining command line in its
// search-tool mode) and "matchcluster" (its own small option table).
#include "searchopt/parsepp.hpp"

#include <cstdio>
#include <cstring>

#include "runtime/optiontable.hpp"
#include "runtime/spacemanagement.hpp"
#include "searchopt/wordrules.hpp"

namespace ostrelin::engine {

namespace {

// These words are typed without '-' after -pp; parsepostprocessing adds the '-' to exactly the
// words listed here. A word that is not listed is passed on unchanged, as an argument.
const char *const chainkeywords[] = {"global", "local",  "maxgap", "outprefix",
                                     "silent", "thread", "wf",     "withinborders"};
const char *const matchclusterkeywords[] = {"erate", "gapsize", "overlap", "outprefix"};

// N is deduced from the array, so both keyword lists can grow without a separate length to keep in
// step.
template <std::size_t N>
bool iskeyword(const char *const (&keywords)[N], const char *word) {
  for (const char *keyword : keywords) {
    if (std::strcmp(word, keyword) == 0) {
      return true;
    }
  }
  return false;
}

// The first three values double as indexes into the fields array of parsematchcluster and are
// stored as the clustering kind, so their order cannot change without changing both uses.
// NUMOFMCLOPTIONS is the table size and has to stay last.
enum Matchclusteroption : std::uint32_t {
  MCLOPTERATE = 0,
  MCLOPTGAPSIZE,
  MCLOPTOVERLAP,
  MCLOPTOUTPREFIX,
  MCLOPTVERSION,
  MCLOPTHELP,
  NUMOFMCLOPTIONS
};

int declarematchclusteroptions(Option *table) {
  static const Optiondeclaration declarations[] = {
      {MCLOPTERATE, "-erate",
       "specify maximum error rate in range [0,100] for similarity clustering"},
      {MCLOPTGAPSIZE, "-gapsize", "specify maximum gap size for gap clustering"},
      {MCLOPTOVERLAP, "-overlap", "specify minimum percentage of overlap for overlap clustering"},
      {MCLOPTOUTPREFIX, "-outprefix", "specify prefix of files to output clusters"},
      {MCLOPTVERSION, "-version", "show the version of the Tarsil package"},
      {MCLOPTHELP, "-help", "this option"},
  };
  return declareoptions(table, NUMOFMCLOPTIONS, declarations);
}

// A value of -erate, -gapsize or -overlap: non-negative, and at most 100 for
// the percentages.
int scanclustervalue(const char *word, const char *option, bool percentage, std::uint32_t *value) {
  long readvalue;
  if (scannumber(word, option, Numbersign::nonnegative, &readvalue) != 0) {
    return -1;
  }
  // Only the upper limit depends on the option; the lower one comes from the nonnegative scan
  // above. -erate 100 passes and 101 is refused, while -gapsize 101 is accepted.
  if (percentage && readvalue > 100) {
    return reporterror(-1, "%s argument \"%s\" of option %s must be percentage in range [0,100]",
                       "positive", word, option);
  }
  *value = static_cast<std::uint32_t>(readvalue);
  return 0;
}

}  // namespace

// Reads the options in one loop, storing values as they come, and checks the combination
// afterwards: exactly one of the three clustering kinds, and an output prefix. The last word of
// argv is kept apart as lastword and is not accepted as an option's value. A vector from
// parsepostprocessing and a command line of its own differ here only in the wording of messages.
int parsematchcluster(bool fromsearchtool, Matchclustercallinfo &matchcluster,
                      const char *const *argv, int argc) {
  matchcluster.defined = 1;
  matchcluster.matchclusterkind = MCLUNDEFINED;
  Option table[NUMOFMCLOPTIONS];
  if (declarematchclusteroptions(table) != 0) {
    return -1;
  }
  // Only the program name is present. A separate check gives a clearer message than the missing
  // clustering kind would.
  if (argc == 1) {
    if (fromsearchtool) {
      return reporterror(-1, "missing argument for option -%s", "matchcluster");
    }
    return reporterror(-1, "missing options: %s displays the possible options", "-help");
  }
  // Words after -pp are typed without '-', so messages for the search tool skip the first
  // character: "-erate" is shown as "erate".
  auto shown = [&](const char *name) { return fromsearchtool ? name + 1 : name; };
  // The bound argc - 1 reserves the last word. In "prog -erate 5 -outprefix out idx" argc is 6, so
  // the value at index 4 is available, but idx at index 5 would not be.
  auto available = [&](int i) { return i + 1 < argc - 1 && !isoptionword(argv[i + 1]); };
  int i = 1;
  for (; i < argc && isoptionword(argv[i]); i++) {
    int number = lookupoption(table, NUMOFMCLOPTIONS, argv[i]);
    if (number < 0) {
      return -2;
    }
    switch (number) {
      case MCLOPTERATE:
      case MCLOPTGAPSIZE:
      case MCLOPTOVERLAP: {
        if (!available(i)) {
          return reporterror(-1, "missing argument for option %s", shown(argv[i]));
        }
        // The option number selects the target field, in the order of the enumeration: -gapsize
        // has number 1 and writes gapsize.
        std::uint32_t *fields[] = {&matchcluster.erate, &matchcluster.gapsize,
                                   &matchcluster.overlap};
        if (scanclustervalue(argv[i + 1], argv[i], number != MCLOPTGAPSIZE, fields[number]) != 0) {
          return -1;
        }
        matchcluster.matchclusterkind = static_cast<std::uint32_t>(number);
        // Steps onto the value; the loop's own increment then moves on to the next option.
        i++;
        break;
      }
      case MCLOPTOUTPREFIX:
        if (!available(i)) {
          return reporterror(-1, "missing argument for option %s", shown("-outprefix"));
        }
        // The copy is needed because argv may point into the temporary buffer of
        // parsepostprocessing, which is gone once that function returns.
        matchcluster.outprefix = trackedcopy(argv[i + 1]);
        i++;
        break;
      case MCLOPTVERSION:
        return 1;
      case MCLOPTHELP:
        showoptions(stdout, argv[0], table, NUMOFMCLOPTIONS);
        return 1;
      default:
        notsupposedtooccur();
    }
  }
  // The loop stopped at a non-option word before the last one. A well-formed line stops exactly at
  // argc - 1.
  if (i < argc - 1) {
    return reporterror(-1, "superfluous file argument \"%s\"", argv[argc - 1]);
  }
  // exactly one clustering kind
  const std::uint32_t kinds[] = {MCLOPTERATE, MCLOPTGAPSIZE, MCLOPTOVERLAP};
  // Visits the pairs (0,1), (0,2) and (1,2) once each and reports the first pair in which both
  // options were given.
  for (int a = 0; a < 3; a++) {
    for (int b = a + 1; b < 3; b++) {
      if (table[kinds[a]].isset && table[kinds[b]].isset) {
        return reporterror(-1, "options %s and %s exclude each other",
                           shown(table[kinds[a]].optname), shown(table[kinds[b]].optname));
      }
    }
  }
  if (!table[MCLOPTERATE].isset && !table[MCLOPTGAPSIZE].isset && !table[MCLOPTOVERLAP].isset) {
    return reporterror(-1, "one of the options %s, %s, or %s must be used", shown("-erate"),
                       shown("-gapsize"), shown("-overlap"));
  }
  if (!table[MCLOPTOUTPREFIX].isset) {
    return reporterror(-1, "option %s is mandatory", shown("-outprefix"));
  }
  matchcluster.lastword = trackedcopy(argv[argc - 1]);
  return 0;
}

// The words after the mode up to the next option-like word or the last word
// become a new vector: the program name, the words (keywords of the mode with
// a '-' in front), and "indexname" as the last word, which the parsers never
// take as an option argument.
int parsepostprocessing(ChainOptions &chainoptions, std::uint8_t *chainoptionsdefined,
                        Matchclustercallinfo &matchcluster, const char *programname, int argc,
                        const char *const *argv, int i, const char *option) {
  // The last word of the command line is reserved, so a mode word cannot stand there.
  if (i >= argc - 1) {
    return reporterror(-1, "missing argument for option %s", option);
  }
  const char *mode = argv[i];
  bool chain = std::strcmp(mode, "chain") == 0;
  if (!chain && std::strcmp(mode, "matchcluster") != 0) {
    return reporterror(-1, "illegal postprocessing mode \"%s\"", mode);
  }
  // last ends on the final word that belongs to -pp. With "tool -pp chain global maxgap 10 idx", i
  // is 2 and last becomes 5, so three words follow the mode.
  int last = i;
  while (argumentavailable(argc, argv, last)) {
    last++;
  }
  int numofwords = last - i;  // the words after the mode
  const char *const finalword = "indexname";
  std::size_t totstrlen = std::strlen(programname) + 1 + std::strlen(finalword) + 1;
  for (int k = i + 1; k <= last; k++) {
    // Two extra bytes per word cover the terminator and a possible '-'. A word that gets no '-'
    // leaves one byte spare.
    totstrlen += std::strlen(argv[k]) + 2;
  }
  Tracked<char> strbuf(static_cast<std::uint32_t>(totstrlen));
  // Room for the words plus the program name in front and the final word behind.
  Tracked<const char *> newargv(static_cast<std::uint32_t>(numofwords + 2));
  std::size_t strbufoffset = 0;
  // Appends one terminated string to the shared buffer and returns its address. The addresses in
  // newargv point into strbuf, so the buffer must not be reallocated and has to outlive the parser
  // call below.
  auto addword = [&](const char *prefix, const char *word) {
    std::size_t addedbytes = std::strlen(prefix) + std::strlen(word) + 1;
    // Guards the size computed above. It fires only if that sum and the words added below get out
    // of step, for instance after a longer prefix is introduced.
    if (strbufoffset + addedbytes > totstrlen) {
      fatalerror("buffer overflow: strbufoffset + addedbytes = %lu+%lu > %lu = totstrlen\n",
                 static_cast<unsigned long>(strbufoffset), static_cast<unsigned long>(addedbytes),
                 static_cast<unsigned long>(totstrlen));
    }
    char *target = strbuf.get() + strbufoffset;
    std::snprintf(target, addedbytes, "%s%s", prefix, word);
    strbufoffset += addedbytes;
    return target;
  };
  int newargc = 0;
  newargv[newargc++] = addword("", programname);
  for (int k = i + 1; k <= last; k++) {
    bool keyword =
        chain ? iskeyword(chainkeywords, argv[k]) : iskeyword(matchclusterkeywords, argv[k]);
    newargv[newargc++] = addword(keyword ? "-" : "", argv[k]);
  }
  newargv[newargc++] = addword("", finalword);
  int rc;
  if (chain) {
    // The fields may already be partly written when the parser fails; the defined mark is set only
    // on success.
    rc = parsechainoptions(true, chainoptions, newargv.get(), newargc);
    if (rc == 0) {
      *chainoptionsdefined = 1;
    }
  } else {
    rc = parsematchcluster(true, matchcluster, newargv.get(), newargc);
  }
  if (rc < 0) {
    return rc;
  }
  if (rc != 0) {
    // help and version need an option word, and the only option words of the
    // vector are the mode's keywords
    notsupposedtooccur();
  }
  // Counts the mode word too. In the example above the result is 4, which moves the caller from
  // -pp at index 1 to the value 10 at index 5.
  return numofwords + 1;
}

}  // namespace ostrelin::engine
