// Fuzz target: open-format fragment files. The input is the file's content;
// the reader must accept it or refuse it with a message, and every accepted
// file is chained with every kind: each reported chain must consist of
// fragments that follow each other as the kind demands and come with their
// weights (which the chainer may have overwritten with scores), a global
// chain must score the sum of them, and all tracked memory must be released
// afterwards.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chain/chainer.hpp"
#include "chain/openformat.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"
#include "scratchfile.hpp"

using namespace ostrelin::engine;

namespace {

bool follows(std::uint32_t kind, const Fragment &p, const Fragment &c) {
  if (kind == GLOBALOVERLAPS) {
    return p.startpos1 < c.startpos1 && p.endpos1 < c.endpos1 && p.startpos2 < c.startpos2 &&
           p.endpos2 < c.endpos2;
  }
  return p.endpos1 < c.startpos1 && p.endpos2 < c.startpos2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 20000) {
    return 0;  // overlap chaining is quadratic
  }
  static const Scratchfile file("ostrelin-fuzz-openformat-");
  const std::string &path = file.path();
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    return 0;
  }
  if (size > 0) {
    std::fwrite(data, 1, size, out);
  }
  std::fclose(out);
  {
    Openformatfragments input;
    if (readopenformat(path.c_str(), 1.0, input) == 0) {
      const std::uint32_t n = input.fragments.size();
      for (std::uint32_t kind = GLOBAL; kind <= LOCALPERCENT; kind++) {
        Tracked<Fragment> work(n == 0 ? 1 : n);
        for (std::uint32_t i = 0; i < n; i++) {
          work[i] = input.fragments[i];
        }
        std::sort(work.get(), work.get() + n,
                  [](const Fragment &a, const Fragment &b) { return a.startpos2 < b.startpos2; });
        std::vector<std::int32_t> weights(n);
        for (std::uint32_t i = 0; i < n; i++) {
          weights[i] = work[i].weight;
        }
        ChainSpec chainspec;
        chainspec.chainkind = kind;
        chainspec.minscore = 1;
        chainspec.bestnumber = 3;
        chainspec.percentaway = 50;
        Chain chain;
        chain.withweights = true;
        int rc = chainfragments(
            chainspec, chain, work.get(), n,
            [&](const Chain &c) {
              std::int64_t sum = 0;
              for (std::uint32_t k = 0; k < c.chainlength; k++) {
                if (c.weights[k] != weights[c.chainedfragments[k]] ||
                    (k > 0 && !follows(kind, work[c.chainedfragments[k - 1]],
                                       work[c.chainedfragments[k]]))) {
                  std::abort();
                }
                sum += c.weights[k];
              }
              if (kind == GLOBAL && sum != c.chainscore) {
                std::abort();
              }
              return 0;
            },
            nullptr);
        if (rc != 0) {
          std::abort();
        }
        chain.chainedfragments.reset();
        chain.weights.reset();
      }
    } else if (errormessagebuffer()[0] == '\0') {
      std::abort();
    }
  }
  if (getcurrentspace() != 0) {
    std::abort();
  }
  return 0;
}
