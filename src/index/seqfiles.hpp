#pragma once
// Sequence files: multiple FASTA, GenBank and EMBL, plain or gzip-compressed,
// brought into FASTA form in one buffer and transformed into a Multiseq.
#include <cstdint>

#include "index/alphabet.hpp"
#include "index/multiseq.hpp"
#include "runtime/error.hpp"
#include "runtime/ownedtable.hpp"

namespace ostrelin::engine {

// Reads the numoffiles files named in multiseq's file table into it.
// descriptions: keep destab/sdstab. translate: the query is translated in six
// frames against a protein index (indexalphabet); smapfile (or null) then names
// the DNA symbol map. 0; -1 unreadable; -2 format; -3 alphabet; -4 symbol map
// not for DNA or transformation; -5 all sequences empty.
[[nodiscard]] int readmultiplefiles(bool descriptions, bool translate, const char *smapfile,
                                    const Alphabet &indexalphabet, std::uint32_t numoffiles,
                                    Multiseq &multiseq, Showverbose showverbose);

// Reads the same files again: 0 or negative.
// oistab gets the concatenation in input characters (a mapped private copy
// of a single file, or tracked memory, at the same positions as the tistab).
[[nodiscard]] int readinputcharacters(const char *const *filetable, std::uint32_t numoffiles,
                                      Ownedtable<unsigned char> &oistab, Showverbose showverbose);

// Joins two or more files into one FASTA-like text (tracked memory); a file
// that does not start with '>' gets a header line made of its name.
// fileseparators[i - 1] (i >= 1) gets the text offset where file i begins;
// filelengths (may be null) gets the byte length of each file. Each inserted
// header is also printed on standard output. Null with a message on failure.
unsigned char *concatmanyfiles(Showverbose showverbose, std::uint32_t numoffiles,
                               const char *const *filetable, std::uint32_t *fileseparators,
                               std::uint32_t *length, std::uint32_t *filelengths = nullptr);

// Transforms FASTA text (buffer, a tracked block, becomes the tistab, codes written in place)
// into multiseq. Its file table names the files (for messages); on entry
// markfiles[i] holds the text offset where file i + 1 begins (as
// concatmanyfiles records it) and becomes the position of the separator after
// file i. The file table is kept, every other field is reset. 0 or negative.
[[nodiscard]] int fastatomultiseq(const Alphabet &alpha, bool descriptions, Multiseq &multiseq,
                                  unsigned char *buffer, std::uint32_t length);

// The concatenation in input characters, in place: headers dropped, white
// space dropped, one 255 byte per separator. Returns the new length.
std::uint32_t copyinputcharacters(unsigned char *buffer, std::uint32_t length);

}  // namespace ostrelin::engine
