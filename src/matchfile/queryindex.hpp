#pragma once
// The query side of a match file's search: no query, a six-frame index whose
// matches lie on the underlying DNA index, a query index (-q naming an index)
// or query sequence files (FASTA, GenBank, EMBL, plain or gzip), optionally
// translated in six frames (-dnavsprot). Sets the sequences and the alphabet
// that the match display uses.
#include <cstdint>

#include "index/virtualtree.hpp"
#include "matches/matchdisplay.hpp"
#include "runtime/error.hpp"

namespace ostrelin::engine {

// Fills display's dbmultiseq, querymultiseq (null without query), alphabet
// and the query column widths, and the query or six-frame index record.
// dbvirtualtree is the mapped database index named indexname. translate: the
// query is translated (smapfile, or null, names the DNA symbol map); withois:
// map or read the input characters too (for threading). *queryisindex tells
// whether the query is an index. 0; -1 the six-frame index failed to map; -3
// -q with a six-frame index; -4 any failure of the query side. The innermost
// message stays in the error buffer.
[[nodiscard]] int queryindex(Matchdisplay &display, std::uint32_t numofqueryfiles,
                             const char *indexname, bool descriptions, bool translate,
                             const char *smapfile, const char *const *queryfiles, bool withois,
                             Virtualtree &dbvirtualtree, Virtualtree &sixframevirtualtree,
                             Virtualtree &queryvirtualtree, bool *queryisindex,
                             Showverbose showverbose);

}  // namespace ostrelin::engine
