#pragma once
// Shared helpers of the index tests: a scratch directory per test, files
// written from strings, and a check that a test releases all its memory and maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/memorymap.hpp"
#include "runtime/spacemanagement.hpp"
#include "testpaths.hpp"
#include "unit/support/testsupport.hpp"

namespace ostrelin::engine {

// A fresh directory for the running test, removed at the end.
class Scratchdir {
 public:
  Scratchdir() {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::path(OSTRELIN_BINARY_DIR) / "index-scratch" /
            (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Scratchdir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string &name) const { return (path_ / name).string(); }
  // Writes content to name and returns the path.
  std::string write(const std::string &name, const std::string &content) const {
    std::ofstream out(file(name), std::ios::binary);
    out << content;
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

// Each test starts and ends with the same tracked space and mapped bytes.
using Indextest = Leakcheckedtest;

inline std::string datafile(const std::string &relative) {
  return std::string(OSTRELIN_DATA_DIR) + "/" + relative;
}

inline std::string fixturefile(const std::string &relative) {
  return std::string(OSTRELIN_FIXTURE_DIR) + "/index/" + relative;
}

inline std::string readwhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the index writer of tools/ with the given arguments: its exit code.
inline int runmkindex(const std::string &arguments) {
  std::string command = std::string(OSTRELIN_BINARY_DIR) + "/mkindex " + arguments + " >/dev/null";
  return std::system(command.c_str());
}

}  // namespace ostrelin::engine
