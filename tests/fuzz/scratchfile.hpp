#pragma once
// The file a fuzz target writes each input to: in the temporary folder
// (TMPDIR; tests/fuzz/run points it to memory), named with the process id so
// that targets running side by side do not share it, and removed when the
// process ends.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class Scratchfile {
 public:
  explicit Scratchfile(const std::string &prefix, const std::string &suffix = "")
      : owner_(::getpid()),
        path_((std::filesystem::temp_directory_path() / (prefix + std::to_string(owner_) + suffix))
                  .string()) {}
  ~Scratchfile() {
    // A forked child that ends leaves the file to the process that made it.
    if (::getpid() == owner_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  Scratchfile(const Scratchfile &) = delete;
  Scratchfile &operator=(const Scratchfile &) = delete;
  const std::string &path() const { return path_; }

 private:
  pid_t owner_;
  std::string path_;
};
