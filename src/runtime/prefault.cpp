#include "runtime/prefault.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace ostrelin::engine {

namespace {

// [from, to): the part of [start, start + bytes) aligned to align (a power of
// two); empty (from >= to) when no aligned unit lies inside.
struct Alignedpart {
  std::uintptr_t from, to;
};

Alignedpart alignedpart(void *start, std::size_t bytes, std::uintptr_t align) {
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  return {(begin + align - 1) & ~(align - 1), (begin + bytes) & ~(align - 1)};
}

}  // namespace

void prefault(void *start, std::size_t bytes) {
  if (bytes < (std::size_t{1} << 20)) {
    return;
  }
#ifdef MADV_POPULATE_WRITE
  const Alignedpart part = alignedpart(start, bytes, 4096);
  (void)madvise(reinterpret_cast<void *>(part.from), part.to - part.from, MADV_POPULATE_WRITE);
#endif
}

}  // namespace ostrelin::engine
