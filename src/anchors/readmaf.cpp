// Pairwise MAF (LAST, LASTZ): a block is an "a" line (score=...), two "s"
// lines, the first the target, the second the query (src start size strand
// srcSize text, start 0-based on the row's strand), and perhaps "q", "i",
// "e" or "p" lines; a blank line ends it. The alignment columns give the
// matching bases and an exact CIGAR.
#include "anchors/readmaf.hpp"

#include <cmath>

namespace ostrelin::anchorparse {

namespace {

// One "s" line. name and text are views into the set's text, so they hold only while that text
// stays unchanged; start still counts on the row's own strand.
struct Row {
  std::string_view name, text;
  std::uint64_t start = 0, size = 0, srcsize = 0;
  bool minus = false;
  std::uint64_t lineno = 0;
};

// A run of 0 writes nothing, so the first change of operation in finishblock, with no run before
// it, needs no special case.
void appendop(std::string &cigar, char op, std::uint64_t n) {
  if (n > 0) {
    cigar += std::to_string(n);
    cigar += op;
  }
}

// offset and end bound the block's lines in the input, without the last newline; score stays -1
// when the "a" line gives none.
struct Block {
  std::uint64_t lineno = 0;
  std::size_t offset = 0, end = 0;
  std::int64_t score = -1;
  std::vector<Row> rows;
};

// Checks the rows against each other and against their own columns before any name enters the
// parser's tables, then hands the block over as one anchor with both intervals on forward strands.
int finishblock(Parser &parser, Block &b) {
  if (b.rows.size() != 2) {
    return parser.fail(b.lineno, 1, "a block of %zu sequences: pairwise blocks are read",
                       b.rows.size());
  }
  Row &t = b.rows[0];
  Row &q = b.rows[1];
  if (t.text.size() != q.text.size()) {
    return parser.fail(q.lineno, 7, "text of %zu columns, the row before has %zu", q.text.size(),
                       t.text.size());
  }
  // The CIGAR along the target's row, and the matching columns.
  std::string cigar;
  char op = 0;
  std::uint64_t run = 0, tbases = 0, qbases = 0;
  std::int64_t matches = 0;
  for (std::size_t i = 0; i < t.text.size(); i++) {
    const char x = t.text[i], y = q.text[i];
    // A column with gaps in both rows gives 0 and is skipped without ending the run: AC-G over
    // AC-G becomes 3M.
    const char o = x == '-' ? (y == '-' ? 0 : 'I') : (y == '-' ? 'D' : 'M');
    if (x != '-') tbases++;
    if (y != '-') qbases++;
    // Setting bit 0x20 makes the comparison ignore case, so lower-case (soft-masked) bases still
    // match.
    if (o == 'M' && (x | 0x20) == (y | 0x20)) matches++;
    if (o == 0) continue;
    if (o != op) {
      appendop(cigar, op, run);
      op = o;
      run = 0;
    }
    run++;
  }
  // The loop writes a run only when the operation changes, so the last one is still pending here.
  appendop(cigar, op, run);
  if (tbases != t.size || qbases != q.size) {
    const Row &r = tbases != t.size ? t : q;
    return parser.fail(r.lineno, 7, "text holds %lu letters, the size column says %lu",
                       static_cast<unsigned long>(tbases != t.size ? tbases : qbases),
                       static_cast<unsigned long>(r.size));
  }
  // The closed ends below are start + size - 1, which an empty row does not have.
  if (t.size == 0 || q.size == 0) {
    return parser.fail(t.size == 0 ? t.lineno : q.lineno, 4, "size 0");
  }
  for (const Row *r : {&t, &q}) {
    // count() keeps both numbers within 2^62, so the sum cannot wrap; passing this check also
    // keeps the strand conversion below from going under 0.
    if (r->start + r->size > r->srcsize) {
      return parser.fail(r->lineno, 3, "start %lu and size %lu pass the length %lu",
                         static_cast<unsigned long>(r->start), static_cast<unsigned long>(r->size),
                         static_cast<unsigned long>(r->srcsize));
    }
  }
  Anchor a;
  a.target = parser.target(t.name);
  a.query = parser.query(q.name);
  if (parser.targetlength(a.target, t.srcsize, t.lineno, 6) ||
      parser.querylength(a.query, q.srcsize, q.lineno, 6)) {
    return -1;
  }
  // Two minus rows align the forward strands with each other, so only differing strands count as
  // reverse.
  a.reverse = t.minus != q.minus;
  a.score = b.score;
  a.matches = matches;
  a.gapless = cigar.find_first_of("ID") == std::string::npos;
  a.lineno = b.lineno;
  a.textoffset = b.offset;
  a.textlength = b.end - b.offset;
  if (t.minus) {
    // Walked along the target's reverse strand: the same alignment read
    // backwards walks its forward strand.
    std::vector<std::pair<std::uint64_t, char>> ops;
    std::uint64_t n = 0;
    for (char c : cigar) {
      if (c >= '0' && c <= '9') {
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      } else {
        ops.emplace_back(n, c);
        n = 0;
      }
    }
    cigar.clear();
    // Whole operations are reversed, not characters: 5M2D3M becomes 3M2D5M.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      appendop(cigar, it->second, it->first);
    }
  }
  parser.setcigar(a, cigar);
  // A minus row with start 10, size 20 and length 100 covers 70 to 89 on the forward strand. The
  // query is converted here too, hence rcquery is false in add.
  const std::uint64_t ts = t.minus ? t.srcsize - t.start - t.size : t.start;
  const std::uint64_t qs = q.minus ? q.srcsize - q.start - q.size : q.start;
  return parser.add(std::move(a), ts, ts + t.size - 1, qs, qs + q.size - 1, false, 3);
}

}  // namespace

