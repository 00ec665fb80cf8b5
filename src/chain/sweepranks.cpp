#include "chain/sweepranks.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "chain/pairsort.hpp"
#include "runtime/threads.hpp"

namespace ostrelin::engine {

namespace {

// Up to this many fragments, a comparison sort without the radix sort's fixed
// cost; from threadedfragments on, two threads where the run may use them.
constexpr std::uint32_t fewfragments = 2048;
constexpr std::uint32_t threadedfragments = 1U << 16;

// The cells one thread sorts a bucket in (the pairs' place is the other
// half): buckets of about 2^14 pairs (pairsort.hpp), twice that where the
// coordinates fill half their top bucket, and room to spare; a larger
// bucket (coordinates crowded in a corner, all equal) is sorted in place.
std::uint32_t bucketscratchcells(std::uint32_t n) {
  return n <= fewfragments ? 0 : std::min(n, std::max(1U << 16, n >> 10));
}

// The first pass counts the coordinates by their bits from fineshift up:
// 4096 counters cover any 32-bit coordinate and stay in the first-level
// cache. Where the buckets' bits start there or higher (coordinates spread
// over 2^20 and more per bucket: long sequences), these counts add up to the
// buckets' and no second counting pass is needed. The pairs' keys are the
// coordinates less an offset, the smallest rounded down to a multiple of
// 2^fineshift, so that the buckets span the coordinates there are (a region
// far from the origin, coordinates near the top).
constexpr int fineshift = endcensusshift;
constexpr std::uint32_t finecounters = 1U << (32 - fineshift);

// The passes over the fragments fetch them this far ahead (2 KB): the
// machine's own prefetching alone leaves the loads waiting.
constexpr std::uint32_t fragmentsahead = 64;

// Runs work(0) and work(1), on two threads where twothreads is set and a
// thread can be had, else one after the other: the parts write apart, so
// the results do not depend on the way they ran.
template <typename Work>
void runparts(bool twothreads, const Work &work) {
  if (twothreads) {
    try {
      std::thread helper(work, 1U);
      work(0U);
      helper.join();
      return;
    } catch (const std::system_error &) {
      // no thread to be had: one after the other
    }
  }
  work(0U);
  if (twothreads) {
    work(1U);
  }
}

// Sorts the distinct keys[0 ... m-1], all equal in their bits from highbit
// up, in place and in linear time for keys of bounded length: an American
// flag sort by digits of 8 bits from the top (counts, then each key swapped
// into its digit's range), each range again by the next digit, a comparison
// sort for a few keys. A digit the same in every key is passed over. At most
// eight levels deep.
void sortinplace(std::uint64_t *keys, std::uint32_t m, int highbit) {
  constexpr std::uint32_t fewkeys = 64;
  constexpr int digitbits = 8;
  constexpr std::uint32_t digits = 1U << digitbits;
  while (m > fewkeys && highbit > 0) {
    const int shift = std::max(0, highbit - digitbits);
    const auto digit = [&](std::uint64_t v) {
      return static_cast<std::uint32_t>(v >> shift) % digits;
    };
    std::array<std::uint32_t, digits> count{};
    for (std::uint32_t k = 0; k < m; k++) {
      count[digit(keys[k])]++;
    }
    if (count[digit(keys[0])] == m) {
      highbit = shift;
      continue;
    }
    std::array<std::uint32_t, digits + 1> first{};
    for (std::uint32_t d = 0; d < digits; d++) {
      first[d + 1] = first[d] + count[d];
    }
    std::array<std::uint32_t, digits> next;
    std::copy_n(first.begin(), digits, next.begin());
    for (std::uint32_t d = 0; d < digits; d++) {
      while (next[d] < first[d + 1]) {
        // Carry the key at d's next place to its own range, the key found
        // there on to its own, until one of digit d closes the cycle.
        std::uint64_t v = keys[next[d]];
        for (std::uint32_t t = digit(v); t != d; t = digit(v)) {
          std::swap(v, keys[next[t]++]);
        }
        keys[next[d]++] = v;
      }
    }
    for (std::uint32_t d = 0; d < digits; d++) {
      sortinplace(keys + first[d], count[d], shift);
    }
    return;
  }
  std::sort(keys, keys + m);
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
// sorted[0 ... m-1] (ascending), last first, and writes their end
// coordinates (the key plus offset) to endcoordinate[base ... base + m - 1].
// The pairs may be
// those at scratch + base, with endcoordinate a 32-bit view of the same
// space at least base cells on: cell base + k is written after pair k is
// read and lies over a pair of rank base + k or more, read before it.
void handout(const std::uint64_t *sorted, std::uint32_t m, std::uint32_t base, std::uint32_t offset,
             std::uint32_t *slot, std::uint32_t *endcoordinate) {
  constexpr std::uint32_t ahead = 48;  // the fragments of repeats are far apart
  for (std::uint32_t k = m; k-- > 0;) {
    if (k >= ahead) {
      __builtin_prefetch(slot + static_cast<std::uint32_t>(sorted[k - ahead]), 1);
    }
    const std::uint64_t v = sorted[k];
    endcoordinate[base + k] = static_cast<std::uint32_t>(v >> 32) + offset;
    slot[static_cast<std::uint32_t>(v)] = base + k;
  }
}

// The bound of fragment i is the first slot whose end coordinate is not below
// startpos1 of i; i's own end is at its slot and not below its start, and
// every end below the start has a smaller slot, so the bound is found going
// back from i's slot over the sorted end coordinates: eight of them at once
// without branches (fragments short against the spacing of the ends), then
// in doubling steps and a bisection. In index order, the fragments first ...
// last - 1 are read front to back; the coordinates behind the slots a little
// ahead are fetched early.
void setbounds(Fragment *fragments, std::uint32_t first, std::uint32_t last,
               const std::uint32_t *slot, const std::uint32_t *endcoordinate) {
  constexpr std::uint32_t ahead = 48;
  for (std::uint32_t i = first; i < last; i++) {
    if (i + ahead < last) {
      const std::uint32_t s = slot[i + ahead];
      __builtin_prefetch(endcoordinate + s);
      __builtin_prefetch(endcoordinate + (s >= 8 ? s - 8 : 0));
    }
    if (i + fragmentsahead < last) {
      __builtin_prefetch(fragments + i + fragmentsahead, 1);
    }
    fragments[i].previousinchain = boundbelow(endcoordinate, slot[i], fragments[i].startpos1);
  }
}

// What one part of the fragments (first ... last - 1) counts: the smallest and
// the largest coordinate, the counts by the fine bits, then by the buckets'
// bits, and the next place of its pairs in each bucket.
struct Partcounts {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t smallest = UINT32_MAX;
  std::uint32_t largest = 0;
  std::array<std::uint32_t, finecounters> fine{};
  std::array<std::uint32_t, 1U << maxtopbits> next{};
};

// The buckets of the pairs: a pair of coordinate c has the key c - offset and
// goes to bucket key >> shift, whose pairs take scratch[start[b] ... start[b +
// 1] - 1]; the fragments are read in one part or two (twothreads), the first
// half and the second.
struct Bucketplan {
  bool twothreads = false;
  std::uint32_t parts = 1;
  std::array<Partcounts, 2> part;
  std::uint32_t offset = 0;
  int shift = 0;
  std::uint32_t buckets = 1;
  std::array<std::uint32_t, (1U << maxtopbits) + 1> start{};
};

// Counts the coordinates and sets the buckets: a pass over the fragments for
// the smallest and largest coordinate and the fine counts (or the caller's
// census of them), a second for the counts by bucket only where the buckets'
// bits start below fineshift.
void planbuckets(const Fragment *fragments, std::uint32_t n, Bucketplan &plan,
                 const Endcensus *census) {
  auto &part = plan.part;
  part[0].last = plan.twothreads ? n / 2 : n;
  part[1].first = part[0].last;
  part[1].last = n;
  if (census != nullptr) {
    // The parts are the census's halves, or one part of both.
    for (std::uint32_t h = 0; h < 2; h++) {
      Partcounts &c = part[plan.twothreads ? h : 0];
      const Endcensus::Half &half = census->half[h];
      c.smallest = std::min(c.smallest, half.smallest);
      c.largest = std::max(c.largest, half.largest);
      for (std::uint32_t f = 0; f < finecounters; f++) {
        c.fine[f] += half.fine[f];
      }
    }
  } else {
    runparts(plan.twothreads, [&](std::uint32_t p) {
      Partcounts &c = part[p];
      std::uint32_t smallest = UINT32_MAX;
      std::uint32_t largest = 0;
      for (std::uint32_t u = c.first; u < c.last; u++) {
        if (u + fragmentsahead < c.last) {
          __builtin_prefetch(fragments + u + fragmentsahead);
        }
        const std::uint32_t e = fragments[u].endpos1;
        smallest = std::min(smallest, e);
        largest = std::max(largest, e);
        c.fine[e >> fineshift]++;
      }
      c.smallest = smallest;
      c.largest = largest;
    });
  }
  // An empty second part keeps its smallest above and its largest below all.
  const std::uint32_t smallest = std::min(part[0].smallest, part[1].smallest);
  const std::uint32_t offset = smallest & ~((1U << fineshift) - 1);
  const auto bits =
      static_cast<int>(std::bit_width(std::max(part[0].largest, part[1].largest) - offset));
  const int topbits = bits == 0 ? 0 : topbitsfor(n, bits);  // 0 bits: every key 0
  const int shift = bits - topbits;
  plan.offset = offset;
  plan.shift = shift;
  plan.buckets = 1U << topbits;
  if (shift >= fineshift) {
    // Fine counter f holds the keys (f << fineshift) - offset and up.
    for (std::uint32_t p = 0; p < plan.parts; p++) {
      Partcounts &c = part[p];
      for (std::uint32_t f = offset >> fineshift; f <= (c.largest >> fineshift); f++) {
        c.next[(f - (offset >> fineshift)) >> (shift - fineshift)] += c.fine[f];
      }
    }
  } else {
    runparts(plan.twothreads, [&](std::uint32_t p) {
      Partcounts &c = part[p];
      for (std::uint32_t u = c.first; u < c.last; u++) {
        c.next[(fragments[u].endpos1 - offset) >> shift]++;
      }
    });
  }
  // Counts become start positions: the buckets' and each part's next place
  // in them, the first part's pairs before the second's.
  std::uint32_t sum = 0;
  for (std::uint32_t b = 0; b < plan.buckets; b++) {
    plan.start[b] = sum;
    for (std::uint32_t p = 0; p < plan.parts; p++) {
      const std::uint32_t count = part[p].next[b];
      part[p].next[b] = sum;
      sum += count;
    }
  }
  plan.start[plan.buckets] = n;
}

// Writes the pairs (endpos1 - offset, index) of the fragments into their
// buckets, in index order within each.
void scatterpairs(const Fragment *fragments, Bucketplan &plan, std::uint64_t *pairs) {
  const std::uint32_t offset = plan.offset;
  const int shift = plan.shift;
  runparts(plan.twothreads, [&](std::uint32_t p) {
    Partcounts &c = plan.part[p];
    std::uint32_t *next = c.next.data();
    for (std::uint32_t u = c.first; u < c.last; u++) {
      if (u + fragmentsahead < c.last) {
        __builtin_prefetch(fragments + u + fragmentsahead);
      }
      const std::uint32_t key = fragments[u].endpos1 - offset;
      pairs[next[key >> shift]++] = (static_cast<std::uint64_t>(key) << 32) | u;
    }
  });
}

// Sorts each bucket of scratch[0 ... n-1] by the bits below the shift and
// hands out its slots, in two parts of about half the pairs each where two
// threads may run, the first the buckets below split. Each hands out its
// buckets last first, writing the end coordinates over its own pairs
// (handout): the second part's to their places (the 32-bit cells from n),
// the first part's (slots 0 ... h-1) to the 32-bit cells h ... 2h - 1, moved
// to theirs afterwards. Part p sorts a bucket in bucketscratchcells(n) cells
// of scratch from n + p times that.
void sortbuckets(const Bucketplan &plan, std::uint32_t n, std::uint64_t *scratch,
                 std::uint32_t *slot) {
  const auto &start = plan.start;
  std::uint32_t split = plan.buckets;
  if (plan.twothreads) {
    split = 0;
    while (split < plan.buckets && start[split + 1] <= n / 2) {
      split++;
    }
  }
  auto *cells32 = reinterpret_cast<std::uint32_t *>(scratch);
  const std::uint32_t h = start[split];
  const std::uint32_t cells = bucketscratchcells(n);
  runparts(plan.twothreads, [&](std::uint32_t p) {
    const std::uint32_t firstbucket = p == 0 ? 0 : split;
    const std::uint32_t lastbucket = p == 0 ? split : plan.buckets;
    std::uint32_t *ends = p == 0 ? cells32 + h : cells32 + n;
    std::uint64_t *bucketscratch = scratch + n + std::uint64_t{p} * cells;
    for (std::uint32_t b = lastbucket; b-- > firstbucket;) {
      const std::uint32_t m = start[b + 1] - start[b];
      std::uint64_t *keys = scratch + start[b];
      const std::uint64_t *sorted = keys;
      if (m <= cells) {
        sorted = sortlowbits(keys, bucketscratch, m, plan.shift);
      } else if (!std::is_sorted(keys, keys + m)) {
        sortinplace(keys, m, 32 + plan.shift);  // the pairs are distinct: no order to keep
      }
      handout(sorted, m, start[b], plan.offset, slot, ends);
    }
  });
  if (h < n) {
    std::memmove(cells32 + n, cells32 + h, std::size_t{h} * sizeof(std::uint32_t));
  }
}

// The pairs (endpos1, index) are sorted in two steps: one pass scatters them
// straight from the fragments by the top bits of their keys into buckets
// of some ten thousand pairs (scratch[0 ... n-1]), then each bucket is sorted
// by the rest of the bits with LSD passes in the caches (scratch[n ...]
// beside it), and its slots are handed out while it is still there. Against
// three LSD passes over the whole array, the pairs cross memory once instead
// of three times. Equal coordinates keep the order of their indices
// throughout: the scatter reads the fragments in index order (two parts:
// the first's pairs before the second's in each bucket) and LSD passes are
// stable. The end coordinates, in slot order, end in the 32-bit cells n ...
// 2n - 1 of scratch.
void sweepslots(const Fragment *fragments, std::uint32_t n, std::uint64_t *scratch,
                std::uint32_t *slot, bool twothreads, const Endcensus *census) {
  if (n <= fewfragments) {
    for (std::uint32_t u = 0; u < n; u++) {
      scratch[u] = (static_cast<std::uint64_t>(fragments[u].endpos1) << 32) | u;
    }
    std::sort(scratch, scratch + n);
    handout(scratch, n, 0, 0, slot, reinterpret_cast<std::uint32_t *>(scratch) + n);
    return;
  }
  Bucketplan plan;
  plan.twothreads = twothreads;
  plan.parts = twothreads ? 2 : 1;
  planbuckets(fragments, n, plan, census);
  scatterpairs(fragments, plan, scratch);
  sortbuckets(plan, n, scratch, slot);
}

}  // namespace

std::uint64_t sweeprankscells(std::uint32_t n) {
  return std::uint64_t{n} + 2 * std::uint64_t{bucketscratchcells(n)};
}

void sweepranks(Fragment *fragments, std::uint32_t n, std::uint64_t *scratch, std::uint32_t *slot,
                const std::function<void()> &beside, const Endcensus *census) {
  const bool twothreads = n >= threadedfragments && workthreads() > 1;
  if (n > 0) {
    sweepslots(fragments, n, scratch, slot, twothreads, census);
  }
  // The bounds read the slots and the end coordinates (the 32-bit cells
  // n ... 2n - 1 of scratch): the first n are free for beside. On two
  // threads, the bounds are taken in chunks by whichever is free, the helper
  // once beside is done.
  const auto *endcoordinate = reinterpret_cast<const std::uint32_t *>(scratch) + n;
  constexpr std::uint32_t chunk = 1U << 14;
  std::atomic<std::uint32_t> nextchunk{0};
  const auto boundsbychunk = [&] {
    for (;;) {
      const std::uint32_t c = nextchunk.fetch_add(1, std::memory_order_relaxed);
      if (std::uint64_t{c} * chunk >= n) {
        return;
      }
      const std::uint32_t first = c * chunk;
      setbounds(fragments, first, n - first > chunk ? first + chunk : n, slot, endcoordinate);
    }
  };
  if (twothreads) {
    try {
      std::thread helper([&] {
        if (beside) {
          beside();
        }
        boundsbychunk();
      });
      boundsbychunk();
      helper.join();
      return;
    } catch (const std::system_error &) {
      // no thread to be had: one after the other
    }
  }
  setbounds(fragments, 0, n, slot, endcoordinate);
  if (beside) {
    beside();
  }
}

}  // namespace ostrelin::engine
