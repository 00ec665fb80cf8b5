// Tab-separated alignments with named columns. BLAST+ -outfmt 6 (the twelve
// default columns) and 7 (a "# Fields:" line names them): 1-based closed
// positions, the subject (target) reversed when s. start > s. end. LASTZ
// --format=general: a header "#name1<TAB>..." names the columns; zstart is
// 0-based, start and end 1-based (so end is also a 0-based exclusive end);
// on the '-' strand the query positions count on its reverse complement
// unless the column names end in '+'.
#include "anchors/readtabular.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace ostrelin::anchorparse {

namespace {

// Each value but the last indexes a Columns array, whose entry is the 0-based place of that field
// in a line, or -1 when the input lacks it. BLASTCOLUMNS is the array's size, so a new column goes
// before it.
enum Blastcolumn {
  QNAME,
  SNAME,
  PIDENT,
  LENGTH,
  GAPOPEN,
  QSTART,
  QEND,
  SSTART,
  SEND,
  BITSCORE,
  NIDENT,
  QLEN,
  SLEN,
  BLASTCOLUMNS
};

struct Blastname {
  const char *name;
  Blastcolumn column;
};
// Several header names lead to one column, and a name missing here is skipped but still counted as
// a field. The match is exact, so spelling and dots matter.
constexpr Blastname blastnames[] = {
    {"query id", QNAME},       {"query acc.", QNAME},      {"query acc.ver", QNAME},
    {"query gi", QNAME},       {"query seq-id", QNAME},    {"subject id", SNAME},
    {"subject acc.", SNAME},   {"subject acc.ver", SNAME}, {"subject gi", SNAME},
    {"subject seq-id", SNAME}, {"% identity", PIDENT},     {"alignment length", LENGTH},
    {"gap opens", GAPOPEN},    {"q. start", QSTART},       {"q. end", QEND},
    {"s. start", SSTART},      {"s. end", SEND},           {"bit score", BITSCORE},
    {"identical", NIDENT},     {"query length", QLEN},     {"subject length", SLEN}};

using Columns = std::array<int, BLASTCOLUMNS>;

// The layout used until a "# Fields:" line replaces it. Places 4 and 10 are read by nothing, so
// they have no entry. The columns the default format lacks (NIDENT, QLEN, SLEN) stay -1.
Columns defaultblast() {
  Columns c;
  c.fill(-1);
  c[QNAME] = 0;
  c[SNAME] = 1;
  c[PIDENT] = 2;
  c[LENGTH] = 3;
  c[GAPOPEN] = 5;
  c[QSTART] = 6;
  c[QEND] = 7;
  c[SSTART] = 8;
  c[SEND] = 9;
  c[BITSCORE] = 11;
  return c;
}

// Fills c from the comma-separated names after "# Fields:". Everything is cleared first, so
// nothing of an earlier layout survives into the lines that follow.
int blastfields(Parser &parser, std::string_view list, std::uint64_t ln, Columns &c) {
  c.fill(-1);
  int k = 0;
  std::size_t start = 0;
  // With <= a list ending in a comma still yields its last, empty name. After the final name start
  // is list.size() + 1, which ends the loop.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) {
      comma = list.size();
    }
    std::string_view name = list.substr(start, comma - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (const Blastname &b : blastnames) {
      // The first name for a column wins: with "query id, query acc.ver" QNAME stays 0, and the
      // second name only takes up place 1.
      if (name == b.name && c[b.column] < 0) {
        c[b.column] = k;
      }
    }
    // Unknown names count too, or the places after them would no longer agree with the tabs of the
    // lines.
    k++;
    start = comma + 1;
  }
  // Without these six no anchor can be named or placed. The other columns may stay -1, and
  // readblast tests for that before it uses them.
  for (Blastcolumn need : {QNAME, SNAME, QSTART, QEND, SSTART, SEND}) {
    if (c[need] < 0) {
      return parser.fail(ln, 1, "the fields lack the query or subject name or a start or end");
    }
  }
  return 0;
}

}  // namespace

