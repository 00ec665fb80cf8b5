#pragma once

namespace ostrelin::engine {

// The run sequence of ostrelin; main only forwards to it so that tests can run
// it in-process.
int runostrelin(int argc, char *argv[]);

}  // namespace ostrelin::engine
