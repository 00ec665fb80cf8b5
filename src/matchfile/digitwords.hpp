#pragma once
// Eight bytes of a match line at once: a little-endian word of the line's
// bytes, where its digits are, and the value of eight digits.
#include <cstdint>
#include <cstring>

namespace ostrelin::engine {

inline std::uint64_t load8(const char *p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// High bit of every byte of w that is not a digit, the others 0: a byte is a
// digit when its high nibble is 3 and its low nibble plus 6 stays below 16
// (neither step carries into the next byte).
[[gnu::always_inline]] inline std::uint64_t nondigits(std::uint64_t w) {
  constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ULL;
  constexpr std::uint64_t low = 0x0F0F0F0F0F0F0F0FULL;
  const std::uint64_t wrong =
      ((w & high) ^ 0x3030303030303030ULL) | (((w & low) + 0x0606060606060606ULL) & high);
  return (((wrong & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | wrong) &
         0x8080808080808080ULL;
}

// The value of eight digits in a little-endian word, the first (most
// significant) in the lowest byte; bytes below the digits shifted in as 0 are
// leading zeros. Neighbouring digits are joined pairwise: 10 a + b for bytes,
// 100 a + b for the 16-bit pairs, 10^4 a + b for the halves.
[[gnu::always_inline]] inline std::uint64_t eightdigits(std::uint64_t w) {
  w &= 0x0F0F0F0F0F0F0F0FULL;  // the digits' values ('0' is 0x30)
  w = (w * (10 * 256 + 1)) >> 8;
  w = ((w & 0x00FF00FF00FF00FFULL) * (100 * 65536 + 1)) >> 16;
  return ((w & 0x0000FFFF0000FFFFULL) * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
}

}  // namespace ostrelin::engine
