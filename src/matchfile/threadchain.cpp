#include "matchfile/threadchain.hpp"

#include "runtime/error.hpp"

// Placeholder until the threading lands: a run with -thread ends with a
// message instead of writing unthreaded chains.
int threadchain(ThreadInfo &, const Chain &) {
  return reporterror(-1, "chain threading is not available in this build");
}
