#pragma once
// The records of the chainer: what kind of chain to compute, the fragments
// with their chaining results, and one reported chain.
#include <cstdint>

#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

enum Chainkind : std::uint32_t {
  GLOBAL = 0,
  GLOBALGAPCOSTS = 1,
  GLOBALOVERLAPS = 2,
  LOCALMAXSCORE = 3,
  LOCALMINSCORE = 4,
  LOCALBEST = 5,
  LOCALPERCENT = 6
};

struct ChainSpec {
  std::uint32_t chainkind = GLOBAL;
  std::uint32_t maxgap = 0;  // 0: no limit
  std::int32_t minscore = 0;
  std::uint32_t bestnumber = 0;
  std::uint32_t percentaway = 0;
};

// The positions and the weight are inputs; previousinchain is written by the
// chainer (the first fragment of a chain follows from the predecessors, where
// a kind needs it), the scores go to a Fragmentscores. Intervals are closed.
// The gaps to the origin and to the largest ends (E1, E2) are derived by the
// chainer in 64 bits, so 24 bytes per fragment suffice.
struct Fragment {
  std::uint32_t startpos1;
  std::uint32_t startpos2;
  std::uint32_t endpos1;
  std::uint32_t endpos2;
  std::uint32_t previousinchain;  // the fragment count n: no predecessor
  std::int32_t weight;
};
static_assert(sizeof(Fragment) == 24, "a fragment takes 24 bytes");

// The score of every fragment: the best chain that ends with it. Scores are
// 64-bit: a chain of up to 2^32 - 1 fragments of 32-bit weights, less gaps of
// at most 2^34 in all, cannot leave that range. Where the weights prove every
// score of a set fits in 32 bits (narrowpriorities), the flat sweep writes
// each score, less an offset, over the fragment's weight, which it has read
// by then: no cells of their own, the records then hold no weights, and
// reportchain recovers those of a reported chain from the scores. Otherwise
// the scores take cells of their own and the weights stay.
class Fragmentscores {
 public:
  // n 64-bit cells of their own, for the scorer to fill.
  std::int64_t *wide(std::uint32_t n) {
    fragments_ = nullptr;
    cells_.resize(n);
    return cells_.get();
  }
  // In the weight cells of fragments, less offset.
  void inweights(const Fragment *fragments, std::int64_t offset) {
    cells_.reset();
    fragments_ = fragments;
    offset_ = offset;
  }
  bool inweights() const { return fragments_ != nullptr; }
  std::int64_t operator[](std::uint32_t i) const {
    return fragments_ != nullptr ? std::int64_t{fragments_[i].weight} + offset_ : cells_[i];
  }

 private:
  Tracked<std::int64_t> cells_;
  const Fragment *fragments_ = nullptr;
  std::int64_t offset_ = 0;
};

// One reported chain, reused for every chain of a call. The index array is a
// tracked array owned by the caller's Chain (released with it); the chainer
// grows it as needed. A caller that reads only the length and the score sets
// lengthonly: the chainer then counts the chain's fragments and leaves the
// index array as it is. A caller that prints the weights sets withweights:
// the chainer fills weights beside the indices (the records may no longer
// hold them, see Fragmentscores).
struct Chain {
  Trackedarray<std::uint32_t> chainedfragments;
  Trackedarray<std::int32_t> weights;
  std::uint32_t chainlength = 0;
  std::int64_t chainscore = 0;
  bool lengthonly = false;
  bool withweights = false;
};

}  // namespace ostrelin::engine
