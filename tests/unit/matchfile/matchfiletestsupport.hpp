#pragma once
// Shared fixtures of the match-file tests: small indexes written once per
// test program by the index writer of tools/, match files written from
// strings, and a check that every test releases its memory and maps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/error.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/spacemanagement.hpp"
#include "testpaths.hpp"
#include "unit/support/testsupport.hpp"

namespace ostrelin::engine {

// The folder of the indexes: db (DNA, sequences of 100, 50 and 80 symbols),
// qidx (DNA, the two query sequences of q.fasta: 40 and 30 symbols), prot
// (protein), six.6fr (a protein index marked as six-frame index of table 11)
// with six (its DNA index, one sequence of 60 symbols).
inline const std::filesystem::path &matchfilescratch() {
  static const std::filesystem::path dir = [] {
    // One folder per process: CTest runs the tests of this program in parallel.
    std::filesystem::path d =
        std::filesystem::path(OSTRELIN_BINARY_DIR) / "matchfile-scratch" / std::to_string(getpid());
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    auto write = [&d](const char *name, const std::string &content) {
      std::ofstream(d / name, std::ios::binary) << content;
    };
    auto repeat = [](const std::string &unit, std::size_t length) {
      std::string s;
      while (s.size() < length) {
        s += unit;
      }
      return s.substr(0, length);
    };
    write("db.fasta", ">first\n" + repeat("acgtacctga", 100) + "\n>second\n" +
                          repeat("ttgacagtca", 50) + "\n>third\n" + repeat("gcatgatcca", 80) +
                          "\n");
    write("q.fasta",
          ">q1\n" + repeat("acgtacctga", 40) + "\n>q2\n" + repeat("ttgacagtca", 30) + "\n");
    write("prot.fasta", ">p1\nMKVLAAGIVGLLLAAQPAMAQ\n>p2\nMSTNPKPQRKTKRNTNRRPQD\n");
    write("six.fasta", ">dna\n" + repeat("atggcgtaacgt", 60) + "\n");
    const std::string mk = std::string(OSTRELIN_BINARY_DIR) + "/mkindex ";
    const std::string at = " -indexname " + d.string() + "/";
    const std::string commands[] = {
        mk + "-dna" + at + "db " + (d / "db.fasta").string(),
        mk + "-dna" + at + "qidx " + (d / "q.fasta").string(),
        mk + "-protein" + at + "prot " + (d / "prot.fasta").string(),
        mk + "-protein -specialindex 11" + at + "six.6fr " + (d / "prot.fasta").string(),
        mk + "-dna" + at + "six " + (d / "six.fasta").string()};
    for (const auto &c : commands) {
      if (std::system((c + " >/dev/null").c_str()) != 0) {
        ADD_FAILURE() << "index writer failed: " << c;
      }
    }
    return d;
  }();
  return dir;
}

inline std::string scratchpath(const std::string &name) {
  return (matchfilescratch() / name).string();
}

// Writes content as the file name in the scratch folder; returns its path.
inline std::string writescratch(const std::string &name, const std::string &content) {
  std::ofstream(matchfilescratch() / name, std::ios::binary) << content;
  return scratchpath(name);
}

// Replaces every "@" in text by replacement.
inline std::string fillin(std::string text, const std::string &replacement) {
  for (std::size_t at = text.find('@'); at != std::string::npos;
       at = text.find('@', at + replacement.size())) {
    text.replace(at, 1, replacement);
  }
  return text;
}

// Removes the folder of the process at its end.
struct Matchfilescratchremover {
  ~Matchfilescratchremover() {
    std::filesystem::remove_all(std::filesystem::path(OSTRELIN_BINARY_DIR) / "matchfile-scratch" /
                                std::to_string(getpid()));
  }
};
inline Matchfilescratchremover matchfilescratchremover;

// Each test starts and ends with the same tracked space and mapped bytes.
class Matchfiletest : public Leakcheckedtest {
 protected:
  static void SetUpTestSuite() { (void)matchfilescratch(); }
};

}  // namespace ostrelin::engine
