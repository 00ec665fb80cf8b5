/*
 * Offers two ways out of a failure: reporterrorv formats into the thread's buffer and hands the
 * code back for the caller to return, while fatalerror and fatalerrorhere print to standard error
 * through endrun and exit. checkonoff takes the first way, notsupposedtooccur the second. A later
 * report on the same thread overwrites the buffer, so a message has to be read before that.
 */
#include "runtime/error.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostrelin::engine {

namespace {
// One buffer per thread: a run on one thread never reads another's message.
thread_local char messagebuffer[errormessagesize()];
}  // namespace

char *errormessagebuffer() { return messagebuffer; }

const char *sourcefilename(const std::source_location &loc) {
  const char *name = loc.file_name();
  const char *slash = std::strrchr(name, '/');
  return slash == nullptr ? name : slash + 1;
}

int reporterrorv(int code, const std::source_location &loc, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int written = std::vsnprintf(messagebuffer, errormessagesize(), fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text needs without its terminator: 1023 characters
  // still fit, 1024 end the run.
  if (written < 0 || static_cast<std::size_t>(written) >= errormessagesize()) {
    // Passing loc along makes the report name the failing caller's place instead of this line.
    fatalerrorhere({"space for errormessage too small\n", loc});
  }
  return code;
}

void notsupposedtooccur(std::source_location loc) {
  fatalerror("%s: line %lu: This case is not supposed to occur\n", sourcefilename(loc),
             static_cast<unsigned long>(loc.line()));
}

namespace {

[[noreturn]] void endrun(const Fatalformat &format, bool withplace, va_list ap) {
  if (withplace) {
    std::fprintf(stderr, "file %s, line %lu: ", sourcefilename(format.loc),
                 static_cast<unsigned long>(format.loc.line()));
  }
  std::vfprintf(stderr, format.text, ap);
  std::exit(EXIT_FAILURE);
}

}  // namespace

void fatalerror(Fatalformat format, ...) {
  va_list ap;
  va_start(ap, format);
  endrun(format, false, ap);
}

void fatalerrorhere(Fatalformat format, ...) {
  va_list ap;
  va_start(ap, format);
  endrun(format, true, ap);
}

void showverbose(const char *message) { std::printf("# %s\n", message); }

void verboseprintf(Showverbose callback, const char *fmt, ...) {
  if (callback == nullptr) {
    return;
  }
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  // Unlike in reporterrorv, a text beyond 4095 characters is simply cut.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  callback(text);
}

int checkonoff(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || std::strcmp(value, "off") == 0) {
    return 0;
  }
  if (std::strcmp(value, "on") == 0) {
    return 1;
  }
  return reporterror(-1, "environment variable %s must set \"on\" or \"off\"", name);
}

}  // namespace ostrelin::engine
