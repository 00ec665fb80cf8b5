// The baseline as a whole program: reads an open-format file with ostrelin's
// own reader, chains with the std::map sweep and prints the best global chain
// in the format of ostrelin -global (only its header line with -silent).
#include <cstdio>
#include <cstring>

#include "mapsweep.hpp"
#include "readfragments.hpp"

using namespace ostrelin::engine;

// The accessors of the sweep for the reader's records, beside the record so
// that the sweep's template finds them.
namespace ostrelin::engine {
inline std::uint32_t start1(const Fragment &x) { return x.startpos1; }
inline std::uint32_t end1(const Fragment &x) { return x.endpos1; }
inline std::uint32_t start2(const Fragment &x) { return x.startpos2; }
inline std::uint32_t end2(const Fragment &x) { return x.endpos2; }
inline std::int64_t weightof(const Fragment &x) { return x.weight; }
inline std::uint32_t &previousof(Fragment &x) { return x.previousinchain; }
}  // namespace ostrelin::engine

int main(int argc, char *argv[]) {
  const bool silent = argc == 3 && std::strcmp(argv[1], "-silent") == 0;
  if (argc != 2 && !silent) {
    std::fprintf(stderr, "usage: %s [-silent] fragmentfile\n", argv[0]);
    return 1;
  }
  Openformatfragments input;
  if (!readfragmentfile(argv[argc - 1], input)) {
    return 1;
  }
  Fragment *f = input.fragments.get();
  const std::uint32_t n = input.fragments.size();
  std::vector<std::int64_t> score;
  const std::uint32_t last = mapsweepchain(f, n, score);
  std::vector<std::uint32_t> chain;
  for (std::uint32_t k = last; k < n; k = f[k].previousinchain) chain.push_back(k);
  std::printf("# chain 0: length %zu score %ld\n", chain.size(),
              chain.empty() ? 0L : static_cast<long>(score[last]));
  if (!silent) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Fragment &x = f[*it];
      std::printf("%u %u %u %u %ld\n", x.startpos1, x.endpos1, x.startpos2, x.endpos2,
                  static_cast<long>(x.weight));
    }
  }
  return 0;
}
