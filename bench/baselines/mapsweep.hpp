#pragma once
// The baseline: plain global chaining as a competent engineer would write it
// from the textbook, with a std::map from end position in dimension 1 to the
// best score ending there as the staircase of active end points. Fragments
// must be sorted by startpos2; scores follow strict precedence in both
// dimensions, like ostrelin -global.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <numeric>
#include <vector>

struct Basefragment {
  std::uint32_t s1, e1, s2, e2;
  std::int64_t weight;
  std::int64_t score;
  std::uint32_t previous;  // index, or the fragment count for none
};

// Returns the index of the last fragment of an optimal chain (count if none).
inline std::uint32_t mapsweepchain(std::vector<Basefragment> &f) {
  const auto n = static_cast<std::uint32_t>(f.size());
  std::vector<std::uint32_t> ends(n);
  std::iota(ends.begin(), ends.end(), 0u);
  std::sort(ends.begin(), ends.end(),
            [&](std::uint32_t a, std::uint32_t b) { return f[a].e2 < f[b].e2; });
  struct Active {
    std::int64_t score;
    std::uint32_t index;
  };
  std::map<std::uint32_t, Active> staircase;  // scores increase with the key
  auto activate = [&](std::uint32_t u) {
    auto it = staircase.upper_bound(f[u].e1);
    if (it != staircase.begin() && std::prev(it)->second.score >= f[u].score) {
      return;  // dominated
    }
    it = staircase.insert_or_assign(f[u].e1, Active{f[u].score, u}).first;
    ++it;
    while (it != staircase.end() && it->second.score <= f[u].score) {
      it = staircase.erase(it);
    }
  };
  std::uint32_t j = 0;
  for (std::uint32_t i = 0; i < n; i++) {
    while (j < n && f[ends[j]].e2 < f[i].s2) {
      activate(ends[j++]);
    }
    f[i].score = f[i].weight;
    f[i].previous = n;
    auto it = staircase.lower_bound(f[i].s1);
    if (it != staircase.begin()) {
      --it;
      f[i].score += it->second.score;
      f[i].previous = it->second.index;
    }
  }
  std::uint32_t best = n;
  for (std::uint32_t i = 0; i < n; i++) {
    if (best == n || f[i].score > f[best].score) {
      best = i;
    }
  }
  return best;
}
