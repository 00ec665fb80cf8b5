// mkmatches: writes a match file in the search tool's format from an index
// written by mkindex (and optionally query sequences), with real matches:
// exact maximal matches of at least the minimum length, found from the seeds
// of a k-mer hash, and on request matches with mismatches or edits formed by
// joining two exact matches that lie close to each other. The file starts
// with a "# args=" line that the search-option parser accepts and holds one
// match line per match, written by the echo of the match line.
//
// For test fixtures and examples; not part of ostrelin.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/alphabet.hpp"
#include "index/multiseq.hpp"
#include "index/seqfiles.hpp"
#include "index/virtualtree.hpp"
#include "matches/bitvdist.hpp"
#include "matches/echomatch.hpp"
#include "matches/storematch.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

// The text is passed to printf as the format itself, with the program name for its single %s, so a
// literal percent sign added here has to be doubled.
const char *const usagetext =
    "Usage: %s [options] indexname\n"
    "Writes a match file of the search tool's format over the index indexname\n"
    "(written by mkindex) to standard output or to the file of -o.\n"
    "Without -q the matches are self matches of the index (position1 < position2),\n"
    "with -q between the index and the query sequences.\n"
    "  -l n           minimum match length (default 20)\n"
    "  -k n           seed length of the k-mer hash, at most n of -l (default min(l, 12))\n"
    "  -q file...     query sequence files (FASTA, GenBank, EMBL, plain or gzip),\n"
    "                 or the name of one index (its .prj file exists)\n"
    "  -d             direct matches (the default when -p is not given)\n"
    "  -p             palindromic matches: the second instance is the reverse\n"
    "                 complement (DNA alphabets only)\n"
    "  -h k           also matches with 1..k mismatches: two exact matches on one\n"
    "                 diagonal joined over the mismatches between them (distance -m)\n"
    "  -e k           also matches with edit distance 1..k: two exact matches at most\n"
    "                 k diagonals and 2k+2 symbols apart joined (distance = the edit\n"
    "                 distance of the two joined substrings)\n"
    "  -absolute      absolute positions instead of sequence number and position\n"
    "  -noscore       no score column\n"
    "  -noidentity    no identity column\n"
    "  -largeheading text, -smallheading text\n"
    "                 heading lines (text is one word; '_' is written as a blank)\n"
    "  -order 1|2     order of the match lines: by position1 or by position2 (default 2)\n"
    "  -maxmatches n  write only the first n matches of that order (0: all; default 0)\n"
    "  -o file        output file (default standard output)\n"
    "The \"# args=\" line records -q, -d, -p, -l, -h, -e, -absolute, -noscore,\n"
    "-noidentity and the index name as given.\n";

// The parsed command line. main fills it completely before run starts, and from then on it is only
// read.
struct Settings {
  std::uint32_t leastlength = 20;
  std::uint32_t seedlength = 0;  // 0: min(leastlength, 12)
  std::vector<std::string> queryfiles;
  // Direct matches are searched when this is set or when palindromic is not, so leaving both false
  // still gives direct matches; with -p alone only palindromic ones are searched.
  bool direct = false;
  bool palindromic = false;
  std::uint32_t hamming = 0;  // 0: no
  std::uint32_t edit = 0;     // 0: no
  bool absolute = false;
  bool noscore = false;
  bool noidentity = false;
  std::string largeheading, smallheading;
  // Separate flags, because a heading given as an empty word must still produce its heading line;
  // the strings alone could not tell that from no heading.
  bool haslargeheading = false, hassmallheading = false;
  std::uint32_t order = 2;
  // Applied after sorting, so it cuts the end of the chosen order and not the order of discovery;
  // 0 means no limit.
  std::uint64_t maxmatches = 0;
  std::string outfile;
  std::string indexname;
};

// A regular symbol: a code of the alphabet that is neither wildcard nor separator.
inline bool isregular(std::uint8_t c, std::uint32_t alphasize) {
  return c < alphasize && c < WILDCARD;
}

