#pragma once
// A persistent index ("virtual tree"): a project file indexname.prj, an
// alphabet file indexname.al1 or .al2 and one file of fixed-width entries per
// table. Loading maps the demanded tables read-only and checks every size
// against the project file.
#include <cstdint>

#include "index/alphabet.hpp"
#include "index/multiseq.hpp"
#include "runtime/error.hpp"
#include "runtime/ownedtable.hpp"

namespace ostrelin::engine {

// Table demand bits; a demand is their union.
constexpr std::uint32_t TISTAB = 0x1;      // tis: codes of the concatenation (also maps ssp)
constexpr std::uint32_t OISTAB = 0x2;      // ois: input characters
constexpr std::uint32_t DESTAB = 0x4;      // des and sds: descriptions and their starts
constexpr std::uint32_t SSPTAB = 0x8;      // ssp: separator positions
constexpr std::uint32_t BWTTAB = 0x10;     // bwt
constexpr std::uint32_t SUFTAB = 0x20;     // suf
constexpr std::uint32_t LCPTAB = 0x40;     // lcp (plus llv)
constexpr std::uint32_t BCKTAB = 0x80;     // bck
constexpr std::uint32_t STI1TAB = 0x100;   // sti1
constexpr std::uint32_t SKPTAB = 0x200;    // skp
constexpr std::uint32_t CLDTAB = 0x400;    // cld
constexpr std::uint32_t CLD1TAB = 0x800;   // cld1
constexpr std::uint32_t ISOTAB = 0x1000;   // iso
constexpr std::uint32_t STITAB = 0x2000;   // sti
constexpr std::uint32_t CFRTAB = 0x4000;   // cfr
constexpr std::uint32_t CRFTAB = 0x8000;   // crf, in the slot of cfr
constexpr std::uint32_t LSFTAB = 0x10000;  // lsf

// One large lcp value: position and value.
struct PairUint {
  std::uint32_t uint0;
  std::uint32_t uint1;
};

// Every table is held by an owner (Ownedtable) that unmaps a mapped table and
// frees a constructed one; the bit sets only say which is which for the report.
struct Virtualtree {
  Ownedtable<unsigned char> bwttab;
  Ownedtable<std::uint32_t> suftab;
  Ownedtable<std::uint32_t> skptab;
  Ownedtable<std::uint64_t> bcktab;
  Ownedtable<std::uint32_t> stitab;
  Ownedtable<std::uint32_t> cfrtab;  // the crf table when CRFTAB was demanded
  Ownedtable<unsigned char> sti1tab;
  Ownedtable<unsigned char> lcptab;
  Ownedtable<unsigned char> isotab;
  Ownedtable<unsigned char> cld1tab;
  Ownedtable<unsigned char> lsftab;
  Ownedtable<unsigned char> cldtab;  // 3 bytes per position

  std::uint32_t longest = 0;
  bool longestdefined = false;

  Alphabet alpha;
  Multiseq multiseq;

  Ownedtable<PairUint> llvtab;
  std::uint32_t numoflargelcpvalues = 0;

  bool haswildcards = false;  // the alphabet came from an al1 file
  bool rcindex = false;       // reverse-complement index
  std::uint32_t sixframetransnum = 0;
  std::uint32_t numofcodes = 0;
  std::uint32_t maxbranchdepth = 0;
  std::uint32_t mappedtables = 0;       // tables read from files
  std::uint32_t constructedtables = 0;  // tables built in memory
  std::uint32_t prefixlength = 0;
};

// All tables null, both table sets empty, all counters 0.
void initvirtualtree(Virtualtree &vt);

// Maps the demanded tables of the index indexname. 0 or negative: -1 name too
// long or a table that fails to map or has the wrong size; -2 project file;
// -3 alphabet; -4 tis, ois, ssp, des or sds; -18 skp; -21 bck without prefix
// length; -32 cfr and crf together; -33 bad "TARSILSHOWTIMESPACE".
// tisuse: whether the caller reads the codes of a demanded tis. The codes of
// a table that is read are checked when it is mapped; a table that is only
// mapped (the sequences of a query index that a run never looks at) is left
// untouched, none of its pages read.
enum class Tisuse { read, unread };
[[nodiscard]] int mapvirtualtree(Virtualtree &vt, const char *indexname, std::uint32_t demand,
                                 Tisuse tisuse = Tisuse::read);

// Maps tis, ois, des/sds and ssp as demanded into multiseq; the sizes it maps
// are added to *mappedbytes. 0 or -1.
[[nodiscard]] int mapmultiseqtables(Multiseq &multiseq, const char *indexname, bool tis, bool ois,
                                    bool des, bool ssp, std::uint64_t *mappedbytes);

// Maps the index named by indexname without its ".6fr" suffix (demand 7 with
// ois, else 5) and reports it when verbose. 0, -1 / -2 bad name, -4, -5.
[[nodiscard]] int mapsixframeindex(Virtualtree &vt, const char *indexname, bool withois,
                                   Showverbose showverbose);

// The verbose index report: 0 or -1 (nothing when showverbose is null).
[[nodiscard]] int showvirtualtree(const Virtualtree &vt, const char *indexname,
                                  Showverbose showverbose);

// Releases every table (each owner unmaps or frees), then the Multiseq. 0, or -1
// when an unmapping fails (everything is released nonetheless).
[[nodiscard]] int freevirtualtree(Virtualtree &vt);

// True when indexname.suffix exists.
bool indexfileexists(const char *indexname, const char *suffix);

}  // namespace ostrelin::engine
