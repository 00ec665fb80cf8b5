#pragma once
// The fields of one match line: tokens separated by one or more spaces (a tab
// belongs to its token). A number is read from the start of its token the way
// the C library's strtol (base 10) and strtod read it: white space skipped, an
// optional sign, as many characters as form a number; the rest of the token is
// ignored. The common forms go through std::from_chars.
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "matchfile/digitwords.hpp"

namespace ostrelin::engine {

class Matchlinetokens {
 public:
  // line[0..length-1] is the line without its newline; line[length] must be
  // a readable byte that is not part of a number (the newline or a 0).
  Matchlinetokens(const char *line, std::size_t length) : cur_(line), end_(line + length) {
    if constexpr (std::endian::native == std::endian::little) {
      if (length >= 8 && length <= SPLITLENGTH) {
        split(line, length);
      }
    }
  }

  // Reads the next token as a long integer; false when there is no token or
  // it does not start with a number. Values beyond a long are clamped like
  // strtol's.
  [[gnu::always_inline]] bool readinteger(long *value) {
    const char *token = nexttoken();
    if (token == nullptr) {
      return false;
    }
    // The common form, a token of digits only: up to eight of them in a
    // split line at once, from the eight bytes of the line that end with the
    // token; up to 18 one by one (they cannot leave a long). Anything else,
    // or more digits, takes the general way.
    const auto length = static_cast<std::size_t>(tokenend_ - token);
    if constexpr (std::endian::native == std::endian::little) {
      if (splitted_ && length <= 8 && tokenend_ - line_ >= 8) {
        // The token in the top length bytes of w, the bytes below it zeroed.
        const std::uint64_t keep = ~std::uint64_t{0} << (8 * (8 - length));
        const std::uint64_t w = load8(tokenend_ - 8) & keep;
        if ((nondigits(w) & keep) == 0) {
          *value = static_cast<long>(eightdigits(w));
          return true;
        }
      }
    }
    if (isdigit(*token) && length <= 18) {
      long v = 0;
      const char *p = token;
      while (p < tokenend_ && isdigit(*p)) {
        v = v * 10 + (*p - '0');
        p++;
      }
      if (p == tokenend_ || !isdigit(*p)) {
        *value = v;
        return true;
      }
    }
    const char *p = token;
    skipspace(p);
    if (p == tokenend_) {
      return false;
    }
    if (*p == '+' && p + 1 < tokenend_ && isdigit(p[1])) {
      p++;
    }
    auto [rest, ec] = std::from_chars(p, tokenend_, *value, 10);
    if (ec == std::errc::result_out_of_range) {
      *value = *p == '-' ? LONG_MIN : LONG_MAX;
      return true;
    }
    return ec == std::errc() && rest != p;
  }

  // Reads the next token as a double; false when there is no token or it
  // does not start with a number.
  [[gnu::always_inline]] bool readdouble(double *value) {
    const char *token = nexttoken();
    if (token == nullptr) {
      return false;
    }
    if (exactdouble(token, value)) {
      return true;
    }
    return convertdouble(token, value);
  }

  // Passes over the next token as readdouble would read it, without keeping
  // the value: false when readdouble would be false. *zero: whether the value
  // is 0. A token of digits with at most one point and no exponent is decided
  // from its text (its first digit is not 0, so it is at least 1).
  [[gnu::always_inline]] bool skipdouble(bool *zero) {
    const char *token = nexttoken();
    if (token == nullptr) {
      return false;
    }
    if (*token >= '1' && *token <= '9') {
      const char *p = token + 1;
      while (p < tokenend_ && isdigit(*p)) {
        p++;
      }
      if (p < tokenend_ && *p == '.') {
        p++;
        while (p < tokenend_ && isdigit(*p)) {
          p++;
        }
      }
      if (p == tokenend_ || (*p != 'e' && *p != 'E')) {
        *zero = false;
        return true;
      }
    }
    double value;
    if (!convertdouble(token, &value)) {
      return false;
    }
    *zero = value == 0.0;
    return true;
  }

