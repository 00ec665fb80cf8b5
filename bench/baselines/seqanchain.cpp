// SeqAn 2's global seed chaining as a whole program: reads an open-format file
// (fragments of equal length in both dimensions, weight = length), builds a
// seed set, chains it with chainSeedsGlobally (sparse chaining) and prints the
// chain's length and score (the summed seed sizes).
#include <seqan/seeds.h>

#include <cstdio>

#include "readfragments.hpp"

int main(int argc, char *argv[]) {
  using namespace seqan;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s fragmentfile\n", argv[0]);
    return 1;
  }
  typedef Seed<Simple> TSeed;
  SeedSet<TSeed> seeds;
  if (!readfragmentfile(argv[1], [&](unsigned s1, unsigned e1, unsigned s2, unsigned e2, long) {
        addSeed(seeds, TSeed(s1, s2, e1 + 1, e2 + 1), Single());
      })) {
    return 1;
  }
  String<TSeed> chain;
  chainSeedsGlobally(chain, seeds, SparseChaining());
  long score = 0;
  for (unsigned i = 0; i < length(chain); ++i) score += seedSize(chain[i]);
  std::printf("# chain 0: length %u score %ld\n", static_cast<unsigned>(length(chain)), score);
  return 0;
}
