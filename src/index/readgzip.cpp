// Reading a gzip-compressed file whole through zlib's gz functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "index/seqfiles.hpp"
#include "runtime/spacemanagement.hpp"

namespace {

constexpr std::uint32_t gzchunk = 16384;

// The size field of the gzip trailer (the decompressed size modulo 2^32 of
// the last member): a good first guess for the buffer, never trusted.
std::uint32_t trailersizehint(const char *path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    return 0;
  }
  unsigned char trailer[4];
  std::uint32_t hint = 0;
  struct stat status;
  if (::fstat(fd, &status) == 0 && status.st_size >= 18 &&
      ::pread(fd, trailer, 4, status.st_size - 4) == 4) {
    hint = static_cast<std::uint32_t>(trailer[0]) | static_cast<std::uint32_t>(trailer[1]) << 8 |
           static_cast<std::uint32_t>(trailer[2]) << 16 |
           static_cast<std::uint32_t>(trailer[3]) << 24;
  }
  ::close(fd);
  return hint;
}

}  // namespace

// One pass: the buffer starts at the size the trailer announces and grows by
// doubling when the stream is longer (several members, or a wrong trailer).
// The caller releases the tracked buffer. Null with a message on failure.
unsigned char *readgzipfile(const char *path, std::uint32_t *length) {
  errno = 0;
  gzFile stream = gzopen(path, "rb");
  if (stream == nullptr) {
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
  (void)gzbuffer(stream, 1U << 17);
  std::uint64_t capacity = static_cast<std::uint64_t>(trailersizehint(path)) + 1;
  if (capacity < gzchunk) {
    capacity = gzchunk;
  }
  Tracked<unsigned char> buffer(static_cast<std::uint32_t>(capacity));
  std::uint64_t filled = 0;
  for (;;) {
    if (filled == capacity) {
      if (capacity >= UINT32_MAX) {
        gzclose(stream);
        (void)reporterror(-1, "error when decompressing file \"%s\": %s", path,
                          "decompressed content exceeds 4 GB");
        return nullptr;
      }
      capacity = capacity * 2 > UINT32_MAX ? UINT32_MAX : capacity * 2;
      buffer.resize(static_cast<std::uint32_t>(capacity));
    }
    std::uint64_t want = capacity - filled;
    if (want > (1U << 30)) {
      want = 1U << 30;
    }
    int got = gzread(stream, buffer.get() + filled, static_cast<unsigned>(want));
    int errnum = Z_OK;
    const char *text = got <= 0 ? gzerror(stream, &errnum) : nullptr;
    // A truncated stream may end with 0 bytes read and its error only in gzerror.
    if (got < 0 || (errnum != Z_OK && errnum != Z_STREAM_END)) {
      if (errnum == Z_ERRNO) {
        (void)reporterror(-1, "file system error when decompressing file \"%s\"", path);
      } else {
        (void)reporterror(-1, "error when decompressing file \"%s\": %s", path, text);
      }
      gzclose(stream);
      return nullptr;
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<std::uint64_t>(got);
  }
  if (gzclose(stream) != Z_OK) {
    (void)reporterror(-1, "cannot close gzipped file \"%s\"", path);
    return nullptr;
  }
  *length = static_cast<std::uint32_t>(filled);
  return buffer.release();
}
