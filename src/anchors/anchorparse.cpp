// What the readers of other aligners' formats share: splitting lines into
// fields, numbers, CIGAR lengths, and the parser's checks of the anchors it
// adds, its name tables and its errors.
#include "anchors/anchorparse.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace ostrelin::anchorparse {

// Keeps empty fields, so a line with n tabs gives n + 1 of them: "a\t\tb" gives "a", "" and "b",
// and an empty line gives one empty field. The fields are views into the line and last only as
// long as its text.
void splittabs(std::string_view line, std::vector<std::string_view> &fields) {
  // A byte loop: fields are short, and a search call for each costs more.
  fields.clear();
  const char *p = line.data();
  const char *const end = p + line.size();
  const char *start = p;
  for (; p != end; p++) {
    if (*p == '\t') {
      fields.emplace_back(start, static_cast<std::size_t>(p - start));
      start = p + 1;
    }
  }
  fields.emplace_back(start, static_cast<std::size_t>(end - start));
}

// A run of spaces and tabs counts as one separator and those at either end are dropped, so no
// field is empty and a blank line gives no fields.
void splitblanks(std::string_view line, std::vector<std::string_view> &fields) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      i++;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      i++;
    }
    if (i > start) {
      fields.push_back(line.substr(start, i - start));
    }
  }
}

