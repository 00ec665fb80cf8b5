#pragma once
// Overlap chaining (GLOBALOVERLAPS) in O(n log n) time on match sets: the
// scoring that overlapscan.hpp defines by its quadratic scan, found by a sweep
// and a divide and conquer over the array (the algorithm is described at the
// top of overlapchain.cpp).
#include <cstdint>

#include "chain/chaindef.hpp"

namespace ostrelin::engine {

// Where the divide and conquer of scoreoverlaps hands over to pairwise scans
// and enumeration; the defaults are the fastest measured. Tests lower them to
// drive every path on small inputs.
struct Overlaptuning {
  std::uint32_t minfragments = 4096;  // below: the quadratic scan for all
  std::uint32_t leafsize = 32;        // blocks scanned pairwise
  std::uint64_t pairlimit = 1024;     // crosses of at most this many pairs scanned pairwise
  std::uint32_t enumfactor = 16;      // overlapping pairs enumerated while at most
                                      // this many per fragment of the cross
  std::uint32_t sweepfactor = 32;     // the sweep values overlapping candidates one by
                                      // one while at most this many per fragment in all;
                                      // past that, the divide and conquer takes over
};

// The same result as scoreoverlapsquadratic, field for field and score for
// score (n cells), for fragments sorted by startpos2 (others are scanned
// quadratically): O(n log n) time when few fragments overlap (match sets),
// O(n log^3 n) at worst.
void scoreoverlaps(Fragment *fragments, std::uint32_t n, std::uint32_t maxgap, std::int64_t *scores,
                   const Overlaptuning &tuning = Overlaptuning{});

}  // namespace ostrelin::engine
