#include "chain/sweepranks.hpp"

#include <algorithm>
#include <bit>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/threads.hpp"

namespace ostrelin::engine {

namespace {

// The pairs are (coordinate << 32) | index, sorted by coordinate, stably.
// LSD passes over digits of at most 11 bits: the counts of 2048 buckets stay
// in the first-level cache.
constexpr int maxdigitbits = 11;
constexpr int maxpasses = 3;  // 33 bits cover any rest of a 32-bit coordinate
constexpr std::uint32_t maxbuckets = 1U << maxdigitbits;

// Sorts keys[0 ... m-1] by bits [32, 32 + restbits) of the pairs (all other
// coordinate bits being equal), stably, in LSD passes of equal digits over
// keys and scratch (m cells); a pass whose digit is the same in every pair is
// skipped. Returns the array holding the result.
std::uint64_t *sortrest(std::uint64_t *keys, std::uint64_t *scratch, std::uint32_t m,
                        int restbits) {
  if (m < 2 || restbits == 0) {
    return keys;
  }
  const int passes = (restbits + maxdigitbits - 1) / maxdigitbits;
  const int digitbits = (restbits + passes - 1) / passes;
  const std::uint32_t buckets = 1U << digitbits;
  std::uint32_t count[maxpasses][maxbuckets];
  for (int pass = 0; pass < passes; pass++) {
    std::fill_n(count[pass], buckets, 0U);
  }
  for (std::uint32_t k = 0; k < m; k++) {
    const auto c = static_cast<std::uint32_t>(keys[k] >> 32);
    for (int pass = 0; pass < passes; pass++) {
      count[pass][(c >> (pass * digitbits)) & (buckets - 1)]++;
    }
  }
  for (int pass = 0; pass < passes; pass++) {
    std::uint32_t *bucket = count[pass];
    const int shift = 32 + pass * digitbits;
    if (bucket[(keys[0] >> shift) & (buckets - 1)] == m) {
      continue;  // one digit for all: the order stays
    }
    std::uint32_t sum = 0;
    for (std::uint32_t b = 0; b < buckets; b++) {  // counts become start positions
      const std::uint32_t c = bucket[b];
      bucket[b] = sum;
      sum += c;
    }
    for (std::uint32_t k = 0; k < m; k++) {
      const std::uint64_t v = keys[k];
      scratch[bucket[(v >> shift) & (buckets - 1)]++] = v;
    }
    std::swap(keys, scratch);
  }
  return keys;
}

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
  // The top bits: about bucketpairs pairs per bucket where the coordinates
  // spread evenly (a bucket and its scratch, 2 * 8 * bucketpairs bytes, stay
  // in the second-level cache), at most 2^maxtopbits buckets.
  constexpr std::uint32_t bucketpairs = 1U << 14;
  constexpr int maxtopbits = 12;
  const int bits = static_cast<int>(std::bit_width(maxend));
  const int topbits =
      std::min({bits, maxtopbits, std::max(1, static_cast<int>(std::bit_width(n / bucketpairs)))});
  const int restbits = bits - topbits;
  std::uint64_t *bucketed = scratch + n;
  auto *endcoordinate = reinterpret_cast<std::uint32_t *>(bucketed);
  if (topbits == 0) {  // every coordinate 0: sorted by index as they are
    handout(ends, n, 0, slot, endcoordinate);
    return;
  }
  std::uint32_t start[(1U << maxtopbits) + 1] = {};
  for (std::uint32_t u = 0; u < n; u++) {
    start[(ends[u] >> (32 + restbits)) + 1]++;
  }
  const std::uint32_t buckets = 1U << topbits;
  for (std::uint32_t b = 0; b < buckets; b++) {  // counts become start positions
    start[b + 1] += start[b];
  }
  std::uint32_t next[1U << maxtopbits];
  std::copy_n(start, buckets, next);
  for (std::uint32_t u = 0; u < n; u++) {
    const std::uint64_t v = ends[u];
    bucketed[next[v >> (32 + restbits)]++] = v;
  }
  // The front of ends, free now, is the scratch of the buckets' sorts.
  for (std::uint32_t b = 0; b < buckets; b++) {
    const std::uint32_t m = start[b + 1] - start[b];
    const std::uint64_t *sorted = sortrest(bucketed + start[b], ends, m, restbits);
    handout(sorted, m, start[b], slot, endcoordinate);
  }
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
