#pragma once
// What the readers of other aligners' formats share: lines of the input with
// their numbers and offsets, fields, numbers, the tables of sequence names,
// and errors naming file, line and column (the 1-based field).
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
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
  explicit Linereader(std::string_view text) : text_(text) {}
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

bool parseunsigned(std::string_view field, std::uint64_t &value);
bool parsesigned(std::string_view field, std::int64_t &value);
bool parsedouble(std::string_view field, double &value);
bool blankline(std::string_view line);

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
               std::uint64_t &value, bool allowfull = false);
  int count(std::uint64_t lineno, std::size_t column, std::string_view field, std::uint64_t &value);
  int number(std::uint64_t lineno, std::size_t column, std::string_view field, double &value);

  std::uint32_t target(std::string_view name);
  std::uint32_t query(std::string_view name);
  // A length the input gives; a second, different one is an error.
  int targetlength(std::uint32_t t, std::uint64_t length, std::uint64_t lineno, std::size_t column);
  int querylength(std::uint32_t q, std::uint64_t length, std::uint64_t lineno, std::size_t column);

  // Appends an anchor from 0-based closed intervals after checking them
  // (start <= end, inside known lengths); its text is the line(s) from
  // offset of the given length. rcquery: the query interval is on the
  // reverse complement; converted here when the length is known, else when
  // the read ends.
  int add(Anchor anchor, std::uint64_t tstart, std::uint64_t tend, std::uint64_t qstart,
          std::uint64_t qend, bool rcquery, std::size_t column);

  // Lengths of the sizes file, lengths unknown set to the largest end seen,
  // deferred reverse-complement positions converted.
  int finish();

  Anchorset &set;
  const Readoptions &options;
  std::string &message;

 private:
  std::unordered_map<std::string, std::uint32_t> targetindex_;
  std::unordered_map<std::string, std::uint32_t> queryindex_;
  std::vector<std::uint32_t> deferred_;
};

// A CIGAR of counts and operations (M, =, X, I, D; a missing count is 1, as
// LASTZ writes them): its lengths on target and query and the number of
// = columns, or false when it does not parse.
bool cigarlengths(std::string_view cigar, std::uint64_t &tlength, std::uint64_t &qlength);

int readpaf(Parser &parser);
int readmummer(Parser &parser);
int readcoords(Parser &parser);
int readblast(Parser &parser);
int readlastz(Parser &parser);
int readmaf(Parser &parser);

}  // namespace ostrelin::anchorparse
