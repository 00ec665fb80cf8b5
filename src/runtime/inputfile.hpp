#pragma once
// An input file opened once. A regular file is read from its own registered
// stream, so it may be read again from the start (a format decided on the
// head of the file, a reader that failed and leaves the file to the reader of
// the other format) and sampled anywhere without moving the stream (a reader
// that sizes its array from samples). Anything that can be read
// only once (a pipe, a FIFO, a terminal, a device) and any gzip-compressed
// file (told by its first two bytes, not by its name) is read whole at the
// opening, decompressed where it is compressed, and served from memory by a
// stream over that memory: the readers see the same bytes, the same size and
// the same stream calls as for the uncompressed regular file.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <source_location>
#include <span>
#include <string_view>

#include "runtime/filehandle.hpp"

namespace ostrelin::engine {

class Inputfile {
 public:
  Inputfile() = default;
  Inputfile(const Inputfile &) = delete;
  Inputfile &operator=(const Inputfile &) = delete;

  // 0, or -1 with the message: "cannot open file \"%s\": %s" (the system's
  // reason), "cannot read file \"%s\": %s", or for a damaged compressed file
  // "error when decompressing file \"%s\": %s" (zlib's reason, "unexpected end
  // of file" for a truncated one). A directory opens (isdirectory()): its
  // readers refuse it with their own messages. Memory for the content comes
  // from the heap; exhausting it ends the run with the out-of-memory report.
  [[nodiscard]] int open(const char *path,
                         std::source_location loc = std::source_location::current());

  // The stream to read; null before open and after close.
  std::FILE *stream() const { return memory_ ? memory_.get() : file_.get(); }
  bool isdirectory() const { return directory_; }
  // The size of the content in bytes (decompressed), known before reading.
  std::uint64_t size() const { return size_; }
  // The first bytes of the content, as many as buffer holds, read without
  // moving the stream: a regular file's into buffer (with pread), content
  // in memory in place. Empty when they cannot be read: the reading proper
  // meets and names the failure.
  std::string_view head(std::span<char> buffer) { return sample(0, buffer); }
  // The same for the bytes from offset on: a look at the middle of the
  // content that does not move the stream either.
  std::string_view sample(std::uint64_t offset, std::span<char> buffer);
  // Copies the bytes from offset on into buffer, as many as it holds: the
  // count, 0 at the end, or -1 with errno set. Safe on several threads at
  // once; the stream does not move.
  std::int64_t readat(std::uint64_t offset, std::span<char> buffer) const;
  // Back to the start of the content: 0, or -1 ("cannot read file \"%s\": %s").
  [[nodiscard]] int rewind();
  // Closes the stream: 0, or -1 ("cannot close file \"%s\": %s").
  [[nodiscard]] int close(std::source_location loc = std::source_location::current());

 private:
  struct Freecontent {
    void operator()(char *content);
  };
  struct Closememory {
    void operator()(std::FILE *stream);
  };
  int readwhole(bool compressed);
  int readplain(std::unique_ptr<char, Freecontent> &content, std::uint64_t &length);
  int decompress(std::unique_ptr<char, Freecontent> &content, std::uint64_t &length,
                 std::string_view start);

  const char *path_ = nullptr;
  Openfile file_;
  std::unique_ptr<char, Freecontent> content_;
  std::unique_ptr<std::FILE, Closememory> memory_;
  std::uint64_t size_ = 0;
  bool directory_ = false;
};

}  // namespace ostrelin::engine