// An exact match between text1[start1..] and text2[start2..] (positions in
// the searched strings, which for palindromic matches is the reversed
// complement of the second sequences).
struct Hit {
  std::uint32_t start1, start2, length;
};

// Maximal exact matches of at least leastlength between text1 and text2 from
// the k-mer seeds of text1. With self true, text1 and text2 are the same
// string and only pairs with start1 < start2 are kept.
std::vector<Hit> findmaximalmatches(const std::uint8_t *text1, std::uint32_t len1,
                                    const std::uint8_t *text2, std::uint32_t len2,
                                    std::uint32_t alphasize, std::uint32_t k,
                                    std::uint32_t leastlength, bool self) {
  // The keys are views into text1 and not copies, so text1 must stay in place and unchanged while
  // the table is in use.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> seeds;
  auto kmerat = [](const std::uint8_t *t, std::uint32_t p, std::uint32_t k) {
    return std::string_view(reinterpret_cast<const char *>(t) + p, k);
  };
  // Length of the run of regular symbols starting at each position, capped at k.
  auto regularrun = [alphasize, k](const std::uint8_t *t, std::uint32_t len) {
    // One entry more than the text, and it stays 0, so that run[p + 1] can be read at the last
    // position.
    std::vector<std::uint32_t> run(len + 1, 0);
    // Going backwards lets each entry build on its right neighbour. With k = 3 and a wildcard at
    // position 2 of 7 symbols the entries are 2 1 0 3 3 2 1, so exactly the positions 3 and 4 can
    // start a seed.
    for (std::uint32_t p = len; p-- > 0;) {
      run[p] = isregular(t[p], alphasize) ? std::min(run[p + 1] + 1, k) : 0;
    }
    return run;
  };
  std::vector<std::uint32_t> run1 = regularrun(text1, len1);
  // Positions are entered in ascending order; the self comparison below depends on that when it
  // leaves a list early.
  for (std::uint32_t p = 0; p + k <= len1; p++) {
    if (run1[p] == k) {
      seeds[kmerat(text1, p, k)].push_back(p);
    }
  }
  std::vector<std::uint32_t> run2 = self ? run1 : regularrun(text2, len2);
  // Equal codes count only if they are regular: two wildcards or two separators never match, which
  // also stops a match from running over a sequence border.
  auto same = [&](std::uint32_t p1, std::uint32_t p2) {
    return text1[p1] == text2[p2] && isregular(text1[p1], alphasize);
  };
  std::vector<Hit> hits;
  for (std::uint32_t q = 0; q + k <= len2; q++) {
    if (run2[q] != k) {
      continue;
    }
    auto found = seeds.find(kmerat(text2, q, k));
    if (found == seeds.end()) {
      continue;
    }
    for (std::uint32_t p : found->second) {
      if (self && p >= q) {
        break;  // positions ascend
      }
      // Every maximal match is reported once, from its leftmost seed. With k = 3, a match of
      // length 5 at (10, 40) has seeds at offsets 0, 1 and 2; the last two see equal symbols to
      // their left and are skipped. For self matches p < q implies p - 1 < q - 1, so the leftmost
      // seed passes the order test as well.
      if (p > 0 && q > 0 && same(p - 1, q - 1)) {
        continue;  // not left maximal: found from an earlier seed
      }
      // The seed already proves the first k symbols equal, so only the extension to the right
      // needs comparing.
      std::uint32_t l = k;
      while (p + l < len1 && q + l < len2 && same(p + l, q + l)) {
        l++;
      }
      if (l >= leastlength) {
        hits.push_back({p, q, l});
      }
    }
  }
  return hits;
}

// Plain complement of a DNA code (a<->t, c<->g); other codes stay.
inline std::uint8_t complementcode(std::uint8_t c) {
  // Relies on the code order a, c, g, t = 0, 1, 2, 3, where 3 - c swaps the partners. Wildcards
  // and separators are left alone, so they stay irregular in the reversed text.
  return c < 4 ? static_cast<std::uint8_t>(3 - c) : c;
}

