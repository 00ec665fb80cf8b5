// Writes a realistic fragment set (see bench/fragmentmodel.hpp) for the
// benchmarks:
//
//   genfragments <count> <openformat-out> [<mummer-out>] [seed]
//
// The open-format file ("startpos1 endpos1 startpos2 endpos2 length") is sorted
// by startpos2, as match finders emit them; the optional second file holds the
// same matches in MUMmer's 1-based "pos1 pos2 length" form under one header,
// the input of mgaps.
#include <cstdio>
#include <cstdlib>

#include "../bench/fragmentmodel.hpp"

int main(int argc, char *argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s count openformat-out [mummer-out] [seed]\n", argv[0]);
    return 1;
  }
  const std::uint64_t count = std::strtoull(argv[1], nullptr, 10);
  std::vector<Genmatch> matches =
      generatematches(count, argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
  std::FILE *out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out, "# %llu matches between two related genomes (genfragments)\n",
               static_cast<unsigned long long>(matches.size()));
  for (const Genmatch &m : matches) {
    std::fprintf(out, "%u %u %u %u %u\n", m.pos1, m.pos1 + m.length - 1, m.pos2,
                 m.pos2 + m.length - 1, m.length);
  }
  std::fclose(out);
  if (argc > 3) {
    std::FILE *mm = std::fopen(argv[3], "w");
    if (mm == nullptr) {
      std::perror(argv[3]);
      return 1;
    }
    std::fprintf(mm, "> genome2\n");
    for (const Genmatch &m : matches) {
      std::fprintf(mm, "%8u %8u %8u\n", m.pos1 + 1, m.pos2 + 1, m.length);
    }
    std::fclose(mm);
  }
  return 0;
}
