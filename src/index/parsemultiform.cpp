// Bringing FASTA, GenBank and EMBL text into FASTA form, in place: the output
// is written at the start of the buffer, always behind the read position.
#include <cctype>
#include <cstring>

#include "index/seqfiles.hpp"

namespace ostrelin::engine {

namespace {

// Boyer-Moore-Horspool search: a shift per byte value, comparison from the
// pattern's end.
class Horspool {
 public:
  explicit Horspool(const char *pattern)
      : pattern_(reinterpret_cast<const unsigned char *>(pattern)),
        length_(static_cast<std::uint32_t>(std::strlen(pattern))) {
    for (auto &s : shift_) {
      s = length_;
    }
    for (std::uint32_t i = 0; i + 1 < length_; i++) {
      shift_[pattern_[i]] = length_ - 1 - i;
    }
  }
  // First occurrence in text[from..length): its start, or -1.
  std::int64_t find(const unsigned char *text, std::uint32_t length, std::uint32_t from) const {
    if (length_ == 0 || length < length_) {
      return -1;
    }
    std::uint64_t pos = from;
    while (pos + length_ <= length) {
      std::uint32_t j = length_ - 1;
      while (text[pos + j] == pattern_[j]) {
        if (j == 0) {
          return static_cast<std::int64_t>(pos);
        }
        j--;
      }
      pos += shift_[text[pos + length_ - 1]];
    }
    return -1;
  }
  std::uint32_t length() const { return length_; }

