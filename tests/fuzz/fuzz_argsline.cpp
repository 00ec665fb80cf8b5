// Fuzz target: the "# args=" line of a match file. The input is split into
// words as the match-file reader does and parsed with the search tool's rules
// (search mode, then post-processing mode); every word list must get a result
// and, for a refusal, a message, and the record must give back all it took.
// Libraries named in the words are never loaded: no loader is passed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/spacemanagement.hpp"
#include "searchopt/argsline.hpp"
#include "searchopt/parsetarsil.hpp"

using namespace ostrelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Messages quote words; keep them below the message buffer's size, whose
  // overflow ends the process by design.
  if (size > 400) {
    return 0;
  }
  static std::FILE *sink = std::fopen("/dev/null", "w");
  std::string text(reinterpret_cast<const char *>(data), size);
  for (char &c : text) {
    if (c == '\0' || c == '\n') {
      c = ' ';
    }
  }
  std::uint32_t spacebefore = getcurrentspace();
  for (std::uint32_t searchmode : {SEARCHMODE, POSTPROCESSINGMODE}) {
    std::string copy = text;
    std::vector<char *> argv(MAXNUMOFARGS, nullptr);
    char programname[] = "";
    argv[0] = programname;
    int argc = 0;
    if (splitargs(copy.data(), static_cast<std::uint32_t>(copy.size()), MAXNUMOFARGS, &argc,
                  argv.data() + 1) != 0) {
      return 0;
    }
    // the output stream makes the arguments line be written and stored too
    for (std::FILE *stream : {static_cast<std::FILE *>(nullptr), sink}) {
      SearchParameters *params = new SearchParameters;
      (void)parsetarsil(searchmode, argc, argv.data(), nullptr, stream, nullptr, *params);
      (void)freesearchparameters(*params);
      delete params;
      if (getcurrentspace() != spacebefore) {
        std::fprintf(stderr, "search parameters not released: \"%s\"\n", text.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
