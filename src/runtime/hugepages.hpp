#pragma once
// Large arrays (fragments, stored matches) are allocated once and written from
// front to back. Each fresh page costs a fault when first written, and on a
// virtual machine a fault and a TLB miss are dear: such arrays are advised for
// huge pages and, where their size is known, made present with one call. Only
// hints: nothing changes where the kernel lacks them.
#include <cstddef>

namespace ostrelin::engine {

// Advises the 2 MB-aligned part of [start, start + bytes) for huge pages.
void advisehugepages(void *start, std::size_t bytes);

// Advises as above and makes the whole pages inside [start, start + bytes)
// present and writable; arrays below 1 MB are left alone. For an array that
// does not move afterwards (no reallocation).
void prefault(void *start, std::size_t bytes);

}  // namespace ostrelin::engine
