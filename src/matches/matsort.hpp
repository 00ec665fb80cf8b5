#pragma once
// Ordering stored matches: the twelve sort modes of the search tool's -sort
// option, and the grouping of matches by their pair of sequence numbers.
#include <cstdint>

#include "matches/storematch.hpp"

namespace ostrelin::engine {

// Number of named sort modes; mode numbers are 0 .. NUMOFSORTMODES - 1, and
// SORTMODEUNDEFINED (12, matchdisplay.hpp) means no sorting.
constexpr std::uint32_t NUMOFSORTMODES = 12;

// The comparison of sort mode `sortmode` (0..11): negative when a goes
// first, 0 when equal, positive when b goes first. Not every mode is a strict
// order ("sa"/"sd" on scores of opposite sign and equal size, "ea"/"ed" with
// NaN); the answers for those pairs depend on the argument order.
// A mode above 11 ends the process ("sortmode = %lu not allowed").
int comparestorematches(std::uint32_t sortmode, const StoreMatch *a, const StoreMatch *b);

// Sorts matches[0..n-1] in place with the C library's qsort under the
// mode's comparison (not stable). A mode above 11 prints
// "sortmode = %lu not allowed\n" on standard error and exits with code 1.
void sortmatchesbymode(StoreMatch *matches, std::uint32_t n, std::uint32_t sortmode);

// Fills indices[0..n-1] with 0..n-1 ordered by (seqnum1, seqnum2): a stable
// counting sort on seqnum1 (numofbuckets must exceed every seqnum1, else the
// process ends as on an impossible state), then each run of equal seqnum1 is
// sorted by seqnum2 (not stable). The matches are not moved. Counters and
// the quicksort stack are tracked memory. Returns 0.
int matsort(std::uint32_t *indices, const StoreMatch *matches, std::uint32_t n,
            std::uint32_t numofbuckets);

// 0..11 for an exact mode name ("la" .. "idd"), -1 for anything else.
int sortmodenumber(const char *name);

// "la, ld, ia, id, ja, jd, ea, ed, sa, sd, ida, idd".
const char *sortmodelist();

// The help text of -sort: "sort the matches, additional argument is mode",
// then one line "name: description" per mode, no newline at the end.
const char *sortmodehelp();

// Name and description text of mode `sortmode` (0..11).
const char *sortmodename(std::uint32_t sortmode);
const char *sortmodedescription(std::uint32_t sortmode);

}  // namespace ostrelin::engine
