// The quadratic overlap scan as a whole program, for paired timings with
// ostrelin -global ov: the same reader and sort, scoring by the scan of every
// earlier fragment, and the same chains in the same format, so that the two
// outputs can be compared byte for byte.
//   overlapscan [-silent] [-maxgap N] fragmentfile
#include "chain/overlapscan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chain/chainer.hpp"
#include "chain/openformat.hpp"
#include "runtime/error.hpp"
#include "runtime/outputbuffer.hpp"

using namespace ostrelin::engine;

int main(int argc, char *argv[]) {
  bool silent = false;
  std::uint32_t maxgap = 0;
  int i = 1;
  for (; i + 1 < argc; i++) {
    if (std::strcmp(argv[i], "-silent") == 0) {
      silent = true;
    } else if (std::strcmp(argv[i], "-maxgap") == 0 && i + 2 < argc) {
      maxgap = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      break;
    }
  }
  if (i + 1 != argc) {
    std::fprintf(stderr, "usage: %s [-silent] [-maxgap N] fragmentfile\n", argv[0]);
    return 1;
  }
  Openformatfragments input;
  if (readopenformat(argv[i], 1.0, input) != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0], errormessagebuffer());
    return 1;
  }
  Fragment *f = input.fragments.get();
  const std::uint32_t n = input.fragments.size();
  (void)sortbystartpos2(input.fragments.span());
  if (n < 2) {
    std::fprintf(stderr, "%s: fewer than two fragments\n", argv[0]);
    return 1;
  }
  std::vector<std::int64_t> score(n);
  scoreoverlapsquadratic(f, n, maxgap, score.data());
  // A chain ends at l unless the next fragment extends l at no lower score;
  // the chains of the best score are reported, in the order of their ends.
  auto ischainend = [&](std::uint32_t l) {
    return l == n - 1 || f[l + 1].previousinchain != l || score[l + 1] < score[l];
  };
  auto best = score[n - 1];
  for (std::uint32_t l = 0; l < n; l++) {
    if (ischainend(l) && score[l] > best) {
      best = score[l];
    }
  }
  Outputbuffer out(stdout);
  std::uint64_t chainnumber = 0;
  std::vector<std::uint32_t> chain(n);
  for (std::uint32_t l = 0; l < n; l++) {
    if (!ischainend(l) || score[l] < best) {
      continue;
    }
    std::uint32_t length = 0;
    for (std::uint32_t k = l; k != n; k = f[k].previousinchain) {
      chain[length++] = k;
    }
    out.reserve();
    out.literal("# chain ");
    out.unsignednumber(chainnumber++);
    out.literal(": length ");
    out.unsignednumber(length);
    out.literal(" score ");
    out.signednumber(score[l]);
    out.character('\n');
    while (!silent && length > 0) {
      const Fragment &x = f[chain[--length]];
      out.reserve();
      out.unsignednumber(x.startpos1);
      out.character(' ');
      out.unsignednumber(x.endpos1);
      out.character(' ');
      out.unsignednumber(x.startpos2);
      out.character(' ');
      out.unsignednumber(x.endpos2);
      out.character(' ');
      out.signednumber(x.weight);
      out.character('\n');
    }
  }
  return 0;
}