// The whole field must be digits: trailing characters, a sign and a value beyond 64 bits all give
// false.
bool parseunsignedlong(std::string_view field, std::uint64_t &value) {
  if (field.empty() || field[0] < '0' || field[0] > '9') {
    return false;
  }
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

// A leading '-' is taken but a '+' is not, as std::from_chars has it.
bool parsesigned(std::string_view field, std::int64_t &value) {
  if (field.empty()) {
    return false;
  }
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

bool parsedouble(std::string_view field, double &value) {
  if (field.empty()) {
    return false;
  }
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // std::from_chars also reads "inf" and "nan", which the last test turns away; value has been
  // written by then.
  return ec == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

// Estimates the bytes one line takes, newline included, from the first 64 KiB. The caller divides
// by the result to reserve anchors: with a shortest line of 59 characters, 6000 bytes give 6000 /
// 60 + 1 = 101. A last line cut off at 64 KiB can only lower the result, which means more room.
std::size_t shortestline(std::string_view text) {
  Linereader lines(text.substr(0, std::min<std::size_t>(text.size(), 1 << 16)));
  std::string_view line;
  std::size_t shortest = SIZE_MAX;
  while (lines.next(line)) {
    shortest = std::min(shortest, line.size() + 1);
  }
  // The floor keeps a few blank or tiny lines from asking for more than about one anchor per 16
  // bytes, and the divisor from getting near zero.
  return std::max<std::size_t>(shortest, 16);
}

bool blankline(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Sums what the operations consume on each sequence: "5M2D3M1I" gives tlength 5 + 2 + 3 = 10 and
// qlength 5 + 3 + 1 = 9. On false the two lengths hold partial sums and must not be used.
bool cigarlengths(std::string_view cigar, std::uint64_t &tlength, std::uint64_t &qlength) {
  tlength = 0;
  qlength = 0;
  std::size_t i = 0;
  if (cigar.empty()) {
    return false;
  }
  while (i < cigar.size()) {
    std::uint64_t n = 0;
    const std::size_t start = i;
    while (i < cigar.size() && cigar[i] >= '0' && cigar[i] <= '9') {
      // Tested before each further digit, so n is at most 2^40 when multiplied by ten and cannot
      // wrap.
      if (n > (std::uint64_t{1} << 40)) {
        return false;
      }
      n = n * 10 + static_cast<std::uint64_t>(cigar[i] - '0');
      i++;
    }
    // An operation without a count stands for one: "M" is the same as "1M".
    if (i == start) {
      n = 1;
    }
    // Refuses a number with no operation after it, and an explicit count of zero.
    if (i == cigar.size() || n == 0) {
      return false;
    }
    switch (cigar[i]) {
      case 'M':
      case '=':
      case 'X':
        tlength += n;
        qlength += n;
        break;
      case 'D':
        tlength += n;
        break;
      case 'I':
        qlength += n;
        break;
      default:
        return false;
    }
    i++;
  }
  return true;
}

Parser::Parser(Anchorset &set_, const Readoptions &options_, std::string &message_)
    : set(set_), options(options_), message(message_) {}

// Only words the error for a field already refused: it parses again to tell text that is no number
// from a number too large, and reports every number as too large.
int Parser::badposition(std::uint64_t lineno, std::size_t column, std::string_view field,
                        bool allowfull) {
  std::uint64_t value;
  if (!parseunsigned(field, value)) {
    // The field is a view without a terminating NUL, hence the explicit length in the format.
    return fail(lineno, column, "not a position: \"%.*s\"", static_cast<int>(field.size()),
                field.data());
  }
  const std::uint64_t limit = std::uint64_t{UINT32_MAX} + (allowfull ? 1 : 0);
  return fail(lineno, column, "position %" PRIu64 " beyond %" PRIu64, value, limit);
}

int Parser::badcount(std::uint64_t lineno, std::size_t column, std::string_view field) {
  return fail(lineno, column, "not a non-negative integer: \"%.*s\"",
              static_cast<int>(field.size()), field.data());
}

int Parser::number(std::uint64_t lineno, std::size_t column, std::string_view field,
                   double &value) {
  if (!parsedouble(field, value)) {
    return fail(lineno, column, "not a number: \"%.*s\"", static_cast<int>(field.size()),
                field.data());
  }
  return 0;
}

// A new name gets the next free place in sequences, so numbers follow first appearance and the
// table stays right only while nothing else adds to or reorders that vector. The table holds its
// own copy of the name.
std::uint32_t Parser::Nametable::lookupslow(std::string_view name,
                                            std::vector<Sequence> &sequences) {
  if (auto it = index_.find(name); it != index_.end()) {
    return it->second;
  }
  const auto i = static_cast<std::uint32_t>(sequences.size());
  index_.emplace(std::string(name), i);
  sequences.push_back(Sequence{std::string(name), 0, false});
  return i;
}

namespace {

int setlength(Parser &parser, Sequence &sequence, std::uint64_t length, std::uint64_t lineno,
              std::size_t column) {
  // A length of exactly 2^32 is allowed, since its last position, 4294967295, still fits 32 bits.
  if (length > std::uint64_t{UINT32_MAX} + 1) {
    return parser.fail(lineno, column, "length %" PRIu64 " of \"%s\" beyond 2^32", length,
                       sequence.name.c_str());
  }
  if (sequence.lengthknown && sequence.length != length) {
    return parser.fail(lineno, column,
                       "length %" PRIu64 " of \"%s\" differs from %" PRIu64 " given before", length,
                       sequence.name.c_str(), sequence.length);
  }
  sequence.length = length;
  sequence.lengthknown = true;
  return 0;
}
}  // namespace

int Parser::targetlength(std::uint32_t t, std::uint64_t length, std::uint64_t lineno,
                         std::size_t column) {
  return setlength(*this, set.targets[t], length, lineno, column);
}

int Parser::querylength(std::uint32_t q, std::uint64_t length, std::uint64_t lineno,
                        std::size_t column) {
  return setlength(*this, set.queries[q], length, lineno, column);
}

// Takes zero-based intervals whose ends are inclusive, so an end equal to the length is already
// outside. All checks come before the first change, so a refused anchor leaves the set as it was.
int Parser::add(const Anchor &anchor, std::uint64_t tstart, std::uint64_t tend,
                std::uint64_t qstart, std::uint64_t qend, bool rcquery, std::size_t column) {
  if (tstart > tend || qstart > qend) {
    return fail(anchor.lineno, column, "empty or reversed interval");
  }
  if (tend > UINT32_MAX || qend > UINT32_MAX) {
    return fail(anchor.lineno, column, "position beyond %" PRIu32, UINT32_MAX);
  }
  const Sequence &t = set.targets[anchor.target];
  const Sequence &q = set.queries[anchor.query];
  if (t.lengthknown && tend >= t.length) {
    return fail(anchor.lineno, column, "end %" PRIu64 " beyond the length %" PRIu64 " of \"%s\"",
                tend + 1, t.length, t.name.c_str());
  }
  if (q.lengthknown && qend >= q.length) {
    return fail(anchor.lineno, column, "end %" PRIu64 " beyond the length %" PRIu64 " of \"%s\"",
                qend + 1, q.length, q.name.c_str());
  }
  // Query positions counted on the reverse strand are mirrored to the forward one at once if the
  // length is known: with length 100, 10..19 becomes 80..89. The new start waits in s because the
  // new end still needs the old qstart.
  if (rcquery && q.lengthknown) {
    const std::uint64_t s = q.length - 1 - qend;
    qend = q.length - 1 - qstart;
    qstart = s;
    rcquery = false;
  }
  // Without a length the mirroring is left to finish(). The index is taken before the anchor is
  // added, so it is this anchor's own.
  if (rcquery) {
    deferred_.push_back(static_cast<std::uint32_t>(set.anchors.size()));
  }
  if (anchor.target >= tmax_.size()) {
    tmax_.resize(set.targets.size(), 0);
  }
  if (anchor.query >= qmax_.size()) {
    qmax_.resize(set.queries.size(), 0);
  }
  // The maxima hold end + 1, the least length that fits the anchors. An end on the reverse strand
  // serves as well, as it too must lie below the length.
  tmax_[anchor.target] = std::max(tmax_[anchor.target], tend + 1);
  qmax_[anchor.query] = std::max(qmax_[anchor.query], qend + 1);
  // Copied once, straight into its place.
  Anchor &a = set.anchors.emplace_back(anchor);
  a.tstart = static_cast<std::uint32_t>(tstart);
  a.tend = static_cast<std::uint32_t>(tend);
  a.qstart = static_cast<std::uint32_t>(qstart);
  a.qend = static_cast<std::uint32_t>(qend);
  return 0;
}

namespace {
// Whether the sequences of a range fit those read before it: every length
// known before is known in the range and the same.
bool lengthsfit(const std::vector<Sequence> &before, const std::vector<Sequence> &range,
                const std::function<std::uint32_t(std::string_view)> &find) {
  for (const Sequence &s : range) {
    const std::uint32_t i = find(s.name);
    // A length known before but absent from the range also fails, because the range's anchors were
    // then never checked against it. A name new here always fits.
    if (i != UINT32_MAX && before[i].lengthknown &&
        !(s.lengthknown && s.length == before[i].length)) {
      return false;
    }
  }
  return true;
}

// Names of the range's sequences here (added when new, in the range's
// order), lengths the range gives and the largest ends seen.
std::vector<std::uint32_t> mergesequences(
    const std::vector<Sequence> &range, const std::vector<std::uint64_t> &rangemax,
    std::vector<Sequence> &sequences, std::vector<std::uint64_t> &max,
    const std::function<std::uint32_t(std::string_view)> &lookup) {
  std::vector<std::uint32_t> map(range.size());
  for (std::size_t l = 0; l < range.size(); l++) {
    // The lookup may add to sequences, so g is valid for it only from here on.
    const std::uint32_t g = map[l] = lookup(range[l].name);
    if (range[l].lengthknown && !sequences[g].lengthknown) {
      sequences[g].length = range[l].length;
      sequences[g].lengthknown = true;
    }
    if (g >= max.size()) {
      max.resize(sequences.size(), 0);
    }
    // rangemax grows only when anchors are added, so it can be shorter than the range's list of
    // names.
    if (l < rangemax.size()) {
      max[g] = std::max(max[g], rangemax[l]);
    }
  }
  return map;
}
}  // namespace

// Joins a separately parsed range to this parser, where lines is the number of lines before it.
// Ranges must come in input order, or names would be numbered and anchors placed differently from
// a single pass. False is returned before anything here has changed.
bool Parser::append(Parser &range, std::uint64_t lines) {
  const Anchorset &r = range.set;
  if (!lengthsfit(set.targets, r.targets, [&](std::string_view n) { return target_.find(n); }) ||
      !lengthsfit(set.queries, r.queries, [&](std::string_view n) { return query_.find(n); })) {
    return false;
  }
  const std::vector<std::uint32_t> tmap =
      mergesequences(r.targets, range.tmax_, set.targets, tmax_,
                     [&](std::string_view n) { return target_.lookup(n, set.targets); });
  const std::vector<std::uint32_t> qmap =
      mergesequences(r.queries, range.qmax_, set.queries, qmax_,
                     [&](std::string_view n) { return query_.lookup(n, set.queries); });
  // Taken before the range's anchors are added, to shift its indices: with 500 anchors here, the
  // range's deferred anchor 7 becomes 507.
  const auto first = static_cast<std::uint32_t>(set.anchors.size());
  for (const std::uint32_t i : range.deferred_) {
    deferred_.push_back(first + i);
  }
  // Likewise the old size of the CIGAR text, by which each copied offset moves.
  const std::size_t cigarbase = set.cigars.size();
  set.cigars.append(r.cigars);
  set.anchors.reserve(set.anchors.size() + r.anchors.size());
  for (const Anchor &l : r.anchors) {
    Anchor &a = set.anchors.emplace_back(l);
    a.target = tmap[l.target];
    a.query = qmap[l.query];
    a.lineno += lines;
    a.cigaroffset += cigarbase;
  }
  linesread = lines + range.linesread;
  return true;
}

// Runs once, after the last anchor, since a second run would mirror the deferred anchors back.
// Lengths are settled first, then ends checked, and only then are anchors mirrored, which needs
// both.
int Parser::finish() {
  // A sizes file fills in lengths the input does not give.
  std::unordered_map<std::string_view, std::uint64_t> sizes;
  for (const Sequence &s : options.sizes) {
    sizes[s.name] = s.length;
  }
  auto apply = [&](std::vector<Sequence> &sequences) {
    for (Sequence &s : sequences) {
      auto it = sizes.find(s.name);
      // A length given in the input wins over the sizes file.
      if (!s.lengthknown && it != sizes.end()) {
        s.length = it->second;
        s.lengthknown = true;
      }
    }
  };
  apply(set.targets);
  apply(set.queries);
  // Names that never got an anchor may lie past the end of the maxima; they get 0 here so that
  // check can index by sequence.
  tmax_.resize(set.targets.size(), 0);
  qmax_.resize(set.queries.size(), 0);
  auto check = [&](std::vector<Sequence> &sequences, const std::vector<std::uint64_t> &max,
                   bool isquery) {
    for (std::size_t i = 0; i < sequences.size(); i++) {
      Sequence &s = sequences[i];
      // With no length from anywhere, the largest end seen stands in for it, and lengthknown stays
      // false.
      if (!s.lengthknown) {
        s.length = max[i];
        continue;
      }
      // Possible when the length became known only after the anchor was added. The anchors are
      // searched only now, to name the line of the first one that does not fit.
      if (max[i] > s.length) {
        for (const Anchor &a : set.anchors) {
          const std::uint64_t end = isquery ? a.qend : a.tend;
          if ((isquery ? a.query : a.target) == i && end >= s.length) {
            return fail(a.lineno, 1, "end %" PRIu64 " beyond the length %" PRIu64 " of \"%s\"",
                        end + 1, s.length, s.name.c_str());
          }
        }
      }
    }
    return 0;
  };
  if (check(set.targets, tmax_, false) != 0 || check(set.queries, qmax_, true) != 0) {
    return -1;
  }
  // Every query has a length by now and no end reaches it, so the subtraction cannot wrap. With a
  // length of 50, 10..19 becomes 30..39.
  for (std::uint32_t i : deferred_) {
    Anchor &a = set.anchors[i];
    const std::uint64_t length = set.queries[a.query].length;
    const std::uint32_t s = static_cast<std::uint32_t>(length - 1 - a.qend);
    a.qend = static_cast<std::uint32_t>(length - 1 - a.qstart);
    a.qstart = s;
  }
  return 0;
}

}  // namespace ostrelin::anchorparse
