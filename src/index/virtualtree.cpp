// Mapping an index: the project file, the alphabet, the sequence tables and
// the demanded tables of fixed-width entries, each checked against its size.
#include "index/virtualtree.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "index/projectfile.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/paths.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// Maps indexname.suffix read-only or as a private copy and checks its size
// against expected (negative: never matches; anysize: any size) into table.
// A table of the wrong size is unmapped again. *numofbytes gets the file's
// size (0 when it cannot be mapped). 0, or -1 with a message.
template <typename T>
int maptable(const char *indexname, const char *suffix, bool writable, std::int64_t expected,
             bool anysize, Ownedtable<T> &table, std::uint32_t *numofbytes) {
  Trackedstring path(makesuffixfilename(indexname, suffix));
  *numofbytes = 0;
  Mappedfile map = Mappedfile::map(path, writable);
  if (map.get() == nullptr) {
    return -1;
  }
  *numofbytes = map.size();
  if (!anysize && static_cast<std::int64_t>(*numofbytes) != expected) {
    return reporterror(-1, "%lu bytes read from %s, but %lu expected",
                       static_cast<unsigned long>(*numofbytes), path.get(),
                       static_cast<unsigned long>(expected));
  }
  table.adopt(std::move(map));
  return 0;
}

// The first position of tis[from, to) whose code is neither a symbol code
// (below regular) nor, with wildcards, the wildcard code; to when there is
// none. Written as one OR over blocks so that the compiler vectorises it.
std::uint32_t firstforeigncode(const unsigned char *tis, std::uint32_t from, std::uint32_t to,
                               unsigned regular, bool wildcards) {
  constexpr std::uint32_t block = 4096;
  const unsigned wildcard = wildcards ? WILDCARD : 256;  // 256: no byte is the wildcard
  for (std::uint32_t start = from; start < to; start += block) {
    const std::uint32_t end = to - start < block ? to : start + block;
    unsigned foreign = 0;
    for (std::uint32_t i = start; i < end; i++) {
      foreign |=
          static_cast<unsigned>(tis[i] >= regular) & static_cast<unsigned>(tis[i] != wildcard);
    }
    if (foreign != 0) {
      for (std::uint32_t i = start;; i++) {
        if (tis[i] >= regular && tis[i] != wildcard) {
          return i;
        }
      }
    }
  }
  return to;
}

// Lets the process drop the pages of a read-only mapped table once they have
// been read through: they leave its resident set, stay in the page cache and
// fault back in where the table is read again. Pages go in steps of a few
// megabytes, so that reading a whole table keeps only one step resident.
class Readthrough {
 public:
  explicit Readthrough(const unsigned char *base) : base_(base) {}
  Readthrough(const Readthrough &) = delete;
  Readthrough &operator=(const Readthrough &) = delete;
  // Positions below upto have been read: drops their whole pages (all of
  // them with last, the table read to its end).
  void readto(std::uint32_t upto, bool last = false) {
    constexpr std::uint64_t page = 4096;
    constexpr std::uint64_t step = std::uint64_t{1} << 22;
    const std::uint64_t end = last ? (upto + page - 1) / page * page : upto / page * page;
    if (end > released_ && (last || end - released_ >= step)) {
      dropmappedpages(base_ + released_, end - released_);
      released_ = end;
    }
  }

 private:
  const unsigned char *base_;
  std::uint64_t released_ = 0;
};

