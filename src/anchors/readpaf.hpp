#pragma once
// The reader of PAF, minimap2's pairwise mapping format.
#include "anchors/anchorparse.hpp"

namespace ostrelin::anchorparse {

// Reads the set's text as PAF into the parser's set: 0, or -1 with the
// parser's message.
int readpaf(Parser &parser);

// The same on up to threads threads, each a range of at least rangebytes
// bytes: the same set, the same message.
int readpafranges(Parser &parser, unsigned threads, std::size_t rangebytes);

}  // namespace ostrelin::anchorparse
