#pragma once
// The dot plot as one self-contained HTML page: the viewer's script and style
// inline, the fragments and chains packed into base64 columns of variable-
// length integers, nothing loaded from anywhere at run time. The page draws on
// a canvas; zoom, pan, hover, chain toggling and export live in its script
// (src/plot/html/viewer.js).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plot/chainfile.hpp"

namespace ostrelin::plot {

// A sequence of a multi-sequence input: its name and where it lies in the
// dimension's concatenated positions.
struct Plotsequence {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Htmlsettings {
  std::string title;     // the fragment file's name
  std::string subtitle;  // the chain file's name, or empty
  // Empty where the input has no sequence names (the open format).
  std::vector<Plotsequence> sequences1, sequences2;
};

// What went into the page.
struct Htmlsummary {
  std::uint64_t fragments = 0;      // fragments embedded
  std::uint64_t chainextra = 0;     // chain fragments not found among them, embedded as well
  std::uint64_t fragmentbytes = 0;  // packed bytes of the fragment columns (before base64)
};

// The whole document.
std::string plothtml(std::span<const Plotfragment> fragments, std::span<const Plotchain> chains,
                     const Htmlsettings &settings, Htmlsummary &summary);

// Packing, exposed for tests: LEB128 of v appended to out; zigzag of a signed
// value; base64 (RFC 4648, with padding) of bytes.
void appendvarint(std::vector<std::uint8_t> &out, std::uint64_t v);
inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace ostrelin::plot
