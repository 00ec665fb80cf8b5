#include "index/alphabet.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/filehandle.hpp"
#include "runtime/paths.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

constexpr const char *dnasymbolmap = "aA\ncC\ngG\ntTuU\nnsywrkvbdhmNSYWRKVBDHM\n";
constexpr const char *proteinletters = "LVIFKREDAGSTNQYWPHMC";

bool issymbol(unsigned char c) { return std::ispunct(c) != 0 || std::isalnum(c) != 0; }

// Reads a symbol map line by line. Lines are counted from 1, empty and
// comment lines included; comments ("#" first) are only allowed before the
// first class line.
class Symbolmapreader {
 public:
  Symbolmapreader(Alphabet &alpha, const char *path) : alpha_(alpha), path_(path) {
    alpha_.domainsize = 0;
    alpha_.mapsize = 0;
    alpha_.mappedwildcards = 0;
    alpha_.undefsymbol = UNDEFCHAR;
    for (auto &code : alpha_.symbolmap) {
      code = UNDEFCHAR;
    }
  }

  // One line without its newline: 0 or -2.
  int addline(const unsigned char *line, std::uint32_t length) {
    linenum_++;
    if (length == 0 || (alpha_.mapsize == 0 && line[0] == '#')) {
      return 0;
    }
    std::uint32_t code = alpha_.mapsize;
    if (code >= UNDEFCHAR) {
      // Codes from 253 on are reserved; only lines without symbols can get here.
      return reporterror(-2, "cannot define more than %lu classes in line %lu of mapfile %s",
                         static_cast<unsigned long>(UNDEFCHAR), linenum_, path_);
    }
    std::uint32_t i = 0;
    for (; i < length && issymbol(line[i]); i++) {
      unsigned char c = line[i];
      if (alpha_.symbolmap[c] != alpha_.undefsymbol) {
        return reporterror(-2, "cannot map symbol '%c' to %lu: it is already mapped to %lu", c,
                           static_cast<unsigned long>(code),
                           static_cast<unsigned long>(alpha_.symbolmap[c]));
      }
      alpha_.symbolmap[c] = code;
      alpha_.mapdomain[alpha_.domainsize++] = c;
    }
    if (i == length) {
      alpha_.characters[code] = line[0];
    } else {
      if (line[i] != ' ') {
        return reporterror(-2, "illegal character '%c' in line %lu of mapfile %s", line[i],
                           linenum_, path_);
      }
      // A blank at the very end makes the terminator the shown character.
      unsigned char shown = i + 1 < length ? line[i + 1] : '\0';
      if (std::isspace(shown) != 0) {
        return reporterror(-2, "illegal character '%c' at the end of line %lu in mapfile %s", shown,
                           linenum_, path_);
      }
      alpha_.characters[code] = shown;
    }
    alpha_.mapsize++;
    return 0;
  }

  // The last class is the wildcard class.
  void finish() {
    if (alpha_.mapsize == 0) {
      return;
    }
    std::uint32_t wildcardclass = alpha_.mapsize - 1;
    for (auto &code : alpha_.symbolmap) {
      if (code == wildcardclass) {
        code = WILDCARD;
        alpha_.mappedwildcards++;
      }
    }
    alpha_.characters[WILDCARD] = alpha_.characters[wildcardclass];
  }

 private:
  Alphabet &alpha_;
  const char *path_;
  unsigned long linenum_ = 0;
};

}  // namespace

// Line-oriented symbol map (see Symbolmapreader); the file is found through
// "KOLBRIXSMAPDIR". The alphabet is filled even on failure up to the failing line.
int readsymbolmap(Alphabet &alpha, const char *path) {
  std::FILE *stream = scanpaths("KOLBRIXSMAPDIR", path);
  if (stream == nullptr) {
    return -1;
  }
  Openfile file(stream);
  Symbolmapreader reader(alpha, path);
  Linebuffer line;
  for (;;) {
    line.clear();
    // A class line is decided by its first characters (at most 256 distinct
    // symbols, a blank and the shown character): longer lines cost no memory.
    int rc = readnextline(file.get(), line, 512);
    if (rc == -2) {
      return -4;
    }
    if (rc != 0 && line.length() == 0 && line.dropped == 0) {
      break;  // the end of the file; a last line without newline is a line too
    }
    if (reader.addline(reinterpret_cast<const unsigned char *>(line.text()), line.length()) != 0) {
      return -2;
    }
    if (rc != 0) {
      break;
    }
  }
  reader.finish();
  if (file.close() != 0) {
    return -3;
  }
  return 0;
}

