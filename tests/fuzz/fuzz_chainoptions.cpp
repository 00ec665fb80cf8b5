// Fuzz target: the chaining command line. The input is split into words at
// white space; the parser must answer every word list with a result and, for a
// negative one, a message, and release whatever it allocated.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chain/chainoptions.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Messages quote words; keep them below the message buffer's size, whose
  // overflow ends the process by design.
  if (size > 400) {
    return 0;
  }
  std::vector<std::string> words{"ostrelin"};
  std::string word;
  for (std::size_t i = 0; i < size; i++) {
    char c = static_cast<char>(data[i]);
    if (c == ' ' || c == '\n' || c == '\t' || c == '\0') {
      if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    } else {
      word += c;
    }
  }
  if (!word.empty()) {
    words.push_back(word);
  }
  std::vector<const char *> argv;
  for (const auto &w : words) {
    argv.push_back(w.c_str());
  }
  for (bool fromsearchtool : {false, true}) {
    ChainOptions options;
    int rc = parsechainoptions(fromsearchtool, options, argv.data(), static_cast<int>(argv.size()));
    (void)rc;
    options.outprefix.reset();
  }
  return 0;
}
