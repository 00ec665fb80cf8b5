#pragma once
// The record through which chain threading writes its threaded matches.
#include <functional>

#include "matches/storematch.hpp"

namespace ostrelin::engine {

struct EchoDescriptor {
  // Called with every threaded match: 0 goes on, negative stops the threading
  // (with the message in the buffer). The command line writes the match to
  // the display's stream (echomatch).
  std::function<int(const StoreMatch &)> echo;
};

}  // namespace ostrelin::engine
