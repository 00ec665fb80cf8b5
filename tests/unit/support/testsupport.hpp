#pragma once
// What the unit tests of several subsystems share: the plain edit-distance
// dynamic programme the bit-vector and threading results are checked against,
// the fixture that checks that a test leaves no tracked memory or memory map
// behind, the scratch folder of the test process, and the reading and running
// of files in a scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/memorymap.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

// The unit-cost edit distance of u and v by the plain O(mn) dynamic
// programme, one column at a time; same(a, b) says whether two symbols match
// (so that a wildcard can match nothing, not even itself).
template <typename T, typename Same>
std::uint32_t plaindistance(std::span<const T> u, std::span<const T> v, Same same) {
  std::vector<std::uint32_t> column(u.size() + 1);
  for (std::size_t i = 0; i <= u.size(); i++) column[i] = static_cast<std::uint32_t>(i);
  for (std::size_t j = 1; j <= v.size(); j++) {
    std::uint32_t diagonal = column[0];
    column[0] = static_cast<std::uint32_t>(j);
    for (std::size_t i = 1; i <= u.size(); i++) {
      const std::uint32_t keep = column[i];
      const bool match = same(u[i - 1], v[j - 1]);
      column[i] = std::min({column[i] + 1, column[i - 1] + 1, diagonal + (match ? 0U : 1U)});
      diagonal = keep;
    }
  }
  return column[u.size()];
}

// The same over symbol codes: a code at or above alphasize (wildcard,
// separator) matches nothing.
inline std::uint32_t plaindistance(const std::uint8_t *u, std::uint32_t m, const std::uint8_t *v,
                                   std::uint32_t n, std::uint32_t alphasize) {
  return plaindistance<std::uint8_t>({u, m}, {v, n}, [alphasize](std::uint8_t a, std::uint8_t b) {
    return a == b && a < alphasize;
  });
}

// Each test starts and ends with the same tracked space and mapped bytes.
class Leakcheckedtest : public testing::Test {
 protected:
  void SetUp() override {
    space_ = getcurrentspace();
    mapped_ = getmappedbytes();
  }
  void TearDown() override {
    EXPECT_EQ(getcurrentspace(), space_) << "tracked memory left over";
    EXPECT_EQ(getmappedbytes(), mapped_) << "memory maps left over";
  }

 private:
  std::uint64_t space_ = 0;
  std::uint64_t mapped_ = 0;
};

// The scratch folder of a test process, <TMPDIR>/ostrelin-test-<pid>/: made
// on first use and removed with everything in it when the process ends, whether
// its tests passed or failed. The process id keeps test runs that share the
// temporary folder apart.
class Scratchfolder {
 public:
  Scratchfolder()
      : owner_(::getpid()),
        path_(std::filesystem::temp_directory_path() /
              ("ostrelin-test-" + std::to_string(owner_))) {
    // What a process of the same id left when it was killed is stale.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Scratchfolder() {
    // A forked child (a death test) that ends leaves the folder to its parent.
    if (::getpid() == owner_) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  Scratchfolder(const Scratchfolder &) = delete;
  Scratchfolder &operator=(const Scratchfolder &) = delete;
  const std::filesystem::path &path() const { return path_; }

 private:
  pid_t owner_;
  std::filesystem::path path_;
};

inline const std::filesystem::path &testscratch() {
  static const Scratchfolder folder;
  return folder.path();
}

// The path of a file called name in the scratch folder of this process.
inline std::string testscratchpath(const std::string &name) {
  return (testscratch() / name).string();
}

inline std::string readfile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command in dir; its exit code (-1 when it did not exit).
inline int runin(const std::filesystem::path &dir, const std::string &command) {
  std::string line = "cd '" + dir.string() + "' && " + command;
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ostrelin::engine
