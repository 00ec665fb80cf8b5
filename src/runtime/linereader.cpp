/*
 * Supplies the blocks for line splitting: fill appends input behind the unfinished line kept at
 * the front of the block, grow makes room when such a line must stay whole, and skiprest reads
 * past the remainder of a cut one.
 */
#include "runtime/linereader.hpp"

#include <cerrno>

#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"

namespace ostrelin::engine {

Linereader::Linereader(std::FILE *stream, const char *path, Linereaderlayout layout)
    : stream_(stream),
      path_(path),
      layout_(layout),
      block_(std::make_unique_for_overwrite<char[]>(layout.blockbytes + 1)),
      linespace_(layout.linespacestep) {}

Linereader::Linereader(Blocksource source, const char *path, Linereaderlayout layout)
    : stream_(nullptr),
      source_(std::move(source)),
      path_(path),
      layout_(layout),
      block_(std::make_unique_for_overwrite<char[]>(layout.blockbytes + 1)),
      linespace_(layout.linespacestep) {}

// A request for zero bytes would look like the end of the input, so have_ must be below blockbytes
// here; readlines ensures it by emptying, shortening or growing the block first.
std::int64_t Linereader::fill() {
  if (source_) {
    const std::int64_t got = source_(block_.get() + have_, layout_.blockbytes - have_);
    if (got < 0) {
      readfailed_ = true;
      return reporterror(-1, "cannot read file \"%s\": %s", path_, std::strerror(errno));
    }
    return got;
  }
  const std::size_t got = std::fread(block_.get() + have_, 1, layout_.blockbytes - have_, stream_);
  if (got == 0 && std::ferror(stream_)) {
    readfailed_ = true;
    return reporterror(-1, "cannot read file \"%s\": %s", path_, std::strerror(errno));
  }
  return static_cast<std::int64_t>(got);
}

void Linereader::grow() {
  auto larger = std::make_unique_for_overwrite<char[]>(2 * layout_.blockbytes + 1);
  std::memcpy(larger.get(), block_.get(), have_);
  block_ = std::move(larger);
  layout_.blockbytes *= 2;
  // The limit keeps its share of the block: 4096 of 8192 becomes 8192 of 16384.
  layout_.longline *= 2;
}

// Works on stream_ directly, bypassing source_.
int Linereader::skiprest() {
  Linebuffer rest;
  const int end = readnextline(stream_, rest, 0);
  if (end == -2) {
    readfailed_ = true;
    return -1;
  }
  return end == 0 ? 0 : 1;
}

}  // namespace ostrelin::engine
