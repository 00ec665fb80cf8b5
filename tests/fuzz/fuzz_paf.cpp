// Fuzz target: the paf reader of ostrelin-anchors, every accepted input chained
// and written (anchorfuzz.hpp says what is checked).
#include "anchorfuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return anchorfuzz::fuzzanchors(data, size, ostrelin::Anchorformat::PAF);
}
