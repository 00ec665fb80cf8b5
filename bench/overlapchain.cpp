// Overlap scoring alone (fragments in memory, no reading or printing):
// scoreoverlaps against the quadratic scan on the same realistic fragment sets
// (see fragmentmodel.hpp), with and without a gap limit, and scoreoverlaps on
// random sets in which every fragment overlaps many others (the sweep's
// budget runs out part way or at once, and the divide and conquer takes
// over). Both scorers give the same fields for every fragment; the smoke run
// checks it.
//   build/bench/overlapchain --benchmark_filter=Overlap
#include "chain/overlapchain.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "chain/overlapscan.hpp"
#include "fragmentmodel.hpp"

using namespace ostrelin::engine;

namespace {

std::vector<Fragment> makefragments(std::uint64_t count) {
  std::vector<Fragment> f;
  f.reserve(count);
  for (const Genmatch &m : generatematches(count, 1)) {
    Fragment x{};
    x.startpos1 = m.pos1;
    x.endpos1 = m.pos1 + m.length - 1;
    x.startpos2 = m.pos2;
    x.endpos2 = m.pos2 + m.length - 1;
    x.weight = static_cast<std::int32_t>(m.length);
    f.push_back(x);
  }
  return f;
}

// Random fragments, sorted by startpos2: starts uniform below 4 n, lengths
// uniform up to maxlength (independent in the two dimensions), so a fragment
// overlaps about maxlength / 8 others in each dimension.
std::vector<Fragment> makedensefragments(std::uint32_t count, std::uint32_t maxlength) {
  std::mt19937_64 rng(count + maxlength);
  std::vector<Fragment> f(count);
  for (Fragment &x : f) {
    x.startpos1 = static_cast<std::uint32_t>(rng() % (4 * static_cast<std::uint64_t>(count)));
    x.startpos2 = static_cast<std::uint32_t>(rng() % (4 * static_cast<std::uint64_t>(count)));
    x.endpos1 = x.startpos1 + static_cast<std::uint32_t>(rng() % maxlength);
    x.endpos2 = x.startpos2 + static_cast<std::uint32_t>(rng() % maxlength);
    x.weight =
        static_cast<std::int32_t>(std::min(x.endpos1 - x.startpos1, x.endpos2 - x.startpos2));
  }
  std::sort(f.begin(), f.end(),
            [](const Fragment &a, const Fragment &b) { return a.startpos2 < b.startpos2; });
  return f;
}

// Arguments: the number of fragments, the longest fragment.
void BM_OverlapDense(benchmark::State &state) {
  const std::vector<Fragment> input = makedensefragments(
      static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  std::vector<Fragment> work = input;
  std::vector<std::int64_t> scores(work.size());
  for (auto _ : state) {
    scoreoverlaps(work.data(), static_cast<std::uint32_t>(work.size()), 0, scores.data());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <bool quadratic>
void scoring(benchmark::State &state, std::uint32_t maxgap) {
  const std::vector<Fragment> input = makefragments(static_cast<std::uint64_t>(state.range(0)));
  std::vector<Fragment> work = input;
  const auto n = static_cast<std::uint32_t>(work.size());
  std::vector<std::int64_t> scores(n);
  for (auto _ : state) {
    if constexpr (quadratic) {
      scoreoverlapsquadratic(work.data(), n, maxgap, scores.data());
    } else {
      scoreoverlaps(work.data(), n, maxgap, scores.data());
    }
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OverlapDivide(benchmark::State &state) { scoring<false>(state, 0); }
void BM_OverlapQuadratic(benchmark::State &state) { scoring<true>(state, 0); }
void BM_OverlapDivideMaxgap(benchmark::State &state) { scoring<false>(state, 100); }
void BM_OverlapQuadraticMaxgap(benchmark::State &state) { scoring<true>(state, 100); }

// Both scorers on one set above the divide and conquer's threshold: the same
// result, field for field, or the run fails.
void BM_smoke_overlap(benchmark::State &state) {
  const std::vector<Fragment> input = makefragments(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<Fragment> a = input, b = input;
    std::vector<std::int64_t> ascores(a.size()), bscores(b.size());
    scoreoverlaps(a.data(), static_cast<std::uint32_t>(a.size()), 0, ascores.data());
    scoreoverlapsquadratic(b.data(), static_cast<std::uint32_t>(b.size()), 0, bscores.data());
    for (std::size_t i = 0; i < a.size(); i++) {
      if (ascores[i] != bscores[i] || a[i].previousinchain != b[i].previousinchain) {
        state.SkipWithError("the divide and conquer differs from the scan");
        std::exit(1);
      }
    }
  }
}

}  // namespace

BENCHMARK(BM_smoke_overlap)->Arg(5000)->Iterations(1);
BENCHMARK(BM_OverlapDivide)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlapQuadratic)
    ->RangeMultiplier(10)
    ->Range(10000, 100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlapDivideMaxgap)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlapDense)
    ->Args({100000, 64})
    ->Args({100000, 256})
    ->Args({100000, 1024})
    ->Args({1000000, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlapQuadraticMaxgap)
    ->RangeMultiplier(10)
    ->Range(10000, 100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
