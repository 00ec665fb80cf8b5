#pragma once
// Stable sorts of pairs (coordinate << 32) | index by the coordinate, for the
// chainer's ranks and the orders of overlap chaining: one pass scatters the
// pairs by the top bits of the coordinate into buckets of about 2^14 pairs
// where the coordinates spread evenly, then each bucket is sorted by the
// other bits while it sits in the second-level cache with its scratch. The
// pairs cross memory twice instead of once per digit.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace ostrelin::engine {

// Sorts keys[0 ... m-1], all equal in the coordinate bits from restbits up,
// by the bits below, stably: LSD passes of equal digits of at most 11 bits
// (their counts stay in the first-level cache) between keys and scratch (m
// cells), all counted in one reading; a pass whose digit is the same in every
// pair is skipped. Returns the array holding the result.
inline std::uint64_t *sortlowbits(std::uint64_t *keys, std::uint64_t *scratch, std::uint32_t m,
                                  int restbits) {
  constexpr int maxdigitbits = 11;
  constexpr int maxpasses = 3;  // 33 bits cover any rest of a 32-bit coordinate
  constexpr std::uint32_t maxbuckets = 1U << maxdigitbits;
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

// Sorts the n pairs (in index order), whose largest coordinate is largest:
// scattered into bucketed (n cells), each bucket then sorted with the cells
// of scratch at its place (n cells; scratch may be pairs itself, which the
// scatter has used up). onbucket(sorted, m, base) receives the buckets in
// ascending order: the m pairs of ranks base ... base + m - 1, sorted, in
// bucketed or in scratch.
// The number of top bits of a coordinate of bits bits (at least 1) that the
// pairs of n fragments are scattered by: buckets of about 2^14 pairs where the
// coordinates spread evenly, at most 2^12 of them (their counters and write
// positions stay in the first-level cache).
constexpr int maxtopbits = 12;
inline int topbitsfor(std::uint32_t n, int bits) {
  constexpr std::uint32_t bucketpairs = 1U << 14;
  return std::min(
      {bits, maxtopbits, std::max(1, static_cast<int>(std::bit_width(n / bucketpairs)))});
}

template <typename Onbucket>
void sortbytopbits(const std::uint64_t *pairs, std::uint64_t *bucketed, std::uint64_t *scratch,
                   std::uint32_t n, std::uint32_t largest, Onbucket &&onbucket) {
  const int bits = static_cast<int>(std::bit_width(largest));
  if (bits == 0) {  // every coordinate 0: sorted by index as they are
    onbucket(pairs, n, 0);
    return;
  }
  const int topbits = topbitsfor(n, bits);
  const int restbits = bits - topbits;
  std::uint32_t start[(1U << maxtopbits) + 1] = {};
  for (std::uint32_t k = 0; k < n; k++) {
    start[(pairs[k] >> (32 + restbits)) + 1]++;
  }
  const std::uint32_t buckets = 1U << topbits;
  for (std::uint32_t b = 0; b < buckets; b++) {  // counts become start positions
    start[b + 1] += start[b];
  }
  std::uint32_t next[1U << maxtopbits];
  std::copy_n(start, buckets, next);
  for (std::uint32_t k = 0; k < n; k++) {
    const std::uint64_t v = pairs[k];
    bucketed[next[v >> (32 + restbits)]++] = v;
  }
  for (std::uint32_t b = 0; b < buckets; b++) {
    const std::uint32_t m = start[b + 1] - start[b];
    onbucket(sortlowbits(bucketed + start[b], scratch + start[b], m, restbits), m, start[b]);
  }
}

}  // namespace ostrelin::engine
