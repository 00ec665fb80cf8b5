#pragma once
// The word rules shared by every option of the search tool: an argument word
// stands before the last word (which is always the index name or match file)
// and does not look like an option ('-' followed by a letter; "-5" is an
// argument word). Numbers are signed decimal long integers read from the
// beginning of the word: leading blanks are allowed, trailing characters are
// ignored ("12x" reads as 12). The search tool's long integers have 32 bits:
// a value outside that range saturates at its end, so that no field wraps
// around (a speedup of 4294967297 must not read as 1).
#include <cstdint>
#include <cstdio>

#include "runtime/error.hpp"
#include "runtime/optiontable.hpp"

namespace ostrelin::engine {

// Is the word after position i an argument word of the option at i?
inline bool argumentavailable(int argc, const char *const *argv, int i) {
  return i + 1 < argc - 1 && !isoptionword(argv[i + 1]);
}

inline long clampto32bits(long value) {
  return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : value);
}

inline bool scanlong(const char *word, long *value) {
  if (std::sscanf(word, "%ld", value) != 1) {
    return false;
  }
  *value = clampto32bits(*value);
  return true;
}

// "(%ld,%ld)" read from the beginning of the word.
inline bool scanpair(const char *word, long *first, long *second) {
  if (std::sscanf(word, "(%ld,%ld)", first, second) != 2) {
    return false;
  }
  *first = clampto32bits(*first);
  *second = clampto32bits(*second);
  return true;
}

[[nodiscard]] inline int missingargument(const char *option) {
  return reporterror(-1, "missing argument to option %s", option);
}

enum class Numbersign { positive, nonnegative };

// Reads the word as a number of the given sign; -1 with "argument \"%s\" of
// option %s must be %s number" otherwise.
[[nodiscard]] inline int scannumber(const char *word, const char *option, Numbersign sign,
                                    long *value) {
  if (!scanlong(word, value) || (sign == Numbersign::positive ? *value <= 0 : *value < 0)) {
    return reporterror(-1, "argument \"%s\" of option %s must be %s number", word, option,
                       sign == Numbersign::positive ? "positive" : "non-negative");
  }
  return 0;
}

// The required number argument of the option at *i: *i moves onto it.
[[nodiscard]] inline int numberargument(int argc, const char *const *argv, int *i,
                                        const char *option, Numbersign sign, long *value) {
  if (!argumentavailable(argc, argv, *i)) {
    return missingargument(option);
  }
  (*i)++;
  return scannumber(argv[*i], option, sign, value);
}

}  // namespace ostrelin::engine
