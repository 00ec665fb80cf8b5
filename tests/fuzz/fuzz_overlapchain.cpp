// Fuzz target: overlap scoring by the sweep and the divide and conquer
// against the quadratic scan. The input is decoded into a fragment set (three header bytes, then
// seven bytes per fragment) and both scorers must agree on every field of
// every fragment.
//   byte 0: the gap limit (0: none; 1-200: itself; above: near 2^32)
//   byte 1: the tuning (thresholds low enough to reach every path, the
//           sweep's budget among them)
//   byte 2: bit 0 weights times 2^24 (sums leave the 32-bit range); the
//           other bits shift all coordinates (0: small coordinates with many
//           ties; above: near the top of the 32-bit range)
//   per fragment: startpos1 (2 bytes), length1 (1), startpos2 (2), length2
//           (1), weight (1, signed)
// At most 512 fragments: the tuning byte brings every path of the divide
// and conquer within reach of small sets, and the quadratic scan stays fast
// (tests/fuzz/run mutates at most 146 of them).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chain/overlapchain.hpp"
#include "chain/overlapscan.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

Overlaptuning tuningof(std::uint8_t selector) {
  Overlaptuning t;
  t.minfragments = 0;
  t.leafsize = 1 + (selector & 7);
  t.pairlimit = (selector >> 3) & 3 ? 1u << (2 * ((selector >> 3) & 3)) : 0;
  t.enumfactor = (selector >> 5) == 7 ? 1u << 30 : (selector >> 5);
  // The sweep: none (leaves of 1 and 5), stopped early or late, or alone.
  constexpr std::uint32_t sweepfactors[4] = {0, 1, 3, UINT32_MAX};
  t.sweepfactor = sweepfactors[selector & 3];
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  constexpr std::size_t header = 3, record = 7;
  if (size < header || size > header + 512 * record) {
    return 0;
  }
  std::uint32_t maxgap = data[0];
  if (maxgap > 200) {
    maxgap = UINT32_MAX - (maxgap - 201);
  }
  const Overlaptuning tuning = tuningof(data[1]);
  const std::int32_t weightfactor = (data[2] & 1) != 0 ? 1 << 24 : 1;
  const std::uint32_t shift = data[2] >> 1 == 0 ? 0 : UINT32_MAX - (1u << 17) - (data[2] >> 1);
  std::vector<Fragment> fragments;
  for (std::size_t at = header; at + record <= size; at += record) {
    const std::uint8_t *r = data + at;
    Fragment f{};
    f.startpos1 = shift + (static_cast<std::uint32_t>(r[0]) << 8 | r[1]) % 512;
    f.endpos1 = f.startpos1 + r[2] % 64;
    f.startpos2 = shift + (static_cast<std::uint32_t>(r[3]) << 8 | r[4]) % 512;
    f.endpos2 = f.startpos2 + r[5] % 64;
    f.weight = static_cast<std::int8_t>(r[6]) * weightfactor;
    fragments.push_back(f);
  }
  std::stable_sort(fragments.begin(), fragments.end(),
                   [](const Fragment &a, const Fragment &b) { return a.startpos2 < b.startpos2; });
  const auto n = static_cast<std::uint32_t>(fragments.size());
  std::vector<Fragment> scanned = fragments;
  std::vector<std::int64_t> scannedscores(n), scores(n);
  scoreoverlapsquadratic(scanned.data(), n, maxgap, scannedscores.data());
  scoreoverlaps(fragments.data(), n, maxgap, scores.data(), tuning);
  for (std::uint32_t i = 0; i < n; i++) {
    if (scannedscores[i] != scores[i] ||
        scanned[i].previousinchain != fragments[i].previousinchain) {
      std::abort();
    }
  }
  if (getcurrentspace() != 0) {
    std::abort();
  }
  return 0;
}
