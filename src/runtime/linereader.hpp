#pragma once
// Lines of a stream, read in large blocks and split at newlines: the one line
// reader of the format readers, which keep only their line parsing.
//
// A line is handed over without its newline, with the byte behind it readable
// and not part of a number (its newline, or a terminator 0 for a last line
// without newline and for a line cut short). A line that reaches the block's
// limit for long lines is treated as the caller's policy says: handed over in
// pieces, cut to what the block holds (the rest read past), or kept whole
// (the block grows).
//
// The reader also accounts for a line buffer (Linespace) as if the file had
// been read line by line into a buffer grown in fixed steps, so that the
// space peak of a run does not depend on the block size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

// What becomes of a line that reaches the limit for long lines.
enum class Longline {
  pieces,  // handed over in pieces (Linepart::first, more..., last)
  cut,     // what the block holds is the line; the rest of it is read past
  keep,    // the block doubles until the whole line is in it
};

// What one call of the line callback receives.
enum class Linepart {
  whole,  // a complete line
  first,  // the start of a line handed over in pieces
  more,   // a further piece of it
  last,   // its last piece (possibly empty): the line ends here
};

// The line buffer of a line-by-line reader, kept only for its accounting: it
// grows in steps of step bytes whenever a line with its terminator does not
// fit. Step 0: no accounting (a reader on a thread of its own, whose tracked
// memory would count in that thread's run).
class Linespace {
 public:
  explicit Linespace(std::uint32_t step) : step_(step) {}
  void fit(std::uint64_t needed) {
    if (needed > allocated_ && step_ != 0) {
      allocated_ = (needed + step_ - 1) / step_ * step_;
      space_.resize(static_cast<std::uint32_t>(allocated_));
    }
  }

 private:
  Tracked<char> space_;
  std::uint64_t allocated_ = 0;
  std::uint32_t step_;
};

struct Linereaderlayout {
  std::size_t blockbytes;       // bytes read at once (the block; it grows only to keep a line)
  std::size_t longline;         // an unfinished line of this many bytes is long (<= blockbytes)
  std::uint32_t linespacestep;  // the steps of the line-space accounting
};

// No reader of many lines: every line goes to the line callback.
struct Nofastlines {};

// Where the blocks come from when not from a stream: up to want bytes into
// buffer; the count, 0 at the end, or -1 on a failure with errno set.
using Blocksource = std::function<std::int64_t(char *buffer, std::size_t want)>;

class Linereader {
 public:
  // Reads stream (named path in messages) in blocks of layout.blockbytes.
  Linereader(std::FILE *stream, const char *path, Linereaderlayout layout);
  // The same for blocks from source, which must not meet a long line cut
  // short (Longline::cut reads past its rest in a stream).
  Linereader(Blocksource source, const char *path, Linereaderlayout layout);

  // Hands every line to online(std::string_view line, Linepart part), which
  // returns 0 to go on or anything else to stop with that result. A line that
  // reaches the limit for long lines is first shown (its start, as the block
  // holds it) to longline(std::string_view start), which returns a Longline.
  // onstart(std::string_view) sees the first block read, before any line
  // (not called for an empty stream). 0 at the end of the stream, online's
  // result, or -1 when reading fails ("cannot read file \"%s\": %s" with the
  // system's text; readfailed() tells that case).
  template <typename Onstart, typename Online, typename Onlong>
  [[nodiscard]] int readlines(Onstart &&onstart, Online &&online, Onlong &&longline) {
    return readlines(onstart, online, longline, Nofastlines{});
  }

  // The same, with a reader of many lines at once for the common case:
  // fastlines(std::string_view text, std::size_t &longest, int &rc) receives
  // complete lines of the block (text ends with a newline) and returns the
  // bytes it has taken, whole lines from the start of text; the longest of
  // them (without newline) in longest. It stops at a line it leaves to the
  // line-by-line path (online), which takes that one line before fastlines
  // is offered the rest; rc other than 0 stops the reading with that result.
  template <typename Onstart, typename Online, typename Onlong, typename Fastlines>
  [[nodiscard]] int readlines(Onstart &&onstart, Online &&online, Onlong &&longline,
                              Fastlines &&fastlines);

  // Nothing at all was read: the stream was empty.
  bool empty() const { return !any_; }
  bool readfailed() const { return readfailed_; }

