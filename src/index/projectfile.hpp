#pragma once
// The project file of an index: key=value lines in a fixed order.
#include "index/virtualtree.hpp"

namespace ostrelin::engine {

// Reads indexname.prj into vt (counters and file table of its Multiseq):
// the keys in their fixed order; required keys missing at their place stop
// the parse. 0; -2 on a bad or missing line (message set); -3 when closing
// fails.
[[nodiscard]] int parseprojectfile(Virtualtree &vt, const char *indexname);

}  // namespace ostrelin::engine
