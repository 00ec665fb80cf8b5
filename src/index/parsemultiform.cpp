// Bringing FASTA, GenBank and EMBL text into FASTA form, in place: the output
// is written at the start of the buffer, always behind the read position.
#include "index/parsemultiform.hpp"

#include <cctype>
#include <cstring>

#include "runtime/error.hpp"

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

// What tells GenBank and EMBL records apart: the word each record starts
// with, where its name starts, the lines that hold its description and lead
// its residues, and how a format error is reported.
struct Recordformat {
  const char *start;       // every record starts with it
  std::uint32_t namefrom;  // where the name is looked for
  bool checktype;          // the first line must end with the sequence type
  const char *descriptionkey;
  bool skipblanks;  // before the description
  const char *residueskey;
  int errorcode;
};

const Recordformat genbank{"LOCUS", 5, false, "\nDEFINITION", true, "\nORIGIN", -1};
const Recordformat embl{"ID   ", 2, true, "\nDE   ", false, "\nSQ   ", -2};

// The records of format from pos: 1 on success, 0 when the text is not of
// that format (a record not starting with its start word), negative on a
// format error.
std::int64_t parserecords(const Recordformat &format, unsigned char *buffer, std::uint32_t length,
                          std::uint32_t pos, std::uint32_t *writepos) {
  const Horspool description(format.descriptionkey);
  const Horspool residueslead(format.residueskey);
  while (true) {
    if (!startswith(buffer, length, pos, format.start)) {
      return 0;
    }
    if (format.checktype && !hassequencetype(buffer, length, pos)) {
      return reporterror(format.errorcode,
                         "cannot detect sequence type:  first line must end with \"aa.\" or "
                         "\"bp.\" in lower or upper case");
    }
    std::uint32_t namestart = 0;
    std::uint32_t nameend = firstword(buffer, length, pos + format.namefrom, &namestart);
    std::int64_t desc = description.find(buffer, length, nameend);
    if (desc < 0) {
      return reporterror(format.errorcode, "missing \"%s\" in database file",
                         format.descriptionkey);
    }
    std::uint32_t descstart = static_cast<std::uint32_t>(desc) + description.length();
    while (format.skipblanks && descstart < length && buffer[descstart] == ' ') {
      descstart++;
    }
    std::uint32_t descend = endofline(buffer, length, descstart);
    std::int64_t lead = residueslead.find(buffer, length, descend);
    if (lead < 0) {
      return reporterror(format.errorcode, "missing \"%s\" in GenBank file", format.residueskey);
    }
    writeheader(buffer, writepos, namestart, nameend, descstart, descend);
    std::uint32_t residues = endofline(buffer, length, static_cast<std::uint32_t>(lead) + 1);
    residues = residues < length ? residues + 1 : length;
    std::int64_t next = copyresidues(buffer, length, residues, writepos, format.errorcode);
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
  std::int64_t result = parserecords(startswith(buffer, length, pos, "LOCUS") ? genbank : embl,
                                     buffer, length, pos, &writepos);
  if (result <= 0) {
    return result;
  }
  return writepos;
}

}  // namespace ostrelin::engine
