// Fuzz target: symbol-map text. Every input gets a result, a refusal leaves a
// message, and an accepted map is a consistent alphabet: codes below mapsize
// or reserved, every domain character mapped, the report line fits.
#include <cstdint>
#include <cstdlib>

#include "index/alphabet.hpp"
#include "runtime/error.hpp"

using namespace ostrelin::engine;

namespace {
void ignore(const char *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 100000) {
    return 0;
  }
  Alphabet alpha;
  errormessagebuffer()[0] = '\0';
  int rc = readsymbolmaptext(alpha, reinterpret_cast<const char *>(data),
                             static_cast<std::uint32_t>(size), "fuzz");
  if (rc != 0) {
    if (rc != -2 || errormessagebuffer()[0] == '\0') {
      std::abort();
    }
    return 0;
  }
  if (alpha.mapsize > UNDEFCHAR || alpha.domainsize > 256) {
    std::abort();
  }
  for (std::uint32_t i = 0; i < alpha.domainsize; i++) {
    std::uint32_t code = alpha.symbolmap[alpha.mapdomain[i]];
    if (code != WILDCARD && code >= alpha.mapsize) {
      std::abort();
    }
  }
  for (std::uint32_t code = 0; code < alpha.mapsize; code++) {
    (void)getcharacter(alpha, code);
  }
  showsymbolmap(alpha, ignore);
  (void)isproteinalphabet(alpha);
  (void)isdnaalphabet(alpha);
  Alphabet dna;
  assigndnaalphabet(dna);
  (void)cmpalpha(alpha, dna);
  return 0;
}
