#include "runtime/allocationfailure.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

void untrackedallocationfailure() {
  std::fprintf(stderr,
               "operator new failed; diagnosis: not enough space for an untracked block, current "
               "number of allocated bytes is %lu, %s\n",
               static_cast<unsigned long>(getcurrentspace()), std::strerror(ENOMEM));
  std::exit(EXIT_FAILURE);
}

}  // namespace ostrelin::engine
