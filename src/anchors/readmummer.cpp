// MUMmer's outputs. `mummer`: a header "> query" (" Reverse" for the reverse
// strand, "  Len = n" with -L) before the query's matches; a match line holds
// reference position, query position and length (1-based), with the
// reference's name first when there are several references (or -F). On the
// reverse strand the query position is counted on the reverse complement,
// or, with -c, on the forward strand where the match starts (its last base
// there). With -s a line of the matching letters follows each match.
// `show-coords -T` (with or without its header) and `-B` (btab): alignments
// with 1-based closed coordinates, reversed coordinates on the reverse
// strand.
#include "anchors/readmummer.hpp"

#include <cmath>
#include <span>

namespace ostrelin::anchorparse {

namespace {
bool lettersonly(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '-')) {
      return false;
    }
  }
  return !s.empty();
}
}  // namespace

namespace {

// The place of the lines being read: the current query and strand.
struct Mummerblock {
  std::uint32_t query = 0;
  bool reverse = false;
};

// A header "> query [Reverse] [Len = n]", its fields in f.
int queryheader(Parser &parser, std::span<const std::string_view> f, std::uint64_t ln,
                Mummerblock &block) {
  if (f.empty()) {
    return parser.fail(ln, 2, "no query name after \">\"");
  }
  block.query = parser.query(f[0]);
  block.reverse = false;
  std::size_t k = 1;
  if (k < f.size() && f[k] == "Reverse") {
    block.reverse = true;
    k++;
  }
  if (k + 2 < f.size() + 0 && f[k] == "Len" && f[k + 1] == "=") {
    std::uint64_t length;
    if (parser.count(ln, k + 3, f[k + 2], length) ||
        parser.querylength(block.query, length, ln, k + 3)) {
      return -1;
    }
    k += 3;
  }
  if (k != f.size()) {
    return parser.fail(ln, k + 1, "unexpected \"%.*s\" in a query header",
                       static_cast<int>(f[k].size()), f[k].data());
  }
  return 0;
}

// A match line "[reference] rpos qpos length", its fields in f, at offset in
// the text.
int matchline(Parser &parser, std::span<const std::string_view> f, std::uint64_t ln,
              std::size_t offset, std::size_t linelength, const Mummerblock &block) {
  // The single reference of three-column output has no name in the file
  // (mummer -F writes it): it is called "ref".
  static constexpr std::string_view onlyreference = "ref";
  if (f.size() != 3 && f.size() != 4) {
    return parser.fail(ln, std::min<std::size_t>(f.size() + 1, 5),
                       "%zu columns, a match has 3 (or 4 with the reference's name)", f.size());
  }
  const std::size_t c = f.size() - 3;
  std::uint64_t rpos, qpos, length;
  if (parser.position(ln, c + 1, f[c], rpos) || parser.position(ln, c + 2, f[c + 1], qpos) ||
      parser.count(ln, c + 3, f[c + 2], length)) {
    return -1;
  }
  if (rpos == 0 || qpos == 0) {
    return parser.fail(ln, rpos == 0 ? c + 1 : c + 2, "position 0: positions count from 1");
  }
  if (length == 0) {
    return parser.fail(ln, c + 3, "length 0");
  }
  Anchor a;
  a.target = parser.target(c == 1 ? f[0] : onlyreference);
  a.query = block.query;
  a.reverse = block.reverse;
  a.gapless = true;
  a.matches = static_cast<std::int64_t>(length);
  a.lineno = ln;
  a.textoffset = offset;
  a.textlength = linelength;
  std::uint64_t qs = qpos - 1;
  bool rc = block.reverse;
  if (block.reverse && parser.options.mummerforward) {
    if (qpos < length) {
      return parser.fail(ln, c + 2,
                         "reverse match of length %lu ends before position 1 "
                         "(was mummer run without -c?)",
                         static_cast<unsigned long>(length));
    }
    qs = qpos - length;
    rc = false;
  }
  return parser.add(std::move(a), rpos - 1, rpos - 1 + length - 1, qs, qs + length - 1, rc, c + 2);
}

}  // namespace

