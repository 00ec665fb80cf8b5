#include "matches/storematch.hpp"

namespace ostrelin::engine {

StoreMatch *appendstorematch(StoreMatchTable &table, std::source_location loc) {
  StoreMatch &slot = table.append(STOREMATCHINCREMENT, loc);
  slot = StoreMatch{};
  return &slot;
}

void freestorematchtable(StoreMatchTable &table) { table.reset(); }

std::int32_t matchscore(const StoreMatch &match) {
  // Computed in unsigned 32-bit arithmetic and reinterpreted, as the
  // lengths are unsigned: the result is the same modulo 2^32.
  std::uint32_t len = match.length1 + match.length2;
  std::uint32_t d = match.distance >= 0 ? static_cast<std::uint32_t>(match.distance)
                                        : 0U - static_cast<std::uint32_t>(match.distance);
  std::uint32_t score = len - 3U * d;
  if (match.distance < 0) {
    score = 0U - score;
  }
  return static_cast<std::int32_t>(score);
}

double matchidentity(const StoreMatch &match) {
  std::uint32_t maxlen = match.length1 > match.length2 ? match.length1 : match.length2;
  if (maxlen == 0) {
    // No match of the search tool has two empty instances; give 0 rather
    // than a NaN that would print differently on every platform.
    return 0.0;
  }
  double absdist = match.distance >= 0 ? static_cast<double>(match.distance)
                                       : -static_cast<double>(match.distance);
  return (1.0 - absdist / static_cast<double>(maxlen)) * 100.0;
}

}  // namespace ostrelin::engine
