// Writing match lines: echomatch (formats the line into a buffer piece by
// piece, then one fwrite) against one fprintf with the whole line's format,
// the least a printf-based writer can do. Both write to /dev/null through a
// stdio stream, so the figures are the formatting cost.
//
//   build/bench/echomatch --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "matches/echomatch.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

using namespace ostrelin::engine;

namespace {

std::vector<StoreMatch> randommatches(std::size_t n) {
  std::mt19937 rng(3);
  std::vector<StoreMatch> matches(n);
  for (auto &m : matches) {
    m.length1 = 20 + rng() % 500;
    m.length2 = m.length1 + rng() % 3;
    m.seqnum1 = rng() % 100;
    m.relpos1 = rng() % 1000000;
    m.seqnum2 = rng() % 100;
    m.relpos2 = rng() % 1000000;
    m.distance = static_cast<std::int32_t>(rng() % 7) - 3;
    m.evalue = static_cast<double>(rng() % 1000) * 1e-30;
    m.flag = rng() % 2 == 0 ? MATCHPALINDROMIC : 0;
  }
  return matches;
}

Matchdisplay display() {
  Matchdisplay d;
  d.columnwidths = Columnwidths{5, 7, 7, 2, 2};
  return d;
}

void runechomatch(benchmark::State &state) {
  auto matches = randommatches(static_cast<std::size_t>(state.range(0)));
  Matchdisplay d = display();
  FILE *out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    for (const auto &m : matches) echomatch(out, d, m);
  }
  std::fclose(out);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(runechomatch)->Name("echomatch")->Arg(100000);
BENCHMARK(runechomatch)->Name("echomatch_smoke")->Arg(100);

// The same line with one fprintf (direct and palindromic only, both extra
// blanks decided as in the echo).
void runsinglefprintf(benchmark::State &state) {
  auto matches = randommatches(static_cast<std::size_t>(state.range(0)));
  const Columnwidths w = display().columnwidths;
  FILE *out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    for (const auto &m : matches) {
      double identity = matchidentity(m);
      std::fprintf(out, "%*lu    %*lu %*lu   %c %*lu    %*lu %*lu %3ld%s   %.2e %*ld%s   %.2f\n",
                   static_cast<int>(w.widthlength), static_cast<unsigned long>(m.length1),
                   static_cast<int>(w.widthseqnum1), static_cast<unsigned long>(m.seqnum1),
                   static_cast<int>(w.widthpos1), static_cast<unsigned long>(m.relpos1),
                   (m.flag & MATCHPALINDROMIC) ? 'P' : 'D', static_cast<int>(w.widthlength),
                   static_cast<unsigned long>(m.length2), static_cast<int>(w.widthseqnum2),
                   static_cast<unsigned long>(m.seqnum2), static_cast<int>(w.widthpos2),
                   static_cast<unsigned long>(m.relpos2), static_cast<long>(m.distance),
                   (m.evalue >= 1e-99 || m.evalue == 0.0) ? " " : "", m.evalue,
                   static_cast<int>(w.widthlength + 1), static_cast<long>(matchscore(m)),
                   identity < 100.0 ? " " : "", identity);
    }
  }
  std::fclose(out);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(runsinglefprintf)->Name("singlefprintf")->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
