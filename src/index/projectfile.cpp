// The project file of an index: key=value lines in a fixed order.
#include "index/projectfile.hpp"

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/filehandle.hpp"
#include "runtime/paths.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

constexpr const char *prjsuffix = "prj";

// The lines of the file (without newlines), read whole; a cursor walks them
// key by key.
struct Projectlines {
  Trackedarray<char> text;             // all lines, each terminated by '\0'
  Trackedarray<std::uint32_t> starts;  // offset of each line in text, grown by 32
  std::uint32_t current = 0;
  std::uint32_t longestline = 0;

  const char *line() const {
    return current < starts.size() ? text.get() + starts[current] : nullptr;
  }
  void append(const Linebuffer &line) {
    const std::uint32_t textlength = text.size();
    starts.append(32) = textlength;
    text.reserve(textlength + line.length() + 1);
    std::memcpy(text.get() + textlength, line.text(), line.length() + 1);
    text.nextfree = textlength + line.length() + 1;
    if (line.length() > longestline) {
      longestline = line.length();
    }
  }
};

// "key=" followed by a decimal integer read as a signed 32-bit value, the
// whole rest of the line. The value is delivered in *value.
bool parsekeyvalue(const char *line, const char *key, std::int32_t *value) {
  if (line == nullptr) {
    return false;
  }
  std::size_t keylength = std::strlen(key);
  if (std::strncmp(line, key, keylength) != 0 || line[keylength] != '=') {
    return false;
  }
  const char *digits = line + keylength + 1;
  char *end = nullptr;
  errno = 0;
  long parsed = std::strtol(digits, &end, 10);
  if (end == digits || errno != 0) {
    return false;
  }
  *value = static_cast<std::int32_t>(parsed);
  return true;
}

// "dbfile=" or "queryfile=": name, byte length, number of symbols.
bool parsefileline(const char *line, const char *key, char *name, long *filelength,
                   long *numofsymbols) {
  if (line == nullptr) {
    return false;
  }
  std::size_t keylength = std::strlen(key);
  if (std::strncmp(line, key, keylength) != 0 || line[keylength] != '=') {
    return false;
  }
  return std::sscanf(line + keylength + 1, "%s %ld %ld", name, filelength, numofsymbols) == 3;
}

// Reads the lines of indexname.prj that the keys may need: 0, -2 when the
// file cannot be opened or read (message set), -3 when closing fails.
int readprojectlines(const char *indexname, Projectlines &lines) {
  Trackedstring path(makesuffixfilename(indexname, prjsuffix));
  std::FILE *stream = createfilehandle(path.get(), "rb");
  if (stream == nullptr) {
    return -2;
  }
  Openfile file(stream);
  Linebuffer line;
  // The keys need at most this many lines (the file lines, one too many of
  // them, then every key); lines after them are ignored and not read. A line
  // longer than any key line or file name counts as a line of no key.
  const std::uint32_t neededlines = MAXNUMBEROFFILES + 1 + 17;
  const std::uint32_t maxlinelength = 4096;
  while (lines.starts.size() < neededlines) {
    line.clear();
    int rc = readnextline(file.get(), line, maxlinelength);
    if (rc == -2) {
      return -2;
    }
    if (rc != 0 && line.length() == 0 && line.dropped == 0) {
      break;  // the end of the file; a last line without newline is a line too
    }
    if (line.dropped > 0) {
      line.clear();
      line[0] = '\0';
    }
    lines.append(line);
    if (rc != 0) {
      break;
    }
  }
  if (file.close() != 0) {
    return -3;
  }
  return 0;
}

// The keys read in their order: the cursor moves past a key that is there.
struct Projectkeys {
  Projectlines &lines;
  const char *indexname;

  bool required(const char *key, std::int32_t *value) {
    if (!parsekeyvalue(lines.line(), key, value)) {
      return false;
    }
    lines.current++;
    return true;
  }
  int missing(const char *key) const {
    return reporterror(-2, "%s.%s does not contain line defining %s", indexname, prjsuffix, key);
  }
  int illegal(const char *what) const {
    return reporterror(-2, "%s.%s contains illegal line defining %s", indexname, prjsuffix, what);
  }
};

// The file table: database files first, then query files. The symbol count
// of a file becomes the position of the separator after it.
int readfiletable(Projectkeys &keys, Multiseq &ms, std::uint32_t *numofdbfiles) {
  Tracked<char> name(keys.lines.longestline + 1);
  long filelength = 0;
  long numofsymbols = 0;
  for (const char *key : {"dbfile", "queryfile"}) {
    while (parsefileline(keys.lines.line(), key, name.get(), &filelength, &numofsymbols)) {
      if (ms.numoffiles >= MAXNUMBEROFFILES) {
        return reporterror(-2, "%s.%s contains more than %lu dbfile and queryfile lines",
                           keys.indexname, prjsuffix, static_cast<unsigned long>(MAXNUMBEROFFILES));
      }
      std::uint32_t i = ms.numoffiles++;
      ms.allfiles[i] = trackedcopy(name.get());
      ms.filelength[i] = static_cast<std::uint32_t>(filelength);
      ms.markfiles[i] = i == 0 ? static_cast<std::uint32_t>(numofsymbols)
                               : ms.markfiles[i - 1] + 1 + static_cast<std::uint32_t>(numofsymbols);
      if (key[0] == 'q') {
        ms.numofqueryfiles++;
      } else {
        (*numofdbfiles)++;
      }
      keys.lines.current++;
    }
  }
  return 0;
}

