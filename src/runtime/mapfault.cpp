#include "runtime/mapfault.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace ostrelin::engine {

namespace {

const char *programname = "";

void writeall(const char *text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) {
      return;
    }
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Only async-signal-safe calls: write and _exit. C linkage as a signal handler
// has it, and static so that its name stays inside this file.
extern "C" {
static void onmapfault(int) {
  writeall(programname);
  writeall(
      ": read error in a memory-mapped file: it was shortened while mapped or its device "
      "failed\n");
  ::_exit(1);
}
}

}  // namespace

void installmapfaulthandler(const char *program) {
  programname = program;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onmapfault;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace ostrelin::engine
