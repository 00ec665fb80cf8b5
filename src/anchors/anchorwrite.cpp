// Writers of chained anchors. A chain is written as one record per run of
// anchors of one (target, query, strand) — the whole chain except across
// pairs. Positions go back to each format's convention: PAF, BED and BEDPE
// 0-based half-open on forward strands; UCSC chain's query positions on the
// query's strand; the ostrelin chain format the engine's fragments.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "anchors/anchorparse.hpp"

namespace ostrelin {

bool parseoutputformat(std::string_view name, Outputformat &format) {
  static constexpr std::pair<const char *, Outputformat> names[] = {
      {"paf", Outputformat::PAF},
      {"chain", Outputformat::CHAIN},
      {"bed", Outputformat::BED},
      {"bedpe", Outputformat::BEDPE},
      {"ostrelin", Outputformat::OSTRELIN}};
  for (const auto &[n, f] : names) {
    if (name == n) {
      format = f;
      return true;
    }
  }
  return false;
}

namespace {

template <typename... Args>
void append(std::string &out, const char *fmt, Args... args) {
  char buffer[1024];
  const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
  if (n < static_cast<int>(sizeof buffer)) {
    out.append(buffer, static_cast<std::size_t>(n));
  } else {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, fmt, args...);
    out.resize(at + static_cast<std::size_t>(n));
  }
}

// A run of a chain's anchors on one (target, query, strand): indices into
// the chain's list.
struct Segment {
  std::size_t first = 0, last = 0;  // [first, last)
};

std::vector<Segment> segments(const Anchorset &set, const Anchorgroup &group, const Chain &chain) {
  std::vector<Segment> runs;
  for (std::size_t i = 0; i < chain.fragments.size(); i++) {
    const Anchor &a = set.anchors[group.anchors[chain.fragments[i]]];
    if (!runs.empty()) {
      const Anchor &b = set.anchors[group.anchors[chain.fragments[runs.back().first]]];
      if (a.target == b.target && a.query == b.query && a.reverse == b.reverse) {
        runs.back().last = i + 1;
        continue;
      }
    }
    runs.push_back(Segment{i, i + 1});
  }
  return runs;
}

struct Span {
  std::uint64_t ts = UINT64_MAX, te = 0, qs = UINT64_MAX, qe = 0;  // half-open
  std::int64_t matches = 0;
};

struct Block {
  std::uint64_t t, q, n;  // q on the query's strand
};

void addblock(std::vector<Block> &blocks, Block b) {
  if (!blocks.empty()) {
    const Block &l = blocks.back();
    const std::uint64_t te = l.t + l.n, qe = l.q + l.n;
    if (b.t < te || b.q < qe) {
      // Overlapping anchors (chains with overlaps): the later one loses its
      // beginning along the diagonal.
      const std::uint64_t d = std::max(b.t < te ? te - b.t : 0, b.q < qe ? qe - b.q : 0);
      if (d >= b.n) {
        return;
      }
      b.t += d;
      b.q += d;
      b.n -= d;
    }
    if (b.t == te && b.q == qe) {
      blocks.back().n += b.n;
      return;
    }
  }
  blocks.push_back(b);
}

// A chain's anchors in the input's order, and their lines of the input.
struct Chainanchors {
  const Anchorset &set;
  const Anchorgroup &group;
  const Chain &chain;
  const Anchor &anchor(std::size_t i) const {
    return set.anchors[group.anchors[chain.fragments[i]]];
  }
  // The input lines of anchors [first, last), when they are asked for.
  void appendtext(const Writeoptions &options, std::size_t first, std::size_t last,
                  std::string &out) const {
    if (!options.anchors) {
      return;
    }
    for (std::size_t i = first; i < last; i++) {
      const Anchor &a = anchor(i);
      out.append(set.text, a.textoffset, a.textlength);
      out += '\n';
    }
  }
};

// The ostrelin chain format: the group, then each chain with its fragments.
int writeostrelinchains(const Anchorset &set, const Anchorgroup &group,
                        std::span<const Chain> chains, const Writeoptions &options,
                        std::string &out, std::string &message) {
  if (options.fragments == nullptr) {
    message = "the ostrelin chain format needs the chained fragments";
    return -1;
  }
  if (!group.across) {
    append(out, "# group %s %s %c\n", set.targets[group.target].name.c_str(),
           set.queries[group.query].name.c_str(), group.reverse ? '-' : '+');
  }
  std::uint64_t number = 0;
  for (const Chain &c : chains) {
    if (c.fragments.empty()) {
      continue;
    }
    append(out, "# chain %lu: length %lu score %ld\n", static_cast<unsigned long>(number++),
           static_cast<unsigned long>(c.fragments.size()), static_cast<long>(c.score));
    for (std::uint32_t k : c.fragments) {
      const Fragment &f = (*options.fragments)[k];
      append(out, "%lu %lu %lu %lu %ld\n", static_cast<unsigned long>(f.startpos1),
             static_cast<unsigned long>(f.endpos1), static_cast<unsigned long>(f.startpos2),
             static_cast<unsigned long>(f.endpos2), static_cast<long>(f.weight));
    }
    Chainanchors{set, group, c}.appendtext(options, 0, c.fragments.size(), out);
  }
  return 0;
}

// One record: a segment of a chain on one (target, query, strand), with the
// extent and the matches of its anchors.
struct Record {
  const Chainanchors &view;
  Segment segment;
  const Sequence &t, &q;
  char strand;
  Span span;
  std::uint64_t id;      // over the whole output
  std::uint64_t number;  // of the chain within the group
};

Span segmentspan(const Chainanchors &view, Segment s) {
  Span span;
  for (std::size_t i = s.first; i < s.last; i++) {
    const Anchor &a = view.anchor(i);
    span.ts = std::min<std::uint64_t>(span.ts, a.tstart);
    span.te = std::max<std::uint64_t>(span.te, std::uint64_t{a.tend} + 1);
    span.qs = std::min<std::uint64_t>(span.qs, a.qstart);
    span.qe = std::max<std::uint64_t>(span.qe, std::uint64_t{a.qend} + 1);
    span.matches += a.matches >= 0 ? a.matches : std::min(a.tend - a.tstart, a.qend - a.qstart) + 1;
  }
  return span;
}

void writepaf(const Record &r, std::string &out) {
  const Span &span = r.span;
  append(out,
         "%s\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%c\t%s\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64
         "\t%" PRId64 "\t%" PRIu64 "\t255\tcm:i:%zu\ts1:i:%" PRId64 "\tch:i:%" PRIu64 "\n",
         r.q.name.c_str(), r.q.length, span.qs, span.qe, r.strand, r.t.name.c_str(), r.t.length,
         span.ts, span.te, span.matches, std::max(span.te - span.ts, span.qe - span.qs),
         r.segment.last - r.segment.first, r.view.chain.score, r.number);
}

void writebedpe(const Record &r, std::string &out) {
  const Span &span = r.span;
  append(out,
         "%s\t%" PRIu64 "\t%" PRIu64 "\t%s\t%" PRIu64 "\t%" PRIu64 "\tchain%" PRIu64 "\t%" PRId64
         "\t+\t%c\n",
         r.t.name.c_str(), span.ts, span.te, r.q.name.c_str(), span.qs, span.qe, r.id,
         r.view.chain.score, r.strand);
}

// BED12: the blocks are the anchors' target ranges, overlapping ones merged.
void writebed(const Record &r, std::vector<std::pair<std::uint64_t, std::uint64_t>> &bedblocks,
              std::string &out) {
  const Span &span = r.span;
  bedblocks.clear();
  for (std::size_t i = r.segment.first; i < r.segment.last; i++) {
    const Anchor &a = r.view.anchor(i);
    bedblocks.emplace_back(a.tstart, std::uint64_t{a.tend} + 1);
  }
  std::sort(bedblocks.begin(), bedblocks.end());
  std::size_t m = 0;
  for (std::size_t i = 1; i < bedblocks.size(); i++) {
    if (bedblocks[i].first <= bedblocks[m].second) {
      bedblocks[m].second = std::max(bedblocks[m].second, bedblocks[i].second);
    } else {
      bedblocks[++m] = bedblocks[i];
    }
  }
  bedblocks.resize(m + 1);
  append(out,
         "%s\t%" PRIu64 "\t%" PRIu64 "\t%s:%" PRIu64 "-%" PRIu64 "\t%" PRId64 "\t%c\t%" PRIu64
         "\t%" PRIu64 "\t0\t%zu\t",
         r.t.name.c_str(), span.ts, span.te, r.q.name.c_str(), span.qs, span.qe,
         std::clamp<std::int64_t>(r.view.chain.score, 0, 1000), r.strand, span.ts, span.te,
         bedblocks.size());
  for (const auto &b : bedblocks) {
    append(out, "%" PRIu64 ",", b.second - b.first);
  }
  out += '\t';
  for (const auto &b : bedblocks) {
    append(out, "%" PRIu64 ",", b.first - span.ts);
  }
  out += '\n';
}

// The exact blocks of an anchor, query positions on the query's strand: from
// its CIGAR, or the whole anchor when it is ungapped; -1 with a message when
// it has neither.
int anchorblocks(const Anchorset &set, const Anchor &a, const Sequence &q,
                 std::vector<Block> &blocks, std::string &message) {
  std::uint64_t tp = a.tstart;
  std::uint64_t qp = a.reverse ? q.length - 1 - a.qend : a.qstart;
  if (const std::string_view cigar = anchorcigar(set, a); !cigar.empty()) {
    std::uint64_t n = 0;
    bool counted = false;
    for (char ch : cigar) {
      if (ch >= '0' && ch <= '9') {
        n = n * 10 + static_cast<std::uint64_t>(ch - '0');
        counted = true;
        continue;
      }
      if (!counted) {
        n = 1;
      }
      if (ch == 'D') {
        tp += n;
      } else if (ch == 'I') {
        qp += n;
      } else {
        addblock(blocks, Block{tp, qp, n});
        tp += n;
        qp += n;
      }
      n = 0;
      counted = false;
    }
  } else if (a.gapless && a.tend - a.tstart == a.qend - a.qstart) {
    addblock(blocks, Block{tp, qp, std::uint64_t{a.tend} - a.tstart + 1});
  } else {
    char text[512];
    std::snprintf(text, sizeof text,
                  "file \"%s\", line %" PRIu64
                  ": an alignment without its exact blocks (no CIGAR, not "
                  "ungapped) cannot be written as a UCSC chain: give CIGARs "
                  "(minimap2 -c, lastz cigar columns) or use MUMs or MAF",
                  set.filename.c_str(), a.lineno);
    message = text;
    return -1;
  }
  return 0;
}

// A UCSC chain: the header, then the blocks with the gaps between them.
int writeucscchain(const Record &r, std::vector<Block> &blocks, std::string &out,
                   std::string &message) {
  for (const Sequence *seq : {&r.t, &r.q}) {
    if (!seq->lengthknown) {
      message = "the length of \"" + seq->name +
                "\" is not in the input: give the sizes with --sizes FILE";
      return -1;
    }
  }
  blocks.clear();
  for (std::size_t i = r.segment.first; i < r.segment.last; i++) {
    if (anchorblocks(r.view.set, r.view.anchor(i), r.q, blocks, message) != 0) {
      return -1;
    }
  }
  if (blocks.empty()) {
    return 0;
  }
  const Block &b0 = blocks.front();
  const Block &bn = blocks.back();
  // UCSC chain scores are not negative (their tools rank and filter by them;
  // many readers parse them unsigned), but a chain with gap costs pays for
  // the gaps before its first and after its last anchor and often scores
  // below 0: such a chain is written with 0, its exact score stays in the
  // other formats.
  append(out,
         "chain %" PRId64 " %s %" PRIu64 " + %" PRIu64 " %" PRIu64 " %s %" PRIu64 " %c %" PRIu64
         " %" PRIu64 " %" PRIu64 "\n",
         std::max<std::int64_t>(r.view.chain.score, 0), r.t.name.c_str(), r.t.length, b0.t,
         bn.t + bn.n, r.q.name.c_str(), r.q.length, r.strand, b0.q, bn.q + bn.n, r.id);
  for (std::size_t i = 0; i + 1 < blocks.size(); i++) {
    const Block &b = blocks[i];
    append(out, "%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\n", b.n, blocks[i + 1].t - (b.t + b.n),
           blocks[i + 1].q - (b.q + b.n));
  }
  append(out, "%" PRIu64 "\n\n", bn.n);
  return 0;
}

}  // namespace