// Works line by line with the layout in c, which holds until the next "# Fields:" line, so one
// text may hold several reports with different fields.
int readblast(Parser &parser) {
  Anchorset &set = parser.set;
  Linereader lines(set.text);
  std::string_view line;
  std::vector<std::string_view> f;
  Columns c = defaultblast();
  while (lines.next(line)) {
    const std::uint64_t ln = lines.lineno();
    if (blankline(line)) {
      continue;
    }
    if (line[0] == '#') {
      if (line.starts_with("# Fields:") && blastfields(parser, line.substr(9), ln, c) != 0) {
        return -1;
      }
      continue;
    }
    splittabs(line, f);
    // The highest place in use plus one, where absent columns add 0: the default layout gives 12.
    // This check keeps every later f[c[...]] within the line; further columns are allowed and
    // ignored.
    int need = 0;
    for (int k : c) {
      need = std::max(need, k + 1);
    }
    if (f.size() < static_cast<std::size_t>(need)) {
      return parser.fail(ln, f.size() + 1, "%zu columns, the fields name %d", f.size(), need);
    }
    std::uint64_t qs, qe, ss, se;
    if (parser.position(ln, c[QSTART] + 1, f[c[QSTART]], qs) ||
        parser.position(ln, c[QEND] + 1, f[c[QEND]], qe) ||
        parser.position(ln, c[SSTART] + 1, f[c[SSTART]], ss) ||
        parser.position(ln, c[SEND] + 1, f[c[SEND]], se)) {
      return -1;
    }
    // Must come before the "- 1" in the call of add below: the positions are unsigned, and 0 would
    // wrap to a huge value.
    if (qs == 0 || qe == 0 || ss == 0 || se == 0) {
      return parser.fail(ln, c[QSTART] + 1, "position 0: positions count from 1");
    }
    Anchor a;
    a.query = parser.query(f[c[QNAME]]);
    a.target = parser.target(f[c[SNAME]]);
    // Reverse when just one side runs downwards: query 10-50 with subject 200-160 is reverse,
    // while two descending sides cancel out.
    a.reverse = (qs > qe) != (ss > se);
    a.lineno = ln;
    a.textoffset = lines.offset();
    a.textlength = line.size();
    if (c[BITSCORE] >= 0) {
      double bits;
      if (parser.number(ln, c[BITSCORE] + 1, f[c[BITSCORE]], bits)) {
        return -1;
      }
      // Scores are kept as integers, so a bit score of 185.4 becomes 185.
      a.score = std::llround(bits);
    }
    std::uint64_t x;
    // The exact count of identical bases is preferred. Otherwise it is worked out from percentage
    // and length: 97.5 % of 200 gives 195. With neither, a.matches is left as the Anchor was made.
    if (c[NIDENT] >= 0) {
      if (parser.count(ln, c[NIDENT] + 1, f[c[NIDENT]], x)) {
        return -1;
      }
      a.matches = static_cast<std::int64_t>(x);
    } else if (c[PIDENT] >= 0 && c[LENGTH] >= 0) {
      double pident;
      if (parser.number(ln, c[PIDENT] + 1, f[c[PIDENT]], pident) ||
          parser.count(ln, c[LENGTH] + 1, f[c[LENGTH]], x)) {
        return -1;
      }
      a.matches = std::llround(pident / 100.0 * static_cast<double>(x));
    }
    if (c[QLEN] >= 0 && (parser.count(ln, c[QLEN] + 1, f[c[QLEN]], x) ||
                         parser.querylength(a.query, x, ln, c[QLEN] + 1))) {
      return -1;
    }
    if (c[SLEN] >= 0 && (parser.count(ln, c[SLEN] + 1, f[c[SLEN]], x) ||
                         parser.targetlength(a.target, x, ln, c[SLEN] + 1))) {
      return -1;
    }
    // Both ends belong to the interval, hence the + 1: positions 10 to 50 span 41 bases.
    const std::uint64_t qlength = std::max(qs, qe) - std::min(qs, qe) + 1;
    const std::uint64_t slength = std::max(ss, se) - std::min(ss, se) + 1;
    if (c[GAPOPEN] >= 0 && c[LENGTH] >= 0) {
      std::uint64_t gaps, length;
      if (parser.count(ln, c[GAPOPEN] + 1, f[c[GAPOPEN]], gaps) ||
          parser.count(ln, c[LENGTH] + 1, f[c[LENGTH]], length)) {
        return -1;
      }
      // No gap openings is not enough: the alignment length must also equal both spans. In a
      // translated search the length counts residues while a nucleotide span is three times as
      // long, so such a line is not marked gapless.
      a.gapless = gaps == 0 && length == qlength && length == slength;
    }
    // Both intervals go in as 0-based closed, lower end first. BLAST counts on the forward strand
    // even for reverse hits, hence false for the reverse complement; the direction is carried by
    // a.reverse alone.
    if (parser.add(std::move(a), std::min(ss, se) - 1, std::max(ss, se) - 1, std::min(qs, qe) - 1,
                   std::max(qs, qe) - 1, false, c[SSTART] + 1) != 0) {
      return -1;
    }
  }
  return 0;
}

