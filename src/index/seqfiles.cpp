// Reading sequence files into a Multiseq: one buffer per input, converted to
// FASTA form in place, then transformed into codes in place.
#include "index/seqfiles.hpp"

#include <sys/mman.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "index/parsemultiform.hpp"
#include "index/readgzip.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/paths.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

constexpr std::uint32_t sspstep = 128;
constexpr std::uint32_t destabstep = 4096;

// A whole file in memory: decompressed into tracked memory (".gz") or mapped
// (a private writable copy when writable); the table owner releases either.
struct Wholefile {
  Ownedtable<unsigned char> data;
  std::uint32_t length = 0;
};

// 0, or -1 with the message of the reader or the mapping.
int readwholefile(const char *path, bool writable, Wholefile &file) {
  if (isgzipfilename(path)) {
    Tracked<unsigned char> block(readgzipfile(path, &file.length));
    if (!block) {
      return -1;
    }
    file.data.adopt(std::move(block), file.length);
    return 0;
  }
  Mappedfile map = Mappedfile::map(path, writable);
  if (map.get() == nullptr) {
    return -1;
  }
  file.length = map.size();
#ifdef MADV_POPULATE_WRITE
  // The private copy is rewritten in place from front to back: faulting all
  // pages in writable at once spares two page faults per page. Only a hint.
  if (writable) {
    (void)::madvise(map.get(), map.size(), MADV_POPULATE_WRITE);
  }
#endif
  file.data.adopt(std::move(map));
  return 0;
}

std::uint32_t leadingwhitespace(const unsigned char *data, std::uint32_t length) {
  std::uint32_t i = 0;
  while (i < length && std::isspace(data[i]) != 0) {
    i++;
  }
  return i;
}

// Name without a trailing ".gz".
std::uint32_t headernamelength(const char *name) {
  auto n = static_cast<std::uint32_t>(std::strlen(name));
  return isgzipfilename(name) ? n - 3 : n;
}

}  // namespace

// Two passes: lengths and FASTA-ness first, then the joined text. A file that
// does not start with '>' (after white space) is raw residue text and gets a
// header made of its name; GenBank and EMBL are not converted here.
unsigned char *concatmanyfiles(Showverbose showverbose, std::uint32_t numoffiles,
                               const char *const *filetable, std::uint32_t *fileseparators,
                               std::uint32_t *length, std::uint32_t *filelengths) {
  if (numoffiles < 2) {
    (void)reporterror(-1, "concatmanyfiles wants to read at least two files");
    return nullptr;
  }
  Tracked<std::uint32_t> leading(numoffiles);
  Tracked<std::uint32_t> contentlength(numoffiles);
  Tracked<bool> isfasta(numoffiles);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < numoffiles; i++) {
    Wholefile fb;
    if (readwholefile(filetable[i], false, fb) != 0) {
      return nullptr;
    }
    leading[i] = leadingwhitespace(fb.data, fb.length);
    contentlength[i] = fb.length - leading[i];
    isfasta[i] = leading[i] < fb.length && fb.data[leading[i]] == '>';
    if (filelengths != nullptr) {
      filelengths[i] = fb.length;
    }
    total += contentlength[i];
    if (!isfasta[i]) {
      total += std::strlen(filetable[i]) + 3;
    }
  }
  if (total > UINT32_MAX) {
    (void)reporterror(-1, "the files to be read are too large: %llu bytes",
                      static_cast<unsigned long long>(total));
    return nullptr;
  }
  Tracked<unsigned char> text(static_cast<std::uint32_t>(total));
  std::uint32_t w = 0;
  for (std::uint32_t i = 0; i < numoffiles; i++) {
    if (i > 0) {
      fileseparators[i - 1] = w;
    }
    if (!isfasta[i]) {
      int n = static_cast<int>(headernamelength(filetable[i]));
      w += static_cast<std::uint32_t>(
          std::sprintf(reinterpret_cast<char *>(text.get()) + w, ">%*.*s\n", n, n, filetable[i]));
      std::printf(">%*.*s\n", n, n, filetable[i]);
    }
    verboseprintf(showverbose, "reading file \"%s\"", filetable[i]);
    Wholefile fb;
    if (readwholefile(filetable[i], false, fb) != 0) {
      return nullptr;
    }
    // The space was sized by the first pass: a file that changed in between is refused.
    if (fb.length < leading[i] || fb.length - leading[i] != contentlength[i] ||
        leadingwhitespace(fb.data, fb.length) != leading[i]) {
      (void)reporterror(-1, "file \"%s\" changed while it was read", filetable[i]);
      return nullptr;
    }
    std::memcpy(text.get() + w, fb.data + leading[i], contentlength[i]);
    w += contentlength[i];
    if (!isfasta[i]) {
      text[w++] = '\n';
    }
  }
  *length = w;
  return text.release();
}

