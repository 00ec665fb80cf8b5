#pragma once
// The display settings of a search: how its matches are written. The search
// option parser fills them from the recorded arguments, the match-file reader
// copies them whole, the index and query set-up add the sequences and the
// column widths, and the echo of a match line reads them.
#include <cstdint>
#include <cstdio>

namespace ostrelin::engine {

struct Multiseq;
struct Alphabet;
struct SelectionBundle;

// Bits of Matchdisplay::showmode (one per display option of the search tool).
constexpr std::uint32_t SHOWDIRECT = 0x1U;       // -d
constexpr std::uint32_t SHOWPALINDROMIC = 0x2U;  // -p
constexpr std::uint32_t SHOWABSOLUTE = 0x8U;     // -absolute
constexpr std::uint32_t SHOWNODIST = 0x10U;      // -nodist
constexpr std::uint32_t SHOWNOEVALUE = 0x20U;    // -noevalue
constexpr std::uint32_t SHOWNOSCORE = 0x40U;     // -noscore
constexpr std::uint32_t SHOWNOIDENTITY = 0x80U;  // -noidentity
constexpr std::uint32_t SHOWFILE = 0x100U;       // -f

// How descriptions are shown (-showdesc); `defined` 0 means not shown.
struct Showdescinfo {
  std::uint8_t defined = 0;
  std::uint8_t replacespaces = 0;
  std::uint8_t untilspace = 0;
  std::uint32_t skipprefix = 0;
  std::uint32_t maxlength = 0;
};

// Field widths of the match line, in the order the search tool keeps them.
// The score field is one wider than widthlength.
struct Columnwidths {
  std::uint32_t widthlength = 5;  // both length fields
  std::uint32_t widthpos1 = 6;    // position1 or relpos1
  std::uint32_t widthpos2 = 6;    // position2 or relpos2
  std::uint32_t widthseqnum1 = 3;
  std::uint32_t widthseqnum2 = 3;
};

// Number of the sort mode that means "no sorting asked for".
constexpr std::uint32_t SORTMODEUNDEFINED = 12;

// The best-mode values: all maximal matches, all matches, the best n.
constexpr std::uint32_t BESTMODEALLMAX = 0;
constexpr std::uint32_t BESTMODEALL = 1;
constexpr std::uint32_t BESTMODEBEST = 2;

// Members default to the search tool's own defaults. The pointers at the end
// are not owned: they point into the index and query records of whoever
// fills them.
struct Matchdisplay {
  Showdescinfo showdesc;
  std::uint32_t showmode = 0;    // SHOW... bits
  std::uint32_t showstring = 0;  // alignment display bits (0: none)
  std::uint32_t sortmode = SORTMODEUNDEFINED;
  std::uint32_t bestmode = BESTMODEALL;
  std::uint32_t bestcount = 0;
  Columnwidths columnwidths;
  FILE *outfp = nullptr;  // output stream of the callback echo
  std::uint8_t selectionprecompiled = 0;
  SelectionBundle *selectionbundle = nullptr;
  Multiseq *dbmultiseq = nullptr;
  Multiseq *querymultiseq = nullptr;  // null when the search had no query
  void *queryextra = nullptr;
  Alphabet *alphabet = nullptr;
};

}  // namespace ostrelin::engine