// One of the two strings being compared. For a palindromic search text is the reversed complement,
// not the table stored in multiseq, so positions in it must be converted before they are reported.
struct Side {
  const Multiseq *multiseq;
  const std::uint8_t *text;  // the searched string
  std::uint32_t length;
};

// Collects the matches in memory, because sorting and the match limit need the whole set before
// the first line is printed. It holds references only, so the settings and both sequence sets must
// outlive it.
struct Writer {
  const Settings &settings;
  const Multiseq &db;
  const Multiseq &second;  // the query, or the database again
  bool query;
  std::uint32_t alphasize;
  std::vector<StoreMatch> matches;

  // Stores the match of db[pos1..pos1+len1-1] and second[pos2..pos2+len2-1]
  // unless it crosses a sequence border.
  void add(std::uint32_t pos1, std::uint32_t len1, std::uint32_t pos2, std::uint32_t len2,
           std::int32_t distance, bool palindromic) {
    // Both ends of each instance are resolved to a sequence number. A match is kept only if the
    // two ends agree on each side; a position that cannot be resolved drops the match silently.
    // Positions must be given in the original sequences, never in the reversed complement.
    Seqrelpos a{}, b{}, aend{}, bend{};
    if (getseqnumrelpos(db, &a, pos1) != 0 || getseqnumrelpos(db, &aend, pos1 + len1 - 1) != 0 ||
        getseqnumrelpos(second, &b, pos2) != 0 ||
        getseqnumrelpos(second, &bend, pos2 + len2 - 1) != 0 || a.seqnum != aend.seqnum ||
        b.seqnum != bend.seqnum) {
      return;
    }
    StoreMatch m;
    // A palindromic self match carries two flags, the general palindromic one and the self one; a
    // palindromic query match carries the query flag and the general one.
    m.flag = (query ? MATCHQUERY : 0U) |
             (palindromic ? (MATCHPALINDROMIC | (query ? 0U : MATCHSELFPALINDROMIC)) : 0U);
    // The sign tells the kind of match: 0 is exact, a negative value counts mismatches, a positive
    // value is an edit distance.
    m.distance = distance;
    m.position1 = pos1;
    m.length1 = len1;
    m.position2 = pos2;
    m.length2 = len2;
    m.seqnum1 = a.seqnum;
    m.relpos1 = a.relpos;
    m.seqnum2 = b.seqnum;
    m.relpos2 = b.relpos;
    // Expected number of chance matches of this quality: search space times
    // the probability of the matching symbols.
    std::uint32_t effective =
        std::min(len1, len2) -
        std::min(std::min(len1, len2), 2 * static_cast<std::uint32_t>(std::abs(distance)));
    // The lengths are converted before multiplying, so the product is not limited to 32 bits. Two
    // totals of 1000, an alphabet size of 4 and 10 effective symbols give 1000000 / 4^10, about
    // 0.95.
    m.evalue = static_cast<double>(db.totallength) * static_cast<double>(second.totallength) *
               std::pow(static_cast<double>(alphasize < 2 ? 2 : alphasize),
                        -static_cast<double>(effective));
    matches.push_back(m);
  }
};

// Edit-distance storage that grows with the longest pattern asked for.
struct Growingbitvdist {
  Bitvdist record;
  std::uint32_t maxlength = 0;
};

