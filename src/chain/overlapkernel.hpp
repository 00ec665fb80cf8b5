#pragma once
// The value of one candidate for overlap chaining, computed exactly in 64
// bits, over columns of the fragments' coordinates and scores: shared by the
// quadratic scan and by the pairwise parts of the divide and conquer.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace ostrelin::engine {

// A candidate k of fragment c with its value; the better of two is the one
// with the higher value, then the smaller index (the first in array order).
struct Overlapbest {
  std::int64_t value;
  std::uint32_t index;
};

inline constexpr std::int64_t NOOVERLAPVALUE = std::numeric_limits<std::int64_t>::min();
inline constexpr Overlapbest NOOVERLAPBEST{NOOVERLAPVALUE,
                                           std::numeric_limits<std::uint32_t>::max()};

// The score of a fragment of the given weight that extends a candidate of
// the given value; 32-bit scores wrap like the machine words they were
// designed for.
template <typename Score>
inline Score addoverlapvalue(std::int32_t weight, std::int64_t value) {
  if constexpr (sizeof(Score) == sizeof(std::int32_t)) {
    return static_cast<Score>(static_cast<std::uint32_t>(weight) +
                              static_cast<std::uint32_t>(value));
  } else {
    return static_cast<Score>(weight + value);
  }
}

inline bool betteroverlap(const Overlapbest &a, const Overlapbest &b) {
  return a.value > b.value || (a.value == b.value && a.index < b.index);
}

struct Overlapcolumns {
  const std::uint32_t *__restrict s1;
  const std::uint32_t *__restrict e1;
  const std::uint32_t *__restrict s2;
  const std::uint32_t *__restrict e2;
  const std::int64_t *__restrict score;
};

// The coordinates of the fragment c whose predecessor is sought, with the gap
// limit (0: none).
struct Overlapquery {
  std::uint32_t s1, e1, s2, e2;
  std::uint32_t maxgap;
};

inline Overlapquery overlapquery(const Overlapcolumns &col, std::uint32_t c, std::uint32_t maxgap) {
  return {col.s1[c], col.e1[c], col.s2[c], col.e2[c], maxgap};
}

// score(k) minus the overlap of k's end with c's start, or NOOVERLAPVALUE when
// k is not strictly below c in all four coordinates or, with a gap limit, its
// end lies more than maxgap positions before c's start in a dimension.
template <bool withmaxgap>
inline std::int64_t overlapvalue(std::uint32_t s1, std::uint32_t e1, std::uint32_t s2,
                                 std::uint32_t e2, std::int64_t score, const Overlapquery &q) {
  bool valid = (s1 < q.s1) & (e1 < q.e1) & (s2 < q.s2) & (e2 < q.e2);
  if constexpr (withmaxgap) {
    // Where k ends before c starts, the gap start - 1 - end is not negative.
    valid &= (e1 >= q.s1) | (q.s1 - 1 - e1 <= q.maxgap);
    valid &= (e2 >= q.s2) | (q.s2 - 1 - e2 <= q.maxgap);
  }
  const std::int64_t o1 = e1 >= q.s1 ? static_cast<std::int64_t>(e1) - q.s1 + 1 : 0;
  const std::int64_t o2 = e2 >= q.s2 ? static_cast<std::int64_t>(e2) - q.s2 + 1 : 0;
  return valid ? score - o1 - o2 : NOOVERLAPVALUE;
}

// The same for fragment k of the columns.
template <bool withmaxgap>
inline std::int64_t overlapvalue(const Overlapcolumns &col, std::size_t k, const Overlapquery &q) {
  return overlapvalue<withmaxgap>(col.s1[k], col.e1[k], col.s2[k], col.e2[k], col.score[k], q);
}

// The best candidate among the fragments begin..end-1 (the first of the
// highest value), NOOVERLAPBEST when none is valid.
template <bool withmaxgap>
inline Overlapbest bestoverlapinrange(const Overlapcolumns &col, std::size_t begin, std::size_t end,
                                      const Overlapquery &q) {
  std::int64_t best = NOOVERLAPVALUE;
  for (std::size_t k = begin; k < end; k++) {
    const std::int64_t v = overlapvalue<withmaxgap>(col, k, q);
    best = v > best ? v : best;
  }
  if (best == NOOVERLAPVALUE) {
    return NOOVERLAPBEST;
  }
  std::size_t k = begin;
  while (overlapvalue<withmaxgap>(col, k, q) != best) {
    k++;
  }
  return {best, static_cast<std::uint32_t>(k)};
}

}  // namespace ostrelin::engine
