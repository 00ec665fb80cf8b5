#pragma once
// Parsers of the search tool's options whose words have a grammar of their
// own: the query files of -q, the cluster settings of -dbcluster, the
// post-processing words of -pp (chaining or match clustering), the display
// words of -s and the keep keywords of -dbnomatch and -dbmaskmatch. Each one
// follows the shared word rules and writes its result into the record; owned
// strings stored before a failure stay there for freesearchparameters.
#include <cstdint>

#include "searchopt/searchparams.hpp"

namespace ostrelin::engine {

// -q at position i: the query files (tracked copies, at most 256) and an
// optional substring specification "(start,end)" after the first file.
// Returns the position of the last word consumed, or negative.
[[nodiscard]] int parsequery(SearchParameters &params, int argc, const char *const *argv, int i,
                             const char *option);

// -dbcluster at position i: two percentages, an optional file name prefix and
// an optional "(minsize,maxsize)". Returns the last position consumed, or
// negative.
[[nodiscard]] int parsedbcluster(Clusterparams &cluster, int argc, const char *const *argv, int i,
                                 const char *option);

// -pp with its mode word at position i (the word after -pp): "chain" words go
// to the chaining parser in its search-tool mode (chainoptionsdefined is set
// on success), "matchcluster" words to parsematchcluster. Returns the number
// of words consumed, the mode word included (at least 1), or negative.
[[nodiscard]] int parsepostprocessing(ChainOptions &chainoptions, std::uint8_t *chainoptionsdefined,
                                      Matchclustercallinfo &matchcluster, const char *programname,
                                      int argc, const char *const *argv, int i, const char *option);

// The match-cluster command line (argv[0] is the program name). Result 0, 1
// (help printed or -version met), or negative. From the search tool the
// option names in the combination messages lose their '-'.
[[nodiscard]] int parsematchcluster(bool fromsearchtool, Matchclustercallinfo &matchcluster,
                                    const char *const *argv, int argc);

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