int readsymbolmaptext(Alphabet &alpha, const char *text, std::uint32_t length, const char *path) {
  Symbolmapreader reader(alpha, path);
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  std::uint32_t start = 0;
  for (std::uint32_t i = 0; i < length; i++) {
    if (bytes[i] == '\n') {
      if (reader.addline(bytes + start, i - start) != 0) {
        return -2;
      }
      start = i + 1;
    }
  }
  if (start < length && reader.addline(bytes + start, length - start) != 0) {
    return -2;  // a last line without newline
  }
  reader.finish();
  return 0;
}

// al2: byte 0 is the number of symbols n (0 stands for 256), then the n
// symbols in code order, each shown by itself.
int readindexalphabet(Alphabet &alpha, const char *indexname, bool *haswildcards) {
  {
    Trackedstring al1(makesuffixfilename(indexname, "al1"));
    int rc = readsymbolmap(alpha, al1.get());
    if (rc == 0) {
      *haswildcards = true;
      return 0;
    }
    if (rc == -4) {
      return -1;  // an al1 file that exists but cannot be read is no reason to try al2
    }
  }
  *haswildcards = false;
  alpha = Alphabet{};
  for (auto &code : alpha.symbolmap) {
    code = UNDEFCHAR;
  }
  Trackedstring al2(makesuffixfilename(indexname, "al2"));
  std::FILE *stream = createfilehandle(al2.get(), "rb");
  if (stream == nullptr) {
    return 0;
  }
  Openfile file(stream);
  int first = std::getc(file.get());
  if (first == EOF && std::ferror(file.get()) != 0) {
    return reporterror(-1, "cannot read file \"%s\": %s", al2.get(), std::strerror(errno));
  }
  if (first != EOF) {
    std::uint32_t n = first == 0 ? 256 : static_cast<std::uint32_t>(first);
    // A file shorter than announced gives the symbols it has.
    for (std::uint32_t code = 0; code < n; code++) {
      int c = std::getc(file.get());
      if (c == EOF) {
        if (std::ferror(file.get()) != 0) {
          return reporterror(-1, "cannot read file \"%s\": %s", al2.get(), std::strerror(errno));
        }
        break;
      }
      alpha.symbolmap[c] = code;
      alpha.characters[code] = static_cast<unsigned char>(c);
      alpha.mapdomain[code] = static_cast<unsigned char>(c);
      alpha.domainsize++;
    }
    alpha.mapsize = alpha.domainsize;
    if (alpha.mapsize > 0) {
      // No wildcard class: the last code shows its own symbol through getcharacter too.
      alpha.characters[WILDCARD] = alpha.characters[alpha.mapsize - 1];
    }
  }
  if (file.close() != 0) {
    return -1;
  }
  return 0;
}

void assigndnaalphabet(Alphabet &alpha) {
  (void)readsymbolmaptext(alpha, dnasymbolmap,
                          static_cast<std::uint32_t>(std::strlen(dnasymbolmap)), "dna");
}

// The upper-case letters and digits of the regular part of the domain are
// exactly the 20 amino-acid letters (as a sorted collection).
bool isproteinalphabet(const Alphabet &alpha) {
  char found[256];
  std::uint32_t numfound = 0;
  std::uint32_t regular =
      alpha.domainsize >= alpha.mappedwildcards ? alpha.domainsize - alpha.mappedwildcards : 0;
  for (std::uint32_t i = 0; i < regular; i++) {
    unsigned char c = alpha.mapdomain[i];
    if (std::isupper(c) != 0 || std::isdigit(c) != 0) {
      found[numfound++] = static_cast<char>(c);
    }
  }
  char expected[21];
  std::memcpy(expected, proteinletters, 21);
  if (numfound != 20) {
    return false;
  }
  std::sort(found, found + numfound);
  std::sort(expected, expected + 20);
  return std::memcmp(found, expected, 20) == 0;
}

