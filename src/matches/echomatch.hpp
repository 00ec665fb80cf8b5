#pragma once
// The echo of a stored match as one line of the package's match format, the
// same line the search tool writes and the match-file reader reads back, and
// the rules that size its columns from the database and query sequences.
#include <cstdint>
#include <cstdio>

#include "matches/matchdisplay.hpp"
#include "matches/storematch.hpp"
#include "runtime/outputbuffer.hpp"

namespace ostrelin::engine {

struct Multiseq;

// Appends the line of `match` (ended by a newline) to the output buffer, laid
// out by display.showmode (SHOWABSOLUTE, SHOWNOSCORE, SHOWNOIDENTITY) and
// display.columnwidths. Score and identity are derived from the match. A
// failed write is kept in the buffer (Outputbuffer::finish reports it).
void echomatch(Outputbuffer &out, const Matchdisplay &display, const StoreMatch &match);

// The same line written to stream through a line-sized buffer. Returns 0; a
// failed write stays in the stream's error state for whoever finishes it
// (finishstream).
int echomatch(FILE *stream, const Matchdisplay &display, const StoreMatch &match);

// All five widths from the database: with x = totallength - 1 -
// totalquerylength and n = numofsequences - numofquerysequences, the length
// width is 2 (x <= 999), 3 (<= 9999), 4 (<= 99999) or 5, the position widths
// are the digits of x and the sequence-number widths the digits of n.
void setdbcolumnwidths(Columnwidths &columnwidths, const Multiseq &dbmultiseq);

// The second instance's position and sequence-number widths from the query:
// digits of its totallength and of its numofsequences.
void setquerycolumnwidths(Columnwidths &columnwidths, const Multiseq &querymultiseq);

// Number of decimal digits of v (1 for 0).
std::uint32_t decimaldigits(std::uint32_t v);

}  // namespace ostrelin::engine
