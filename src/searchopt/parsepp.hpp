#pragma once
// The post-processing words of -pp: "chain" (the chaining command line in its
// search-tool mode) and "matchcluster" (its own small option table). Each
// parser follows the shared word rules and writes its result into the record;
// owned strings stored before a failure stay there for freesearchparameters.
#include <cstdint>

#include "searchopt/searchparams.hpp"

namespace ostrelin::engine {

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

}  // namespace ostrelin::engine
