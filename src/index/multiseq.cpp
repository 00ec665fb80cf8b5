/*
 * Maps positions of a concatenation of sequences to sequence numbers and back, and measures the
 * sequence lengths. Lookups by position go through one binary search over the ascending separator
 * table. Starts, relative positions and lengths follow from the neighbouring separators, so the
 * table and the counts must be filled in before these calls.
 */
#include "index/multiseq.hpp"

#include "runtime/error.hpp"

namespace ostrelin::engine {

void initmultiseq(Multiseq &multiseq) { multiseq = Multiseq{}; }

// sep[0..numofrecords-2] ascending; the record of position p is the least k
// with p <= sep[k], or the last record when p lies behind every separator.
std::int64_t getrecordnum(const std::uint32_t *sep, std::uint32_t numofrecords,
                          std::uint32_t totallength, std::uint32_t position) {
  // With at most one record there is no separator, so this test must come before numofrecords - 2,
  // which would wrap around.
  if (numofrecords <= 1 || position < sep[0]) {
    return 0;
  }
  if (position > sep[numofrecords - 2]) {
    if (position < totallength) {
      return numofrecords - 1;
    }
    return reporterror(-1, "cannot find position %lu", static_cast<unsigned long>(position));
  }
  // Invariant: sep[left - 1] < position <= sep[right].
  std::uint32_t left = 0;
  std::uint32_t right = numofrecords - 2;
  // With sep = {3, 7, 12} and position 7, right drops to 1, then left rises to 1: a separator
  // counts to the record it ends.
  while (left < right) {
    std::uint32_t mid = left + (right - left) / 2;
    if (position <= sep[mid]) {
      right = mid;
    } else {
      left = mid + 1;
    }
  }
  if (position <= sep[left] && (left == 0 || sep[left - 1] < position)) {
    return left;
  }
  // Only a separator table that is not ascending gets here.
  return reporterror(-1, "cannot find position %lu", static_cast<unsigned long>(position));
}

std::int64_t getseqnum(const Multiseq &multiseq, std::uint32_t position) {
  return getrecordnum(multiseq.ssptab, multiseq.numofsequences, multiseq.totallength, position);
}

int getseqnumrelpos(const Multiseq &multiseq, Seqrelpos *pair, std::uint32_t position) {
  std::int64_t seqnum = getseqnum(multiseq, position);
  if (seqnum < 0) {
    return -1;
  }
  pair->seqnum = static_cast<std::uint32_t>(seqnum);
  // The extra 1 skips the separator itself. With ssptab[0] = 3, position 4 gives 0 in sequence 1.
  pair->relpos = seqnum == 0 ? position : position - multiseq.ssptab[seqnum - 1] - 1;
  return 0;
}

int getsequencestart(const Multiseq &multiseq, std::uint32_t seqnum, std::uint32_t *start) {
  if (seqnum >= multiseq.numofsequences) {
    return reporterror(-1, "unit %lu does not exist", static_cast<unsigned long>(seqnum));
  }
  *start = seqnum == 0 ? 0 : multiseq.ssptab[seqnum - 1] + 1;
  return 0;
}

// One pass in sequence order; only a strictly longer (shorter) sequence
// replaces the maximum (minimum), so the first extreme sequence is reported.
int getsequencelengthstats(const Multiseq &multiseq, Sequencelengthstats *stats) {
  if (multiseq.numofsequences <= 1) {
    stats->minlength = stats->maxlength = multiseq.totallength;
    stats->minlengthseqnum = stats->maxlengthseqnum = 0;
    stats->averagelength = static_cast<double>(multiseq.totallength);
    return 0;
  }
  // With two or more sequences, each is shorter than totallength, which includes separators, so
  // the first one replaces this start value.
  stats->minlength = multiseq.totallength;
  stats->minlengthseqnum = 0;
  stats->maxlength = 0;
  stats->maxlengthseqnum = 0;
  double sum = 0.0;
  std::uint32_t start = 0;
  for (std::uint32_t k = 0; k < multiseq.numofsequences; k++) {
    // end is exclusive; the last sequence has no separator and stops at totallength. Separator 3
    // and totallength 8 give lengths 3 and 4, average 3.5.
    std::uint32_t end = k + 1 < multiseq.numofsequences ? multiseq.ssptab[k] : multiseq.totallength;
    std::uint32_t length = end - start;
    if (length > stats->maxlength) {
      stats->maxlength = length;
      stats->maxlengthseqnum = k;
    }
    if (length < stats->minlength) {
      stats->minlength = length;
      stats->minlengthseqnum = k;
    }
    sum += length;
    start = end + 1;
  }
  stats->averagelength = sum / multiseq.numofsequences;
  return 0;
}

// The pointers still belong to multiseq and hold only while its file names stay unchanged.
std::array<const char *, MAXNUMBEROFFILES> filenametable(const Multiseq &multiseq) {
  std::array<const char *, MAXNUMBEROFFILES> names{};
  for (std::uint32_t i = 0; i < MAXNUMBEROFFILES; i++) {
    names[i] = multiseq.allfiles[i];
  }
  return names;
}

void freemultiseq(Multiseq &multiseq) { initmultiseq(multiseq); }

}  // namespace ostrelin::engine
