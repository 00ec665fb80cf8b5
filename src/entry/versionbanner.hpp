#pragma once
#include <cstdio>

// The version banner: program name, package version, build date, build flags.
void showversion(std::FILE *stream, const char *program);