// The lengths and counts of the sequences, all required, and the length of
// the queries behind the database's last separator.
int readsequencecounts(Projectkeys &keys, Multiseq &ms, std::uint32_t numofdbfiles) {
  struct Requiredkey {
    const char *key;
    std::uint32_t *field;
  };
  std::uint32_t dbsequences = 0;
  const Requiredkey counts[] = {{"totallength", &ms.totallength},
                                {"specialcharacters", &ms.specialcharacters},
                                {"specialranges", &ms.specialranges},
                                {"lengthofspecialprefix", &ms.lengthofspecialprefix},
                                {"lengthofspecialsuffix", &ms.lengthofspecialsuffix},
                                {"numofsequences", &ms.numofsequences},
                                {"numofdbsequences", &dbsequences},
                                {"numofquerysequences", &ms.numofquerysequences}};
  std::int32_t value = 0;
  for (const auto &k : counts) {
    if (!keys.required(k.key, &value)) {
      return keys.missing(k.key);
    }
    *k.field = static_cast<std::uint32_t>(value);
  }
  if (dbsequences != ms.numofsequences - ms.numofquerysequences) {
    return reporterror(-2, "inconsistent number of sequences: dbseq=%lu, queryseq=%lu, total=%lu",
                       static_cast<unsigned long>(static_cast<std::int32_t>(dbsequences)),
                       static_cast<unsigned long>(ms.numofquerysequences),
                       static_cast<unsigned long>(ms.numofsequences));
  }
  if (ms.numofqueryfiles > 0) {
    std::uint32_t lastdbseparator = numofdbfiles == 0 ? UINT32_MAX : ms.markfiles[numofdbfiles - 1];
    ms.totalquerylength = ms.totallength - lastdbseparator - 1;
  }
  return 0;
}

// The integer size (optional, 32 only) and the byte order (required, the
// machine's).
int readmachinekeys(Projectkeys &keys) {
  std::int32_t value = 0;
  if (keys.required("integersize", &value)) {
    if (value == 64) {
      return reporterror(
          -2, "index was generated for %lu-bit integers while this program uses %lu-bit integers",
          64UL, 32UL);
    }
    if (value != 32) {
      return keys.illegal("the integer size");
    }
  }
  if (!keys.required("littleendian", &value)) {
    return keys.illegal("the endianness");
  }
  if constexpr (std::endian::native == std::endian::little) {
    if (value != 1) {
      return reporterror(-2,
                         "computer has little endian byte order, while index was build on computer "
                         "with big endian byte order");
    }
  } else {
    if (value == 1) {
      return reporterror(-2,
                         "computer has big endian byte order, while index was build on computer "
                         "with little endian byte order");
    }
  }
  return 0;
}

// The keys of the index tables: the longest suffix, the prefix length
// (required), large lcp values, branch depth, the machine's keys, and the
// special index (reverse complement, or a six-frame translation's number).
int readtablekeys(Projectkeys &keys, Virtualtree &vt) {
  std::int32_t value = 0;
  if (keys.required("longest", &value)) {
    vt.longest = static_cast<std::uint32_t>(value);
    vt.longestdefined = true;
  }
  if (!keys.required("prefixlength", &value)) {
    return keys.missing("prefixlength");
  }
  vt.prefixlength = static_cast<std::uint32_t>(value);
  if (keys.required("largelcpvalues", &value)) {
    vt.numoflargelcpvalues = static_cast<std::uint32_t>(value);
  }
  if (keys.required("maxbranchdepth", &value)) {
    vt.maxbranchdepth = static_cast<std::uint32_t>(value);
  }
  if (readmachinekeys(keys) != 0) {
    return -2;
  }
  if (keys.required("specialindex", &value)) {
    if (value < 0) {
      return keys.illegal("special index");
    }
    if (value == 0) {
      vt.rcindex = true;
    } else {
      vt.sixframetransnum = static_cast<std::uint32_t>(value);
    }
  }
  return 0;
}

}  // namespace

int parseprojectfile(Virtualtree &vt, const char *indexname) {
  Projectlines lines;
  if (int rc = readprojectlines(indexname, lines); rc != 0) {
    return rc;
  }
  Projectkeys keys{lines, indexname};
  std::uint32_t numofdbfiles = 0;
  if (readfiletable(keys, vt.multiseq, &numofdbfiles) != 0 ||
      readsequencecounts(keys, vt.multiseq, numofdbfiles) != 0 || readtablekeys(keys, vt) != 0) {
    return -2;
  }
  return 0;
}

}  // namespace ostrelin::engine
