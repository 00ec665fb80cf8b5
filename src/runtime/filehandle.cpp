/*
 * Keeps a table per thread, indexed by file descriptor, of the open streams and the places that
 * opened them. createfilehandle and createnewfilehandle open a stream and enter it through
 * registerstream; deletefilehandle checks the entry, closes the stream and frees the entry;
 * checkfilehandles ends the run if one is still occupied. As the table is thread-local, a stream
 * must be closed on the thread that opened it. readnextline consults the table only to name the
 * file in a read error.
 */
#include "runtime/filehandle.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/error.hpp"

namespace ostrelin::engine {

namespace {

struct Filehandle {
  char path[maxpathlength + 1];
  char mode[3];
  const char *createfile;  // null: the entry is free
  std::uint32_t createline;
};

// The open-file registry of the thread's run, indexed by descriptor; it
// exists only while at least one registered stream is open. Descriptors are
// unique in the process, so the registries of two threads never share one.
thread_local Filehandle *filehandles = nullptr;
// A multiple of 16: registerstream adds 16 entries at a time, and closing the last stream resets
// it to 0.
thread_local std::uint32_t numoffilehandles = 0;
// Number of occupied entries; when it falls to 0, deletefilehandle frees the table.
thread_local std::uint32_t currentopen = 0;

// The default argument is taken at the call, so each failed check reports its own line.
[[noreturn]] void registryfailure(std::source_location here = std::source_location::current()) {
  notsupposedtooccur(here);
}

void registerstream(const char *file, std::uint32_t line, const char *path, const char *mode,
                    int fd) {
  // Grows until fd is a valid index: with an empty table, descriptor 40 takes three rounds, to 48
  // entries. New entries are marked free at once, because createfile decides below whether a slot
  // is occupied.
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
  // The mode field holds two characters and a terminator, so the length has to be checked before
  // the copy.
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

// Streams without a descriptor, such as one from fmemopen, give -1 here and end the run.
int descriptorof(std::FILE *stream) {
  int fd = fileno(stream);
  if (fd == -1) {
    std::fprintf(stderr, "cannot find filedescriptor: %s\n", std::strerror(errno));
    registryfailure();
  }
  return fd;
}

}  // namespace

Descriptor::~Descriptor() {
  // A released or moved-from owner holds -1, so a descriptor that was given away is not closed
  // here.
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

std::FILE *createnewfilehandle(const char *path, const char *name, std::source_location loc) {
  std::FILE *stream = std::fopen(path, "wbx");  // x: O_EXCL
  if (stream != nullptr) {
    // Registered as "wb" because the three characters of "wbx" would fail the length check in
    // registerstream.
    registerstream(sourcefilename(loc), static_cast<std::uint32_t>(loc.line()), name, "wb",
                   descriptorof(stream));
  }
  return stream;
}

int deletefilehandle(std::FILE *stream, std::source_location loc) {
  const char *file = sourcefilename(loc);
  auto line = static_cast<unsigned long>(loc.line());
  // The descriptor must be fetched before fclose, after which the stream may no longer be used.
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
  // Once the table is freed, entry dangles and must not be touched; the zero count makes the next
  // registerstream build a new table.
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
  // No entry is occupied at this point, so a count other than 0 means that counter and table
  // disagree.
  if (currentopen != 0) {
    fatalerror("unclosed file: currentopen = %lu\n", static_cast<unsigned long>(currentopen));
  }
  return 0;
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
        // A stream missing from this thread's table has no path to report, so the message goes
        // without one.
        if (fd < 0 || static_cast<std::uint32_t>(fd) >= numoffilehandles ||
            filehandles[fd].createfile == nullptr) {
          return reporterror(-2, "cannot read stream: %s", std::strerror(code));
        }
        return reporterror(-2, "cannot read file \"%s\": %s", filehandles[fd].path,
                           std::strerror(code));
      }
      if (line.nextfree > 0) {
        line[line.nextfree] = '\0';  // a last line without newline, for the caller
      }
      return -1;
    }
    // With maxkeep 3, the line "abcde" leaves "abc" in the buffer and dropped at 2. The newline is
    // exempt, so a full buffer still ends its line.
    if (c != '\n' && line.nextfree >= maxkeep) {
      line.dropped++;
      continue;
    }
    // Done before the newline test because the terminator needs room as well.
    line.ensureroom(512);
    if (c == '\n') {
      line[line.nextfree] = '\0';
      return 0;
    }
    line[line.nextfree++] = static_cast<char>(c);
  }
}

}  // namespace ostrelin::engine
