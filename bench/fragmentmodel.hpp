#pragma once
// A model of the exact matches between two related genomes, as a match finder
// reports them: colinear runs of matches along a slowly drifting diagonal (the
// shared backbone, broken by substitutions and small indels), rearranged
// blocks on other diagonals, and short matches between repeat copies
// scattered over the whole plane. Every match has the same length in both
// dimensions, so the same set can feed other chainers. Sorted by pos2.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

struct Genmatch {
  std::uint32_t pos1, pos2, length;  // 0-based starts
};

inline std::vector<Genmatch> generatematches(std::uint64_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](std::uint64_t lo, std::uint64_t hi) { return lo + rng() % (hi - lo + 1); };
  // Genome 2 has about 60 positions per match; the backbone covers 85 % of
  // the matches, repeats 15 %. Positions are 32-bit: from about 5.7 * 10^7
  // matches on the genomes stay at 3.4 * 10^9 positions (genome 1 reaches a
  // quarter further), so the largest sets are denser.
  const std::uint64_t genome = std::clamp<std::uint64_t>(count * 60, 1000, 3400000000ull);
  std::vector<Genmatch> matches;
  matches.reserve(count);
  const std::uint64_t backbone = count * 85 / 100;
  std::int64_t diagonal = 0;  // pos1 - pos2
  std::uint64_t pos2 = uniform(0, 50);
  std::geometric_distribution<int> extra(0.03);
  while (matches.size() < backbone && pos2 + 400 < genome) {
    auto length = static_cast<std::uint32_t>(20 + std::min<std::uint64_t>(300, extra(rng)));
    std::int64_t pos1 = static_cast<std::int64_t>(pos2) + diagonal;
    if (pos1 >= 0 && static_cast<std::uint64_t>(pos1) + length < genome + genome / 4) {
      matches.push_back(
          {static_cast<std::uint32_t>(pos1), static_cast<std::uint32_t>(pos2), length});
    }
    pos2 += length + uniform(1, 40);  // a substitution or a short unmatched stretch
    std::uint64_t event = uniform(0, 999);
    if (event < 120) {
      diagonal += static_cast<std::int64_t>(uniform(0, 12)) - 6;  // small indel
    } else if (event < 122) {
      diagonal += static_cast<std::int64_t>(uniform(0, 20000)) - 10000;  // rearrangement
    }
  }
  // Repeats: short matches between copies anywhere in the two genomes.
  while (matches.size() < count) {
    auto length = static_cast<std::uint32_t>(uniform(20, 40));
    matches.push_back({static_cast<std::uint32_t>(uniform(0, genome)),
                       static_cast<std::uint32_t>(uniform(0, genome)), length});
  }
  std::sort(matches.begin(), matches.end(), [](const Genmatch &a, const Genmatch &b) {
    return a.pos2 != b.pos2 ? a.pos2 < b.pos2 : a.pos1 < b.pos1;
  });
  return matches;
}
