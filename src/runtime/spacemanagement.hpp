#pragma once
// Tracked memory: every heap block that outlives a function is registered with
// the place that asked for it, so that the run can report its space peak, trace
// allocations (TARSILSPACEMONITOR=on), and prove at the end that nothing leaked.
// Failures are fatal: allocspace never returns null.
#include <cstdint>
#include <source_location>
#include <utility>

// New block (oldptr null) or resize of a block from allocspace (content kept
// up to the smaller size, possibly moved). Contents of new memory are not set.
void *allocspace(void *oldptr, std::uint32_t cellsize, std::uint32_t numofcells,
                 std::source_location loc = std::source_location::current());
void freespaceviaptr(void *ptr, std::source_location loc = std::source_location::current());
char *copystring(const char *text, std::source_location loc = std::source_location::current());
// Bytes held and their peak, counted in 64 bits.
std::uint64_t getspacepeak();
std::uint64_t getcurrentspace();
// 0 when no block is registered (and the counters are reset); otherwise the
// leak report on standard error and exit code 1.
int checkspaceleak();

// Typed form: numofcells cells of T.
template <typename T>
T *allocarray(T *oldptr, std::uint32_t numofcells,
              std::source_location loc = std::source_location::current()) {
  return static_cast<T *>(
      allocspace(oldptr, static_cast<std::uint32_t>(sizeof(T)), numofcells, loc));
}

// Move-only owner of one tracked block of T; the destructor releases it, so
// code above this layer never frees by hand and the leak check still sees it.
template <typename T>
class Tracked {
 public:
  Tracked() = default;
  explicit Tracked(T *ptr) : ptr_(ptr) {}
  explicit Tracked(std::uint32_t numofcells,
                   std::source_location loc = std::source_location::current())
      : ptr_(allocarray<T>(nullptr, numofcells, loc)) {}
  Tracked(const Tracked &) = delete;
  Tracked &operator=(const Tracked &) = delete;
  Tracked(Tracked &&other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Tracked &operator=(Tracked &&other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~Tracked() { reset(); }

  T *get() const { return ptr_; }
  T &operator[](std::size_t i) const { return ptr_[i]; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Resizes (or first allocates) the block to numofcells cells.
  void resize(std::uint32_t numofcells,
              std::source_location loc = std::source_location::current()) {
    ptr_ = allocarray<T>(ptr_, numofcells, loc);
  }
  T *release() { return std::exchange(ptr_, nullptr); }
  void reset(std::source_location loc = std::source_location::current()) {
    if (ptr_ != nullptr) {
      freespaceviaptr(ptr_, loc);
      ptr_ = nullptr;
    }
  }

 private:
  T *ptr_ = nullptr;
};

// A tracked copy of a string, released by its destructor.
using Trackedstring = Tracked<char>;
inline Trackedstring trackedcopy(const char *text,
                                 std::source_location loc = std::source_location::current()) {
  return Trackedstring(copystring(text, loc));
}
