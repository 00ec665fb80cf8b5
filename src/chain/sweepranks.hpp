#pragma once
// The ranks that put the chainer's sweep on a flat array: the end points of
// all fragments are known before the sweep, so the ordered set of active end
// points becomes a prefix maximum over their ranks (prefixmax.hpp).
#include <cstdint>
#include <functional>

#include "chain/chaindef.hpp"

namespace ostrelin::engine {

// For the n fragments (any order, startpos1 <= endpos1): slot[u] is set to
// the slot of u, the rank of its end point by endpos1 (0 ... n-1, all
// distinct; equal ends in the order of their indices), and
// fragments[i].previousinchain, which the chainer fills only after its sweep,
// to the bound of i, the number of fragments whose endpos1 is below startpos1
// of i. So fragment u ends left of fragment i's start exactly when its slot
// is below i's bound. The other fields are left as they are. A radix sort of
// (endpos1, index) pairs (one pass by the top bits, then each bucket by the
// rest in the caches; a comparison sort for a few thousand fragments) in the
// caller's scratch space of 2n cells, whose contents are of no use afterwards:
// the caller may reuse it. slot (n cells) lies apart from it. The bounds are
// set last, in a pass over the fragments; beside (when given) runs meanwhile
// on a thread of its own where the run may use two (workthreads) and n is
// large, else after them. It may use scratch[0 ... n-1] and read every field
// of the fragments but previousinchain.
void sweepranks(Fragment *fragments, std::uint32_t n, std::uint64_t *scratch, std::uint32_t *slot,
                const std::function<void()> &beside = {});

}  // namespace ostrelin::engine
