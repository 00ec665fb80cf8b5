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
#include "scratchfile.hpp"

using namespace ostrelin::engine;

namespace {
void ignore(const char *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Names from dbfile lines appear in messages; keep them below the buffer size.
  if (size > 600) {
    return 0;
  }
  static const Scratchfile file("fuzzindex", ".prj");
  const std::string index = file.path().substr(0, file.path().size() - 4);
  {
    std::FILE *out = std::fopen(file.path().c_str(), "wb");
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
