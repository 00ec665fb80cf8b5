// Edit distance of whole code strings: bitvdistance against edlib's global
// (NW) mode, on random DNA of equal lengths (unrelated) and on mutated copies
// (similar: 1 % and 10 % edits). Both compute the distance only. After the
// runs the program prints our time divided by edlib's for each input.
//
//   build/bench/bitvdist --benchmark_filter='bitvdist/|edlib/'
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "matches/bitvdist.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef OSTRELIN_HAVE_EDLIB
#include <edlib.h>
#endif

using namespace ostrelin::engine;

namespace {

// randomdna and mutate draw codes 0 to 3 only, so the wildcard code 4 does not occur in these
// inputs.
constexpr std::uint32_t DNAALPHASIZE = 5;  // four bases and the wildcard class

using Codes = std::vector<std::uint8_t>;

Codes randomdna(std::mt19937 &rng, std::uint32_t len) {
  Codes codes(len);
  for (auto &c : codes) c = static_cast<std::uint8_t>(rng() % 4);
  return codes;
}

// A copy of `codes` with `edits` random substitutions, insertions and deletions.
Codes mutate(std::mt19937 &rng, Codes codes, std::uint32_t edits) {
  for (std::uint32_t e = 0; e < edits; e++) {
    // The size is read again for each edit because insertions and deletions change it; the string
    // must not be empty here. Edits may hit the same place, and a substitution may draw the symbol
    // already there, so the distance to the original is at most the number of edits, often less.
    std::size_t pos = rng() % codes.size();
    std::uint8_t sym = static_cast<std::uint8_t>(rng() % 4);
    switch (rng() % 3) {
      case 0:
        codes[pos] = sym;
        break;
      case 1:
        codes.erase(codes.begin() + static_cast<std::ptrdiff_t>(pos));
        break;
      default:
        codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(pos), sym);
        break;
    }
  }
  return codes;
}

struct Pair {
  Codes u, v;
};

// percent 0 means unrelated strings of equal length.
Pair makepair(std::uint32_t len, std::uint32_t percent) {
  // The seed depends on the arguments alone, so runbitvdist and runedlib get identical strings for
  // the same input; length 1000 at 10 percent gives seed 101010.
  std::mt19937 rng(len * 101 + percent);
  Pair p;
  p.u = randomdna(rng, len);
  // The added 1 keeps short strings from going unedited: length 10 at 1 percent gives 0 + 1 = 1
  // edit, length 10000 at 10 percent gives 1001. Unrelated strings differ because the second draw
  // continues the same generator.
  p.v = percent == 0 ? randomdna(rng, len) : mutate(rng, p.u, len * percent / 100 + 1);
  return p;
}

std::uint32_t ourdistance(Bitvdist &bv, const Pair &p) {
  return bitvdistance(&bv, DNAALPHASIZE, p.u.data(), static_cast<std::uint32_t>(p.u.size()),
                      p.v.data(), static_cast<std::uint32_t>(p.v.size()));
}

void runbitvdist(benchmark::State &state, std::uint32_t len, std::uint32_t percent) {
  Pair p = makepair(len, percent);
  Bitvdist bv;
  // The setup takes the shorter of the two lengths, which insertions and deletions can shift away
  // from len. It stays outside the timed loop, as does the release.
  initbitvdist(&bv, DNAALPHASIZE, static_cast<std::uint32_t>(std::min(p.u.size(), p.v.size())));
  std::uint32_t d = 0;
  for (auto _ : state) {
    d = ourdistance(bv, p);
    benchmark::DoNotOptimize(d);
  }
  state.counters["distance"] = d;
  freebitvdist(&bv);
}

