#pragma once
// Block output for the hot printing paths: numbers are formatted by hand into
// a large buffer that goes out with fwrite in blocks. The bytes are those of
// printf's "%lu" and "%ld" conversions.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

class Outputbuffer {
 public:
  static constexpr std::size_t capacity = std::size_t{1} << 20;
  // Room for the longest piece appended between two checks.
  static constexpr std::size_t slack = 256;

  explicit Outputbuffer(std::FILE *stream) : stream_(stream), space_(new char[capacity]) {}
  Outputbuffer(const Outputbuffer &) = delete;
  Outputbuffer &operator=(const Outputbuffer &) = delete;
  ~Outputbuffer() { flush(); }

  // Writes what is buffered; the stream is left to its own buffering.
  void flush() {
    if (used_ > 0) {
      std::fwrite(space_.get(), 1, used_, stream_);
      used_ = 0;
    }
  }
  // Makes room for at most slack more bytes.
  void reserve() {
    if (used_ + slack > capacity) {
      flush();
    }
  }
  void text(const char *s, std::size_t length) {
    if (used_ + length > capacity) {
      flush();
      if (length > capacity) {
        std::fwrite(s, 1, length, stream_);
        return;
      }
    }
    std::memcpy(space_.get() + used_, s, length);
    used_ += length;
  }
  template <std::size_t N>
  void literal(const char (&s)[N]) {
    text(s, N - 1);
  }
  // "%lu" of an unsigned value; needs reserve() beforehand. The digits are
  // written from the back, two at a time from a table of pairs.
  void unsignednumber(std::uint64_t value) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::size_t length = 1;
    for (std::uint64_t bound = 10; length < 20 && value >= bound; bound *= 10) {
      length++;
    }
    char *p = space_.get() + used_ + length;
    while (value >= 100) {
      const auto r = static_cast<std::size_t>(value % 100);
      value /= 100;
      p -= 2;
      std::memcpy(p, pairs + 2 * r, 2);
    }
    if (value >= 10) {
      std::memcpy(p - 2, pairs + 2 * value, 2);
    } else {
      p[-1] = static_cast<char>('0' + value);
    }
    used_ += length;
  }
  // "%ld" of a signed value; needs reserve() beforehand.
  void signednumber(std::int64_t value) {
    if (value < 0) {
      space_[used_++] = '-';
      unsignednumber(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value));
    } else {
      unsignednumber(static_cast<std::uint64_t>(value));
    }
  }
  void character(char c) { space_[used_++] = c; }

 private:
  std::FILE *stream_;
  std::unique_ptr<char[]> space_;
  std::size_t used_ = 0;
};
