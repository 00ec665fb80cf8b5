// The checks between the search tool's options, run in a fixed order after
// the argument loop accepted every word, and the final steps that complete
// the record. The first failing check ends the parse with its message.
#include "searchopt/tarsilchecks.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "runtime/spacemanagement.hpp"
#include "searchopt/argsline.hpp"
#include "searchopt/wordrules.hpp"

namespace ostrelin::engine {

namespace {

// Groups "option, the options it excludes, -1": 19 groups, 136 numbers.
// clang-format off
const int exclusions[] = {
    OPTDNAVSPROT, OPTSUPERMAX, OPTTANDEM, OPTDBCLUSTER, OPTNONREDUNDANT, -1,
    OPTONLINE, OPTSUPERMAX, OPTTANDEM, OPTDBCLUSTER, OPTNONREDUNDANT, -1,
    OPTLEASTLENGTH, OPTCOMPLETE, -1,
    OPTQUERY, OPTSUPERMAX, OPTTANDEM, OPTDBCLUSTER, OPTNONREDUNDANT, -1,
    OPTCOMPLETE, OPTDBCLUSTER, OPTNONREDUNDANT, OPTALLMAX, OPTMUM, OPTSUPERMAX, OPTTANDEM,
      OPTSEEDLENGTH, OPTHXDROP, OPTEXDROP, OPTQSPEEDUP, -1,
    OPTMUM, OPTSUPERMAX, OPTTANDEM, -1,
    OPTSUPERMAX, OPTTANDEM, OPTPALINDROMIC, OPTQSPEEDUP, -1,
    OPTTANDEM, OPTALLMAX, OPTHAMMING, OPTEDIT, OPTHXDROP, OPTEXDROP, OPTQNOMATCH, OPTQMASKMATCH,
      OPTPALINDROMIC, OPTQSPEEDUP, OPTDBCLUSTER, OPTNONREDUNDANT, -1,
    OPTINFO, OPTDBCLUSTER, OPTNONREDUNDANT, OPTPOSTPROCESS, OPTSORT, OPTSHOWDESC, OPTABSOLUTE,
      OPTSHOWFILE, OPTDBNOMATCH, OPTDBMASKMATCH, OPTQMASKMATCH, OPTQNOMATCH, OPTNODIST,
      OPTNOEVALUE, OPTNOSCORE, OPTNOIDENTITY, OPTSHOWSTRING, -1,
    OPTHAMMING, OPTEDIT, OPTHXDROP, OPTEXDROP, -1,
    OPTEDIT, OPTHXDROP, OPTEXDROP, -1,
    OPTHXDROP, OPTEXDROP, -1,
    OPTALLMAX, OPTBEST, OPTSORT, OPTHXDROP, OPTEXDROP, OPTLEASTSCORE, OPTEVALUE, OPTIDENTITY, -1,
    OPTSHOWDESC, OPTABSOLUTE, -1,
    OPTDBNOMATCH, OPTNODIST, OPTNOEVALUE, OPTNOSCORE, OPTNOIDENTITY, OPTDBCLUSTER,
      OPTNONREDUNDANT, OPTDBMASKMATCH, OPTQMASKMATCH, OPTQNOMATCH, -1,
    OPTQNOMATCH, OPTNODIST, OPTNOEVALUE, OPTNOSCORE, OPTNOIDENTITY, OPTDBCLUSTER,
      OPTNONREDUNDANT, -1,
    OPTDBMASKMATCH, OPTNODIST, OPTNOEVALUE, OPTNOSCORE, OPTNOIDENTITY, OPTDBCLUSTER,
      OPTNONREDUNDANT, OPTQMASKMATCH, -1,
    OPTQMASKMATCH, OPTNODIST, OPTNOEVALUE, OPTNOSCORE, OPTNOIDENTITY, OPTDBCLUSTER,
      OPTNONREDUNDANT, -1,
    OPTPOSTPROCESS, OPTSORT, -1};
// clang-format on

constexpr std::uint32_t NUMOFEXCLUSIONS = static_cast<std::uint32_t>(std::size(exclusions));
static_assert(NUMOFEXCLUSIONS == 136);

// Groups "option, the options of which it needs one, -1", checked in this
// order after the columns of the XML format (step 2 of the checks).
// clang-format off
const int requirements[] = {
    OPTSEEDLENGTH, OPTHAMMING, OPTEDIT, OPTHXDROP, OPTEXDROP, -1,
    OPTDNAVSPROT, OPTQUERY, -1,
    OPTONLINE, OPTQUERY, -1,
    OPTMUM, OPTLEASTLENGTH, -1,
    OPTALLMAX, OPTHAMMING, OPTEDIT, -1,
    OPTSUPERMAX, OPTLEASTLENGTH, -1,
    OPTTANDEM, OPTLEASTLENGTH, -1,
    OPTCOMPLETE, OPTQUERY, -1,
    OPTNONREDUNDANT, OPTDBCLUSTER, -1,
    OPTQSPEEDUP, OPTQUERY, OPTPALINDROMIC, -1,
    OPTHXDROP, OPTLEASTSCORE, OPTIDENTITY, OPTLEASTLENGTH, OPTEVALUE, -1,
    OPTEXDROP, OPTLEASTSCORE, OPTIDENTITY, OPTLEASTLENGTH, OPTEVALUE, -1};
// clang-format on

constexpr std::uint32_t NUMOFREQUIREMENTS = static_cast<std::uint32_t>(std::size(requirements));

// Reads the option flags of the table by number.
struct Flags {
  const Option *table;
  bool operator()(std::uint32_t number) const { return table[number].isset; }
  const char *name(std::uint32_t number) const { return table[number].optname; }
};

// One check between options: 0, or -1 with its message.
using Optioncheck = int (*)(const SearchParameters &params, const Tarsilparsestate &state,
                            const Flags &set);

// The XML format shows every column.
int checkxmlcolumns(const SearchParameters &params, const Tarsilparsestate &, const Flags &set) {
  if ((params.matchdisplay.showstring & SHOWSTRINGXML) != 0) {
    for (std::uint32_t option : {OPTNODIST, OPTNOEVALUE, OPTNOSCORE, OPTNOIDENTITY}) {
      if (set(option)) {
        return reporterror(-1, "option \"%s\" is not possible for xml format", set.name(option));
      }
    }
  }
  return 0;
}

int checkrequired(const SearchParameters &, const Tarsilparsestate &state, const Flags &) {
  return checkrequirements(state.table, requirements, NUMOFREQUIREMENTS);
}

// Post-processing keeps the matches unless chains are threaded into
// supermatches.
int checkpostprocessing(const SearchParameters &params, const Tarsilparsestate &,
                        const Flags &set) {
  if (!(params.chainoptionsdefined != 0 && params.chainoptions.threadchains) &&
      set(OPTPOSTPROCESS)) {
    for (std::uint32_t option :
         {OPTDBCLUSTER, OPTDBNOMATCH, OPTQNOMATCH, OPTDBMASKMATCH, OPTQMASKMATCH}) {
      if (set(option)) {
        return reporterror(-1,
                           "option %s can only be combined with option %s if chains are threaded "
                           "to form supermatches",
                           set.name(option), set.name(OPTPOSTPROCESS));
      }
    }
  }
  return 0;
}

// -h or -e without -complete: they need -l, and take no "p" or "b" argument.
int checkdistancewithoutcomplete(const SearchParameters &params, const Flags &set,
                                 std::uint32_t option) {
  if (!set(OPTLEASTLENGTH)) {
    return reporterror(-1, "if option %s is not used, then option %s requires option %s",
                       set.name(OPTCOMPLETE), set.name(option), set.name(OPTLEASTLENGTH));
  }
  if (params.distancequality.kind != 0) {
    return reporterror(-1, "option %s %lu%c is only possible together with option %s",
                       set.name(option), static_cast<unsigned long>(params.distancequality.value),
                       params.distancequality.kind == 2 ? 'b' : 'p', set.name(OPTCOMPLETE));
  }
  return 0;
}

// The distance options without -complete, and "-complete remred", which needs
// -online and a distance.
int checkdistance(const SearchParameters &params, const Tarsilparsestate &, const Flags &set) {
  if (!set(OPTCOMPLETE)) {
    std::uint32_t distanceoption =
        set(OPTHAMMING) ? OPTHAMMING : (set(OPTEDIT) ? OPTEDIT : NUMOFTARSILOPTIONS);
    if (distanceoption != NUMOFTARSILOPTIONS &&
        checkdistancewithoutcomplete(params, set, distanceoption) != 0) {
      return -1;
    }
  } else if (set(OPTONLINE)) {
    if (params.remred != 0 && params.distancekind == DISTANCEEXACT) {
      return reporterror(-1, "argument \"%s\" of option %s requires options %s or %s", "remred",
                         set.name(OPTCOMPLETE), set.name(OPTEDIT), set.name(OPTHAMMING));
    }
  } else if (params.remred != 0) {
    return reporterror(-1, "argument \"%s\" of option %s requires option %s", "remred",
                       set.name(OPTCOMPLETE), set.name(OPTONLINE));
  }
  return 0;
}

// A keep keyword of -dbnomatch or -dbmaskmatch is not allowed with -q.
int checkkeepflagswithquery(const SearchParameters &params, const Tarsilparsestate &,
                            const Flags &set) {
  struct Keyword {
    const char *name;
    std::uint8_t Keepflags::*flag;
  };
  static const Keyword keywords[] = {
      {"keepleft", &Keepflags::keepleft},
      {"keepright", &Keepflags::keepright},
      {"keepleftifsamesequence", &Keepflags::keepleftifsamesequence},
      {"keeprightifsamesequence", &Keepflags::keeprightifsamesequence}};
  if (!set(OPTQUERY)) {
    return 0;
  }
  for (const Keyword &keyword : keywords) {
    if (set(OPTDBNOMATCH) && params.nomatchkeepflags.*keyword.flag == 0) {
      return reporterror(-1, "argument \"%s\" to option %s not allowed if option %s is used",
                         keyword.name, set.name(OPTDBNOMATCH), set.name(OPTQUERY));
    }
    if (set(OPTDBMASKMATCH) && params.maskkeepflags.*keyword.flag == 0) {
      return reporterror(-1, "argument \"%s\" to option %s not allowed if option %s is used",
                         keyword.name, set.name(OPTDBMASKMATCH), set.name(OPTQUERY));
    }
  }
  return 0;
}

// A search needs a kind of match; sorting needs -best.
int checksearchmode(const SearchParameters &, const Tarsilparsestate &state, const Flags &set) {
  if (state.searchmode != SEARCHMODE) {
    return 0;
  }
  if (!set(OPTCOMPLETE) && !set(OPTHXDROP) && !set(OPTEXDROP) && !set(OPTLEASTLENGTH)) {
    return reporterror(-1, "at least one of the options %s, %s, %s, or %s is necessary here",
                       set.name(OPTCOMPLETE), set.name(OPTHXDROP), set.name(OPTEXDROP),
                       set.name(OPTLEASTLENGTH));
  }
  if (set(OPTSORT) && !set(OPTBEST)) {
    return reporterror(-1, "option %s requires option %s", set.name(OPTSORT), set.name(OPTBEST));
  }
  return 0;
}

// A substring specification of -q.
int checksubstringspec(const SearchParameters &params, const Tarsilparsestate &, const Flags &set) {
  if (params.substringspec == 0) {
    return 0;
  }
  if (set(OPTONLINE) && !set(OPTCOMPLETE)) {
    return reporterror(-1,
                       "substring specification for substring matches not allowed, if option "
                       "%s is used but not option %s",
                       set.name(OPTONLINE), set.name(OPTCOMPLETE));
  }
  if (set(OPTDNAVSPROT)) {
    return reporterror(-1, "substring specification not allowed, if option %s is used",
                       set.name(OPTDNAVSPROT));
  }
  return 0;
}

// The arguments of -dbcluster against -s and -nonredundant.
int checkdbcluster(const SearchParameters &params, const Tarsilparsestate &, const Flags &set) {
  const Clusterparams &cluster = params.clusterparams;
  if (cluster.dbclusterdefined == 0) {
    return 0;
  }
  bool withprefix = cluster.dbclusterfilenameprefix != nullptr;
  bool sizesgiven = cluster.dbclminsize != 1 || cluster.dbclmaxsize != 0;
  if (!withprefix && set(OPTSHOWSTRING)) {
    return reporterror(-1,
                       "the combination of options %s and %s is only possible if the latter "
                       "option has a filenameprefix as second argument",
                       set.name(OPTSHOWSTRING), set.name(OPTDBCLUSTER));
  }
  if (set(OPTNONREDUNDANT) && (withprefix || sizesgiven)) {
    return reporterror(-1, "option %s requires that option %s is used with only two arguments",
                       set.name(OPTNONREDUNDANT), set.name(OPTDBCLUSTER));
  }
  return 0;
}

int checkexcluded(const SearchParameters &, const Tarsilparsestate &state, const Flags &) {
  return checkexclusions(state.table, exclusions, NUMOFEXCLUSIONS);
}

// The checks in their fixed order; the first that fails gives the message.
constexpr Optioncheck optionchecks[] = {
    checkxmlcolumns,    checkrequired,           checkpostprocessing,
    checkdistance,      checkkeepflagswithquery, checksearchmode,
    checksubstringspec, checkdbcluster,          checkexcluded,
};

// The checks: 0, negative on a refusal, 2 when the exclusions were listed for
// the manual (TARSILSHOWEXCLUDETAB=on).
int consistencychecks(const SearchParameters &params, const Tarsilparsestate &state) {
  const Flags set{state.table};
  for (Optioncheck check : optionchecks) {
    if (check(params, state, set) != 0) {
      return -1;
    }
  }
  int showexcludetab = checkonoff("TARSILSHOWEXCLUDETAB");
  if (showexcludetab < 0) {
    return -1;
  }
  if (showexcludetab == 1) {
    showexclusionsinlatex(state.table, exclusions, NUMOFEXCLUSIONS);
    return 2;  // the caller then ends the run
  }
  return 0;
}

// The selection-function bundle: a precompiled one, a new empty record (the
// library named by -selfun is never loaded), or none.
int setselectionbundle(SearchParameters &params, const Tarsilparsestate &state) {
  Matchdisplay &display = params.matchdisplay;
  if (state.table[OPTSELFUN].isset) {
    if (state.bundle != nullptr) {
      return reporterror(-1,
                         "option %s not possible if precompiled selection function bundle is "
                         "provided for function calltarsil",
                         state.table[OPTSELFUN].optname);
    }
    params.ownedselectionbundle = Tracked<SelectionBundle>(1);
    SelectionBundle *bundle = params.ownedselectionbundle.get();
    *bundle = SelectionBundle{};
    display.selectionbundle = bundle;
    display.selectionprecompiled = 0;
    return 0;
  }
  display.selectionbundle = state.bundle;
  display.selectionprecompiled = state.bundle != nullptr ? 1 : 0;
  return 0;
}

// The arguments line goes to the output stream (or the bundle's header
// function); argsline keeps the stored form.
int outputargsline(SearchParameters &params, const Tarsilparsestate &state) {
  Matchdisplay &display = params.matchdisplay;
  if (!state.table[OPTDBMASKMATCH].isset && !state.table[OPTQMASKMATCH].isset) {
    Trackedstring line;
    if (procargs(line, ARGSWRITING, state.argc, state.argv, params.indexname) != 0) {
      return -1;
    }
    Selectheaderfunction header =
        display.selectionbundle != nullptr ? display.selectionbundle->selectmatchHeader : nullptr;
    if ((display.showstring & SHOWSTRINGXML) != 0) {
      std::fprintf(display.outfp, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
    }
    if (writeargsline(header, display.outfp, line, state.argc, state.argv) != 0) {
      return -1;
    }
  }
  return procargs(params.argsline, ARGSSTORING, state.argc, state.argv, params.indexname);
}

}  // namespace

const int *tarsilexclusions(std::uint32_t *length) {
  *length = NUMOFEXCLUSIONS;
  return exclusions;
}

int checktarsiloptions(SearchParameters &params, const Tarsilparsestate &state) {
  if (int rc = consistencychecks(params, state); rc != 0) {
    return rc < 0 ? -1 : rc;  // 2: the exclusions were listed
  }
  const Option *table = state.table;
  Matchdisplay &display = params.matchdisplay;
  // 1. masking shows the sequences
  if (table[OPTDBMASKMATCH].isset || table[OPTQMASKMATCH].isset) {
    if (!table[OPTSHOWSTRING].isset) {
      display.showstring = DEFAULTLINEWIDTH;
    }
    if (!table[OPTSHOWDESC].isset) {
      display.showdesc = Showdescinfo{1, 0, 0, 0, 0};
    }
  }
  // 2. a hamming extension scores downwards
  if (params.leastscore != 0 && table[OPTHXDROP].isset) {
    params.leastscore = -params.leastscore;
  }
  // 3. direct matches are the default
  if ((display.showmode & SHOWPALINDROMIC) == 0) {
    display.showmode |= SHOWDIRECT;
  }
  // 4.
  if (setselectionbundle(params, state) != 0) {
    return -1;
  }
  // 5. the environment may set the speedup level, also to 1
  const char *speedup = std::getenv("QUERYSPEEDUP");
  if (speedup != nullptr) {
    long value;
    if (!scanlong(speedup, &value) || value < 0) {
      return reporterror(-1,
                         "incorrect value \"%s\" of environment variable QUERYSPEEDUP; must be "
                         "non-negative integer",
                         speedup);
    }
    params.queryspeedup = static_cast<std::uint32_t>(value);
  }
  // 6.
  if (display.outfp != nullptr && outputargsline(params, state) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace ostrelin::engine