// Joins pairs of exact hits (sorted by start1) that lie close together into
// matches with mismatches (hamming) or edits; adds them to the writer.
void joinhits(std::vector<Hit> &hits, const Side &s1, const Side &s2, const Settings &settings,
              Writer &writer, bool palindromic, Growingbitvdist *bitvdist) {
  std::sort(hits.begin(), hits.end(), [](const Hit &x, const Hit &y) {
    return x.start1 != y.start1 ? x.start1 < y.start1 : x.start2 < y.start2;
  });
  // The two options cannot both be set here, since run rejects that, so one of them supplies the
  // limit k.
  std::uint32_t k = settings.hamming != 0 ? settings.hamming : settings.edit;
  // The largest allowed gap on either side between the two hits: for k = 2 it is 3 symbols with
  // mismatches and 6 with edits.
  std::uint32_t maxgap = settings.hamming != 0 ? k + 1 : 2 * k + 2;
  for (std::size_t i = 0; i < hits.size(); i++) {
    const Hit &a = hits[i];
    std::uint32_t end1 = a.start1 + a.length, end2 = a.start2 + a.length;
    // The sort by start1 allows the scan to stop at the first hit that starts too far to the
    // right; all later ones start at least as far.
    for (std::size_t j = i + 1; j < hits.size() && hits[j].start1 <= end1 + maxgap; j++) {
      const Hit &b = hits[j];
      // The second hit must follow the first without overlap in both strings and lie within the
      // gap limit in the second one too. The order by start1 says nothing about start2, so this
      // skips the pair instead of ending the scan.
      if (b.start1 < end1 || b.start2 < end2 || b.start2 > end2 + maxgap) {
        continue;
      }
      std::uint32_t gap1 = b.start1 - end1, gap2 = b.start2 - end2;
      // The joined match runs from the start of the first hit to the end of the second. Hits (100,
      // 400) of length 20 and (121, 421) of length 15 leave a gap of 1 on both sides and give a
      // length of 36 on both.
      std::uint32_t len1 = b.start1 + b.length - a.start1;
      std::uint32_t len2 = b.start2 + b.length - a.start2;
      const std::uint8_t *u = s1.text + a.start1;
      const std::uint8_t *v = s2.text + a.start2;
      bool separator = false;
      // A gap that contains a separator would join pieces of different sequences, so such pairs
      // are dropped before any distance is computed.
      for (std::uint32_t p = 0; p < gap1; p++) separator |= s1.text[end1 + p] == SEPARATOR;
      for (std::uint32_t p = 0; p < gap2; p++) separator |= s2.text[end2 + p] == SEPARATOR;
      if (separator) {
        continue;
      }
      std::int32_t distance;
      if (settings.hamming != 0) {
        // Mismatches keep both instances equally long, so the hits must lie on one diagonal; this
        // also makes len1 equal to len2 for the loop below.
        if (gap1 != gap2) {
          continue;
        }
        std::uint32_t mismatches = 0;
        for (std::uint32_t p = 0; p < len1; p++) {
          // Equal but irregular symbols, such as two wildcards, count as mismatches, in line with
          // the exact search.
          if (u[p] != v[p] || !isregular(u[p], writer.alphasize)) mismatches++;
        }
        if (mismatches == 0 || mismatches > k) {
          continue;
        }
        distance = -static_cast<std::int32_t>(mismatches);
      } else {
        // The record is sized by the shorter of the two strings. When it is too small it is
        // released and set up again for twice the needed length, so 300 symbols against a limit of
        // 256 give 600, and slowly growing lengths do not force a new setup each time.
        std::uint32_t shorter = std::min(len1, len2);
        if (shorter > bitvdist->maxlength) {
          freebitvdist(&bitvdist->record);
          bitvdist->maxlength = 2 * shorter;
          initbitvdist(&bitvdist->record, writer.alphasize, bitvdist->maxlength);
        }
        // No separate diagonal test is needed: the edit distance is at least the difference of the
        // two lengths, so hits more than k diagonals apart fail the limit below.
        std::uint32_t d = bitvdistance(&bitvdist->record, writer.alphasize, u, len1, v, len2);
        if (d == 0 || d > k) {
          continue;
        }
        distance = static_cast<std::int32_t>(d);
      }
      // Turns the start in the reversed complement into the start of the same stretch in the
      // original text, which is where the sequence numbers are looked up.
      std::uint32_t pos2 = palindromic ? s2.length - (a.start2 + len2) : a.start2;
      writer.add(a.start1, len1, pos2, len2, distance, palindromic);
    }
  }
}

