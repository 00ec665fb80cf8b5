#pragma once
// Large arrays of the match-file road (the stored matches, the fragments) are
// allocated once and written from front to back. Each fresh page costs a
// fault when first written, and on a virtual machine a fault and a TLB miss
// are dear: the arrays are advised for huge pages (as the open-format reader
// does for its fragments) and made present with one call. Only hints: nothing
// changes where the kernel lacks them.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace ostrelin::engine {

// Advises the 2 MB-aligned part of [start, start + bytes) for huge pages and
// makes the whole pages inside it present and writable; arrays below 1 MB are
// left alone. For an array that does not move afterwards (no reallocation).
inline void prefault(void *start, std::size_t bytes) {
  if (bytes < (std::size_t{1} << 20)) {
    return;
  }
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto hugefrom = (reinterpret_cast<std::uintptr_t>(start) + huge - 1) & ~(huge - 1);
  const auto hugeto = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(huge - 1);
  if (hugeto > hugefrom) {
    (void)madvise(reinterpret_cast<void *>(hugefrom), hugeto - hugefrom, MADV_HUGEPAGE);
  }
#endif
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t pagesize = 4096;
  {
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + pagesize - 1) & ~(pagesize - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(pagesize - 1);
    (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
  }
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace ostrelin::engine
