#pragma once
// The option numbers of the search tool's option table (shared by the
// argument loop and the consistency checks).
#include <cstdint>

#include "runtime/optiontable.hpp"
#include "searchopt/searchparams.hpp"

namespace ostrelin::engine {

enum Tarsiloption : std::uint32_t {
  OPTQUERY = 0,
  OPTDNAVSPROT,
  OPTTANDEM,
  OPTSUPERMAX,
  OPTMUM,
  OPTCOMPLETE,
  OPTDBNOMATCH,
  OPTQNOMATCH,
  OPTDBMASKMATCH,
  OPTQMASKMATCH,
  OPTDBCLUSTER,
  OPTNONREDUNDANT,
  OPTPOSTPROCESS,
  OPTSELFUN,
  OPTONLINE,
  OPTQSPEEDUP,
  OPTDIRECT,
  OPTPALINDROMIC,
  OPTLEASTLENGTH,
  OPTHAMMING,
  OPTEDIT,
  OPTALLMAX,
  OPTSEEDLENGTH,
  OPTHXDROP,
  OPTEXDROP,
  OPTLEASTSCORE,
  OPTEVALUE,
  OPTIDENTITY,
  OPTSORT,
  OPTBEST,
  OPTINFO,
  OPTSHOWSTRING,
  OPTSHOWDESC,
  OPTSHOWFILE,
  OPTABSOLUTE,
  OPTNODIST,
  OPTNOEVALUE,
  OPTNOSCORE,
  OPTNOIDENTITY,
  OPTVERBOSE,
  OPTVERSION,
  OPTHELP,
  OPTHELPPLUS
};

// What the argument loop hands to the checks besides the record.
struct Tarsilparsestate {
  Option *table;
  std::uint32_t searchmode;
  std::FILE *outstream;
  SelectionBundle *bundle;
  int argc;
  const char *const *argv;
};

}  // namespace ostrelin::engine
