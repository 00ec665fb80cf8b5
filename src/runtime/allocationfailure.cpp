/*
 * Ends the run through fatalerror when operator new finds no memory, reporting the byte count from
 * getcurrentspace and the fixed ENOMEM text, whatever errno holds.
 */
#include "runtime/allocationfailure.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

void untrackedallocationfailure() {
  fatalerror(
      "operator new failed; diagnosis: not enough space for an untracked block, current "
      "number of allocated bytes is %lu, %s\n",
      static_cast<unsigned long>(getcurrentspace()), std::strerror(ENOMEM));
}

}  // namespace ostrelin::engine
