#pragma once
// The fragment a stored match becomes for the chainer: its two instances
// as closed intervals and the weight of its score.
#include <cstdint>

#include "chain/chaindef.hpp"
#include "matches/storematch.hpp"

namespace ostrelin::engine {

// weightfactor * |score| truncated toward zero; a product beyond the 32-bit
// range wraps as the integer conversion of the open format does.
inline std::int32_t matchweight(double weightfactor, const StoreMatch &match) {
  const std::int64_t score = matchscore(match);
  double value = weightfactor * static_cast<double>(score < 0 ? -score : score);
  if (!(value > -9.2e18 && value < 9.2e18)) {
    value = 0.0;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(value)));
}

inline Fragment matchfragment(const StoreMatch &m, double weightfactor) {
  Fragment f;
  f.startpos1 = m.position1;
  f.endpos1 = m.position1 + m.length1 - 1;
  f.startpos2 = m.position2;
  f.endpos2 = m.position2 + m.length2 - 1;
  f.previousinchain = 0;
  f.weight = matchweight(weightfactor, m);
  f.score = 0;
  return f;
}

}  // namespace ostrelin::engine