namespace {

// Byte classes of the transformation: a regular code (below WILDCARD), a
// special code (WILDCARD or above) marked by TRANSSPECIAL, or one of the others.
constexpr std::uint16_t TRANSSPECIAL = 0x1000;
constexpr std::uint16_t TRANSWHITE = 0x100;
constexpr std::uint16_t TRANSNEWLINE = 0x200;
constexpr std::uint16_t TRANSHEADER = 0x400;
constexpr std::uint16_t TRANSUNDEF = 0x800;

// destab grows in whole steps of 4096 bytes.
void appenddescription(Multiseq &ms, const unsigned char *bytes, std::uint32_t n) {
  if (n == 0) {
    return;
  }
  Trackedarray<unsigned char> &des = ms.destab.tracked();
  if (ms.destablength + n > des.allocated) {
    std::uint32_t needed = ms.destablength + n - des.allocated;
    des.reserve(des.allocated + (needed + destabstep - 1) / destabstep * destabstep);
  }
  std::memcpy(des.get() + ms.destablength, bytes, n);
  ms.destablength += n;
  des.nextfree = ms.destablength;
}

// The start of the next description: one entry per sequence and one behind the last.
void appenddescriptionstart(Multiseq &ms) { ms.sdstab.tracked().append(sspstep) = ms.destablength; }

void appendseparator(Multiseq &ms, std::uint32_t position) {
  ms.ssptab.tracked().append(sspstep) = position;
  ms.numofseparators++;
}

const char *currentfilename(const Multiseq &ms, std::uint32_t fileindex) {
  return fileindex < ms.numoffiles && ms.allfiles[fileindex] != nullptr ? ms.allfiles[fileindex]
                                                                        : "";
}

// Step 1: everything but the file table and the text (tistab) starts afresh.
void resetbutfilesandtext(Multiseq &ms) {
  Multiseq kept;
  for (std::uint32_t i = 0; i < MAXNUMBEROFFILES; i++) {
    kept.allfiles[i] = std::move(ms.allfiles[i]);
    kept.markfiles[i] = ms.markfiles[i];
    kept.filelength[i] = ms.filelength[i];
  }
  kept.numoffiles = ms.numoffiles;
  kept.numofqueryfiles = ms.numofqueryfiles;
  kept.tistab = std::move(ms.tistab);
  ms = std::move(kept);
}

// Step 2: the byte classes of the alphabet.
void maketranstable(const Alphabet &alpha, std::uint16_t (&trans)[256]) {
  for (std::uint32_t c = 0; c < 256; c++) {
    std::uint32_t code = alpha.symbolmap[c];
    trans[c] = code == alpha.undefsymbol || code > 255 ? TRANSUNDEF
               : code >= WILDCARD ? static_cast<std::uint16_t>(TRANSSPECIAL | code)
                                  : static_cast<std::uint16_t>(code);
    if (std::isspace(static_cast<int>(c)) != 0) {
      trans[c] = TRANSWHITE;
    }
  }
  trans[static_cast<unsigned char>('\n')] = TRANSNEWLINE;
  trans[static_cast<unsigned char>('>')] = TRANSHEADER;
}

// Where step 3 stands: the text is read at q and its codes are written at p
// in the same buffer (p <= q).
struct Transformcursor {
  unsigned char *buffer;
  std::uint32_t length;
  std::uint32_t q = 0;
  std::uint32_t p = 0;
  unsigned long linenum = 1;
  std::uint32_t fileindex = 0;
  bool prevspecial = false;
  // The byte before q was a newline (or q is 0). Kept in a flag since the
  // codes written behind q may already cover that byte.
  bool linestart = true;
};

// A '>' at q, which must start a line: the header goes to destab and a
// separator ends the sequence before it (the one at a file's end moves to
// where the codes end). q moves past the header line and its newline. 0, or
// -1 with the message.
int startsequence(Transformcursor &at, bool descriptions, Multiseq &ms) {
  unsigned char *buffer = at.buffer;
  if (!at.linestart) {
    return reporterror(-1, "Illegal character '%c' in file \"%s\" line %lu", '>',
                       currentfilename(ms, at.fileindex), at.linenum);
  }
  if (descriptions) {
    appenddescriptionstart(ms);
  }
  if (ms.numofsequences > 0) {
    if (at.fileindex + 1 < ms.numoffiles && at.q == ms.markfiles[at.fileindex]) {
      ms.markfiles[at.fileindex] = at.p;
      at.linenum = 0;
      at.fileindex++;
    }
    appendseparator(ms, at.p);
    ms.specialcharacters++;
    if (!at.prevspecial) {
      ms.specialranges++;
    }
    at.prevspecial = true;
    buffer[at.p++] = static_cast<unsigned char>(SEPARATOR);
  }
  ms.numofsequences++;
  // The header line up to and including its newline.
  std::uint32_t from = at.q + 1;
  const void *nl = std::memchr(buffer + from, '\n', at.length - from);
  std::uint32_t to =
      nl == nullptr
          ? at.length
          : static_cast<std::uint32_t>(static_cast<const unsigned char *>(nl) - buffer) + 1;
  if (descriptions) {
    appenddescription(ms, buffer + from, to - from);
  }
  if (nl != nullptr) {
    at.linenum++;
  }
  at.linestart = true;
  at.q = to;
  return 0;
}

// Step 3: reads text q and writes codes p in the same buffer (p <= q).
// Headers go to destab, one separator per further header, special codes
// (>= WILDCARD) are counted in runs. Sets totallength. 0, -1 or -2.
int transformtext(const std::uint16_t (&trans)[256], bool descriptions, Multiseq &ms,
                  std::uint32_t length) {
  Transformcursor at{ms.tistab.get(), length};
  unsigned char *buffer = at.buffer;
  while (at.q < length) {
    // Fast path: eight bytes at a time while all of them map to regular
    // codes (below WILDCARD). Every other class has a bit at or above
    // 0x100 or is a code >= 254, so one OR over the eight entries tells.
    // The eight codes are stored after the eight bytes were loaded, and
    // p <= q, so no unread byte is overwritten.
    while (at.q + 8 <= length) {
      std::uint64_t word;
      std::memcpy(&word, buffer + at.q, 8);
      std::uint16_t t0 = trans[word & 0xff], t1 = trans[(word >> 8) & 0xff];
      std::uint16_t t2 = trans[(word >> 16) & 0xff], t3 = trans[(word >> 24) & 0xff];
      std::uint16_t t4 = trans[(word >> 32) & 0xff], t5 = trans[(word >> 40) & 0xff];
      std::uint16_t t6 = trans[(word >> 48) & 0xff], t7 = trans[word >> 56];
      if (((t0 | t1 | t2 | t3 | t4 | t5 | t6 | t7) & 0xFF00U) != 0) {
        break;
      }
      std::uint64_t codes =
          static_cast<std::uint64_t>(t0) | static_cast<std::uint64_t>(t1) << 8 |
          static_cast<std::uint64_t>(t2) << 16 | static_cast<std::uint64_t>(t3) << 24 |
          static_cast<std::uint64_t>(t4) << 32 | static_cast<std::uint64_t>(t5) << 40 |
          static_cast<std::uint64_t>(t6) << 48 | static_cast<std::uint64_t>(t7) << 56;
      std::memcpy(buffer + at.p, &codes, 8);
      at.p += 8;
      at.q += 8;
      at.prevspecial = false;
      at.linestart = false;
    }
    if (at.q >= length) {
      break;
    }
    std::uint16_t t = trans[buffer[at.q]];
    if (t < 256) {
      buffer[at.p++] = static_cast<unsigned char>(t);
      at.prevspecial = false;
      at.linestart = false;
      at.q++;
      continue;
    }
    if ((t & TRANSSPECIAL) != 0) {
      at.linestart = false;
      buffer[at.p++] = static_cast<unsigned char>(t & 0xff);
      ms.specialcharacters++;
      if (!at.prevspecial) {
        ms.specialranges++;
      }
      at.prevspecial = true;
      at.q++;
      continue;
    }
    switch (t) {
      case TRANSWHITE:
        at.linestart = false;
        at.q++;
        break;
      case TRANSNEWLINE:
        at.linestart = true;
        at.linenum++;
        at.q++;
        break;
      case TRANSHEADER:
        if (startsequence(at, descriptions, ms) != 0) {
          return -1;
        }
        break;
      default:
        return reporterror(-1, "Illegal character '%c' in file \"%s\" line %lu", buffer[at.q],
                           currentfilename(ms, at.fileindex), at.linenum);
    }
  }
  if (descriptions) {
    appenddescriptionstart(ms);
  }
  if (ms.numofsequences == 0) {
    return reporterror(-2, "no sequences in multiple fasta file");
  }
  ms.totallength = at.p;
  return 0;
}

// Step 4: the runs of special codes at both ends.
void setspecialprefixsuffix(Multiseq &ms) {
  const unsigned char *codes = ms.tistab.get();
  const std::uint32_t n = ms.totallength;
  while (ms.lengthofspecialprefix < n && codes[ms.lengthofspecialprefix] >= WILDCARD) {
    ms.lengthofspecialprefix++;
  }
  if (ms.lengthofspecialprefix < n) {
    while (codes[n - 1 - ms.lengthofspecialsuffix] >= WILDCARD) {
      ms.lengthofspecialsuffix++;
    }
  } else {
    ms.lengthofspecialsuffix = n;
  }
}

// Step 5: no sequence may be empty. 0 or -3.
int checkemptysequences(const Multiseq &ms) {
  if (ms.numofsequences < 2) {
    return 0;
  }
  for (std::uint32_t k = 1; k < ms.numofseparators; k++) {
    if (ms.ssptab[k] == ms.ssptab[k - 1] + 1) {
      return reporterror(-3, "sequence %lu is empty", static_cast<unsigned long>(k));
    }
  }
  if (ms.ssptab[0] == 0) {
    return reporterror(-3, "sequence %lu is empty", 0UL);
  }
  if (ms.ssptab[ms.numofseparators - 1] == ms.totallength - 1) {
    return reporterror(-3, "sequence %lu is empty",
                       static_cast<unsigned long>(ms.numofsequences - 1));
  }
  return 0;
}

// The text is ms.tistab already; it becomes the codes.
int transformmultiseq(const Alphabet &alpha, bool descriptions, Multiseq &ms,
                      std::uint32_t length) {
  resetbutfilesandtext(ms);
  std::uint16_t trans[256];
  maketranstable(alpha, trans);
  int rc = transformtext(trans, descriptions, ms, length);
  if (rc != 0) {
    return rc;
  }
  setspecialprefixsuffix(ms);
  return checkemptysequences(ms);
}

}  // namespace