// The codes of a mapped tis: only the symbol codes of the alphabet (and the
// wildcard code with wildcards) inside the sequences; the separator positions
// are not looked at. A damaged file would otherwise be read past the tables of
// the aligner, or end a run in an internal error. Pages read are dropped from
// the process as the check goes (the tables are large and mostly read later
// in small parts, if at all). 0, or -1 with the first wrong position.
int checksequencecodes(const Multiseq &multiseq, const Alphabet &alpha, bool haswildcards,
                       const char *indexname) {
  const unsigned regular = haswildcards && alpha.mapsize > 0 ? alpha.mapsize - 1 : alpha.mapsize;
  const unsigned char *tis = multiseq.tistab.get();
  Readthrough readthrough(tis);
  constexpr std::uint32_t chunk = 1U << 20;
  std::uint32_t start = 0;
  for (std::uint32_t seqnum = 0; seqnum <= multiseq.numofseparators; seqnum++) {
    const std::uint32_t end =
        seqnum < multiseq.numofseparators ? multiseq.ssptab[seqnum] : multiseq.totallength;
    std::uint32_t foreign = end;
    for (std::uint32_t from = start, to = start; from < end && foreign == end; from = to) {
      to = end - from < chunk ? end : from + chunk;
      const std::uint32_t found = firstforeigncode(tis, from, to, regular, haswildcards);
      foreign = found < to ? found : end;
      readthrough.readto(to);
    }
    if (foreign < end) {
      return reporterror(-1,
                         "%s.tis is corrupt: code %lu at position %lu is not a code of the "
                         "alphabet of %s.%s",
                         indexname, static_cast<unsigned long>(tis[foreign]),
                         static_cast<unsigned long>(foreign), indexname,
                         haswildcards ? "al1" : "al2");
    }
    start = end + 1;
  }
  readthrough.readto(multiseq.totallength, true);
  return 0;
}

}  // namespace

void initvirtualtree(Virtualtree &vt) { vt = Virtualtree{}; }

bool indexfileexists(const char *indexname, const char *suffix) {
  Trackedstring path(makesuffixfilename(indexname, suffix));
  return fileexists(path.get());
}

// Maps tis, ois, ssp (with tis or ssp, none for a single sequence) and
// des/sds into multiseq, in this order, each size checked. 0 or -1; tables
// mapped before a failure stay in multiseq for freemultiseq.
int mapmultiseqtables(Multiseq &multiseq, const char *indexname, bool tis, bool ois, bool des,
                      bool ssp, std::uint64_t *mappedbytes) {
  std::uint32_t numofbytes = 0;
  const auto total = static_cast<std::int64_t>(multiseq.totallength);
  const auto numofsequences = static_cast<std::int64_t>(multiseq.numofsequences);
  if (tis) {
    if (maptable(indexname, "tis", false, total, false, multiseq.tistab, &numofbytes) != 0) {
      return -1;
    }
    *mappedbytes += numofbytes;
  }
  if (ois) {
    if (maptable(indexname, "ois", false, total, false, multiseq.oistab, &numofbytes) != 0) {
      return -1;
    }
    *mappedbytes += numofbytes;
  }
  if (tis || ssp) {
    if (multiseq.numofsequences == 1) {
      (void)multiseq.ssptab.reset();
      multiseq.numofseparators = 0;
    } else {
      if (maptable(indexname, "ssp", false, 4 * (numofsequences - 1), false, multiseq.ssptab,
                   &numofbytes) != 0) {
        return -1;
      }
      *mappedbytes += numofbytes;
      multiseq.numofseparators = multiseq.numofsequences - 1;
      // Every position conversion searches this table: it must ascend strictly
      // and stay inside the concatenation, or lookups would leave the tables.
      for (std::uint32_t i = 0; i < multiseq.numofseparators; i++) {
        if (multiseq.ssptab[i] >= multiseq.totallength ||
            (i > 0 && multiseq.ssptab[i] <= multiseq.ssptab[i - 1])) {
          return reporterror(-1,
                             "%s.ssp is corrupt: separator position %lu at entry %lu is not "
                             "ascending within total length %lu",
                             indexname, static_cast<unsigned long>(multiseq.ssptab[i]),
                             static_cast<unsigned long>(i),
                             static_cast<unsigned long>(multiseq.totallength));
        }
      }
    }
  }
  if (des) {
    if (maptable(indexname, "des", true, 0, true, multiseq.destab, &numofbytes) != 0) {
      return -1;
    }
    multiseq.destablength = numofbytes;
    if (maptable(indexname, "sds", true, 4 * (numofsequences + 1), false, multiseq.sdstab,
                 &numofbytes) != 0) {
      return -1;
    }
    *mappedbytes += numofbytes;
    // Descriptions are cut out of des by these offsets: they must not descend
    // nor point past the end of des.
    for (std::uint32_t i = 0; i <= multiseq.numofsequences; i++) {
      if (multiseq.sdstab[i] > multiseq.destablength ||
          (i > 0 && multiseq.sdstab[i] < multiseq.sdstab[i - 1])) {
        return reporterror(-1,
                           "%s.sds is corrupt: description offset %lu at entry %lu is "
                           "descending or beyond the %lu bytes of %s.des",
                           indexname, static_cast<unsigned long>(multiseq.sdstab[i]),
                           static_cast<unsigned long>(i),
                           static_cast<unsigned long>(multiseq.destablength), indexname);
      }
    }
  }
  return 0;
}

