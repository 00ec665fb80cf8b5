// A read fault for the end-to-end cases, loaded with LD_PRELOAD: the file
// named by OSTRELIN_READFAULT_FILE (compared by its last path component)
// delivers its first OSTRELIN_READFAULT_AFTER bytes (default 0), then every
// read fails with EIO, as a failing disk would. Streams opened with fopen for
// reading are replaced by a cookie stream over the real descriptor; fileno
// answers with that descriptor so that the program's file registry works as
// with any other stream. Nothing else is touched.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Faultyfile {
  int fd;
  unsigned long long left;  // bytes still delivered
};

constexpr int maxstreams = 64;
FILE *streams[maxstreams];
int descriptors[maxstreams];

const char *lastcomponent(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

bool isfaulty(const char *path, const char *mode) {
  const char *name = getenv("OSTRELIN_READFAULT_FILE");
  return name != nullptr && path != nullptr && mode != nullptr && mode[0] == 'r' &&
         strchr(mode, '+') == nullptr && strcmp(lastcomponent(path), lastcomponent(name)) == 0;
}

ssize_t faultyread(void *cookie, char *buffer, size_t size) {
  auto *file = static_cast<Faultyfile *>(cookie);
  if (file->left == 0) {
    errno = EIO;
    return -1;
  }
  if (size > file->left) {
    size = static_cast<size_t>(file->left);
  }
  ssize_t got = read(file->fd, buffer, size);
  if (got > 0) {
    file->left -= static_cast<unsigned long long>(got);
  }
  return got;
}

int faultyclose(void *cookie) {
  auto *file = static_cast<Faultyfile *>(cookie);
  for (int i = 0; i < maxstreams; i++) {
    if (descriptors[i] == file->fd && streams[i] != nullptr) {
      streams[i] = nullptr;
    }
  }
  int rc = close(file->fd);
  free(file);
  return rc;
}

FILE *openfaulty(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    return nullptr;
  }
  auto *file = static_cast<Faultyfile *>(malloc(sizeof(Faultyfile)));
  const char *after = getenv("OSTRELIN_READFAULT_AFTER");
  file->fd = fd;
  file->left = after == nullptr ? 0 : strtoull(after, nullptr, 10);
  cookie_io_functions_t functions = {faultyread, nullptr, nullptr, faultyclose};
  FILE *stream = fopencookie(file, "r", functions);
  for (int i = 0; i < maxstreams; i++) {
    if (streams[i] == nullptr) {
      streams[i] = stream;
      descriptors[i] = fd;
      break;
    }
  }
  return stream;
}

template <typename F>
F nextfunction(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

FILE *fopen(const char *path, const char *mode) {
  if (isfaulty(path, mode)) {
    return openfaulty(path);
  }
  static auto real = nextfunction<FILE *(*)(const char *, const char *)>("fopen");
  return real(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
  if (isfaulty(path, mode)) {
    return openfaulty(path);
  }
  static auto real = nextfunction<FILE *(*)(const char *, const char *)>("fopen64");
  return real(path, mode);
}

int fileno(FILE *stream) {
  for (int i = 0; i < maxstreams; i++) {
    if (stream != nullptr && streams[i] == stream) {
      return descriptors[i];
    }
  }
  static auto real = nextfunction<int (*)(FILE *)>("fileno");
  return real(stream);
}
}
