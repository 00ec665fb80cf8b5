#include "runtime/filehandle.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/error.hpp"

namespace {

constexpr std::size_t maxpathlength = 260;

struct Filehandle {
  char path[maxpathlength + 1];
  char mode[3];
  const char *createfile;  // null: the entry is free
  std::uint32_t createline;
};

// The open-file registry, indexed by descriptor; it exists only while at
// least one registered stream is open.
Filehandle *filehandles = nullptr;
std::uint32_t numoffilehandles = 0;
std::uint32_t currentopen = 0;

[[noreturn]] void registryfailure(std::source_location here = std::source_location::current()) {
  notsupposedtooccur(here);
}

void registerstream(const char *file, std::uint32_t line, const char *path, const char *mode,
                    int fd) {
  while (numoffilehandles <= static_cast<std::uint32_t>(fd)) {
    filehandles = allocarray<Filehandle>(filehandles, numoffilehandles + 16);
    for (std::uint32_t i = numoffilehandles; i < numoffilehandles + 16; i++) {
      filehandles[i].path[0] = '\0';
      filehandles[i].mode[0] = '\0';
      filehandles[i].createfile = nullptr;
      filehandles[i].createline = 0;
    }
    numoffilehandles += 16;
  }
  Filehandle &entry = filehandles[fd];
  if (entry.createfile != nullptr) {
    std::fprintf(
        stderr,
        "file %s, line %lu: open file \"%s\" with mode \"%s\": handle %lu already occupied\n", file,
        static_cast<unsigned long>(line), path, mode, static_cast<unsigned long>(fd));
    registryfailure();
  }
  if (std::strlen(mode) > 2) {
    std::fprintf(stderr, "file %s, line %lu: cannot open file \"%s\": illegal open mode \"%s\"\n",
                 file, static_cast<unsigned long>(line), path, mode);
    registryfailure();
  }
  std::strcpy(entry.mode, mode);
  if (std::strlen(path) > maxpathlength) {
    std::fprintf(stderr, "file %s, line %lu: cannot open file \"%s\": path is too long\n", file,
                 static_cast<unsigned long>(line), path);
    registryfailure();
  }
  std::strcpy(entry.path, path);
  currentopen++;
  entry.createfile = file;
  entry.createline = line;
}

int descriptorof(std::FILE *stream) {
  int fd = fileno(stream);
  if (fd == -1) {
    std::fprintf(stderr, "cannot find filedescriptor: %s\n", std::strerror(errno));
    registryfailure();
  }
  return fd;
}

// Memory maps: 64 slots indexed by the descriptor under which the file was opened.
constexpr int maxmappedfiles = 64;

struct Memorymap {
  void *base;
  std::uint32_t numofbytes;
  std::size_t mappedlength;  // what munmap needs
  bool mapped;               // the platform mapping exists
  const char *createfile;
  std::uint32_t createline;
};

Memorymap memorymaps[maxmappedfiles];
std::uint32_t currentmappedbytes = 0;
std::uint32_t peakmappedbytes = 0;

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) {
    (void)::close(fd_);
  }
}

std::FILE *createfilehandle(const char *path, const char *mode, std::source_location loc) {
  std::FILE *stream = std::fopen(path, mode);
  if (stream == nullptr) {
    (void)reporterror(-1, "cannot open file \"%s\": %s", path, std::strerror(errno));
    return nullptr;
  }
  registerstream(sourcefilename(loc), static_cast<std::uint32_t>(loc.line()), path, mode,
                 descriptorof(stream));
  return stream;
}

int deletefilehandle(std::FILE *stream, std::source_location loc) {
  const char *file = sourcefilename(loc);
  auto line = static_cast<unsigned long>(loc.line());
  int fd = descriptorof(stream);
  if (static_cast<std::uint32_t>(fd) >= numoffilehandles) {
    std::fprintf(stderr,
                 "file %s, line %lu: cannot open file: fd=%lu, not enough file handles available\n",
                 file, line, static_cast<unsigned long>(fd));
    registryfailure();
  }
  Filehandle &entry = filehandles[fd];
  if (entry.createfile == nullptr) {
    std::fprintf(stderr, "file %s, line %lu: cannot open file: fd=%lu, file handle not occurpied\n",
                 file, line, static_cast<unsigned long>(fd));
    registryfailure();
  }
  if (std::fclose(stream) != 0) {
    return reporterror(-1, "cannot close file \"%s\": %s", entry.path, std::strerror(errno));
  }
  entry.mode[0] = '\0';
  entry.createfile = nullptr;
  entry.createline = 0;
  if (--currentopen == 0) {
    freespaceviaptr(filehandles);
    filehandles = nullptr;
    numoffilehandles = 0;
  }
  return 0;
}

