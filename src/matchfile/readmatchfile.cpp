#include "matchfile/readmatchfile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "index/multiseq.hpp"
#include "matches/echomatch.hpp"
#include "matchfile/matchfragment.hpp"
#include "matchfile/matchline.hpp"
#include "matchfile/queryindex.hpp"
#include "matchfile/quickmatchline.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/linereader.hpp"
#include "runtime/prefault.hpp"
#include "searchopt/argsline.hpp"
#include "searchopt/parsetarsil.hpp"

namespace ostrelin::engine {

namespace {

constexpr std::string_view argskey = "# args=";
constexpr std::string_view largeheadingkey = "# largeheading=";
constexpr std::string_view smallheadingkey = "# smallheading=";

// Releases the search parameters of the arguments line on every path.
struct Searchparametersowner {
  SearchParameters params;
  ~Searchparametersowner() { (void)freesearchparameters(params); }
};

// Output modes whose match lines lack what the chainer needs, in the order
// in which they are tested.
const char *refusedoutputmode(const SearchParameters &params) {
  const Matchdisplay &display = params.matchdisplay;
  if (display.showdesc.defined != 0) {
    return "with descriptions: use sequence numbers for output";
  }
  if (display.showstring != 0) {
    return "with sequence content of the matches";
  }
  if ((params.searchkind & SEARCHINFO) != 0) {
    return "containing only the number of matches";
  }
  if ((display.showmode & SHOWNODIST) != 0) {
    return "without distance information";
  }
  if ((display.showmode & SHOWNOEVALUE) != 0) {
    return "without Evalues";
  }
  if ((display.showmode & SHOWFILE) != 0) {
    return "with filename";
  }
  return nullptr;
}

// The text after "# args=": split it, parse it with the search tool's rules,
// refuse output modes without the needed columns, copy the settings, map the
// database index and set up the query side.
int parseargsline(const char *text, std::size_t length, const char *matchfile,
                  std::FILE *echostream, MatchFileInfo &info, bool forthreading,
                  Showverbose showverbose) {
  Tracked<char> words(static_cast<std::uint32_t>(length + 1));
  std::memcpy(words.get(), text, length);
  words[length] = '\0';
  char *argv[MAXNUMOFARGS];
  char programname[] = "";
  argv[0] = programname;
  int argc = 0;
  if (splitargs(words.get(), static_cast<std::uint32_t>(length), MAXNUMOFARGS, &argc, argv + 1) !=
      0) {
    return -1;
  }
  auto owner = std::make_unique<Searchparametersowner>();
  SearchParameters &params = owner->params;
  int rc = parsetarsil(SEARCHMODE, argc, argv, nullptr, nullptr, nullptr, params);
  if (rc < 0) {
    return -1;
  }
  if (rc == 2) {
    return 1;  // the exclusion table was listed: the run ends here
  }
  if (rc > 0) {
    // Help or version text was asked for: no search, so no matches either.
    return reporterror(-1, "cannot parse matchfile \"%s\" %s", matchfile,
                       "with an argument line that asks for help or the version");
  }
  if (const char *refused = refusedoutputmode(params); refused != nullptr) {
    return reporterror(-1, "cannot parse matchfile \"%s\" %s", matchfile, refused);
  }
  if (echostream != nullptr) {
    Trackedstring written;
    if (procargs(written, ARGSWRITING, argc, argv, params.indexname) != 0) {
      return -1;
    }
    if (writeargsline(nullptr, echostream, written.get(), 0, nullptr) != 0) {
      return -1;
    }
    if (procargs(params.argsline, ARGSSTORING, argc, argv, params.indexname) != 0) {
      return -1;
    }
  }
  info.searchkind = params.searchkind;
  info.numofqueryfiles = params.numofqueryfiles;
  info.transnum = params.transnum;
  info.xdropbelow = params.xdropbelow;
  info.smapfile = params.smapfile == nullptr ? Trackedstring() : trackedcopy(params.smapfile);
  const char *queryfiles[MAXNUMBEROFQUERYFILES];
  for (std::uint32_t i = 0; i < info.numofqueryfiles; i++) {
    info.queryfiles[i] = trackedcopy(params.queryfiles[i]);
    queryfiles[i] = info.queryfiles[i].get();
  }
  info.matchdisplay = params.matchdisplay;
  // These belong to the search parameters, which are released below.
  info.matchdisplay.selectionbundle = nullptr;
  const std::uint32_t demand =
      forthreading ? (TISTAB | OISTAB | DESTAB | SSPTAB) : (DESTAB | SSPTAB);
  if (mapvirtualtree(info.dbvirtualtree, params.indexname, demand) != 0) {
    return -1;
  }
  if (info.numofqueryfiles == 0 && info.dbvirtualtree.sixframetransnum != 0) {
    info.transnum = info.dbvirtualtree.sixframetransnum;
  }
  setdbcolumnwidths(info.matchdisplay.columnwidths, info.dbvirtualtree.multiseq);
  if (showverbose != nullptr) {
    if (showvirtualtree(info.dbvirtualtree, params.indexname, showverbose) != 0) {
      return -1;
    }
    if (info.numofqueryfiles > 0) {
      showverbose("read query matches");
    } else if ((info.searchkind & SEARCHSUPERMAX) != 0) {
      showverbose("read supermaximal self matches");
    } else if ((info.searchkind & SEARCHMUM) != 0) {
      showverbose("read maximal unique matches");
    } else {
      showverbose("read self matches");
    }
  }
  bool queryisindex = false;
  if (queryindex(info.matchdisplay, info.numofqueryfiles, params.indexname, true,
                 info.transnum != 0, info.smapfile.get(), queryfiles, forthreading,
                 info.dbvirtualtree, info.sixframevirtualtree, info.queryvirtualtree, &queryisindex,
                 showverbose) != 0) {
    return -1;
  }
  return 0;
}

// Mode character -> flag bits: self comparison, comparison with a query.
bool modeflag(char mode, bool withquery, std::uint32_t *flag) {
  switch (mode) {
    case 'D':
    case 'F':
      *flag = withquery ? MATCHQUERY : 0;
      return true;
    case 'G':
      *flag = MATCHFRAMEBITB | (withquery ? MATCHQUERY : 0);
      return true;
    case 'H':
      *flag = MATCHFRAMEBITA | (withquery ? MATCHQUERY : 0);
      return true;
    case 'I':
      *flag = MATCHFRAMEBITA | MATCHFRAMEBITB | (withquery ? MATCHQUERY : 0);
      return true;
    case 'P':
      *flag = MATCHPALINDROMIC | (withquery ? MATCHQUERY : MATCHSELFPALINDROMIC);
      return true;
    default:
      return false;
  }
}

// The state of one reading: the file, the line number, what was seen.
class Matchfilereader {
 public:
  Matchfilereader(std::FILE *echostream, MatchFileInfo &info, const char *matchfile,
                  const Matchfilter &filter, bool forthreading, Showverbose showverbose)
      : echostream_(echostream),
        info_(info),
        matchfile_(matchfile),
        filter_(filter),
        forthreading_(forthreading),
        showverbose_(showverbose) {}

