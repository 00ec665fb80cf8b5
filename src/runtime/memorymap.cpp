/*
 * Maps whole files into memory and keeps a per-thread record of each mapping, so that releases can
 * be checked and leaks reported. The file's descriptor stays open as long as its mapping and
 * serves as the index of its slot. creatememorymap fills a slot and adds to the byte counters;
 * deletememorymap finds the slot by address, unmaps, clears it and closes the descriptor. As the
 * table and counters are thread-local, another thread neither finds a mapping nor counts it.
 */
#include "runtime/memorymap.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"

namespace ostrelin::engine {

namespace {

// Memory maps: 64 slots indexed by the descriptor under which the file was opened.
constexpr int maxmappedfiles = 64;

struct Memorymap {
  // Null marks a free slot; a release searches for this address.
  void *base;
  // The amount added to currentmappedbytes, subtracted again at the release.
  std::uint32_t numofbytes;
  std::size_t mappedlength;  // what munmap needs
  bool mapped;               // the platform mapping exists
  // The pointer is kept, not the text, so the name must outlive the mapping.
  const char *createfile;
  std::uint32_t createline;
};

// The maps of the thread's run.
thread_local Memorymap memorymaps[maxmappedfiles];
thread_local std::uint32_t currentmappedbytes = 0;
thread_local std::uint32_t peakmappedbytes = 0;

}  // namespace

void *creatememorymap(const char *path, bool writable, std::uint32_t *numofbytes,
                      std::source_location loc) {
  const char *file = sourcefilename(loc);
  auto line = static_cast<unsigned long>(loc.line());
  Descriptor descriptor(::open(path, O_RDONLY));
  const int fd = descriptor.get();
  if (!descriptor) {
    (void)reporterror(-1, "%s, line %lu: cannot read file \"%s\": open failed: %s", file, line,
                      path, std::strerror(errno));
    return nullptr;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    (void)reporterror(-1, "%s, line %lu: cannot read file \"%s\": cannot access status of file: %s",
                      file, line, path, std::strerror(errno));
    return nullptr;
  }
  // Opening a directory read-only succeeds, so it has to be refused here, before its size is used.
  if (S_ISDIR(status.st_mode)) {
    (void)reporterror(-1, "%s, line %lu: cannot read file \"%s\": %s", file, line, path,
                      std::strerror(EISDIR));
    return nullptr;
  }
  auto size = static_cast<std::uint64_t>(status.st_size);
  *numofbytes = static_cast<std::uint32_t>(size);
  // mmap rejects a length of zero. The caller's count is already written at this point, so only
  // the returned pointer tells success from failure.
  if (size == 0) {
    (void)reporterror(-1, "%s, line %lu: cannot read file \"%s\": it is empty", file, line, path);
    return nullptr;
  }
  if (size > UINT32_MAX) {
    // Positions are 32-bit: a file of 4 GiB or more cannot be addressed.
    (void)reporterror(-1, "%s, line %lu: cannot read file \"%s\": it is too large (%llu bytes)",
                      file, line, path, static_cast<unsigned long long>(size));
    return nullptr;
  }
  // The descriptor is the slot index, so 63 is the last one accepted. Other files open in the
  // process use up descriptors too, and so lower the number of maps possible.
  if (fd >= maxmappedfiles) {
    (void)reporterror(-1, "%s, line %lu: cannot read file \"%s\": filedescriptor %ld is too large",
                      file, line, path, static_cast<long>(fd));
    return nullptr;
  }
  Memorymap &slot = memorymaps[fd];
  // A new descriptor with an occupied slot means that the number was closed elsewhere while its
  // mapping stayed registered.
  if (slot.base != nullptr) {
    (void)reporterror(-1,
                      "%s, line %lu: cannot read file \"%s\": filedescriptor %ld already in use",
                      file, line, path, static_cast<long>(fd));
    return nullptr;
  }
  // base and mapped are set and cleared together, so a free slot cannot have a live mapping.
  if (slot.mapped) {
    notsupposedtooccur();
  }
  // Counted before the mapping is tried. With 100 bytes mapped, a failing map of 50 raises the
  // count to 150 and puts it back to 100, but a peak of 150 stays.
  currentmappedbytes += static_cast<std::uint32_t>(size);
  if (currentmappedbytes > peakmappedbytes) {
    peakmappedbytes = currentmappedbytes;
  }
  slot.numofbytes = static_cast<std::uint32_t>(size);
  int protection = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
  // A private mapping may be writable although the file was opened read-only: changes go to copies
  // of the pages and never reach the file.
  void *base = ::mmap(nullptr, size, protection, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) {
    int code = errno;
    currentmappedbytes -= slot.numofbytes;
    slot.numofbytes = 0;
    (void)reporterror(-1,
                      "%s, line %lu: cannot read file \"%s\": memorymapping via filedescriptor %ld "
                      "failed: 0x%08x",
                      file, line, path, static_cast<long>(fd), static_cast<unsigned>(code));
    return nullptr;
  }
  ::madvise(base, size, MADV_RANDOM);
  (void)descriptor.release();  // closed with the mapping
  // The slot is registered only once the mapping exists, so the failure returns above leave it
  // free.
  slot.base = base;
  slot.mappedlength = size;
  slot.mapped = true;
  slot.createfile = file;
  slot.createline = static_cast<std::uint32_t>(line);
  return base;
}

// base must be exactly the address that creatememorymap returned; one inside the mapping is not
// found. After -3 the slot stays registered and counted, while after -4 the mapping is gone and
// the slot is free.
int deletememorymap(void *base, std::source_location loc) {
  const char *file = sourcefilename(loc);
  auto line = static_cast<long>(loc.line());
  if (base == nullptr) {
    return reporterror(-1, "%s: l. %ld: deletememorymap failed: mapped file is NULL", file, line);
  }
  int fd = 0;
  while (fd < maxmappedfiles && memorymaps[fd].base != base) {
    fd++;
  }
  if (fd == maxmappedfiles) {
    return reporterror(
        -2, "%s: l. %ld: deletememorymap failed: cannot find filedescriptor for given address",
        file, line);
  }
  Memorymap &slot = memorymaps[fd];
  if (::munmap(slot.base, slot.mappedlength) != 0) {
    return reporterror(-3,
                       "%s: l. %ld: deletememorymap failed: UnmapViewOfFile failed: mapped in file "
                       "\"%s\",line %lu: 0x%08x",
                       file, line, slot.createfile, static_cast<unsigned long>(slot.createline),
                       static_cast<unsigned>(errno));
  }
  slot.mapped = false;
  slot.base = nullptr;
  // The subtraction is unsigned and would wrap to a huge count if the slot held more than the
  // total.
  if (slot.numofbytes > currentmappedbytes) {
    fatalerror("want to unmap %lu bytes, but only %lu bytes have been allocated\n",
               static_cast<unsigned long>(slot.numofbytes),
               static_cast<unsigned long>(currentmappedbytes));
  }
  currentmappedbytes -= slot.numofbytes;
  slot.numofbytes = 0;
  if (::close(fd) != 0) {
    return reporterror(-4, "%s: l. %lu: deletememorymap failed: cannot close file \"%s\": %s", file,
                       static_cast<unsigned long>(line), slot.createfile, std::strerror(errno));
  }
  return 0;
}

// Looks at the calling thread's table only and stops at the lowest descriptor still mapped.
void checkmemorymaps() {
  for (int fd = 0; fd < maxmappedfiles; fd++) {
    if (memorymaps[fd].base != nullptr) {
      fatalerror(
          "space leak: memory for filedescriptor %ld not freed\nmapped in file \"%s\", line %lu\n",
          static_cast<long>(fd), memorymaps[fd].createfile,
          static_cast<unsigned long>(memorymaps[fd].createline));
    }
  }
}

std::uint32_t getmappedbytes() { return currentmappedbytes; }

std::uint32_t getmappedpeak() { return peakmappedbytes; }

// The mapping stays registered and its bytes stay counted. On a writable map, changed pages would
// lose their changes, since the next read takes them from the file again.
void dropmappedpages(const void *base, std::uint64_t bytes) {
  if (bytes > 0) {
    (void)::madvise(const_cast<void *>(base), bytes, MADV_DONTNEED);
  }
}

}  // namespace ostrelin::engine
