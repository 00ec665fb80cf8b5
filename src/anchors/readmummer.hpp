#pragma once
// The readers of MUMmer's outputs: mummer's matches and show-coords'
// alignments.
#include "anchors/anchorparse.hpp"

namespace ostrelin::anchorparse {

// Reads the set's text as mummer output (-c as the read options say): 0, or
// -1 with the parser's message.
int readmummer(Parser &parser);
// Reads the set's text as show-coords -T (with or without its header) or -B:
// 0, or -1 with the parser's message.
int readcoords(Parser &parser);

}  // namespace ostrelin::anchorparse
