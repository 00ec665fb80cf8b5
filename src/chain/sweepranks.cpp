#include "chain/sweepranks.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ostrelin::engine {

namespace {

constexpr int digitbits = 11;
constexpr int passes = 3;  // 33 bits cover the 32-bit coordinate
constexpr std::uint32_t buckets = 1U << digitbits;
static_assert(digitbits * passes >= 32);

// (coordinate << 32) | index pairs sorted by coordinate, stably, by three
// passes of 11-bit digits whose counts are given; a pass whose digit is the
// same in every pair is skipped. Returns the array holding the result (keys
// or scratch).
std::uint64_t *sortpairs(std::uint64_t *keys, std::uint64_t *scratch, std::uint32_t n,
                         std::uint32_t (&count)[passes][buckets]) {
  for (int pass = 0; pass < passes; pass++) {
    std::uint32_t *bucket = count[pass];
    const int shift = 32 + pass * digitbits;
    if (bucket[(keys[0] >> shift) & (buckets - 1)] == n) {
      continue;  // one digit for all: the order stays
    }
    std::uint32_t sum = 0;
    for (std::uint32_t b = 0; b < buckets; b++) {  // counts become start positions
      const std::uint32_t c = bucket[b];
      bucket[b] = sum;
      sum += c;
    }
    for (std::uint32_t k = 0; k < n; k++) {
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

}  // namespace

// The ends sorted by endpos1 give the slots. The bound of fragment u is the
// first slot whose end coordinate is not below startpos1 of u; u's own end is
// at its slot k and not below its start, and every end below the start has a
// smaller slot, so the bound is found while the slots are handed out, going
// back from k over the coordinates just written: eight of them at once
// without branches (fragments short against the spacing of the ends), then in
// doubling steps and a bisection.
void sweepranks(Fragment *fragments, std::uint32_t n, std::uint64_t *scratch) {
  if (n == 0) {
    return;
  }
  // Few fragments: a comparison sort, without the radix sort's fixed cost
  // (its counts and a second array).
  constexpr std::uint32_t fewfragments = 2048;
  std::uint64_t *ends = scratch;
  if (n <= fewfragments) {
    for (std::uint32_t u = 0; u < n; u++) {
      ends[u] = (static_cast<std::uint64_t>(fragments[u].endpos1) << 32) | u;
    }
    std::sort(ends, ends + n);
  } else {
    std::uint32_t count[passes][buckets];
    std::memset(count, 0, sizeof(count));
    for (std::uint32_t u = 0; u < n; u++) {
      const std::uint32_t c = fragments[u].endpos1;
      ends[u] = (static_cast<std::uint64_t>(c) << 32) | u;
      for (int pass = 0; pass < passes; pass++) {
        count[pass][(c >> (pass * digitbits)) & (buckets - 1)]++;
      }
    }
    ends = sortpairs(scratch, scratch + n, n, count);
  }
  // The sorted end coordinates overwrite the pairs in place: cell k of the
  // 32-bit view ends at byte 4k + 3, below pair k, which is read first.
  std::uint32_t *endcoordinate = reinterpret_cast<std::uint32_t *>(ends);
  constexpr std::uint32_t ahead = 16;  // the records of repeats are far apart
  for (std::uint32_t k = 0; k < n; k++) {
    if (k + ahead < n) {
      __builtin_prefetch(fragments + static_cast<std::uint32_t>(ends[k + ahead]), 1);
    }
    const std::uint64_t v = ends[k];
    const std::uint32_t end = static_cast<std::uint32_t>(v >> 32);
    endcoordinate[k] = end;
    Fragment &f = fragments[static_cast<std::uint32_t>(v)];
    f.firstinchain = k;
    f.previousinchain = boundbelow(endcoordinate, k, f.startpos1);
  }
}

}  // namespace ostrelin::engine
