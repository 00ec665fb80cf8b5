#pragma once
// The search tool's option parser: its command line into the parameter
// record, and the record's release.
#include <cstdint>
#include <cstdio>

#include "searchopt/searchparams.hpp"

namespace ostrelin::engine {

// parsetarsil: turns the search tool's argument vector into params; this is
// the entry for arguments read back from a match file.
// searchmode: SEARCHMODE (last argument is the index name; what this program
// always passes) or POSTPROCESSINGMODE (last argument is a match file; the
// options that only make sense for a search are refused). showverbose is
// stored for -v; outstream (may be null: standard output) receives help texts
// and, after the checks, the arguments line; bundle is a selection bundle
// supplied precompiled by an embedding program. Libraries named by -selfun and
// -complete are checked as words and never loaded.
// Result 0 accepted, 1 stopped (-version, -help, -help+; help printed), 2
// stopped after listing the option exclusions on standard output
// (TARSILSHOWEXCLUDETAB=on; the run then ends successfully), negative with the
// message in the error buffer. Whatever was allocated stays
// in params for freesearchparameters, also after a failure.
[[nodiscard]] int parsetarsil(std::uint32_t searchmode, int argc, const char *const *argv,
                              Showverbose showverbose, std::FILE *outstream,
                              SelectionBundle *bundle, SearchParameters &params);

// Releases the owned members (chaining outprefix, smapfile, match-cluster
// strings, query files, argsline, cluster strings, a bundle that was not
// passed in precompiled, then the plug-in slots) and sets them to null.
// Result 0 (the close steps never fail).
int freesearchparameters(SearchParameters &params);

}  // namespace ostrelin::engine
