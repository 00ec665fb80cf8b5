#pragma once
// Unit-cost edit distance between two whole code strings with Myers'
// bit-vector algorithm (global form). The shorter string is the pattern held
// as bit vectors, the longer one is scanned; a wildcard, or any code at or
// above the alphabet size, matches nothing, not even itself.
//
// By pattern length m: m <= 32 one 32-bit word, m <= 64 one 64-bit word,
// m <= 128 one 128-bit word, longer patterns blocks of 64 bits. The cost is
// one word step per text symbol and block; for long patterns only the blocks
// within a diagonal band are computed first (threshold doubled until the
// distance fits), so similar strings cost far less than the full matrix.
#include <cstdint>
#include <optional>

#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

// Long patterns are processed in blocks of this many symbols.
constexpr std::uint32_t BITVBLOCKBITS = 64;
// Patterns of up to this many blocks, and Eq tables of up to BITVINNEREQ
// words, use the room inside the record: a chain with many short gaps
// allocates nothing per gap (320 symbols over alphabets of up to 21 codes).
constexpr std::uint32_t BITVINNERBLOCKS = 5;
constexpr std::uint32_t BITVINNEREQ = BITVINNERBLOCKS * 22;

// Working storage, prepared once by initbitvdist for the longest pattern
// that will occur and reused for every distance. Not copyable: the pointers
// may point into the record itself.
struct Bitvdist {
  Bitvdist() = default;
  Bitvdist(const Bitvdist &) = delete;
  Bitvdist &operator=(const Bitvdist &) = delete;
  ~Bitvdist() = default;  // the Tracked members release what init allocated

  std::uint32_t numofblocks = 0;  // blocks in use by the current long-pattern distance
  std::uint32_t maxblocks = 0;    // blocks prepared by initbitvdist
  std::uint32_t eqrows = 0;       // alphasize + 1: the last row is all zero
  // Per block: positive and negative vertical delta vectors, and the value
  // of the block's bottom row in the current column (banded passes).
  std::uint64_t *vp = nullptr, *vn = nullptr, *blockscore = nullptr;
  // Eq table of the block variant, row c holding the words of Eq[c] for all
  // blocks one after another (so a text symbol reads consecutive words);
  // row eqrows - 1 is zero and serves every code at or above alphasize.
  std::uint64_t *eqspace = nullptr;
  std::uint64_t innervp[BITVINNERBLOCKS] = {}, innervn[BITVINNERBLOCKS] = {};
  std::uint64_t innerscore[BITVINNERBLOCKS] = {};
  std::uint64_t innereq[BITVINNEREQ] = {};
  Tracked<std::uint64_t> allocatedblocks;  // vp, vn and blockscore, when above the inner room
  Tracked<std::uint64_t> allocatedeq;      // eqspace, when above the inner room
  // One-word variants: one entry per byte code, zero where no pattern symbol sets one.
  std::uint32_t eqshort[256] = {};
  std::uint64_t eqmedium[256] = {};
  // Patterns of 65 to 128 symbols in one 128-bit word (the addition carries
  // across the halves in hardware, so no delta passes between blocks).
  unsigned __int128 eqlong[256] = {};
};

// Prepares bitvdist for patterns of up to maxlength symbols over codes
// 0..alphasize-1 (at least one block). Storage above the inner room is
// tracked memory, released by freebitvdist (or the record's destructor).
void initbitvdist(Bitvdist *bitvdist, std::uint32_t alphasize, std::uint32_t maxlength);

// Edit distance of u[0..ulen-1] and v[0..vlen-1]. min(ulen, vlen) must not
// exceed the maxlength given to initbitvdist. A SEPARATOR code in a string
// that is scanned ends the process ("programming error: cannot align ...");
// two single symbols and an empty string never reach the scan.
std::uint32_t bitvdistance(Bitvdist *bitvdist, std::uint32_t alphasize, const std::uint8_t *u,
                           std::uint32_t ulen, const std::uint8_t *v, std::uint32_t vlen);

// The distance when it is at most k, else nothing; patterns of more than
// 128 symbols then cost one banded pass (blocks near the diagonal only).
// Same preconditions as bitvdistance.
std::optional<std::uint32_t> bitvdistancewithin(Bitvdist *bitvdist, std::uint32_t alphasize,
                                                const std::uint8_t *u, std::uint32_t ulen,
                                                const std::uint8_t *v, std::uint32_t vlen,
                                                std::uint32_t k);

// Releases what initbitvdist allocated and resets the pointers.
void freebitvdist(Bitvdist *bitvdist);

// Clears table[0..alphasize-1] and sets bit i of table[pattern[i]] for the
// first min(m, 32) (32-bit form) or min(m, 64) (64-bit form) symbols. A
// wildcard, or any code at or above alphasize, sets no bit; a SEPARATOR in
// the pattern is an internal error (process ends, exit code 1).
void getEqs(std::uint32_t *table, std::uint32_t alphasize, const std::uint8_t *pattern,
            std::uint32_t m);
void getEqs(std::uint64_t *table, std::uint32_t alphasize, const std::uint8_t *pattern,
            std::uint32_t m);

}  // namespace ostrelin::engine
