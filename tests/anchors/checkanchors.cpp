// End-to-end checker of ostrelin-anchors on an aligner's real output:
//   checkanchors INPUT PAF [CHAIN] [--sizes FILE] [--mummer-c] [--gc]
// INPUT is the aligner's output; PAF is what `ostrelin-anchors -a` wrote for
// it (global chains, with --gc `--global gc`); CHAIN what `-f chain` wrote,
// or "-" for none. Every chain must be a valid chain of its group's anchors
// (same target, query and strand; increasing in the mirrored coordinates)
// whose value is its s1:i: and the optimum of a plain quadratic DP over the
// group; its PAF span must be its anchors' span. Every UCSC chain must be
// well-formed (blocks strictly increasing, spans equal to blocks plus gaps,
// inside the input's sizes) and its block points must lift over to the
// positions its anchors align and back.
//
//   checkanchors INPUT OUT [PAF] --across [--sizes FILE] [--mummer-c] [--gc]
// OUT is what `ostrelin-anchors --across -f ostrelin` wrote: one chain over
// every anchor of the input (sequences laid end to end). It must be a valid
// chain of those fragments whose value is its score and the optimum of the
// plain quadratic DP over all anchors. PAF, when given, is what `--across -a`
// wrote for it: records of one (target, query, strand) each with that
// chain's score and number, their anchors' lines after them, together the
// chain's anchors in chain order.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "chaincheck.hpp"
#include "ostrelin/anchors.hpp"

namespace {

int failed(const std::string &what) {
  std::fprintf(stderr, "checkanchors: %s\n", what.c_str());
  return 1;
}

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> tabs(const std::string &line) {
  std::vector<std::string> f;
  std::stringstream s(line);
  std::string x;
  while (std::getline(s, x, '\t')) f.push_back(x);
  return f;
}

// Position on the query's strand that anchor a aligns to target position
// t, or false.
bool aligned(const ostrelin::Anchorset &set, const ostrelin::Anchor &a, std::uint64_t t,
             std::uint64_t &q) {
  if (t < a.tstart || t > a.tend) return false;
  const std::uint64_t length = set.queries[a.query].length;
  std::uint64_t tp = a.tstart, qp = a.reverse ? length - 1 - a.qend : a.qstart;
  const std::string_view cigar = ostrelin::anchorcigar(set, a);
  if (cigar.empty()) {
    if (!a.gapless) return false;
    q = qp + (t - tp);
    return true;
  }
  std::uint64_t n = 0;
  bool counted = false;
  for (char c : cigar) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      counted = true;
      continue;
    }
    if (!counted) n = 1;
    if (c == 'D') {
      tp += n;
    } else if (c == 'I') {
      qp += n;
    } else {
      if (t >= tp && t < tp + n) {
        q = qp + (t - tp);
        return true;
      }
      tp += n;
      qp += n;
    }
    n = 0;
    counted = false;
  }
  return false;
}

