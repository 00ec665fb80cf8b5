#include "chain/overlapscan.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "chain/overlapkernel.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// Best candidate of fragment c among k < c for overlap chaining: the largest
// value score(k) - overlap(k, c) over the fragments k that lie strictly below c
// in all four coordinates (and within the gap limit), ties to the smallest k.
// The coordinates are copied into columns of 32-bit lanes and blocks of the
// index range are scanned branch-free so that the compiler vectorises them;
// only the first block holding the maximum is scanned again for its position.
// The lanes compute the value modulo 2^32, which is the value itself while
// every score lies in [INT32_MIN + largest overlap + 1, INT32_MAX] (an overlap
// is shorter than the earlier fragment); past that the scan goes on with the
// exact 64-bit kernel.
struct Lanecolumns {
  // Coordinates with the sign bit flipped: unsigned order becomes signed order,
  // which SSE2 compares natively; differences stay those of the positions.
  const std::int32_t *__restrict s1;
  const std::int32_t *__restrict e1;
  const std::int32_t *__restrict s2;
  const std::int32_t *__restrict e2;
  const std::int32_t *__restrict score;
};

inline std::int32_t flipsign(std::uint32_t value) {
  return static_cast<std::int32_t>(value ^ 0x80000000u);
}

template <bool withmaxgap>
inline std::int32_t lanevalue(const Lanecolumns &col, std::size_t k, std::int32_t s1c,
                              std::int32_t e1c, std::int32_t s2c, std::int32_t e2c,
                              std::int32_t maxgap) {
  // Masks of all-ones or zero instead of bools, so that the loop vectorises.
  const std::int32_t e1 = col.e1[k], e2 = col.e2[k];
  std::uint32_t valid = (col.s1[k] < s1c ? ~0u : 0u) & (e1 < e1c ? ~0u : 0u) &
                        (col.s2[k] < s2c ? ~0u : 0u) & (e2 < e2c ? ~0u : 0u);
  // Overlap of k's end with c's start in each dimension, 0 when they are apart.
  const std::uint32_t d1 = static_cast<std::uint32_t>(e1) - static_cast<std::uint32_t>(s1c) + 1u;
  const std::uint32_t d2 = static_cast<std::uint32_t>(e2) - static_cast<std::uint32_t>(s2c) + 1u;
  const std::uint32_t o1 = e1 >= s1c ? d1 : 0u;
  const std::uint32_t o2 = e2 >= s2c ? d2 : 0u;
  if constexpr (withmaxgap) {
    // the gap width start - 1 - end, compared unsigned through the flipped sign
    const std::int32_t g1 = flipsign(0u - d1);
    const std::int32_t g2 = flipsign(0u - d2);
    valid &= (e1 >= s1c || g1 <= maxgap) ? ~0u : 0u;
    valid &= (e2 >= s2c || g2 <= maxgap) ? ~0u : 0u;
  }
  const std::uint32_t g = static_cast<std::uint32_t>(col.score[k]) - o1 - o2;
  return static_cast<std::int32_t>((g & valid) | (0x80000000u & ~valid));
}

template <bool withmaxgap>
inline __attribute__((always_inline)) std::int32_t blockmaximum(const Lanecolumns &col,
                                                                std::size_t begin, std::size_t end,
                                                                std::int32_t s1c, std::int32_t e1c,
                                                                std::int32_t s2c, std::int32_t e2c,
                                                                std::int32_t maxgap) {
  std::int32_t blockmax = INT32_MIN;
  for (std::size_t k = begin; k < end; k++) {
    std::int32_t v = lanevalue<withmaxgap>(col, k, s1c, e1c, s2c, e2c, maxgap);
    blockmax = v > blockmax ? v : blockmax;
  }
  return blockmax;
}

// The block scan in 256-bit vectors where the processor has them (chosen once
// at load time), else in SSE2. ThreadSanitizer would instrument the load-time
// choice, which runs before the sanitizer is set up: its builds take SSE2.
#ifdef __SANITIZE_THREAD__
#define VECTORCLONES
#else
#define VECTORCLONES __attribute__((target_clones("avx2", "default")))
#endif

VECTORCLONES std::int32_t blockmaximumplain(const Lanecolumns &col, std::size_t begin,
                                            std::size_t end, std::int32_t s1c, std::int32_t e1c,
                                            std::int32_t s2c, std::int32_t e2c,
                                            std::int32_t maxgap) {
  return blockmaximum<false>(col, begin, end, s1c, e1c, s2c, e2c, maxgap);
}

VECTORCLONES std::int32_t blockmaximumgap(const Lanecolumns &col, std::size_t begin,
                                          std::size_t end, std::int32_t s1c, std::int32_t e1c,
                                          std::int32_t s2c, std::int32_t e2c, std::int32_t maxgap) {
  return blockmaximum<true>(col, begin, end, s1c, e1c, s2c, e2c, maxgap);
}

