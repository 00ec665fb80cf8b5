#pragma once
// The record through which chain threading writes its threaded matches: the
// name of the echo function, the function, and the display block it writes
// with (whose output stream receives the lines).
#include "matches/echomatch.hpp"
#include "matches/matchdisplay.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

struct EchoDescriptor {
  Trackedstring functionname;  // "immediatelyechothematch"
  Echofunction echofunction = nullptr;
  Matchdisplay *echoinfo = nullptr;
};

}  // namespace ostrelin::engine
