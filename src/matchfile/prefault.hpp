#pragma once
// Large arrays of the match-file road (the stored matches, the fragments) are
// written once from front to back. Each fresh page costs a fault when first
// written, and on a virtual machine a fault is dear; making the pages present
// with one call saves nearly all of that. Only a hint: nothing changes where
// the kernel lacks it.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// Makes the whole pages inside [start, start + bytes) present and writable;
// arrays below 1 MB are left alone.
inline void prefault(void *start, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t pagesize = 4096;
  if (bytes >= (std::size_t{1} << 20)) {
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + pagesize - 1) & ~(pagesize - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(pagesize - 1);
    (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
  }
#else
  (void)start;
  (void)bytes;
#endif
}
