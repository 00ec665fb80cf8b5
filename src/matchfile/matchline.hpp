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

namespace ostrelin::engine {

class Matchlinetokens {
 public:
  // line[0..length-1] is the line without its newline; line[length] must be
  // a readable byte that is not part of a number (the newline or a 0).
  Matchlinetokens(const char *line, std::size_t length) : cur_(line), end_(line + length) {}

  // Reads the next token as a long integer; false when there is no token or
  // it does not start with a number. Values beyond a long are clamped like
  // strtol's.
  [[gnu::always_inline]] bool readinteger(long *value) {
    passover<true>();
    if (cur_ == end_) {
      return false;
    }
    const char *token = cur_;
    // The common form, a token of digits only, read in the same pass that
    // finds its end: up to 18 digits cannot leave a long; a longer run of
    // digits, or a token that goes on after its digits, takes the general
    // way.
    if (isdigit(*token)) {
      long v = *token - '0';
      const char *p = token + 1;
      const char *stop = end_ - token > 18 ? token + 18 : end_;
      while (p < stop && isdigit(*p)) {
        v = v * 10 + (*p - '0');
        p++;
      }
      if (p == end_ || *p == ' ') {
        cur_ = tokenend_ = p;
        *value = v;
        return true;
      }
    }
    passover<false>();
    tokenend_ = cur_;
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
  static std::uint64_t load(const char *p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  // Moves cur_ over the bytes that are (space: true) or are not spaces, eight
  // at a time while eight remain before end_; the lowest set bit of a
  // little-endian word is its first byte in memory.
  template <bool space>
  [[gnu::always_inline]] void passover() {
    if constexpr (std::endian::native == std::endian::little) {
      while (end_ - cur_ >= 8) {
        std::uint64_t stop = nonspaces(load(cur_));
        if constexpr (!space) {
          stop = ~stop & 0x8080808080808080ULL;  // the spaces
        }
        if (stop != 0) {
          cur_ += std::countr_zero(stop) / 8;
          return;
        }
        cur_ += 8;
      }
    }
    while (cur_ < end_ && (*cur_ == ' ') == space) {
      cur_++;
    }
  }
  [[gnu::always_inline]] const char *nexttoken() {
    passover<true>();
    if (cur_ == end_) {
      return nullptr;
    }
    const char *token = cur_;
    passover<false>();
    tokenend_ = cur_;
    return token;
  }

  const char *cur_;
  const char *end_;
  const char *tokenend_ = nullptr;
};

}  // namespace ostrelin::engine
