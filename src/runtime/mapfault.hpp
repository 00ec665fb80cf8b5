#pragma once

namespace ostrelin::engine {

// Read faults in memory-mapped files. Reading a page of a mapped file that
// was shortened after mapping, or whose device fails, raises SIGBUS; the
// handler turns it into an error report like any other failed read:
// "<program>: read error in a memory-mapped file: ..." and exit code 1.
// program must stay valid for the rest of the run (argv[0]).
void installmapfaulthandler(const char *program);

}  // namespace ostrelin::engine
