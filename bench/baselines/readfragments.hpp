#pragma once
// The reader of the baseline programs: ostrelin's own open-format reader (the
// buffered block parser), so that a comparison of whole runs measures the
// chaining, not a slower parser. Weights are the fifth column.
#include <cstdio>

#include "chain/chainer.hpp"
#include "chain/openformat.hpp"
#include "runtime/error.hpp"

// The fragments of path, sorted by startpos2 (as ostrelin sorts them); false
// with a message on standard error when the file is not in the open format.
inline bool readfragmentfile(const char *path, ostrelin::engine::Openformatfragments &input) {
  if (ostrelin::engine::readopenformat(path, 1.0, input) != 0) {
    std::fprintf(stderr, "%s\n", ostrelin::engine::errormessagebuffer());
    return false;
  }
  (void)ostrelin::engine::sortbystartpos2(input.fragments.span());
  return true;
}
