#pragma once
// The one writer of the program's output: chain lines and echoed match lines
// are formatted into a buffer that goes out to its stream with fwrite in
// blocks. Integers are formatted by hand (the bytes of printf's "%lu", "%ld"
// and "%*ld"), floating-point values with snprintf. A write that fails is
// remembered; finish() flushes the stream as well and turns a failure into a
// message ("cannot write to standard output: %s"), so lost output is never a
// success.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

namespace ostrelin::engine {

class Outputbuffer {
 public:
  static constexpr std::size_t defaultcapacity = std::size_t{1} << 16;
  // Room for the longest piece appended between two checks (reserve()).
  static constexpr std::size_t slack = 256;

  // A heap buffer of capacity bytes (at least 2 * slack).
  explicit Outputbuffer(std::FILE *stream, std::size_t capacity = defaultcapacity)
      : stream_(stream),
        owned_(new char[capacity < 2 * slack ? 2 * slack : capacity]),
        space_(owned_.get()),
        capacity_(capacity < 2 * slack ? 2 * slack : capacity) {}
  // The caller's storage (at least 2 * slack bytes), e.g. a line on the stack.
  Outputbuffer(std::FILE *stream, std::span<char> storage)
      : stream_(stream), space_(storage.data()), capacity_(storage.size()) {}
  Outputbuffer(const Outputbuffer &) = delete;
  Outputbuffer &operator=(const Outputbuffer &) = delete;
  ~Outputbuffer() { flush(); }

  std::FILE *stream() const { return stream_; }
  // True once a write of this buffer failed (errno of the failure in error()).
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

  // Writes what is buffered; the stream is left to its own buffering. After
  // a failure nothing more is written.
  void flush() {
    if (used_ > 0) {
      write(space_, used_);
      used_ = 0;
    }
  }
  // Flushes this buffer and the stream. 0, or -1 with the message
  // "cannot write to %s: %s" (streamname, the system's error text).
  [[nodiscard]] int finish(const char *streamname);

  // Makes room for at most slack more bytes.
  void reserve() {
    if (used_ + slack > capacity_) {
      flush();
    }
  }
  void text(const char *s, std::size_t length) {
    if (used_ + length > capacity_) {
      flush();
      if (length > capacity_) {
        write(s, length);
        return;
      }
    }
    std::memcpy(space_ + used_, s, length);
    used_ += length;
  }
  void text(const char *s) { text(s, std::strlen(s)); }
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
    std::size_t length = digits(value);
    char *p = space_ + used_ + length;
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
  // "%*ld": blanks on the left up to width, never truncated. Any width.
  void paddednumber(std::uint32_t width, std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value)
                  : static_cast<std::uint64_t>(value);
    std::size_t length = digits(magnitude) + (value < 0 ? 1 : 0);
    for (std::size_t pad = width > length ? width - length : 0; pad > 0;) {
      reserve();
      std::size_t piece = pad < slack ? pad : slack;
      std::memset(space_ + used_, ' ', piece);
      used_ += piece;
      pad -= piece;
    }
    reserve();
    signednumber(value);
  }
  void character(char c) { space_[used_++] = c; }
  // A printf conversion of at most slack - 1 bytes (floating-point fields).
  __attribute__((format(printf, 2, 3))) void formatted(const char *fmt, ...) {
    reserve();
    va_list ap;
    va_start(ap, fmt);
    int written = std::vsnprintf(space_ + used_, slack, fmt, ap);
    va_end(ap);
    if (written > 0) {
      used_ +=
          static_cast<std::size_t>(written) < slack ? static_cast<std::size_t>(written) : slack - 1;
    }
  }

 private:
  static std::size_t digits(std::uint64_t value) {
    std::size_t length = 1;
    for (std::uint64_t bound = 10; length < 20 && value >= bound; bound *= 10) {
      length++;
    }
    return length;
  }
  void write(const char *s, std::size_t length) {
    if (error_ == 0 && std::fwrite(s, 1, length, stream_) != length) {
      error_ = errno != 0 ? errno : EIO;
    }
  }

  std::FILE *stream_;
  std::unique_ptr<char[]> owned_;
  char *space_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Flushes stream and checks that none of its writes failed: 0, or -1 with
// "cannot write to %s: %s" (streamname, the system's error text).
[[nodiscard]] int finishstream(std::FILE *stream, const char *streamname);

}  // namespace ostrelin::engine
