#pragma once
// Bringing FASTA, GenBank and EMBL text into FASTA form, in place.
#include <cstdint>

namespace ostrelin::engine {

// Converts FASTA, GenBank or EMBL text in place into FASTA form: its length,
// 0 when the text is in none of the formats, negative on a format error.
[[nodiscard]] std::int64_t parsemultiform(unsigned char *buffer, std::uint32_t length);

}  // namespace ostrelin::engine
