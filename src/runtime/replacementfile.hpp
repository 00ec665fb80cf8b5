#pragma once
// A file replaced whole: written under a temporary name beside its path and
// renamed to the path once complete. The path holds either what it held
// before or all of the new content, never a part of it (a full disk, a file
// size limit, a run that stops early), and two runs that write the same path
// at once leave one whole file, that of the run that finished last.
#include <cstdio>
#include <source_location>
#include <string>

#include "runtime/filehandle.hpp"

namespace ostrelin::engine {

class Replacementfile {
 public:
  Replacementfile() = default;
  Replacementfile(const Replacementfile &) = delete;
  Replacementfile &operator=(const Replacementfile &) = delete;
  // Not committed: the stream is closed and the temporary file removed.
  ~Replacementfile() { drop(); }

  // Opens the stream for path: a new temporary file "path.tmpPID" (or
  // "path.tmpPID-k" when that exists), its stream registered under path. A
  // path that exists and is no regular file itself (a device, a FIFO, a
  // symbolic link) is opened as it is and written in place. 0, or -1 with
  // "cannot open file \"%s\": %s" (path, the system's reason).
  [[nodiscard]] int open(const char *path,
                         std::source_location loc = std::source_location::current());
  std::FILE *get() const { return file_.get(); }
  // Closes the stream and renames the temporary file to the path: 0, or -1
  // with the message of the close or "cannot rename file \"%s\" to \"%s\": %s"
  // (the temporary file is removed then).
  [[nodiscard]] int commit(std::source_location loc = std::source_location::current());

 private:
  void drop();

  Openfile file_;
  std::string path_;
  std::string temporary_;  // empty when the path is written in place
};

}  // namespace ostrelin::engine
