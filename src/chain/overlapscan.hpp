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

// Writes previousinchain of the n fragments and their scores (n cells) by
// the quadratic scan of every earlier fragment: the definition of the
// result, and the faster way for small n.
void scoreoverlapsquadratic(Fragment *fragments, std::uint32_t n, std::uint32_t maxgap,
                            std::int64_t *scores);

}  // namespace ostrelin::engine
