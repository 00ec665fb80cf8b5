#include "chain/openformat.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"

namespace {

inline bool isblank_c(unsigned char c) {
  // isspace in the C locale; a newline never occurs inside a line
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isdigit_c(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads an integer at cur as "%ld" would (optional sign, then digits) and
// moves past it. False when there is none, when it is negative, or when it
// does not fit a 32-bit position.
inline bool readnonnegative(const unsigned char *&cur, const unsigned char *end,
                            std::uint32_t &value) {
  bool negative = false;
  if (cur < end && (*cur == '+' || *cur == '-')) {
    negative = *cur == '-';
    cur++;
  }
  if (cur >= end || !isdigit_c(*cur)) {
    return false;
  }
  std::uint64_t v = 0;
  if (end - cur >= 8) {
    // Eight characters at once: t holds the digit values where the bytes are
    // digits; a byte is no digit when its high nibble is set after the xor, or
    // when adding 6 carries into bit 4 (values 10 to 15). A carry out of a
    // non-digit byte only disturbs later bytes, and only the first non-digit
    // counts.
    std::uint64_t chunk;
    std::memcpy(&chunk, cur, 8);
    const std::uint64_t t = chunk ^ 0x3030303030303030ull;
    const std::uint64_t nondigit =
        (t & 0xF0F0F0F0F0F0F0F0ull) | ((t + 0x0606060606060606ull) & 0x1010101010101010ull);
    const int length = nondigit != 0 ? __builtin_ctzll(nondigit) >> 3 : 8;
    // Right-align the digits: the bytes shifted in are leading zeros.
    std::uint64_t d = length == 8 ? t : t << (8 * (8 - length));
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;    // pairs of digits
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;  // groups of four
    v = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;        // all eight
    cur += length;
  }
  // The rest (or all of a number near the end of the line), one digit at a
  // time; values beyond 32 bits stick just above the limit.
  while (cur < end && isdigit_c(*cur)) {
    v = v * 10 + (*cur - '0');
    if (v > UINT32_MAX) {
      v = std::uint64_t{UINT32_MAX} + 1;
    }
    cur++;
  }
  if (v > UINT32_MAX || (negative && v != 0)) {
    return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

// The weight truncated toward zero and kept to 32 bits.
inline std::int32_t truncweight(double value) {
  if (!(value > -9.2e18 && value < 9.2e18)) {
    value = 0.0;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(value)));
}

// The line buffer of readnextline, only for its accounting: it grows in steps
// of 512 bytes whenever a line (with its terminator) does not fit, so the
// space peak of a run reads as if the file had been read line by line.
struct Linespace {
  Tracked<char> space;
  std::uint32_t allocated = 0;
  void fit(std::uint64_t needed) {
    if (needed > allocated) {
      allocated = static_cast<std::uint32_t>((needed + 511) / 512 * 512);
      space.resize(allocated);
    }
  }
};

}  // namespace

int parseopenformatline(std::string_view line, double weightfactor, Fragment &fragment,
                        const char *&reason, std::uint32_t &column) {
  if (!line.empty() && line[0] == '#') {
    return 1;
  }
  auto *cur = reinterpret_cast<const unsigned char *>(line.data());
  const unsigned char *end = cur + line.size();
  std::uint32_t values[5];
  std::uint32_t c = 0;
  while (cur < end && c < 5) {
    while (cur < end && isblank_c(*cur)) {
      cur++;
    }
    if (!readnonnegative(cur, end, values[c])) {
      reason = "cannot read positive integer";
      column = c;
      return -1;
    }
    c++;
  }
  column = c;
  if (c < 4) {
    reason = "not enough integers: there must be at least four";
    return -1;
  }
  if (values[0] > values[1]) {
    reason = "startpos1 > endpos1";
    return -1;
  }
  if (values[2] > values[3]) {
    reason = "startpos2 > endpos2";
    return -1;
  }
  fragment.startpos1 = values[0];
  fragment.endpos1 = values[1];
  fragment.startpos2 = values[2];
  fragment.endpos2 = values[3];
  if (c == 5) {
    fragment.weight = truncweight(weightfactor * static_cast<double>(values[4]));
  } else {
    std::int64_t len1 = static_cast<std::int64_t>(values[1]) - values[0] + 1;
    std::int64_t len2 = static_cast<std::int64_t>(values[3]) - values[2] + 1;
    std::int64_t raw = 3 * std::min(len1, len2) - std::max(len1, len2);
    fragment.weight = truncweight(weightfactor * static_cast<double>(raw));
  }
  fragment.firstinchain = 0;
  fragment.previousinchain = 0;
  fragment.score = 0;
  fragment.initialgap = 0;
  fragment.terminalgap = 0;
  return 0;
}

// Block reader: the file is read with fread in blocks of 4 MB and split at
// newlines with memchr. A line longer than the block grows the block. The
// bytes after the last newline form no line.
int readopenformat(const char *matchfile, double weightfactor, Openformatfragments &result,
                   std::uint32_t maxfragments) {
  Openfile file(createfilehandle(matchfile, "rb"));
  if (!file) {
    return -1;
  }
  Linespace linespace;
  std::size_t capacity = std::size_t{4} << 20;
  std::unique_ptr<char[]> block(new char[capacity]);
  std::size_t have = 0;
  unsigned long linenum = 0;
  for (;;) {
    std::size_t got = std::fread(block.get() + have, 1, capacity - have, file.get());
    if (got == 0) {
      // A read error (a directory, for one) is no empty file: the file is
      // left to the reader of the other format, which names the cause.
      if (std::ferror(file.get())) {
        (void)file.close();
        return reporterror(-1, "cannot read file \"%s\"", matchfile);
      }
      break;
    }
    have += got;
    const char *pos = block.get();
    const char *limit = block.get() + have;
    for (;;) {
      auto *newline = static_cast<const char *>(std::memchr(pos, '\n', limit - pos));
      if (newline == nullptr) {
        break;
      }
      linenum++;
      auto length = static_cast<std::size_t>(newline - pos);
      linespace.fit(length + 1);
      if (result.numoffragments == result.allocated) {
        if (result.allocated >= maxfragments) {
          // the next step would overflow the 32-bit size of the array
          (void)file.close();
          return reporterror(-2, "matchfile \"%s\", line %lu: more than %lu fragments", matchfile,
                             linenum, static_cast<unsigned long>(maxfragments));
        }
        result.allocated += 1024;
        result.fragments.resize(result.allocated);
      }
      const char *reason;
      std::uint32_t column;
      int rc = parseopenformatline(std::string_view(pos, length), weightfactor,
                                   result.fragments[result.numoffragments], reason, column);
      if (rc < 0) {
        (void)file.close();
        return reporterror(-1, "matchfile \"%s\", line %lu, column %lu: %s", matchfile, linenum,
                           static_cast<unsigned long>(column), reason);
      }
      if (rc == 0) {
        result.numoffragments++;
      }
      pos = newline + 1;
    }
    // Keep the unfinished line; a line longer than the block grows it.
    have = static_cast<std::size_t>(limit - pos);
    std::memmove(block.get(), pos, have);
    if (have == capacity) {
      std::unique_ptr<char[]> larger(new char[2 * capacity]);
      std::memcpy(larger.get(), block.get(), have);
      block = std::move(larger);
      capacity *= 2;
    }
  }
  linespace.fit(have);  // readnextline stores the characters of the last line first
  linespace.space.reset();
  if (file.close() != 0) {
    return -1;
  }
  return 0;
}
