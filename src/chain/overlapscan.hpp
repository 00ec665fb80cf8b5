#pragma once
// Scoring for chains whose fragments may overlap (GLOBALOVERLAPS). Fragment c
// extends the best earlier fragment k (k < c in array order) that lies
// strictly below c in all four coordinates, and, with a gap limit, whose end
// reaches c's start or lies at most maxgap positions before it in each
// dimension. The value of k is score(k) minus the overlap, per dimension
// max(0, endpos(k) - startpos(c) + 1); the first k with the highest value is
// kept, and a highest value of at most 0 makes c a new start.
#include <cstdint>

#include "chain/chaindef.hpp"

namespace ostrelin::engine {

// Writes score, previousinchain and firstinchain of the n fragments by the
// quadratic scan of every earlier fragment: the definition of the result, and
// the faster way for small n.
void scoreoverlapsquadratic(Fragment *fragments, std::uint32_t n, std::uint32_t maxgap);

// Where the divide and conquer of scoreoverlaps hands over to pairwise scans
// and enumeration; the defaults are the fastest measured. Tests lower them to
// drive every path on small inputs.
struct Overlaptuning {
  std::uint32_t minfragments = 4096;  // below: the quadratic scan for all
  std::uint32_t leafsize = 32;        // blocks scanned pairwise
  std::uint64_t pairlimit = 1024;     // crosses of at most this many pairs scanned pairwise
  std::uint32_t enumfactor = 16;      // overlapping pairs enumerated while at most
                                      // this many per fragment of the cross
};

// The same result as scoreoverlapsquadratic, field for field, for fragments
// sorted by startpos2 (others are scanned quadratically): O(n log n) time when
// few fragments overlap (match sets), O(n log^3 n) at worst.
void scoreoverlaps(Fragment *fragments, std::uint32_t n, std::uint32_t maxgap,
                   const Overlaptuning &tuning = Overlaptuning{});

}  // namespace ostrelin::engine