template <bool withmaxgap>
void scanoverlaps(Fragment *fragments, std::uint32_t n, std::uint32_t maxgap,
                  std::int64_t *scores) {
  using Score = std::int64_t;
  Tracked<std::int32_t> s1(n), e1(n), s2(n), e2(n), score(n);
  Tracked<std::uint32_t> us1(n), ue1(n), us2(n), ue2(n);
  Tracked<std::int64_t> exactscore(n);
  std::int64_t longest = 0;  // the largest overlap of two fragments
  std::uint32_t longest1 = 0, longest2 = 0;
  for (std::uint32_t k = 0; k < n; k++) {
    const Fragment &f = fragments[k];
    s1[k] = flipsign(f.startpos1);
    e1[k] = flipsign(f.endpos1);
    s2[k] = flipsign(f.startpos2);
    e2[k] = flipsign(f.endpos2);
    us1[k] = f.startpos1;
    ue1[k] = f.endpos1;
    us2[k] = f.startpos2;
    ue2[k] = f.endpos2;
    longest1 = std::max(longest1, f.endpos1 - f.startpos1);
    longest2 = std::max(longest2, f.endpos2 - f.startpos2);
  }
  longest = static_cast<std::int64_t>(longest1) + longest2;
  const Lanecolumns col{s1.get(), e1.get(), s2.get(), e2.get(), score.get()};
  const Overlapcolumns exact{us1.get(), ue1.get(), us2.get(), ue2.get(), exactscore.get()};
  bool lanesexact = true;
  const std::int32_t gaplimit = flipsign(maxgap);
  auto scan = [&](std::uint32_t c, std::size_t begin, std::size_t end) {
    return withmaxgap ? blockmaximumgap(col, begin, end, s1[c], e1[c], s2[c], e2[c], gaplimit)
                      : blockmaximumplain(col, begin, end, s1[c], e1[c], s2[c], e2[c], gaplimit);
  };
  auto finish = [&](std::uint32_t c, Overlapbest best) {
    // A candidate whose value is at most 0 is a fresh start, which is also
    // the outcome without any candidate.
    Fragment &fc = fragments[c];
    fc.previousinchain = n;
    Score value = fc.weight;
    if (best.value > 0) {
      fc.previousinchain = best.index;
      value = addoverlapvalue<Score>(fc.weight, best.value);
    }
    scores[c] = value;
    exactscore[c] = value;
    if (value > INT32_MAX || value <= INT32_MIN + longest) {
      lanesexact = false;
    }
    score[c] = static_cast<std::int32_t>(value);
  };
  // Tiles of consecutive fragments share each block of earlier candidates
  // while it sits in the first-level cache; the candidates inside a tile
  // follow, in order. A block's maximum replaces the best only when strictly
  // larger, so the first block holding the maximum is kept.
  constexpr std::uint32_t blocksize = 512;
  constexpr std::uint32_t tilesize = 16;
  for (std::uint32_t t = 0; t < n; t += tilesize) {
    const std::uint32_t tend = std::min(n, t + tilesize);
    std::int32_t best[tilesize];
    std::uint32_t bestblock[tilesize];
    for (std::uint32_t c = t; c < tend; c++) {
      best[c - t] = INT32_MIN;
      bestblock[c - t] = 0;
    }
    for (std::uint32_t b = 0; b < t && lanesexact; b += blocksize) {
      const std::uint32_t end = std::min(t, b + blocksize);
      for (std::uint32_t c = t; c < tend; c++) {
        std::int32_t blockmax = scan(c, b, end);
        if (blockmax > best[c - t]) {
          best[c - t] = blockmax;
          bestblock[c - t] = b;
        }
      }
    }
    for (std::uint32_t c = t; c < tend; c++) {
      if (!lanesexact) {
        finish(c, bestoverlapinrange<withmaxgap>(exact, 0, c, overlapquery(exact, c, maxgap)));
        continue;
      }
      if (c > t) {
        std::int32_t blockmax = scan(c, t, c);
        if (blockmax > best[c - t]) {
          best[c - t] = blockmax;
          bestblock[c - t] = t;
        }
      }
      Overlapbest found = NOOVERLAPBEST;
      if (best[c - t] > 0) {
        std::uint32_t k = bestblock[c - t];
        while (lanevalue<withmaxgap>(col, k, s1[c], e1[c], s2[c], e2[c], gaplimit) != best[c - t]) {
          k++;
        }
        found = {best[c - t], k};
      }
      finish(c, found);
    }
  }
}

}  // namespace

void scoreoverlapsquadratic(Fragment *fragments, std::uint32_t n, std::uint32_t maxgap,
                            std::int64_t *scores) {
  if (maxgap > 0) {
    scanoverlaps<true>(fragments, n, maxgap, scores);
  } else {
    scanoverlaps<false>(fragments, n, 0, scores);
  }
}

}  // namespace ostrelin::engine
