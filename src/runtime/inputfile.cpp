#include "runtime/inputfile.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/allocationfailure.hpp"
#include "runtime/error.hpp"

namespace ostrelin::engine {

namespace {

constexpr std::size_t chunkbytes = std::size_t{1} << 16;

bool gzipmagic(const unsigned char *start, std::size_t length) {
  return length >= 2 && start[0] == 0x1f && start[1] == 0x8b;
}

// The memory the system can still give without swapping others out
// (MemAvailable), or 0 when it does not say.
std::uint64_t availablememory() {
  std::FILE *meminfo = std::fopen("/proc/meminfo", "r");
  if (meminfo == nullptr) {
    return 0;
  }
  unsigned long long kilobytes = 0;
  char line[256];
  while (std::fgets(line, sizeof line, meminfo) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
      break;
    }
  }
  (void)std::fclose(meminfo);
  return static_cast<std::uint64_t>(kilobytes) * 1024;
}

// The content grows by doubling from 64 kB; exhausted memory ends the run
// with the report of every other untracked allocation. A growth beyond what
// the system has available counts as exhausted: an endless source such as
// /dev/zero ends the run with that report, not by the kernel's OOM killer.
void growcontent(char *&content, std::uint64_t &capacity) {
  const std::uint64_t wanted = std::max<std::uint64_t>(chunkbytes, capacity * 2);
  if (wanted >= (std::uint64_t{1} << 30)) {
    const std::uint64_t available = availablememory();
    if (available != 0 && wanted - capacity > available) {
      errno = ENOMEM;
      untrackedallocationfailure();
    }
  }
  auto *larger = static_cast<char *>(std::realloc(content, static_cast<std::size_t>(wanted)));
  if (larger == nullptr) {
    untrackedallocationfailure();
  }
  content = larger;
  capacity = wanted;
}

// The state of zlib's inflate, ended on every path.
struct Inflater {
  z_stream stream{};
  bool started = false;
  ~Inflater() {
    if (started) {
      (void)inflateEnd(&stream);
    }
  }
};

}  // namespace

void Inputfile::Freecontent::operator()(char *content) { std::free(content); }

void Inputfile::Closememory::operator()(std::FILE *stream) { (void)std::fclose(stream); }