  // One line without its newline (line[length] is a terminator; a last line
  // without newline is a line too). 0 or negative.
  int processline(const char *line, std::size_t length) {
    linenum_++;
    const std::string_view text(line, length);
    if (length > 0 && line[0] == '#') {
      return headerline(text);
    }
    if (!argsseen_) {
      return reporterror(-2, "matchfile \"%s\", line %lu: argument line \"%s...\" %s", matchfile_,
                         linenum_, argskey.data(), "is missing");
    }
    if (Quickmatch q; quick_ && quickmatchline(line, length, quicklayout_, &q)) {
      keepfragment(matchfragment(q.position1, q.length1, q.position2, q.length2, q.distance,
                                 info_.weightfactor));
      return 0;
    }
    return matchline(line, length);
  }

  // At the end of the file: the arguments line must have been there.
  int finish() {
    if (!argsseen_) {
      return reporterror(-2, "matchfile \"%s\", line %lu: argument line \"%s...\" %s", matchfile_,
                         linenum_ + 1, argskey.data(), "is missing");
    }
    return 0;
  }

 private:
  int headerline(std::string_view text) {
    if (text.starts_with(argskey)) {
      if (argsseen_) {
        return reporterror(-2, "matchfile \"%s\", line %lu: argument line \"%s...\" %s", matchfile_,
                           linenum_, argskey.data(), "already occurred");
      }
      argsseen_ = true;
      const std::string_view value = text.substr(argskey.size());
      info_.argsline = copyvalue(value);
      if (int rc = parseargsline(value.data(), value.size(), matchfile_, echostream_, info_,
                                 forthreading_, showverbose_);
          rc != 0) {
        return rc > 0 ? rc : -2;
      }
      return cachesequences();
    }
    if (text.starts_with(largeheadingkey)) {
      if (info_.largeheading) {
        return reporterror(-2, "matchfile \"%s\", line %lu: %s", matchfile_, linenum_,
                           "largeheading already occurred");
      }
      info_.largeheading = copyvalue(text.substr(largeheadingkey.size()));
      echoheading(largeheadingkey, info_.largeheading.get());
      return 0;
    }
    if (text.starts_with(smallheadingkey)) {
      if (info_.smallheading) {
        return reporterror(-2, "cannot parse matchfile \"%s\" %s", matchfile_,
                           "smallheading already occurred");
      }
      info_.smallheading = copyvalue(text.substr(smallheadingkey.size()));
      echoheading(smallheadingkey, info_.smallheading.get());
      return 0;
    }
    return 0;  // a comment
  }

