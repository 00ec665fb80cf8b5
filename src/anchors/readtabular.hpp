#pragma once
// The readers of tab-separated alignments with named columns: BLAST+
// tabular output and LASTZ's general format.
#include "anchors/anchorparse.hpp"

namespace ostrelin::anchorparse {

// Reads the set's text as BLAST+ -outfmt 6 or 7: 0, or -1 with the parser's
// message.
int readblast(Parser &parser);
// Reads the set's text as LASTZ --format=general: 0, or -1 with the parser's
// message.
int readlastz(Parser &parser);

}  // namespace ostrelin::anchorparse