// The longest index name, with its terminator.
constexpr std::size_t maxindexnamelength = 260;

// Maps the index named indexname with the demanded tables (see the header for
// the codes). A table that is mapped is recorded in vt.mappedtables at once,
// so freevirtualtree releases everything also after a failure.
int mapvirtualtree(Virtualtree &vt, const char *indexname, std::uint32_t demand, Tisuse tisuse) {
  initvirtualtree(vt);
  if (std::strlen(indexname) >= maxindexnamelength) {
    return reporterror(-1, "indexname \"%s\" too long", indexname);
  }
  if (parseprojectfile(vt, indexname) != 0) {
    return -2;
  }
  if (readindexalphabet(vt.alpha, indexname, &vt.haswildcards) != 0) {
    return -3;
  }
  {
    double base = vt.haswildcards ? vt.alpha.mapsize - 1.0 : static_cast<double>(vt.alpha.mapsize);
    double codes = std::pow(base, static_cast<double>(vt.prefixlength));
    // A prefix code count beyond 32 bits cannot be a table size; keep the largest value.
    vt.numofcodes = codes >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(codes);
  }
  std::uint64_t mappedbytes = 0;
  if (mapmultiseqtables(vt.multiseq, indexname, (demand & TISTAB) != 0, (demand & OISTAB) != 0,
                        (demand & DESTAB) != 0, (demand & SSPTAB) != 0, &mappedbytes) != 0) {
    return -4;
  }
  vt.mappedtables = demand & (TISTAB | OISTAB | DESTAB | SSPTAB);
  // Without an alphabet file (no symbols) the codes cannot be told apart.
  if ((demand & TISTAB) != 0 && tisuse == Tisuse::read && vt.alpha.mapsize > 0 &&
      checksequencecodes(vt.multiseq, vt.alpha, vt.haswildcards, indexname) != 0) {
    return -4;
  }

  const auto n = static_cast<std::int64_t>(vt.multiseq.totallength);
  // One demanded table of fixed-width entries: mapped, size checked, recorded
  // in mappedtables at once; the lcp table brings its large values along.
  auto map = [&](std::uint32_t bit, const char *suffix, auto &table, std::int64_t expected,
                 int failcode) -> int {
    if ((demand & bit) == 0) {
      return 0;
    }
    std::uint32_t numofbytes = 0;
    if (maptable(indexname, suffix, false, expected, false, table, &numofbytes) != 0) {
      return failcode;
    }
    vt.mappedtables |= bit;
    mappedbytes += numofbytes;
    if (bit == LCPTAB && vt.numoflargelcpvalues > 0) {
      if (maptable(indexname, "llv", false, 8 * static_cast<std::int64_t>(vt.numoflargelcpvalues),
                   false, vt.llvtab, &numofbytes) != 0) {
        return -1;
      }
      mappedbytes += numofbytes;
    }
    return 0;
  };
  int rc = 0;
  if ((rc = map(BWTTAB, "bwt", vt.bwttab, n + 1, -1)) != 0 ||
      (rc = map(SUFTAB, "suf", vt.suftab, 4 * (n + 1), -1)) != 0 ||
      (rc = map(LCPTAB, "lcp", vt.lcptab, n + 1, -1)) != 0) {
    return rc;
  }
  if ((demand & BCKTAB) != 0 && vt.prefixlength == 0) {
    return reporterror(-21, "cannot open file %s.bck: use option -pl when constructing the index",
                       indexname);
  }
  if ((rc = map(BCKTAB, "bck", vt.bcktab, 8 * static_cast<std::int64_t>(vt.numofcodes), -1)) != 0 ||
      (rc = map(STI1TAB, "sti1", vt.sti1tab, n + 1, -1)) != 0 ||
      (rc = map(SKPTAB, "skp", vt.skptab, 4 * (n + 1), -18)) != 0 ||
      (rc = map(CLDTAB, "cld", vt.cldtab, 3 * (n + 1), -1)) != 0 ||
      (rc = map(CLD1TAB, "cld1", vt.cld1tab, n + 1, -1)) != 0 ||
      (rc = map(ISOTAB, "iso", vt.isotab, n, -1)) != 0 ||
      (rc = map(STITAB, "sti", vt.stitab, 4 * (n + 1), -1)) != 0) {
    return rc;
  }
  if ((demand & CFRTAB) != 0 && (demand & CRFTAB) != 0) {
    return reporterror(-32, "cannot map cfrtab and crftab at the same time");
  }
  if ((rc = map(CFRTAB, "cfr", vt.cfrtab, 4 * n, -1)) != 0 ||
      (rc = map(CRFTAB, "crf", vt.cfrtab, 4 * n, -1)) != 0 ||
      (rc = map(LSFTAB, "lsf", vt.lsftab, 2 * n + 1, -1)) != 0) {
    return rc;
  }
  int showtimespace = checkonoff("TARSILSHOWTIMESPACE");
  if (showtimespace < 0) {
    return -33;
  }
  if (showtimespace == 1) {
    std::printf("# mapped index of size %.2f\n", static_cast<double>(mappedbytes) / 1048575.0);
  }
  return 0;
}

