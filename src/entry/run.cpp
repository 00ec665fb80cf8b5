#include "entry/run.hpp"

#include <cstdio>
#include <cstring>

#include "entry/chainoptions.hpp"
#include "entry/versionbanner.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/spacemanagement.hpp"

namespace {
int errorreport(const char *program) {
  std::fprintf(stderr, "%s: %s\n", program, errormessagebuffer());
  return 1;
}
}  // namespace

int runostrelin(int argc, char *argv[]) {
  // The sole argument -version: the banner, no option parsing.
  if (argc == 2 && std::strcmp(argv[1], "-version") == 0) {
    showversion(stdout, "ostrelin");
    return 0;
  }
  ChainOptions options;
  int rc = parsechainoptions(false, options, argv, argc);
  if (rc == 1) {
    return 0;
  }
  if (rc < 0) {
    return errorreport(argv[0]);
  }
  // The open-format path and the package match-file path are added here.
  (void)reporterror(-1, "cannot read match file \"%s\": no reader for this format yet",
                    options.matchfile);
  return errorreport(argv[0]);
}
