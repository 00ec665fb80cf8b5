#pragma once
// The fragment a stored match becomes for the chainer: its two instances
// as closed intervals and the weight of its score.
#include <cstdint>

#include "chain/chaindef.hpp"
#include "matches/storematch.hpp"

namespace ostrelin::engine {

// weightfactor * |score| truncated toward zero; a product beyond the 32-bit
// range wraps as the integer conversion of the open format does.
inline std::int32_t matchweight(double weightfactor, std::int32_t matchscore) {
  const std::int64_t score = matchscore;
  double value = weightfactor * static_cast<double>(score < 0 ? -score : score);
  if (!(value > -9.2e18 && value < 9.2e18)) {
    value = 0.0;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(value)));
}
inline std::int32_t matchweight(double weightfactor, const StoreMatch &match) {
  return matchweight(weightfactor, matchscore(match));
}

// The fragment of a match of the given instances and distance (lengths at
// least 1, last positions within 32 bits).
inline Fragment matchfragment(std::uint32_t position1, std::uint32_t length1,
                              std::uint32_t position2, std::uint32_t length2, std::int32_t distance,
                              double weightfactor) {
  Fragment f;
  f.startpos1 = position1;
  f.endpos1 = position1 + length1 - 1;
  f.startpos2 = position2;
  f.endpos2 = position2 + length2 - 1;
  f.previousinchain = 0;
  f.weight = matchweight(weightfactor, matchscore(length1, length2, distance));
  return f;
}
inline Fragment matchfragment(const StoreMatch &m, double weightfactor) {
  return matchfragment(m.position1, m.length1, m.position2, m.length2, m.distance, weightfactor);
}

}  // namespace ostrelin::engine
