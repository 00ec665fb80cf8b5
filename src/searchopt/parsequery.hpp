#pragma once
// The query files of -q and the cluster settings of -dbcluster. Each parser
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

}  // namespace ostrelin::engine
