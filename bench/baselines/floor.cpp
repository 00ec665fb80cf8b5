// The floor for any chainer of an open-format fragment file: what it costs to
// get the fragments into memory and into the order a sweep needs, and nothing
// more. The file is mapped, every line parsed with std::from_chars into a
// 20-byte record (two starts, two ends, the weight), and the records sorted
// by endpos2 with std::sort. No chaining, no checks beyond what the parse
// needs; comment lines (#) are skipped. Prints the number of records and a
// checksum of the sorted order, so that nothing is left out by the compiler.
//   floor fragmentfile
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Record {
  std::uint32_t startpos1, endpos1, startpos2, endpos2;
  std::int32_t weight;
};
static_assert(sizeof(Record) == 20);

// A read-only mapping of a whole file, unmapped and closed with its owner.
class Mappedfile {
 public:
  explicit Mappedfile(const char *path) {
    fd_ = ::open(path, O_RDONLY);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      return;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) {
      void *p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char *>(p);
        ::madvise(p, size_, MADV_SEQUENTIAL);
      }
    }
  }
  Mappedfile(const Mappedfile &) = delete;
  Mappedfile &operator=(const Mappedfile &) = delete;
  ~Mappedfile() {
    if (data_ != nullptr) {
      ::munmap(const_cast<char *>(data_), size_);
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  bool ok() const { return fd_ >= 0 && (size_ == 0 || data_ != nullptr); }
  const char *begin() const { return data_; }
  const char *end() const { return data_ + size_; }
  std::size_t size() const { return size_; }

 private:
  int fd_ = -1;
  const char *data_ = nullptr;
  std::size_t size_ = 0;
};

const char *skipblanks(const char *p, const char *end) {
  while (p < end && (*p == ' ' || *p == '\t')) {
    p++;
  }
  return p;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s fragmentfile\n", argv[0]);
    return 1;
  }
  Mappedfile file(argv[1]);
  if (!file.ok()) {
    std::fprintf(stderr, "%s: cannot map %s\n", argv[0], argv[1]);
    return 1;
  }
  std::vector<Record> records;
  records.reserve(file.size() / 32);  // about the shortest line of a large file
  const char *p = file.begin();
  const char *end = file.end();
  while (p < end) {
    if (*p == '#' || *p == '\n') {
      while (p < end && *p++ != '\n') {
      }
      continue;
    }
    std::uint32_t v[5];
    for (std::uint32_t &x : v) {
      p = skipblanks(p, end);
      auto [next, ec] = std::from_chars(p, end, x);
      if (ec != std::errc()) {
        std::fprintf(stderr, "%s: %s: not a fragment at byte %zu\n", argv[0], argv[1],
                     static_cast<std::size_t>(p - file.begin()));
        return 1;
      }
      p = next;
    }
    while (p < end && *p++ != '\n') {
    }
    records.push_back(Record{v[0], v[1], v[2], v[3], static_cast<std::int32_t>(v[4])});
  }
  std::sort(records.begin(), records.end(),
            [](const Record &a, const Record &b) { return a.endpos2 < b.endpos2; });
  std::uint64_t checksum = 0;
  for (std::size_t k = 0; k < records.size(); k += 1 + records.size() / 1024) {
    checksum = checksum * 31 + records[k].startpos1;
  }
  std::printf("%zu records, checksum %llu\n", records.size(),
              static_cast<unsigned long long>(checksum));
  return 0;
}
