#pragma once
// The match lines that a chaining of fragments alone reads by the million, of
// the form the search tool writes them, read in one pass: the blanks of the
// line found sixteen bytes at a time, every number of the columns that make
// the fragment read from eight bytes at once, and the columns the fragment
// does not need checked as far as the full reading (Matchlinetokens) would
// check them and no further. Whatever is not of that form is left to the full
// reading, which then reads the line from its start: the result of a line
// taken here is the one the full reading gives, never another.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/multiseq.hpp"
#include "matchfile/digitwords.hpp"

#if defined(__SSE2__) && defined(__SIZEOF_INT128__)
#include <emmintrin.h>
#define OSTRELIN_QUICKMATCHLINE 1
#endif

namespace ostrelin::engine {

// What a quickly read line gives: its two instances (position and length)
// and the distance.
struct Quickmatch {
  std::uint32_t position1, length1, position2, length2;
  std::int32_t distance;
};

// The columns of the match lines, fixed by the arguments line.
struct Quickmatchlayout {
  bool absolute = false;  // one position per instance, not seqnum and relpos
  bool withscore = true;
  bool withidentity = true;
  const Multiseq *first = nullptr;  // the instances' sequences
  const Multiseq *second = nullptr;
};

#ifdef OSTRELIN_QUICKMATCHLINE

namespace quickline {

using Mask = unsigned __int128;

inline bool isdigit(char c) { return c >= '0' && c <= '9'; }

// Bit i set where byte i of the line (length 16 to 127) is not a space; no
// bit from length on. Sixteen bytes compared at once; the last, partial
// sixteen taken from the line's last sixteen bytes, so that no byte outside
// the line is read.
[[gnu::always_inline]] inline Mask nonspaces(const char *line, std::size_t length) {
  const __m128i spaces = _mm_set1_epi8(' ');
  Mask space = 0;
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + i));
    space |= static_cast<Mask>(
                 static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces))))
             << i;
  }
  if (i < length) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + length - 16));
    // Of the last sixteen bytes, the top length - i are new.
    const auto bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces))) >>
        (16 - (length - i));
    space |= static_cast<Mask>(bits) << i;
  }
  return ~space & ((Mask{1} << length) - 1);
}

// The token starts of a line, taken in order.
class Starts {
 public:
  explicit Starts(Mask nonspace) : starts_(nonspace & ~(nonspace << 1)) {}
  // The next start; false when there is no more.
  [[gnu::always_inline]] bool next(std::size_t *start) {
    if (starts_ == 0) {
      return false;
    }
    const auto low = static_cast<std::uint64_t>(starts_);
    *start = low != 0 ? static_cast<std::size_t>(std::countr_zero(low))
                      : 64 + static_cast<std::size_t>(
                                 std::countr_zero(static_cast<std::uint64_t>(starts_ >> 64)));
    starts_ &= starts_ - 1;  // the lowest bit cleared
    return true;
  }

 private:
  Mask starts_;
};

// The token at start as a number of one to nine digits and nothing else, in
// *value; false for anything else (a sign, another character, more digits).
[[gnu::always_inline]] inline bool digitsonly(const char *line, std::size_t length,
                                              std::size_t start, std::uint32_t *value) {
  if (isdigit(line[start]) && line[start + 1] == ' ') {
    *value = static_cast<std::uint32_t>(line[start] - '0');  // one digit, as sequence numbers
    return true;
  }
  std::size_t n;
  if (start + 8 <= length) {
    // The digits at the start of the eight bytes from the token on.
    const std::uint64_t w = load8(line + start);
    const std::uint64_t bad = nondigits(w);
    n = bad != 0 ? static_cast<std::size_t>(std::countr_zero(bad)) / 8 : 8;
    if (n == 0) {
      return false;
    }
    // Moved to the top of the word, zeros below them.
    std::uint64_t v = eightdigits(w << (8 * (8 - n)));
    if (n == 8 && isdigit(line[start + 8])) {
      // A ninth digit (line[length] is no digit); a tenth is refused below.
      v = v * 10 + static_cast<std::uint64_t>(line[start + 8] - '0');
      n = 9;
    }
    *value = static_cast<std::uint32_t>(v);
  } else {
    std::uint32_t v = 0;
    n = 0;
    while (n < 9 && isdigit(line[start + n])) {
      v = v * 10 + static_cast<std::uint32_t>(line[start + n] - '0');
      n++;
    }
    if (n == 0) {
      return false;
    }
    *value = v;
  }
  // The token ends after its digits: a space or the end of the line follows
  // (line[length] is a terminator, neither a space nor a digit).
  return line[start + n] == ' ' || start + n == length;
}

