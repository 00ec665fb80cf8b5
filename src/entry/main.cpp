// ostrelin: chains of fragments in two dimensions.
#include <csignal>
#include <new>
#include <stdexcept>

#include "entry/run.hpp"
#include "runtime/allocationfailure.hpp"
#include "runtime/mapfault.hpp"

using namespace ostrelin::engine;

int main(int argc, char *argv[]) {
  // A reader that goes away (ostrelin ... | head -1) ends the run quietly, as
  // with other command-line tools: the default action of SIGPIPE, restored
  // in case the parent left it ignored.
  std::signal(SIGPIPE, SIG_DFL);
  // A file size limit (ulimit -f) makes the write that passes it fail with
  // EFBIG, reported like a full disk, instead of killing the run by SIGXFSZ
  // without a word and with a partial file.
  std::signal(SIGXFSZ, SIG_IGN);
  // Memory exhausted inside a standard container ends the run like exhausted
  // tracked memory: a report and exit code 1, never an uncaught exception.
  std::set_new_handler(untrackedallocationfailure);
  // A mapped file that cannot be read any more is a read error, not a crash.
  installmapfaulthandler(argc > 0 ? argv[0] : "ostrelin");
  try {
    return runostrelin(argc, argv);
  } catch (const std::bad_alloc &) {
    untrackedallocationfailure();
  } catch (const std::length_error &) {
    untrackedallocationfailure();
  }
}