bool isdnaalphabet(const Alphabet &alpha) {
  if (isproteinalphabet(alpha) || alpha.mapsize != 5) {
    return false;
  }
  const char *letters = "acgt";
  for (std::uint32_t code = 0; code < 4; code++) {
    unsigned char lower = static_cast<unsigned char>(letters[code]);
    unsigned char upper = static_cast<unsigned char>(std::toupper(lower));
    if (alpha.symbolmap[lower] != code && alpha.symbolmap[upper] != code) {
      return false;
    }
  }
  return true;
}

int cmpalpha(const Alphabet &alpha1, const Alphabet &alpha2) {
  struct Field {
    const char *name;
    std::uint32_t a, b;
  };
  const Field fields[] = {{"domainsize", alpha1.domainsize, alpha2.domainsize},
                          {"mapsize", alpha1.mapsize, alpha2.mapsize},
                          {"mappedwildcards", alpha1.mappedwildcards, alpha2.mappedwildcards},
                          {"undefsymbol", alpha1.undefsymbol, alpha2.undefsymbol}};
  for (const auto &f : fields) {
    if (f.a != f.b) {
      return reporterror(-1, "different alphabets for virtual trees: %s: %lu != %lu", f.name,
                         static_cast<unsigned long>(f.a), static_cast<unsigned long>(f.b));
    }
  }
  for (std::uint32_t code = 0; code < alpha1.mapsize && code < 256; code++) {
    if (alpha1.characters[code] != alpha2.characters[code]) {
      return reporterror(-1, "different alphabets for virtual trees: char[%lu]: %lu != %lu",
                         static_cast<unsigned long>(code),
                         static_cast<unsigned long>(alpha1.characters[code]),
                         static_cast<unsigned long>(alpha2.characters[code]));
    }
  }
  for (std::uint32_t c = 0; c < 256; c++) {
    if (alpha1.symbolmap[c] != alpha2.symbolmap[c]) {
      return reporterror(-1, "different alphabets for virtual trees: symbolmap[%lu]: %lu!=%lu",
                         static_cast<unsigned long>(c),
                         static_cast<unsigned long>(alpha1.symbolmap[c]),
                         static_cast<unsigned long>(alpha2.symbolmap[c]));
    }
  }
  for (std::uint32_t i = 0; i < alpha1.domainsize && i < 256; i++) {
    if (alpha1.mapdomain[i] != alpha2.mapdomain[i]) {
      return reporterror(-1, "different alphabets for virtual trees: mapdomain[%lu]: %c!=%c",
                         static_cast<unsigned long>(i), alpha1.mapdomain[i], alpha2.mapdomain[i]);
    }
  }
  return 0;
}

namespace {

// Printable characters as themselves, others as a backslash and their value.
std::size_t appendshown(char *buffer, std::size_t pos, unsigned char c) {
  if (c >= '!' && c <= '~') {
    buffer[pos++] = static_cast<char>(c);
    return pos;
  }
  return pos + static_cast<std::size_t>(
                   std::sprintf(buffer + pos, "\\%lu", static_cast<unsigned long>(c)));
}

}  // namespace

// One line: the domain, its size, the shown characters of the codes and their
// number. 4096 bytes hold 256 escapes ("\255") on each side.
void showsymbolmap(const Alphabet &alpha, Showverbose showverbose) {
  if (showverbose == nullptr) {
    return;
  }
  char line[4096];
  std::size_t pos = static_cast<std::size_t>(std::sprintf(line, "alphabet \""));
  for (std::uint32_t i = 0; i < alpha.domainsize && i < 256; i++) {
    pos = appendshown(line, pos, alpha.mapdomain[i]);
  }
  pos += static_cast<std::size_t>(std::sprintf(line + pos, "\" (size %lu) mapped to \"",
                                               static_cast<unsigned long>(alpha.domainsize)));
  for (std::uint32_t code = 0; code < alpha.mapsize && code < 256; code++) {
    pos = appendshown(line, pos, getcharacter(alpha, code));
  }
  std::sprintf(line + pos, "\" (size %lu)", static_cast<unsigned long>(alpha.mapsize));
  showverbose(line);
}

}  // namespace ostrelin::engine
