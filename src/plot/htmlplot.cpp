#include "plot/htmlplot.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <tuple>

#include "plot/svgplot.hpp"
#include "plot/viewerassets.hpp"

namespace ostrelin::plot {

namespace {

// The order of the embedded fragments: by startpos1, then startpos2, endpos1,
// endpos2; the viewer finds the fragments of a range of dimension 1 by binary
// search on it, and delta coding of startpos1 stays small.
auto sortkey(const Plotfragment &f) {
  return std::tie(f.startpos1, f.startpos2, f.endpos1, f.endpos2);
}
bool before(const Plotfragment &a, const Plotfragment &b) { return sortkey(a) < sortkey(b); }
bool samefragment(const Plotfragment &a, const Plotfragment &b) { return sortkey(a) == sortkey(b); }

// The index of a fragment with f's positions in sorted, or sorted.size().
std::size_t findfragment(std::span<const Plotfragment> sorted, const Plotfragment &f) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), f, before);
  return it != sorted.end() && samefragment(*it, f) ? static_cast<std::size_t>(it - sorted.begin())
                                                    : sorted.size();
}

// The columns, each a run of LEB128 integers (see the reader in viewer.js):
//   0 startpos1 - previous startpos1
//   1 zigzag of the change of the diagonal startpos2 - startpos1 from the
//     previous fragment's (colinear runs cost one byte)
//   2 endpos1 - startpos1
//   3 zigzag of (endpos2 - startpos2) - (endpos1 - startpos1)
//   4 zigzag of weight - (endpos1 - startpos1 + 1)
//   5 the reverse strand, one bit per fragment (empty when none is reverse)
//   6 per chain: its count of fragments, then their indices as deltas
// At the usual lengths (tens to thousands of bases) a fragment takes 6 to 12
// bytes, 8 to 16 characters in base64.
struct Columns {
  std::vector<std::uint8_t> column[7];
};

void packfragments(std::span<const Plotfragment> sorted, Columns &columns) {
  std::uint32_t laststart1 = 0;
  std::int64_t lastdiagonal = 0;
  bool anyreverse = false;
  for (const Plotfragment &f : sorted) {
    const std::int64_t diagonal = std::int64_t{f.startpos2} - f.startpos1;
    const std::uint32_t length1 = f.endpos1 - f.startpos1, length2 = f.endpos2 - f.startpos2;
    appendvarint(columns.column[0], f.startpos1 - laststart1);
    appendvarint(columns.column[1], zigzag(diagonal - lastdiagonal));
    appendvarint(columns.column[2], length1);
    appendvarint(columns.column[3], zigzag(std::int64_t{length2} - length1));
    // Weights near INT64_MIN/MAX would overflow the difference: saturate.
    const std::int64_t natural = std::int64_t{length1} + 1;
    const std::int64_t weight = std::clamp<std::int64_t>(f.weight, INT64_MIN / 4, INT64_MAX / 4);
    appendvarint(columns.column[4], zigzag(weight - natural));
    anyreverse = anyreverse || f.reverse;
    laststart1 = f.startpos1;
    lastdiagonal = diagonal;
  }
  if (anyreverse) {
    columns.column[5].assign((sorted.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < sorted.size(); i++) {
      if (sorted[i].reverse) {
        columns.column[5][i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
      }
    }
  }
}

void appendjsonstring(std::string &out, const std::string &text) {
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
      // '<' escaped as well: the JSON sits inside a <script> element.
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", u);
      out += code;
    } else {
      out += c;
    }
  }
  out += '"';
}

void appendsequences(std::string &out, const char *key, std::span<const Plotsequence> sequences) {
  out += ",\"";
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < sequences.size(); i++) {
    out += i == 0 ? "[" : ",[";
    appendjsonstring(out, sequences[i].name);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, ",%" PRIu64 ",%" PRIu64 "]", sequences[i].offset,
                  sequences[i].length);
    out += numbers;
  }
  out += "]";
}

}  // namespace

