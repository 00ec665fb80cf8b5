#include "entry/run.hpp"

#include <cstdio>
#include <cstring>

#include "chain/chainoptions.hpp"
#include "entry/chainopenformat.hpp"
#include "entry/versionbanner.hpp"
#include "index/multiseq.hpp"
#include "matches/echomatch.hpp"
#include "matchfile/chainstoredmatches.hpp"
#include "matchfile/readmatchfile.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/optiontable.hpp"
#include "runtime/outputbuffer.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// Every failure below main ends here: "program: message", exit code 1. The
// end-of-run checks do not run on this path.
int errorreport(const char *program) {
  std::fprintf(stderr, "%s: %s\n", program, errormessagebuffer());
  return 1;
}

// The package's own match format: read the match file (with the sequence
// tables when the chains are to be threaded), chain the stored matches onto
// standard output or into chain files, release the record. 1 when reading
// the arguments line listed the option exclusions instead (the run ends).
int chainpackageformat(const ChainOptions &options, int argc, char *argv[], Inputfile &input) {
  const bool forthreading = findargument("-thread", argv, argc) >= 0;
  MatchFileInfo info;
  info.matchdisplay.showstring = 0;
  // Chains without their matches never show an E-value; in one group they
  // need the matches' fragments alone.
  info.evaluesunused = options.silent && !options.threadchains;
  info.fragmentsonly = info.evaluesunused && !options.withinborders;
  info.weightfactor = options.weightfactor;
  if (int rc = readmatchfile(nullptr, info, input, options.matchfile, nullptr, forthreading,
                             options.showverbose);
      rc != 0) {
    return rc > 0 ? rc : -1;
  }
  info.matchdisplay.outfp = stdout;
  verboseprintf(options.showverbose, "match file \"%s\" (Tarsil format) read", options.matchfile);
  EchoDescriptor echodescriptor;
  echodescriptor.echo = [&info](const StoreMatch &match) {
    return echomatch(info.matchdisplay.outfp, info.matchdisplay, match);
  };
  const std::uint32_t numofdbsequences =
      info.matchdisplay.dbmultiseq == nullptr ? 0 : info.matchdisplay.dbmultiseq->numofsequences;
  if (info.fragmentsonly) {
    return chainmatchfragments(info.argsline.get(), info.matchdisplay, info.fragments,
                               info.fragmentssorted, options);
  }
  return chainstoredmatches(info.argsline.get(), info.matchdisplay, info.matchtab.space.get(),
                            info.matchtab.nextfree, numofdbsequences, options, echodescriptor);
}

// The run proper; every owner it makes is gone when it returns. Sets
// endofrun when the chains were written, so that the checks follow.
int chainrun(int argc, char *argv[], bool &endofrun) {
  // 1. The sole argument -version: the banner, no option parsing.
  if (argc == 2 && std::strcmp(argv[1], "-version") == 0) {
    showversion(stdout, "ostrelin");
    return finishstream(stdout, "standard output") != 0 ? errorreport(argv[0]) : 0;
  }
  // 2. The chaining options; 1 means help was printed or -version was met.
  ChainOptions options;
  int rc = parsechainoptions(false, options, argv, argc);
  if (rc == 1) {
    return finishstream(stdout, "standard output") != 0 ? errorreport(argv[0]) : 0;
  }
  if (rc < 0) {
    return errorreport(argv[0]);
  }
  // 3. The match file, opened once: what cannot be read twice (a pipe, a
  // FIFO) or is compressed is read into memory here. The open format first;
  // -1 means the file is not in it.
  Inputfile input;
  if (input.open(options.matchfile) != 0) {
    return errorreport(argv[0]);
  }
  rc = chainopenformat(options, input);
  if (rc == -2) {
    return errorreport(argv[0]);
  }
  if (rc == -1) {
    // 4.-7. The package's match format.
    rc = chainpackageformat(options, argc, argv, input);
    if (rc == 1) {
      return finishstream(stdout, "standard output") != 0 ? errorreport(argv[0]) : 0;
    }
    if (rc != 0) {
      return errorreport(argv[0]);
    }
  }
  // 8. Everything written must have reached standard output.
  if (finishstream(stdout, "standard output") != 0) {
    return errorreport(argv[0]);
  }
  endofrun = true;
  return 0;
}

}  // namespace

int runostrelin(int argc, char *argv[]) {
  bool endofrun = false;
  const int rc = chainrun(argc, argv, endofrun);
  if (endofrun) {
    // With every owner of the run released, prove that nothing is left.
    checkspaceleak();
    checkmemorymaps();
    checkfilehandles();
  }
  return rc;
}

}  // namespace ostrelin::engine
