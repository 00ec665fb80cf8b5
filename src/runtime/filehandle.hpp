#pragma once
// Registered streams and memory maps. Every open stream and every mapped file
// is registered with the place that opened it; releases are checked against
// the registry and main proves at the end of a run that nothing is left open.
#include <cstdint>
#include <cstdio>
#include <source_location>
#include <utility>

#include "runtime/spacemanagement.hpp"

// fopen plus registration under the stream's descriptor. Null with the message
// "cannot open file \"%s\": %s" when the file cannot be opened.
std::FILE *createfilehandle(const char *path, const char *mode,
                            std::source_location loc = std::source_location::current());
// fclose plus deregistration: 0, or -1 ("cannot close file \"%s\": %s").
[[nodiscard]] int deletefilehandle(std::FILE *stream,
                                   std::source_location loc = std::source_location::current());
// 0 when nothing is open; otherwise the report on standard error and exit 1.
int checkfilehandles();

// Maps the whole file: read-only, or a private copy-on-write view when
// writable. numofbytes gets the file size as soon as it is known. Null with a
// message on failure.
void *creatememorymap(const char *path, bool writable, std::uint32_t *numofbytes,
                      std::source_location loc = std::source_location::current());
// 0; -1 for null; -2 when base is no registered mapping; -3 when unmapping
// fails; -4 when the descriptor cannot be closed.
[[nodiscard]] int deletememorymap(void *base,
                                  std::source_location loc = std::source_location::current());
// Returns when no mapping is registered; otherwise the report and exit 1.
void checkmemorymaps();
// Bytes currently mapped and their peak.
std::uint32_t getmappedbytes();
std::uint32_t getmappedpeak();

// A tracked string "base.suffix".
char *makesuffixfilename(const char *base, const char *suffix,
                         std::source_location loc = std::source_location::current());
bool fileexists(const char *path);
bool isgzipfilename(const char *name);
// Copies src when strlen(src) < maxlength; else -1 with a message.
[[nodiscard]] int safescpy(char *dest, const char *src, unsigned long maxlength);
// Opens filename, else each directory of the ';'-separated list in the
// environment variable envname joined with filename. Null with a message.
std::FILE *scanpaths(const char *envname, const char *filename,
                     std::source_location loc = std::source_location::current());

// The caller's line buffer for readnextline: the characters of the line
// (nextfree of them) and a terminator behind them. It grows in steps of 512
// bytes through tracked memory and releases itself.
struct Linebuffer : Trackedarray<char> {
  std::uint64_t dropped = 0;  // characters of the last line beyond maxkeep
  const char *text() const { return get(); }
  std::uint32_t length() const { return nextfree; }
};

// Appends the characters up to the next newline to the buffer and terminates
// them: 0. At end of file -1 (a last line without newline is not returned);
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

// Move-only owner of a memory map; unmaps it unless unmapped explicitly.
class Mappedfile {
 public:
  Mappedfile() = default;
  Mappedfile(void *base, std::uint32_t size) : base_(base), size_(size) {}
  // Maps path; the owner is empty (get() null, message in the buffer) on failure.
  static Mappedfile map(const char *path, bool writable,
                        std::source_location loc = std::source_location::current()) {
    std::uint32_t size = 0;
    void *base = creatememorymap(path, writable, &size, loc);
    return Mappedfile(base, base == nullptr ? 0 : size);
  }
  Mappedfile(const Mappedfile &) = delete;
  Mappedfile &operator=(const Mappedfile &) = delete;
  Mappedfile(Mappedfile &&other) noexcept
      : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Mappedfile &operator=(Mappedfile &&other) noexcept {
    if (this != &other) {
      if (base_ != nullptr) {
        (void)deletememorymap(base_);
      }
      base_ = std::exchange(other.base_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~Mappedfile() {
    if (base_ != nullptr) {
      (void)deletememorymap(base_);
    }
  }
  void *get() const { return base_; }
  std::uint32_t size() const { return size_; }
  [[nodiscard]] int unmap(std::source_location loc = std::source_location::current()) {
    return deletememorymap(std::exchange(base_, nullptr), loc);
  }

 private:
  void *base_ = nullptr;
  std::uint32_t size_ = 0;
};
