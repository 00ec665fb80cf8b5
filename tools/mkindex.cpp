// mkindex: writes the sequence part of an index (project file, alphabet,
// tis, ois, ssp, des, sds) from sequence files, in exactly the format that
// mapvirtualtree reads. No suffix sorting: the other tables are not written.
//
//   mkindex [-dna | -protein | -smap file | -al2 symbols] [-specialindex n]
//           -indexname name file...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "index/alphabet.hpp"
#include "index/multiseq.hpp"
#include "index/seqfiles.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/paths.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

// Turns sequence files into the sequence tables of an index. main collects the options in a
// Settings record and passes it to writeindex with the remaining arguments as file names.
// writeindex sets up the alphabet, reads the files into a Multiseq and writes the project file
// first, then the alphabet and the tables, through writetable. A failing step returns a nonzero
// code and leaves its text in the error buffer, which main prints. The Multiseq is released on
// every way out once it has been initialised.
constexpr const char *dnamap = "aA\ncC\ngG\ntTuU\nnsywrkvbdhmNSYWRKVBDHM\n";
constexpr const char *proteinmap =
    "L\nV\nI\nF\nK\nR\nE\nD\nA\nG\nS\nT\nN\nQ\nY\nW\nP\nH\nM\nC\nXUBZJO*-\n";

int usage(const char *prog) {
  std::fprintf(stderr,
               "Usage: %s [-dna | -protein | -smap file | -al2 symbols] [-specialindex n] "
               "-indexname name file...\n",
               prog);
  return 1;
}

// Writes bytes to indexname.suffix through a registered stream: 0 or -1.
int writetable(const char *indexname, const char *suffix, const void *data, std::size_t size) {
  Trackedstring path(makesuffixfilename(indexname, suffix));
  std::FILE *stream = createfilehandle(path.get(), "wb");
  if (stream == nullptr) {
    return -1;
  }
  Openfile file(stream);
  // An empty table skips the write, but its file has been created all the same.
  if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) {
    return reporterror(-1, "cannot write file \"%s\"", path.get());
  }
  // Buffered bytes may reach the disk only on closing, so the result of close decides whether the
  // table was written.
  return file.close();
}

// Entries of 32-bit tables are written little endian whatever the host.
int writeuint32table(const char *indexname, const char *suffix, const std::uint32_t *values,
                     std::uint32_t n) {
  std::string bytes(static_cast<std::size_t>(n) * 4, '\0');
  for (std::uint32_t i = 0; i < n; i++) {
    for (int b = 0; b < 4; b++) {
      // Shifting the value, not copying its memory, fixes the byte order: 258 becomes the bytes 2,
      // 1, 0, 0.
      bytes[i * 4 + static_cast<std::size_t>(b)] = static_cast<char>((values[i] >> (8 * b)) & 0xff);
    }
  }
  return writetable(indexname, suffix, bytes.data(), bytes.size());
}

// Among -dna, -protein and -smap the last one given wins, as each replaces symbolmaptext. Once al2
// is set it takes precedence over them, wherever it stands among the options.
struct Settings {
  std::string symbolmaptext = dnamap;  // written as al1 unless al2 is set
  std::string al2symbols;
  bool al2 = false;
  long specialindex = -1;  // -1: no line
  const char *indexname = nullptr;
  int firstfile = 0;
};

int readfiletext(const char *path, std::string *text) {
  std::FILE *stream = createfilehandle(path, "rb");
  if (stream == nullptr) {
    return -1;
  }
  Openfile file(stream);
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    // Appends exactly the n bytes read, so a short last chunk and zero bytes come through
    // unchanged. Text already in the string stays in front.
    text->append(chunk, n);
  }
  return file.close();
}

// The index alphabet as the loader will see it.
int indexalphabet(const Settings &s, Alphabet *alpha) {
  if (s.al2) {
    *alpha = Alphabet{};
    for (auto &code : alpha->symbolmap) {
      code = UNDEFCHAR;
    }
    for (std::size_t i = 0; i < s.al2symbols.size(); i++) {
      auto c = static_cast<unsigned char>(s.al2symbols[i]);
      // The place of a symbol is its code: with "ACGT", A gets 0 and T gets 3, and characters not
      // listed keep UNDEFCHAR. The cast to unsigned char above keeps characters beyond 127 from
      // becoming negative indexes.
      alpha->symbolmap[c] = static_cast<std::uint32_t>(i);
      alpha->characters[i] = c;
      alpha->mapdomain[i] = c;
    }
    alpha->domainsize = alpha->mapsize = static_cast<std::uint32_t>(s.al2symbols.size());
    return 0;
  }
  return readsymbolmaptext(*alpha, s.symbolmaptext.data(),
                           static_cast<std::uint32_t>(s.symbolmaptext.size()), "symbol map");
}

