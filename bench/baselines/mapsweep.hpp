#pragma once
// The baseline: plain global chaining as a competent engineer would write it
// from the textbook, with a std::map from end position in dimension 1 to the
// best score ending there as the staircase of active end points. Fragments
// must be sorted by startpos2; scores follow strict precedence in both
// dimensions, like ostrelin -global. The sweep runs on any fragment record
// for which the accessors below are overloaded: the baseline's own, or the
// array of ostrelin's open-format reader (bench/baselines/mapchain.cpp). The
// scores go to an array of their own.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <numeric>
#include <vector>

struct Basefragment {
  std::uint32_t s1, e1, s2, e2;
  std::int64_t weight;
  std::uint32_t previous;  // index, or the fragment count for none
};

inline std::uint32_t start1(const Basefragment &x) { return x.s1; }
inline std::uint32_t end1(const Basefragment &x) { return x.e1; }
inline std::uint32_t start2(const Basefragment &x) { return x.s2; }
inline std::uint32_t end2(const Basefragment &x) { return x.e2; }
inline std::int64_t weightof(const Basefragment &x) { return x.weight; }
inline std::uint32_t &previousof(Basefragment &x) { return x.previous; }

// Returns the index of the last fragment of an optimal chain (n if none);
// score holds n scores then.
template <typename F>
std::uint32_t mapsweepchain(F *f, std::uint32_t n, std::vector<std::int64_t> &score) {
  score.resize(n);
  auto scoreof = [&](const F &x) -> std::int64_t & { return score[&x - f]; };
  std::vector<std::uint32_t> ends(n);
  std::iota(ends.begin(), ends.end(), 0u);
  std::sort(ends.begin(), ends.end(),
            [&](std::uint32_t a, std::uint32_t b) { return end2(f[a]) < end2(f[b]); });
  struct Active {
    std::int64_t score;
    std::uint32_t index;
  };
  std::map<std::uint32_t, Active> staircase;  // scores increase with the key
  auto activate = [&](std::uint32_t u) {
    auto it = staircase.upper_bound(end1(f[u]));
    if (it != staircase.begin() && std::prev(it)->second.score >= scoreof(f[u])) {
      return;  // dominated
    }
    it = staircase.insert_or_assign(end1(f[u]), Active{scoreof(f[u]), u}).first;
    ++it;
    while (it != staircase.end() && it->second.score <= scoreof(f[u])) {
      it = staircase.erase(it);
    }
  };
  std::uint32_t j = 0;
  for (std::uint32_t i = 0; i < n; i++) {
    while (j < n && end2(f[ends[j]]) < start2(f[i])) {
      activate(ends[j++]);
    }
    scoreof(f[i]) = weightof(f[i]);
    previousof(f[i]) = n;
    auto it = staircase.lower_bound(start1(f[i]));
    if (it != staircase.begin()) {
      --it;
      scoreof(f[i]) += it->second.score;
      previousof(f[i]) = it->second.index;
    }
  }
  std::uint32_t best = n;
  for (std::uint32_t i = 0; i < n; i++) {
    if (best == n || scoreof(f[i]) > scoreof(f[best])) {
      best = i;
    }
  }
  return best;
}

inline std::uint32_t mapsweepchain(std::vector<Basefragment> &f, std::vector<std::int64_t> &score) {
  return mapsweepchain(f.data(), static_cast<std::uint32_t>(f.size()), score);
}
