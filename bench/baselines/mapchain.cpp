// The baseline as a whole program: reads an open-format file with fgets and
// sscanf, chains with the std::map sweep and prints the best global chain in
// the format of ostrelin -global.
#include <cstdio>
#include <vector>

#include "mapsweep.hpp"
#include "readfragments.hpp"

int main(int argc, char *argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s fragmentfile\n", argv[0]);
    return 1;
  }
  std::vector<Basefragment> f;
  if (!readfragmentfile(argv[1], [&](unsigned s1, unsigned e1, unsigned s2, unsigned e2, long w) {
        f.push_back(Basefragment{s1, e1, s2, e2, w, 0, 0});
      })) {
    return 1;
  }
  std::stable_sort(f.begin(), f.end(),
                   [](const Basefragment &a, const Basefragment &b) { return a.s2 < b.s2; });
  std::uint32_t last = mapsweepchain(f);
  std::vector<std::uint32_t> chain;
  for (std::uint32_t k = last; k < f.size(); k = f[k].previous) chain.push_back(k);
  std::printf("# chain 0: length %zu score %ld\n", chain.size(),
              chain.empty() ? 0L : static_cast<long>(f[last].score));
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Basefragment &x = f[*it];
    std::printf("%u %u %u %u %ld\n", x.s1, x.e1, x.s2, x.e2, static_cast<long>(x.weight));
  }
  return 0;
}
