#pragma once
// What the readers of other aligners' formats share: lines of the input with
// their numbers and offsets, fields, numbers, the tables of sequence names,
// and errors naming file, line and column (the 1-based field).
#include <array>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostrelin/anchors.hpp"

namespace ostrelin::anchorparse {

// The lines of a text: each without its newline and without a carriage
// return before it; offset is where the line starts in the text.
class Linereader {
 public:
  // lineno: the lines before the text (the first line of the text is
  // lineno + 1).
  explicit Linereader(std::string_view text, std::uint64_t lineno = 0)
      : text_(text), lineno_(lineno) {}
  bool next(std::string_view &line) {
    if (pos_ >= text_.size()) {
      return false;
    }
    offset_ = pos_;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) {
      end = text_.size();
      pos_ = end;
    } else {
      pos_ = end + 1;
    }
    line = text_.substr(offset_, end - offset_);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lineno_++;
    return true;
  }
  std::uint64_t lineno() const { return lineno_; }
  std::size_t offset() const { return offset_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t offset_ = 0;
  std::uint64_t lineno_ = 0;
};

// Fields separated by one tab each (empty fields kept).
void splittabs(std::string_view line, std::vector<std::string_view> &fields);
// Fields separated by runs of blanks and tabs.
void splitblanks(std::string_view line, std::vector<std::string_view> &fields);

bool parseunsignedlong(std::string_view field, std::uint64_t &value);
// A decimal number without sign; up to 19 digits cannot overflow, longer
// numbers go the careful way.
inline bool parseunsigned(std::string_view field, std::uint64_t &value) {
  if (field.empty() || field.size() > 19) {
    return parseunsignedlong(field, value);
  }
  std::uint64_t v = 0;
  for (const char c : field) {
    const auto d = static_cast<unsigned char>(c - '0');
    if (d > 9) {
      return false;
    }
    v = v * 10 + d;
  }
  value = v;
  return true;
}

// A field of 1 to 8 decimal digits whose last byte has 7 readable bytes
// before it: the 8 bytes that end with the field read at once (the field's
// first byte lowest), the bytes before it replaced by '0', checked to be
// digits and combined in three multiplications. False when a byte is not a
// digit.
inline bool parseshortunsigned(std::string_view field, std::uint64_t &value) {
  const std::size_t n = field.size();
  std::uint64_t w;
  std::memcpy(&w, field.data() + n - 8, 8);
  const std::uint64_t mine = ~std::uint64_t{0} << (8 * (8 - n));  // the field's bytes
  w = (w & mine) | (0x3030303030303030ULL & ~mine);
  // Every byte within 0x30..0x39: its high nibble 3, and adding 6 keeps it.
  if (((w & 0xf0f0f0f0f0f0f0f0ULL) | ((w + 0x0606060606060606ULL) & 0xf0f0f0f0f0f0f0f0ULL) >> 4) !=
      0x3333333333333333ULL) {
    return false;
  }
  w -= 0x3030303030303030ULL;
  w = w * 10 + (w >> 8);  // pairs of digits in every other byte
  value = (((w & 0x000000ff000000ffULL) * (100 + (1000000ULL << 32))) +
           (((w >> 16) & 0x000000ff000000ffULL) * (1 + (10000ULL << 32)))) >>
          32;
  return true;
}

// The first fields.size() tab-separated fields of a line, and the rest
// after the tab that ends the last of them (empty when there is none);
// false when the line has fewer fields.
template <std::size_t N>
bool firsttabfields(std::string_view line, std::array<std::string_view, N> &fields,
                    std::string_view &rest) {
  const char *p = line.data();
  const char *const end = p + line.size();
  const char *start = p;
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time while eight remain in the line: the mask has the
    // top bit of each byte that is a tab (exactly those: no carry crosses a
    // byte), the first byte in the lowest bits.
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    constexpr std::uint64_t tabs = 0x0909090909090909ULL;
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t x = word ^ tabs;
      for (std::uint64_t mask = ~(((x & low7) + low7) | x | low7); mask != 0; mask &= mask - 1) {
        const char *const tab = p + (std::countr_zero(mask) >> 3);
        fields[n++] = std::string_view(start, static_cast<std::size_t>(tab - start));
        start = tab + 1;
        if (n == N) {
          rest = std::string_view(start, static_cast<std::size_t>(end - start));
          return true;
        }
      }
    }
  }
  for (; p != end; p++) {
    if (*p == '\t') {
      fields[n++] = std::string_view(start, static_cast<std::size_t>(p - start));
      start = p + 1;
      if (n == N) {
        rest = std::string_view(start, static_cast<std::size_t>(end - start));
        return true;
      }
    }
  }
  if (n + 1 != N) {
    return false;
  }
  fields[n] = std::string_view(start, static_cast<std::size_t>(end - start));
  rest = std::string_view();
  return true;
}
bool parsesigned(std::string_view field, std::int64_t &value);
bool parsedouble(std::string_view field, double &value);
bool blankline(std::string_view line);
// The length of the shortest of the first lines with their newlines, at
// least 16 bytes: room for text.size() / shortestline(text) lines holds
// all lines of a text of lines of about the same length.
std::size_t shortestline(std::string_view text);

// The state of one read: the set being filled, the name tables, anchors
// whose query interval was given on the reverse complement of a query of
// unknown length (converted when the read ends), and the message.
class Parser {
 public:
  Parser(Anchorset &set, const Readoptions &options, std::string &message);

