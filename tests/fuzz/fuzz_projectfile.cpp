// Fuzz target: the project file of an index. The input is written as
// <tmp>/fuzzindex.prj and mapped without tables; every input gets a result,
// a refusal leaves a message, and releasing gives back all memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "index/virtualtree.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {
void ignore(const char *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Names from dbfile lines appear in messages; keep them below the buffer size.
  if (size > 600) {
    return 0;
  }
  static const std::string index =
      (std::filesystem::temp_directory_path() / ("fuzzindex" + std::to_string(::getpid())))
          .string();
  {
    std::FILE *out = std::fopen((index + ".prj").c_str(), "wb");
    if (out == nullptr) {
      return 0;
    }
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  std::uint32_t spacebefore = getcurrentspace();
  Virtualtree vt;
  errormessagebuffer()[0] = '\0';
  int rc = mapvirtualtree(vt, index.c_str(), 0);
  if (rc != 0 && errormessagebuffer()[0] == '\0') {
    std::abort();
  }
  if (rc == 0) {
    (void)showvirtualtree(vt, "fuzzindex", ignore);
  }
  if (freevirtualtree(vt) != 0 || getcurrentspace() != spacebefore) {
    std::abort();
  }
  std::filesystem::remove(index + ".prj");
  return 0;
}
