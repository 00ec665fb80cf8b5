/*
 * Builds a dot plot as SVG text in one growing string. plotsvg clears the summary, derives the
 * extents and fixes the Frame that turns positions into pixels; heading, axes, fragments, chains,
 * notes and legend are then appended in that order, so later parts lie over earlier ones.
 * Fragments and chains are limited by the budgets in the settings, and what was drawn is recorded
 * in the summary. The notes are worded from that record and must come after both. One group is
 * opened in a helper and closed by plotsvg, so the calls cannot be reordered freely.
 */
#include "plot/svgplot.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace ostrelin::plot {

namespace {

constexpr const char *FRAGMENTCOLOUR = "#1f4e9c";
constexpr const char *CHAINCOLOUR = "#d62728";
// Margins in pixels around the square plot area. LEFT holds the tick labels and the rotated axis
// title; BOTTOM holds the tick labels, the axis title 40 below the area and the notes 62 and 78
// below it. A smaller BOTTOM would cut off the notes.
constexpr double LEFT = 84, RIGHT = 36, TOP = 64, BOTTOM = 96;

// printf onto the end of a string.
void append(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string &out, const char *fmt, ...) {
  // Output past 511 characters is cut off, so this is for short pieces only. Text of unbounded
  // length, such as titles and the collected cell path, is added with += instead.
  char text[512];
  va_list args;
  va_start(args, fmt);
  int length = std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (length > 0) {
    // vsnprintf returns the length the full text would have had, which can exceed the buffer; the
    // minimum keeps the append within what was written.
    out.append(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
  }
}

// A step of 1, 2 or 5 times a power of ten giving about `want` ticks.
double tickstep(double extent, int want) {
  // extent must be positive for the logarithm; plotsvg starts it at 1. Example: extent 1000 and
  // want 6 give raw 166.7 and magnitude 100; 1 * 100 is too small, 2 * 100 fits, so ticks stand at
  // 0, 200, up to 1000.
  const double raw = extent / want;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * magnitude >= raw) {
      // Positions are whole bases, so a step below 1 is raised to 1: extent 1 would otherwise give
      // a step of 0.2.
      return std::max(1.0, m * magnitude);
    }
  }
  // Reached only if rounding in log10 or pow leaves even ten times the magnitude below raw.
  return std::max(1.0, 10 * magnitude);
}

// Plot coordinates of positions: dimension 1 across, dimension 2 up.
struct Frame {
  // Each dimension has its own scale, in pixels per base, so both fill the square whatever their
  // lengths.
  double size, scale1, scale2;
  double x(double pos1) const { return LEFT + pos1 * scale1; }
  // SVG's y grows downward, hence the subtraction: position 0 lies on the bottom edge at TOP +
  // size, the full extent on the top edge at TOP.
  double y(double pos2) const { return TOP + size - pos2 * scale2; }
};

void drawaxes(std::string &out, const Frame &frame, double extent1, double extent2) {
  const double size = frame.size;
  out += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#333\">\n";
  const double step1 = tickstep(extent1, 6), step2 = tickstep(extent2, 6);
  // The small tolerance keeps a tick that falls exactly on the extent from being lost to rounding
  // in the summed steps.
  for (double v = 0; v <= extent1 + 1e-9; v += step1) {
    const double x = frame.x(v);
    append(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>", x,
           TOP, x, TOP + size);
    append(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", x,
           TOP + size + 18, baselabel(v).c_str());
  }
  for (double v = 0; v <= extent2 + 1e-9; v += step2) {
    const double y = frame.y(v);
    append(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>", LEFT,
           y, LEFT + size, y);
    append(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", LEFT - 8, y + 4,
           baselabel(v).c_str());
  }
  append(out,
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
         "stroke=\"#666\"/>\n",
         LEFT, TOP, size, size);
  append(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">dimension 1 (bases)</text>\n",
         LEFT + size / 2, TOP + size + 40);
  append(out,
         "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\">"
         "dimension 2 (bases)</text>\n",
         LEFT - 62, TOP + size / 2);
  out += "</g>\n";
}