int writeindex(const Settings &s, int numoffiles, char **files) {
  if (numoffiles < 1 || static_cast<std::uint32_t>(numoffiles) > MAXNUMBEROFFILES) {
    return reporterror(-1, "need between 1 and %lu sequence files",
                       static_cast<unsigned long>(MAXNUMBEROFFILES));
  }
  Alphabet alpha;
  if (indexalphabet(s, &alpha) != 0) {
    return -1;
  }
  Multiseq ms;
  initmultiseq(ms);
  for (int i = 0; i < numoffiles; i++) {
    // In the project file a blank separates the name from the two numbers after it, so a name with
    // white space could not be read back unambiguously.
    if (std::strpbrk(files[i], " \t\n") != nullptr) {
      freemultiseq(ms);
      return reporterror(-1, "file name \"%s\" contains white space", files[i]);
    }
    ms.allfiles[i] = trackedcopy(files[i]);
  }
  ms.numoffiles = static_cast<std::uint32_t>(numoffiles);
  int rc = readmultiplefiles(true, false, nullptr, alpha, ms.numoffiles, ms, nullptr);
  if (rc == 0) {
    rc = readinputcharacters(filenametable(ms).data(), ms.numoffiles, ms.oistab, nullptr);
  }
  if (rc != 0) {
    freemultiseq(ms);
    return -1;
  }
  // The project file: one dbfile line per file with its number of symbols.
  std::string prj;
  char line[1024];
  for (std::uint32_t i = 0; i < ms.numoffiles; i++) {
    // markfiles holds the position of the separator behind a file, which belongs to neither
    // neighbour. With files of 10 and 5 symbols the mark is 10 and the total length 16: the first
    // spans 0 to 10, the second 11 to 16, giving 10 and 5.
    std::uint32_t start = i == 0 ? 0 : ms.markfiles[i - 1] + 1;
    std::uint32_t end = i + 1 == ms.numoffiles ? ms.totallength : ms.markfiles[i];
    std::snprintf(line, sizeof line, "dbfile=%s %lu %lu\n", ms.allfiles[i].get(),
                  static_cast<unsigned long>(ms.filelength[i]),
                  static_cast<unsigned long>(end - start));
    prj += line;
  }
  // The lines are written in this order. The entries integersize and littleendian are constants,
  // not properties of the host, because writeuint32table produces that layout everywhere.
  const struct {
    const char *key;
    std::uint32_t value;
  } counts[] = {{"totallength", ms.totallength},
                {"specialcharacters", ms.specialcharacters},
                {"specialranges", ms.specialranges},
                {"lengthofspecialprefix", ms.lengthofspecialprefix},
                {"lengthofspecialsuffix", ms.lengthofspecialsuffix},
                {"numofsequences", ms.numofsequences},
                {"numofdbsequences", ms.numofsequences},
                {"numofquerysequences", 0},
                {"prefixlength", 0},
                {"largelcpvalues", 0},
                {"maxbranchdepth", 0},
                {"integersize", 32},
                {"littleendian", 1}};
  for (const auto &c : counts) {
    std::snprintf(line, sizeof line, "%s=%lu\n", c.key, static_cast<unsigned long>(c.value));
    prj += line;
  }
  if (s.specialindex >= 0) {
    std::snprintf(line, sizeof line, "specialindex=%ld\n", s.specialindex);
    prj += line;
  }
  rc = writetable(s.indexname, "prj", prj.data(), prj.size());
  if (rc == 0) {
    if (s.al2) {
      // One byte with the number of symbols comes first, then the symbols: "ACGT" makes a file of
      // five bytes.
      std::string al2(1, static_cast<char>(s.al2symbols.size() & 0xff));
      al2 += s.al2symbols;
      rc = writetable(s.indexname, "al2", al2.data(), al2.size());
    } else {
      rc = writetable(s.indexname, "al1", s.symbolmaptext.data(), s.symbolmaptext.size());
    }
  }
  // From here on each table is written only while rc is 0, so the first failure is the one
  // reported. Files written before it stay on disk.
  if (rc == 0) {
    rc = writetable(s.indexname, "tis", ms.tistab, ms.totallength);
  }
  if (rc == 0) {
    rc = writetable(s.indexname, "ois", ms.oistab, ms.totallength);
  }
  // There is one separator fewer than sequences. A single sequence has none, and then no ssp file
  // is created.
  if (rc == 0 && ms.numofsequences > 1) {
    rc = writeuint32table(s.indexname, "ssp", ms.ssptab, ms.numofsequences - 1);
  }
  if (rc == 0) {
    rc = writetable(s.indexname, "des", ms.destab, ms.destablength);
  }
  if (rc == 0) {
    // One entry more than there are sequences: three sequences give four entries, or 16 bytes.
    rc = writeuint32table(s.indexname, "sds", ms.sdstab, ms.numofsequences + 1);
  }
  freemultiseq(ms);
  return rc;
}

}  // namespace

int main(int argc, char *argv[]) {
  Settings s;
  int i = 1;
  // Options end at the first argument without a leading dash; it and all that follow are taken as
  // sequence files.
  for (; i < argc && argv[i][0] == '-'; i++) {
    std::string opt = argv[i];
    // An option that lacks its value matches no branch below and ends in the usage text.
    bool hasvalue = i + 1 < argc;
    if (opt == "-dna") {
      s.symbolmaptext = dnamap;
    } else if (opt == "-protein") {
      s.symbolmaptext = proteinmap;
    } else if (opt == "-smap" && hasvalue) {
      // readfiletext appends, so the default map has to be removed first.
      s.symbolmaptext.clear();
      if (readfiletext(argv[++i], &s.symbolmaptext) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], errormessagebuffer());
        return 1;
      }
    } else if (opt == "-al2" && hasvalue) {
      s.al2 = true;
      s.al2symbols = argv[++i];
    } else if (opt == "-specialindex" && hasvalue) {
      s.specialindex = std::strtol(argv[++i], nullptr, 10);
    } else if (opt == "-indexname" && hasvalue) {
      s.indexname = argv[++i];
    } else {
      return usage(argv[0]);
    }
  }
  if (s.indexname == nullptr || i >= argc) {
    return usage(argv[0]);
  }
  if (writeindex(s, argc - i, argv + i) != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0], errormessagebuffer());
    return 1;
  }
  // Reached only after writeindex has succeeded and released its Multiseq; the failing paths
  // return before these checks.
  checkspaceleak();
  checkmemorymaps();
  checkfilehandles();
  return 0;
}
