#pragma once
// The ranks that put the chainer's sweep on a flat array: the end points of
// all fragments are known before the sweep, so the ordered set of active end
// points becomes a prefix maximum over their ranks (prefixmax.hpp).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "chain/chaindef.hpp"

namespace ostrelin::engine {

// The 64-bit cells of scratch space sweepranks needs for n fragments: n for
// the pairs (endpos1, index), and a bounded space for sorting one bucket of
// them on each of two threads (at most 2^17 cells, or n / 512 for more than
// 2^26 fragments).
std::uint64_t sweeprankscells(std::uint32_t n);

// For the n fragments (any order, startpos1 <= endpos1): slot[u] is set to
// the slot of u, the rank of its end point by endpos1 (0 ... n-1, all
// distinct; equal ends in the order of their indices), and
// fragments[i].previousinchain, which the chainer fills only after its sweep,
// to the bound of i, the number of fragments whose endpos1 is below startpos1
// of i. So fragment u ends left of fragment i's start exactly when its slot
// is below i's bound. The other fields are left as they are.
//
// A radix sort of (endpos1, index) pairs (one pass by the top bits straight
// from the fragments, then each bucket by the rest in the caches; a
// comparison sort for a few thousand fragments) in the caller's scratch space
// of sweeprankscells(n) cells, whose contents are of no use afterwards: the
// caller may reuse it. slot (n cells) lies apart from it. Where the run may
// use two threads (workthreads) and n is large, the passes are split between
// two; the results are the same for any number.
//
// The bounds are set last, in a pass over the fragments; beside (when given)
// runs meanwhile on a thread of its own where the run may use two, else after
// them. It may use the first n 32-bit cells of scratch (the bounds read the
// sorted end coordinates in the next n) and read every field of the
// fragments but previousinchain.
//
// The first pass of the radix sort takes a census of the end coordinates
// (Endcensus); a caller that reads every fragment anyway may take it there
// and hand it over, and the pass is left out.
struct Endcensus;
void sweepranks(Fragment *fragments, std::uint32_t n, std::uint64_t *scratch, std::uint32_t *slot,
                const std::function<void()> &beside = {}, const Endcensus *census = nullptr);

// The census of the end coordinates (endpos1) of the fragments 0 ... n/2 - 1
// (half 0) and n/2 ... n-1 (half 1), in any order within each: the smallest,
// the largest, and the counts by the bits from endcensusshift up.
constexpr int endcensusshift = 20;
struct Endcensus {
  struct Half {
    std::uint32_t smallest = UINT32_MAX;
    std::uint32_t largest = 0;
    std::array<std::uint32_t, (std::size_t{1} << (32 - endcensusshift))> fine{};
    void add(std::uint32_t end) {
      smallest = std::min(smallest, end);
      largest = std::max(largest, end);
      fine[end >> endcensusshift]++;
    }
  };
  std::array<Half, 2> half;
};

}  // namespace ostrelin::engine