int readmummer(Parser &parser) {
  Anchorset &set = parser.set;
  Linereader lines(set.text);
  std::string_view line;
  std::vector<std::string_view> f;
  bool inblock = false;
  Mummerblock block;
  bool lastwasmatch = false;
  while (lines.next(line)) {
    const std::uint64_t ln = lines.lineno();
    if (blankline(line)) {
      continue;
    }
    if (line[0] == '#') {
      continue;  // mummer's progress lines when standard error was merged
    }
    if (line[0] == '>') {
      splitblanks(line.substr(1), f);
      if (queryheader(parser, f, ln, block) != 0) {
        return -1;
      }
      inblock = true;
      lastwasmatch = false;
      continue;
    }
    splitblanks(line, f);
    if (f.size() == 1 && lastwasmatch && lettersonly(f[0])) {
      // The letters of the match before it (-s): part of that match.
      Anchor &a = set.anchors.back();
      a.textlength = lines.offset() + line.size() - a.textoffset;
      lastwasmatch = false;
      continue;
    }
    if (!inblock) {
      return parser.fail(ln, 1, "a match line before the first \"> query\" header");
    }
    if (matchline(parser, f, ln, lines.offset(), line.size(), block) != 0) {
      return -1;
    }
    lastwasmatch = true;
  }
  return 0;
}

namespace {
// The columns of show-coords -T by the names of its header (or the default
// ones without a header): their indices, -1 when absent.
struct Coordcolumns {
  int s1 = 0, e1 = 1, s2 = 2, e2 = 3, len1 = 4, len2 = 5, idy = 6;
  int lenr = -1, lenq = -1;
  std::size_t numeric = 7;  // the columns before the two names
};

int coordsline(Parser &parser, const Coordcolumns &cc, std::string_view line, std::uint64_t ln,
               std::size_t offset, const std::vector<std::string_view> &f) {
  if (f.size() < cc.numeric + 2) {
    return parser.fail(ln, f.size() + 1, "%zu columns, expected %zu and the two names", f.size(),
                       cc.numeric);
  }
  std::uint64_t s1, e1, s2, e2, len1, len2;
  double idy;
  if (parser.position(ln, cc.s1 + 1, f[cc.s1], s1) ||
      parser.position(ln, cc.e1 + 1, f[cc.e1], e1) ||
      parser.position(ln, cc.s2 + 1, f[cc.s2], s2) ||
      parser.position(ln, cc.e2 + 1, f[cc.e2], e2) ||
      parser.count(ln, cc.len1 + 1, f[cc.len1], len1) ||
      parser.count(ln, cc.len2 + 1, f[cc.len2], len2) ||
      parser.number(ln, cc.idy + 1, f[cc.idy], idy)) {
    return -1;
  }
  if (s1 == 0 || e1 == 0 || s2 == 0 || e2 == 0) {
    return parser.fail(ln, 1, "position 0: positions count from 1");
  }
  Anchor a;
  a.target = parser.target(f[cc.numeric]);
  a.query = parser.query(f[cc.numeric + 1]);
  if (cc.lenr >= 0) {
    std::uint64_t lr, lq;
    if (parser.count(ln, cc.lenr + 1, f[cc.lenr], lr) ||
        parser.count(ln, cc.lenq + 1, f[cc.lenq], lq) ||
        parser.targetlength(a.target, lr, ln, cc.lenr + 1) ||
        parser.querylength(a.query, lq, ln, cc.lenq + 1)) {
      return -1;
    }
  }
  const bool trev = s1 > e1;
  const bool qrev = s2 > e2;
  a.reverse = trev != qrev;
  a.matches = std::llround(idy / 100.0 * static_cast<double>(std::max(len1, len2)));
  a.lineno = ln;
  a.textoffset = offset;
  a.textlength = line.size();
  return parser.add(std::move(a), std::min(s1, e1) - 1, std::max(s1, e1) - 1, std::min(s2, e2) - 1,
                    std::max(s2, e2) - 1, false, cc.s1 + 1);
}

// btab: 1 query, 3 query length, 6 reference, 7-8 query start and end, 9-10
// reference start and end, 11 identity, 18 Plus or Minus, 19 reference
// length.
int btabline(Parser &parser, std::string_view line, std::uint64_t ln, std::size_t offset,
             const std::vector<std::string_view> &f) {
  if (f.size() < 19) {
    return parser.fail(ln, f.size() + 1, "%zu columns, btab has 21", f.size());
  }
  std::uint64_t qlen, qs, qe, rs, re, rlen;
  double idy;
  if (parser.count(ln, 3, f[2], qlen) || parser.position(ln, 7, f[6], qs) ||
      parser.position(ln, 8, f[7], qe) || parser.position(ln, 9, f[8], rs) ||
      parser.position(ln, 10, f[9], re) || parser.number(ln, 11, f[10], idy) ||
      parser.count(ln, 19, f[18], rlen)) {
    return -1;
  }
  if (qs == 0 || qe == 0 || rs == 0 || re == 0) {
    return parser.fail(ln, 7, "position 0: positions count from 1");
  }
  if (f[17] != "Plus" && f[17] != "Minus") {
    return parser.fail(ln, 18, "\"%.*s\" is neither Plus nor Minus", static_cast<int>(f[17].size()),
                       f[17].data());
  }
  Anchor a;
  a.query = parser.query(f[0]);
  a.target = parser.target(f[5]);
  if (parser.querylength(a.query, qlen, ln, 3) || parser.targetlength(a.target, rlen, ln, 19)) {
    return -1;
  }
  a.reverse = (qs > qe) != (rs > re);
  if (a.reverse != (f[17] == "Minus")) {
    return parser.fail(ln, 18, "%.*s contradicts the order of the positions",
                       static_cast<int>(f[17].size()), f[17].data());
  }
  const std::uint64_t len = std::max(qs, qe) - std::min(qs, qe) + 1;
  a.matches = std::llround(idy / 100.0 * static_cast<double>(len));
  a.lineno = ln;
  a.textoffset = offset;
  a.textlength = line.size();
  return parser.add(std::move(a), std::min(rs, re) - 1, std::max(rs, re) - 1, std::min(qs, qe) - 1,
                    std::max(qs, qe) - 1, false, 7);
}
}  // namespace