// Runs the direct and palindromic searches into one writer, then sorts, cuts and prints. Nothing
// reaches out before all matches are known.
int writematches(const Settings &settings, const Multiseq &db, const Multiseq &second, bool query,
                 const Alphabet &alpha, std::FILE *out) {
  std::uint32_t alphasize = alpha.mapsize;
  std::uint32_t k = settings.seedlength != 0 ? settings.seedlength
                                             : std::min<std::uint32_t>(settings.leastlength, 12);
  Writer writer{settings, db, second, query, alphasize, {}};
  Side s1{&db, db.tistab, db.totallength};
  Growingbitvdist bitvdist;
  bitvdist.maxlength = 256;
  initbitvdist(&bitvdist.record, alphasize, bitvdist.maxlength);
  bool direct = settings.direct || !settings.palindromic;
  if (direct) {
    Side s2{&second, second.tistab, second.totallength};
    // Without a query both sides are the same text, and the last argument then keeps each pair
    // once and leaves out the trivial match of the text with itself.
    std::vector<Hit> hits = findmaximalmatches(s1.text, s1.length, s2.text, s2.length, alphasize, k,
                                               settings.leastlength, !query);
    for (const Hit &h : hits) {
      writer.add(h.start1, h.length, h.start2, h.length, 0, false);
    }
    if (settings.hamming != 0 || settings.edit != 0) {
      joinhits(hits, s1, s2, settings, writer, false, &bitvdist);
    }
  }
  if (settings.palindromic) {
    // The reversed complement of the second sequences; a hit at rc position
    // q of length l is the original stretch ending at length - 1 - q.
    std::vector<std::uint8_t> rc(second.totallength);
    // Read backwards and complemented in one pass. Separators move to their mirrored positions, so
    // sequence borders still stop matches.
    for (std::uint32_t p = 0; p < second.totallength; p++) {
      rc[p] = complementcode(second.tistab[second.totallength - 1 - p]);
    }
    Side s2{&second, rc.data(), second.totallength};
    // The self restriction is off even without a query, because the second text differs from the
    // first and its positions are not comparable until converted.
    std::vector<Hit> hits = findmaximalmatches(s1.text, s1.length, s2.text, s2.length, alphasize, k,
                                               settings.leastlength, false);
    std::vector<Hit> kept;
    for (const Hit &h : hits) {
      // With a total length of 100, a hit at position 10 of length 20 covers the original
      // positions 70 to 89, so pos2 is 100 - 30 = 70.
      std::uint32_t pos2 = second.totallength - (h.start2 + h.length);
      // In a self comparison each palindromic match also turns up with its two instances
      // exchanged; this keeps one of them. Equality is allowed, for a stretch that is its own
      // reverse complement.
      if (query || h.start1 <= pos2) {
        writer.add(h.start1, h.length, pos2, h.length, 0, true);
        // The hit is kept with its unconverted start, since joinhits works in the coordinates of
        // the reversed text.
        kept.push_back(h);
      }
    }
    if (settings.hamming != 0 || settings.edit != 0) {
      // Marks where the joined matches begin, so that the filter below leaves the direct and exact
      // palindromic ones alone.
      std::size_t before = writer.matches.size();
      joinhits(kept, s1, s2, settings, writer, true, &bitvdist);
      if (!query) {
        // Keep position1 <= position2 for the joined palindromic self matches too.
        auto from = writer.matches.begin() + static_cast<std::ptrdiff_t>(before);
        writer.matches.erase(
            std::remove_if(from, writer.matches.end(),
                           [](const StoreMatch &m) { return m.position1 > m.position2; }),
            writer.matches.end());
      }
    }
  }
  freebitvdist(&bitvdist.record);
  std::vector<StoreMatch> &ms = writer.matches;
  // Ties on both positions keep the order in which matches were added, for instance direct before
  // palindromic.
  if (settings.order == 1) {
    std::stable_sort(ms.begin(), ms.end(), [](const StoreMatch &x, const StoreMatch &y) {
      return x.position1 != y.position1 ? x.position1 < y.position1 : x.position2 < y.position2;
    });
  } else {
    std::stable_sort(ms.begin(), ms.end(), [](const StoreMatch &x, const StoreMatch &y) {
      return x.position2 != y.position2 ? x.position2 < y.position2 : x.position1 < y.position1;
    });
  }
  // Has to follow the sort, otherwise the matches that survive would depend on the order of the
  // search.
  if (settings.maxmatches != 0 && ms.size() > settings.maxmatches) {
    ms.resize(settings.maxmatches);
  }

  // The arguments line, in the search tool's option words.
  std::string args;
  if (!settings.queryfiles.empty()) {
    args += "-q";
    for (const std::string &f : settings.queryfiles) {
      args += " " + f;
    }
    args += " ";
  }
  if (settings.direct || !settings.palindromic) args += "-d ";
  if (settings.palindromic) args += "-p ";
  args += "-l " + std::to_string(settings.leastlength) + " ";
  if (settings.hamming != 0) args += "-h " + std::to_string(settings.hamming) + " ";
  if (settings.edit != 0) args += "-e " + std::to_string(settings.edit) + " ";
  if (settings.absolute) args += "-absolute ";
  if (settings.noscore) args += "-noscore ";
  if (settings.noidentity) args += "-noidentity ";
  args += settings.indexname;

  Matchdisplay display;
  // Uses the same rule for direct matches as the search and the arguments line; the three places
  // must change together.
  display.showmode =
      (settings.direct || !settings.palindromic ? SHOWDIRECT : 0U) |
      (settings.palindromic ? SHOWPALINDROMIC : 0U) | (settings.absolute ? SHOWABSOLUTE : 0U) |
      (settings.noscore ? SHOWNOSCORE : 0U) | (settings.noidentity ? SHOWNOIDENTITY : 0U);
  setdbcolumnwidths(display.columnwidths, db);
  if (query) {
    setquerycolumnwidths(display.columnwidths, second);
  }
  std::fprintf(out, "# args=%s\n", args.c_str());
  if (settings.haslargeheading) {
    std::fprintf(out, "# largeheading=%s\n", settings.largeheading.c_str());
  }
  if (settings.hassmallheading) {
    std::fprintf(out, "# smallheading=%s\n", settings.smallheading.c_str());
  }
  for (const StoreMatch &m : ms) {
    echomatch(out, display, m);
  }
  return 0;
}

