// How the bytes of a regular file reach a line parser: copied by read() into
// a block of 64 kB (the open-format reader's way), or read in place through
// a mapping, window by window, each window given back once passed (so that
// the file's pages do not pile up in the resident set). Every way finds the
// file's newlines with memchr, the part of the parse that touches every byte;
// the rounds alternate the ways, and each way's CPU time (user + system of
// this process) is printed as the median and the range over the rounds.
//
//   readvsmap FILE [ROUNDS]          (default 5 rounds)
//
// Uses nothing of the library.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

double cpuseconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

long minorfaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

std::uint64_t newlines(const char *start, std::size_t length) {
  std::uint64_t count = 0;
  const char *end = start + length;
  while ((start = static_cast<const char *>(std::memchr(start, '\n', end - start))) != nullptr) {
    count++;
    start++;
  }
  return count;
}

// The descriptor of the file, closed on every path.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

// A window of the file mapped read-only, unmapped by its owner.
struct Unmap {
  std::size_t bytes;
  void operator()(char *base) const { munmap(base, bytes); }
};
using Window = std::unique_ptr<char, Unmap>;

Window mapwindow(int fd, std::uint64_t offset, std::size_t bytes, int flags) {
  void *base = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | flags, fd, static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  return Window(static_cast<char *>(base), Unmap{bytes});
}

struct Way {
  const char *name;
  std::size_t windowbytes;  // 0: read() into a block of 64 kB
  int flags;                // of each window's mapping
};

std::uint64_t readlines(int fd, std::uint64_t size, const Way &way) {
  std::uint64_t lines = 0;
  if (way.windowbytes == 0) {
    std::vector<char> block(std::size_t{64} << 10);
    std::uint64_t offset = 0;
    for (;;) {
      const ssize_t got = pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
      if (got <= 0) {
        return lines;
      }
      lines += newlines(block.data(), static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
    }
  }
  for (std::uint64_t offset = 0; offset < size; offset += way.windowbytes) {
    const std::size_t bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(way.windowbytes, size - offset));
    const Window window = mapwindow(fd, offset, bytes, way.flags);
    lines += newlines(window.get(), bytes);
  }
  return lines;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: readvsmap FILE [ROUNDS]\n");
    return 1;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const Descriptor file{open(argv[1], O_RDONLY)};
  struct stat status;
  if (file.fd < 0 || fstat(file.fd, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const std::vector<Way> ways = {
      {"read() into 64 kB", 0, 0},
      {"mapping, windows of 4 MB", std::size_t{4} << 20, 0},
      {"mapping, windows of 32 MB", std::size_t{32} << 20, 0},
      {"mapping, windows of 4 MB, MAP_POPULATE", std::size_t{4} << 20, MAP_POPULATE},
  };
  std::vector<std::vector<double>> seconds(ways.size());
  std::vector<long> faults(ways.size());
  std::uint64_t lines = 0;
  (void)readlines(file.fd, size, ways[0]);  // the file into the page cache
  for (int round = 0; round < rounds; round++) {
    for (std::size_t w = 0; w < ways.size(); w++) {
      const long faultsbefore = minorfaults();
      const double before = cpuseconds();
      lines = readlines(file.fd, size, ways[w]);
      seconds[w].push_back(cpuseconds() - before);
      faults[w] = minorfaults() - faultsbefore;
    }
  }
  std::printf("%s: %llu bytes, %llu newlines, %d rounds\n", argv[1],
              static_cast<unsigned long long>(size), static_cast<unsigned long long>(lines),
              rounds);
  for (std::size_t w = 0; w < ways.size(); w++) {
    std::vector<double> &s = seconds[w];
    std::sort(s.begin(), s.end());
    std::printf("%-40s CPU s %.3f (%.3f-%.3f), %ld minor faults\n", ways[w].name, s[s.size() / 2],
                s.front(), s.back(), faults[w]);
  }
  return 0;
}
