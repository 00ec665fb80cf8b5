/*
 * Wraps malloc, realloc and free so that a block handed out has a descriptor in a per-thread tree
 * ordered by address. allocspace creates or resizes a block, keeps the tree in step and ends in
 * finishallocation, which adds the bytes to the running count and raises the peak. freespaceviaptr
 * finds the descriptor again, takes its bytes off and releases both. A descriptor still in the
 * tree is what checkspaceleak reports, so that call belongs after the last release of a run.
 */
#include "runtime/spacemanagement.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/error.hpp"
#include "runtime/redblack.hpp"

namespace ostrelin::engine {

namespace {

// Descriptor of one block, itself taken from plain malloc and so absent from the byte counts.
// Sizes and place are those of the latest allocspace call for the block; file is kept as a
// pointer, without a copy of the text.
struct Spaceblock {
  void *address;
  std::uint32_t cellsize;
  std::uint32_t numofcells;
  const char *file;
  std::uint32_t line;
};

enum class Monitor { unset, on, off };

// The registry belongs to the thread's run: runs on several threads (calls
// of the library) allocate, count and check their blocks apart, without a
// lock. A block is released on the thread that allocated it.
thread_local Dictionary<Spaceblock> registry = nullptr;
// Byte counts in 64 bits: one block may hold up to (2^32 - 1)^2 bytes.
thread_local std::uint64_t currentbytes = 0;
thread_local std::uint64_t peakbytes = 0;
thread_local Monitor monitor = Monitor::unset;

// Compares integers, since < on pointers into unrelated blocks has no specified result. The tree
// relies on this order, so an address must not change while its descriptor is in it.
int compareaddress(const Spaceblock *a, const Spaceblock *b) {
  auto x = reinterpret_cast<std::uintptr_t>(a->address);
  auto y = reinterpret_cast<std::uintptr_t>(b->address);
  return x < y ? -1 : (x > y ? 1 : 0);
}

Spaceblock *findblock(void *ptr) {
  // Only the address matters in the probe: compareaddress reads no other field.
  Spaceblock probe{ptr, 0, 0, nullptr, 0};
  return dictfind(&probe, registry, compareaddress);
}

[[noreturn]] void allocationfailure(const char *file, std::uint32_t line, const char *operation,
                                    std::uint32_t numofcells, std::uint32_t cellsize,
                                    const char *diagnosis) {
  const char *systemtext = std::strerror(errno);
  fatalerror(
      "file \"%s\", line %lu; %s failed; cannot allocate %lu blocks of size %lu; "
      "diagnosis: %s, current number of allocated bytes is %lu, %s\n",
      file, static_cast<unsigned long>(line), operation, static_cast<unsigned long>(numofcells),
      static_cast<unsigned long>(cellsize), diagnosis, static_cast<unsigned long>(currentbytes),
      systemtext);
}

// Settles the state once per thread; later calls return at once, so changing the variable during a
// run has no effect.
void settlemonitor() {
  if (monitor != Monitor::unset) {
    return;
  }
  int state = checkonoff("TARSILSPACEMONITOR");
  if (state < 0) {
    fatalerror("%s\n", errormessagebuffer());
  }
  monitor = state == 1 ? Monitor::on : Monitor::off;
}

std::uint64_t blockbytes(const Spaceblock *block) {
  // The cast comes before the product: 65536 cells of 65536 bytes give 4294967296, which 32-bit
  // arithmetic would turn into 0.
  return static_cast<std::uint64_t>(block->cellsize) * block->numofcells;
}

void subtractbytes(std::uint64_t size) {
  // The counts are unsigned: taking off more than is held would wrap to a huge number, so the run
  // ends here.
  if (size > currentbytes) {
    fatalerror("want to free %lu bytes, but only %lu bytes have been allocated\n",
               static_cast<unsigned long>(size), static_cast<unsigned long>(currentbytes));
  }
  currentbytes -= size;
}

// Last step of both paths in allocspace; the block's fields must already hold the new sizes, as
// the count and the trace are taken from them.
void *finishallocation(Spaceblock *block, const char *file, std::uint32_t line) {
  currentbytes += blockbytes(block);
  if (currentbytes > peakbytes) {
    peakbytes = currentbytes;
  }
  if (monitor == Monitor::on) {
    std::printf(
        "file \"%s\", line %lu; allocspace okay; allocated %lu blocks of size %lu; "
        "current number of allocated bytes is %lu\n",
        file, static_cast<unsigned long>(line), static_cast<unsigned long>(block->numofcells),
        static_cast<unsigned long>(block->cellsize), static_cast<unsigned long>(currentbytes));
  }
  return block->address;
}

}  // namespace

void cellcountoverflow(std::uint32_t cellsize, std::source_location loc) {
  // allocationfailure appends the system's text for errno, so it is set by hand where no call has
  // failed.
  errno = ENOMEM;
  allocationfailure(sourcefilename(loc), static_cast<std::uint32_t>(loc.line()), "reusespaceblock",
                    UINT32_MAX, cellsize, "more cells than a 32-bit count holds");
}

void *allocspace(void *oldptr, std::uint32_t cellsize, std::uint32_t numofcells,
                 std::source_location loc) {
  const char *file = sourcefilename(loc);
  auto line = static_cast<std::uint32_t>(loc.line());
  settlemonitor();
  // Sizes are computed in 64 bits, where the product of two 32-bit counts
  // cannot wrap.
  const std::uint64_t requested = static_cast<std::uint64_t>(cellsize) * numofcells;
  static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "a 64-bit address space");
  if (requested > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
    // more than any address space holds: refused before the heap sees it
    errno = ENOMEM;
    allocationfailure(file, line, oldptr == nullptr ? "addnewspaceblock" : "reusespaceblock",
                      numofcells, cellsize, "not enough space for the space block");
  }
  // Zero-byte requests still get a distinct block so that they can be registered.
  std::size_t bytes = requested == 0 ? 1 : static_cast<std::size_t>(requested);
  if (oldptr == nullptr) {
    auto *block = static_cast<Spaceblock *>(std::malloc(sizeof(Spaceblock)));
    if (block == nullptr) {
      allocationfailure(file, line, "addnewspaceblock", numofcells, cellsize,
                        "not enough space for the block description tree");
    }
    void *space = std::malloc(bytes);
    if (space == nullptr) {
      allocationfailure(file, line, "addnewspaceblock", numofcells, cellsize,
                        "not enough space for the space block");
    }
    *block = Spaceblock{space, cellsize, numofcells, file, line};
    bool created;
    dictinsert(block, created, registry, compareaddress);
    return finishallocation(block, file, line);
  }
  // The descriptor is looked up before the heap sees the pointer: resizing a
  // block that was never registered must not reach realloc.
  Spaceblock *block = findblock(oldptr);
  if (block == nullptr) {
    allocationfailure(file, line, "reusespaceblock", numofcells, cellsize,
                      "cannot find space block");
  }
  void *space = std::realloc(oldptr, bytes);
  if (space == nullptr) {
    allocationfailure(file, line, "reusespaceblock", numofcells, cellsize,
                      "not enough space for the space block");
  }
  // A moved block leaves the tree while its descriptor still has the old address and returns under
  // the new one. Changing the address in place would leave the node where searches no longer find
  // it.
  if (space != block->address) {
    if (dictdelete(block, registry, compareaddress) != 0) {
      allocationfailure(file, line, "reusespaceblock", numofcells, cellsize,
                        "deletion of resourcevalue failed");
    }
    block->address = space;
    bool created;
    dictinsert(block, created, registry, compareaddress);
  }
  // The old size must go off before the fields are overwritten. Growing 10 cells of 4 bytes to 20
  // takes off 40 and adds 80, so the peak does not count 120 for old and new together.
  subtractbytes(blockbytes(block));
  block->cellsize = cellsize;
  block->numofcells = numofcells;
  block->file = file;
  block->line = line;
  return finishallocation(block, file, line);
}