#ifdef OSTRELIN_HAVE_EDLIB
std::uint32_t edlibdistance(const Pair &p) {
  // The -1 sets no upper limit on the distance, so a result is found for unrelated strings too.
  // The distance is copied out before the result is freed.
  EdlibAlignResult r =
      edlibAlign(reinterpret_cast<const char *>(p.u.data()), static_cast<int>(p.u.size()),
                 reinterpret_cast<const char *>(p.v.data()), static_cast<int>(p.v.size()),
                 edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
  std::uint32_t d = static_cast<std::uint32_t>(r.editDistance);
  edlibFreeAlignResult(r);
  return d;
}

void runedlib(benchmark::State &state, std::uint32_t len, std::uint32_t percent) {
  Pair p = makepair(len, percent);
  Bitvdist bv;
  initbitvdist(&bv, DNAALPHASIZE, static_cast<std::uint32_t>(std::min(p.u.size(), p.v.size())));
  // Both distances are compared once, before timing. On a mismatch the loop below does not run,
  // and Ratioreporter passes over the failed run, so no ratio is printed from it.
  if (edlibdistance(p) != ourdistance(bv, p)) {
    state.SkipWithError("edlib and bitvdistance disagree");
  }
  freebitvdist(&bv);
  std::uint32_t d = 0;
  for (auto _ : state) {
    d = edlibdistance(p);
    benchmark::DoNotOptimize(d);
  }
  state.counters["distance"] = d;
}
#endif

void smoke(benchmark::State &state) {
  Pair p = makepair(40, 5);
  Bitvdist bv;
  initbitvdist(&bv, DNAALPHASIZE, 100);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ourdistance(bv, p));
  }
  freebitvdist(&bv);
}
// The name has an underscore where the others have a slash, so main does not take it for one side
// of a ratio.
BENCHMARK(smoke)->Name("bitvdist_smoke");

void registerall() {
  for (std::uint32_t percent : {0U, 1U, 10U}) {
    for (std::uint32_t len : {10U, 100U, 1000U, 10000U}) {
      char suffix[64];
      if (percent == 0) {
        std::snprintf(suffix, sizeof suffix, "unrelated/%u", len);
      } else {
        // Gives, for example, similar10pct/1000. Both programs' benchmarks share this suffix, and
        // main pairs them by it.
        std::snprintf(suffix, sizeof suffix, "similar%upct/%u", percent, len);
      }
      benchmark::RegisterBenchmark((std::string("bitvdist/") + suffix).c_str(), runbitvdist, len,
                                   percent);
#ifdef OSTRELIN_HAVE_EDLIB
      benchmark::RegisterBenchmark((std::string("edlib/") + suffix).c_str(), runedlib, len,
                                   percent);
#endif
    }
  }
}

// Keeps the CPU time per iteration of every benchmark to print the ratios:
// the median when repetitions are asked for, else the one run.
class Ratioreporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs) {
      if (r.error_occurred) continue;
      // The run name carries no aggregate suffix, so a median replaces the time stored for its
      // single runs. Once a name is in medians, later single runs no longer overwrite it.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[r.run_name.str()] = r.GetAdjustedCPUTime();
        medians.insert(r.run_name.str());
      } else if (r.run_type == Run::RT_Iteration && medians.count(r.run_name.str()) == 0) {
        times[r.run_name.str()] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char **argv) {
  registerall();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Ratioreporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bool header = false;
  for (const auto &[name, ours] : reporter.times) {
    // Keeps only names that start with the prefix, whose 9 characters are then cut off to look up
    // the edlib partner. The partner is missing when the filter left it out, its run failed or
    // edlib was not built in; such inputs get no row.
    if (name.rfind("bitvdist/", 0) != 0) continue;
    auto theirs = reporter.times.find("edlib/" + name.substr(9));
    if (theirs == reporter.times.end() || theirs->second <= 0) continue;
    if (!header) {
      std::printf("\nratio bitvdistance / edlib (CPU time)\n");
      header = true;
    }
    // A value below 1 means bitvdistance took less CPU time. Rows follow the string order of the
    // names, so similar10pct comes before similar1pct.
    std::printf("%-24s %6.2f\n", name.substr(9).c_str(), ours / theirs->second);
  }
  benchmark::Shutdown();
  return 0;
}
