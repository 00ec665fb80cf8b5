#include "chain/sweepranks.hpp"

#include <algorithm>
#include <bit>
#include <system_error>
#include <thread>
#include <utility>

#include "chain/pairsort.hpp"
#include "runtime/threads.hpp"

namespace ostrelin::engine {

namespace {

// The number of coordinates of sorted[0 ... k] below start, given sorted[k]
// >= start (sorted non-decreasing).
std::uint32_t boundbelow(const std::uint32_t *sorted, std::uint32_t k, std::uint32_t start) {
  if (k >= 8) {
    std::uint32_t notbelow = 0;  // of the eight coordinates before k
    for (std::uint32_t d = 1; d <= 8; d++) {
      notbelow += sorted[k - d] >= start;
    }
    if (notbelow < 8) {
      return k - notbelow;
    }
    k -= 8;
  }
  // sorted[k] >= start: doubling steps back until a coordinate below start
  // (or the front), then a bisection of [lo, hi].
  std::uint32_t hi = k;
  std::uint32_t lo = k;
  std::uint32_t step = 1;
  while (lo > 0 && sorted[lo - 1] >= start) {
    hi = lo - 1;
    lo = hi > step ? hi - step : 0;
    step *= 2;
  }
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (sorted[mid] >= start) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Hands out slots base ... base + m - 1 to the fragments of the pairs
// sorted[0 ... m-1] (ascending), and writes their end coordinates to
// endcoordinate[base ... base + m - 1], which may lie over the pairs: cell
// base + k is written after pair k is read, and lies no further than it.
void handout(const std::uint64_t *sorted, std::uint32_t m, std::uint32_t base, std::uint32_t *slot,
             std::uint32_t *endcoordinate) {
  constexpr std::uint32_t ahead = 16;  // the fragments of repeats are far apart
  for (std::uint32_t k = 0; k < m; k++) {
    if (k + ahead < m) {
      __builtin_prefetch(slot + static_cast<std::uint32_t>(sorted[k + ahead]), 1);
    }
    const std::uint64_t v = sorted[k];
    endcoordinate[base + k] = static_cast<std::uint32_t>(v >> 32);
    slot[static_cast<std::uint32_t>(v)] = base + k;
  }
}

// The bound of fragment i is the first slot whose end coordinate is not below
// startpos1 of i; i's own end is at its slot and not below its start, and
// every end below the start has a smaller slot, so the bound is found going
// back from i's slot over the sorted end coordinates: eight of them at once
// without branches (fragments short against the spacing of the ends), then
// in doubling steps and a bisection. In index order, the fragments are read
// front to back; the coordinates behind the slots a little ahead are fetched
// early.
void setbounds(Fragment *fragments, std::uint32_t n, const std::uint32_t *slot,
               const std::uint32_t *endcoordinate) {
  constexpr std::uint32_t ahead = 16;
  for (std::uint32_t i = 0; i < n; i++) {
    if (i + ahead < n) {
      const std::uint32_t s = slot[i + ahead];
      __builtin_prefetch(endcoordinate + s);
      __builtin_prefetch(endcoordinate + (s >= 8 ? s - 8 : 0));
    }
    fragments[i].previousinchain = boundbelow(endcoordinate, slot[i], fragments[i].startpos1);
  }
}

// The pairs (endpos1, index) are sorted in two steps: one pass scatters them
// by the top bits of the coordinate into buckets of some ten thousand pairs,
// then each bucket is sorted by the rest of the bits with LSD passes in the
// caches, and its slots are handed out while it is still there; the bounds
// follow in one pass over the fragments. Against three
// LSD passes over the whole array, the pairs cross memory once instead of
// three times. Equal coordinates keep the order of their indices throughout.
void sweepslots(const Fragment *fragments, std::uint32_t n, std::uint64_t *scratch,
                std::uint32_t *slot) {
  std::uint64_t *ends = scratch;
  std::uint32_t maxend = 0;
  for (std::uint32_t u = 0; u < n; u++) {
    const std::uint32_t c = fragments[u].endpos1;
    ends[u] = (static_cast<std::uint64_t>(c) << 32) | u;
    maxend = std::max(maxend, c);
  }
  // Few fragments: a comparison sort, without the radix sort's fixed cost.
  constexpr std::uint32_t fewfragments = 2048;
  if (n <= fewfragments) {
    std::sort(ends, ends + n);
    handout(ends, n, 0, slot, reinterpret_cast<std::uint32_t *>(scratch + n));
    return;
  }
  // The front of ends, used up by the scatter, is the scratch of the buckets'
  // sorts.
  sortbytopbits(ends, scratch + n, ends, n, maxend,
                [&](const std::uint64_t *sorted, std::uint32_t m, std::uint32_t base) {
                  handout(sorted, m, base, slot, reinterpret_cast<std::uint32_t *>(scratch + n));
                });
}

}  // namespace

void sweepranks(Fragment *fragments, std::uint32_t n, std::uint64_t *scratch, std::uint32_t *slot,
                const std::function<void()> &beside) {
  if (n > 0) {
    sweepslots(fragments, n, scratch, slot);
  }
  // The slots and the end coordinates (in the 32-bit cells of scratch[n ...])
  // are read by the bounds only: the front half of scratch is free for beside.
  const auto *endcoordinate = reinterpret_cast<const std::uint32_t *>(scratch + n);
  constexpr std::uint32_t threadedfragments = 1U << 16;
  if (beside && n >= threadedfragments && workthreads() > 1) {
    try {
      std::thread helper(beside);
      setbounds(fragments, n, slot, endcoordinate);
      helper.join();
      return;
    } catch (const std::system_error &) {
      // no thread to be had: one after the other
    }
  }
  setbounds(fragments, n, slot, endcoordinate);
  if (beside) {
    beside();
  }
}

}  // namespace ostrelin::engine
