#pragma once
// The chain output of ostrelin for an open-format file, read back for drawing:
// "# chain %lu: length %lu score %ld" header lines, each followed (unless the
// run was -silent) by its fragments "startpos1 endpos1 startpos2 endpos2
// weight". Other lines beginning with "#" (verbose progress) are skipped, but
// for ostrelin-anchors' "# group" lines, kept with the chains after them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ostrelin::plot {

struct Plotfragment {
  std::uint32_t startpos1;
  std::uint32_t endpos1;
  std::uint32_t startpos2;
  std::uint32_t endpos2;
  std::int64_t weight = 0;
  bool reverse = false;  // on the reverse strand (where the input says so)
};

struct Plotchain {
  std::uint64_t number = 0;
  std::uint64_t length = 0;
  std::int64_t score = 0;
  std::vector<Plotfragment> fragments;  // empty for -silent output
  std::vector<unsigned long> lines;     // the line of each fragment in the chain file
  // ostrelin-anchors -f ostrelin: the "# group TARGET QUERY STRAND" line
  // before the chain, without "# group " (empty when there is none), and its
  // line; the chain's positions are then those of its group.
  std::string group;
  unsigned long groupline = 0;
};

// Reads path into chains: 0, or -1 with the reason in message ("chainfile
// \"%s\", line %lu: %s" for a line that is not of that output).
[[nodiscard]] int readchainfile(const char *path, std::vector<Plotchain> &chains,
                                std::string &message);

// Every fragment of the chains (compared by its four positions) must be one of
// fragments, those of the file the chains were computed for: 0, or -1 with
// "chainfile \"%s\", line %lu: fragment \"%lu %lu %lu %lu\" is not in
// fragment file \"%s\"" for the first that is not.
[[nodiscard]] int checkchainfragments(const char *chainpath, std::span<const Plotchain> chains,
                                      const char *fragmentpath,
                                      std::span<const Plotfragment> fragments,
                                      std::string &message);

}  // namespace ostrelin::plot
