// Anchors to the engine's fragments and back: groups by (target, query,
// strand), weights, the query mirrored on the reverse strand, and the
// chaining of a group through the public engine (chain.hpp).
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "anchors/anchorparse.hpp"

namespace ostrelin {

bool parseweightkind(std::string_view name, Weightkind &kind) {
  static constexpr std::pair<const char *, Weightkind> names[] = {{"natural", Weightkind::NATURAL},
                                                                  {"length", Weightkind::LENGTH},
                                                                  {"score", Weightkind::SCORE},
                                                                  {"matches", Weightkind::MATCHES}};
  for (const auto &[n, k] : names) {
    if (name == n) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::vector<Anchorgroup> groupanchors(const Anchorset &set, bool across) {
  std::vector<Anchorgroup> groups;
  if (across) {
    if (!set.anchors.empty()) {
      Anchorgroup g;
      g.across = true;
      g.anchors.resize(set.anchors.size());
      for (std::uint32_t i = 0; i < set.anchors.size(); i++) {
        g.anchors[i] = i;
      }
      groups.push_back(std::move(g));
    }
    return groups;
  }
  // Consecutive anchors mostly share their group: the last one is tried
  // first, then a hash table of the groups by (target, query) per strand.
  std::unordered_map<std::uint64_t, std::size_t> index[2];
  std::size_t last = SIZE_MAX;
  for (std::uint32_t i = 0; i < set.anchors.size(); i++) {
    const Anchor &a = set.anchors[i];
    if (last == SIZE_MAX || groups[last].target != a.target || groups[last].query != a.query ||
        groups[last].reverse != a.reverse) {
      auto [it, added] = index[a.reverse ? 1 : 0].try_emplace(
          std::uint64_t{a.target} << 32 | a.query, groups.size());
      if (added) {
        groups.push_back(Anchorgroup{a.target, a.query, a.reverse, false, {}});
      }
      last = it->second;
    }
    groups[last].anchors.push_back(i);
  }
  return groups;
}

namespace {

template <typename... Args>
int fail(std::string &message, const char *fmt, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, fmt, args...);
  message = text;
  return -1;
}

Weightkind naturalweight(Anchorformat format) {
  switch (format) {
    case Anchorformat::PAF:
    case Anchorformat::COORDS:
      return Weightkind::MATCHES;
    case Anchorformat::MUMMER:
      return Weightkind::LENGTH;
    default:
      return Weightkind::SCORE;
  }
}

}  // namespace

namespace {

// The fragment of each anchor of a group in the group's order, handed to
// emit(const Fragment &); -1 with a message on an anchor without the weight
// asked for or with a weight the engine cannot hold.
template <typename Emit>
int makefragments(const Anchorset &set, const Anchorgroup &group, const Anchorchainspec &anchorspec,
                  std::string &message, Emit &&emit) {
  const Weightkind kind =
      anchorspec.weight == Weightkind::NATURAL ? naturalweight(set.format) : anchorspec.weight;
  if (!(anchorspec.weightfactor > 0.0)) {
    return fail(message, "weight factor %g is not positive", anchorspec.weightfactor);
  }
  // Across pairs: sequences laid end to end in the order of their first
  // appearance.
  std::vector<std::uint64_t> toffset, qoffset;
  if (group.across) {
    std::uint64_t sum = 0;
    for (const Sequence &s : set.targets) {
      toffset.push_back(sum);
      sum += s.length;
    }
    if (sum > UINT32_MAX + std::uint64_t{1}) {
      return fail(message, "the targets' lengths add up to %" PRIu64 ", beyond 2^32", sum);
    }
    sum = 0;
    for (const Sequence &s : set.queries) {
      qoffset.push_back(sum);
      sum += s.length;
    }
    if (sum > UINT32_MAX + std::uint64_t{1}) {
      return fail(message, "the queries' lengths add up to %" PRIu64 ", beyond 2^32", sum);
    }
  }
  for (std::size_t i = 0; i < group.anchors.size(); i++) {
    const Anchor &a = set.anchors[group.anchors[i]];
    std::int64_t value = 0;
    switch (kind) {
      case Weightkind::NATURAL:
      case Weightkind::LENGTH:
        value = std::min<std::int64_t>(a.tend - a.tstart, a.qend - a.qstart) + 1;
        break;
      case Weightkind::SCORE:
        if (a.score < 0) {
          return fail(message, "file \"%s\", line %" PRIu64 ": no score (use --weight)",
                      set.filename.c_str(), a.lineno);
        }
        value = a.score;
        break;
      case Weightkind::MATCHES:
        if (a.matches < 0) {
          return fail(message,
                      "file \"%s\", line %" PRIu64
                      ": the number of matches is not given "
                      "(use --weight)",
                      set.filename.c_str(), a.lineno);
        }
        value = a.matches;
        break;
    }
    Fragment f;
    const double weight = std::trunc(anchorspec.weightfactor * static_cast<double>(value));
    if (weight < static_cast<double>(MINWEIGHT) || weight > static_cast<double>(MAXWEIGHT)) {
      return fail(message, "file \"%s\", line %" PRIu64 ": weight %.0f out of range",
                  set.filename.c_str(), a.lineno, weight);
    }
    f.weight = static_cast<std::int64_t>(weight);
    std::uint64_t qs = a.qstart, qe = a.qend;
    if (a.reverse) {
      const std::uint64_t length = set.queries[a.query].length;
      qs = length - 1 - a.qend;
      qe = length - 1 - a.qstart;
    }
    std::uint64_t ts = a.tstart, te = a.tend;
    if (group.across) {
      ts += toffset[a.target];
      te += toffset[a.target];
      qs += qoffset[a.query];
      qe += qoffset[a.query];
    }
    f.startpos1 = static_cast<std::uint32_t>(ts);
    f.endpos1 = static_cast<std::uint32_t>(te);
    f.startpos2 = static_cast<std::uint32_t>(qs);
    f.endpos2 = static_cast<std::uint32_t>(qe);
    emit(f);
  }
  return 0;
}

}  // namespace

int anchorfragments(const Anchorset &set, const Anchorgroup &group,
                    const Anchorchainspec &anchorspec, std::vector<Fragment> &fragments,
                    std::string &message) {
  fragments.clear();
  fragments.reserve(group.anchors.size());
  return makefragments(set, group, anchorspec, message,
                       [&](const Fragment &f) { fragments.push_back(f); });
}

int chainanchors(const Anchorset &set, const Anchorgroup &group, const Anchorchainspec &anchorspec,
                 std::vector<Chain> &chains, std::string &message) {
  // The fragments go straight into the engine's records: no copy of them
  // in between.
  Fragmentrecords records;
  records.reserve(group.anchors.size());
  std::array<Fragment, 512> batch;  // handed over a batch at a time
  std::size_t batched = 0;
  const int rc = makefragments(set, group, anchorspec, message, [&](const Fragment &f) {
    batch[batched++] = f;
    if (batched == batch.size()) {
      records.add(batch);
      batched = 0;
    }
  });
  if (rc != 0) {
    return rc;
  }
  records.add(std::span<const Fragment>(batch.data(), batched));
  return chainfragments(records, anchorspec.chainspec, chains, message);
}

}  // namespace ostrelin
