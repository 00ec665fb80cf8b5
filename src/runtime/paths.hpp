#pragma once
// File names and paths: suffixed names, existence, the gzip ending, bounded
// copies of names and the search along a path list.
#include <cstdio>
#include <source_location>

namespace ostrelin::engine {

// A tracked string "base.suffix".
char *makesuffixfilename(const char *base, const char *suffix,
                         std::source_location loc = std::source_location::current());
bool fileexists(const char *path);
bool isgzipfilename(const char *name);
// Copies src when strlen(src) < maxlength; else -1 with a message.
[[nodiscard]] int safescpy(char *dest, const char *src, unsigned long maxlength);
// Opens filename, else each directory of the ';'-separated list in the
// environment variable envname joined with filename. Null with a message.
std::FILE *scanpaths(const char *envname, const char *filename,
                     std::source_location loc = std::source_location::current());

}  // namespace ostrelin::engine
