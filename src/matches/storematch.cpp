#include "matches/storematch.hpp"

namespace ostrelin::engine {

StoreMatch *appendstorematch(StoreMatchTable &table, std::source_location loc) {
  StoreMatch &slot = table.append(STOREMATCHINCREMENT, loc);
  slot = StoreMatch{};
  return &slot;
}

void freestorematchtable(StoreMatchTable &table) { table.reset(); }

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