// Fragments one by one as segments from start to end, as many as the budget
// allows (all of them below it; else the longest ones that reach at least a
// cell); the others counted into square cells, shaded in four steps.
void drawfragments(std::string &out, std::span<const Plotfragment> fragments, const Frame &frame,
                   const Plotsettings &settings, Plotsummary &summary) {
  const std::size_t n = fragments.size();
  // Length on screen is the larger of the two sides. Ends are inclusive, hence the + 1: a fragment
  // from 10 to 19 covers 10 bases.
  auto pixels = [&](const Plotfragment &f) {
    return std::max((f.endpos1 - f.startpos1 + 1.0) * frame.scale1,
                    (f.endpos2 - f.startpos2 + 1.0) * frame.scale2);
  };
  std::vector<std::uint32_t> segments, binned;
  if (n <= settings.segmentbudget) {
    segments.resize(n);
    for (std::size_t i = 0; i < n; i++) {
      segments[i] = static_cast<std::uint32_t>(i);
    }
  } else {
    // Over the budget, a fragment shorter than a cell would be little more than a dot, so it is
    // counted into the grid rather than drawn by itself.
    for (std::size_t i = 0; i < n; i++) {
      (pixels(fragments[i]) >= settings.cellsize ? segments : binned)
          .push_back(static_cast<std::uint32_t>(i));
    }
    if (segments.size() > settings.segmentbudget) {
      auto longer = [&](std::uint32_t a, std::uint32_t b) {
        const double pa = pixels(fragments[a]), pb = pixels(fragments[b]);
        // Ties go to the lower index, so the choice among equally long fragments does not depend
        // on how nth_element happens to arrange them.
        return pa > pb || (pa == pb && a < b);
      };
      // Moves the longest segmentbudget entries to the front without a full sort; the remainder
      // joins the binned ones, so no fragment is dropped from the counts.
      std::nth_element(segments.begin(), segments.begin() + settings.segmentbudget, segments.end(),
                       longer);
      binned.insert(binned.end(), segments.begin() + settings.segmentbudget, segments.end());
      segments.resize(settings.segmentbudget);
      // nth_element leaves the indices shuffled; sorting restores input order for the output.
      std::sort(segments.begin(), segments.end());
    }
  }
  summary.segments = segments.size();
  summary.binned = binned.size();

  if (!binned.empty()) {
    const std::uint32_t cell = settings.cellsize;
    // Rounded up so that a partial cell at the edge is included: size 722 with cells of 4 gives
    // 181. The cell size must not be 0. The last column or row may reach past the plot area, where
    // plotsvg's clip path cuts it.
    const std::uint32_t grid = (settings.size + cell - 1) / cell;
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(grid) * grid, 0);
    for (std::uint32_t i : binned) {
      const Plotfragment &f = fragments[i];
      const double xm = frame.x((f.startpos1 + f.endpos1 + 1.0) / 2) - LEFT;
      const double ym = frame.y((f.startpos2 + f.endpos2 + 1.0) / 2) - TOP;
      // Clamped on both sides: a negative value must not be cast to unsigned, and a point on the
      // far edge belongs to the last cell, not one past it.
      const auto cx =
          std::min<std::uint32_t>(grid - 1, static_cast<std::uint32_t>(std::max(0.0, xm) / cell));
      const auto cy =
          std::min<std::uint32_t>(grid - 1, static_cast<std::uint32_t>(std::max(0.0, ym) / cell));
      counts[static_cast<std::size_t>(cy) * grid + cx]++;
    }
    // Counts of 1, 2 to 3, 4 to 15, and 16 or more give shades 0 to 3. An empty cell gets -1,
    // which matches no pass of the loop below and so is never drawn.
    auto shade = [](std::uint32_t count) {
      return count == 0 ? -1 : count == 1 ? 0 : count < 4 ? 1 : count < 16 ? 2 : 3;
    };
    const double opacity[4] = {0.25, 0.45, 0.7, 1.0};
    // One path per shade, since opacity applies to a whole path element.
    for (int s = 0; s < 4; s++) {
      std::string path;
      for (std::uint32_t cy = 0; cy < grid; cy++) {
        for (std::uint32_t cx = 0; cx < grid;) {
          if (shade(counts[static_cast<std::size_t>(cy) * grid + cx]) != s) {
            cx++;
            continue;
          }
          // Neighbouring cells of equal shade in a row become one rectangle, which shortens the
          // output. Counts 1, 1, 5 give a rectangle two cells wide in pass 0 and one of a single
          // cell in pass 2.
          std::uint32_t run = 1;
          while (cx + run < grid &&
                 shade(counts[static_cast<std::size_t>(cy) * grid + cx + run]) == s) {
            run++;
          }
          append(path, "M%.0f %.0fh%uv%uh-%uz", LEFT + cx * cell, TOP + cy * cell, run * cell, cell,
                 run * cell);
          // Counts cells, not rectangles, because the note reports cells.
          summary.cells += run;
          cx += run;
        }
      }
      if (!path.empty()) {
        append(out, "<path fill=\"%s\" fill-opacity=\"%.2f\" d=\"", FRAGMENTCOLOUR, opacity[s]);
        out += path;
        out += "\"/>\n";
      }
    }
  }
  if (!segments.empty()) {
    append(out,
           "<path fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" stroke-linecap=\"round\" d=\"",
           FRAGMENTCOLOUR);
    for (std::uint32_t i : segments) {
      const Plotfragment &f = fragments[i];
      const double x0 = frame.x(f.startpos1), y0 = frame.y(f.startpos2);
      // The lowercase l takes offsets from the start point, not absolute coordinates.
      append(out, "M%.1f %.1fl%.1f %.1f", x0, y0, frame.x(f.endpos1 + 1.0) - x0,
             frame.y(f.endpos2 + 1.0) - y0);
    }
    out += "\"/>\n";
  }
}

