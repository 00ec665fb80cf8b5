#pragma once
// The reader of pairwise MAF, the multiple alignment format (LAST, LASTZ).
#include "anchors/anchorparse.hpp"

namespace ostrelin::anchorparse {

// Reads the set's text as pairwise MAF, a block's first "s" row the target
// and the second the query: 0, or -1 with the parser's message.
int readmaf(Parser &parser);

}  // namespace ostrelin::anchorparse
