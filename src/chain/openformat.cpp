#include "chain/openformat.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>

#include "runtime/error.hpp"
#include "runtime/hugepages.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/linereader.hpp"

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
      growto(exact ? lines : lines + lines / 32);
    }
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

  // The array is full: a new estimate of all lines from the lines read so far
  // and the bytes still to come (1 % more, and room for 1024 at least), or
  // half as much again where the size is not known.
  void grow() {
    std::uint64_t wanted = std::uint64_t{fragments_.allocated} * 3 / 2;
    if (size_ > consumed_ && consumed_ > 0) {
      const double perbyte = static_cast<double>(linenum_) / static_cast<double>(consumed_);
      wanted = linenum_ +
               static_cast<std::uint64_t>(static_cast<double>(size_ - consumed_) * perbyte * 1.01);
    }
    growto(std::max<std::uint64_t>(wanted, std::uint64_t{fragments_.allocated} + 1024));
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
  Piecewiseline longline_;
};

}  // namespace

// Block reader: the input is read once, in blocks of 64 KB split at newlines;
// a line that fills half the block is parsed in pieces, so no line costs more
// memory than the block. The fragment array is sized before the reading by an
// estimate of the lines from samples of the file, a little above it, and grown
// when it is full by a new estimate from the lines read so far and the bytes
// still to come. At the end it is cut to what a count of the lines would have
// reserved (multiples of 1024 fragments, as if grown by 1024 at a time); the
// pages of the excess were never touched.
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
  Linereader reader(input.stream(), matchfile, {blockbytes, blockbytes / 2 + 1, 512});
  const int rc = reader.readlines(
      [](std::string_view) {},
      [&](std::string_view text, Linepart part) { return collector.online(text, part); },
      [](std::string_view) { return Longline::pieces; });
  if (rc != 0) {
    return reader.readfailed() ? -2 : rc;
  }
  collector.cut();
  return input.close() != 0 ? -1 : 0;
}

}  // namespace ostrelin::engine
