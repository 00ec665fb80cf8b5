#pragma once
// Chains over the stored matches of a match file: the matches become
// fragments, are chained, and every chain is written as a header line
// followed by its matches in the match format, to the display's output stream
// or to one chain file per chain; with -thread every chain is threaded
// instead. With -withinborders each pair of sequences is chained on its own.
#include <cstdint>

#include "chain/chaindef.hpp"
#include "chain/chainoptions.hpp"
#include "matches/matchdisplay.hpp"
#include "matches/storematch.hpp"
#include "matchfile/echodescriptor.hpp"

namespace ostrelin::engine {

// argsline: the text after "# args=" of the match file (written at the top
// of every chain file). matches[0..n-1] may be reordered (sorted by position2
// when they are not). numofdbsequences bounds seqnum1. The descriptor is used
// only with -thread. 0, or negative with the message of the failing step: -1
// when the whole array was one group, -2 when groups were formed.
//
// Chain files are named "%s-%lu.chain" (prefix, chain number) when all
// matches form one group. When -withinborders forms groups of several
// sequence pairs, chain numbers restart in every group, and the names carry
// the pair: "%s-%lu-%lu-%lu.chain" (prefix, seqnum1, seqnum2, chain number),
// so that no chain file of a run replaces another.
[[nodiscard]] int chainstoredmatches(const char *argsline, Matchdisplay &display,
                                     StoreMatch *matches, std::uint32_t n,
                                     std::uint32_t numofdbsequences, const ChainOptions &options,
                                     const EchoDescriptor &echodescriptor);

// Chains the fragments of a match file read with fragmentsonly: the chains
// are written without their matches (-silent without -thread, one group).
// sorted: whether they came in ascending order of startpos2; when not, they
// are sorted here first, in the order the matches would be (ties in their
// order in the file), with the same verbose line. 0, or -1 with the message
// of the failing step.
[[nodiscard]] int chainmatchfragments(const char *argsline, Matchdisplay &display,
                                      Trackedarray<Fragment> &fragments, bool sorted,
                                      const ChainOptions &options);

}  // namespace ostrelin::engine
