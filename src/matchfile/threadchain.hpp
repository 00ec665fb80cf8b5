#pragma once
// Chain threading: each chain over stored matches becomes one supermatch
// whose gaps are closed by unit-cost edit distance, or is dropped by the
// minimum-length and maximum-error thresholds of the chaining options.
#include <cstdint>

#include "chain/chaindef.hpp"
#include "chain/chainoptions.hpp"
#include "index/multiseq.hpp"
#include "matches/matchdisplay.hpp"
#include "matches/storematch.hpp"
#include "matchfile/echodescriptor.hpp"

namespace ostrelin::engine {

// The processor info, filled afresh for every group of matches chained
// together; the working fields are written by threadchain.
struct ThreadInfo {
  const ChainOptions *chainoptions = nullptr;
  Matchdisplay *matchdisplay = nullptr;
  const StoreMatch *matches = nullptr;  // the group; chain indices index it
  std::uint32_t alphasize = 0;          // mapsize of the display's alphabet
  std::uint32_t maxgaplength = 0;
  std::uint32_t allowederrors1 = 0, allowederrors2 = 0;
  std::uint32_t stretch1 = 0, stretch2 = 0;
  std::uint32_t totalmatchdistance = 0;
  std::uint32_t threadnumber = 0;  // matchidnumber of the next supermatch
  const Multiseq *dbmultiseq = nullptr;
  const Multiseq *querymultiseq = nullptr;
  const EchoDescriptor *echodescriptor = nullptr;
};

// The chain processor that takes the place of the chain writer with -thread:
// 0 written or dropped; -1 echo of a single match failed; -2 consecutive
// matches in different sequences; -3 echo of a supermatch failed.
[[nodiscard]] int threadchain(ThreadInfo &info, const Chain &chain);

}  // namespace ostrelin::engine
