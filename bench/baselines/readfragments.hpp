#pragma once
// The plain reader of the baseline programs: an open-format file read with
// fgets and sscanf, five columns per line, '#' lines skipped.
#include <cstdio>

// Hands every fragment of path to take(s1, e1, s2, e2, weight); false (with a
// message on standard error) when the file cannot be opened or a line does not
// hold five integers.
template <typename Take>
bool readfragmentfile(const char *path, Take take) {
  std::FILE *in = std::fopen(path, "r");
  if (in == nullptr) {
    std::perror(path);
    return false;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (line[0] == '#') continue;
    unsigned s1, e1, s2, e2;
    long weight;
    if (std::sscanf(line, "%u %u %u %u %ld", &s1, &e1, &s2, &e2, &weight) != 5) {
      std::fprintf(stderr, "bad line: %s", line);
      std::fclose(in);
      return false;
    }
    take(s1, e1, s2, e2, weight);
  }
  std::fclose(in);
  return true;
}
