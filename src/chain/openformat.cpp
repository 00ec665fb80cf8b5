#include "chain/openformat.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/linereader.hpp"
#include "runtime/prefault.hpp"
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
    if (length < 8) {
      // The number ended inside the eight bytes: no digit follows.
      value = static_cast<std::uint32_t>(v);
      return !negative || v == 0;
    }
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

// makefragment, inline for the readers of whole blocks.
inline int fragmentof(const std::uint32_t *values, std::uint32_t count, double weightfactor,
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
  if (count == 5 && weightfactor == 1.0 && values[4] <= static_cast<std::uint32_t>(INT32_MAX)) {
    // The usual case, a weight given and taken as it is: no detour through double.
    fragment.weight = static_cast<std::int32_t>(values[4]);
  } else {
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
  }
  fragment.previousinchain = 0;
  return 0;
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
  return fragmentof(values, count, weightfactor, fragment, reason);
}

namespace {

// White space inside a line: isblank_c without the newline.
inline bool isgap_c(unsigned char c) { return c == ' ' || c == '\t' || (c >= '\v' && c <= '\r'); }

// The usual line read straight from a block of whole lines, without finding
// its end first: four or five integers between white space, then the newline
// (after the fifth, anything up to it, which is not read). cur is the start
// of the line, end the end of the block, and a newline lies between them.
// True with the fragment set and cur past the newline; false, with cur as it
// was, for a line that parseopenformatline is to read: a comment, a fault of
// any kind, white space before the newline after four integers. The fragment
// is the one parseopenformatline makes of the line.
inline bool fastline(const unsigned char *&cur, const unsigned char *end, double weightfactor,
                     Fragment &fragment) {
  const unsigned char *p = cur;
  if (*p == '#') {
    return false;
  }
  std::uint32_t values[5];
  std::uint32_t c = 0;
  for (; c < 5; c++) {
    const unsigned char *number = p;
    while (isgap_c(*p)) {  // stops at the newline at the latest
      p++;
    }
    if (*p == '\n') {
      if (c < 4 || p != number) {
        return false;
      }
      break;
    }
    if (!readnonnegative(p, end, values[c])) {
      return false;
    }
  }
  if (*p != '\n') {
    p = static_cast<const unsigned char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  }
  const char *reason;
  if (fragmentof(values, c, weightfactor, fragment, reason) != 0) {
    return false;
  }
  cur = p + 1;
  return true;
}

// Reads the lines at the start of text (whole lines, the last ending with a
// newline) with fastline while take(fragment) gives a cell (null: none) and
// fastline reads the line: the bytes of the lines read, the longest of them
// in longest. Stops after any line that taken(fragment) answers false.
template <typename Cell, typename Taken>
std::size_t fastlines(std::string_view text, double weightfactor, std::size_t &longest, Cell &&cell,
                      Taken &&taken) {
  const auto *start = reinterpret_cast<const unsigned char *>(text.data());
  const unsigned char *end = start + text.size();
  const unsigned char *cur = start;
  while (cur < end) {
    Fragment *fragment = cell();
    const unsigned char *line = cur;
    if (fragment == nullptr || !fastline(cur, end, weightfactor, *fragment)) {
      break;
    }
    longest = std::max(longest, static_cast<std::size_t>(cur - line - 1));
    if (!taken()) {
      break;
    }
  }
  return static_cast<std::size_t>(cur - start);
}

}  // namespace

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