// Chains as lines through their fragments, start to end, points closer than a
// pixel to the last one drawn left out; the numbers of the best-scoring ones
// written at their ends.
void drawchains(std::string &out, std::span<const Plotchain> chains, const Frame &frame,
                const Plotsettings &settings, Plotsummary &summary) {
  // Indices of chains that have fragments. The label loop below calls fragments.back() on them,
  // which needs at least one.
  std::vector<std::uint32_t> drawn;
  for (std::size_t c = 0; c < chains.size(); c++) {
    if (!chains[c].fragments.empty()) {
      drawn.push_back(static_cast<std::uint32_t>(c));
    }
  }
  auto better = [&](std::uint32_t a, std::uint32_t b) {
    return chains[a].score > chains[b].score || (chains[a].score == chains[b].score && a < b);
  };
  if (drawn.size() > settings.chainbudget) {
    std::nth_element(drawn.begin(), drawn.begin() + settings.chainbudget, drawn.end(), better);
    drawn.resize(settings.chainbudget);
  }
  // Best score first, lower index on ties; the label loop relies on this order to number the best
  // chains when labelbudget runs out.
  std::sort(drawn.begin(), drawn.end(), better);
  summary.chainsdrawn = drawn.size();
  if (drawn.empty()) {
    return;
  }
  append(out,
         "<path fill=\"none\" stroke=\"%s\" stroke-width=\"3\" stroke-opacity=\"0.5\" "
         "stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"",
         CHAINCOLOUR);
  for (std::uint32_t c : drawn) {
    double lastx = 0, lasty = 0;
    bool first = true, pending = false;
    double pendx = 0, pendy = 0;
    // Thins out points less than 0.7 pixels from the last one drawn in both directions. Such a
    // point is only held; a later distant point replaces it. After 100,100 the point 100.3,100.2
    // is held, and a following 105,95 is joined directly to 100,100.
    auto point = [&](double x, double y) {
      if (first) {
        append(out, "M%.1f %.1f", x, y);
        lastx = x, lasty = y, first = false;
      } else if (std::fabs(x - lastx) >= 0.7 || std::fabs(y - lasty) >= 0.7) {
        append(out, "L%.1f %.1f", x, y);
        lastx = x, lasty = y, pending = false;
      } else {
        pendx = x, pendy = y, pending = true;
      }
    };
    for (const Plotfragment &f : chains[c].fragments) {
      point(frame.x(f.startpos1), frame.y(f.startpos2));
      point(frame.x(f.endpos1 + 1.0), frame.y(f.endpos2 + 1.0));
    }
    // A point still held at the end is drawn, so the line reaches the chain's true end. For a
    // chain smaller than the threshold this is its only line; a lone M would paint nothing.
    if (pending) {
      append(out, "L%.1f %.1f", pendx, pendy);
    }
  }
  out += "\"/>\n";
  out +=
      "<g font-family=\"sans-serif\" font-size=\"11\" font-weight=\"bold\" stroke=\"#fff\" "
      "stroke-width=\"3\" paint-order=\"stroke\" fill=\"";
  out += CHAINCOLOUR;
  out += "\">\n";
  for (std::uint32_t c : drawn) {
    if (summary.labels >= settings.labelbudget) {
      break;
    }
    const Plotfragment &f = chains[c].fragments.back();
    // The label sits just up and right of the last fragment's end, but is held 30 pixels inside
    // the picture's right edge and below the top of the plot area. It may enter the right margin
    // because chains are drawn outside the clipped group.
    const double x = std::min(frame.x(f.endpos1 + 1.0) + 3, LEFT + frame.size + RIGHT - 30);
    const double y = std::max(frame.y(f.endpos2 + 1.0) - 3, TOP + 10);
    append(out, "<text x=\"%.1f\" y=\"%.1f\">%" PRIu64 "</text>\n", x, y, chains[c].number);
    summary.labels++;
  }
  out += "</g>\n";
}

}  // namespace

