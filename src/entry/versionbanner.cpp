/*
 * Prints the banner, fixed but for the program name and the build flags.
 */
#include "entry/versionbanner.hpp"

namespace ostrelin::engine {

#ifndef OSTRELIN_COMPILE_FLAGS
// A build's own definition must be a string, since %s prints it.
#define OSTRELIN_COMPILE_FLAGS "unknown"
#endif

// Write results are not checked here; chainrun calls finishstream afterwards for that.
void showversion(std::FILE *stream, const char *program) {
  std::fprintf(stream, "%s (Tarsil) %s (%s)\n", program, "2.3.1", "2020-01-06 15:53:14");
  std::fprintf(stream, "libtarsil:\n");
  std::fprintf(stream,
               "Copyright (c) the ostrelin developers. Free software for the analysis of\n");
  std::fprintf(stream, "biological sequences; no warranty.\n");
  std::fprintf(stream, "Compile flags: %s\n\n", OSTRELIN_COMPILE_FLAGS);
}

}  // namespace ostrelin::engine