  static Trackedstring copyvalue(std::string_view value) {
    Trackedstring copy(static_cast<std::uint32_t>(value.size() + 1));
    std::memcpy(copy.get(), value.data(), value.size());
    copy[value.size()] = '\0';
    return copy;
  }

  void echoheading(std::string_view key, const char *value) {
    if (echostream_ != nullptr) {
      std::fprintf(echostream_, "%s%s\n", key.data(), value);
    }
  }

  // What every match line needs, fixed once the arguments are known.
  int cachesequences() {
    const Matchdisplay &display = info_.matchdisplay;
    absolute_ = (display.showmode & SHOWABSOLUTE) != 0;
    withscore_ = (display.showmode & SHOWNOSCORE) == 0;
    withidentity_ = (display.showmode & SHOWNOIDENTITY) == 0;
    withquery_ = info_.numofqueryfiles > 0;
    first_ = display.dbmultiseq;
    second_ = withquery_ ? display.querymultiseq : display.dbmultiseq;
    extraflag_ = 0;
    if (info_.xdropbelow != 0) {
      const std::int64_t x = info_.xdropbelow;
      extraflag_ |= static_cast<std::uint32_t>(x < 0 ? -x : x) & MATCHXDROPMASK;
    }
    if (info_.transnum != 0) {
      extraflag_ |= info_.transnum << MATCHTRANSNUMSHIFT;
    }
    // Fragments alone, no E-value and no filter: the common lines are read
    // straight into their fragments.
    quick_ = info_.fragmentsonly && info_.evaluesunused && !filter_;
    quicklayout_ = {absolute_, withscore_, withidentity_, first_, second_};
    return 0;
  }

  int cannotread(const char *what) {
    return reporterror(-2, "matchfile \"%s\", line %lu: %s", matchfile_, linenum_, what);
  }
  int negative(long value) {
    return reporterror(-2, "matchfile \"%s\", line %lu: negative value %ld not allowed", matchfile_,
                       linenum_, value);
  }
  // A value that a 32-bit field cannot hold would be stored as another one.
  int outofrange(long value) {
    return reporterror(-2, "matchfile \"%s\", line %lu: value %ld out of range", matchfile_,
                       linenum_, value);
  }
  // A non-negative 32-bit value: 0 or the failure.
  int checkunsigned(long value) {
    if (value < 0) {
      return negative(value);
    }
    if (static_cast<unsigned long>(value) > UINT32_MAX) {
      return outofrange(value);
    }
    return 0;
  }

