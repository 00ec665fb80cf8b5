#pragma once
// Registered memory maps. Every mapped file is registered with the place that
// mapped it in the registry of the thread's run; releases are checked against
// it and main proves at the end of a run that nothing is left mapped. A map is
// released on the thread that made it.
#include <cstdint>
#include <source_location>
#include <utility>

namespace ostrelin::engine {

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

// Takes the pages of [base, base + bytes) (base page-aligned) of a read-only
// file mapping out of the process's resident set: they stay in the page cache
// and fault back in when read again. For a table read through once.
void dropmappedpages(const void *base, std::uint64_t bytes);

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

}  // namespace ostrelin::engine
