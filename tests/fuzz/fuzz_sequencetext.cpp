// Fuzz target: sequence-file text (FASTA, GenBank, EMBL) brought into FASTA
// form in place and transformed with the DNA alphabet. Every input gets a
// result, a refusal leaves a message, the input-character copy keeps the
// positions of the codes, and all memory comes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "index/alphabet.hpp"
#include "index/multiseq.hpp"
#include "index/parsemultiform.hpp"
#include "index/seqfiles.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0 || size > 100000) {
    return 0;
  }
  std::uint32_t spacebefore = getcurrentspace();
  Alphabet dna;
  assigndnaalphabet(dna);
  auto length = static_cast<std::uint32_t>(size);
  Tracked<unsigned char> buffer(length);
  std::memcpy(buffer.get(), data, size);
  errormessagebuffer()[0] = '\0';
  std::int64_t fastalength = parsemultiform(buffer.get(), length);
  if (fastalength < 0 && errormessagebuffer()[0] == '\0') {
    std::abort();
  }
  if (fastalength > static_cast<std::int64_t>(length)) {
    std::abort();
  }
  if (fastalength > 0) {
    auto n = static_cast<std::uint32_t>(fastalength);
    std::string copy(reinterpret_cast<const char *>(buffer.get()), n);
    Multiseq ms;
    initmultiseq(ms);
    errormessagebuffer()[0] = '\0';
    int rc = fastatomultiseq(dna, true, ms, buffer.release(), n);
    if (rc != 0 && errormessagebuffer()[0] == '\0') {
      std::abort();
    }
    if (rc == 0) {
      std::uint32_t copied = copyinputcharacters(reinterpret_cast<unsigned char *>(copy.data()), n);
      if (copied != ms.totallength || ms.numofseparators + 1 != ms.numofsequences) {
        std::abort();
      }
      for (std::uint32_t i = 0; i < copied; i++) {
        auto c = static_cast<unsigned char>(copy[i]);
        if ((c == 255 ? SEPARATOR : dna.symbolmap[c]) != ms.tistab[i]) {
          std::abort();
        }
      }
      for (std::uint32_t k = 0; k < ms.numofsequences; k++) {
        (void)getdescription(ms, k);
      }
    }
    freemultiseq(ms);
  }
  buffer.reset();
  if (getcurrentspace() != spacebefore) {
    std::abort();
  }
  return 0;
}