// Reads the query files into multiseq, over the database alphabet.
int readqueryfiles(const Settings &settings, const Alphabet &alpha, Multiseq &multiseq) {
  initmultiseq(multiseq);
  // The names are stored by index in allfiles, so the count is checked before the first one is
  // written.
  if (settings.queryfiles.size() > MAXNUMBEROFFILES) {
    return reporterror(-1, "too many query files");
  }
  for (std::size_t i = 0; i < settings.queryfiles.size(); i++) {
    multiseq.allfiles[i] = trackedcopy(settings.queryfiles[i].c_str());
  }
  multiseq.numoffiles = static_cast<std::uint32_t>(settings.queryfiles.size());
  return readmultiplefiles(true, false, nullptr, alpha, multiseq.numoffiles, multiseq, nullptr);
}

// Loads the index and the optional query, writes the matches, and releases everything on a common
// path at the end. After the early returns, rc holds the first failure, and later steps either
// depend on it being 0 or leave it as it is.
int run(const Settings &settings) {
  if (settings.hamming != 0 && settings.edit != 0) {
    return reporterror(-1, "options -h and -e exclude each other");
  }
  Virtualtree dbindex;
  initvirtualtree(dbindex);
  if (mapvirtualtree(dbindex, settings.indexname.c_str(), TISTAB | DESTAB | SSPTAB) != 0) {
    (void)freevirtualtree(dbindex);
    return -1;
  }
  if (settings.palindromic && !isdnaalphabet(dbindex.alpha)) {
    (void)freevirtualtree(dbindex);
    return reporterror(-1, "option -p needs an index over a DNA alphabet");
  }
  // Both query holders are initialised although at most one gets filled, so that the cleanup at
  // the end can release both unconditionally.
  Virtualtree queryindex;
  initvirtualtree(queryindex);
  Multiseq queryseqs;
  initmultiseq(queryseqs);
  const Multiseq *second = &dbindex.multiseq;
  int rc = 0;
  // Only a single name can stand for an index; as soon as several are given, all of them are read
  // as sequence files.
  if (settings.queryfiles.size() == 1 && indexfileexists(settings.queryfiles[0].c_str(), "prj")) {
    rc = mapvirtualtree(queryindex, settings.queryfiles[0].c_str(), TISTAB | DESTAB | SSPTAB);
    if (rc == 0) {
      // Symbols are compared by their codes, so the query index must use the same alphabet. Query
      // files need no such test, as they are read with the alphabet of the database.
      rc = cmpalpha(dbindex.alpha, queryindex.alpha);
    }
    second = &queryindex.multiseq;
  } else if (!settings.queryfiles.empty()) {
    rc = readqueryfiles(settings, dbindex.alpha, queryseqs);
    second = &queryseqs;
  }
  if (rc == 0) {
    // The output file is opened only after all input has loaded, so a bad index or query does not
    // touch an existing file. For standard output the handle stays empty and nothing is closed
    // below.
    Openfile outfile(settings.outfile.empty() ? nullptr
                                              : createfilehandle(settings.outfile.c_str(), "wb"));
    std::FILE *out = settings.outfile.empty() ? stdout : outfile.get();
    if (out == nullptr) {
      rc = -1;
    }
    if (rc == 0) {
      rc = writematches(settings, dbindex.multiseq, *second, !settings.queryfiles.empty(),
                        dbindex.alpha, out);
    }
    // The flush forces buffered output out first; without it a full disk could go unnoticed by the
    // error flag.
    if (rc == 0 && (std::fflush(out) != 0 || std::ferror(out) != 0)) {
      rc = reporterror(-1, "cannot write matches to \"%s\"",
                       settings.outfile.empty() ? "standard output" : settings.outfile.c_str());
    }
    // Closing can itself report a write error, so its result counts, but it does not replace an
    // earlier failure.
    if (outfile && outfile.close() != 0 && rc == 0) {
      rc = -1;
    }
  }
  freemultiseq(queryseqs);
  (void)freevirtualtree(queryindex);
  if (freevirtualtree(dbindex) != 0 && rc == 0) {
    rc = -1;
  }
  return rc;
}