int writechains(const Anchorset &set, const Anchorgroup &group, std::span<const Chain> chains,
                const Writeoptions &options, std::uint64_t &chainid, std::string &out,
                std::string &message) {
  if (options.format == Outputformat::OSTRELIN) {
    return writeostrelinchains(set, group, chains, options, out, message);
  }
  std::uint64_t number = 0;  // within the group
  std::vector<Block> blocks;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bedblocks;
  for (const Chain &c : chains) {
    if (c.fragments.empty()) {
      continue;
    }
    const std::uint64_t k = number++;
    const Chainanchors view{set, group, c};
    for (const Segment &s : segments(set, group, c)) {
      const Anchor &first = view.anchor(s.first);
      const Record r{view,
                     s,
                     set.targets[first.target],
                     set.queries[first.query],
                     first.reverse ? '-' : '+',
                     segmentspan(view, s),
                     ++chainid,
                     k};
      switch (options.format) {
        case Outputformat::PAF:
          writepaf(r, out);
          break;
        case Outputformat::BEDPE:
          writebedpe(r, out);
          break;
        case Outputformat::BED:
          writebed(r, bedblocks, out);
          break;
        case Outputformat::CHAIN:
          if (writeucscchain(r, blocks, out, message) != 0) {
            return -1;
          }
          break;
        case Outputformat::OSTRELIN:
          break;
      }
      view.appendtext(options, s.first, s.last, out);
    }
  }
  return 0;
}

}  // namespace ostrelin
