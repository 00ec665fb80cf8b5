// Writes a realistic fragment set: the exact matches between two related
// genomes, as a match finder reports them. Colinear runs of matches along a
// slowly drifting diagonal (the shared backbone, broken by substitutions and
// small indels), rearranged blocks on other diagonals, and short matches
// between repeat copies scattered over the whole plane. Every match has the
// same length in both dimensions, so the same set can feed other chainers.
//
//   genfragments <count> <openformat-out> [<mummer-out>] [seed]
//
// The open-format file ("startpos1 endpos1 startpos2 endpos2 length") is sorted
// by startpos2, as match finders emit them; the optional second file holds the
// same matches in MUMmer's 1-based "pos1 pos2 length" form under one header.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Match {
  std::uint32_t pos1, pos2, length;
};

}  // namespace

int main(int argc, char *argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s count openformat-out [mummer-out] [seed]\n", argv[0]);
    return 1;
  }
  const std::uint64_t count = std::strtoull(argv[1], nullptr, 10);
  const char *mummerout = argc > 3 ? argv[3] : nullptr;
  std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
  auto uniform = [&](std::uint64_t lo, std::uint64_t hi) { return lo + rng() % (hi - lo + 1); };

  // Genome 2 has about 60 positions per match; the backbone covers 85 % of
  // the matches, repeats 15 %.
  const std::uint64_t genome = std::max<std::uint64_t>(1000, count * 60);
  std::vector<Match> matches;
  matches.reserve(count);
  const std::uint64_t backbone = count * 85 / 100;
  std::int64_t diagonal = 0;  // pos1 - pos2
  std::uint64_t pos2 = uniform(0, 50);
  while (matches.size() < backbone && pos2 + 400 < genome) {
    std::uint32_t length = static_cast<std::uint32_t>(20 + std::min<std::uint64_t>(
                                                                 300, std::geometric_distribution<int>(0.03)(rng)));
    std::int64_t pos1 = static_cast<std::int64_t>(pos2) + diagonal;
    if (pos1 >= 0 && static_cast<std::uint64_t>(pos1) + length < genome + genome / 4) {
      matches.push_back({static_cast<std::uint32_t>(pos1), static_cast<std::uint32_t>(pos2), length});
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
    std::uint32_t length = static_cast<std::uint32_t>(uniform(20, 40));
    matches.push_back({static_cast<std::uint32_t>(uniform(0, genome)),
                       static_cast<std::uint32_t>(uniform(0, genome)), length});
  }
  std::sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
    return a.pos2 != b.pos2 ? a.pos2 < b.pos2 : a.pos1 < b.pos1;
  });
  std::FILE *out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out, "# %llu matches between two related genomes (genfragments)\n",
               static_cast<unsigned long long>(matches.size()));
  for (const Match &m : matches) {
    std::fprintf(out, "%u %u %u %u %u\n", m.pos1, m.pos1 + m.length - 1, m.pos2,
                 m.pos2 + m.length - 1, m.length);
  }
  std::fclose(out);
  if (mummerout != nullptr) {
    std::FILE *mm = std::fopen(mummerout, "w");
    if (mm == nullptr) {
      std::perror(mummerout);
      return 1;
    }
    std::fprintf(mm, "> genome2\n");
    for (const Match &m : matches) {
      std::fprintf(mm, "%8u %8u %8u\n", m.pos1 + 1, m.pos2 + 1, m.length);
    }
    std::fclose(mm);
  }
  return 0;
}
