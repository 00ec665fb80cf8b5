/*
 * Empties the buffer into the stream before flushing the stream itself, and turns a remembered or
 * new failure into one message and -1.
 */
#include "runtime/outputbuffer.hpp"

#include <cerrno>
#include <cstring>

#include "runtime/error.hpp"

namespace ostrelin::engine {

namespace {

int writefailure(const char *streamname, int code) {
  return reporterror(-1, "cannot write to %s: %s", streamname, std::strerror(code));
}

}  // namespace

int Outputbuffer::finish(const char *streamname) {
  flush();
  if (error_ != 0) {
    return writefailure(streamname, error_);
  }
  return finishstream(stream_, streamname);
}

int finishstream(std::FILE *stream, const char *streamname) {
  // ferror can report an older failure without setting errno, so a stale value must not name it.
  errno = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
    return writefailure(streamname, errno != 0 ? errno : EIO);
  }
  return 0;
}

}  // namespace ostrelin::engine
