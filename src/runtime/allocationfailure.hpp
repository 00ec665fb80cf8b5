#pragma once

namespace ostrelin::engine {

// Exhausted memory outside the tracked blocks (operator new of a standard
// container): the tracked allocator's kind of report on standard error and
// exit code 1. main installs it as the new-handler, so that no std::bad_alloc
// escapes.
[[noreturn]] void untrackedallocationfailure();

}  // namespace ostrelin::engine