  // Passes over the next token as readdouble would read it: false when
  // readdouble would be false. A token whose first character, after an
  // optional sign, is a digit is a number whatever follows.
  [[gnu::always_inline]] bool skipdouble() {
    const char *token = nexttoken();
    if (token == nullptr) {
      return false;
    }
    const char *p = token + (*token == '+' || *token == '-' ? 1 : 0);
    if (p < tokenend_ && isdigit(*p)) {
      return true;
    }
    double value;
    return convertdouble(token, &value);
  }

  // The first character of the next token; false when there is none.
  [[gnu::always_inline]] bool readcharacter(char *c) {
    const char *token = nexttoken();
    if (token == nullptr) {
      return false;
    }
    *c = *token;
    return true;
  }

 private:
  // The token as strtod reads it (token: the start of the current token).
  bool convertdouble(const char *token, double *value) const {
    const char *p = token;
    skipspace(p);
    if (p == tokenend_) {
      return false;
    }
    const char *q = p;
    if (q < tokenend_ && (*q == '+' || *q == '-')) {
      q++;
    }
    const bool hex = tokenend_ - q >= 2 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
    if (!hex && *p != '+') {
      auto [rest, ec] = std::from_chars(p, tokenend_, *value, std::chars_format::general);
      if (ec == std::errc()) {
        return true;
      }
      if (ec != std::errc::result_out_of_range) {
        return false;
      }
    }
    // A leading '+', hexadecimal form or a value out of range: strtod decides
    // (it stops at the blank or terminator after the token at the latest).
    char *rest = nullptr;
    *value = std::strtod(p, &rest);
    return rest != p;
  }

  // The form the search tool writes, digits[.digits][e[+-]digits] with at
  // most 19 digits in all and an exponent of at most three digits, whose
  // value is m * 10^k or m / 10^k with m < 2^53 and k <= 22: m and 10^k are
  // doubles exactly, so one multiplication or division rounds correctly and
  // gives strtod's value. False for everything else, which convertdouble
  // reads; *value is then unchanged.
  bool exactdouble(const char *token, double *value) const {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *p = token;
    std::uint64_t m = 0;
    int digits = 0;
    int scale = 0;  // digits after the point
    while (p < tokenend_ && isdigit(*p)) {
      m = m * 10 + static_cast<std::uint64_t>(*p - '0');
      digits++;
      p++;
    }
    if (p < tokenend_ && *p == '.') {
      p++;
      while (p < tokenend_ && isdigit(*p)) {
        m = m * 10 + static_cast<std::uint64_t>(*p - '0');
        digits++;
        scale++;
        p++;
      }
    }
    if (digits == 0 || digits > 19 || m >= (std::uint64_t{1} << 53)) {
      return false;
    }
    int exponent = 0;
    if (p < tokenend_ && (*p == 'e' || *p == 'E')) {
      p++;
      bool negative = false;
      if (p < tokenend_ && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        p++;
      }
      const char *first = p;
      while (p < tokenend_ && isdigit(*p) && p - first < 3) {
        exponent = exponent * 10 + (*p - '0');
        p++;
      }
      if (p == first || (p < tokenend_ && isdigit(*p))) {
        return false;
      }
      exponent = negative ? -exponent : exponent;
    }
    if (p < tokenend_ && (*p == 'x' || *p == 'X' || *p == 'p' || *p == 'P')) {
      return false;  // hexadecimal: strtod's
    }
    const int k = exponent - scale;
    if (k < -22 || k > 22) {
      return false;
    }
    const auto mantissa = static_cast<double>(m);
    *value = k < 0 ? mantissa / powers[-k] : mantissa * powers[k];
    return true;
  }

