#pragma once
// A match of the package's match format as kept after reading, the growable
// table that holds them, and the two values every user derives from a match:
// its score and its identity (neither is stored).
#include <cstdint>
#include <source_location>

#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

// Bits of StoreMatch::flag.
constexpr std::uint32_t MATCHXDROPMASK = 0xFFU;         // absolute xdrop value of the search
constexpr std::uint32_t MATCHQUERY = 0x100U;            // second instance in the query sequences
constexpr std::uint32_t MATCHPALINDROMIC = 0x200U;      // mode character P
constexpr std::uint32_t MATCHSELFPALINDROMIC = 0x400U;  // P of a self comparison
constexpr std::uint32_t MATCHZEROIDENTITY = 0x800U;     // identity column read as 0
constexpr std::uint32_t MATCHFRAMEBITA = 0x4000U;       // translated frame: letter offset + 2
constexpr std::uint32_t MATCHFRAMEBITB = 0x8000U;       // translated frame: letter offset + 1
constexpr std::uint32_t MATCHTRANSNUMSHIFT = 16;        // translation table number from bit 16 on

// Translation table number stored in a flag.
constexpr std::uint32_t gettransnum(std::uint32_t flag) { return flag >> MATCHTRANSNUMSHIFT; }
// A match counts as translated when one of the bits 16, 17, 18 or 20 is set;
// bit 19 takes no part in the test (mask 0x17).
constexpr bool istranslatedmatch(std::uint32_t flag) {
  return ((flag >> MATCHTRANSNUMSHIFT) & 0x17U) != 0;
}

struct StoreMatch {
  std::uint32_t matchidnumber = 0;  // index in the table, or running number of a supermatch
  std::uint32_t flag = 0;
  std::int32_t distance = 0;    // < 0: hamming (|d| mismatches), 0 exact, > 0 edit
  std::uint32_t position1 = 0;  // absolute position in the database concatenation
  std::uint32_t length1 = 0;
  std::uint32_t position2 = 0;  // absolute, in the query concatenation with MATCHQUERY
  std::uint32_t length2 = 0;
  std::uint32_t seqnum1 = 0, relpos1 = 0;
  std::uint32_t seqnum2 = 0, relpos2 = 0;
  double evalue = 0.0;
};

// The table grows by this many records whenever it is full.
constexpr std::uint32_t STOREMATCHINCREMENT = 128;

// space is a tracked block of `allocated` records of which the first
// `nextfree` are in use (a Trackedarray). The destructor releases the block.
struct StoreMatchTable : Trackedarray<StoreMatch> {};

// Reserves the record at nextfree (growing the table by 128 records first
// when it is full), increments nextfree and returns the record, cleared.
// Give it back with `table.nextfree--`. Earlier records keep their contents;
// pointers into the table are invalid after a growth.
StoreMatch *appendstorematch(StoreMatchTable &table,
                             std::source_location loc = std::source_location::current());

// Releases the space and resets the table to empty.
void freestorematchtable(StoreMatchTable &table);

// L = length1 + length2, d = distance: L - 3d for d >= 0, -(L - 3|d|) for d < 0.
// Hamming matches get a negative score. Computed in unsigned 32-bit
// arithmetic and reinterpreted, as the lengths are unsigned: the result is
// the same modulo 2^32.
constexpr std::int32_t matchscore(std::uint32_t length1, std::uint32_t length2,
                                  std::int32_t distance) {
  const std::uint32_t len = length1 + length2;
  const std::uint32_t d = distance >= 0 ? static_cast<std::uint32_t>(distance)
                                        : 0U - static_cast<std::uint32_t>(distance);
  std::uint32_t score = len - 3U * d;
  if (distance < 0) {
    score = 0U - score;
  }
  return static_cast<std::int32_t>(score);
}
inline std::int32_t matchscore(const StoreMatch &match) {
  return matchscore(match.length1, match.length2, match.distance);
}

// (1 - |d| / max(length1, length2)) * 100 in floating point; 0 when both
// lengths are 0 (no search produces such a match).
double matchidentity(const StoreMatch &match);

}  // namespace ostrelin::engine