int fastatomultiseq(const Alphabet &alpha, bool descriptions, Multiseq &ms, unsigned char *buffer,
                    std::uint32_t length) {
  ms.tistab.adopt(Tracked<unsigned char>(buffer), length);
  return transformmultiseq(alpha, descriptions, ms, length);
}

// Same walk as fastatomultiseq: headers and white space dropped, one byte 255
// per further header, every other byte kept.
std::uint32_t copyinputcharacters(unsigned char *buffer, std::uint32_t length) {
  std::uint32_t p = 0;
  std::uint32_t q = 0;
  while (q < length) {
    unsigned char c = buffer[q];
    if (c == '>') {
      if (q > 0) {
        buffer[p++] = 255;
      }
      const void *nl = std::memchr(buffer + q, '\n', length - q);
      q = nl == nullptr
              ? length
              : static_cast<std::uint32_t>(static_cast<const unsigned char *>(nl) - buffer) + 1;
    } else {
      if (std::isspace(c) == 0) {
        buffer[p++] = c;
      }
      q++;
    }
  }
  return p;
}

// Steps: read (one file mapped or decompressed, several joined), bring into
// FASTA form, choose the alphabet, transform. The buffer is the tistab from
// the start, so freemultiseq releases it also after a failure.
int readmultiplefiles(bool descriptions, bool translate, const char *smapfile,
                      const Alphabet &indexalphabet, std::uint32_t numoffiles, Multiseq &multiseq,
                      Showverbose showverbose) {
  std::uint32_t length = 0;
  if (numoffiles == 1) {
    const char *name = multiseq.allfiles[0];
    Wholefile fb;
    if (readwholefile(name, true, fb) != 0) {
      return -1;
    }
    length = fb.length;
    multiseq.filelength[0] = fb.length;
    multiseq.markfiles[0] = 0;
    verboseprintf(showverbose, "reading%sfile \"%s\"", fb.data.ismapped() ? " " : " gzipped ",
                  name);
    multiseq.tistab = std::move(fb.data);
  } else {
    const auto names = filenametable(multiseq);
    unsigned char *joined = concatmanyfiles(showverbose, numoffiles, names.data(),
                                            multiseq.markfiles, &length, multiseq.filelength);
    if (joined == nullptr) {
      return -1;
    }
    multiseq.tistab.adopt(Tracked<unsigned char>(joined), length);
  }
  unsigned char *buffer = multiseq.tistab.get();
  std::int64_t fastalength = parsemultiform(buffer, length);
  if (fastalength < 0) {
    return -2;
  }
  if (fastalength == 0) {
    return reporterror(-2, "input file \"%s\" is not in Fasta, GENBANK or EMBL format",
                       multiseq.allfiles[0]);
  }
  Alphabet queryalphabet;
  const Alphabet *alpha = &indexalphabet;
  if (translate) {
    if (!isproteinalphabet(indexalphabet)) {
      return reporterror(-3, "sixframe translation of query requires protein sequence index");
    }
    if (smapfile != nullptr) {
      if (readsymbolmap(queryalphabet, smapfile) != 0) {
        return -3;
      }
      if (!isdnaalphabet(queryalphabet)) {
        return reporterror(-4, "symbol map file \"%s\" is not an alphabet mapping for DNA",
                           smapfile);
      }
    } else {
      assigndnaalphabet(queryalphabet);
    }
    alpha = &queryalphabet;
  }
  if (alpha->mapsize == 0) {
    return reporterror(-3, "need an alphabet for transforming fasta file");
  }
  if (transformmultiseq(*alpha, descriptions, multiseq, static_cast<std::uint32_t>(fastalength)) !=
      0) {
    return -4;
  }
  if (multiseq.totallength == 0) {
    return reporterror(-5, "input sequences are all empty");
  }
  return 0;
}

