// SeqAn 2's global seed chaining as a whole program: reads an open-format file
// with ostrelin's reader (fragments of equal length in both dimensions, weight = length), builds a
// seed set, chains it with chainSeedsGlobally (sparse chaining) and prints the
// chain's length and score (the summed seed sizes).
#include <seqan/seeds.h>

#include <cstdio>

#include "readfragments.hpp"

using namespace ostrelin::engine;

int main(int argc, char *argv[]) {
  using namespace seqan;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s fragmentfile\n", argv[0]);
    return 1;
  }
  typedef Seed<Simple> TSeed;
  SeedSet<TSeed> seeds;
  {
    Openformatfragments input;
    if (!readfragmentfile(argv[1], input)) {
      return 1;
    }
    for (std::uint32_t i = 0; i < input.fragments.size(); i++) {
      const ::Fragment &f = input.fragments[i];
      addSeed(seeds, TSeed(f.startpos1, f.startpos2, f.endpos1 + 1, f.endpos2 + 1), Single());
    }
  }
  String<TSeed> chain;
  chainSeedsGlobally(chain, seeds, SparseChaining());
  long score = 0;
  for (unsigned i = 0; i < length(chain); ++i) score += seedSize(chain[i]);
  std::printf("# chain 0: length %u score %ld\n", static_cast<unsigned>(length(chain)), score);
  return 0;
}
