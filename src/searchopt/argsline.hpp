#pragma once
// Argument lines: the search tool writes its own command line into every match
// file as "# args=" followed by the words; splitargs turns such a text back
// into an argument vector, procargs builds the text from a vector, and
// writeargsline puts it out (plain, or through a selection bundle's header
// function).
#include <cstdint>
#include <cstdio>

#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

// Capacity of the word table handed to splitargs: entry 0 is the program name,
// so at most 287 words fit.
constexpr std::uint32_t MAXNUMOFARGS = 288;

// procargs modes.
constexpr std::uint32_t ARGSWRITING = 0;
constexpr std::uint32_t ARGSSTORING = 1;

// Splits text[0..length-1] in place at blanks: every blank becomes a
// terminator and every maximal run of non-blanks is one word, whose address is
// stored in words[0], words[1], ... (words is the vector from its entry 1 on;
// the caller fills entry 0). argc gets the number of words plus 1. There is
// no quoting: a tab is an ordinary character. Result 0, or -1 with
// "argument string too long" when a word would be the capacity-th entry of the
// vector; the words stored before stay in the table.
[[nodiscard]] int splitargs(char *text, std::uint32_t length, std::uint32_t capacity, int *argc,
                            char **words);

// Builds the arguments line from argv[1..argc-2] and the index name: every
// kept word followed by one blank, then the index name. In storing mode the
// words -s, -sort, -selfun, -best, -dbcluster, -qspeedup, -pp and -nonredundant
// are left out with the non-option words that follow them. Unless the switch
// TARSILRELATIVEINDEXPATH is on, a name that does not begin with '/' gets the
// working directory and '/' in front ("./" when the directory is unknown).
// argsline receives the line (its previous text is released). Result 0, or
// -1 with the message of checkonoff for an invalid switch value (nothing built).
[[nodiscard]] int procargs(Trackedstring &argsline, std::uint32_t mode, int argc,
                           const char *const *argv, const char *indexname);

// A selection bundle's header function: the split arguments line and the
// caller's argument vector; non-zero means failure.
using Selectheaderfunction = int (*)(int argc, const char *const *argv, int callargc,
                                     const char *const *callargv);

// Without header function: "# args=%s\n" to stream. With one: a copy of text
// is split (program name "") and handed to it together with callargv (or the
// split words again when callargv is null). Result 0, or -1 when the header
// function reports failure ("selection function header failed"), or the
// result of splitargs.
[[nodiscard]] int writeargsline(Selectheaderfunction header, std::FILE *stream, const char *text,
                                int callargc, const char *const *callargv);

}  // namespace ostrelin::engine
