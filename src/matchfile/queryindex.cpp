/*
 * Selects which sequences and alphabet a match display works on, and loads those that are not yet
 * mapped. With no query it takes the database index, or the DNA index behind a six-frame one.
 * Otherwise a single name with a "prj" file is mapped as an index, and other names are read as
 * sequence files. The display receives pointers into the caller's index records, not copies, so
 * those records must stay in place for as long as the display is used.
 */
#include "matchfile/queryindex.hpp"

#include "index/alphabet.hpp"
#include "index/multiseq.hpp"
#include "index/seqfiles.hpp"
#include "matches/echomatch.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// -q names an index: map it and check its alphabet against the database's
// (or, when the query is translated, that it is DNA and no symbol map is
// given, since the index fixes its alphabet).
int mapqueryindex(Matchdisplay &display, const char *queryname, bool translate,
                  const char *smapfile, bool withois, const Virtualtree &dbvirtualtree,
                  Virtualtree &queryvirtualtree, Showverbose showverbose) {
  // OISTAB is demanded only for translation or threading, so an index is not asked for its
  // original characters on a plain run.
  const std::uint32_t demand =
      (translate || withois) ? (TISTAB | OISTAB | DESTAB | SSPTAB) : (TISTAB | DESTAB | SSPTAB);
  // Without threading or translation the chains are made of the matches'
  // positions alone: the query's codes are mapped but never read.
  const Tisuse tisuse = (translate || withois) ? Tisuse::read : Tisuse::unread;
  if (mapvirtualtree(queryvirtualtree, queryname, demand, tisuse) != 0) {
    return -4;
  }
  // The alphabet checks come after the mapping because queryvirtualtree.alpha is compared as the
  // mapped index supplies it. A translated query is tested for DNA instead of being compared with
  // the database, whose alphabet it need not share.
  if (translate) {
    if (smapfile != nullptr) {
      return reporterror(-4,
                         "when mapping the query sequence index %s\" from file, the alphabet is "
                         "fixed; thus you cannot specify a second argument for option -dnavsprot",
                         queryname);
    }
    if (!isdnaalphabet(queryvirtualtree.alpha)) {
      return reporterror(-4, "query sequence index %s\" must be over a DNA alphabet", queryname);
    }
  } else if (cmpalpha(dbvirtualtree.alpha, queryvirtualtree.alpha) != 0) {
    return -4;
  }
  if (showverbose != nullptr && showvirtualtree(queryvirtualtree, queryname, showverbose) != 0) {
    return -4;
  }
  // Set only once every check has passed: after a failure querymultiseq keeps the null that
  // queryindex gave it.
  display.querymultiseq = &queryvirtualtree.multiseq;
  setquerycolumnwidths(display.columnwidths, queryvirtualtree.multiseq);
  return 0;
}

// -q names sequence files: read them into the query record's Multiseq.
int readqueryfiles(Matchdisplay &display, std::uint32_t numofqueryfiles, bool descriptions,
                   bool translate, const char *smapfile, const char *const *queryfiles,
                   bool withois, const Virtualtree &dbvirtualtree, Virtualtree &queryvirtualtree,
                   Showverbose showverbose) {
  Multiseq &multiseq = queryvirtualtree.multiseq;
  initmultiseq(multiseq);
  for (std::uint32_t i = 0; i < numofqueryfiles; i++) {
    multiseq.allfiles[i] = trackedcopy(queryfiles[i]);
  }
  // The names are entered as the record's own files, with a query file count of 0, although they
  // come from -q.
  multiseq.numoffiles = numofqueryfiles;
  multiseq.numofqueryfiles = 0;
  if (readmultiplefiles(descriptions, translate, smapfile, dbvirtualtree.alpha, numofqueryfiles,
                        multiseq, showverbose) != 0) {
    return -4;
  }
  // This second pass over the files follows readmultiplefiles and is skipped when neither
  // translation nor threading is wanted; oistab is then not filled here.
  if ((translate || withois) && readinputcharacters(filenametable(multiseq).data(), numofqueryfiles,
                                                    multiseq.oistab, showverbose) != 0) {
    return -4;
  }
  // One separator stands between neighbouring sequences: 3 sequences have 2, and these are part of
  // totallength. With 0 or 1 sequence the other branch is taken, so the subtraction is never made
  // on 0.
  if (multiseq.numofsequences >= 2) {
    verboseprintf(showverbose, "querylength=%lu (including %lu separators)",
                  static_cast<unsigned long>(multiseq.totallength),
                  static_cast<unsigned long>(multiseq.numofsequences - 1));
  } else {
    verboseprintf(showverbose, "querylength=%lu", static_cast<unsigned long>(multiseq.totallength));
  }
  display.querymultiseq = &multiseq;
  setquerycolumnwidths(display.columnwidths, multiseq);
  return 0;
}

}  // namespace

int queryindex(Matchdisplay &display, std::uint32_t numofqueryfiles, const char *indexname,
               bool descriptions, bool translate, const char *smapfile,
               const char *const *queryfiles, bool withois, Virtualtree &dbvirtualtree,
               Virtualtree &sixframevirtualtree, Virtualtree &queryvirtualtree, bool *queryisindex,
               Showverbose showverbose) {
  *queryisindex = false;
  // Cleared first, so a return without a query leaves it null.
  display.querymultiseq = nullptr;
  if (numofqueryfiles == 0) {
    if (dbvirtualtree.sixframetransnum == 0) {
      display.dbmultiseq = &dbvirtualtree.multiseq;
      display.alphabet = &dbvirtualtree.alpha;
      return 0;
    }
    // The matches of a six-frame index lie on the DNA index it was made from.
    if (mapsixframeindex(sixframevirtualtree, indexname, withois, showverbose) != 0) {
      return -1;
    }
    // Positions are shown against the DNA sequences, so both the sequences and the alphabet come
    // from the six-frame record and not from dbvirtualtree.
    display.dbmultiseq = &sixframevirtualtree.multiseq;
    display.alphabet = &sixframevirtualtree.alpha;
    return 0;
  }
  display.dbmultiseq = &dbvirtualtree.multiseq;
  display.alphabet = &dbvirtualtree.alpha;
  // Tested only when a query is given; without one, a six-frame index has already been handled
  // above.
  if (dbvirtualtree.sixframetransnum != 0) {
    return reporterror(
        -3, "six frame match index \"%s\" cannot be used in combination with option -q", indexname);
  }
  // Two or more names go to the sequence file reader even if each of them names an index.
  if (numofqueryfiles == 1 && indexfileexists(queryfiles[0], "prj")) {
    if (mapqueryindex(display, queryfiles[0], translate, smapfile, withois, dbvirtualtree,
                      queryvirtualtree, showverbose) != 0) {
      return -4;
    }
    *queryisindex = true;
    // The only return on which *queryisindex is true; a failed mapping leaves it false.
    return 0;
  }
  return readqueryfiles(display, numofqueryfiles, descriptions, translate, smapfile, queryfiles,
                        withois, dbvirtualtree, queryvirtualtree, showverbose);
}

}  // namespace ostrelin::engine