void freespaceviaptr(void *ptr, std::source_location loc) {
  const char *file = sourcefilename(loc);
  auto line = static_cast<unsigned long>(loc.line());
  if (ptr == nullptr) {
    fatalerror("freespaceviaptr(file=%s,line=%lu): Cannot free NULL-ptr\n", file, line);
  }
  Spaceblock *block = findblock(ptr);
  if (block == nullptr) {
    fatalerror("freespaceviaptr(file=%s,line=%lu):  cannot find space block\n", file, line);
  }
  // The state is already settled here: a block found in this thread's registry came through
  // allocspace. The byte count printed still includes the block, as the subtraction follows.
  if (monitor == Monitor::on) {
    std::printf(
        "file \"%s\", line %lu; free okay; free %lu blocks of size %lu; "
        "current number of allocated bytes is %lu\n",
        file, line, static_cast<unsigned long>(block->numofcells),
        static_cast<unsigned long>(block->cellsize), static_cast<unsigned long>(currentbytes));
  }
  subtractbytes(blockbytes(block));
  // The comparison reads the address from the descriptor, so block is freed only after it has left
  // the tree.
  if (dictdelete(block, registry, compareaddress) != 0) {
    fatalerror("freespaceviaptr(file=%s,line=%lu):  cannot delete block description\n", file, line);
  }
  std::free(ptr);
  std::free(block);
}

char *copystring(const char *text, std::source_location loc) {
  auto length = static_cast<std::uint32_t>(std::strlen(text));
  // One cell more for the terminating null byte: "abc" takes 4 cells, an empty text 1.
  auto *copy = static_cast<char *>(allocspace(nullptr, 1, length + 1, loc));
  std::memcpy(copy, text, length + 1);
  return copy;
}

std::uint64_t getspacepeak() { return peakbytes; }

std::uint64_t getcurrentspace() { return currentbytes; }

int checkspaceleak() {
  Spaceblock *first = dictminimum(registry);
  if (first != nullptr) {
    std::fprintf(stderr, "space leak: main memory for block not freed\n");
    std::fprintf(stderr, "%lu cells of size %lu\n", static_cast<unsigned long>(first->numofcells),
                 static_cast<unsigned long>(first->cellsize));
    std::fprintf(stderr, "allocated: ");
    if (first->file == nullptr) {
      fatalerror("cannot identify\n");
    }
    fatalerror("file \"%s\", line %lu\n", first->file, static_cast<unsigned long>(first->line));
  }
  // The next run on this thread starts from zero; a peak that is to be reported must be read
  // before this call.
  currentbytes = 0;
  peakbytes = 0;
  return 0;
}

}  // namespace ostrelin::engine
