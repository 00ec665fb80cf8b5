// Reading anchors: the whole input into memory (gzip through zlib, which
// passes other files through unchanged), the format from the content or as
// forced, the format's reader, then the lengths of the sequences.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "anchors/anchorparse.hpp"
#include "anchors/readmaf.hpp"
#include "anchors/readmummer.hpp"
#include "anchors/readpaf.hpp"
#include "anchors/readtabular.hpp"

namespace ostrelin {

using namespace anchorparse;

namespace {
struct Formatname {
  Anchorformat format;
  const char *name;
};
constexpr Formatname formatnames[] = {
    {Anchorformat::AUTO, "auto"},     {Anchorformat::PAF, "paf"},
    {Anchorformat::MUMMER, "mummer"}, {Anchorformat::COORDS, "coords"},
    {Anchorformat::BLAST, "blast"},   {Anchorformat::LASTZ, "lastz"},
    {Anchorformat::MAF, "maf"}};

bool alldigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The format of one data line that needs no header.
Anchorformat lineformat(std::string_view line) {
  std::vector<std::string_view> f;
  splittabs(line, f);
  if (f.size() >= 12 && alldigits(f[1]) && alldigits(f[2]) && alldigits(f[3]) &&
      (f[4] == "+" || f[4] == "-") && alldigits(f[6]) && alldigits(f[7]) && alldigits(f[8])) {
    return Anchorformat::PAF;
  }
  double d;
  if (f.size() == 12 && parsedouble(f[2], d) && alldigits(f[3]) && alldigits(f[6]) &&
      alldigits(f[7]) && alldigits(f[8]) && alldigits(f[9])) {
    return Anchorformat::BLAST;
  }
  if (f.size() >= 9 && alldigits(f[0]) && alldigits(f[1]) && alldigits(f[2]) && alldigits(f[3]) &&
      alldigits(f[4]) && alldigits(f[5]) && parsedouble(f[6], d)) {
    return Anchorformat::COORDS;  // show-coords -T -H
  }
  if (f.size() >= 19 && (f[3] == "NUCMER" || f[3] == "PROMER")) {
    return Anchorformat::COORDS;  // show-coords -B
  }
  return Anchorformat::AUTO;
}
}  // namespace

const char *anchorformatname(Anchorformat format) {
  for (const Formatname &f : formatnames) {
    if (f.format == format) {
      return f.name;
    }
  }
  return "unknown";
}

bool parseanchorformat(std::string_view name, Anchorformat &format) {
  for (const Formatname &f : formatnames) {
    if (name == f.name) {
      format = f.format;
      return true;
    }
  }
  return false;
}

Anchorformat detectanchorformat(std::string_view text) {
  Linereader lines(text.substr(0, std::min<std::size_t>(text.size(), 1 << 20)));
  std::string_view line;
  std::uint64_t seen = 0;
  while (lines.next(line) && seen < 64) {
    if (blankline(line)) {
      continue;
    }
    seen++;
    // A data line of a format without a header first: a PAF query may be
    // called "a" or ">".
    const Anchorformat f = lineformat(line);
    if (f != Anchorformat::AUTO) {
      return f;
    }
    if (line.starts_with("##maf") || line.starts_with("a ") || line.starts_with("a\t") ||
        line == "a") {
      return Anchorformat::MAF;
    }
    if (line.starts_with("> ") || line.starts_with(">\t")) {
      return Anchorformat::MUMMER;
    }
    if (line.starts_with("# BLAST") || line.starts_with("# Fields:")) {
      return Anchorformat::BLAST;
    }
    if (line.starts_with("#") && line.find("name1") != std::string_view::npos &&
        line.find("name2") != std::string_view::npos) {
      return Anchorformat::LASTZ;
    }
    if (line == "NUCMER" || line == "PROMER" || line.starts_with("[S1]")) {
      return Anchorformat::COORDS;
    }
    if (line[0] == '#') {
      continue;
    }
    // show-coords -T starts with the two file names on one line.
    if (lines.lineno() == 1) {
      continue;
    }
    return Anchorformat::AUTO;
  }
  return Anchorformat::AUTO;
}

namespace {
// Reads a text kept alive by owner.
int readanchorview(std::shared_ptr<const void> owner, std::string_view text, std::string_view name,
                   const Readoptions &options, Anchorset &set, std::string &message) {
  set = Anchorset{};
  set.filename = std::string(name);
  set.text = text;
  set.textowner = std::move(owner);
  set.format = options.from;
  if (set.format == Anchorformat::AUTO) {
    set.format = detectanchorformat(set.text);
    if (set.format == Anchorformat::AUTO) {
      Linereader lines(set.text);
      std::string_view line;
      while (lines.next(line)) {
        if (!blankline(line)) {
          Parser p(set, options, message);
          return p.fail(lines.lineno(), 1,
                        "not a format read here (PAF, mummer, show-coords, BLAST tabular, "
                        "LASTZ general, MAF): use --from to name it");
        }
      }
      return 0;  // nothing but blank lines: no anchors
    }
  }
  if (set.format != Anchorformat::MAF) {
    // About one anchor a line (MAF takes three or more lines for one): room
    // for as many as lines of the shortest length seen near the start, so
    // the anchors are rarely moved; room never used costs no memory.
    set.anchors.reserve(set.text.size() / shortestline(set.text) + 1);
  }
  Parser parser(set, options, message);
  int rc = 0;
  switch (set.format) {
    case Anchorformat::PAF:
      rc = options.threads > 1 ? readpafranges(parser, options.threads, options.rangebytes)
                               : readpaf(parser);
      break;
    case Anchorformat::MUMMER:
      rc = readmummer(parser);
      break;
    case Anchorformat::COORDS:
      rc = readcoords(parser);
      break;
    case Anchorformat::BLAST:
      rc = readblast(parser);
      break;
    case Anchorformat::LASTZ:
      rc = readlastz(parser);
      break;
    case Anchorformat::MAF:
      rc = readmaf(parser);
      break;
    case Anchorformat::AUTO:
      break;
  }
  if (rc == 0) {
    rc = parser.finish();
  }
  if (rc != 0) {
    set.anchors.clear();
  }
  return rc;
}
}  // namespace

int readanchortext(std::string text, std::string_view name, const Readoptions &options,
                   Anchorset &set, std::string &message) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  const std::string_view view = *owned;
  return readanchorview(std::move(owned), view, name, options, set, message);
}