// A token that the full reading reads as a number whatever follows its
// start: a digit, or a sign and a digit (line[length] is no digit).
[[gnu::always_inline]] inline bool startsnumber(const char *line, std::size_t start) {
  const char c = line[start];
  return isdigit(c) || ((c == '-' || c == '+') && isdigit(line[start + 1]));
}

// One instance from its column(s): a position that the full reading finds in
// the sequences, or a sequence number that exists and a relative position
// whose sum with the sequence's start stays within 32 bits.
[[gnu::always_inline]] inline bool instance(const char *line, std::size_t length, Starts &starts,
                                            bool absolute, const Multiseq &multiseq,
                                            std::uint32_t *position) {
  std::size_t s;
  if (absolute) {
    if (!starts.next(&s) || !digitsonly(line, length, s, position)) {
      return false;
    }
    if (multiseq.numofsequences <= 1) {
      return true;
    }
    Seqrelpos pair;
    return getseqnumrelpos(multiseq, &pair, *position) == 0;
  }
  std::uint32_t seqnum, relpos;
  if (!starts.next(&s) || !digitsonly(line, length, s, &seqnum) || !starts.next(&s) ||
      !digitsonly(line, length, s, &relpos) || seqnum >= multiseq.numofsequences) {
    return false;
  }
  const std::uint64_t sum =
      (seqnum == 0 ? 0 : std::uint64_t{multiseq.ssptab[seqnum - 1]} + 1) + relpos;
  *position = static_cast<std::uint32_t>(sum);
  return sum <= UINT32_MAX;
}

}  // namespace quickline

// Reads line[0..length-1] (line[length] readable: its newline or a 0) into
// *match when it is a match line of the common form (16 to 127 bytes; every
// number that makes the fragment of one to nine digits, the distance with an
// optional minus; lengths above 0, last positions within 32 bits; a mode
// character D, F, G, H, I or P; E-value, score and identity that start a
// number) and true; false for every other line, which the full reading
// must take.
[[gnu::noinline]] inline bool quickmatchline(const char *line, std::size_t length,
                                             const Quickmatchlayout &layout, Quickmatch *match) {
  using namespace quickline;
  if (length < 16 || length > 127) {
    return false;
  }
  Starts starts(nonspaces(line, length));
  std::size_t s;
  // length1, instance 1, mode character
  if (!starts.next(&s) || !digitsonly(line, length, s, &match->length1) || match->length1 == 0 ||
      !instance(line, length, starts, layout.absolute, *layout.first, &match->position1) ||
      !starts.next(&s)) {
    return false;
  }
  switch (line[s]) {
    case 'D':
    case 'F':
    case 'G':
    case 'H':
    case 'I':
    case 'P':
      break;
    default:
      return false;
  }
  // length2, instance 2
  if (!starts.next(&s) || !digitsonly(line, length, s, &match->length2) || match->length2 == 0 ||
      !instance(line, length, starts, layout.absolute, *layout.second, &match->position2)) {
    return false;
  }
  if (std::uint64_t{match->position1} + match->length1 - 1 > UINT32_MAX ||
      std::uint64_t{match->position2} + match->length2 - 1 > UINT32_MAX) {
    return false;
  }
  // distance: digits, or a minus and digits
  if (!starts.next(&s)) {
    return false;
  }
  const bool negative = line[s] == '-';
  std::uint32_t distance;
  if (!digitsonly(line, length, s + (negative ? 1 : 0), &distance)) {
    return false;
  }
  match->distance =
      negative ? -static_cast<std::int32_t>(distance) : static_cast<std::int32_t>(distance);
  // E-value, then score and identity where the lines have them
  if (!starts.next(&s) || !startsnumber(line, s)) {
    return false;
  }
  if (layout.withscore && (!starts.next(&s) || !startsnumber(line, s))) {
    return false;
  }
  if (layout.withidentity && (!starts.next(&s) || !startsnumber(line, s))) {
    return false;
  }
  return true;
}

#else

inline bool quickmatchline(const char *, std::size_t, const Quickmatchlayout &, Quickmatch *) {
  return false;
}

#endif

}  // namespace ostrelin::engine