int readinputcharacters(const char *const *filetable, std::uint32_t numoffiles,
                        Ownedtable<unsigned char> &oistab, Showverbose showverbose) {
  Wholefile fb;
  if (numoffiles == 1) {
    if (readwholefile(filetable[0], true, fb) != 0) {
      return -1;
    }
    verboseprintf(showverbose, "reading%sfile \"%s\" again", fb.data.ismapped() ? " " : " gzipped ",
                  filetable[0]);
  } else {
    Tracked<std::uint32_t> separators(numoffiles);
    unsigned char *joined =
        concatmanyfiles(showverbose, numoffiles, filetable, separators.get(), &fb.length);
    if (joined == nullptr) {
      return -1;
    }
    fb.data.adopt(Tracked<unsigned char>(joined), fb.length);
  }
  std::int64_t fastalength = parsemultiform(fb.data, fb.length);
  if (fastalength <= 0) {
    if (fastalength == 0) {
      return reporterror(-2, "input file \"%s\" is not in Fasta, GENBANK or EMBL format",
                         filetable[0]);
    }
    return -2;
  }
  (void)copyinputcharacters(fb.data, static_cast<std::uint32_t>(fastalength));
  oistab = std::move(fb.data);
  return 0;
}

}  // namespace ostrelin::engine
