// SeqAn 2's global seed chaining as a whole program: reads an open-format file
// (fragments of equal length in both dimensions, weight = length), builds a
// seed set, chains it with chainSeedsGlobally (sparse chaining) and prints the
// chain's length and score (the summed seed sizes).
#include <seqan/seeds.h>

#include <cstdio>

int main(int argc, char *argv[]) {
  using namespace seqan;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s fragmentfile\n", argv[0]);
    return 1;
  }
  std::FILE *in = std::fopen(argv[1], "r");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  typedef Seed<Simple> TSeed;
  SeedSet<TSeed> seeds;
  char line[1024];
  unsigned s1, e1, s2, e2;
  long w;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (line[0] == '#') continue;
    if (std::sscanf(line, "%u %u %u %u %ld", &s1, &e1, &s2, &e2, &w) != 5) {
      std::fprintf(stderr, "bad line: %s", line);
      return 1;
    }
    addSeed(seeds, TSeed(s1, s2, e1 + 1, e2 + 1), Single());
  }
  std::fclose(in);
  String<TSeed> chain;
  chainSeedsGlobally(chain, seeds, SparseChaining());
  long score = 0;
  for (unsigned i = 0; i < length(chain); ++i) score += seedSize(chain[i]);
  std::printf("# chain 0: length %u score %ld\n", static_cast<unsigned>(length(chain)), score);
  return 0;
}
