#pragma once
// Checks of chained anchors shared by the unit tests and the end-to-end
// checker: the optimum of a plain quadratic dynamic program over fragments,
// the validity and value of a chain, and a parser of UCSC chain files with a
// liftover of points.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ostrelin/chain.hpp"

namespace chaincheck {

using ostrelin::Chainkind;
using ostrelin::Fragment;

inline bool precedes(const Fragment &p, const Fragment &i) {
  return p.endpos1 < i.startpos1 && p.endpos2 < i.startpos2;
}
inline std::int64_t gap(const Fragment &p, const Fragment &i) {
  return (std::int64_t{i.startpos1} - p.endpos1) + (std::int64_t{i.startpos2} - p.endpos2);
}
inline std::int64_t endsum(const std::vector<Fragment> &f) {
  std::int64_t e1 = 0, e2 = 0;
  for (const Fragment &x : f) {
    e1 = std::max<std::int64_t>(e1, x.endpos1);
    e2 = std::max<std::int64_t>(e2, x.endpos2);
  }
  return e1 + e2;
}

// The best chain value of GLOBAL or GLOBALGAPCOSTS by its definition.
inline std::int64_t bestvalue(Chainkind kind, std::vector<Fragment> f) {
  const bool gc = kind == Chainkind::GLOBALGAPCOSTS;
  // A predecessor ends before its successor starts: by start, predecessors
  // come first.
  std::sort(f.begin(), f.end(),
            [](const Fragment &a, const Fragment &b) { return a.startpos1 < b.startpos1; });
  std::vector<std::int64_t> best(f.size());
  std::int64_t result = LLONG_MIN;
  for (std::size_t i = 0; i < f.size(); i++) {
    best[i] = f[i].weight - (gc ? std::int64_t{f[i].startpos1} + f[i].startpos2 : 0);
    for (std::size_t p = 0; p < f.size(); p++) {
      if (precedes(f[p], f[i])) {
        best[i] = std::max(best[i], best[p] - (gc ? gap(f[p], f[i]) : 0) + f[i].weight);
      }
    }
    const std::int64_t terminal = gc ? endsum(f) - std::int64_t{f[i].endpos1} - f[i].endpos2 : 0;
    result = std::max(result, best[i] - terminal);
  }
  return result;
}

// The value of a chain (indices into f) or LLONG_MIN when it is not one.
inline std::int64_t chainvalue(Chainkind kind, const std::vector<Fragment> &f,
                               const std::vector<std::uint32_t> &chain) {
  const bool gc = kind == Chainkind::GLOBALGAPCOSTS;
  if (chain.empty()) {
    return LLONG_MIN;
  }
  const Fragment &first = f[chain.front()];
  std::int64_t value = gc ? -(std::int64_t{first.startpos1} + first.startpos2) : 0;
  for (std::size_t k = 0; k < chain.size(); k++) {
    if (chain[k] >= f.size()) {
      return LLONG_MIN;
    }
    value += f[chain[k]].weight;
    if (k > 0) {
      if (!precedes(f[chain[k - 1]], f[chain[k]])) {
        return LLONG_MIN;
      }
      value -= gc ? gap(f[chain[k - 1]], f[chain[k]]) : 0;
    }
  }
  const Fragment &last = f[chain.back()];
  return value - (gc ? endsum(f) - std::int64_t{last.endpos1} - last.endpos2 : 0);
}

// A UCSC chain: the header and its ungapped blocks (query positions on the
// query's strand).
struct Ucscchain {
  std::int64_t score = 0;
  std::string tname, qname;
  std::uint64_t tsize = 0, tstart = 0, tend = 0, qsize = 0, qstart = 0, qend = 0, id = 0;
  char qstrand = '+';
  struct Block {
    std::uint64_t t, q, n;
  };
  std::vector<Block> blocks;
  std::uint64_t blockgapt = 0, blockgapq = 0;  // the gap after the last block read
};

// Parses a chain file and checks what every reader of the format relies on:
// blocks of positive size strictly increasing in both sequences (a gap of 0
// in both between two blocks is one block written as two), the header's
// spans equal to the blocks plus gaps, and everything inside the sizes.
// Returns an empty string or what is wrong.
inline std::string parseucsc(const std::string &text, std::vector<Ucscchain> &chains) {
  std::istringstream in(text);
  std::string line;
  chains.clear();
  std::size_t lineno = 0;
  Ucscchain *c = nullptr;
  bool last = false;
  while (std::getline(in, line)) {
    lineno++;
    const std::string at = "line " + std::to_string(lineno) + ": ";
    if (line.empty()) {
      c = nullptr;
      continue;
    }
    std::istringstream words(line);
    if (line.rfind("chain ", 0) == 0) {
      std::string word, tstrand;
      Ucscchain u;
      if (!(words >> word >> u.score >> u.tname >> u.tsize >> tstrand >> u.tstart >> u.tend >>
            u.qname >> u.qsize >> u.qstrand >> u.qstart >> u.qend >> u.id) ||
          tstrand != "+" || (u.qstrand != '+' && u.qstrand != '-')) {
        return at + "bad header";
      }
      chains.push_back(u);
      c = &chains.back();
      last = false;
      continue;
    }
    if (c == nullptr || last) {
      return at + "block outside a chain";
    }
    std::uint64_t n, dt = 0, dq = 0;
    if (!(words >> n)) {
      return at + "bad block";
    }
    last = !(words >> dt >> dq);
    if (n == 0) {
      return at + "block of size 0";
    }
    std::uint64_t t = c->tstart, q = c->qstart;
    if (!c->blocks.empty()) {
      const Ucscchain::Block &b = c->blocks.back();
      t = b.t + b.n + c->blockgapt;
      q = b.q + b.n + c->blockgapq;
    }
    c->blocks.push_back({t, q, n});
    c->blockgapt = dt;
    c->blockgapq = dq;
    if (!last && dt == 0 && dq == 0) {
      return at + "gap of 0 in both sequences";
    }
  }
  for (const Ucscchain &u : chains) {
    const std::string id = "chain " + std::to_string(u.id) + ": ";
    if (u.blocks.empty()) {
      return id + "no blocks";
    }
    const Ucscchain::Block &b = u.blocks.back();
    if (b.t + b.n != u.tend) {
      return id + "t end mismatch";
    }
    if (b.q + b.n != u.qend) {
      return id + "q end mismatch";
    }
    if (u.tend > u.tsize || u.qend > u.qsize || u.tstart >= u.tend || u.qstart >= u.qend) {
      return id + "span outside the sizes";
    }
  }
  return "";
}

// The query position (on the chain's query strand) of target position t,
// or false when t is not on a block.
inline bool liftover(const Ucscchain &u, std::uint64_t t, std::uint64_t &q) {
  for (const Ucscchain::Block &b : u.blocks) {
    if (t >= b.t && t < b.t + b.n) {
      q = b.q + (t - b.t);
      return true;
    }
  }
  return false;
}

// The same backwards: the target position of query position q.
inline bool liftback(const Ucscchain &u, std::uint64_t q, std::uint64_t &t) {
  for (const Ucscchain::Block &b : u.blocks) {
    if (q >= b.q && q < b.q + b.n) {
      t = b.t + (q - b.q);
      return true;
    }
  }
  return false;
}

}  // namespace chaincheck
