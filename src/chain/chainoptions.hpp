#pragma once
// The chaining command line: -global/-local and their parameters, weights,
// threading, output and the match file. The same parser reads the words after
// the search tool's "-pp chain" (fromsearchtool mode).
#include <cstdint>

#include "chain/chaindef.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

constexpr std::uint32_t NUMOFCHAINOPTIONS = 11;
constexpr std::uint32_t MAXMATCHFILENAME = 260;  // with its terminator

struct ChainOptions {
  bool silent = false;
  bool threadchains = false;
  bool withinborders = false;
  ChainSpec chainspec;
  double weightfactor = 1.0;
  char matchfile[MAXMATCHFILENAME] = {0};
  Trackedstring outprefix;  // null: standard output
  Showverbose showverbose = nullptr;
  std::uint32_t minlen1 = 0;
  std::uint32_t maxerror1 = 0;
  std::uint32_t minlen2 = 0;
  std::uint32_t maxerror2 = 0;
};

// kind: 0 minimum score, 1 percentage, 2 best number.
struct Quality {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;
};

// 0 parsed; 1 stop without error (help printed or -version met); negative
// with a message.
[[nodiscard]] int parsechainoptions(bool fromsearchtool, ChainOptions &options,
                                    const char *const *argv, int argc);
// 0, or -1 (bad character), -2 (empty), -3 (no positive number), -4 (over 100
// with b or p), each with the same message.
[[nodiscard]] int parsequality(Quality &quality, const char *optionname, const char *text);

}  // namespace ostrelin::engine