  // -1 with "file \"name\", line L, column C: what".
  template <typename... Args>
  int fail(std::uint64_t lineno, std::size_t column, const char *fmt, Args... args) {
    char what[512];
    if constexpr (sizeof...(Args) == 0) {
      std::snprintf(what, sizeof what, "%s", fmt);
    } else {
      std::snprintf(what, sizeof what, fmt, args...);
    }
    char text[1024];
    std::snprintf(text, sizeof text, "file \"%s\", line %" PRIu64 ", column %zu: %s",
                  set.filename.c_str(), lineno, column, what);
    message = text;
    return -1;
  }

  // A field as a position: a non-negative integer below 2^32 (or 2^32 itself
  // for an exclusive end, allowfull).
  int position(std::uint64_t lineno, std::size_t column, std::string_view field,
               std::uint64_t &value, bool allowfull = false) {
    if (unsignedfield(field, value) && value <= std::uint64_t{UINT32_MAX} + (allowfull ? 1 : 0)) {
      return 0;
    }
    return badposition(lineno, column, field, allowfull);
  }
  // A non-negative integer up to 2^62.
  int count(std::uint64_t lineno, std::size_t column, std::string_view field,
            std::uint64_t &value) {
    if (unsignedfield(field, value) && value <= (std::uint64_t{1} << 62)) {
      return 0;
    }
    return badcount(lineno, column, field);
  }
  // parseunsigned, eight bytes at a time for a short field of the set's text
  // not among its first 8 bytes (fields of other strings go byte by byte).
  bool unsignedfield(std::string_view field, std::uint64_t &value) const {
    const auto at = reinterpret_cast<std::uintptr_t>(field.data());
    const auto text = reinterpret_cast<std::uintptr_t>(set.text.data());
    if (field.size() - 1 < 8 && at + field.size() >= text + 8 &&
        at + field.size() <= text + set.text.size()) {
      return parseshortunsigned(field, value);
    }
    return parseunsigned(field, value);
  }
  int number(std::uint64_t lineno, std::size_t column, std::string_view field, double &value);

  // The index of a sequence name, added when new. Consecutive lines mostly
  // name the same sequences: the last name of each table is looked at first.
  std::uint32_t target(std::string_view name) { return target_.lookup(name, set.targets); }
  std::uint32_t query(std::string_view name) { return query_.lookup(name, set.queries); }
  // A length the input gives; a second, different one is an error.
  int targetlength(std::uint32_t t, std::uint64_t length, std::uint64_t lineno, std::size_t column);
  int querylength(std::uint32_t q, std::uint64_t length, std::uint64_t lineno, std::size_t column);

  // Appends an anchor from 0-based closed intervals after checking them
  // (start <= end, inside known lengths); its text is the line(s) from
  // offset of the given length. rcquery: the query interval is on the
  // reverse complement; converted here when the length is known, else when
  // the read ends.
  int add(const Anchor &anchor, std::uint64_t tstart, std::uint64_t tend, std::uint64_t qstart,
          std::uint64_t qend, bool rcquery, std::size_t column);

  // Keeps a CIGAR for an anchor about to be added.
  void setcigar(Anchor &anchor, std::string_view cigar) {
    anchor.cigaroffset = set.cigars.size();
    anchor.cigarlength = cigar.size();
    set.cigars.append(cigar);
  }

  // Lengths of the sizes file, lengths unknown set to the largest end seen,
  // deferred reverse-complement positions converted.
  int finish();

  // Appends what another parser read from the range of the same text that
  // follows everything read here, lines lines in all: its sequences named
  // here (new ones in its order of first appearance), its anchors with
  // their lines counted from here, its CIGARs. False, with nothing changed,
  // when a length given here is not the one given in the range or the range
  // lacks it: the range is then to be read again here, which says what is
  // wrong exactly as a reading from the start does.
  bool append(Parser &range, std::uint64_t lines);

  // The lines the reader went through (read by the readers that read ranges).
  std::uint64_t linesread = 0;

  Anchorset &set;
  const Readoptions &options;
  std::string &message;

 private:
  int badposition(std::uint64_t lineno, std::size_t column, std::string_view field, bool allowfull);
  int badcount(std::uint64_t lineno, std::size_t column, std::string_view field);
  class Nametable {
   public:
    std::uint32_t lookup(std::string_view name, std::vector<Sequence> &sequences) {
      if (last_ < sequences.size() && sequences[last_].name == name) {
        return last_;
      }
      return last_ = lookupslow(name, sequences);
    }

    // The index of a name, UINT32_MAX when it is not in the table.
    std::uint32_t find(std::string_view name) const {
      const auto it = index_.find(name);
      return it == index_.end() ? UINT32_MAX : it->second;
    }

   private:
    std::uint32_t lookupslow(std::string_view name, std::vector<Sequence> &sequences);
    // Looked up by string_view without making a string.
    struct Namehash {
      using is_transparent = void;
      std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::uint32_t, Namehash, std::equal_to<>> index_;
    std::uint32_t last_ = UINT32_MAX;
  };
  Nametable target_;
  Nametable query_;
  // The largest end + 1 seen on each sequence, for lengths not given.
  std::vector<std::uint64_t> tmax_;
  std::vector<std::uint64_t> qmax_;
  std::vector<std::uint32_t> deferred_;
};

// A CIGAR of counts and operations (M, =, X, I, D; a missing count is 1, as
// LASTZ writes them): its lengths on target and query and the number of
// = columns, or false when it does not parse.
bool cigarlengths(std::string_view cigar, std::uint64_t &tlength, std::uint64_t &qlength);

}  // namespace ostrelin::anchorparse