int readmaf(Parser &parser) {
  Anchorset &set = parser.set;
  Linereader lines(set.text);
  std::string_view line;
  std::vector<std::string_view> f;
  Block block;
  bool inblock = false;
  // Runs once more after the last line, so a block that the text ends without a blank line is
  // still finished.
  while (true) {
    const bool more = lines.next(line);
    const std::uint64_t ln = lines.lineno();
    // Any line starting with "a" closes the open block; one whose first field is longer than "a"
    // then fails below as outside a block.
    if (!more || blankline(line) || line[0] == 'a') {
      if (inblock && finishblock(parser, block) != 0) {
        return -1;
      }
      inblock = false;
      if (!more) {
        break;
      }
      if (line[0] != 'a') {
        continue;
      }
    }
    if (line[0] == '#') {
      continue;
    }
    splitblanks(line, f);
    if (f[0] == "a") {
      block = Block{};
      block.lineno = ln;
      block.offset = lines.offset();
      block.end = lines.offset() + line.size();
      inblock = true;
      for (std::size_t k = 1; k < f.size(); k++) {
        if (f[k].starts_with("score=")) {
          double s;
          if (!parsedouble(f[k].substr(6), s)) {
            return parser.fail(ln, k + 1, "score is not a number");
          }
          // Scores may have decimals but anchors keep integers: 12.5 becomes 13.
          block.score = std::llround(s);
        }
      }
      continue;
    }
    if (!inblock) {
      return parser.fail(ln, 1, "a \"%.*s\" line outside a block", static_cast<int>(f[0].size()),
                         f[0].data());
    }
    // Moved before the line type is looked at, so the anchor's text also takes in "q", "i", "e"
    // and "p" lines.
    block.end = lines.offset() + line.size();
    if (f[0] != "s") {
      if (f[0] != "q" && f[0] != "i" && f[0] != "e" && f[0] != "p") {
        return parser.fail(ln, 1, "unknown line type \"%.*s\"", static_cast<int>(f[0].size()),
                           f[0].data());
      }
      continue;
    }
    if (f.size() != 7) {
      // Points at the first missing or first surplus field: column 6 for 5 fields, column 8 for 9.
      return parser.fail(ln, std::min<std::size_t>(f.size(), 7) + 1,
                         "%zu fields, an \"s\" line has 7", f.size());
    }
    Row r;
    r.name = f[1];
    r.text = f[6];
    r.lineno = ln;
    if (parser.count(ln, 3, f[2], r.start) || parser.count(ln, 4, f[3], r.size) ||
        parser.count(ln, 6, f[5], r.srcsize)) {
      return -1;
    }
    if (f[4] != "+" && f[4] != "-") {
      return parser.fail(ln, 5, "strand \"%.*s\" is neither + nor -", static_cast<int>(f[4].size()),
                         f[4].data());
    }
    r.minus = f[4] == "-";
    // Rows are not limited here; finishblock refuses a block that does not have exactly two.
    block.rows.push_back(r);
  }
  return 0;
}

}  // namespace ostrelin::anchorparse
