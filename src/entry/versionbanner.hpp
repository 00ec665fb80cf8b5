#pragma once
#include <cstdio>

namespace ostrelin::engine {

// The version banner: program name, package version, build date, build flags.
void showversion(std::FILE *stream, const char *program);

}  // namespace ostrelin::engine
