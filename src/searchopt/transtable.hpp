#pragma once
// The codon translation tables that -dnavsprot accepts: the genetic codes of
// the NCBI translation-table standard under their NCBI numbers. This system
// never translates sequences itself; the tables name the valid numbers and
// give the help text.
#include <cstdint>

namespace ostrelin::engine {

constexpr std::uint32_t MAXTRANSNUM = 23;
constexpr std::uint32_t DEFAULTTRANSNUM = 1;

// One genetic code. Codons are ordered with T, C, A, G as first, second and
// third base (TTT, TTC, TTA, TTG, TCT, ...); aminoacids[c] is the amino acid
// (or '*' for a stop) of codon c and startcodons[c] is 'M' for an initiation
// codon, '-' otherwise.
struct Transtable {
  std::uint32_t number;
  const char *name;
  const char *aminoacids;   // 64 characters
  const char *startcodons;  // 64 characters
};

// The supported tables in number order (1..6, 9..16, 21..23).
const Transtable *transtables(std::uint32_t *numoftables);
// The table of a number, or null when the number is not supported.
const Transtable *findtranstable(unsigned long number);

// 0 for a supported number; otherwise -1 with "illegal translation table
// number %lu: must be number in the range [1,23] except for 7, 8, 17, 18, 19
// and 20".
[[nodiscard]] int checktransnum(unsigned long number);

// Writes the help text of -dnavsprot into buffer: a header line pair, then
// "%2lu %s" per supported table, separated by newlines, no newline at the end.
// A text of maxsize or more characters is a fault of the caller: "sizehelp =
// %ld >= %lu = maxsize" on standard error and exit code 1.
void transnumhelp(char *buffer, std::uint32_t maxsize);

}  // namespace ostrelin::engine