namespace {
struct Gzcloser {
  void operator()(gzFile f) const { gzclose(f); }
};
using Gzowner = std::unique_ptr<std::remove_pointer_t<gzFile>, Gzcloser>;

// An open descriptor, closed when the owner goes (unless released to zlib).
class Fdowner {
 public:
  explicit Fdowner(int fd) : fd_(fd) {}
  Fdowner(const Fdowner &) = delete;
  Fdowner &operator=(const Fdowner &) = delete;
  ~Fdowner() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A whole input in memory: a mapped file or a string, kept alive by owner.
struct Wholetext {
  std::shared_ptr<const void> owner;
  std::string_view text;
};

// A regular file of size bytes mapped read-only; false when it cannot be
// (an empty file, a file system without mappings), to be read instead. A
// file cut shorter by another program while mapped ends the process with
// SIGBUS on the next read of a lost page: a race with the writer that a
// read would turn into silently half an input.
bool mapwhole(int fd, std::size_t size, Wholetext &whole) {
  if (size == 0) {
    return false;
  }
  void *base = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) {
    return false;
  }
  (void)madvise(base, size, MADV_SEQUENTIAL);
  whole.owner = std::shared_ptr<const void>(
      base, [size](const void *p) { munmap(const_cast<void *>(p), size); });
  whole.text = std::string_view(static_cast<const char *>(base), size);
  return true;
}

// Everything else: through zlib, which passes text that is not gzip through
// unchanged.
int gzwhole(Fdowner &fd, const std::string &shown, std::string &text, std::string &message) {
  Gzowner in(gzdopen(fd.get(), "rb"));
  if (!in) {
    message = "cannot open \"" + shown + "\": " + std::strerror(errno ? errno : ENOMEM);
    return -2;
  }
  fd.release();
  gzbuffer(in.get(), 1 << 18);
  std::size_t used = 0;
  text.resize(1 << 20);
  while (true) {
    if (used == text.size()) {
      text.resize(text.size() * 2);
    }
    const std::size_t want = std::min<std::size_t>(text.size() - used, 1u << 30);
    const int got = gzread(in.get(), text.data() + used, static_cast<unsigned>(want));
    if (got < 0) {
      int code = 0;
      const char *what = gzerror(in.get(), &code);
      message = "cannot read \"" + shown +
                "\": " + (code == Z_ERRNO ? std::string(std::strerror(errno)) : std::string(what));
      return -2;
    }
    if (got == 0) {
      break;
    }
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  return 0;
}

// The whole of a file or of standard input: a regular file without gzip's
// magic bytes is mapped, anything else read through zlib.
int readwhole(const std::string &path, Wholetext &whole, std::string &message) {
  const bool standardinput = path == "-";
  const std::string shown = standardinput ? "standard input" : path;
  Fdowner fd(standardinput ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    message = "cannot open \"" + shown + "\": " + std::strerror(errno);
    return -2;
  }
  struct stat st;
  unsigned char magic[2];
  if (!standardinput && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      !(pread(fd.get(), magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b) &&
      mapwhole(fd.get(), static_cast<std::size_t>(st.st_size), whole)) {
    return 0;
  }
  auto text = std::make_shared<std::string>();
  const int rc = gzwhole(fd, shown, *text, message);
  if (rc == 0) {
    whole.text = *text;
    whole.owner = std::move(text);
  }
  return rc;
}
}  // namespace

int readanchors(const std::string &path, const Readoptions &options, Anchorset &set,
                std::string &message) {
  Wholetext whole;
  const int rc = readwhole(path, whole, message);
  if (rc != 0) {
    set = Anchorset{};
    return rc;
  }
  return readanchorview(std::move(whole.owner), whole.text, path, options, set, message);
}

int readsizes(const std::string &path, std::vector<Sequence> &sizes, std::string &message) {
  Wholetext whole;
  int rc = readwhole(path, whole, message);
  if (rc != 0) {
    return rc;
  }
  const std::string_view text = whole.text;
  Anchorset set;
  set.filename = path;
  Readoptions options;
  Parser parser(set, options, message);
  sizes.clear();
  Linereader lines(text);
  std::string_view line;
  std::vector<std::string_view> fields;
  while (lines.next(line)) {
    if (blankline(line) || line[0] == '#') {
      continue;
    }
    splitblanks(line, fields);
    if (fields.size() < 2) {
      return parser.fail(lines.lineno(), fields.size() + 1, "a name and a length expected");
    }
    std::uint64_t length;
    if (parser.count(lines.lineno(), 2, fields[1], length) != 0) {
      return -1;
    }
    sizes.push_back(Sequence{std::string(fields[0]), length, true});
  }
  return 0;
}

}  // namespace ostrelin