namespace {

// The places of the LASTZ columns, used like Blastcolumn. The values ending in 2P stand for the
// names with a final "+", whose query positions are on the forward strand.
enum Lastzcolumn {
  SCORE,
  NAME1,
  STRAND1,
  SIZE1,
  ZSTART1,
  START1,
  END1,
  NAME2,
  STRAND2,
  SIZE2,
  ZSTART2,
  START2,
  END2,
  ZSTART2P,
  START2P,
  END2P,
  IDENTITY,
  CIGAR,
  CIGARX,
  LASTZCOLUMNS
};
struct Lastzname {
  const char *name;
  Lastzcolumn column;
};
constexpr Lastzname lastznames[] = {
    {"score", SCORE},       {"name1", NAME1},       {"strand1", STRAND1}, {"size1", SIZE1},
    {"zstart1", ZSTART1},   {"start1", START1},     {"end1", END1},       {"name2", NAME2},
    {"strand2", STRAND2},   {"size2", SIZE2},       {"zstart2", ZSTART2}, {"start2", START2},
    {"end2", END2},         {"zstart2+", ZSTART2P}, {"start2+", START2P}, {"end2+", END2P},
    {"identity", IDENTITY}, {"cigar", CIGAR},       {"cigarx", CIGARX}};

using Lastzcolumns = std::array<int, LASTZCOLUMNS>;
using Fields = std::span<const std::string_view>;

// A header "#name1<TAB>...", its fields in f: the index of each known column.
int lastzheader(Parser &parser, Fields f, std::uint64_t ln, Lastzcolumns &c) {
  c.fill(-1);
  for (std::size_t k = 0; k < f.size(); k++) {
    for (const Lastzname &n : lastznames) {
      if (f[k] == n.name) {
        // Unlike in blastfields, a repeated name overwrites the earlier place, so the last one
        // counts.
        c[n.column] = static_cast<int>(k);
      }
    }
  }
  // lastzinterval indexes the line with these places unchecked, so each side needs an end and at
  // least one start. For the query both must come from the same family: "end2" with only "start2+"
  // is refused.
  const bool t = c[NAME1] >= 0 && c[END1] >= 0 && (c[ZSTART1] >= 0 || c[START1] >= 0);
  const bool q = c[NAME2] >= 0 && ((c[END2] >= 0 && (c[ZSTART2] >= 0 || c[START2] >= 0)) ||
                                   (c[END2P] >= 0 && (c[ZSTART2P] >= 0 || c[START2P] >= 0)));
  if (!t || !q) {
    return parser.fail(ln, 1, "the header lacks a name, start or end column");
  }
  return 0;
}

// The sequences' sizes when given, and the strands: the query's, a target
// only on its forward strand.
int lastzsequences(Parser &parser, const Lastzcolumns &c, Fields f, std::uint64_t ln, Anchor &a) {
  // Needs a.target and a.query already set, since the sizes are recorded for those sequences.
  std::uint64_t x;
  if (c[SIZE1] >= 0 && (parser.count(ln, c[SIZE1] + 1, f[c[SIZE1]], x) ||
                        parser.targetlength(a.target, x, ln, c[SIZE1] + 1))) {
    return -1;
  }
  if (c[SIZE2] >= 0 && (parser.count(ln, c[SIZE2] + 1, f[c[SIZE2]], x) ||
                        parser.querylength(a.query, x, ln, c[SIZE2] + 1))) {
    return -1;
  }
  for (Lastzcolumn s : {STRAND1, STRAND2}) {
    if (c[s] >= 0 && f[c[s]] != "+" && f[c[s]] != "-") {
      return parser.fail(ln, c[s] + 1, "strand \"%.*s\" is neither + nor -",
                         static_cast<int>(f[c[s]].size()), f[c[s]].data());
    }
  }
  if (c[STRAND1] >= 0 && f[c[STRAND1]] == "-") {
    return parser.fail(ln, c[STRAND1] + 1, "a target on its reverse strand is not read");
  }
  // Without a strand2 column the query counts as forward. lastzline reads this value afterwards to
  // choose the query's coordinates.
  a.reverse = c[STRAND2] >= 0 && f[c[STRAND2]] == "-";
  return 0;
}

// An interval as 0-based closed [s, e]: start 1-based (minus one) or zstart
// (0-based); end 1-based closed.
int lastzinterval(Parser &parser, Fields f, std::uint64_t ln, int z, int one, int end,
                  std::uint64_t &s, std::uint64_t &e) {
  // zstart is preferred when both starts are there. zstart 0 or start 1, each with end 10, gives
  // the same [0, 9].
  if (z >= 0) {
    if (parser.position(ln, z + 1, f[z], s)) return -1;
  } else {
    if (parser.position(ln, one + 1, f[one], s)) return -1;
    if (s == 0) return parser.fail(ln, one + 1, "position 0: positions count from 1");
    s--;
  }
  if (parser.position(ln, end + 1, f[end], e, true)) return -1;
  // Here e is still the exclusive end, so e == s would be an empty interval. Passing this test
  // also means e is at least 1 and can be decremented.
  if (e <= s) return parser.fail(ln, end + 1, "end not after start");
  e--;
  return 0;
}

// The score and the identity "n/d" (n matches) when given.
int lastzscores(Parser &parser, const Lastzcolumns &c, Fields f, std::uint64_t ln, Anchor &a) {
  if (c[SCORE] >= 0) {
    if (!parsesigned(f[c[SCORE]], a.score)) {
      return parser.fail(ln, c[SCORE] + 1, "not an integer score: \"%.*s\"",
                         static_cast<int>(f[c[SCORE]].size()), f[c[SCORE]].data());
    }
  }
  if (c[IDENTITY] >= 0) {
    const std::string_view id = f[c[IDENTITY]];
    const std::size_t slash = id.find('/');
    std::uint64_t n, d;
    // The missing slash is tested first, because slash + 1 would otherwise wrap to 0. "95/100"
    // stores 95; d serves only to check that n does not exceed it.
    if (slash == std::string_view::npos || !parseunsigned(id.substr(0, slash), n) ||
        !parseunsigned(id.substr(slash + 1), d) || n > d) {
      return parser.fail(ln, c[IDENTITY] + 1, "identity is not n/d");
    }
    a.matches = static_cast<std::int64_t>(n);
  }
  return 0;
}

// The CIGAR (cigarx before cigar) when given: it must span the positions.
int lastzcigar(Parser &parser, const Lastzcolumns &c, Fields f, std::uint64_t ln, Anchor &a,
               std::uint64_t tlength, std::uint64_t qlength) {
  const int cg = c[CIGARX] >= 0 ? c[CIGARX] : c[CIGAR];
  if (cg < 0) {
    return 0;
  }
  std::uint64_t ct, cq;
  if (!cigarlengths(f[cg], ct, cq)) {
    return parser.fail(ln, cg + 1, "not a CIGAR of M, =, X, I, D");
  }
  // The lengths come from the closed intervals in lastzline. The CIGAR is attached only once it
  // consumes exactly these bases on both sides.
  if (ct != tlength || cq != qlength) {
    return parser.fail(ln, cg + 1,
                       "the CIGAR spans %lu target and %lu query bases, "
                       "the positions %lu and %lu",
                       static_cast<unsigned long>(ct), static_cast<unsigned long>(cq),
                       static_cast<unsigned long>(tlength), static_cast<unsigned long>(qlength));
  }
  parser.setcigar(a, f[cg]);
  return 0;
}

// An alignment line, its fields in f, at offset in the text.
int lastzline(Parser &parser, const Lastzcolumns &c, Fields f, std::uint64_t ln, std::size_t offset,
              std::size_t linelength) {
  // The order matters: names before lastzsequences, which needs their sequences and sets
  // a.reverse, and both intervals before lastzcigar, which compares their lengths.
  Anchor a;
  a.target = parser.target(f[c[NAME1]]);
  a.query = parser.query(f[c[NAME2]]);
  a.lineno = ln;
  a.textoffset = offset;
  a.textlength = linelength;
  if (lastzsequences(parser, c, f, ln, a) != 0) {
    return -1;
  }
  std::uint64_t ts, te, qs, qe;
  if (lastzinterval(parser, f, ln, c[ZSTART1], c[START1], c[END1], ts, te) != 0) {
    return -1;
  }
  bool rc = false;
  // The "+" columns are preferred, as they need no conversion and rc stays false. Otherwise a
  // reverse query is counted on its reverse complement, and rc tells add so: with size 100, [10,
  // 19] there is [80, 89] on the forward strand.
  if (c[END2P] >= 0 && (c[ZSTART2P] >= 0 || c[START2P] >= 0)) {
    if (lastzinterval(parser, f, ln, c[ZSTART2P], c[START2P], c[END2P], qs, qe) != 0) return -1;
  } else {
    if (lastzinterval(parser, f, ln, c[ZSTART2], c[START2], c[END2], qs, qe) != 0) return -1;
    rc = a.reverse;
  }
  if (lastzscores(parser, c, f, ln, a) != 0 ||
      lastzcigar(parser, c, f, ln, a, te - ts + 1, qe - qs + 1) != 0) {
    return -1;
  }
  return parser.add(std::move(a), ts, te, qs, qe, rc, c[NAME2] + 1) != 0 ? -1 : 0;
}

}  // namespace

