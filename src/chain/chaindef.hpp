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

// The positions and the weight are inputs; previousinchain and score are
// written by the chainer (the first fragment of a chain follows from the
// predecessors, where a kind needs it). Intervals are closed. Scores are 64-bit:
// a chain of up to 2^32 - 1 fragments of 32-bit weights, less gaps of at most
// 2^34 in all, cannot leave that range. The gaps to the origin and to the
// largest ends (E1, E2) are derived by the chainer in 64 bits, so 32 bytes
// per fragment suffice.
struct Fragment {
  std::uint32_t startpos1;
  std::uint32_t startpos2;
  std::uint32_t endpos1;
  std::uint32_t endpos2;
  std::uint32_t previousinchain;  // the fragment count n: no predecessor
  std::int32_t weight;
  std::int64_t score;
};
static_assert(sizeof(Fragment) == 32, "a fragment takes 32 bytes");

// One reported chain, reused for every chain of a call. The index array is a
// tracked array owned by the caller's Chain (released with it); the chainer
// grows it as needed. A caller that reads only the length and the score sets
// lengthonly: the chainer then counts the chain's fragments and leaves the
// index array as it is.
struct Chain {
  Trackedarray<std::uint32_t> chainedfragments;
  std::uint32_t chainlength = 0;
  std::int64_t chainscore = 0;
  bool lengthonly = false;
};

}  // namespace ostrelin::engine
