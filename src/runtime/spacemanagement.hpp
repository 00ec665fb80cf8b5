#pragma once
// Tracked memory: every heap block that outlives a function is registered with
// the place that asked for it, so that the run can report its space peak, trace
// allocations (TARSILSPACEMONITOR=on), and prove at the end that nothing leaked.
// The registry and the counts belong to the thread's run (a call of the
// library on its own thread counts apart); a block is released on the thread
// that allocated it. Failures are fatal: allocspace never returns null.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <span>
#include <string_view>
#include <utility>

namespace ostrelin::engine {

// New block (oldptr null) or resize of a block from allocspace (content kept
// up to the smaller size, possibly moved). Contents of new memory are not set.
void *allocspace(void *oldptr, std::uint32_t cellsize, std::uint32_t numofcells,
                 std::source_location loc = std::source_location::current());
// A table that would need more cells than a 32-bit count holds: reported as
// a failed allocation at loc, exit code 1.
[[noreturn]] void cellcountoverflow(std::uint32_t cellsize,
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

// An owned, tracked string (null when empty-handed). It reads as a
// `const char *` wherever a C string is expected; the block is released by
// the destructor or when a new text is assigned.
class Trackedstring : public Tracked<char> {
 public:
  using Tracked<char>::Tracked;
  Trackedstring(Tracked<char> &&block) : Tracked<char>(std::move(block)) {}  // NOLINT
  operator const char *() const { return get(); }                            // NOLINT
  std::string_view view() const { return get() == nullptr ? std::string_view{} : get(); }
  // Replaces the content by a copy of text (the old block is released first).
  void assign(const char *text, std::source_location loc = std::source_location::current()) {
    reset(loc);
    Tracked<char>::operator=(Tracked<char>(copystring(text, loc)));
  }
};

inline Trackedstring trackedcopy(const char *text,
                                 std::source_location loc = std::source_location::current()) {
  return Trackedstring(copystring(text, loc));
}

// A growable array in one tracked block: the first nextfree of allocated
// cells are in use. The fields are those of the system's growable tables
// (space, allocated, nextfree); allocated changes only through reserve and
// append, which grow the block through allocspace with the caller's location,
// so the accounting and the leak reports name the code that grew the array.
// Cells are not initialised.
template <typename T>
struct Trackedarray {
  Tracked<T> space;
  std::uint32_t allocated = 0;
  std::uint32_t nextfree = 0;

  Trackedarray() = default;
  Trackedarray(const Trackedarray &) = delete;
  Trackedarray &operator=(const Trackedarray &) = delete;
  Trackedarray(Trackedarray &&other) noexcept
      : space(std::move(other.space)),
        allocated(std::exchange(other.allocated, 0)),
        nextfree(std::exchange(other.nextfree, 0)) {}
  Trackedarray &operator=(Trackedarray &&other) noexcept {
    if (this != &other) {
      space = std::move(other.space);
      allocated = std::exchange(other.allocated, 0);
      nextfree = std::exchange(other.nextfree, 0);
    }
    return *this;
  }
  ~Trackedarray() = default;

  T *get() const { return space.get(); }
  std::uint32_t size() const { return nextfree; }
  bool empty() const { return nextfree == 0; }
  T &operator[](std::size_t i) const { return space.get()[i]; }
  T *begin() const { return space.get(); }
  T *end() const { return space.get() + nextfree; }
  std::span<T> span() const { return {space.get(), nextfree}; }

  // At least numofcells cells: the block is resized to exactly numofcells
  // when it holds fewer.
  void reserve(std::uint32_t numofcells,
               std::source_location loc = std::source_location::current()) {
    if (numofcells > allocated) {
      space.resize(numofcells, loc);
      allocated = numofcells;
    }
  }
  // Room for one more cell: grows by step cells when the array is full (a
  // count beyond 32 bits is the allocator's fatal failure, never a wrap).
  void ensureroom(std::uint32_t step, std::source_location loc = std::source_location::current()) {
    if (nextfree >= allocated) {
      if (step > UINT32_MAX - allocated) {
        cellcountoverflow(static_cast<std::uint32_t>(sizeof(T)), loc);
      }
      reserve(allocated + step, loc);
    }
  }
  // The next cell (uninitialised), after ensureroom(step).
  T &append(std::uint32_t step, std::source_location loc = std::source_location::current()) {
    ensureroom(step, loc);
    return space.get()[nextfree++];
  }
  // Holds a copy of cells (grown to exactly their number when needed).
  void assign(std::span<const T> cells,
              std::source_location loc = std::source_location::current()) {
    reserve(static_cast<std::uint32_t>(cells.size()), loc);
    if (!cells.empty()) {
      std::memcpy(space.get(), cells.data(), cells.size() * sizeof(T));
    }
    nextfree = static_cast<std::uint32_t>(cells.size());
  }
  // Forgets the cells in use; the block stays.
  void clear() { nextfree = 0; }
  // Releases the block; the array is empty again.
  void reset(std::source_location loc = std::source_location::current()) {
    space.reset(loc);
    allocated = 0;
    nextfree = 0;
  }
};

}  // namespace ostrelin::engine
