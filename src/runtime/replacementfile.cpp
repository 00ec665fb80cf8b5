#include "runtime/replacementfile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/error.hpp"

namespace ostrelin::engine {

int Replacementfile::open(const char *path, std::source_location loc) {
  drop();
  path_ = path;
  temporary_.clear();
  struct stat status;
  if (::lstat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
    file_ = Openfile(createfilehandle(path, "wb", loc));
    return file_ ? 0 : -1;
  }
  if (path_.size() > maxpathlength) {
    // The registry keeps the names of open files in fixed space.
    return reporterror(-1, "cannot open file \"%s\": %s", path, std::strerror(ENAMETOOLONG));
  }
  const std::string base = path_ + ".tmp" + std::to_string(static_cast<long>(::getpid()));
  for (int k = 0;; k++) {
    std::string candidate = k == 0 ? base : base + "-" + std::to_string(k);
    std::FILE *stream = createnewfilehandle(candidate.c_str(), path, loc);
    if (stream != nullptr) {
      file_ = Openfile(stream);
      temporary_ = std::move(candidate);
      return 0;
    }
    // Another file of that name (left by a run that was killed): the next name.
    if (errno != EEXIST || k == 100) {
      return reporterror(-1, "cannot open file \"%s\": %s", path, std::strerror(errno));
    }
  }
}

int Replacementfile::commit(std::source_location loc) {
  if (file_.close(loc) != 0) {
    drop();
    return -1;
  }
  if (!temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    drop();
    return reporterror(-1, "cannot rename file \"%s\" to \"%s\": %s", temporary_.c_str(),
                       path_.c_str(), std::strerror(error));
  }
  temporary_.clear();
  return 0;
}

void Replacementfile::drop() {
  if (file_) {
    // What it held is dropped: its close does not matter, and the message of
    // the failure that led here stays.
    char message[errormessagesize()];
    std::memcpy(message, errormessagebuffer(), sizeof message);
    (void)file_.close();
    std::memcpy(errormessagebuffer(), message, sizeof message);
  }
  if (!temporary_.empty()) {
    (void)::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace ostrelin::engine