void appendvarint(std::vector<std::uint8_t> &out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));  // low 7 bits, more to come
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += DIGITS[v >> 18];
    out += DIGITS[(v >> 12) & 63];
    out += DIGITS[(v >> 6) & 63];
    out += DIGITS[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (two ? bytes[i + 1] << 8 : 0u);
    out += DIGITS[v >> 18];
    out += DIGITS[(v >> 12) & 63];
    out += two ? DIGITS[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

// The fragments to embed, sorted: the fragment file's, and the chain fragments
// that the fragment file lacks, once each, so that every chain is drawn
// through its own fragments.
std::vector<Plotfragment> embeddedfragments(std::span<const Plotfragment> fragments,
                                            std::span<const Plotchain> chains,
                                            Htmlsummary &summary) {
  std::vector<Plotfragment> sorted(fragments.begin(), fragments.end());
  std::sort(sorted.begin(), sorted.end(), before);
  std::vector<Plotfragment> extra;
  for (const Plotchain &chain : chains) {
    for (const Plotfragment &f : chain.fragments) {
      if (findfragment(sorted, f) == sorted.size()) {
        extra.push_back(f);
      }
    }
  }
  if (!extra.empty()) {
    std::sort(extra.begin(), extra.end(), before);
    extra.erase(std::unique(extra.begin(), extra.end(), samefragment), extra.end());
    summary.chainextra = extra.size();
    sorted.insert(sorted.end(), extra.begin(), extra.end());
    std::sort(sorted.begin(), sorted.end(), before);
  }
  return sorted;
}

// Column 6: per chain, its count of fragments, then their indices in sorted
// as deltas.
void packchains(std::span<const Plotfragment> sorted, std::span<const Plotchain> chains,
                Columns &columns) {
  std::vector<std::uint32_t> members;
  for (const Plotchain &chain : chains) {
    members.clear();
    for (const Plotfragment &f : chain.fragments) {
      members.push_back(static_cast<std::uint32_t>(findfragment(sorted, f)));
    }
    std::sort(members.begin(), members.end());
    appendvarint(columns.column[6], members.size());
    std::uint32_t last = 0;
    for (std::uint32_t m : members) {
      appendvarint(columns.column[6], m - last);
      last = m;
    }
  }
}

// The extent of the plot in each dimension: past every fragment and every
// named sequence, at least 1.
struct Extents {
  double extent1 = 1, extent2 = 1;
};

Extents plotextents(std::span<const Plotfragment> sorted, const Htmlsettings &settings) {
  Extents e;
  for (const Plotfragment &f : sorted) {
    e.extent1 = std::max(e.extent1, f.endpos1 + 1.0);
    e.extent2 = std::max(e.extent2, f.endpos2 + 1.0);
  }
  for (const Plotsequence &s : settings.sequences1) {
    e.extent1 = std::max(e.extent1, static_cast<double>(s.offset + s.length));
  }
  for (const Plotsequence &s : settings.sequences2) {
    e.extent2 = std::max(e.extent2, static_cast<double>(s.offset + s.length));
  }
  return e;
}

// What the viewer reads first: names, counts, column sizes, the chains
// (number, score as text so that 64-bit scores stay exact, length).
std::string metajson(std::size_t count, const Extents &extents, const Columns &columns,
                     std::span<const Plotchain> chains, const Htmlsettings &settings) {
  std::string meta = "{\"title\":";
  appendjsonstring(meta, settings.title);
  meta += ",\"subtitle\":";
  appendjsonstring(meta, settings.subtitle);
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, ",\"count\":%zu,\"extent1\":%.0f,\"extent2\":%.0f", count,
                extents.extent1, extents.extent2);
  meta += numbers;
  meta += ",\"columns\":[";
  for (int c = 0; c < 7; c++) {
    std::snprintf(numbers, sizeof numbers, "%s%zu", c == 0 ? "" : ",", columns.column[c].size());
    meta += numbers;
  }
  meta += "],\"chains\":[";
  for (std::size_t c = 0; c < chains.size(); c++) {
    std::snprintf(numbers, sizeof numbers, "%s[%" PRIu64 ",\"%" PRId64 "\",%" PRIu64 "]",
                  c == 0 ? "" : ",", chains[c].number, chains[c].score, chains[c].length);
    meta += numbers;
  }
  meta += "]";
  appendsequences(meta, "sequences1", settings.sequences1);
  appendsequences(meta, "sequences2", settings.sequences2);
  meta += "}";
  return meta;
}

// The page: the viewer's style and script with the metadata and the columns
// (base64) inline.
std::string htmlpage(const std::string &title, const std::string &meta, const std::string &data) {
  std::string out;
  out.reserve(data.size() + meta.size() + VIEWERJS.size() + VIEWERCSS.size() + 4096);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing may be fetched: no source of any kind beyond the page itself.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"ostrelin-plot\">\n<title>";
  out += xmlescape(title);
  out += "</title>\n<style>\n";
  out += VIEWERCSS;
  out += "</style>\n</head>\n<body>\n<div id=\"ostrelin-plot\"></div>\n";
  out += "<script type=\"application/json\" id=\"ostrelin-meta\">";
  out += meta;
  out += "</script>\n<script type=\"application/octet-stream\" id=\"ostrelin-data\">";
  out += data;
  out += "</script>\n<script>\n";
  out += VIEWERJS;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace

std::string plothtml(std::span<const Plotfragment> fragments, std::span<const Plotchain> chains,
                     const Htmlsettings &settings, Htmlsummary &summary) {
  summary = Htmlsummary{};
  const std::vector<Plotfragment> sorted = embeddedfragments(fragments, chains, summary);
  summary.fragments = sorted.size();

  Columns columns;
  packfragments(sorted, columns);
  for (int c = 0; c < 6; c++) {
    summary.fragmentbytes += columns.column[c].size();
  }
  packchains(sorted, chains, columns);

  const std::string meta =
      metajson(sorted.size(), plotextents(sorted, settings), columns, chains, settings);
  std::vector<std::uint8_t> packed;
  for (const auto &column : columns.column) {
    packed.insert(packed.end(), column.begin(), column.end());
  }
  return htmlpage(settings.title, meta, base64(packed));
}

}  // namespace ostrelin::plot
