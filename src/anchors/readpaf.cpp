// PAF (minimap2, wfmash): twelve tab-separated columns and SAM-like tags.
// Columns 3-4 and 8-9 are 0-based half-open on the forward strands; column 5
// is the strand; column 10 the matching bases. A cg:Z CIGAR and an AS:i
// score are kept.
#include "anchors/readpaf.hpp"

namespace ostrelin::anchorparse {

int readpaf(Parser &parser) {
  Anchorset &set = parser.set;
  Linereader lines(set.text);
  std::string_view line;
  std::vector<std::string_view> all;
  std::array<std::string_view, 12> f;
  std::string_view tags;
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
    Anchor a;
    a.query = parser.query(f[0]);
    a.target = parser.target(f[5]);
    if (parser.querylength(a.query, qlen, ln, 2) || parser.targetlength(a.target, tlen, ln, 7)) {
      return -1;
    }
    a.reverse = f[4] == "-";
    a.matches = static_cast<std::int64_t>(matches);
    a.lineno = ln;
    a.textoffset = lines.offset();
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
    if (parser.add(std::move(a), ts, te - 1, qs, qe - 1, false, 3) != 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace ostrelin::anchorparse
