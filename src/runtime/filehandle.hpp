#pragma once
// Registered streams. Every open stream is registered with the place that
// opened it in the registry of the thread's run; releases are checked against
// it and main proves at the end of a run that nothing is left open. A stream
// is closed on the thread that opened it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <source_location>
#include <utility>

#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

// The longest path the registry keeps for a stream.
inline constexpr std::size_t maxpathlength = 260;

// fopen plus registration under the stream's descriptor. Null with the message
// "cannot open file \"%s\": %s" when the file cannot be opened.
std::FILE *createfilehandle(const char *path, const char *mode,
                            std::source_location loc = std::source_location::current());
// A new file at path for writing ("wb"; one that exists is not opened:
// O_EXCL), its stream registered under name, the path its messages use (at
// most maxpathlength characters). Null with errno set and no message: the
// caller names the file.
[[nodiscard]] std::FILE *createnewfilehandle(
    const char *path, const char *name, std::source_location loc = std::source_location::current());
// fclose plus deregistration: 0, or -1 ("cannot close file \"%s\": %s").
[[nodiscard]] int deletefilehandle(std::FILE *stream,
                                   std::source_location loc = std::source_location::current());
// 0 when nothing is open; otherwise the report on standard error and exit 1.
int checkfilehandles();

// The caller's line buffer for readnextline: the characters of the line
// (nextfree of them) and a terminator behind them. It grows in steps of 512
// bytes through tracked memory and releases itself.
struct Linebuffer : Trackedarray<char> {
  std::uint64_t dropped = 0;  // characters of the last line beyond maxkeep
  const char *text() const { return get(); }
  std::uint32_t length() const { return nextfree; }
};

// Appends the characters up to the next newline to the buffer and terminates
// them: 0. At end of file -1, with the characters of a last line without
// newline in the buffer (terminated; empty when the file ends with a newline);
// -2 when reading fails ("cannot read file \"%s\": %s", the system's reason).
// The caller empties the buffer (clear()) before each line. A line keeps at
// most maxkeep characters in the buffer: the rest of it is read and dropped,
// and dropped counts it, so that a caller who never looks beyond maxkeep
// characters reads lines of any length in bounded memory.
[[nodiscard]] int readnextline(std::FILE *stream, Linebuffer &line,
                               std::uint32_t maxkeep = UINT32_MAX - 1);

// Move-only owner of a registered stream; closes it unless closed explicitly.
class Openfile {
 public:
  Openfile() = default;
  explicit Openfile(std::FILE *stream) : stream_(stream) {}
  Openfile(const Openfile &) = delete;
  Openfile &operator=(const Openfile &) = delete;
  Openfile(Openfile &&other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
  Openfile &operator=(Openfile &&other) noexcept {
    if (this != &other) {
      if (stream_ != nullptr) {
        (void)deletefilehandle(stream_);
      }
      stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
  }
  ~Openfile() {
    if (stream_ != nullptr) {
      (void)deletefilehandle(stream_);
    }
  }
  std::FILE *get() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }
  // Closes now and reports the result (0 or -1 with a message).
  [[nodiscard]] int close(std::source_location loc = std::source_location::current()) {
    return deletefilehandle(std::exchange(stream_, nullptr), loc);
  }

 private:
  std::FILE *stream_ = nullptr;
};

// Move-only owner of a file descriptor that no registry knows (a file opened
// for a moment with open(2)); closes it unless released.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Descriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up to whoever closes it from now on.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace ostrelin::engine
