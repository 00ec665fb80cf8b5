#pragma once
// The open format: one fragment per line, "startpos1 endpos1 startpos2 endpos2
// [weight]", lines starting with "#" are comments.
#include <climits>
#include <cstdint>
#include <string_view>

#include "chain/chaindef.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

// The fragments read from one file: a tracked array grown in steps of 1024.
struct Openformatfragments {
  Trackedarray<Fragment> fragments;
};

// Parses one line (without its newline) into fragment. 0 for a data line, 1
// for a comment line; -1 on a syntax error with the reason in reason and the
// number of integers read so far (the column) in column. The weight is derived
// with weightfactor: w * fifth integer, or w * (3 min(len1,len2) - max(len1,len2)).
[[nodiscard]] int parseopenformatline(std::string_view line, double weightfactor,
                                      Fragment &fragment, const char *&reason,
                                      std::uint32_t &column);

// The fragment of a parsed line (values, count of them) with its weight: 0;
// -1 with a reason for a syntax error; -2 ("weight out of range") when the
// weight does not fit a fragment's 32-bit weight.
[[nodiscard]] int makefragment(const std::uint32_t *values, std::uint32_t count,
                               double weightfactor, Fragment &fragment, const char *&reason);

// The same parse as parseopenformatline for a line given in pieces, keeping
// only the integers: a line of any length costs constant memory. Everything
// after a syntax error or the fifth integer is skipped.
class Piecewiseline {
 public:
  void feed(std::string_view piece);
  // The end of the line: the results of parseopenformatline.
  [[nodiscard]] int finish(double weightfactor, Fragment &fragment, const char *&reason,
                           std::uint32_t &column);

 private:
  enum class State { start, between, sign, digits, done, failed };
  void startnumber(unsigned char c);
  bool endnumber();
  void fail(const char *reason);

  State state_ = State::start;
  bool comment_ = false;
  bool skipped_ = false;  // white space read since the last number
  bool negative_ = false;
  std::uint64_t value_ = 0;  // sticks just above the 32-bit limit
  std::uint32_t values_[5] = {};
  std::uint32_t count_ = 0;
  const char *reason_ = nullptr;
};

// The most fragments of one file: indices and counts are 32-bit.
constexpr std::uint32_t MAXOPENFORMATFRAGMENTS = UINT32_MAX;

// Reads the whole file in large blocks, line by line; a last line without
// newline is read as a line. 0, or -1 when the file cannot be opened or is a directory, a line does
// not parse
// ("matchfile \"%s\", line %lu, column %lu: %s") or the file cannot be closed;
// -2 when it holds more than maxfragments fragments ("matchfile \"%s\", line
// %lu: more than %lu fragments"), a weight does not fit 32 bits or reading
// fails ("cannot read file \"%s\": %s" with the system's text). Pipes, FIFOs
// and gzip-compressed files are read as the same bytes in a regular file.
[[nodiscard]] int readopenformat(const char *matchfile, double weightfactor,
                                 Openformatfragments &result,
                                 std::uint32_t maxfragments = MAXOPENFORMATFRAGMENTS);

// The same for an input opened already (named matchfile in messages). The
// input is closed when the reading succeeds and left open, at a position of
// no meaning, when it fails: a caller may rewind it for another reader.
[[nodiscard]] int readopenformat(Inputfile &input, const char *matchfile, double weightfactor,
                                 Openformatfragments &result,
                                 std::uint32_t maxfragments = MAXOPENFORMATFRAGMENTS);

}  // namespace ostrelin::engine
