#pragma once
// The selection-function bundle of a match display: the entries of a
// selection-function library (-selfun) that an embedding program supplies
// precompiled. Libraries named on an arguments line are checked as words and
// never loaded, so a bundle made by the parser stays empty.
#include <cstdint>

#include "searchopt/argsline.hpp"

namespace ostrelin::engine {

// The entries of a selection-function library; null when absent. The calling
// conventions of all but the header function belong to the search engine.
using Genericentry = void (*)();
struct SelectionBundle {
  void *handle = nullptr;
  Selectheaderfunction selectmatchHeader = nullptr;
  Genericentry selectmatchInit = nullptr;
  Genericentry selectmatch = nullptr;
  Genericentry selectmatchWrap = nullptr;
  Genericentry selectmatchFinaltable = nullptr;
};

}  // namespace ostrelin::engine