 private:
  const unsigned char *pattern_;
  std::uint32_t length_;
  std::uint32_t shift_[256];
};

bool isblankorline(unsigned char c) { return std::isspace(c) != 0; }

bool startswith(const unsigned char *buffer, std::uint32_t length, std::uint32_t pos,
                const char *prefix) {
  std::size_t n = std::strlen(prefix);
  return length - pos >= n && std::memcmp(buffer + pos, prefix, n) == 0;
}

std::uint32_t skipwhitespace(const unsigned char *buffer, std::uint32_t length, std::uint32_t pos) {
  while (pos < length && isblankorline(buffer[pos])) {
    pos++;
  }
  return pos;
}

// Position of the next newline at or after pos, or length.
std::uint32_t endofline(const unsigned char *buffer, std::uint32_t length, std::uint32_t pos) {
  const void *nl = pos < length ? std::memchr(buffer + pos, '\n', length - pos) : nullptr;
  return nl == nullptr
             ? length
             : static_cast<std::uint32_t>(static_cast<const unsigned char *>(nl) - buffer);
}

// The first word at or after pos (after blanks and tabs): [*wordstart, end).
std::uint32_t firstword(const unsigned char *buffer, std::uint32_t length, std::uint32_t pos,
                        std::uint32_t *wordstart) {
  while (pos < length && (buffer[pos] == ' ' || buffer[pos] == '\t')) {
    pos++;
  }
  *wordstart = pos;
  while (pos < length && !isblankorline(buffer[pos])) {
    pos++;
  }
  return pos;
}

// Writes ">name description\n" at *writepos.
void writeheader(unsigned char *buffer, std::uint32_t *writepos, std::uint32_t namestart,
                 std::uint32_t nameend, std::uint32_t descstart, std::uint32_t descend) {
  std::uint32_t w = *writepos;
  buffer[w++] = '>';
  std::memmove(buffer + w, buffer + namestart, nameend - namestart);
  w += nameend - namestart;
  buffer[w++] = ' ';
  std::memmove(buffer + w, buffer + descstart, descend - descstart);
  w += descend - descstart;
  buffer[w++] = '\n';
  *writepos = w;
}

// Copies the residue lines from pos up to the first '/', dropping blanks,
// newlines and digits, then a newline; the '/' must be doubled. Returns the
// position behind the line of "//", or -1 with a message.
std::int64_t copyresidues(unsigned char *buffer, std::uint32_t length, std::uint32_t pos,
                          std::uint32_t *writepos, int errorcode) {
  std::uint32_t w = *writepos;
  while (pos < length && buffer[pos] != '/') {
    unsigned char c = buffer[pos++];
    if (c != ' ' && c != '\n' && std::isdigit(c) == 0) {
      buffer[w++] = c;
    }
  }
  buffer[w++] = '\n';
  *writepos = w;
  if (pos + 1 >= length || buffer[pos + 1] != '/') {
    return reporterror(errorcode, "input sequence does no contain second '%c'", '/');
  }
  std::uint32_t eol = endofline(buffer, length, pos);
  return eol < length ? eol + 1 : length;
}

// GenBank records from pos: 1 on success, 0 when the text is not GenBank
// (after at least one converted record, a further record not starting with
// "LOCUS"), negative on a format error.
std::int64_t parsegenbank(unsigned char *buffer, std::uint32_t length, std::uint32_t pos,
                          std::uint32_t *writepos) {
  static const Horspool definition("\nDEFINITION");
  static const Horspool origin("\nORIGIN");
  while (true) {
    std::uint32_t namestart = 0;
    std::uint32_t nameend = firstword(buffer, length, pos + 5, &namestart);
    std::int64_t def = definition.find(buffer, length, nameend);
    if (def < 0) {
      return reporterror(-1, "missing \"%s\" in database file", "\nDEFINITION");
    }
    std::uint32_t descstart = static_cast<std::uint32_t>(def) + definition.length();
    while (descstart < length && buffer[descstart] == ' ') {
      descstart++;
    }
    std::uint32_t descend = endofline(buffer, length, descstart);
    std::int64_t orig = origin.find(buffer, length, descend);
    if (orig < 0) {
      return reporterror(-1, "missing \"%s\" in GenBank file", "\nORIGIN");
    }
    writeheader(buffer, writepos, namestart, nameend, descstart, descend);
    std::uint32_t residues = endofline(buffer, length, static_cast<std::uint32_t>(orig) + 1);
    residues = residues < length ? residues + 1 : length;
    std::int64_t next = copyresidues(buffer, length, residues, writepos, -1);
    if (next < 0) {
      return next;
    }
    pos = skipwhitespace(buffer, length, static_cast<std::uint32_t>(next));
    if (pos == length) {
      return 1;
    }
    if (!startswith(buffer, length, pos, "LOCUS")) {
      return 0;
    }
  }
}

// The ID line ends with "aa." or "bp." (either case) directly before its newline.
bool hassequencetype(const unsigned char *buffer, std::uint32_t length, std::uint32_t linestart) {
  std::uint32_t eol = endofline(buffer, length, linestart);
  if (eol == length || eol < linestart + 3) {
    return false;
  }
  unsigned char a = static_cast<unsigned char>(std::tolower(buffer[eol - 3]));
  unsigned char b = static_cast<unsigned char>(std::tolower(buffer[eol - 2]));
  return buffer[eol - 1] == '.' && ((a == 'a' && b == 'a') || (a == 'b' && b == 'p'));
}

// EMBL records from pos, as parsegenbank.
std::int64_t parseembl(unsigned char *buffer, std::uint32_t length, std::uint32_t pos,
                       std::uint32_t *writepos) {
  static const Horspool description("\nDE   ");
  static const Horspool sequence("\nSQ   ");
  while (true) {
    if (!startswith(buffer, length, pos, "ID   ")) {
      return 0;
    }
    if (!hassequencetype(buffer, length, pos)) {
      return reporterror(-2,
                         "cannot detect sequence type:  first line must end with \"aa.\" or "
                         "\"bp.\" in lower or upper case");
    }
    std::uint32_t namestart = 0;
    std::uint32_t nameend = firstword(buffer, length, pos + 2, &namestart);
    std::int64_t de = description.find(buffer, length, nameend);
    if (de < 0) {
      return reporterror(-2, "missing \"%s\" in database file", "\nDE   ");
    }
    std::uint32_t descstart = static_cast<std::uint32_t>(de) + description.length();
    std::uint32_t descend = endofline(buffer, length, descstart);
    std::int64_t sq = sequence.find(buffer, length, descend);
    if (sq < 0) {
      return reporterror(-2, "missing \"%s\" in GenBank file", "\nSQ   ");
    }
    writeheader(buffer, writepos, namestart, nameend, descstart, descend);
    std::uint32_t residues = endofline(buffer, length, static_cast<std::uint32_t>(sq) + 1);
    residues = residues < length ? residues + 1 : length;
    std::int64_t next = copyresidues(buffer, length, residues, writepos, -2);
    if (next < 0) {
      return next;
    }
    pos = skipwhitespace(buffer, length, static_cast<std::uint32_t>(next));
    if (pos == length) {
      return 1;
    }
  }
}

}  // namespace

// FASTA text is moved to the start of the buffer without its leading white
// space; GenBank and EMBL records are rewritten as FASTA records
// (">name description", residues without blanks, newlines and digits).
std::int64_t parsemultiform(unsigned char *buffer, std::uint32_t length) {
  std::uint32_t pos = skipwhitespace(buffer, length, 0);
  if (pos < length && buffer[pos] == '>') {
    if (pos > 0) {
      std::memmove(buffer, buffer + pos, length - pos);
    }
    return length - pos;
  }
  if (pos == length) {
    return 0;
  }
  std::uint32_t writepos = 0;
  std::int64_t result = startswith(buffer, length, pos, "LOCUS")
                            ? parsegenbank(buffer, length, pos, &writepos)
                            : parseembl(buffer, length, pos, &writepos);
  if (result <= 0) {
    return result;
  }
  return writepos;
}

}  // namespace ostrelin::engine
