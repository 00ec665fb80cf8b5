#pragma once
// The header line of a reported chain, as both the open-format run and the
// chains over stored matches write it: "# chain %lu: length %lu score %ld\n".
#include <cstdint>

#include "chain/chaindef.hpp"
#include "runtime/outputbuffer.hpp"

namespace ostrelin::engine {

inline void writechainheader(Outputbuffer &out, std::uint64_t chainnumber, const Chain &chain) {
  out.reserve();
  out.literal("# chain ");
  out.unsignednumber(chainnumber);
  out.literal(": length ");
  out.unsignednumber(chain.chainlength);
  out.literal(" score ");
  out.signednumber(chain.chainscore);
  out.character('\n');
}

}  // namespace ostrelin::engine
