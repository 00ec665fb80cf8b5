/*
 * Picks the thread count for a run, from the environment or the affinity mask, and keeps it
 * between 1 and 256.
 */
#include "runtime/threads.hpp"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace ostrelin::engine {

std::uint32_t workthreads() {
  constexpr std::uint32_t most = 256;
  if (const char *value = std::getenv("OSTRELIN_THREADS"); value != nullptr) {
    std::uint32_t threads = 0;
    const char *end = value + std::strlen(value);
    const auto [rest, ec] = std::from_chars(value, end, threads);
    // The whole value must be a number: "8x", "0" and an empty value fall through to the mask,
    // while "300" gives 256.
    if (ec == std::errc() && rest == end && threads > 0) {
      return threads < most ? threads : most;
    }
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  const int count = CPU_COUNT(&set);
  return count < 1 ? 1 : (static_cast<std::uint32_t>(count) < most ? count : most);
}

}  // namespace ostrelin::engine
