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
#include "runtime/hugepages.hpp"

namespace ostrelin {
namespace anchorparse {

void splittabs(std::string_view line, std::vector<std::string_view> &fields) {
  // A byte loop: fields are short, and a search call for each costs more.
  fields.clear();
  const char *p = line.data();
  const char *const end = p + line.size();
  const char *start = p;
  for (; p != end; p++) {
    if (*p == '\t') {
      fields.emplace_back(start, static_cast<std::size_t>(p - start));
      start = p + 1;
    }
  }
  fields.emplace_back(start, static_cast<std::size_t>(end - start));
}

void splitblanks(std::string_view line, std::vector<std::string_view> &fields) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      i++;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      i++;
    }
    if (i > start) {
      fields.push_back(line.substr(start, i - start));
    }
  }
}

bool parseunsignedlong(std::string_view field, std::uint64_t &value) {
  if (field.empty() || field[0] < '0' || field[0] > '9') {
    return false;
  }
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

bool parsesigned(std::string_view field, std::int64_t &value) {
  if (field.empty()) {
    return false;
  }
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

bool parsedouble(std::string_view field, double &value) {
  if (field.empty()) {
    return false;
  }
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

bool blankline(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool cigarlengths(std::string_view cigar, std::uint64_t &tlength, std::uint64_t &qlength) {
  tlength = 0;
  qlength = 0;
  std::size_t i = 0;
  if (cigar.empty()) {
    return false;
  }
  while (i < cigar.size()) {
    std::uint64_t n = 0;
    const std::size_t start = i;
    while (i < cigar.size() && cigar[i] >= '0' && cigar[i] <= '9') {
      if (n > (std::uint64_t{1} << 40)) {
        return false;
      }
      n = n * 10 + static_cast<std::uint64_t>(cigar[i] - '0');
      i++;
    }
    if (i == start) {
      n = 1;
    }
    if (i == cigar.size() || n == 0) {
      return false;
    }
    switch (cigar[i]) {
      case 'M':
      case '=':
      case 'X':
        tlength += n;
        qlength += n;
        break;
      case 'D':
        tlength += n;
        break;
      case 'I':
        qlength += n;
        break;
      default:
        return false;
    }
    i++;
  }
  return true;
}

Parser::Parser(Anchorset &set_, const Readoptions &options_, std::string &message_)
    : set(set_), options(options_), message(message_) {}

int Parser::badposition(std::uint64_t lineno, std::size_t column, std::string_view field,
                        bool allowfull) {
  std::uint64_t value;
  if (!parseunsigned(field, value)) {
    return fail(lineno, column, "not a position: \"%.*s\"", static_cast<int>(field.size()),
                field.data());
  }
  const std::uint64_t limit = std::uint64_t{UINT32_MAX} + (allowfull ? 1 : 0);
  return fail(lineno, column, "position %" PRIu64 " beyond %" PRIu64, value, limit);
}

int Parser::badcount(std::uint64_t lineno, std::size_t column, std::string_view field) {
  return fail(lineno, column, "not a non-negative integer: \"%.*s\"",
              static_cast<int>(field.size()), field.data());
}

int Parser::number(std::uint64_t lineno, std::size_t column, std::string_view field,
                   double &value) {
  if (!parsedouble(field, value)) {
    return fail(lineno, column, "not a number: \"%.*s\"", static_cast<int>(field.size()),
                field.data());
  }
  return 0;
}

std::uint32_t Parser::Nametable::lookupslow(std::string_view name,
                                            std::vector<Sequence> &sequences) {
  if (auto it = index_.find(name); it != index_.end()) {
    return it->second;
  }
  const auto i = static_cast<std::uint32_t>(sequences.size());
  index_.emplace(std::string(name), i);
  sequences.push_back(Sequence{std::string(name), 0, false});
  return i;
}

namespace {

int setlength(Parser &parser, Sequence &sequence, std::uint64_t length, std::uint64_t lineno,
              std::size_t column) {
  if (length > std::uint64_t{UINT32_MAX} + 1) {
    return parser.fail(lineno, column, "length %" PRIu64 " of \"%s\" beyond 2^32", length,
                       sequence.name.c_str());
  }
  if (sequence.lengthknown && sequence.length != length) {
    return parser.fail(lineno, column,
                       "length %" PRIu64 " of \"%s\" differs from %" PRIu64 " given before", length,
                       sequence.name.c_str(), sequence.length);
  }
  sequence.length = length;
  sequence.lengthknown = true;
  return 0;
}
}  // namespace

int Parser::targetlength(std::uint32_t t, std::uint64_t length, std::uint64_t lineno,
                         std::size_t column) {
  return setlength(*this, set.targets[t], length, lineno, column);
}

int Parser::querylength(std::uint32_t q, std::uint64_t length, std::uint64_t lineno,
                        std::size_t column) {
  return setlength(*this, set.queries[q], length, lineno, column);
}

int Parser::add(Anchor anchor, std::uint64_t tstart, std::uint64_t tend, std::uint64_t qstart,
                std::uint64_t qend, bool rcquery, std::size_t column) {
  if (tstart > tend || qstart > qend) {
    return fail(anchor.lineno, column, "empty or reversed interval");
  }
  if (tend > UINT32_MAX || qend > UINT32_MAX) {
    return fail(anchor.lineno, column, "position beyond %" PRIu32, UINT32_MAX);
  }
  const Sequence &t = set.targets[anchor.target];
  const Sequence &q = set.queries[anchor.query];
  if (t.lengthknown && tend >= t.length) {
    return fail(anchor.lineno, column, "end %" PRIu64 " beyond the length %" PRIu64 " of \"%s\"",
                tend + 1, t.length, t.name.c_str());
  }
  if (q.lengthknown && qend >= q.length) {
    return fail(anchor.lineno, column, "end %" PRIu64 " beyond the length %" PRIu64 " of \"%s\"",
                qend + 1, q.length, q.name.c_str());
  }
  if (rcquery && q.lengthknown) {
    const std::uint64_t s = q.length - 1 - qend;
    qend = q.length - 1 - qstart;
    qstart = s;
    rcquery = false;
  }
  anchor.tstart = static_cast<std::uint32_t>(tstart);
  anchor.tend = static_cast<std::uint32_t>(tend);
  anchor.qstart = static_cast<std::uint32_t>(qstart);
  anchor.qend = static_cast<std::uint32_t>(qend);
  if (rcquery) {
    deferred_.push_back(static_cast<std::uint32_t>(set.anchors.size()));
  }
  if (anchor.target >= tmax_.size()) {
    tmax_.resize(set.targets.size(), 0);
  }
  if (anchor.query >= qmax_.size()) {
    qmax_.resize(set.queries.size(), 0);
  }
  tmax_[anchor.target] = std::max(tmax_[anchor.target], tend + 1);
  qmax_[anchor.query] = std::max(qmax_[anchor.query], qend + 1);
  set.anchors.push_back(std::move(anchor));
  return 0;
}

int Parser::finish() {
  // A sizes file fills in lengths the input does not give.
  std::unordered_map<std::string_view, std::uint64_t> sizes;
  for (const Sequence &s : options.sizes) {
    sizes[s.name] = s.length;
  }
  auto apply = [&](std::vector<Sequence> &sequences) {
    for (Sequence &s : sequences) {
      auto it = sizes.find(s.name);
      if (!s.lengthknown && it != sizes.end()) {
        s.length = it->second;
        s.lengthknown = true;
      }
    }
  };
  apply(set.targets);
  apply(set.queries);
  tmax_.resize(set.targets.size(), 0);
  qmax_.resize(set.queries.size(), 0);
  auto check = [&](std::vector<Sequence> &sequences, const std::vector<std::uint64_t> &max,
                   bool isquery) {
    for (std::size_t i = 0; i < sequences.size(); i++) {
      Sequence &s = sequences[i];
      if (!s.lengthknown) {
        s.length = max[i];
        continue;
      }
      if (max[i] > s.length) {
        for (const Anchor &a : set.anchors) {
          const std::uint64_t end = isquery ? a.qend : a.tend;
          if ((isquery ? a.query : a.target) == i && end >= s.length) {
            return fail(a.lineno, 1, "end %" PRIu64 " beyond the length %" PRIu64 " of \"%s\"",
                        end + 1, s.length, s.name.c_str());
          }
        }
      }
    }
    return 0;
  };
  if (check(set.targets, tmax_, false) != 0 || check(set.queries, qmax_, true) != 0) {
    return -1;
  }
  for (std::uint32_t i : deferred_) {
    Anchor &a = set.anchors[i];
    const std::uint64_t length = set.queries[a.query].length;
    const std::uint32_t s = static_cast<std::uint32_t>(length - 1 - a.qend);
    a.qend = static_cast<std::uint32_t>(length - 1 - a.qstart);
    a.qstart = s;
  }
  return 0;
}

}  // namespace anchorparse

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
// The length of the shortest of the first lines with their newlines, at
// least 16 bytes.
std::size_t shortestline(std::string_view text) {
  Linereader lines(text.substr(0, std::min<std::size_t>(text.size(), 1 << 16)));
  std::string_view line;
  std::size_t shortest = SIZE_MAX;
  while (lines.next(line)) {
    shortest = std::min(shortest, line.size() + 1);
  }
  return std::max<std::size_t>(shortest, 16);
}
}  // namespace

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
    engine::advisehugepages(set.anchors.data(), set.anchors.capacity() * sizeof(Anchor));
  }
  Parser parser(set, options, message);
  int rc = 0;
  switch (set.format) {
    case Anchorformat::PAF:
      rc = readpaf(parser);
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
