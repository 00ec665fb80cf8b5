#pragma once
// The fields of one match line: tokens separated by one or more spaces (a tab
// belongs to its token). A number is read from the start of its token the way
// the C library's strtol (base 10) and strtod read it: white space skipped, an
// optional sign, as many characters as form a number; the rest of the token is
// ignored. The common forms go through std::from_chars.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace ostrelin::engine {

class Matchlinetokens {
 public:
  // line[0..length-1] is the line without its newline; line[length] must be
  // a readable byte that is not part of a number (the newline or a 0).
  Matchlinetokens(const char *line, std::size_t length) : cur_(line), end_(line + length) {}

  // Reads the next token as a long integer; false when there is no token or
  // it does not start with a number. Values beyond a long are clamped like
  // strtol's.
  bool readinteger(long *value) {
    const char *token = nexttoken();
    if (token == nullptr) {
      return false;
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
  bool readdouble(double *value) {
    const char *token = nexttoken();
    if (token == nullptr) {
      return false;
    }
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

  // The first character of the next token; false when there is none.
  bool readcharacter(char *c) {
    const char *token = nexttoken();
    if (token == nullptr) {
      return false;
    }
    *c = *token;
    return true;
  }

 private:
  static bool isdigit(char c) { return c >= '0' && c <= '9'; }
  // The white space strtol skips; a space cannot occur inside a token.
  void skipspace(const char *&p) const {
    while (p < tokenend_ && (*p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) {
      p++;
    }
  }
  const char *nexttoken() {
    while (cur_ < end_ && *cur_ == ' ') {
      cur_++;
    }
    if (cur_ == end_) {
      return nullptr;
    }
    const char *token = cur_;
    while (cur_ < end_ && *cur_ != ' ') {
      cur_++;
    }
    tokenend_ = cur_;
    return token;
  }

  const char *cur_;
  const char *end_;
  const char *tokenend_ = nullptr;
};

}  // namespace ostrelin::engine