// The lines of [from, to) of the input (its newlines, and a last line
// without one), taken from samples of it instead of a reading of its own. A
// part no larger than the samples is counted exactly (exact is set); a larger
// one is sampled in windows of windowbytes spread over it, and their lines
// scaled to its size. 0 when the size is not known.
std::uint64_t estimatelines(Inputfile &input, std::uint64_t from, std::uint64_t to,
                            std::size_t windows, std::size_t windowbytes, bool &exact) {
  to = std::min(to, input.size());
  const std::uint64_t size = to > from ? to - from : 0;
  const auto buffer = std::make_unique_for_overwrite<char[]>(windows * windowbytes);
  exact = size <= windows * windowbytes;
  if (exact) {
    const std::string_view whole =
        input.sample(from, std::span<char>(buffer.get(), static_cast<std::size_t>(size)));
    const auto lines = static_cast<std::uint64_t>(std::count(whole.begin(), whole.end(), '\n'));
    return lines + (!whole.empty() && whole.back() != '\n' ? 1 : 0);
  }
  std::uint64_t newlines = 0, sampled = 0;
  for (std::size_t i = 0; i < windows; i++) {
    const std::uint64_t offset = from + (size - windowbytes) * i / (windows - 1);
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

// A range of the input [from, to) parsed on a thread of its own straight
// into the array of the run: its fragments go to cells (at most room of them,
// the cells from first on), count of them, from its lines. failed: a line did
// not parse, reading failed, the room ran out, or the reading was stopped; the
// input is then read on from the range's start by the thread of the run,
// whose reading names the first fault as a reading from the start would.
// While the thread works, written (every 4096 fragments) tells how many of
// its cells are final, and finished that it is done; moved of them (kept by
// the thread of the run) are already copied to their place behind the
// fragments before the range.
struct Parsedrange {
  std::uint64_t from = 0, to = 0;
  Fragment *cells = nullptr;
  std::uint32_t first = 0, room = 0, count = 0;
  std::uint64_t lines = 0;
  bool failed = false;
  std::atomic<std::uint32_t> written{0};
  std::atomic<bool> finished{false};
  std::uint32_t moved = 0;
};

// What online returns for a line that begins where the cells of this
// thread end (see Fragmentcollector::limit): the line is left unread.
constexpr int ATLIMIT = 1;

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
    if (const std::uint64_t lines = estimatelines(input, 0, input.size(), 16, 4096, exact);
        lines > 0) {
      growto(exact ? lines : lines + lines / 32);
    }
  }
  // The cells reserved: what a reading on one thread starts with, shared by
  // the ranges of a split reading (so that the space accounted is the same).
  std::uint32_t allocated() const { return fragments_.allocated; }
  // The lines of this thread fill the cells below limit at most: a line that
  // begins with the cells up to limit in use is left unread (ATLIMIT); the
  // cells from limit on belong to other threads. UINT32_MAX: no limit.
  void limit(std::uint32_t cells) { limit_ = cells; }
  // Where the line after the last one read begins (for a reading that
  // started at the start of the input).
  std::uint64_t linestart() const { return consumed_; }
  Fragment *cells() const { return fragments_.get(); }

  // Takes the fragments of a range parsed into the array by another thread,
  // which follows the lines read so far: moved down to the next free cell
  // (within pages already present). False, with nothing taken, when they
  // would pass maxfragments (a reading of the range names the line).
  bool take(const Parsedrange &range) {
    const std::uint64_t count = range.count;
    if (fragments_.nextfree + count > maxfragments_) {
      return false;
    }
    linenum_ += range.lines;
    consumed_ += std::min(range.to, std::max(size_, range.from)) - range.from;
    movedown(range, range.moved, range.count);
    fragments_.nextfree += static_cast<std::uint32_t>(count);
    return true;
  }

  // While the thread of range (the one after the lines read so far) still
  // works, moves its final cells to their place behind the fragments read so
  // far, as they come, so that little is left to move when it is done. Its
  // cells from written on, where it writes, lie above every cell moved to.
  void followrange(Parsedrange &range) {
    using namespace std::chrono_literals;
    while (!range.finished.load(std::memory_order_acquire)) {
      const std::uint32_t written = range.written.load(std::memory_order_acquire);
      if (written - range.moved < (std::uint32_t{1} << 16)) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      movedown(range, range.moved, written);
      range.moved = written;
    }
  }

  // One piece of the input, as the line reader hands it over: 0 or the error.
  int online(std::string_view text, Linepart part) {
    int rc = 0;
    switch (part) {
      case Linepart::whole:
        if (fragments_.nextfree >= limit_) {
          return ATLIMIT;
        }
        rc = takeline([&](Fragment &f, const char *&reason, std::uint32_t &column) {
          return parseopenformatline(text, weightfactor_, f, reason, column);
        });
        consumed_ += text.size() + 1;
        return rc;
      case Linepart::first:
        if (fragments_.nextfree >= limit_) {
          return ATLIMIT;
        }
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

  // The lines at the start of text read at once, while the array has room
  // below the limit (the line path grows it and stops at the limit): the
  // bytes of the lines read (see Linereader::readlines).
  std::size_t manylines(std::string_view text, std::size_t &longest) {
    const std::uint32_t room = std::min(limit_, fragments_.allocated);
    const std::size_t taken = fastlines(
        text, weightfactor_, longest,
        [&]() -> Fragment * {
          return fragments_.nextfree < room ? &fragments_[fragments_.nextfree] : nullptr;
        },
        [&] {
          fragments_.nextfree++;
          linenum_++;
          return true;
        });
    consumed_ += taken;
    return taken;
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
  // Copies the cells [from, to) of range to their place behind the fragments
  // read so far (their place and theirs may overlap).
  void movedown(const Parsedrange &range, std::uint32_t from, std::uint32_t to) {
    if (range.first != fragments_.nextfree && to > from) {
      std::memmove(fragments_.get() + fragments_.nextfree + from,
                   fragments_.get() + range.first + from,
                   std::size_t{to - from} * sizeof(Fragment));
    }
  }

  // At least wanted cells, in multiples of 1024, at most maxfragments.
  void growto(std::uint64_t wanted) {
    wanted = std::min<std::uint64_t>((wanted + 1023) / 1024 * 1024, maxfragments_);
    fragments_.reserve(static_cast<std::uint32_t>(wanted));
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
  std::uint32_t limit_ = UINT32_MAX;
  Piecewiseline longline_;
};

}  // namespace

namespace {

// Reads [from, to) of input (to: the end at the latest) with a line reader
// whose blocks come from readat, handing the lines to online; line space
// accounted in steps of linestep (0: none, on a thread of its own).
template <typename Online, typename Fast>
int readrange(const Inputfile &input, const char *matchfile, std::uint64_t from, std::uint64_t to,
              std::uint32_t linestep, Online &&online, Fast &&fast, bool &readfailed) {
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
                                  [](std::string_view) { return Longline::pieces; }, fast);
  readfailed = reader.readfailed();
  return rc;
}

// The cells of a room of the fragment array made present before a range is
// read into it, in one call instead of a fault per page: the room less the
// margin the array was reserved with above the estimate, which is given back
// unwritten.
std::size_t prefaultcells(std::uint32_t room) { return room - room / 32; }

// The work of a thread of its own: the fragments of range, into its cells;
// it gives up at the first fault, when its room is full, or when stop is set.
void parserange(const Inputfile &input, double weightfactor, const std::atomic<bool> &stop,
                Parsedrange &range) {
  Piecewiseline longline;
  auto take = [&](auto &&parse) -> int {
    range.lines++;
    if (range.count == range.room) {
      return 1;
    }
    const char *reason;
    std::uint32_t column;
    const int rc = parse(range.cells[range.count], reason, column);
    if (rc < 0) {
      return 1;
    }
    if (rc == 0 && (++range.count & 4095) == 0) {
      range.written.store(range.count, std::memory_order_release);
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
  auto fast = [&](std::string_view text, std::size_t &longest, int &rc) {
    return fastlines(
        text, weightfactor, longest,
        [&]() -> Fragment * {
          return range.count < range.room ? &range.cells[range.count] : nullptr;
        },
        [&] {
          range.lines++;
          if ((++range.count & 4095) == 0) {
            range.written.store(range.count, std::memory_order_release);
          }
          rc = stop.load(std::memory_order_relaxed) ? 1 : 0;
          return rc == 0;
        });
  };
  prefault(range.cells, prefaultcells(range.room) * sizeof(Fragment));
  bool readfailed = false;
  range.failed = readrange(input, "", range.from, range.to, 0, online, fast, readfailed) != 0;
  range.finished.store(true, std::memory_order_release);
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

// The lines of [from, to) of the input, estimated from 64 samples of 1 kB (a
// sample that falls into a long line misses no more than a 64th of them).
std::uint64_t rangelines(Inputfile &input, std::uint64_t from, std::uint64_t to) {
  bool exact = false;
  return estimatelines(input, from, to, 64, 1024, exact);
}

// The ranges between points read at once, each straight into the array: the
// first on this thread from cell 0, the others on threads of their own. The
// cells reserved (as for one thread) are shared in proportion to the lines
// estimated for each range; the ranges are then moved down in order to
// follow one another. From the first range that failed (or from the first
// line of this thread for which its room is full) the input is read on here
// to its end. 0 or the result of the first fault.
int readsplit(Inputfile &input, const char *matchfile, double weightfactor,
              const std::vector<std::uint64_t> &points, Fragmentcollector &collector) {
  const std::size_t others = points.size() - 2;
  const auto parsed = std::make_unique<Parsedrange[]>(others);
  std::vector<std::uint64_t> lines(others + 1);
  std::uint64_t alllines = 0;
  for (std::size_t k = 0; k <= others; k++) {
    lines[k] = rangelines(input, points[k], points[k + 1]);
    alllines += lines[k];
  }
  const std::uint64_t cells = collector.allocated();
  // The share of range k, no more than what is left from first on.
  auto roomof = [&](std::size_t k, std::uint64_t first) {
    const double share =
        alllines == 0 ? 0.0 : static_cast<double>(lines[k]) / static_cast<double>(alllines);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(static_cast<double>(cells) * share), cells - first));
  };
  const std::uint32_t own = roomof(0, 0);
  std::uint32_t first = own;
  for (std::size_t k = 0; k < others; k++) {
    Parsedrange &range = parsed[k];
    range.from = points[k + 1];
    range.to = points[k + 2];
    range.first = first;
    range.room = k + 1 == others ? static_cast<std::uint32_t>(cells - first) : roomof(k + 1, first);
    range.cells = collector.cells() + first;
    first += range.room;
  }
  auto online = [&](std::string_view text, Linepart part) { return collector.online(text, part); };
  auto fast = [&](std::string_view text, std::size_t &longest, int &) {
    return collector.manylines(text, longest);
  };
  bool readfailed = false;
  std::uint64_t resume = UINT64_MAX;  // where this thread reads on to the end (none)
  {
    Workers workers;
    for (std::size_t k = 0; k < others; k++) {
      try {
        workers.threads.emplace_back(parserange, std::cref(input), weightfactor,
                                     std::cref(workers.stop), std::ref(parsed[k]));
      } catch (const std::system_error &) {
        parsed[k].failed = true;  // no thread to be had: read here
        parsed[k].finished = true;
      }
    }
    collector.limit(own);
    prefault(collector.cells(), prefaultcells(own) * sizeof(Fragment));
    const int rc = readrange(input, matchfile, 0, points[1], 512, online, fast, readfailed);
    collector.limit(UINT32_MAX);
    if (rc == ATLIMIT) {
      resume = collector.linestart();
    } else if (rc != 0) {
      return readfailed ? -2 : rc;
    } else if (others > 0) {
      collector.followrange(parsed[0]);
    }
    workers.stop = resume != UINT64_MAX;
    workers.join();
  }
  for (std::size_t k = 0; k < others && resume == UINT64_MAX; k++) {
    if (parsed[k].failed || !collector.take(parsed[k])) {
      resume = parsed[k].from;
    }
  }
  if (resume == UINT64_MAX) {
    return 0;
  }
  if (const int rc = readrange(input, matchfile, resume, UINT64_MAX, 512, online, fast, readfailed);
      rc != 0) {
    return readfailed ? -2 : rc;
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
// run may use (workthreads), all parsed into the one array: the first by this
// thread from its start, the others on threads of their own, each from the
// room estimated (from samples of its own) for the ranges before it, so that
// the threads also share the faults of the array's fresh pages. The ranges
// are then moved down to follow one another, the next while its thread still
// works. From a range whose thread met a fault (a line that does not parse, a
// failed read, its room full), or from the line of this thread that finds
// its room full, the input is read on here: the first fault of the input is
// reported, with its line, exactly as a reading from the start reports it.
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
    prefault(collector.cells(), prefaultcells(collector.allocated()) * sizeof(Fragment));
    Linereader reader(input.stream(), matchfile, {blockbytes, blockbytes / 2 + 1, 512});
    const int rc = reader.readlines(
        [](std::string_view) {},
        [&](std::string_view text, Linepart part) { return collector.online(text, part); },
        [](std::string_view) { return Longline::pieces; },
        [&](std::string_view text, std::size_t &longest, int &) {
          return collector.manylines(text, longest);
        });
    if (rc != 0) {
      return reader.readfailed() ? -2 : rc;
    }
  }
  collector.cut();
  return input.close() != 0 ? -1 : 0;
}

}  // namespace ostrelin::engine
