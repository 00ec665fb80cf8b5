// The arguments line of a match file: splitting it into words and parsing it
// with the search tool's rules. Runs once per match file, so the figures only
// show that it costs nothing next to reading the matches.
#include "searchopt/argsline.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "searchopt/parsetarsil.hpp"

using namespace ostrelin::engine;

namespace {

const std::string typicalline =
    "-q /data/queries/at1.fna -complete -e 3p -s xml abbrev -showdesc (2,30) -best 50 -sort ed "
    "/data/index/at";

// The line has 285 words: -q, the query files q0.fna to q279.fna, -complete, -h with its 2, and
// the index name.
std::string manyqueries() {
  std::string line = "-q";
  for (int i = 0; i < 280; i++) {
    line += " /data/queries/q";
    line += std::to_string(i);
    line += ".fna";
  }
  line += " -complete -h 2 /data/index/at";
  return line;
}

void splitonly(benchmark::State &state, const std::string &line) {
  std::vector<char *> argv(MAXNUMOFARGS);
  for (auto _ : state) {
    // splitargs takes a writable buffer, so each iteration starts from a fresh copy of the line;
    // the cost of copying is part of the figure.
    std::string copy = line;
    int argc = 0;
    benchmark::DoNotOptimize(splitargs(copy.data(), static_cast<std::uint32_t>(copy.size()),
                                       MAXNUMOFARGS, &argc, argv.data() + 1));
  }
}

void splitandparse(benchmark::State &state, const std::string &line) {
  std::vector<char *> argv(MAXNUMOFARGS);
  // argv holds pointers to writable characters, so slot 0 needs an array, not a string literal.
  // The words of the line go in from slot 1.
  char programname[] = "";
  argv[0] = programname;
  // One parameter block serves all iterations. Each parse is followed by freesearchparameters
  // within the timed loop, so the figure covers parsing and release together.
  SearchParameters *params = new SearchParameters;
  for (auto _ : state) {
    std::string copy = line;
    int argc = 0;
    (void)splitargs(copy.data(), static_cast<std::uint32_t>(copy.size()), MAXNUMOFARGS, &argc,
                    argv.data() + 1);
    benchmark::DoNotOptimize(
        parsetarsil(SEARCHMODE, argc, argv.data(), nullptr, nullptr, nullptr, *params));
    (void)freesearchparameters(*params);
  }
  delete params;
}

void BM_splitargs_smoke(benchmark::State &state) { splitonly(state, typicalline); }
void BM_parsetarsil_smoke(benchmark::State &state) { splitandparse(state, typicalline); }
// The long line is built before the loop starts and lives until splitonly returns, so its
// construction is not timed.
void BM_splitargs_manyqueries(benchmark::State &state) { splitonly(state, manyqueries()); }
void BM_parsetarsil_manyqueries(benchmark::State &state) { splitandparse(state, manyqueries()); }

BENCHMARK(BM_splitargs_smoke);
BENCHMARK(BM_parsetarsil_smoke);
BENCHMARK(BM_splitargs_manyqueries);
BENCHMARK(BM_parsetarsil_manyqueries);

}  // namespace

BENCHMARK_MAIN();