// Accepts a decimal number that fills the whole word and fits in 32 bits, and with positive set
// also rejects 0. On failure value is left unchanged.
bool readnumber(const char *word, std::uint64_t *value, bool positive) {
  char *end = nullptr;
  // strtoull reports overflow through errno but does not clear it on success, so an old value
  // would look like an error.
  errno = 0;
  unsigned long long v = std::strtoull(word, &end, 10);
  // The minus sign needs its own test because strtoull accepts it and wraps the result to an
  // unsigned value.
  if (end == word || *end != '\0' || errno != 0 || word[0] == '-' || (positive && v == 0) ||
      v > 0xffffffffULL) {
    return false;
  }
  *value = v;
  return true;
}

// A letter must follow the dash, so a lone \"-\" or a word such as \"-5\" is not taken for an
// option.
bool isoptionword(const char *word) {
  return word[0] == '-' &&
         ((word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z'));
}

// Replaces every underscore, so my_heading becomes \"my heading\"; a heading cannot contain a
// literal underscore.
std::string blanksfromunderscores(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

}  // namespace

// Parses options up to the last word, which is the index name, checks what the options require of
// each other, and calls run. Errors go to standard error with exit status 1.
int main(int argc, char *argv[]) {
  Settings s;
  if (argc == 2 && std::strcmp(argv[1], "-help") == 0) {
    std::printf(usagetext, argv[0]);
    return 0;
  }
  auto usage = [&]() {
    std::fprintf(stderr, usagetext, argv[0]);
    return 1;
  };
  auto bad = [&](const char *what, const char *word) {
    std::fprintf(stderr, "%s: %s \"%s\"\n", argv[0], what, word);
    return 1;
  };
  int i = 1;
  for (; i < argc - 1 && isoptionword(argv[i]); i++) {
    std::string opt = argv[i];
    // An option may take a value only if the index name still remains after it: in \"-l 20 idx\"
    // the 20 is a value, in \"-l idx\" the idx is not, and the usage text is shown.
    bool hasvalue = i + 2 < argc;  // the last word is the index name
    std::uint64_t v = 0;
    if ((opt == "-l" || opt == "-k" || opt == "-h" || opt == "-e") && hasvalue) {
      if (!readnumber(argv[++i], &v, true)) {
        return bad("option needs a positive number, not", argv[i]);
      }
      auto value = static_cast<std::uint32_t>(v);
      (opt == "-l"   ? s.leastlength
       : opt == "-k" ? s.seedlength
       : opt == "-h" ? s.hamming
                     : s.edit) = value;
    } else if (opt == "-q" && hasvalue) {
      // Takes words until the next option or until only the index name is left: \"-q a b idx\"
      // stores a and b and stops before idx. A repeated -q adds to the list.
      while (i + 2 < argc && !isoptionword(argv[i + 1])) {
        s.queryfiles.emplace_back(argv[++i]);
      }
    } else if (opt == "-d") {
      s.direct = true;
    } else if (opt == "-p") {
      s.palindromic = true;
    } else if (opt == "-absolute") {
      s.absolute = true;
    } else if (opt == "-noscore") {
      s.noscore = true;
    } else if (opt == "-noidentity") {
      s.noidentity = true;
    } else if (opt == "-largeheading" && hasvalue) {
      s.largeheading = blanksfromunderscores(argv[++i]);
      s.haslargeheading = true;
    } else if (opt == "-smallheading" && hasvalue) {
      s.smallheading = blanksfromunderscores(argv[++i]);
      s.hassmallheading = true;
    } else if (opt == "-order" && hasvalue) {
      if (!readnumber(argv[++i], &v, true) || v > 2) {
        return bad("option -order needs 1 or 2, not", argv[i]);
      }
      s.order = static_cast<std::uint32_t>(v);
    } else if (opt == "-maxmatches" && hasvalue) {
      if (!readnumber(argv[++i], &v, false)) {
        return bad("option -maxmatches needs a number, not", argv[i]);
      }
      s.maxmatches = v;
    } else if (opt == "-o" && hasvalue) {
      s.outfile = argv[++i];
    } else {
      return usage();
    }
  }
  // Exactly one word must remain. This catches a missing index name as well as extra words after
  // the options.
  if (i != argc - 1) {
    return usage();
  }
  s.indexname = argv[i];
  // Every match is found from a seed of k equal symbols, so a seed longer than the minimum length
  // would miss the matches shorter than k. The unset value 0 passes and gets its default later.
  if (s.seedlength > s.leastlength) {
    return bad("the seed length must not exceed the minimum length", argv[i]);
  }
  if (s.indexname.find(' ') != std::string::npos) {
    return bad("an index name with a blank cannot stand in an arguments line", argv[i]);
  }
  for (const std::string &f : s.queryfiles) {
    if (f.find(' ') != std::string::npos) {
      return bad("a query file name with a blank cannot stand in an arguments line", f.c_str());
    }
  }
  if (run(s) != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0], errormessagebuffer());
    return 1;
  }
  // These checks come after run has released the indexes, the query and the output file; they are
  // reached only when run succeeded.
  checkspaceleak();
  checkmemorymaps();
  checkfilehandles();
  return 0;
}
