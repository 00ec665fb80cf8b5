#pragma once
#include "chain/chainoptions.hpp"
#include "runtime/inputfile.hpp"

namespace ostrelin::engine {

// Reads the match file of the options as an open-format fragment file, chains
// the fragments and prints the chains. 0 done; -1 the file is not in the open
// format: its first line that is no comment is no fragment line (message of
// the failed test in the buffer); -2 a later line is no fragment line (file,
// line, column and what), an error after reading, or a file with more
// fragments than an array can hold.
[[nodiscard]] int chainopenformat(const ChainOptions &options);
// The same for the match file opened already as source; on -1 the source is
// back at its start for the reader of the other format.
[[nodiscard]] int chainopenformat(const ChainOptions &options, Inputfile &source);

}  // namespace ostrelin::engine