  // A length: a positive 32-bit value. A match of length 0 has no last
  // position: its fragment would end before it starts, which the chainer
  // cannot order.
  int checklength(long value) {
    if (checkunsigned(value) != 0) {
      return -2;
    }
    if (value == 0) {
      return reporterror(-2, "matchfile \"%s\", line %lu: length 0 not allowed", matchfile_,
                         linenum_);
    }
    return 0;
  }
  // The last position of an instance must be a 32-bit position too: a
  // fragment whose end wrapped would end before it starts.
  int checklastposition(std::uint32_t position, std::uint32_t length) {
    const std::uint64_t last = std::uint64_t{position} + length - 1;
    if (last > UINT32_MAX) {
      return outofrange(static_cast<long>(last));
    }
    return 0;
  }

  // One instance: position (absolute) or sequence number and relative
  // position, converted into each other within multiseq.
  int instance(Matchlinetokens &tokens, const Multiseq &multiseq, const char *positionmissing,
               const char *pairmissing, std::uint32_t *position, std::uint32_t *seqnum,
               std::uint32_t *relpos) {
    if (absolute_) {
      long value;
      if (!tokens.readinteger(&value)) {
        return cannotread(positionmissing);
      }
      if (checkunsigned(value) != 0) {
        return -2;
      }
      *position = static_cast<std::uint32_t>(value);
      Seqrelpos pair;
      if (getseqnumrelpos(multiseq, &pair, *position) != 0) {
        return -2;
      }
      *seqnum = pair.seqnum;
      *relpos = pair.relpos;
      return 0;
    }
    long s, r;
    if (!tokens.readinteger(&s) || !tokens.readinteger(&r)) {
      return cannotread(pairmissing);
    }
    if (checkunsigned(s) != 0 || checkunsigned(r) != 0) {
      return -2;
    }
    *seqnum = static_cast<std::uint32_t>(s);
    *relpos = static_cast<std::uint32_t>(r);
    std::uint32_t start;
    if (getsequencestart(multiseq, *seqnum, &start) != 0) {
      return -2;
    }
    const std::uint64_t sum = std::uint64_t{start} + *relpos;
    if (sum > UINT32_MAX) {
      return outofrange(r);
    }
    *position = static_cast<std::uint32_t>(sum);
    return 0;
  }

  // The full reading of a match line (or of a line that is not one).
  [[gnu::noinline]] int matchline(const char *line, std::size_t length) {
    Matchlinetokens tokens(line, length);
    long value;
    if (!tokens.readinteger(&value)) {
      return 0;  // no number at the start: not a match line
    }
    // A match is written once: into the table, or (fragments only) read here
    // and kept as its fragment.
    StoreMatch local;
    StoreMatch *match = info_.fragmentsonly ? &local : appendstorematch(info_.matchtab);
    const std::uint32_t slot =
        info_.fragmentsonly ? info_.fragments.size() : info_.matchtab.nextfree - 1;
    if (checklength(value) != 0) {
      return -2;
    }
    match->length1 = static_cast<std::uint32_t>(value);
    if (instance(tokens, *first_, "cannot read position1", "cannot read seqnum1 and relpos1",
                 &match->position1, &match->seqnum1, &match->relpos1) != 0 ||
        checklastposition(match->position1, match->length1) != 0) {
      return -2;
    }
    char mode;
    if (!tokens.readcharacter(&mode)) {
      return cannotread("cannot read modechar");
    }
    if (!modeflag(mode, withquery_, &match->flag)) {
      return cannotread("modechar must be either D, P, F, G, H, or I");
    }
    match->flag |= extraflag_;
    if (!tokens.readinteger(&value)) {
      return cannotread("cannot read length2");
    }
    if (checklength(value) != 0) {
      return -2;
    }
    match->length2 = static_cast<std::uint32_t>(value);
    if (instance(tokens, *second_, "cannot read position2", "cannot read seqnum2 and relpos2",
                 &match->position2, &match->seqnum2, &match->relpos2) != 0 ||
        checklastposition(match->position2, match->length2) != 0) {
      return -2;
    }
    if (!tokens.readinteger(&value)) {
      return cannotread("cannot read distance");
    }
    if (value < INT32_MIN || value > INT32_MAX) {
      return outofrange(value);
    }
    match->distance = static_cast<std::int32_t>(value);
    if (!(info_.evaluesunused ? tokens.skipdouble() : tokens.readdouble(&match->evalue))) {
      return cannotread("cannot read Evalue");
    }
    if (withscore_ && !tokens.readinteger(&value)) {
      return cannotread("cannot read score");
    }
    if (withidentity_) {
      bool zero;
      if (!tokens.skipdouble(&zero)) {
        return cannotread("cannot read identity score");
      }
      if (zero) {
        match->flag |= MATCHZEROIDENTITY;
      }
    }
    match->matchidnumber = slot;
    const bool kept =
        !filter_ || filter_(match->length1, match->position1, match->length2, match->position2,
                            match->distance, match->evalue, match->flag);
    if (info_.fragmentsonly) {
      if (kept) {
        keepfragment(matchfragment(*match, info_.weightfactor));
      }
    } else if (!kept) {
      info_.matchtab.nextfree--;
    }
    return 0;
  }

