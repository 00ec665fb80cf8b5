#pragma once
// The records of the chainer: what kind of chain to compute, the fragments
// with their chaining results, and one reported chain.
#include <cstdint>

#include "runtime/error.hpp"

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

// Fields 1-4, weight, initialgap and terminalgap are inputs; firstinchain,
// previousinchain and score are written by the chainer. Intervals are closed.
struct Fragment {
  std::uint32_t startpos1;
  std::uint32_t startpos2;
  std::uint32_t endpos1;
  std::uint32_t endpos2;
  std::uint32_t firstinchain;
  std::uint32_t previousinchain;  // the fragment count n: no predecessor
  std::int32_t weight;
  std::int32_t score;
  std::uint32_t initialgap;   // startpos1 + startpos2
  std::int32_t terminalgap;   // (E1 - endpos1) + (E2 - endpos2)
};

// One reported chain, reused for every chain of a call. The index array is a
// tracked block owned by the caller (released after the chainer returns).
struct Chain {
  std::uint32_t *chainedfragments = nullptr;
  std::uint32_t chainedfragmentsallocated = 0;
  std::uint32_t chainlength = 0;
  std::int32_t chainscore = 0;
};
