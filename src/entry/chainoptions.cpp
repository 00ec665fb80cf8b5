/*
 * Both parsers return -1 whatever they are given, without reading their arguments.
 */
#include "entry/chainoptions.hpp"

int parsechainoptions(bool, ChainOptions &, const char *const *, int) {
  return reporterror(-1, "missing options: %s displays the possible options", "-help");
}

int parsequality(Quality &, const char *, const char *) { return -1; }
