#pragma once
// Large arrays (stored matches, their fragments) whose size is known are
// written from front to back. Each fresh page costs a fault when first
// written: such arrays are made present with one call. Only a hint: nothing
// changes where the kernel lacks it.
//
// They are not advised for huge pages. Where the kernel compacts memory for
// advised regions at fault time (transparent huge pages' defrag "madvise",
// Debian's default), a run after other programs spent up to three times the
// system time on compaction (10^7 fragments: 0.76 against 0.25 s), more than
// the fewer TLB misses saved.
#include <cstddef>

namespace ostrelin::engine {

// Makes the whole pages inside [start, start + bytes) present and writable;
// arrays below 1 MB are left alone. For an array that does not move
// afterwards (no reallocation).
void prefault(void *start, std::size_t bytes);

}  // namespace ostrelin::engine