// The --across check (see the top).
int checkacross(const ostrelin::Anchorset &set, const ostrelin::Anchorchainspec &anchorspec,
                const std::string &outpath, const std::string &pafpath) {
  std::string message;
  const std::vector<ostrelin::Anchorgroup> groups = ostrelin::groupanchors(set, true);
  if (groups.size() != 1) return failed("not one group across pairs");
  const ostrelin::Anchorgroup &group = groups[0];
  std::vector<ostrelin::Fragment> fragments;
  if (ostrelin::anchorfragments(set, group, anchorspec, fragments, message) != 0)
    return failed(message);
  const std::int64_t optimum = chaincheck::bestvalue(anchorspec.chainspec.chainkind, fragments);
  std::multimap<
      std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::int64_t>,
      std::uint32_t>
      byfragment;
  for (std::uint32_t k = 0; k < fragments.size(); k++) {
    const ostrelin::Fragment &f = fragments[k];
    byfragment.emplace(std::make_tuple(f.startpos1, f.endpos1, f.startpos2, f.endpos2, f.weight),
                       k);
  }
  std::istringstream out(readfile(outpath));
  std::string line;
  std::size_t length = 0;
  long long score = 0;
  if (!std::getline(out, line) ||
      std::sscanf(line.c_str(), "# chain 0: length %zu score %lld", &length, &score) != 2) {
    return failed("no chain 0 in " + outpath + ": " + line);
  }
  std::vector<std::uint32_t> chain;
  for (std::size_t m = 0; m < length; m++) {
    std::uint64_t s1, e1, s2, e2;
    std::int64_t w;
    if (!std::getline(out, line) || !(std::istringstream(line) >> s1 >> e1 >> s2 >> e2 >> w))
      return failed("fragment line expected: " + line);
    auto it = byfragment.find(std::make_tuple(s1, e1, s2, e2, w));
    if (it == byfragment.end()) return failed("not an anchor's fragment: " + line);
    chain.push_back(it->second);
    byfragment.erase(it);
  }
  if (std::getline(out, line)) return failed("more than one chain across pairs: " + line);
  const std::int64_t value =
      chaincheck::chainvalue(anchorspec.chainspec.chainkind, fragments, chain);
  if (value != score) return failed("not a chain or its value is not its score");
  if (score != optimum) {
    return failed("score " + std::to_string(score) + " is not the optimum " +
                  std::to_string(optimum));
  }
  std::size_t records = 0;
  if (!pafpath.empty()) {
    std::istringstream paf(readfile(pafpath));
    std::size_t m = 0;
    while (std::getline(paf, line)) {
      const std::vector<std::string> f = tabs(line);
      if (f.size() != 15 || f[12].rfind("cm:i:", 0) != 0) return failed("not a record: " + line);
      if (std::stoll(f[13].substr(5)) != score || f[14] != "ch:i:0")
        return failed("record without the chain's score and number: " + line);
      records++;
      for (std::size_t n = std::stoul(f[12].substr(5)); n > 0; n--, m++) {
        std::string anchorline;
        if (!std::getline(paf, anchorline) || m >= chain.size())
          return failed("more anchors than the chain's");
        const ostrelin::Anchor &a = set.anchors[group.anchors[chain[m]]];
        if (anchorline != set.text.substr(a.textoffset, a.textlength))
          return failed("anchor " + std::to_string(m) +
                        " of the chain out of place: " + anchorline);
        if (f[0] != set.queries[a.query].name || f[5] != set.targets[a.target].name ||
            f[4] != (a.reverse ? "-" : "+"))
          return failed("anchor of another pair under " + line);
      }
    }
    if (m != chain.size()) return failed("the records hold fewer anchors than the chain");
  }
  std::printf("checked one chain of %zu anchors across pairs (the DP optimum %" PRId64
              " over %zu anchors), %zu records\n",
              chain.size(), optimum, fragments.size(), records);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> positional;
  ostrelin::Readoptions read;
  ostrelin::Anchorchainspec anchorspec;
  std::string message;
  bool across = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
      if (ostrelin::readsizes(argv[++i], read.sizes, message) != 0) return failed(message);
    } else if (std::strcmp(argv[i], "--mummer-c") == 0) {
      read.mummerforward = true;
    } else if (std::strcmp(argv[i], "--across") == 0) {
      across = true;
    } else if (std::strcmp(argv[i], "--gc") == 0) {
      anchorspec.chainspec.chainkind = ostrelin::Chainkind::GLOBALGAPCOSTS;
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  if (positional.size() < 2) return failed("usage: checkanchors INPUT PAF [CHAIN] [options]");
  ostrelin::Anchorset set;
  if (ostrelin::readanchors(positional[0], read, set, message) != 0) return failed(message);
  if (across) {
    return checkacross(set, anchorspec, positional[1], positional.size() > 2 ? positional[2] : "");
  }
  const std::vector<ostrelin::Anchorgroup> groups = ostrelin::groupanchors(set, false);
  std::map<std::tuple<std::string, std::string, char>, std::size_t> groupof;
  std::vector<std::vector<ostrelin::Fragment>> fragments(groups.size());
  std::vector<std::int64_t> optimum(groups.size());
  std::vector<std::unordered_map<std::uint32_t, std::uint32_t>> position(groups.size());
  for (std::size_t g = 0; g < groups.size(); g++) {
    const ostrelin::Anchorgroup &group = groups[g];
    groupof[{set.targets[group.target].name, set.queries[group.query].name,
             group.reverse ? '-' : '+'}] = g;
    if (ostrelin::anchorfragments(set, group, anchorspec, fragments[g], message) != 0)
      return failed(message);
    optimum[g] = chaincheck::bestvalue(anchorspec.chainspec.chainkind, fragments[g]);
    for (std::uint32_t k = 0; k < group.anchors.size(); k++) position[g][group.anchors[k]] = k;
  }
  // Anchors by the first line of their text.
  std::unordered_multimap<std::string, std::uint32_t> byline;
  for (std::uint32_t i = 0; i < set.anchors.size(); i++) {
    const ostrelin::Anchor &a = set.anchors[i];
    const std::string text(set.text.substr(a.textoffset, a.textlength));
    byline.emplace(text.substr(0, text.find('\n')), i);
  }

  // The PAF output with each chain's anchors after it.
  const std::string paf = readfile(positional[1]);
  std::vector<std::size_t> chainsofgroup(groups.size(), 0);
  std::size_t at = 0, chains = 0;
  auto nextline = [&](std::string &line) {
    if (at >= paf.size()) return false;
    std::size_t end = paf.find('\n', at);
    if (end == std::string::npos) end = paf.size();
    line = paf.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string line;
  while (nextline(line)) {
    const std::vector<std::string> f = tabs(line);
    if (f.size() != 15 || f[12].rfind("cm:i:", 0) != 0) {
      return failed("PAF line not a chain: " + line);
    }
    const std::string where = "chain \"" + line + "\": ";
    const char strand = f[4][0];
    auto it = groupof.find({f[5], f[0], strand});
    if (it == groupof.end()) return failed(where + "no such group");
    const std::size_t g = it->second;
    chainsofgroup[g]++;
    chains++;
    const std::size_t members = std::stoul(f[12].substr(5));
    const std::int64_t s1 = std::stoll(f[13].substr(5));
    std::vector<std::uint32_t> chain;
    std::uint64_t ts = UINT64_MAX, te = 0, qs = UINT64_MAX, qe = 0;
    for (std::size_t m = 0; m < members; m++) {
      std::string first;
      const std::size_t start = at;
      if (!nextline(first)) return failed(where + "anchors missing");
      bool found = false;
      auto [lo, hi] = byline.equal_range(first);
      for (auto k = lo; k != hi && !found; ++k) {
        const ostrelin::Anchor &a = set.anchors[k->second];
        if (paf.compare(start, a.textlength, set.text, a.textoffset, a.textlength) != 0) continue;
        auto p = position[g].find(k->second);
        if (p == position[g].end()) continue;  // an identical line of another group
        if (std::find(chain.begin(), chain.end(), p->second) != chain.end()) continue;
        chain.push_back(p->second);
        at = start + a.textlength + 1;
        ts = std::min<std::uint64_t>(ts, a.tstart);
        te = std::max<std::uint64_t>(te, a.tend + 1ull);
        qs = std::min<std::uint64_t>(qs, a.qstart);
        qe = std::max<std::uint64_t>(qe, a.qend + 1ull);
        found = true;
      }
      if (!found) return failed(where + "anchor not of this group: " + first);
    }
    const std::int64_t value =
        chaincheck::chainvalue(anchorspec.chainspec.chainkind, fragments[g], chain);
    if (value != s1) {
      return failed(where + "not a chain or its value " + std::to_string(value) + " is not s1");
    }
    if (s1 != optimum[g]) {
      return failed(where + "s1 is not the optimum " + std::to_string(optimum[g]));
    }
    if (std::stoull(f[2]) != qs || std::stoull(f[3]) != qe || std::stoull(f[7]) != ts ||
        std::stoull(f[8]) != te) {
      return failed(where + "span is not its anchors' span");
    }
  }
  for (std::size_t g = 0; g < groups.size(); g++) {
    if (chainsofgroup[g] != 1) return failed("a group without its one global chain");
  }

  std::size_t blocks = 0, points = 0;
  if (positional.size() > 2 && positional[2] != "-") {
    std::vector<chaincheck::Ucscchain> ucsc;
    const std::string problem = chaincheck::parseucsc(readfile(positional[2]), ucsc);
    if (!problem.empty()) return failed(positional[2] + ": " + problem);
    if (ucsc.size() != chains) return failed("not one UCSC chain per chain");
    for (const chaincheck::Ucscchain &u : ucsc) {
      const std::string where = "UCSC chain " + std::to_string(u.id) + ": ";
      auto it = groupof.find({u.tname, u.qname, u.qstrand});
      if (it == groupof.end()) return failed(where + "no such group");
      const ostrelin::Anchorgroup &group = groups[it->second];
      if (u.tsize != set.targets[group.target].length ||
          u.qsize != set.queries[group.query].length) {
        return failed(where + "sizes differ from the input's");
      }
      for (const chaincheck::Ucscchain::Block &b : u.blocks) {
        blocks++;
        for (std::uint64_t t : {b.t, b.t + b.n / 2, b.t + b.n - 1}) {
          std::uint64_t q, back, expect;
          if (!chaincheck::liftover(u, t, q) || !chaincheck::liftback(u, q, back) || back != t) {
            return failed(where + "point " + std::to_string(t) + " does not map back");
          }
          bool ok = false;
          for (std::uint32_t k : group.anchors) {
            if (aligned(set, set.anchors[k], t, expect) && expect == q) {
              ok = true;
              break;
            }
          }
          if (!ok) return failed(where + "point " + std::to_string(t) + " maps off its anchors");
          points++;
        }
      }
    }
  }
  std::printf("checked %zu groups, %zu chains (each the DP optimum), %zu blocks, %zu points\n",
              groups.size(), chains, blocks, points);
  return 0;
}
