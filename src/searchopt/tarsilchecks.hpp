#pragma once
// The checks between the search tool's options, run in a fixed order after
// the argument loop accepted every word, and the final steps that complete
// the record.
#include <cstdint>

#include "searchopt/searchparams.hpp"
#include "searchopt/tarsiloptions.hpp"

namespace ostrelin::engine {

// After a successful argument loop: the checks between the options (the
// first that fails gives the message), then the final steps that complete
// the record (masking shows the sequences, a hamming extension scores
// downwards, direct matches by default, the selection bundle, QUERYSPEEDUP
// from the environment, the arguments line written to the output stream and
// stored). Result 0; 2 when the exclusions were listed on standard output
// (TARSILSHOWEXCLUDETAB=on); negative with a message.
[[nodiscard]] int checktarsiloptions(SearchParameters &params, const Tarsilparsestate &state);

// The exclusion list (groups "a excluded by each of b1 ... bk, -1") and its
// length.
const int *tarsilexclusions(std::uint32_t *length);

}  // namespace ostrelin::engine
