// PAF (minimap2, wfmash): twelve tab-separated columns and SAM-like tags.
// Columns 3-4 and 8-9 are 0-based half-open on the forward strands; column 5
// is the strand; column 10 the matching bases. A cg:Z CIGAR and an AS:i
// score are kept.
#include "anchors/readpaf.hpp"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

namespace ostrelin::anchorparse {

namespace {

// Reads the lines of text, a part of the set's text that starts at a line
// start after lines lines, into the parser's set; the lines gone through in
// parser.linesread.
int readpaflines(Parser &parser, std::string_view text, std::uint64_t lines0) {
  Anchorset &set = parser.set;
  Linereader lines(text, lines0);
  const auto base = static_cast<std::size_t>(text.data() - set.text.data());
  std::string_view line;
  std::vector<std::string_view> all;
  std::array<std::string_view, 12> f;
  std::string_view tags;
  Anchor a;
  while (lines.next(line)) {
    const std::uint64_t ln = lines.lineno();
    if (blankline(line)) {
      continue;
    }
    if (!firsttabfields(line, f, tags)) {
      splittabs(line, all);
      return parser.fail(ln, all.size() + 1, "%zu columns, PAF has at least 12", all.size());
    }
    std::uint64_t qlen, qs, qe, tlen, ts, te, matches, blocklen, mapq;
    if (parser.count(ln, 2, f[1], qlen) || parser.position(ln, 3, f[2], qs) ||
        parser.position(ln, 4, f[3], qe, true) || parser.count(ln, 7, f[6], tlen) ||
        parser.position(ln, 8, f[7], ts) || parser.position(ln, 9, f[8], te, true) ||
        parser.count(ln, 10, f[9], matches) || parser.count(ln, 11, f[10], blocklen) ||
        parser.count(ln, 12, f[11], mapq)) {
      return -1;
    }
    if (f[4] != "+" && f[4] != "-") {
      return parser.fail(ln, 5, "strand \"%.*s\" is neither + nor -", static_cast<int>(f[4].size()),
                         f[4].data());
    }
    if (f[0].empty() || f[5].empty()) {
      return parser.fail(ln, f[0].empty() ? 1 : 6, "empty sequence name");
    }
    if (qs >= qe) {
      return parser.fail(ln, 3, "query start %lu not below its end %lu",
                         static_cast<unsigned long>(qs), static_cast<unsigned long>(qe));
    }
    if (ts >= te) {
      return parser.fail(ln, 8, "target start %lu not below its end %lu",
                         static_cast<unsigned long>(ts), static_cast<unsigned long>(te));
    }
    // One anchor for all lines, its fields set for each (zeroing 88 bytes a
    // line showed in profiles): what a line may leave unset is reset.
    a.score = -1;
    a.cigaroffset = 0;
    a.cigarlength = 0;
    a.query = parser.query(f[0]);
    a.target = parser.target(f[5]);
    if (parser.querylength(a.query, qlen, ln, 2) || parser.targetlength(a.target, tlen, ln, 7)) {
      return -1;
    }
    a.reverse = f[4] == "-";
    a.matches = static_cast<std::int64_t>(matches);
    a.lineno = ln;
    a.textoffset = base + lines.offset();
    a.textlength = line.size();
    if (!tags.empty()) {
      splittabs(tags, all);
    } else {
      all.clear();
    }
    for (std::size_t j = 0; j < all.size(); j++) {
      const std::size_t i = j + 12;
      const std::string_view tag = all[j];
      if (tag.starts_with("cg:Z:")) {
        std::uint64_t ct, cq;
        if (!cigarlengths(tag.substr(5), ct, cq)) {
          return parser.fail(ln, i + 1, "cg:Z is not a CIGAR of M, =, X, I, D");
        }
        if (ct != te - ts || cq != qe - qs) {
          return parser.fail(
              ln, i + 1, "cg:Z spans %lu target and %lu query bases, the columns %lu and %lu",
              static_cast<unsigned long>(ct), static_cast<unsigned long>(cq),
              static_cast<unsigned long>(te - ts), static_cast<unsigned long>(qe - qs));
        }
        parser.setcigar(a, tag.substr(5));
      } else if (tag.starts_with("AS:i:")) {
        if (!parsesigned(tag.substr(5), a.score)) {
          return parser.fail(ln, i + 1, "AS:i is not an integer");
        }
      }
    }
    if (parser.add(a, ts, te - 1, qs, qe - 1, false, 3) != 0) {
      return -1;
    }
  }
  parser.linesread = lines.lineno();
  return 0;
}

// Line starts that cut text into up to parts ranges of at least least bytes
// each: 0, the starts, text.size().
std::vector<std::size_t> rangestarts(std::string_view text, unsigned parts, std::size_t least) {
  std::vector<std::size_t> starts{0};
  const std::size_t n = std::min<std::size_t>(parts, text.size() / std::max<std::size_t>(least, 1));
  for (std::size_t k = 1; k < n; k++) {
    const std::size_t newline = text.find('\n', text.size() / n * k);
    if (newline == std::string_view::npos || newline + 1 >= text.size()) {
      break;
    }
    if (newline + 1 > starts.back()) {
      starts.push_back(newline + 1);
    }
  }
  starts.push_back(text.size());
  return starts;
}

// One range read on a thread of its own into a set of its own.
struct Rangeread {
  Anchorset set;
  std::string message;
  std::unique_ptr<Parser> parser;
  int rc = -1;
};

}  // namespace

int readpaf(Parser &parser) { return readpaflines(parser, parser.set.text, 0); }

// The first range is read on this thread straight into the set, the others
// on threads of their own, then appended in order. A range whose thread met a
// fault, or whose lengths disagree with those read before it, is read again
// here after the ranges before it: the first fault of the input is reported
// exactly as a reading from the start reports it.
int readpafranges(Parser &parser, unsigned threads, std::size_t rangebytes) {
  const std::string_view text = parser.set.text;
  const std::vector<std::size_t> starts = rangestarts(text, threads, rangebytes);
  const std::size_t others = starts.size() - 2;
  std::vector<Rangeread> ranges(others);
  std::vector<std::jthread> workers;
  for (std::size_t k = 0; k < others; k++) {
    Rangeread &range = ranges[k];
    range.set.filename = parser.set.filename;
    range.set.format = parser.set.format;
    range.set.text = text;
    range.parser = std::make_unique<Parser>(range.set, parser.options, range.message);
    const std::string_view part = text.substr(starts[k + 1], starts[k + 2] - starts[k + 1]);
    try {
      workers.emplace_back([&range, part]() {
        range.set.anchors.reserve(part.size() / shortestline(part) + 1);
        range.rc = readpaflines(*range.parser, part, 0);
      });
    } catch (const std::system_error &) {
      // No thread to be had: the range is read here below.
    }
  }
  int rc = readpaflines(parser, text.substr(0, starts[1]), 0);
  workers.clear();  // joined
  for (std::size_t k = 0; k < others && rc == 0; k++) {
    Rangeread &range = ranges[k];
    const std::uint64_t lines = parser.linesread;
    if (range.rc != 0 || !parser.append(*range.parser, lines)) {
      range = Rangeread{};  // its memory back before the reading again
      rc = readpaflines(parser, text.substr(starts[k + 1], starts[k + 2] - starts[k + 1]), lines);
    } else {
      range = Rangeread{};
    }
  }
  return rc;
}

}  // namespace ostrelin::anchorparse
