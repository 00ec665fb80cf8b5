#pragma once
// The display words of -s and the keep keywords of -dbnomatch/-dbmaskmatch,
// and the help text of those two options.
#include <cstdint>

#include "searchopt/searchparams.hpp"

namespace ostrelin::engine {

// -s at *i: the showstring value (line width and display bits); *i moves
// onto the last word consumed. 0 on failure (with a message).
std::uint32_t parseshowstring(int argc, const char *const *argv, int *i, const char *option);

// One keep keyword of -dbnomatch / -dbmaskmatch: sets its flag to 0. Result
// 0, or -1 with a message for any other word.
[[nodiscard]] int parsekeepflag(Keepflags &keepflags, const char *word, const char *option);

// The help text of -dbnomatch / -dbmaskmatch built from two phrases into
// buffer (size bytes). Result 0, or -1 with "fillkeepflagshelp: space buffer
// is too small, need at least %ld bytes".
[[nodiscard]] int fillkeepflagshelp(char *buffer, std::uint32_t size, const char *what,
                                    const char *keepverb);

}  // namespace ostrelin::engine
