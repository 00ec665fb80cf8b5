/*
 * Rejects an open-format run with an error message naming the match file.
 */
#include "chain/chainopenformat.hpp"

int chainopenformat(const ChainOptions &options) {
  return reporterror(-1, "matchfile \"%s\": open format not read yet", options.matchfile);
}
