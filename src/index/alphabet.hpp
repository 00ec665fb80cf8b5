#pragma once
// Alphabets: which input characters exist, which code each gets, which are
// wildcards, and which printable character shows each code. Sequences are
// stored and compared as codes; the codes 253 to 255 are reserved.
#include <cstdint>

#include "runtime/error.hpp"

namespace ostrelin::engine {

constexpr std::uint32_t UNDEFCHAR = 253;  // code of every character outside the domain
constexpr std::uint32_t WILDCARD = 254;   // code of every wildcard character
constexpr std::uint32_t SEPARATOR = 255;  // code between two sequences of a concatenation

// An alphabet is a plain value: no heap memory, no release.
struct Alphabet {
  // characters[c] shows code c (c < mapsize); characters[WILDCARD] shows wildcards.
  unsigned char characters[256] = {};
  // The domain characters in definition order; the first domainsize are used.
  unsigned char mapdomain[256] = {};
  std::uint32_t domainsize = 0;
  std::uint32_t mapsize = 0;  // number of classes, the wildcard class included
  std::uint32_t mappedwildcards = 0;
  std::uint32_t undefsymbol = UNDEFCHAR;
  std::uint32_t symbolmap[256] = {};  // code of each byte value
};

// Reads a symbol-map file, searched as path itself and then in each directory
// of "KOLBRIXSMAPDIR". 0; -1 file not found; -2 syntax error; -3 close failed;
// -4 the file cannot be read ("cannot read file \"%s\": %s").
[[nodiscard]] int readsymbolmap(Alphabet &alpha, const char *path);

// Same, from text already in memory (the syntax of a symbol-map file; a last
// line without a newline is not read); path names the text in messages. 0 or -2.
[[nodiscard]] int readsymbolmaptext(Alphabet &alpha, const char *text, std::uint32_t length,
                                    const char *path);

// The alphabet of an index: indexname.al1 (with wildcards), else indexname.al2
// (without), else empty. 0, or -1 when an existing al1 or al2 file cannot be
// read or closing the al2 file fails.
[[nodiscard]] int readindexalphabet(Alphabet &alpha, const char *indexname, bool *haswildcards);

// The built-in DNA alphabet: acgt(u) -> 0..3, IUPAC ambiguity letters wildcards.
void assigndnaalphabet(Alphabet &alpha);

bool isproteinalphabet(const Alphabet &alpha);
bool isdnaalphabet(const Alphabet &alpha);

// 0 when both alphabets are equal; -1 with "different alphabets for virtual
// trees: ..." naming the first difference.
[[nodiscard]] int cmpalpha(const Alphabet &alpha1, const Alphabet &alpha2);

// The character shown for a code (the wildcard class shows characters[WILDCARD]).
inline unsigned char getcharacter(const Alphabet &alpha, std::uint32_t code) {
  if (alpha.mapsize > 0 && code == alpha.mapsize - 1) {
    return alpha.characters[WILDCARD];
  }
  return alpha.characters[code];
}

// Hands one line describing the alphabet to the verbose callback (nothing when null).
void showsymbolmap(const Alphabet &alpha, Showverbose showverbose);

}  // namespace ostrelin::engine
