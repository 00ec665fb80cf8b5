#pragma once
// The open format: one fragment per line, "startpos1 endpos1 startpos2 endpos2
// [weight]", lines starting with "#" are comments.
#include <climits>
#include <cstdint>
#include <string_view>

#include "chain/chaindef.hpp"
#include "runtime/spacemanagement.hpp"

// The fragments read from one file: a tracked array grown in steps of 1024.
struct Openformatfragments {
  Tracked<Fragment> fragments;
  std::uint32_t numoffragments = 0;
  std::uint32_t allocated = 0;
};

// Parses one line (without its newline) into fragment. 0 for a data line, 1
// for a comment line; -1 on a syntax error with the reason in reason and the
// number of integers read so far (the column) in column. The weight is derived
// with weightfactor: w * fifth integer, or w * (3 min(len1,len2) - max(len1,len2)).
[[nodiscard]] int parseopenformatline(std::string_view line, double weightfactor,
                                      Fragment &fragment, const char *&reason,
                                      std::uint32_t &column);

// The most fragments whose array a tracked block (32-bit byte count) can hold.
constexpr std::uint32_t MAXOPENFORMATFRAGMENTS = (UINT32_MAX / sizeof(Fragment)) / 1024 * 1024;

// Reads the whole file. Lines are what readnextline delivers (a last line
// without newline is not read) but the file is read in large blocks. 0, or -1
// when the file cannot be opened, a line does not parse ("matchfile \"%s\",
// line %lu, column %lu: %s") or the file cannot be closed; -2 when it holds
// more than maxfragments fragments ("matchfile \"%s\", line %lu: more than %lu
// fragments").
[[nodiscard]] int readopenformat(const char *matchfile, double weightfactor,
                                 Openformatfragments &result,
                                 std::uint32_t maxfragments = MAXOPENFORMATFRAGMENTS);