// Needs a header before the first alignment. A later header replaces the layout and the column
// count, so joined outputs with different columns can be read.
int readlastz(Parser &parser) {
  Anchorset &set = parser.set;
  Linereader lines(set.text);
  std::string_view line;
  std::vector<std::string_view> f;
  Lastzcolumns c;
  c.fill(-1);
  bool header = false;
  std::size_t columns = 0;
  while (lines.next(line)) {
    const std::uint64_t ln = lines.lineno();
    if (blankline(line)) {
      continue;
    }
    if (line[0] == '#') {
      splittabs(line.substr(1), f);
      // Only a "#" line with a field that is exactly "name1" is a header. One without it passes as
      // a comment, and the first alignment is then refused unless a header came earlier.
      if (std::find(f.begin(), f.end(), "name1") == f.end()) {
        continue;  // another comment
      }
      if (lastzheader(parser, f, ln, c) != 0) {
        return -1;
      }
      columns = f.size();
      header = true;
      continue;
    }
    if (!header) {
      return parser.fail(ln, 1, "an alignment before the header line \"#name1...\"");
    }
    splittabs(line, f);
    // The count must match exactly, where readblast accepts extra columns; it also keeps the
    // places in c within f. The column reported is the first missing or surplus one: with 12
    // named, 10 fields give 11 and 14 give 13.
    if (f.size() != columns) {
      return parser.fail(ln, std::min(f.size(), columns) + 1, "%zu columns, the header names %zu",
                         f.size(), columns);
    }
    if (lastzline(parser, c, f, ln, lines.offset(), line.size()) != 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace ostrelin::anchorparse