int readcoords(Parser &parser) {
  Anchorset &set = parser.set;
  Linereader lines(set.text);
  std::string_view line;
  std::vector<std::string_view> f;
  Coordcolumns cc;
  bool headerless = true;
  while (lines.next(line)) {
    const std::uint64_t ln = lines.lineno();
    if (blankline(line)) {
      continue;
    }
    if (line == "NUCMER" || line == "PROMER") {
      continue;
    }
    if (line[0] == '[') {
      // The header names the columns: [S1] [E1] [S2] [E2] [LEN 1] ...
      splittabs(line, f);
      cc = Coordcolumns{};
      cc.s1 = cc.e1 = cc.s2 = cc.e2 = cc.len1 = cc.len2 = cc.idy = -1;
      std::size_t i = 0;
      for (; i < f.size() && f[i] != "[TAGS]"; i++) {
        const std::string_view n = f[i];
        const int k = static_cast<int>(i);
        if (n == "[S1]")
          cc.s1 = k;
        else if (n == "[E1]")
          cc.e1 = k;
        else if (n == "[S2]")
          cc.s2 = k;
        else if (n == "[E2]")
          cc.e2 = k;
        else if (n == "[LEN 1]")
          cc.len1 = k;
        else if (n == "[LEN 2]")
          cc.len2 = k;
        else if (n == "[% IDY]")
          cc.idy = k;
        else if (n == "[LEN R]")
          cc.lenr = k;
        else if (n == "[LEN Q]")
          cc.lenq = k;
      }
      cc.numeric = i;
      if (cc.s1 < 0 || cc.e1 < 0 || cc.s2 < 0 || cc.e2 < 0 || cc.len1 < 0 || cc.len2 < 0 ||
          cc.idy < 0 || i == f.size() || (cc.lenr < 0) != (cc.lenq < 0)) {
        return parser.fail(ln, 1,
                           "not a show-coords -T header: [S1] [E1] [S2] [E2] [LEN 1] "
                           "[LEN 2] [% IDY] ... [TAGS] expected");
      }
      headerless = false;
      continue;
    }
    splittabs(line, f);
    if (ln == 1 && f.size() == 1) {
      continue;  // the two file names of the header (separated by a blank)
    }
    if (f.size() >= 19 && (f[3] == "NUCMER" || f[3] == "PROMER")) {
      if (btabline(parser, line, ln, lines.offset(), f) != 0) {
        return -1;
      }
      continue;
    }
    if (headerless && f.size() > 9) {
      // -H with -l: the two lengths are integers after the identity.
      std::uint64_t x;
      if (parseunsigned(f[7], x) && parseunsigned(f[8], x)) {
        cc.lenr = 7;
        cc.lenq = 8;
      }
      std::size_t n = 7;
      double d;
      while (n + 2 < f.size() && parsedouble(f[n], d)) {
        n++;
      }
      cc.numeric = n;
    }
    if (coordsline(parser, cc, line, ln, lines.offset(), f) != 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace ostrelin::anchorparse