int Inputfile::open(const char *path, std::source_location loc) {
  path_ = path;
  file_ = Openfile(createfilehandle(path, "rb", loc));
  if (!file_) {
    return -1;
  }
  const int fd = fileno(file_.get());
  struct stat status;
  if (fstat(fd, &status) != 0) {
    return reporterror(-1, "cannot open file \"%s\": %s", path, std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    directory_ = true;
    return 0;
  }
  if (S_ISREG(status.st_mode)) {
    // The first two bytes tell a compressed file; the stream has not moved.
    unsigned char magic[2];
    if (::pread(fd, magic, 2, 0) != 2 || !gzipmagic(magic, 2)) {
      size_ = static_cast<std::uint64_t>(status.st_size);
      return 0;
    }
    return readwhole(true);
  }
  return readwhole(false);
}

// Reads the stream whole into memory (the first bytes decide, when
// compressed is false, whether it is to be decompressed), closes it and
// serves the content from a stream over the memory.
int Inputfile::readwhole(bool compressed) {
  std::unique_ptr<char, Freecontent> content;
  std::uint64_t length = 0;
  const int rc = compressed ? decompress(content, length, {}) : readplain(content, length);
  if (rc != 0) {
    return rc;
  }
  if (file_.close() != 0) {
    return -1;
  }
  std::FILE *stream = fmemopen(content.get(), static_cast<std::size_t>(length), "rb");
  if (stream == nullptr) {
    if (errno == ENOMEM) {
      untrackedallocationfailure();
    }
    return reporterror(-1, "cannot open file \"%s\": %s", path_, std::strerror(errno));
  }
  memory_.reset(stream);
  content_ = std::move(content);
  size_ = length;
  return 0;
}

// Everything the stream delivers, as it is; a compressed start found in the
// first bytes is decompressed instead.
int Inputfile::readplain(std::unique_ptr<char, Freecontent> &content, std::uint64_t &length) {
  std::uint64_t capacity = 0;
  length = 0;
  for (;;) {
    if (length == capacity) {
      char *space = content.release();
      growcontent(space, capacity);
      content.reset(space);
    }
    const std::size_t got = std::fread(content.get() + length, 1, capacity - length, file_.get());
    if (got == 0) {
      if (std::ferror(file_.get())) {
        return reporterror(-1, "cannot read file \"%s\": %s", path_, std::strerror(errno));
      }
      return 0;
    }
    const bool first = length == 0;
    length += got;
    if (first && gzipmagic(reinterpret_cast<unsigned char *>(content.get()), length)) {
      // The first chunk is the start of compressed data.
      const std::unique_ptr<char, Freecontent> start = std::move(content);
      const std::string_view startbytes(start.get(), static_cast<std::size_t>(length));
      return decompress(content, length, startbytes);
    }
  }
}

// Decompresses start and then the rest of the stream: one gzip member after
// another, as gzip itself does, up to the end of the input. A stream that ends
// inside a member, or bytes that are not a member, fail.
int Inputfile::decompress(std::unique_ptr<char, Freecontent> &content, std::uint64_t &length,
                          std::string_view start) {
  Inflater inflater;
  z_stream &zs = inflater.stream;
  // 15 + 16: the largest window, gzip header and trailer (with its check).
  const int init = inflateInit2(&zs, 15 + 16);
  if (init == Z_MEM_ERROR) {
    untrackedallocationfailure();
  }
  if (init != Z_OK) {
    return reporterror(-1, "error when decompressing file \"%s\": %s", path_,
                       zs.msg != nullptr ? zs.msg : "cannot start decompression");
  }
  inflater.started = true;
  const auto input = std::make_unique_for_overwrite<unsigned char[]>(chunkbytes);
  zs.next_in = reinterpret_cast<unsigned char *>(const_cast<char *>(start.data()));
  zs.avail_in = static_cast<uInt>(start.size());
  bool atend = false;
  // More input when all given is used: false at the end of the stream.
  auto refill = [&]() -> int {
    if (zs.avail_in > 0 || atend) {
      return 0;
    }
    const std::size_t got = std::fread(input.get(), 1, chunkbytes, file_.get());
    if (got == 0) {
      if (std::ferror(file_.get())) {
        return reporterror(-1, "cannot read file \"%s\": %s", path_, std::strerror(errno));
      }
      atend = true;
    }
    zs.next_in = input.get();
    zs.avail_in = static_cast<uInt>(got);
    return 0;
  };
  std::uint64_t capacity = 0;
  length = 0;
  for (;;) {
    if (refill() != 0) {
      return -1;
    }
    if (length == capacity) {
      char *space = content.release();
      growcontent(space, capacity);
      content.reset(space);
    }
    const std::uint64_t room = std::min<std::uint64_t>(capacity - length, UINT32_MAX);
    zs.next_out = reinterpret_cast<unsigned char *>(content.get() + length);
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    length += room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      // Another member may follow; nothing at all may.
      if (refill() != 0) {
        return -1;
      }
      if (zs.avail_in == 0) {
        return 0;
      }
      (void)inflateReset(&zs);
      continue;
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      // Room left, all input used, no end of the member: it was cut short.
      if (zs.avail_out > 0 && zs.avail_in == 0 && atend) {
        return reporterror(-1, "error when decompressing file \"%s\": %s", path_,
                           "unexpected end of file");
      }
      continue;  // more room or more input comes next
    }
    if (rc == Z_MEM_ERROR) {
      untrackedallocationfailure();
    }
    return reporterror(-1, "error when decompressing file \"%s\": %s", path_,
                       zs.msg != nullptr ? zs.msg : "damaged compressed data");
  }
}

std::string_view Inputfile::sample(std::uint64_t offset, std::span<char> buffer) {
  if (memory_) {
    if (offset >= size_) {
      return {};
    }
    return std::string_view(
        content_.get() + offset,
        static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, buffer.size())));
  }
  if (!file_ || directory_) {
    return {};
  }
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::pread(fileno(file_.get()), buffer.data() + got, buffer.size() - got,
                              static_cast<off_t>(offset + got));
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(buffer.data(), got);
}

std::int64_t Inputfile::readat(std::uint64_t offset, std::span<char> buffer) const {
  if (memory_) {
    if (offset >= size_) {
      return 0;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, buffer.size()));
    std::memcpy(buffer.data(), content_.get() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  if (!file_ || directory_) {
    errno = EBADF;
    return -1;
  }
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::pread(fileno(file_.get()), buffer.data() + got, buffer.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return -1;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

int Inputfile::rewind() {
  if (directory_) {
    return 0;  // nothing to read, nothing read
  }
  if (std::fseek(stream(), 0, SEEK_SET) != 0) {
    return reporterror(-1, "cannot read file \"%s\": %s", path_, std::strerror(errno));
  }
  return 0;
}

int Inputfile::close(std::source_location loc) {
  if (memory_) {
    memory_.reset();
    content_.reset();
    return 0;
  }
  if (!file_) {
    return 0;
  }
  return file_.close(loc);
}

}  // namespace ostrelin::engine
