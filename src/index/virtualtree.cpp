// Mapping an index: the project file, the alphabet, the sequence tables and
// the demanded tables of fixed-width entries, each checked against its size.
#include "index/virtualtree.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/filehandle.hpp"
#include "runtime/spacemanagement.hpp"

namespace {

constexpr std::size_t maxindexnamelength = 260;

// Maps indexname.suffix read-only or as a private copy and checks its size
// against expected (negative: never matches; null: any size). The table
// is unmapped again when its size is wrong. Null with a message on failure.
void *maptable(const char *indexname, const char *suffix, bool writable, std::int64_t expected,
               bool anysize, std::uint32_t *numofbytes) {
  Trackedstring path(makesuffixfilename(indexname, suffix));
  *numofbytes = 0;
  void *table = creatememorymap(path.get(), writable, numofbytes);
  if (table == nullptr) {
    return nullptr;
  }
  if (!anysize && static_cast<std::int64_t>(*numofbytes) != expected) {
    (void)deletememorymap(table);
    (void)reporterror(-1, "%lu bytes read from %s, but %lu expected",
                      static_cast<unsigned long>(*numofbytes), path.get(),
                      static_cast<unsigned long>(expected));
    return nullptr;
  }
  return table;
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
    multiseq.tistab =
        static_cast<unsigned char *>(maptable(indexname, "tis", false, total, false, &numofbytes));
    if (multiseq.tistab == nullptr) {
      return -1;
    }
    *mappedbytes += numofbytes;
  }
  if (ois) {
    multiseq.oistab =
        static_cast<unsigned char *>(maptable(indexname, "ois", false, total, false, &numofbytes));
    if (multiseq.oistab == nullptr) {
      return -1;
    }
    *mappedbytes += numofbytes;
  }
  if (tis || ssp) {
    if (multiseq.numofsequences == 1) {
      multiseq.ssptab = nullptr;
      multiseq.numofseparators = multiseq.allocatedssptab = 0;
    } else {
      multiseq.ssptab = static_cast<std::uint32_t *>(
          maptable(indexname, "ssp", false, 4 * (numofsequences - 1), false, &numofbytes));
      if (multiseq.ssptab == nullptr) {
        return -1;
      }
      *mappedbytes += numofbytes;
      multiseq.numofseparators = multiseq.allocatedssptab = multiseq.numofsequences - 1;
      // Every position conversion searches this table: it must ascend strictly
      // and stay inside the concatenation, or lookups would leave the tables.
      for (std::uint32_t i = 0; i < multiseq.numofseparators; i++) {
        if (multiseq.ssptab[i] >= multiseq.totallength ||
            (i > 0 && multiseq.ssptab[i] <= multiseq.ssptab[i - 1])) {
          return reporterror(-1, "%s.ssp is corrupt: separator position %lu at entry %lu is not "
                             "ascending within total length %lu",
                             indexname, static_cast<unsigned long>(multiseq.ssptab[i]),
                             static_cast<unsigned long>(i),
                             static_cast<unsigned long>(multiseq.totallength));
        }
      }
    }
  }
  if (des) {
    multiseq.destab =
        static_cast<unsigned char *>(maptable(indexname, "des", true, 0, true, &numofbytes));
    if (multiseq.destab == nullptr) {
      return -1;
    }
    multiseq.destablength = multiseq.allocateddestab = numofbytes;
    multiseq.sdstab = static_cast<std::uint32_t *>(
        maptable(indexname, "sds", true, 4 * (numofsequences + 1), false, &numofbytes));
    if (multiseq.sdstab == nullptr) {
      return -1;
    }
    *mappedbytes += numofbytes;
    // Descriptions are cut out of des by these offsets: they must not descend
    // nor point past the end of des.
    for (std::uint32_t i = 0; i <= multiseq.numofsequences; i++) {
      if (multiseq.sdstab[i] > multiseq.destablength ||
          (i > 0 && multiseq.sdstab[i] < multiseq.sdstab[i - 1])) {
        return reporterror(-1, "%s.sds is corrupt: description offset %lu at entry %lu is "
                           "descending or beyond the %lu bytes of %s.des",
                           indexname, static_cast<unsigned long>(multiseq.sdstab[i]),
                           static_cast<unsigned long>(i),
                           static_cast<unsigned long>(multiseq.destablength), indexname);
      }
    }
  }
  return 0;
}

namespace {

// One table of fixed-width entries beside the sequence tables.
struct Tabledef {
  std::uint32_t bit;
  const char *suffix;
  void **slot;
  std::int64_t expected;
  int failcode;
};

}  // namespace

