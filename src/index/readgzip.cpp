// Reading a gzip-compressed file whole through zlib's gz functions.
#include "index/readgzip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

constexpr std::uint32_t gzchunk = 16384;

// The size field of the gzip trailer (the decompressed size modulo 2^32 of
// the last member): a good first guess for the buffer, never trusted. Deflate
// expands a byte to at most 1032 bytes, so a larger announcement is no size
// of this file and is not used (0), nor is one that leaves no room for the
// terminator in a 32-bit length.
std::uint32_t trailersizehint(const char *path) {
  const Descriptor fd(::open(path, O_RDONLY));
  if (!fd) {
    return 0;
  }
  unsigned char trailer[4];
  std::uint32_t hint = 0;
  struct stat status;
  if (::fstat(fd.get(), &status) == 0 && status.st_size >= 18 &&
      ::pread(fd.get(), trailer, 4, status.st_size - 4) == 4) {
    hint = static_cast<std::uint32_t>(trailer[0]) | static_cast<std::uint32_t>(trailer[1]) << 8 |
           static_cast<std::uint32_t>(trailer[2]) << 16 |
           static_cast<std::uint32_t>(trailer[3]) << 24;
    if (hint == UINT32_MAX || hint / 1032 > static_cast<std::uint64_t>(status.st_size)) {
      hint = 0;
    }
  }
  return hint;
}

// The owner of an open gzip stream: closed unless closed explicitly.
class Gzipstream {
 public:
  explicit Gzipstream(gzFile stream) : stream_(stream) {}
  Gzipstream(const Gzipstream &) = delete;
  Gzipstream &operator=(const Gzipstream &) = delete;
  ~Gzipstream() {
    if (stream_ != nullptr) {
      (void)gzclose(stream_);
    }
  }
  gzFile get() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }
  // Closes now: zlib's result (Z_OK when all went well).
  [[nodiscard]] int close() { return gzclose(std::exchange(stream_, nullptr)); }

 private:
  gzFile stream_;
};

}  // namespace

// One pass: the buffer starts at the size the trailer announces and grows by
// doubling when the stream is longer (several members, or a wrong trailer).
// The caller releases the tracked buffer. Null with a message on failure.
unsigned char *readgzipfile(const char *path, std::uint32_t *length) {
  errno = 0;
  Gzipstream stream(gzopen(path, "rb"));
  if (!stream) {
    if (errno != 0) {
      (void)reporterror(-1, "error when uncompressing file \"%s\": cannot open file \"%s\"", path,
                        path);
    } else {
      (void)reporterror(-1,
                        "error when uncompressing file \"%s\": not enough memory to allocate the "
                        "decompression state",
                        path);
    }
    return nullptr;
  }
  (void)gzbuffer(stream.get(), 1U << 17);
  // The hint is below 2^32 - 1, so that the capacity fits 32 bits.
  Trackedarray<unsigned char> buffer;
  buffer.reserve(std::max(trailersizehint(path) + 1, gzchunk));
  for (;;) {
    if (buffer.nextfree == buffer.allocated) {
      if (buffer.allocated == UINT32_MAX) {
        (void)reporterror(-1, "error when decompressing file \"%s\": %s", path,
                          "decompressed content exceeds 4 GB");
        return nullptr;
      }
      buffer.reserve(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{buffer.allocated} * 2, UINT32_MAX)));
    }
    const std::uint32_t want =
        std::min<std::uint32_t>(buffer.allocated - buffer.nextfree, 1U << 30);
    int got = gzread(stream.get(), buffer.end(), want);
    int errnum = Z_OK;
    const char *text = got <= 0 ? gzerror(stream.get(), &errnum) : nullptr;
    // A truncated stream may end with 0 bytes read and its error only in gzerror.
    if (got < 0 || (errnum != Z_OK && errnum != Z_STREAM_END)) {
      if (errnum == Z_ERRNO) {
        (void)reporterror(-1, "file system error when decompressing file \"%s\"", path);
      } else {
        (void)reporterror(-1, "error when decompressing file \"%s\": %s", path, text);
      }
      return nullptr;
    }
    if (got == 0) {
      break;
    }
    buffer.nextfree += static_cast<std::uint32_t>(got);
  }
  if (stream.close() != Z_OK) {
    (void)reporterror(-1, "cannot close gzipped file \"%s\"", path);
    return nullptr;
  }
  *length = buffer.nextfree;
  return buffer.space.release();
}

}  // namespace ostrelin::engine
