#pragma once
// A set of sequences held as one concatenation of alphabet codes with one
// SEPARATOR code between neighbours. Positions are 0-based indexes into the
// concatenation; a separator position belongs to the sequence it ends.
#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/ownedtable.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

constexpr std::uint32_t MAXNUMBEROFFILES = 256;

// Every table is held by an owner that knows whether it is a mapped index
// file, a tracked block built from sequence files, or a view of another
// table (Ownedtable); the file names are owned strings. Releasing the record
// (freemultiseq, or its destructor) releases all of them.
struct Multiseq {
  Ownedtable<std::uint32_t> ssptab;   // numofsequences - 1 ascending separator positions
  std::uint32_t numofseparators = 0;  // entries of ssptab
  Ownedtable<std::uint32_t> sdstab;   // numofsequences + 1 offsets into destab
  std::uint32_t numofsequences = 0;
  std::uint32_t totallength = 0;  // separators included

  // File table: markfiles[i] is the position of the separator after file i.
  std::uint32_t markfiles[MAXNUMBEROFFILES] = {};
  std::uint32_t numoffiles = 0;
  std::uint32_t numofqueryfiles = 0;  // the query files come last
  std::uint32_t numofquerysequences = 0;
  std::uint32_t totalquerylength = 0;

  // Special positions hold a code above UNDEFCHAR (WILDCARD or SEPARATOR).
  std::uint32_t specialcharacters = 0;
  std::uint32_t specialranges = 0;
  std::uint32_t lengthofspecialprefix = 0;
  std::uint32_t lengthofspecialsuffix = 0;

  Trackedstring allfiles[MAXNUMBEROFFILES];         // owned (tracked) file names
  std::uint32_t filelength[MAXNUMBEROFFILES] = {};  // bytes

  // Descriptions, each ended by a newline, in sequence order.
  Ownedtable<unsigned char> destab;
  std::uint32_t destablength = 0;

  Ownedtable<unsigned char> tistab;  // totallength codes
  Ownedtable<unsigned char> oistab;  // input characters at the same positions, or null
};

// The file names of the file table as plain strings (null where unset), for
// the readers that take a table of names.
std::array<const char *, MAXNUMBEROFFILES> filenametable(const Multiseq &multiseq);

// A position as (sequence number, position relative to the sequence start).
struct Seqrelpos {
  std::uint32_t seqnum;
  std::uint32_t relpos;
};

struct Sequencelengthstats {
  std::uint32_t minlength;
  std::uint32_t minlengthseqnum;
  std::uint32_t maxlength;
  std::uint32_t maxlengthseqnum;
  double averagelength;
};

// All table pointers null and all counters 0, the file table included.
void initmultiseq(Multiseq &multiseq);

// Record number of position in the table of separators sep[0..numofrecords-2]
// (ascending) over a concatenation of totallength; -1 with "cannot find
// position %lu" when there is none.
[[nodiscard]] std::int64_t getrecordnum(const std::uint32_t *sep, std::uint32_t numofrecords,
                                        std::uint32_t totallength, std::uint32_t position);

// getrecordnum over ssptab.
[[nodiscard]] std::int64_t getseqnum(const Multiseq &multiseq, std::uint32_t position);

// Sequence number and relative position of an absolute position: 0 or -1.
[[nodiscard]] int getseqnumrelpos(const Multiseq &multiseq, Seqrelpos *pair,
                                  std::uint32_t position);

// First position of sequence seqnum: 0, or -1 with "unit %lu does not exist".
[[nodiscard]] int getsequencestart(const Multiseq &multiseq, std::uint32_t seqnum,
                                   std::uint32_t *start);

// Minimal and maximal length (first sequence of each) and the average.
int getsequencelengthstats(const Multiseq &multiseq, Sequencelengthstats *stats);

// Releases every table (each owner knows whether it unmaps or frees) and the
// file names; the record is then as after initmultiseq.
void freemultiseq(Multiseq &multiseq);

// Accessors for the readers of a filled record (no bound checks beyond asserts).

// Last position of sequence seqnum (seqnum < numofsequences).
inline std::uint32_t getsequenceend(const Multiseq &multiseq, std::uint32_t seqnum) {
  if (seqnum + 1 < multiseq.numofsequences) {
    return multiseq.ssptab[seqnum] - 1;
  }
  return multiseq.totallength - 1;
}

inline std::uint32_t getsequencelength(const Multiseq &multiseq, std::uint32_t seqnum) {
  std::uint32_t start = seqnum == 0 ? 0 : multiseq.ssptab[seqnum - 1] + 1;
  return getsequenceend(multiseq, seqnum) + 1 - start;
}

// Description of sequence seqnum without its newline; empty when the
// descriptions are not loaded.
inline std::string_view getdescription(const Multiseq &multiseq, std::uint32_t seqnum) {
  if (multiseq.sdstab == nullptr || multiseq.destab == nullptr) {
    return {};
  }
  std::uint32_t from = multiseq.sdstab[seqnum];
  std::uint32_t to = multiseq.sdstab[seqnum + 1];
  if (to <= from) {
    return {};
  }
  return {reinterpret_cast<const char *>(multiseq.destab.get()) + from, to - 1 - from};
}

}  // namespace ostrelin::engine