// Maps the index named indexname with the demanded tables (see the header for
// the codes). A table that is mapped is recorded in vt.mappedtables at once,
// so freevirtualtree releases everything also after a failure.
int mapvirtualtree(Virtualtree &vt, const char *indexname, std::uint32_t demand) {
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

  const auto n = static_cast<std::int64_t>(vt.multiseq.totallength);
  auto maponetable = [&](const Tabledef &t) -> int {
    std::uint32_t numofbytes = 0;
    void *table = maptable(indexname, t.suffix, false, t.expected, false, &numofbytes);
    if (table == nullptr) {
      return t.failcode;
    }
    *t.slot = table;
    vt.mappedtables |= t.bit;
    mappedbytes += numofbytes;
    if (t.bit == LCPTAB && vt.numoflargelcpvalues > 0) {
      table = maptable(indexname, "llv", false,
                       8 * static_cast<std::int64_t>(vt.numoflargelcpvalues), false, &numofbytes);
      if (table == nullptr) {
        return -1;
      }
      vt.llvtab = static_cast<PairUint *>(table);
      mappedbytes += numofbytes;
    }
    return 0;
  };
  const Tabledef tables[] = {
      {BWTTAB, "bwt", reinterpret_cast<void **>(&vt.bwttab), n + 1, -1},
      {SUFTAB, "suf", reinterpret_cast<void **>(&vt.suftab), 4 * (n + 1), -1},
      {LCPTAB, "lcp", reinterpret_cast<void **>(&vt.lcptab), n + 1, -1},
      {BCKTAB, "bck", reinterpret_cast<void **>(&vt.bcktab),
       8 * static_cast<std::int64_t>(vt.numofcodes), -1},
      {STI1TAB, "sti1", reinterpret_cast<void **>(&vt.sti1tab), n + 1, -1},
      {SKPTAB, "skp", reinterpret_cast<void **>(&vt.skptab), 4 * (n + 1), -18},
      {CLDTAB, "cld", reinterpret_cast<void **>(&vt.cldtab), 3 * (n + 1), -1},
      {CLD1TAB, "cld1", reinterpret_cast<void **>(&vt.cld1tab), n + 1, -1},
      {ISOTAB, "iso", reinterpret_cast<void **>(&vt.isotab), n, -1},
      {STITAB, "sti", reinterpret_cast<void **>(&vt.stitab), 4 * (n + 1), -1},
  };
  for (const auto &t : tables) {
    if ((demand & t.bit) == 0) {
      continue;
    }
    if (t.bit == BCKTAB && vt.prefixlength == 0) {
      return reporterror(-21, "cannot open file %s.bck: use option -pl when constructing the index",
                         indexname);
    }
    int code = maponetable(t);
    if (code != 0) {
      return code;
    }
  }
  if ((demand & CFRTAB) != 0 && (demand & CRFTAB) != 0) {
    return reporterror(-32, "cannot map cfrtab and crftab at the same time");
  }
  const Tabledef latetables[] = {
      {CFRTAB, "cfr", reinterpret_cast<void **>(&vt.cfrtab), 4 * n, -1},
      {CRFTAB, "crf", reinterpret_cast<void **>(&vt.cfrtab), 4 * n, -1},
      {LSFTAB, "lsf", reinterpret_cast<void **>(&vt.lsftab), 2 * n + 1, -1},
  };
  for (const auto &t : latetables) {
    if ((demand & t.bit) != 0) {
      int code = maponetable(t);
      if (code != 0) {
        return code;
      }
    }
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

// Releases by the mapped/constructed rule, then the sequence tables.
int freevirtualtree(Virtualtree &vt) {
  struct Slot {
    std::uint32_t bit;
    void *table;
  };
  const Slot slots[] = {{BWTTAB, vt.bwttab},
                        {SUFTAB, vt.suftab},
                        {LCPTAB, vt.lcptab},
                        {SKPTAB, vt.skptab},
                        {BCKTAB, vt.bcktab},
                        {ISOTAB, vt.isotab},
                        {STITAB, vt.stitab},
                        {STI1TAB, vt.sti1tab},
                        {CLDTAB, vt.cldtab},
                        {CLD1TAB, vt.cld1tab},
                        {CFRTAB | CRFTAB, vt.cfrtab},
                        {LSFTAB, vt.lsftab},
                        {LCPTAB, vt.numoflargelcpvalues != 0 ? vt.llvtab : nullptr}};
  for (const auto &s : slots) {
    if ((vt.mappedtables & s.bit) != 0) {
      if (s.table != nullptr && deletememorymap(s.table) != 0) {
        return -1;
      }
    } else if ((vt.constructedtables & s.bit) != 0 && s.table != nullptr) {
      freespaceviaptr(s.table);
    }
  }
  vt.mappedtables = vt.constructedtables = 0;
  freemultiseq(vt.multiseq);
  initvirtualtree(vt);
  return 0;
}
