#pragma once
// What the parts of the Python module share: the chain object handed to
// Python and the chaining keywords of chain() and chain_file().
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ostrelin/chain.hpp"

namespace ostrelinpy {

// One reported chain, owned by Python: the indices stay in their vector and
// `indices` shows them as a read-only array that keeps the chain alive.
struct Pychain {
  std::vector<std::uint32_t> fragments;
  std::int64_t score = 0;
};

// The parameters as the command line's options admit them.
struct Chainkeywords {
  std::string kind;
  bool gapcosts;
  bool overlaps;
  std::optional<std::int64_t> minscore, best, percent, maxgap;
  std::optional<double> wf;
};

// The ChainSpec of the keywords; ValueError when they do not go together.
ostrelin::ChainSpec makespec(const Chainkeywords &keywords);

// read_anchors, chain_file, write_chains and their classes.
void bindanchors(pybind11::module_ &m);

}  // namespace ostrelinpy