int mapsixframeindex(Virtualtree &vt, const char *indexname, bool withois,
                     Showverbose showverbose) {
  constexpr const char *suffix = ".6fr";
  std::size_t length = std::strlen(indexname);
  if (length <= 4) {
    return reporterror(-1, "indexname \"%s\" does not have suffix \"%s\"", indexname, suffix);
  }
  if (std::strcmp(indexname + length - 4, suffix) != 0) {
    return reporterror(-2, "indexname \"%s\" does not have suffix \"%s\"", indexname, suffix);
  }
  Trackedstring shortname(copystring(indexname));
  shortname[length - 4] = '\0';
  if (mapvirtualtree(vt, shortname.get(),
                     withois ? (TISTAB | OISTAB | DESTAB) : (TISTAB | DESTAB)) != 0) {
    return -4;
  }
  if (showverbose != nullptr && showvirtualtree(vt, shortname.get(), showverbose) != 0) {
    return -5;
  }
  return 0;
}

// The verbose report: marks, files, lengths, alphabet and the loaded tables.
int showvirtualtree(const Virtualtree &vt, const char *indexname, Showverbose showverbose) {
  if (showverbose == nullptr) {
    return 0;
  }
  const Multiseq &ms = vt.multiseq;
  if (vt.rcindex) {
    verboseprintf(showverbose, "index \"%s\" is reverse complement index", indexname);
  }
  if (vt.sixframetransnum != 0) {
    verboseprintf(showverbose, "index \"%s\" is six frame index for translation table %lu",
                  indexname, static_cast<unsigned long>(vt.sixframetransnum));
  }
  for (std::uint32_t i = 0; i < ms.numoffiles; i++) {
    std::uint32_t symbols;
    if (i == 0) {
      symbols = ms.markfiles[0];
    } else if (i == ms.numoffiles - 1) {
      symbols = ms.totallength - ms.markfiles[i - 1] - 1;
    } else {
      symbols = ms.markfiles[i] - ms.markfiles[i - 1] - 1;
    }
    verboseprintf(showverbose, "file=%s %lu %lu", ms.allfiles[i] == nullptr ? "" : ms.allfiles[i],
                  static_cast<unsigned long>(ms.filelength[i]),
                  static_cast<unsigned long>(symbols));
  }
  char line[256];
  int pos = std::snprintf(line, sizeof line, "databaselength=%lu",
                          static_cast<unsigned long>(ms.totallength - 1 - ms.totalquerylength));
  if (ms.numofsequences > 1) {
    std::uint32_t separators = ms.numofsequences - 1;
    std::snprintf(line + pos, sizeof line - static_cast<std::size_t>(pos),
                  " (including %lu separator%s)", static_cast<unsigned long>(separators),
                  separators == 1 ? "" : "s");
  }
  showverbose(line);
  // The lengths need the separator positions, which a demand without tis
  // and ssp does not map.
  if (ms.numofsequences > 1 && ms.ssptab != nullptr) {
    Sequencelengthstats stats;
    if (getsequencelengthstats(ms, &stats) != 0) {
      return -1;
    }
    verboseprintf(showverbose, "sequence lengths: minimal=%lu, maximal=%lu, average=%.2f",
                  static_cast<unsigned long>(stats.minlength),
                  static_cast<unsigned long>(stats.maxlength), stats.averagelength);
  }
  if (ms.numofqueryfiles > 0) {
    verboseprintf(showverbose, "querylength=%lu", static_cast<unsigned long>(ms.totalquerylength));
  }
  if (vt.alpha.mapsize != 0) {
    showsymbolmap(vt.alpha, showverbose);
  }
  auto report = [&](std::uint32_t bit, const char *suffix) {
    if ((vt.mappedtables & bit) != 0) {
      verboseprintf(showverbose, "%s.%s read", indexname, suffix);
    } else if ((vt.constructedtables & bit) != 0) {
      verboseprintf(showverbose, "%stab constructed", suffix);
    }
  };
  report(TISTAB, "tis");
  report(OISTAB, "ois");
  report(BWTTAB, "bwt");
  report(SUFTAB, "suf");
  report(LCPTAB, "lcp");
  if (vt.numoflargelcpvalues != 0) {
    report(LCPTAB, "llv");
  }
  report(ISOTAB, "iso");
  report(STITAB, "sti");
  report(STI1TAB, "sti1");
  report(CLDTAB, "cld");
  report(SKPTAB, "skp");
  report(BCKTAB, "bck");
  report(DESTAB, "des");
  report(DESTAB, "sds");
  report(SSPTAB, "ssp");
  report(CFRTAB, "afx");
  report(CRFTAB, "afx");
  report(LSFTAB, "lsf");
  return 0;
}

// Every owner releases its table; a failed unmapping is reported after all
// the others were released.
int freevirtualtree(Virtualtree &vt) {
  int rc = 0;
  auto release = [&rc](auto &table) {
    if (table.reset() != 0) {
      rc = -1;
    }
  };
  release(vt.bwttab);
  release(vt.suftab);
  release(vt.lcptab);
  release(vt.skptab);
  release(vt.bcktab);
  release(vt.isotab);
  release(vt.stitab);
  release(vt.sti1tab);
  release(vt.cldtab);
  release(vt.cld1tab);
  release(vt.cfrtab);
  release(vt.lsftab);
  release(vt.llvtab);
  initvirtualtree(vt);
  return rc;
}

}  // namespace ostrelin::engine