 private:
  // Reads into the block behind have bytes: the count, 0 at the end, or -1
  // after a read failure (message in the buffer).
  std::int64_t fill();
  // Doubles the block, keeping its first have bytes.
  void grow();
  // Reads past the rest of a cut line: 0, 1 when the stream ended there, -1
  // on a read failure.
  int skiprest();
  // Where the complete lines of [pos, limit) end: after its last newline (pos
  // when there is none).
  static const char *lineends(const char *pos, const char *limit) {
    const auto *last =
        static_cast<const char *>(memrchr(pos, '\n', static_cast<std::size_t>(limit - pos)));
    return last != nullptr ? last + 1 : pos;
  }
  // Offers fastlines the complete lines [pos, complete), if any; pos moves
  // past those it takes. 0, or the result it stops the reading with.
  template <typename Fastlines>
  int offerlines(Fastlines &fastlines, const char *&pos, const char *complete) {
    if constexpr (std::is_same_v<std::remove_cvref_t<Fastlines>, Nofastlines>) {
      return 0;
    } else {
      if (pos >= complete) {
        return 0;
      }
      std::size_t longest = 0;
      int rc = 0;
      const std::size_t taken =
          fastlines(std::string_view(pos, static_cast<std::size_t>(complete - pos)), longest, rc);
      if (taken > 0) {
        linespace_.fit(longest + 1);
      }
      pos += taken;
      return rc;
    }
  }

  std::FILE *stream_;
  Blocksource source_;
  const char *path_;
  Linereaderlayout layout_;
  std::unique_ptr<char[]> block_;  // blockbytes + 1: room for a terminator
  std::size_t have_ = 0;
  bool any_ = false;
  bool readfailed_ = false;
  Linespace linespace_;
};

template <typename Onstart, typename Online, typename Onlong, typename Fastlines>
int Linereader::readlines(Onstart &&onstart, Online &&online, Onlong &&longline,
                          Fastlines &&fastlines) {
  constexpr bool fast = !std::is_same_v<std::remove_cvref_t<Fastlines>, Nofastlines>;
  bool inpieces = false;
  for (;;) {
    const std::int64_t got = fill();
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    char *block = block_.get();
    if (!any_) {
      any_ = true;
      onstart(std::string_view(block + have_, static_cast<std::size_t>(got)));
    }
    have_ += static_cast<std::size_t>(got);
    const char *pos = block;
    const char *limit = block + have_;
    if (inpieces) {
      auto *newline = static_cast<const char *>(std::memchr(pos, '\n', have_));
      const char *stop = newline != nullptr ? newline : limit;
      if (int rc = online(std::string_view(pos, static_cast<std::size_t>(stop - pos)),
                          newline != nullptr ? Linepart::last : Linepart::more);
          rc != 0) {
        return rc;
      }
      if (newline == nullptr) {
        have_ = 0;
        continue;
      }
      inpieces = false;
      pos = newline + 1;
    }
    const char *complete = fast ? lineends(pos, limit) : pos;
    for (;;) {
      if (int rc = offerlines(fastlines, pos, complete); rc != 0) {
        return rc;
      }
      auto *newline =
          static_cast<const char *>(std::memchr(pos, '\n', static_cast<std::size_t>(limit - pos)));
      if (newline == nullptr) {
        break;
      }
      const auto length = static_cast<std::size_t>(newline - pos);
      linespace_.fit(length + 1);
      if (int rc = online(std::string_view(pos, length), Linepart::whole); rc != 0) {
        return rc;
      }
      pos = newline + 1;
    }
    // The unfinished line moves to the front of the block.
    have_ = static_cast<std::size_t>(limit - pos);
    std::memmove(block, pos, have_);
    if (have_ < layout_.longline) {
      continue;
    }
    switch (longline(std::string_view(block, have_))) {
      case Longline::pieces:
        linespace_.fit(layout_.blockbytes);
        if (int rc = online(std::string_view(block, have_), Linepart::first); rc != 0) {
          return rc;
        }
        inpieces = true;
        have_ = 0;
        break;
      case Longline::keep:
        grow();
        break;
      case Longline::cut: {
        const int end = skiprest();
        if (end < 0) {
          return -1;
        }
        block[have_] = '\0';
        linespace_.fit(have_ + 1);
        if (int rc = online(std::string_view(block, have_), Linepart::whole); rc != 0) {
          return rc;
        }
        have_ = 0;
        if (end != 0) {
          return 0;
        }
        break;
      }
    }
  }
  // A last line without newline is a line too.
  if (inpieces) {
    return online(std::string_view(), Linepart::last);
  }
  if (have_ > 0) {
    linespace_.fit(have_ + 1);
    block_[have_] = '\0';
    return online(std::string_view(block_.get(), have_), Linepart::whole);
  }
  return 0;
}

}  // namespace ostrelin::engine
