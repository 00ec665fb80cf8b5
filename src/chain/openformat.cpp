#include "chain/openformat.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/hugepages.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/linereader.hpp"
#include "runtime/threads.hpp"

namespace ostrelin::engine {

namespace {

inline bool isblank_c(unsigned char c) {
  // isspace in the C locale; a newline never occurs inside a line
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isdigit_c(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads an integer at cur as "%ld" would (optional sign, then digits) and
// moves past it. False when there is none, when it is negative, or when it
// does not fit a 32-bit position.
inline bool readnonnegative(const unsigned char *&cur, const unsigned char *end,
                            std::uint32_t &value) {
  bool negative = false;
  if (cur < end && (*cur == '+' || *cur == '-')) {
    negative = *cur == '-';
    cur++;
  }
  if (cur >= end || !isdigit_c(*cur)) {
    return false;
  }
  std::uint64_t v = 0;
  if (end - cur >= 8) {
    // Eight characters at once: t holds the digit values where the bytes are
    // digits; a byte is no digit when its high nibble is set after the xor, or
    // when adding 6 carries into bit 4 (values 10 to 15). A carry out of a
    // non-digit byte only disturbs later bytes, and only the first non-digit
    // counts.
    std::uint64_t chunk;
    std::memcpy(&chunk, cur, 8);
    const std::uint64_t t = chunk ^ 0x3030303030303030ull;
    const std::uint64_t nondigit =
        (t & 0xF0F0F0F0F0F0F0F0ull) | ((t + 0x0606060606060606ull) & 0x1010101010101010ull);
    const int length = nondigit != 0 ? __builtin_ctzll(nondigit) >> 3 : 8;
    // Right-align the digits: the bytes shifted in are leading zeros.
    std::uint64_t d = length == 8 ? t : t << (8 * (8 - length));
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;    // pairs of digits
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;  // groups of four
    v = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;        // all eight
    cur += length;
  }
  // The rest (or all of a number near the end of the line), one digit at a
  // time; values beyond 32 bits stick just above the limit.
  while (cur < end && isdigit_c(*cur)) {
    v = v * 10 + (*cur - '0');
    if (v > UINT32_MAX) {
      v = std::uint64_t{UINT32_MAX} + 1;
    }
    cur++;
  }
  if (v > UINT32_MAX || (negative && v != 0)) {
    return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

// The weight w * value truncated toward zero, when the 32-bit weight of a
// fragment holds it (so that no chain score can leave 64 bits); false for a
// value outside that range, infinity and NaN.
inline bool truncweight(double value, std::int32_t &weight) {
  const double truncated = std::trunc(value);
  if (!(truncated >= static_cast<double>(INT32_MIN) &&
        truncated <= static_cast<double>(INT32_MAX))) {
    return false;
  }
  weight = static_cast<std::int32_t>(truncated);
  return true;
}

}  // namespace

int parseopenformatline(std::string_view line, double weightfactor, Fragment &fragment,
                        const char *&reason, std::uint32_t &column) {
  if (!line.empty() && line[0] == '#') {
    return 1;
  }
  auto *cur = reinterpret_cast<const unsigned char *>(line.data());
  const unsigned char *end = cur + line.size();
  std::uint32_t values[5];
  std::uint32_t c = 0;
  while (cur < end && c < 5) {
    while (cur < end && isblank_c(*cur)) {
      cur++;
    }
    if (!readnonnegative(cur, end, values[c])) {
      reason = "cannot read positive integer";
      column = c;
      return -1;
    }
    c++;
  }
  column = c;
  return makefragment(values, c, weightfactor, fragment, reason);
}

int makefragment(const std::uint32_t *values, std::uint32_t count, double weightfactor,
                 Fragment &fragment, const char *&reason) {
  if (count < 4) {
    reason = "not enough integers: there must be at least four";
    return -1;
  }
  if (values[0] > values[1]) {
    reason = "startpos1 > endpos1";
    return -1;
  }
  if (values[2] > values[3]) {
    reason = "startpos2 > endpos2";
    return -1;
  }
  fragment.startpos1 = values[0];
  fragment.endpos1 = values[1];
  fragment.startpos2 = values[2];
  fragment.endpos2 = values[3];
  double raw;
  if (count == 5) {
    raw = static_cast<double>(values[4]);
  } else {
    std::int64_t len1 = static_cast<std::int64_t>(values[1]) - values[0] + 1;
    std::int64_t len2 = static_cast<std::int64_t>(values[3]) - values[2] + 1;
    raw = static_cast<double>(3 * std::min(len1, len2) - std::max(len1, len2));
  }
  if (!truncweight(weightfactor * raw, fragment.weight)) {
    reason = "weight out of range";
    return -2;
  }
  fragment.firstinchain = 0;
  fragment.previousinchain = 0;
  fragment.score = 0;
  return 0;
}

void Piecewiseline::feed(std::string_view piece) {
  for (const char ch : piece) {
    const auto c = static_cast<unsigned char>(ch);
    if (state_ == State::start) {
      if (c == '#') {
        state_ = State::done;  // a comment
        comment_ = true;
        return;
      }
      state_ = State::between;
    }
    switch (state_) {
      case State::done:
      case State::failed:
        return;  // the rest of the line does not matter
      case State::start:
      case State::between:
        if (isblank_c(c)) {
          skipped_ = true;
        } else {
          startnumber(c);
        }
        break;
      case State::sign:
        if (isdigit_c(c)) {
          value_ = c - '0';
          state_ = State::digits;
        } else {
          fail("cannot read positive integer");
        }
        break;
      case State::digits:
        if (isdigit_c(c)) {
          value_ = std::min<std::uint64_t>(value_ * 10 + (c - '0'), std::uint64_t{UINT32_MAX} + 1);
        } else if (endnumber()) {
          // The next number begins right here, or after white space.
          if (isblank_c(c)) {
            skipped_ = true;
          } else {
            startnumber(c);
          }
        }
        break;
    }
  }
}

void Piecewiseline::startnumber(unsigned char c) {
  // Reading starts at a non-blank character: a sign or a digit, else no number.
  skipped_ = false;
  negative_ = false;
  if (c == '+' || c == '-') {
    negative_ = c == '-';
    state_ = State::sign;
  } else if (isdigit_c(c)) {
    value_ = c - '0';
    state_ = State::digits;
  } else {
    fail("cannot read positive integer");
  }
}

bool Piecewiseline::endnumber() {
  if (value_ > UINT32_MAX || (negative_ && value_ != 0)) {
    fail("cannot read positive integer");
    return false;
  }
  values_[count_++] = static_cast<std::uint32_t>(value_);
  skipped_ = false;
  state_ = count_ == 5 ? State::done : State::between;
  return state_ == State::between;
}

void Piecewiseline::fail(const char *reason) {
  reason_ = reason;
  state_ = State::failed;
}

int Piecewiseline::finish(double weightfactor, Fragment &fragment, const char *&reason,
                          std::uint32_t &column) {
  if (comment_) {
    return 1;
  }
  // The end of the line: a number in progress ends; a sign, or white space
  // where the next number should begin, is no number.
  if (state_ == State::digits) {
    (void)endnumber();
  } else if (state_ == State::sign || (state_ == State::between && skipped_)) {
    fail("cannot read positive integer");
  }
  column = count_;
  if (state_ == State::failed) {
    reason = reason_;
    return -1;
  }
  return makefragment(values_, count_, weightfactor, fragment, reason);
}

namespace {

constexpr std::size_t blockbytes = std::size_t{64} << 10;

// The lines of the input (its newlines, and a last line without one), taken
// from samples of it instead of a reading of its own. An input of at most
// 64 kB is sampled whole and counted exactly (exact is set); a larger one is
// sampled in 16 windows of 4 kB spread over it, and their lines scaled to its
// size. 0 when the size is not known.
std::uint64_t estimatelines(Inputfile &input, bool &exact) {
  constexpr std::size_t windows = 16, windowbytes = 4096;
  const std::uint64_t size = input.size();
  const auto buffer = std::make_unique_for_overwrite<char[]>(windows * windowbytes);
  exact = size <= windows * windowbytes;
  if (exact) {
    const std::string_view whole =
        input.head(std::span<char>(buffer.get(), static_cast<std::size_t>(size)));
    const auto lines = static_cast<std::uint64_t>(std::count(whole.begin(), whole.end(), '\n'));
    return lines + (!whole.empty() && whole.back() != '\n' ? 1 : 0);
  }
  std::uint64_t newlines = 0, sampled = 0;
  for (std::size_t i = 0; i < windows; i++) {
    const std::uint64_t offset = (size - windowbytes) * i / (windows - 1);
    const std::string_view window =
        input.sample(offset, std::span<char>(buffer.get() + i * windowbytes, windowbytes));
    newlines += static_cast<std::uint64_t>(std::count(window.begin(), window.end(), '\n'));
    sampled += window.size();
  }
  if (sampled == 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(static_cast<double>(newlines) *
                                    (static_cast<double>(size) / static_cast<double>(sampled)));
}

// Fragments in an anonymous mapping of their own, untracked: the array of a
// range parsed on a thread of its own (tracked memory counts in the run of
// the thread that allocates it). Grown by moving the mapping, not by copying;
// its front can be given back while it is copied away.
class Pagearray {
 public:
  Pagearray() = default;
  Pagearray(const Pagearray &) = delete;
  Pagearray &operator=(const Pagearray &) = delete;
  ~Pagearray() { reset(); }
  Fragment *data() const { return static_cast<Fragment *>(base_); }
  std::size_t size() const { return size_; }
  // Room for cells fragments in all: false when the memory cannot be had.
  bool reserve(std::size_t cells) {
    const std::size_t bytes = (cells * sizeof(Fragment) + 4095) / 4096 * 4096;
    if (bytes <= bytes_) {
      return true;
    }
    void *moved = base_ == nullptr ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : mremap(base_, bytes_, bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
      return false;
    }
    base_ = moved;
    bytes_ = bytes;
    advisehugepages(base_, bytes_);
    return true;
  }
  // The next cell, when there is room for it (else null: reserve first).
  Fragment *next() const {
    return (size_ + 1) * sizeof(Fragment) <= bytes_ ? data() + size_ : nullptr;
  }
  void push() { size_++; }
  // Gives back the whole pages below the first cells fragments.
  void releasefront(std::size_t cells) {
    const std::size_t bytes = cells * sizeof(Fragment) / 4096 * 4096;
    if (bytes > 0) {
      (void)madvise(base_, bytes, MADV_DONTNEED);
    }
  }
  void reset() {
    if (base_ != nullptr) {
      (void)munmap(base_, bytes_);
    }
    base_ = nullptr;
    bytes_ = 0;
    size_ = 0;
  }

 private:
  void *base_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t size_ = 0;
};

// A range of the input [from, to) parsed on a thread of its own: its
// fragments, its lines. failed: a line did not parse, reading failed or
// memory ran short; the range is then read again by the thread of the run,
// whose reading names the first fault as a reading from the start would.
struct Parsedrange {
  std::uint64_t from = 0, to = 0;
  Pagearray fragments;
  std::uint64_t lines = 0;
  bool failed = false;
};

// The fragments of one input as its lines come: the array, sized from samples
// of the input, grown when full and cut to the count of the lines at the end.
class Fragmentcollector {
 public:
  Fragmentcollector(Trackedarray<Fragment> &fragments, const char *matchfile, double weightfactor,
                    std::uint32_t maxfragments, std::uint64_t size)
      : fragments_(fragments),
        matchfile_(matchfile),
        weightfactor_(weightfactor),
        maxfragments_(maxfragments),
        size_(size) {}

  // Sizes the array from samples of input: exactly for a small input, 3 %
  // above the estimate for a larger one, so that a growth (a reallocation,
  // which may copy) is rare; the excess, never written, is given back by cut.
  void reserve(Inputfile &input) {
    bool exact = false;
    if (const std::uint64_t lines = estimatelines(input, exact); lines > 0) {
      estimate_ = exact ? lines : lines + lines / 32;
      growto(estimate_);
    }
  }
  // The lines expected in all (0 when not known).
  std::uint64_t estimate() const { return estimate_; }

  // Appends the fragments of a range parsed elsewhere, which follows the
  // lines read so far: false, with nothing appended, when they would pass
  // maxfragments (a reading of the range names the line).
  bool append(Parsedrange &range) {
    const std::uint64_t count = range.fragments.size();
    if (fragments_.nextfree + count > maxfragments_) {
      return false;
    }
    linenum_ += range.lines;
    consumed_ += std::min(range.to, std::max(size_, range.from)) - range.from;
    if (fragments_.nextfree + count > fragments_.allocated) {
      grow(fragments_.nextfree + count);
    }
    // In steps of 2 MB, each given back once copied: the copy costs no
    // more memory than a step.
    constexpr std::size_t step = (std::size_t{2} << 20) / sizeof(Fragment);
    for (std::size_t done = 0; done < count; done += step) {
      const std::size_t n = std::min<std::size_t>(step, count - done);
      std::memcpy(fragments_.get() + fragments_.nextfree + done, range.fragments.data() + done,
                  n * sizeof(Fragment));
      range.fragments.releasefront(done + n);
    }
    fragments_.nextfree += static_cast<std::uint32_t>(count);
    return true;
  }

  // One piece of the input, as the line reader hands it over: 0 or the error.
  int online(std::string_view text, Linepart part) {
    int rc = 0;
    switch (part) {
      case Linepart::whole:
        rc = takeline([&](Fragment &f, const char *&reason, std::uint32_t &column) {
          return parseopenformatline(text, weightfactor_, f, reason, column);
        });
        consumed_ += text.size() + 1;
        return rc;
      case Linepart::first:
        longline_ = Piecewiseline();
        [[fallthrough]];
      case Linepart::more:
        longline_.feed(text);
        consumed_ += text.size();
        return 0;
      case Linepart::last:
        longline_.feed(text);
        rc = takeline([&](Fragment &f, const char *&reason, std::uint32_t &column) {
          return longline_.finish(weightfactor_, f, reason, column);
        });
        consumed_ += text.size() + 1;
        return rc;
    }
    return 0;
  }

  // The array no larger than a count of the lines would have reserved.
  void cut() {
    const std::uint64_t counted =
        std::min<std::uint64_t>((std::uint64_t{linenum_} + 1023) / 1024 * 1024, maxfragments_);
    if (fragments_.allocated <= counted) {
      return;
    }
    if (counted == 0) {
      fragments_.reset();
    } else {
      fragments_.space.resize(static_cast<std::uint32_t>(counted));
      fragments_.allocated = static_cast<std::uint32_t>(counted);
    }
  }

 private:
  // At least wanted cells, in multiples of 1024, at most maxfragments.
  void growto(std::uint64_t wanted) {
    wanted = std::min<std::uint64_t>((wanted + 1023) / 1024 * 1024, maxfragments_);
    fragments_.reserve(static_cast<std::uint32_t>(wanted));
    advisehugepages(fragments_.get(), std::uint64_t{fragments_.allocated} * sizeof(Fragment));
  }

  // The array is full, or must hold needed fragments: a new estimate of all
  // lines from the lines read so far and the bytes still to come (1 % more,
  // and room for 1024 at least), or half as much again where the size is not
  // known.
  void grow(std::uint64_t needed = 0) {
    std::uint64_t wanted = std::uint64_t{fragments_.allocated} * 3 / 2;
    if (size_ > consumed_ && consumed_ > 0) {
      const double perbyte = static_cast<double>(linenum_) / static_cast<double>(consumed_);
      wanted = linenum_ +
               static_cast<std::uint64_t>(static_cast<double>(size_ - consumed_) * perbyte * 1.01);
    }
    growto(std::max({wanted, needed, std::uint64_t{fragments_.allocated} + 1024}));
  }

  // One complete line, parsed by parse into the next cell: its fragment
  // appended (0), or the error.
  template <typename Parse>
  int takeline(Parse &&parse) {
    linenum_++;
    if (fragments_.nextfree == fragments_.allocated) {
      if (fragments_.allocated >= maxfragments_) {
        return reporterror(-2, "matchfile \"%s\", line %lu: more than %lu fragments", matchfile_,
                           linenum_, static_cast<unsigned long>(maxfragments_));
      }
      grow();
    }
    const char *reason;
    std::uint32_t column;
    const int rc = parse(fragments_[fragments_.nextfree], reason, column);
    if (rc == -1) {
      return reporterror(-1, "matchfile \"%s\", line %lu, column %lu: %s", matchfile_, linenum_,
                         static_cast<unsigned long>(column), reason);
    }
    if (rc == -2) {
      return reporterror(
          -2, "matchfile \"%s\", line %lu: weight out of range: must be between %ld and %ld",
          matchfile_, linenum_, static_cast<long>(INT32_MIN), static_cast<long>(INT32_MAX));
    }
    if (rc == 0) {
      fragments_.nextfree++;
    }
    return 0;
  }

  Trackedarray<Fragment> &fragments_;
  const char *matchfile_;
  double weightfactor_;
  std::uint32_t maxfragments_;
  std::uint64_t size_;  // of the input, 0 when not known
  unsigned long linenum_ = 0;
  std::uint64_t consumed_ = 0;  // bytes of the lines before the current one
  std::uint64_t estimate_ = 0;
  Piecewiseline longline_;
};

}  // namespace

namespace {

// Reads [from, to) of input (to: the end at the latest) with a line reader
// whose blocks come from readat, handing the lines to online; line space
// accounted in steps of linestep (0: none, on a thread of its own).
template <typename Online>
int readrange(const Inputfile &input, const char *matchfile, std::uint64_t from, std::uint64_t to,
              std::uint32_t linestep, Online &&online, bool &readfailed) {
  std::uint64_t offset = from;
  Linereader reader(
      [&](char *buffer, std::size_t want) -> std::int64_t {
        if (offset >= to) {
          return 0;
        }
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, to - offset));
        const std::int64_t got = input.readat(offset, std::span<char>(buffer, want));
        if (got > 0) {
          offset += static_cast<std::uint64_t>(got);
        }
        return got;
      },
      matchfile, {blockbytes, blockbytes / 2 + 1, linestep});
  const int rc = reader.readlines([](std::string_view) {}, online,
                                  [](std::string_view) { return Longline::pieces; });
  readfailed = reader.readfailed();
  return rc;
}

// The work of a thread of its own: the fragments of range, into its own
// array sized for expected lines; it gives up at the first fault, or when
// stop is set.
void parserange(const Inputfile &input, double weightfactor, std::uint64_t expected,
                const std::atomic<bool> &stop, Parsedrange &range) {
  if (!range.fragments.reserve(expected)) {
    range.failed = true;
    return;
  }
  Piecewiseline longline;
  auto take = [&](auto &&parse) -> int {
    range.lines++;
    if (range.fragments.next() == nullptr &&
        !range.fragments.reserve(range.fragments.size() * 3 / 2 + 1024)) {
      return 1;
    }
    const char *reason;
    std::uint32_t column;
    const int rc = parse(*range.fragments.next(), reason, column);
    if (rc < 0) {
      return 1;
    }
    if (rc == 0) {
      range.fragments.push();
    }
    return stop.load(std::memory_order_relaxed) ? 1 : 0;
  };
  auto online = [&](std::string_view text, Linepart part) -> int {
    switch (part) {
      case Linepart::whole:
        return take([&](Fragment &f, const char *&reason, std::uint32_t &column) {
          return parseopenformatline(text, weightfactor, f, reason, column);
        });
      case Linepart::first:
        longline = Piecewiseline();
        [[fallthrough]];
      case Linepart::more:
        longline.feed(text);
        return 0;
      case Linepart::last:
        longline.feed(text);
        return take([&](Fragment &f, const char *&reason, std::uint32_t &column) {
          return longline.finish(weightfactor, f, reason, column);
        });
    }
    return 0;
  };
  bool readfailed = false;
  range.failed = readrange(input, "", range.from, range.to, 0, online, readfailed) != 0;
}

// Below this size a file is read on one thread: its parsing takes a few tens
// of milliseconds, and a thread of its own would gain little.
constexpr std::uint64_t splitbytes = std::uint64_t{32} << 20;

// Where the ranges of the threads begin: at the start of the first line at
// or after each nth part of the input (parts of 16 MB at least), and no end
// (UINT64_MAX: the last range reads to the end, wherever it is by then). Only
// the start where the input is not worth splitting, or where a part boundary
// lies in a line so long that no line starts near it.
std::vector<std::uint64_t> splitpoints(const Inputfile &input, std::uint32_t threads) {
  const std::uint64_t size = input.size();
  std::vector<std::uint64_t> points{0};
  const std::uint64_t parts = std::min<std::uint64_t>(threads, size / (splitbytes / 2));
  if (size >= splitbytes && parts >= 2) {
    std::vector<char> window(std::size_t{64} << 10);
    for (std::uint64_t k = 1; k < parts; k++) {
      const std::uint64_t at = size * k / parts - 1;
      const std::int64_t got = input.readat(at, window);
      const char *newline = got > 0 ? static_cast<const char *>(std::memchr(
                                          window.data(), '\n', static_cast<std::size_t>(got)))
                                    : nullptr;
      if (newline == nullptr) {
        return {0, UINT64_MAX};
      }
      points.push_back(at + static_cast<std::uint64_t>(newline - window.data()) + 1);
    }
  }
  points.push_back(UINT64_MAX);
  return points;
}

// The threads of readsplit, joined on every path.
struct Workers {
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  void join() {
    for (std::thread &t : threads) {
      if (t.joinable()) {
        t.join();
      }
    }
  }
  ~Workers() {
    stop = true;
    join();
  }
};

// The ranges between points read at once: the first on this thread into
// the array, the others on threads of their own, appended in order; a range
// whose thread failed is read again here. 0 or the result of the first fault.
int readsplit(const Inputfile &input, const char *matchfile, double weightfactor,
              const std::vector<std::uint64_t> &points, Fragmentcollector &collector) {
  const std::size_t others = points.size() - 2;
  const auto parsed = std::make_unique<Parsedrange[]>(others);
  const double size = static_cast<double>(input.size());
  Workers workers;
  for (std::size_t k = 0; k < others; k++) {
    Parsedrange &range = parsed[k];
    range.from = points[k + 1];
    range.to = points[k + 2];
    const double share =
        static_cast<double>(std::min<std::uint64_t>(range.to, input.size()) - range.from) / size;
    const auto expected =
        static_cast<std::uint64_t>(static_cast<double>(collector.estimate()) * share * 1.03) + 1024;
    try {
      workers.threads.emplace_back(parserange, std::cref(input), weightfactor, expected,
                                   std::cref(workers.stop), std::ref(range));
    } catch (const std::system_error &) {
      range.failed = true;  // no thread to be had: read here
    }
  }
  auto online = [&](std::string_view text, Linepart part) { return collector.online(text, part); };
  bool readfailed = false;
  if (const int rc = readrange(input, matchfile, 0, points[1], 512, online, readfailed); rc != 0) {
    return readfailed ? -2 : rc;
  }
  workers.join();
  for (std::size_t k = 0; k < others; k++) {
    Parsedrange &range = parsed[k];
    if (!range.failed && collector.append(range)) {
      range.fragments.reset();
      continue;
    }
    range.fragments.reset();
    if (const int rc = readrange(input, matchfile, range.from, range.to, 512, online, readfailed);
        rc != 0) {
      return readfailed ? -2 : rc;
    }
  }
  return 0;
}

}  // namespace

// Block reader: the input is read once, in blocks of 64 KB split at newlines;
// a line that fills half the block is parsed in pieces, so no line costs more
// memory than the block. The fragment array is sized before the reading by an
// estimate of the lines from samples of the file, a little above it, and grown
// when it is full by a new estimate from the lines read so far and the bytes
// still to come. At the end it is cut to what a count of the lines would have
// reserved (multiples of 1024 fragments, as if grown by 1024 at a time); the
// pages of the excess were never touched.
//
// A large input is split into ranges at line starts, one for each thread the
// run may use (workthreads): the first is read by this thread into the array
// itself, the others on threads of their own into arrays of their own, which
// are appended in order. A range whose thread met a fault (a line that does
// not parse, a failed read, too little memory) is read again here after the
// ranges before it: the first fault of the input is reported, with its line,
// exactly as a reading from the start reports it.
int readopenformat(const char *matchfile, double weightfactor, Openformatfragments &result,
                   std::uint32_t maxfragments) {
  Inputfile input;
  if (input.open(matchfile) != 0) {
    return -1;
  }
  return readopenformat(input, matchfile, weightfactor, result, maxfragments);
}

int readopenformat(Inputfile &input, const char *matchfile, double weightfactor,
                   Openformatfragments &result, std::uint32_t maxfragments) {
  if (input.isdirectory()) {
    // Not a file of fragments; the reader of the other format refuses it.
    return reporterror(-1, "cannot read file \"%s\": %s", matchfile, std::strerror(EISDIR));
  }
  Fragmentcollector collector(result.fragments, matchfile, weightfactor, maxfragments,
                              input.size());
  collector.reserve(input);
  const std::vector<std::uint64_t> points = splitpoints(input, workthreads());
  if (points.size() > 2) {
    if (const int rc = readsplit(input, matchfile, weightfactor, points, collector); rc != 0) {
      return rc;
    }
  } else {
    Linereader reader(input.stream(), matchfile, {blockbytes, blockbytes / 2 + 1, 512});
    const int rc = reader.readlines(
        [](std::string_view) {},
        [&](std::string_view text, Linepart part) { return collector.online(text, part); },
        [](std::string_view) { return Longline::pieces; });
    if (rc != 0) {
      return reader.readfailed() ? -2 : rc;
    }
  }
  collector.cut();
  return input.close() != 0 ? -1 : 0;
}

}  // namespace ostrelin::engine
