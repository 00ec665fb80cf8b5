#pragma once
// How many threads a run may use for work that splits: the environment
// variable OSTRELIN_THREADS when it holds a positive number (1 turns the
// splitting off), else the processors of the process's affinity mask.
#include <cstdint>

namespace ostrelin::engine {

std::uint32_t workthreads();

}  // namespace ostrelin::engine
