#pragma once
// The HTML viewer's script and style (src/plot/html/viewer.js, viewer.css),
// compiled in from the source files by cmake/embedfiles.cmake.
#include <string_view>

namespace ostrelin::plot {

extern const std::string_view VIEWERJS;
extern const std::string_view VIEWERCSS;

}  // namespace ostrelin::plot