// Escapes text for element content and for attributes in double quotes. Control characters other
// than tab, line breaks included, become a question mark. The cast to unsigned char matters: where
// char is signed, the bytes of UTF-8 letters are negative and would be replaced as well.
std::string xmlescape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c;
    }
  }
  return out;
}

// Short label with at most four significant digits: 950 stays 950, 1500 becomes 1.5k, 2500000
// becomes 2.5M.
std::string baselabel(double value) {
  char text[32];
  if (value >= 1e6) {
    std::snprintf(text, sizeof text, "%.4gM", value / 1e6);
  } else if (value >= 1e3) {
    std::snprintf(text, sizeof text, "%.4gk", value / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f", value);
  }
  return text;
}

namespace {

// The opening of the picture: the canvas, its white ground, the title, and
// the chains' subtitle when there are chains.
void drawheading(std::string &out, double width, double height, const Plotsettings &settings) {
  // Opens the svg element, which plotsvg closes at its end.
  append(out,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
         "viewBox=\"0 0 %.0f %.0f\">\n",
         width, height, width, height);
  append(out, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#fff\"/>\n", width, height);
  out += "<title>";
  out += xmlescape(settings.title);
  out += "</title>\n";
  append(out,
         "<text x=\"%.1f\" y=\"26\" font-family=\"sans-serif\" font-size=\"16\" "
         "font-weight=\"bold\" fill=\"#111\">",
         LEFT);
  out += xmlescape(settings.title);
  out += "</text>\n";
  if (!settings.subtitle.empty()) {
    append(out,
           "<text x=\"%.1f\" y=\"46\" font-family=\"sans-serif\" font-size=\"12\" "
           "fill=\"%s\">chains: ",
           LEFT, CHAINCOLOUR);
    out += xmlescape(settings.subtitle);
    out += "</text>\n";
  }
}

// The notes below the plot: what was drawn how.
void drawnotes(std::string &out, std::size_t fragmentcount, std::size_t chaincount,
               std::uint64_t chainfragments, const Plotsettings &settings,
               const Plotsummary &summary) {
  const double size = settings.size;
  std::string note;
  append(note, "%zu fragment%s", fragmentcount, fragmentcount == 1 ? "" : "s");
  // Nothing binned means that each fragment became a segment; with no fragments the note stays at
  // "0 fragments".
  if (summary.binned == 0 && fragmentcount != 0) {
    note += fragmentcount == 1 ? ", drawn as a segment" : ", each drawn as a segment";
  } else if (summary.binned > 0) {
    append(note,
           ": %" PRIu64 " drawn as segments, %" PRIu64 " binned into %u px cells (%" PRIu64
           " cells; darker: more fragments per cell)",
           summary.segments, summary.binned, settings.cellsize, summary.cells);
  }
  std::string chainnote;
  // A non-empty subtitle stands for "chains were given", here as in the heading and the legend, so
  // a chain file without chains still gets its note.
  if (!settings.subtitle.empty()) {
    append(chainnote, "%zu chain%s", chaincount, chaincount == 1 ? "" : "s");
    if (chainfragments == 0 && chaincount != 0) {
      chainnote += " without fragments (output of -silent): not drawn";
    } else {
      if (summary.chainsdrawn < chaincount) {
        append(chainnote, ", the %" PRIu64 " best-scoring drawn", summary.chainsdrawn);
      }
      if (summary.labels < summary.chainsdrawn) {
        append(chainnote, ", numbers of the %" PRIu64 " best", summary.labels);
      }
    }
  }
  append(out, "<g font-family=\"sans-serif\" font-size=\"11\" fill=\"#555\">\n");
  append(out, "<text x=\"%.1f\" y=\"%.1f\">", LEFT, TOP + size + 62);
  out += xmlescape(note);
  out += "</text>\n";
  if (!chainnote.empty()) {
    append(out, "<text x=\"%.1f\" y=\"%.1f\">", LEFT, TOP + size + 78);
    out += xmlescape(chainnote);
    out += "</text>\n";
  }
  out += "</g>\n";
}

// The legend, top right.
void drawlegend(std::string &out, const Plotsettings &settings) {
  const double lx = LEFT + settings.size - 150;
  // The group opened here is left open on purpose for the chains entry below; plotsvg closes it.
  append(out,
         "<g font-family=\"sans-serif\" font-size=\"11\" fill=\"#333\">"
         "<line x1=\"%.1f\" y1=\"40\" x2=\"%.1f\" y2=\"30\" stroke=\"%s\" stroke-width=\"2\"/>"
         "<text x=\"%.1f\" y=\"40\">fragments</text>",
         lx, lx + 10, FRAGMENTCOLOUR, lx + 14);
  if (!settings.subtitle.empty()) {
    append(out,
           "<line x1=\"%.1f\" y1=\"40\" x2=\"%.1f\" y2=\"30\" stroke=\"%s\" stroke-width=\"2\"/>"
           "<text x=\"%.1f\" y=\"40\">chains</text>",
           lx + 80, lx + 90, CHAINCOLOUR, lx + 94);
  }
}

}  // namespace

std::string plotsvg(std::span<const Plotfragment> fragments, std::span<const Plotchain> chains,
                    const Plotsettings &settings, Plotsummary &summary) {
  // cells and labels are only ever added to, so a summary used before must start from zero; old
  // labels would also use up the label budget.
  summary = Plotsummary{};
  // The extent: one past the largest end of anything drawn.
  double extent1 = 1, extent2 = 1;
  // Starting at 1 keeps the scales finite when there is nothing to draw. Ends are inclusive: a
  // largest end of 999 gives extent 1000, and at size 720 a scale of 0.72 pixels per base. Adding
  // 1.0 computes in double, so the largest 32-bit position does not wrap.
  auto extend = [&](const Plotfragment &f) {
    extent1 = std::max(extent1, f.endpos1 + 1.0);
    extent2 = std::max(extent2, f.endpos2 + 1.0);
  };
  std::for_each(fragments.begin(), fragments.end(), extend);
  std::uint64_t chainfragments = 0;
  for (const Plotchain &chain : chains) {
    // Chain fragments count too: chains are not clipped, so the extent alone keeps them inside the
    // frame.
    std::for_each(chain.fragments.begin(), chain.fragments.end(), extend);
    chainfragments += chain.fragments.size();
  }
  const double size = settings.size;
  const Frame frame{size, size / extent1, size / extent2};

  std::string out;
  out.reserve(1 << 16);
  drawheading(out, LEFT + size + RIGHT, TOP + size + BOTTOM, settings);
  drawaxes(out, frame, extent1, extent2);
  // The clip area is 2 pixels wider on each side so that strokes and round line ends on the border
  // are not cut.
  append(out,
         "<clipPath id=\"area\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>"
         "</clipPath>\n<g clip-path=\"url(#area)\">\n",
         LEFT - 2, TOP - 2, size + 4, size + 4);
  drawfragments(out, fragments, frame, settings, summary);
  out += "</g>\n";
  drawchains(out, chains, frame, settings, summary);
  drawnotes(out, fragments.size(), chains.size(), chainfragments, settings, summary);
  drawlegend(out, settings);
  // This first closes the legend's group, then the picture.
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace ostrelin::plot
