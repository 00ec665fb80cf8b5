#include "entry/run.hpp"

#include <cstdio>
#include <cstring>

#include "entry/chainopenformat.hpp"
#include "chain/chainoptions.hpp"
#include "entry/versionbanner.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/spacemanagement.hpp"

namespace {

// Every failure below main ends here: "program: message", exit code 1. The
// end-of-run checks do not run on this path.
int errorreport(const char *program) {
  std::fprintf(stderr, "%s: %s\n", program, errormessagebuffer());
  return 1;
}

// The package's own match format: the reader comes with the match-file
// subsystem; until then such a file is refused with a clear message.
int chainpackageformat(const ChainOptions &options) {
  return reporterror(-1,
                     "matchfile \"%s\" is not in the open format, and match files of the search "
                     "tool cannot be read yet",
                     options.matchfile);
}

}  // namespace

int runostrelin(int argc, char *argv[]) {
  // 1. The sole argument -version: the banner, no option parsing.
  if (argc == 2 && std::strcmp(argv[1], "-version") == 0) {
    showversion(stdout, "ostrelin");
    return 0;
  }
  // 2. The chaining options; 1 means help was printed or -version was met.
  ChainOptions options;
  int rc = parsechainoptions(false, options, argv, argc);
  if (rc == 1) {
    return 0;
  }
  if (rc < 0) {
    return errorreport(argv[0]);
  }
  // 3. The open format first; -1 means the file is not in it.
  rc = chainopenformat(options);
  if (rc == -2) {
    return errorreport(argv[0]);
  }
  if (rc == -1) {
    // 4.-7. The package's match format.
    if (chainpackageformat(options) != 0) {
      return errorreport(argv[0]);
    }
  }
  // 8. End of run: release our own copy, then prove that nothing is left.
  if (options.outprefix != nullptr) {
    freespaceviaptr(options.outprefix);
    options.outprefix = nullptr;
  }
  checkspaceleak();
  checkmemorymaps();
  checkfilehandles();
  return 0;
}