  void keepfragment(const Fragment &fragment) {
    Trackedarray<Fragment> &fragments = info_.fragments;
    if (!fragments.empty() && fragments[fragments.size() - 1].startpos2 > fragment.startpos2) {
      info_.fragmentssorted = false;
    }
    fragments.append(STOREMATCHINCREMENT) = fragment;
  }

  std::FILE *echostream_;
  MatchFileInfo &info_;
  const char *matchfile_;
  const Matchfilter &filter_;
  bool forthreading_;
  Showverbose showverbose_;
  unsigned long linenum_ = 0;
  bool argsseen_ = false;
  bool absolute_ = false, withscore_ = true, withidentity_ = true, withquery_ = false;
  const Multiseq *first_ = nullptr;
  const Multiseq *second_ = nullptr;
  std::uint32_t extraflag_ = 0;
  bool quick_ = false;
  Quickmatchlayout quicklayout_;
};

// The table is sized once for the match lines the file is likely to hold
// (the lines of its first 64 kB scaled to its size, 2 % more; no match line is
// shorter than 14 bytes, which bounds the guess) and its pages made present at
// once, instead of growing it record block by record block, each growth a
// reallocation and every page a fault. Where the guess is short the table
// grows as usual from there.
template <typename Record>
void reservetable(Trackedarray<Record> &table, const char *text, std::size_t length,
                  std::uint64_t filesize) {
  const std::size_t sample = std::min<std::size_t>(length, std::size_t{1} << 16);
  const auto samplelines = static_cast<std::uint64_t>(std::count(text, text + sample, '\n'));
  std::uint64_t lines = static_cast<std::uint64_t>(
      static_cast<double>(samplelines) *
          (static_cast<double>(filesize) / static_cast<double>(sample)) * 1.02 +
      16);
  lines = std::min<std::uint64_t>(lines, filesize / 14 + 1);
  if (lines * sizeof(Record) > UINT32_MAX) {
    return;  // left to the growth, which refuses what does not fit
  }
  table.reserve(static_cast<std::uint32_t>(lines));
  prefault(table.get(), static_cast<std::size_t>(lines) * sizeof(Record));
}

// The header lines whose values the reader keeps: read whole, however long.
bool keptwhole(std::string_view start) {
  return start.starts_with(argskey) || start.starts_with(largeheadingkey) ||
         start.starts_with(smallheadingkey);
}

// Reads the open stream line by line in blocks of 256 kB (less for a smaller
// file), which stay in the second-level cache while their lines are parsed,
// and hands each line to the reader. The first block also sizes the
// match table. A line longer than the block is cut to the block's worth: the
// rest is read past and not kept (a comment or text costs no more, and a match
// line's columns are far within it), except for the header lines whose values
// are kept, for which the block grows. filesize: the size of the input. 0 or
// negative.
int readlines(std::FILE *file, const char *matchfile, std::uint64_t filesize, MatchFileInfo &info,
              Matchfilereader &reader) {
  std::size_t capacity = std::size_t{256} << 10;
  if (filesize > 0 && filesize < capacity) {
    capacity = std::max<std::size_t>(static_cast<std::size_t>(filesize) + 1, 4096);
  }
  Linereader lines(file, matchfile, {capacity, capacity, 1024});
  const int rc = lines.readlines(
      [&](std::string_view first) {
        if (info.fragmentsonly) {
          reservetable(info.fragments, first.data(), first.size(), filesize);
        } else {
          reservetable(info.matchtab, first.data(), first.size(), filesize);
        }
      },
      [&](std::string_view line, Linepart) { return reader.processline(line.data(), line.size()); },
      [](std::string_view start) { return keptwhole(start) ? Longline::keep : Longline::cut; });
  if (rc != 0) {
    return rc;
  }
  if (lines.empty()) {
    return reporterror(-2, "empty matchfile \"%s\"", matchfile);
  }
  return reader.finish();
}

// What an earlier reading stored is gone before the next one starts.
void forgetmatches(MatchFileInfo &info) {
  freestorematchtable(info.matchtab);
  info.fragments.reset();
  info.fragmentssorted = true;
  info.largeheading.reset();
  info.smallheading.reset();
  info.argsline.reset();
}

}  // namespace

MatchFileInfo::MatchFileInfo() {
  initvirtualtree(dbvirtualtree);
  initvirtualtree(queryvirtualtree);
  initvirtualtree(sparevirtualtree);
  initvirtualtree(sixframevirtualtree);
}

MatchFileInfo::~MatchFileInfo() { (void)freematchfileinfo(*this); }

int readmatchfile(std::FILE *echostream, MatchFileInfo &info, int, const char *const *,
                  const char *matchfile, const Matchfilter &filter, bool forthreading,
                  Showverbose showverbose) {
  if (matchfile == nullptr) {
    return reporterror(-1, "matches of a search in the same process cannot be read here");
  }
  forgetmatches(info);
  Inputfile input;
  if (input.open(matchfile) != 0) {
    return -1;
  }
  return readmatchfile(echostream, info, input, matchfile, filter, forthreading, showverbose);
}

int readmatchfile(std::FILE *echostream, MatchFileInfo &info, Inputfile &input,
                  const char *matchfile, const Matchfilter &filter, bool forthreading,
                  Showverbose showverbose) {
  forgetmatches(info);
  // fopen accepts a directory for reading; say so before the first read does.
  if (input.isdirectory()) {
    return reporterror(-1, "cannot open file \"%s\": %s", matchfile, std::strerror(EISDIR));
  }
  Matchfilereader reader(echostream, info, matchfile, filter, forthreading, showverbose);
  if (int rc = readlines(input.stream(), matchfile, input.size(), info, reader); rc != 0) {
    return rc;
  }
  return input.close() != 0 ? -1 : 0;
}

int freematchfileinfo(MatchFileInfo &info) {
  Virtualtree *trees[] = {&info.dbvirtualtree, &info.queryvirtualtree, &info.sparevirtualtree,
                          &info.sixframevirtualtree};
  for (int i = 0; i < 4; i++) {
    if (freevirtualtree(*trees[i]) != 0) {
      return -1 - i;
    }
  }
  for (auto &name : info.queryfiles) {
    name.reset();
  }
  freestorematchtable(info.matchtab);
  info.fragments.reset();
  info.smapfile.reset();
  info.largeheading.reset();
  info.smallheading.reset();
  info.argsline.reset();
  info.matchdisplay.dbmultiseq = nullptr;
  info.matchdisplay.querymultiseq = nullptr;
  info.matchdisplay.alphabet = nullptr;
  return 0;
}

}  // namespace ostrelin::engine