  static bool isdigit(char c) { return c >= '0' && c <= '9'; }
  // The white space strtol skips; a space cannot occur inside a token.
  void skipspace(const char *&p) const {
    while (p < tokenend_ && (*p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) {
      p++;
    }
  }
  // High bit of every byte of w that is not a space, the others 0: with
  // x = w ^ spaces, a byte is not a space where x is not 0; (x & 7f) + 7f
  // carries into the high bit when the low seven bits are not all 0 (and
  // never into the next byte), x itself brings a high bit that was set.
  static std::uint64_t nonspaces(std::uint64_t w) {
    constexpr std::uint64_t spaces = 0x2020202020202020ULL;
    constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = w ^ spaces;
    return (((x & low) + low) | x) & ~low;
  }
  // Moves cur_ over the bytes that are (space: true) or are not spaces.
  template <bool space>
  [[gnu::always_inline]] void passover() {
    while (cur_ < end_ && (*cur_ == ' ') == space) {
      cur_++;
    }
  }
  [[gnu::always_inline]] const char *nexttoken() {
    if (next_ < count_) {
      tokenend_ = line_ + ends_[next_];
      return line_ + starts_[next_++];
    }
    passover<true>();
    if (cur_ == end_) {
      return nullptr;
    }
    const char *token = cur_;
    passover<false>();
    tokenend_ = cur_;
    return token;
  }

  // A line of 8 to SPLITLENGTH bytes is split into its first MAXSPLIT tokens
  // at once: the blanks of eight bytes at a time become bits of a mask of
  // the line (bit i: byte i is not a blank), whose token starts (a 1 after a
  // 0) and ends (a 0 after a 1) are found with bit operations instead of a
  // branch per byte. Tokens beyond these are read byte by byte from the end
  // of the last one. No byte outside the line is read.
  static constexpr std::size_t SPLITLENGTH = 127;
  static constexpr std::uint32_t MAXSPLIT = 12;
  // The high bits of a word of nonspaces (byte i at bit 8 i + 7) as the
  // bits 0..7 of a byte: each multiplier term moves one of them to bit
  // 56 + i, and no two products meet.
  static std::uint64_t gatherhighbits(std::uint64_t x) {
    return ((x >> 7) * 0x0102040810204080ULL) >> 56;
  }
  void split(const char *line, std::size_t length) {
    std::uint64_t mask[2] = {0, 0};
    std::size_t i = 0;
    for (; i + 8 <= length && i < 64; i += 8) {
      mask[0] |= gatherhighbits(nonspaces(load8(line + i))) << i;
    }
    for (; i + 8 <= length; i += 8) {
      mask[1] |= gatherhighbits(nonspaces(load8(line + i))) << (i - 64);
    }
    if (i < length) {
      // The last eight bytes of the line: their top length - i are new.
      const std::uint64_t bits =
          gatherhighbits(nonspaces(load8(line + length - 8))) >> (8 - (length - i));
      mask[i / 64] |= bits << (i % 64);
    }
    const std::uint64_t carry = mask[0] >> 63;  // byte 63 is not a blank
    const std::uint64_t before[2] = {mask[0] << 1, (mask[1] << 1) | carry};
    // The end of a token that runs to the line's end is bit `length`: still
    // in the second word, as length < 128.
    std::uint32_t starts = 0, ends = 0;
    for (int w = 0; w < 2; w++) {
      for (std::uint64_t m = mask[w] & ~before[w]; m != 0 && starts < MAXSPLIT; m &= m - 1) {
        starts_[starts++] = static_cast<std::uint8_t>(64 * w + std::countr_zero(m));
      }
      for (std::uint64_t m = ~mask[w] & before[w]; m != 0 && ends < MAXSPLIT; m &= m - 1) {
        ends_[ends++] = static_cast<std::uint8_t>(64 * w + std::countr_zero(m));
      }
    }
    count_ = starts;
    splitted_ = true;
    line_ = line;
    // Beyond the split tokens the line is read byte by byte.
    cur_ = count_ == MAXSPLIT ? line + ends_[MAXSPLIT - 1] : line + length;
  }

  const char *cur_;
  const char *end_;
  const char *tokenend_ = nullptr;
  bool splitted_ = false;
  std::uint32_t count_ = 0;     // split tokens
  std::uint32_t next_ = 0;      // the next of them
  const char *line_ = nullptr;  // the start of a split line
  std::uint8_t starts_[MAXSPLIT];
  std::uint8_t ends_[MAXSPLIT];
};

}  // namespace ostrelin::engine
