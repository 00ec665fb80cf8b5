#pragma once
// The dot plot as SVG: fragments as short diagonal segments in their places
// (dimension 1 across, dimension 2 up), chains drawn over them in a second
// colour with their numbers, axes labelled in bases (k, M), the file names as
// titles. What would be smaller than a pixel at large counts is binned into
// cells of a few pixels, shaded by how many fragments fall into them, and the
// picture says so.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plot/chainfile.hpp"

namespace ostrelin::plot {

struct Plotsettings {
  std::uint32_t size = 720;             // pixels of the square plot area
  std::uint32_t segmentbudget = 20000;  // most fragments drawn one by one
  std::uint32_t cellsize = 2;           // pixels of a binning cell
  std::uint32_t chainbudget = 20000;    // most chains drawn
  std::uint32_t labelbudget = 100;      // most chain numbers written
  std::string title;                    // the fragment file's name
  std::string subtitle;                 // the chain file's name, or empty
};

// What was drawn and how, for the note in the picture and for the caller.
struct Plotsummary {
  std::uint64_t segments = 0;  // fragments drawn as segments
  std::uint64_t binned = 0;    // fragments counted into cells
  std::uint64_t cells = 0;     // occupied cells
  std::uint64_t chainsdrawn = 0;
  std::uint64_t labels = 0;
};

// The whole SVG document.
std::string plotsvg(std::span<const Plotfragment> fragments, std::span<const Plotchain> chains,
                    const Plotsettings &settings, Plotsummary &summary);

// A position in bases as an axis label: 0, 500, 20k, 1.5M.
std::string baselabel(double value);

// Text for XML and HTML: the five special characters escaped, control
// characters but tab as "?" (XML 1.0 has no way to write them).
std::string xmlescape(const std::string &text);

}  // namespace ostrelin::plot