int checkfilehandles() {
  for (std::uint32_t fd = 0; fd < numoffilehandles; fd++) {
    if (filehandles[fd].createfile != nullptr) {
      fatalerror("unclosed file: openend in file %s, line %lu\n", filehandles[fd].path,
                 static_cast<unsigned long>(filehandles[fd].createline));
    }
  }
  if (currentopen != 0) {
    fatalerror("unclosed file: currentopen = %lu\n", static_cast<unsigned long>(currentopen));
  }
  return 0;
}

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
  auto size = static_cast<std::uint64_t>(status.st_size);
  *numofbytes = static_cast<std::uint32_t>(size);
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
  if (fd >= maxmappedfiles) {
    (void)reporterror(-1, "%s, line %lu: cannot read file \"%s\": filedescriptor %ld is too large",
                      file, line, path, static_cast<long>(fd));
    return nullptr;
  }
  Memorymap &slot = memorymaps[fd];
  if (slot.base != nullptr) {
    (void)reporterror(-1,
                      "%s, line %lu: cannot read file \"%s\": filedescriptor %ld already in use",
                      file, line, path, static_cast<long>(fd));
    return nullptr;
  }
  if (slot.mapped) {
    notsupposedtooccur();
  }
  currentmappedbytes += static_cast<std::uint32_t>(size);
  if (currentmappedbytes > peakmappedbytes) {
    peakmappedbytes = currentmappedbytes;
  }
  slot.numofbytes = static_cast<std::uint32_t>(size);
  int protection = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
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
  slot.base = base;
  slot.mappedlength = size;
  slot.mapped = true;
  slot.createfile = file;
  slot.createline = static_cast<std::uint32_t>(line);
  return base;
}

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

char *makesuffixfilename(const char *base, const char *suffix, std::source_location loc) {
  std::size_t baselength = std::strlen(base);
  std::size_t suffixlength = std::strlen(suffix);
  auto *name = static_cast<char *>(
      allocspace(nullptr, 1, static_cast<std::uint32_t>(baselength + suffixlength + 2), loc));
  std::memcpy(name, base, baselength);
  name[baselength] = '.';
  std::memcpy(name + baselength + 1, suffix, suffixlength + 1);
  return name;
}

bool fileexists(const char *path) {
  struct stat status;
  return ::stat(path, &status) == 0;
}

bool isgzipfilename(const char *name) {
  std::size_t length = std::strlen(name);
  return length >= 3 && std::strcmp(name + length - 3, ".gz") == 0;
}

int safescpy(char *dest, const char *src, unsigned long maxlength) {
  std::size_t length = std::strlen(src);
  if (length >= maxlength) {
    return reporterror(-1, "string \"%s\" is too long, cannot copy, maximum length is %ld", src,
                       static_cast<long>(maxlength));
  }
  std::memcpy(dest, src, length + 1);
  return 0;
}

std::FILE *scanpaths(const char *envname, const char *filename, std::source_location loc) {
  std::FILE *stream = createfilehandle(filename, "rb", loc);
  if (stream != nullptr) {
    return stream;
  }
  if (std::strchr(filename, '\\') != nullptr) {
    (void)reporterror(-1,
                      "filename \"%s\" contains illegal symbol '%c': the path list specified by "
                      "environment variable \"%s\" cannot be searched for it",
                      filename, '\\', envname);
    return nullptr;
  }
  const char *value = std::getenv(envname);
  if (value != nullptr) {
    Trackedstring list = trackedcopy(value);
    char *piece = list.get();
    for (;;) {
      char *end = std::strchr(piece, ';');
      if (end != nullptr) {
        *end = '\0';
      }
      char candidate[maxpathlength + 1];
      // A candidate that does not fit the path buffer cannot be opened: skip it.
      int needed = std::snprintf(candidate, sizeof candidate, "%s/%s", piece, filename);
      if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof candidate) {
        stream = createfilehandle(candidate, "rb", loc);
        if (stream != nullptr) {
          return stream;
        }
      }
      if (end == nullptr) {
        break;
      }
      piece = end + 1;
    }
  }
  (void)reporterror(-1, "cannot find file \"%s\"", filename);
  return nullptr;
}

int readnextline(std::FILE *stream, Linebuffer &line, std::uint32_t maxkeep) {
  line.dropped = 0;
  // getc_unlocked: one lock-free character read per byte; the stream is ours alone.
  for (;;) {
    int c = getc_unlocked(stream);
    if (c == EOF) {
      if (std::ferror(stream) != 0) {
        // A failed read is no end of file: a directory, a failing device.
        int code = errno;
        int fd = fileno(stream);
        if (fd < 0 || static_cast<std::uint32_t>(fd) >= numoffilehandles ||
            filehandles[fd].createfile == nullptr) {
          return reporterror(-2, "cannot read stream: %s", std::strerror(code));
        }
        return reporterror(-2, "cannot read file \"%s\": %s", filehandles[fd].path,
                           std::strerror(code));
      }
      return -1;
    }
    if (c != '\n' && line.nextfree >= maxkeep) {
      line.dropped++;
      continue;
    }
    line.ensureroom(512);
    if (c == '\n') {
      line[line.nextfree] = '\0';
      return 0;
    }
    line[line.nextfree++] = static_cast<char>(c);
  }
}
