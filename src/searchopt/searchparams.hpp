#pragma once
// The search tool's parameter record: what parsetarsil (parsetarsil.hpp)
// makes of a search tool's command line (in this program always the "# args="
// line of a match file). Owned members are tracked strings and blocks
// (Trackedstring, Tracked), released by freesearchparameters or the record's
// destructor. The
// search engine's working fields are not kept: this program never runs it.
#include <cstdint>
#include <cstdio>

#include "chain/chainoptions.hpp"
#include "matches/matchdisplay.hpp"
#include "runtime/error.hpp"
#include "searchopt/opensel.hpp"

namespace ostrelin::engine {

constexpr std::uint32_t NUMOFTARSILOPTIONS = 43;
constexpr std::uint32_t MAXNUMBEROFQUERYFILES = 256;
constexpr std::uint32_t TARSILPATHMAX = 260;  // with the terminator

// parsetarsil's searchmode.
constexpr std::uint32_t POSTPROCESSINGMODE = 0;  // last argument is a match file
constexpr std::uint32_t SEARCHMODE = 1;          // last argument is the index name

// Bits of searchkind.
constexpr std::uint32_t SEARCHONLINE = 0x1U;     // -online
constexpr std::uint32_t SEARCHCOMPLETE = 0x2U;   // -complete
constexpr std::uint32_t SEARCHMUM = 0x4U;        // -mum
constexpr std::uint32_t SEARCHMUMCAND = 0x8U;    // -mum cand
constexpr std::uint32_t SEARCHSUPERMAX = 0x10U;  // -supermax
constexpr std::uint32_t SEARCHTANDEM = 0x20U;    // -tandem
constexpr std::uint32_t SEARCHINFO = 0x40U;      // -i

// Bits of showstring (-s); the line width is in the low bits.
constexpr std::uint32_t SHOWSTRINGLEFTSEQ = 0x80000000U;
constexpr std::uint32_t SHOWSTRINGRIGHTSEQ = 0x40000000U;
constexpr std::uint32_t SHOWSTRINGABBREV = 0x20000000U;
constexpr std::uint32_t SHOWSTRINGABBREVIUB = 0x10000000U;
constexpr std::uint32_t SHOWSTRINGXML = 0x8000000U;
constexpr std::uint32_t SHOWSTRINGWIDTHMASK = 0x3FFU;
constexpr std::uint32_t DEFAULTLINEWIDTH = 60;
constexpr std::uint32_t MAXLINEWIDTH = 1023;

// maskchar values that are not characters.
constexpr std::uint8_t MASKTOUPPER = 0;
constexpr std::uint8_t MASKTOLOWER = 1;

// Distance kinds.
constexpr std::uint32_t DISTANCEEXACT = 0;
constexpr std::uint32_t DISTANCEHAMMING = 1;
constexpr std::uint32_t DISTANCEEDIT = 2;

// Which instances of a match -dbnomatch and -dbmaskmatch keep (1) or drop (0).
struct Keepflags {
  std::uint8_t database = 0;
  std::uint8_t keepleft = 1;
  std::uint8_t keepright = 1;
  std::uint8_t keepleftifsamesequence = 1;
  std::uint8_t keeprightifsamesequence = 1;
};

// -dbcluster and -nonredundant.
struct Clusterparams {
  std::uint8_t dbclusterdefined = 0;
  std::uint32_t dbclminsize = 1;
  std::uint32_t dbclmaxsize = 0;  // 0: no limit
  std::uint8_t dbclpercsmallerlength = 0;
  std::uint8_t dbclperclargerlength = 0;
  Trackedstring dbclusterfilenameprefix;
  Trackedstring nonredundantfile;
};

// Match-cluster kinds.
constexpr std::uint32_t MCLERATE = 0;
constexpr std::uint32_t MCLGAPSIZE = 1;
constexpr std::uint32_t MCLOVERLAP = 2;
constexpr std::uint32_t MCLUNDEFINED = 3;

// -pp matchcluster.
struct Matchclustercallinfo {
  std::uint8_t defined = 0;
  std::uint32_t erate = 0;
  std::uint32_t gapsize = 0;
  std::uint32_t overlap = 0;
  std::uint32_t matchclusterkind = MCLUNDEFINED;
  Trackedstring outprefix;
  Trackedstring lastword;  // copy of the last word of its vector
};

struct SearchParameters {
  std::uint32_t numofqueryfiles = 0;
  std::uint32_t searchkind = 0;
  std::uint8_t maskchar = 0;
  std::uint8_t maskmatch = 0;
  Keepflags maskkeepflags;
  std::uint32_t nomatchminlength = 0;
  std::uint8_t nomatch = 0;
  Keepflags nomatchkeepflags;
  char programname[TARSILPATHMAX] = {0};
  char indexname[TARSILPATHMAX] = {0};
  Trackedstring argsline;
  Trackedstring queryfiles[MAXNUMBEROFQUERYFILES];
  std::uint8_t searchmode = SEARCHMODE;
  std::uint8_t substringspec = 0;
  std::uint32_t substringstart = 0;
  std::uint32_t substringend = 0;
  std::uint32_t leastlength = 0;  // 0: not given
  std::uint32_t seedlength = 0;
  std::uint32_t identity = 0;
  std::uint32_t queryspeedup = 2;
  std::uint32_t transnum = 0;
  Trackedstring smapfile;
  std::uint8_t mingapdefined = 0;
  std::uint8_t maxgapdefined = 0;
  std::int32_t mingap = 0;
  std::int32_t maxgap = 0;
  std::uint32_t distancekind = DISTANCEEXACT;
  Quality distancequality;
  std::int32_t xdropbelow = 0;
  std::int32_t leastscore = 0;
  double maxevalue = 3.4028234663852886e+38;
  std::uint8_t remred = 0;
  Matchdisplay matchdisplay;
  Clusterparams clusterparams;
  Showverbose showverbose = nullptr;
  std::uint8_t chainoptionsdefined = 0;  // -pp chain was parsed
  ChainOptions chainoptions;
  Matchclustercallinfo matchclustercallinfo;
  // The selection bundle made by the parser (matchdisplay.selectionbundle
  // points to it unless a precompiled bundle was passed in).
  Tracked<SelectionBundle> ownedselectionbundle;
};

}  // namespace ostrelin::engine
