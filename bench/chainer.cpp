// Chain-only and parse-only figures on realistic fragment sets (see
// fragmentmodel.hpp), side by side with the std::map sweep baseline and, when
// its headers are installed, SeqAn 2's global seed chaining.
//   build/bench/chainer --benchmark_filter=Chain
#include "chain/chainer.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "baselines/mapsweep.hpp"
#include "chain/openformat.hpp"
#include "chain/sweepranks.hpp"
#include "fragmentmodel.hpp"
#include "runtime/spacemanagement.hpp"

#ifdef OSTRELIN_HAVE_SEQAN
#include <seqan/seeds.h>
#endif

using namespace ostrelin::engine;

namespace {

std::vector<Fragment> makefragments(std::uint64_t count) {
  std::vector<Fragment> f;
  f.reserve(count);
  for (const Genmatch &m : generatematches(count, 1)) {
    f.push_back(Fragment{m.pos1, m.pos2, m.pos1 + m.length - 1, m.pos2 + m.length - 1, 0,
                         static_cast<std::int32_t>(m.length)});
  }
  return f;
}

void chainkind(benchmark::State &state, std::uint32_t kind, bool lengthonly = false) {
  const std::vector<Fragment> input = makefragments(static_cast<std::uint64_t>(state.range(0)));
  std::vector<Fragment> work;
  ChainSpec chainspec;
  chainspec.chainkind = kind;
  for (auto _ : state) {
    // 32-bit scores take the weights' place: every chaining starts from a copy.
    state.PauseTiming();
    work = input;
    state.ResumeTiming();
    Chain chain;
    chain.lengthonly = lengthonly;
    std::uint64_t length = 0;
    int rc = chainfragments(
        chainspec, chain, work.data(), static_cast<std::uint32_t>(work.size()),
        [&](const Chain &c) {
          length += c.chainlength;
          return 0;
        },
        nullptr);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(length);
    chain.chainedfragments.reset();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ChainGlobal(benchmark::State &state) { chainkind(state, GLOBAL); }
// Only the chains' lengths taken, as the program does with -silent: the
// retrieval walks each chain without gathering its fragments.
void BM_ChainGlobalLengthonly(benchmark::State &state) { chainkind(state, GLOBAL, true); }

// Many small calls on dense random fragments (a library chaining many small
// groups, e.g. the anchors of one pair of sequences): fragments of length
// 1-50 placed uniformly in a square of side 20 per fragment.
void BM_ChainGlobalDense(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::vector<Fragment> input;
  std::uint64_t x = 88172645463325252ull;
  auto next = [&x](std::uint32_t bound) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<std::uint32_t>(x % bound);
  };
  for (std::uint32_t k = 0; k < n; k++) {
    const std::uint32_t s1 = next(20 * n), s2 = next(20 * n), len = 1 + next(50);
    input.push_back(
        Fragment{s1, s2, s1 + len - 1, s2 + len - 1, 0, static_cast<std::int32_t>(len)});
  }
  sortbystartpos2(input);
  ChainSpec chainspec;
  chainspec.chainkind = static_cast<std::uint32_t>(state.range(1));
  Chain chain;
  std::vector<Fragment> work;
  for (auto _ : state) {
    // 32-bit scores take the weights' place: every chaining starts from a copy.
    state.PauseTiming();
    work = input;
    state.ResumeTiming();
    std::uint64_t length = 0;
    int rc = chainfragments(
        chainspec, chain, work.data(), n,
        [&](const Chain &c) {
          length += c.chainlength;
          return 0;
        },
        nullptr);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(length);
  }
  chain.chainedfragments.reset();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_ChainGlobalGapcosts(benchmark::State &state) { chainkind(state, GLOBALGAPCOSTS); }
void BM_ChainLocal(benchmark::State &state) { chainkind(state, LOCALMAXSCORE); }
void BM_ChainOverlaps(benchmark::State &state) { chainkind(state, GLOBALOVERLAPS); }
void BM_smoke_chain(benchmark::State &state) { chainkind(state, GLOBAL); }

void BM_ChainMapsweep(benchmark::State &state) {
  std::vector<Basefragment> input;
  for (const Genmatch &m : generatematches(static_cast<std::uint64_t>(state.range(0)), 1)) {
    input.push_back(
        Basefragment{m.pos1, m.pos1 + m.length - 1, m.pos2, m.pos2 + m.length - 1, m.length, 0});
  }
  std::vector<std::int64_t> score;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mapsweepchain(input, score));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#ifdef OSTRELIN_HAVE_SEQAN
void BM_ChainSeqan(benchmark::State &state) {
  using namespace seqan;
  typedef Seed<Simple> TSeed;
  std::vector<Genmatch> matches = generatematches(static_cast<std::uint64_t>(state.range(0)), 1);
  for (auto _ : state) {
    // The seed set is part of SeqAn's chaining input; building it is timed too.
    SeedSet<TSeed> seeds;
    for (const Genmatch &m : matches) {
      addSeed(seeds, TSeed(m.pos1, m.pos2, m.pos1 + m.length, m.pos2 + m.length), Single());
    }
    String<TSeed> chain;
    chainSeedsGlobally(chain, seeds, SparseChaining());
    benchmark::DoNotOptimize(length(chain));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChainSeqan)->Arg(10000)->Unit(benchmark::kMillisecond);
#endif

// The ranks of the flat sweep alone (every fragment's slot and bound) of f,
// once per iteration.
void timeranks(benchmark::State &state, std::vector<Fragment> &f) {
  const auto n = static_cast<std::uint32_t>(f.size());
  std::vector<std::uint64_t> scratch(sweeprankscells(n));
  std::vector<std::uint32_t> slot(n);
  for (auto _ : state) {
    sweepranks(f.data(), n, scratch.data(), slot.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The ranks on the fragments in start order.
void BM_Sweepranks(benchmark::State &state) {
  std::vector<Fragment> f = makefragments(static_cast<std::uint64_t>(state.range(0)));
  timeranks(state, f);
}

// The order check of the open format and the ranks after it, the census of
// the end coordinates taken by the check (second argument 1) or by the
// ranks' own first pass (0).
void BM_OrderpassAndRanks(benchmark::State &state) {
  std::vector<Fragment> f = makefragments(static_cast<std::uint64_t>(state.range(0)));
  const auto n = static_cast<std::uint32_t>(f.size());
  const bool census = state.range(1) != 0;
  std::vector<std::uint64_t> scratch(sweeprankscells(n));
  std::vector<std::uint32_t> slot(n);
  for (auto _ : state) {
    Startorderfacts facts;
    benchmark::DoNotOptimize(sortbystartpos2(f, facts, census));
    sweepranks(f.data(), n, scratch.data(), slot.data(), {},
               facts.census ? &*facts.census : nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The ranks where nine in ten ends crowd into a thousandth of the range (a
// satellite repeat in a long sequence): the buckets there hold far more than
// the space for sorting one.
void BM_SweepranksCrowded(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::mt19937 rng(7);
  std::vector<Fragment> f(n);
  for (Fragment &x : f) {
    const std::uint32_t r = static_cast<std::uint32_t>(rng());
    x = Fragment{};
    x.endpos1 = r % 10 == 0 ? r % 4000000000U : 2000000000U + r % 4000000U;
    x.startpos1 = x.endpos1 - std::min<std::uint32_t>(x.endpos1, 20 + r % 30);
  }
  timeranks(state, f);
}

// The open-format reader alone, on a file of generated fragments.
void parse(benchmark::State &state) {
  // In the temporary folder (TMPDIR), named apart from other runs; removed below.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("ostrelin-bench-parse-" + std::to_string(::getpid()) + "-" +
                             std::to_string(state.range(0)) + ".txt"))
                               .string();
  std::FILE *out = std::fopen(path.c_str(), "w");
  std::uint64_t bytes = 0;
  for (const Genmatch &m : generatematches(static_cast<std::uint64_t>(state.range(0)), 1)) {
    bytes += static_cast<std::uint64_t>(std::fprintf(out, "%u %u %u %u %u\n", m.pos1,
                                                     m.pos1 + m.length - 1, m.pos2,
                                                     m.pos2 + m.length - 1, m.length));
  }
  std::fclose(out);
  for (auto _ : state) {
    Openformatfragments result;
    int rc = readopenformat(path.c_str(), 1.0, result);
    benchmark::DoNotOptimize(rc);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
void BM_Parse(benchmark::State &state) { parse(state); }
void BM_smoke_parse(benchmark::State &state) { parse(state); }

}  // namespace

BENCHMARK(BM_smoke_chain)->Arg(1000);
BENCHMARK(BM_smoke_parse)->Arg(1000);
BENCHMARK(BM_ChainGlobal)
    ->RangeMultiplier(10)
    ->Range(10000, 10000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainGlobalLengthonly)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainGlobalDense)
    ->ArgsProduct({{100, 1000, 4000, 16000, 64000, 256000}, {GLOBAL, GLOBALGAPCOSTS}});
BENCHMARK(BM_ChainMapsweep)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainGlobalGapcosts)
    ->RangeMultiplier(10)
    ->Range(10000, 10000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainLocal)
    ->RangeMultiplier(10)
    ->Range(10000, 10000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainOverlaps)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Where the run may use two threads (OSTRELIN_THREADS), the ranks split their
// passes: CPU time is the process's, real time the elapsed.
BENCHMARK(BM_Sweepranks)
    ->Arg(1000000)
    ->Arg(10000000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderpassAndRanks)
    ->Args({10000000, 0})
    ->Args({10000000, 1})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepranksCrowded)
    ->Arg(10000000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The flat sweep alone (its ranks, tree and scores, no retrieval) for GLOBAL,
// with 32-bit priorities (second argument 0, as the weights allow) and with
// 64-bit ones (1); CPU time is the process's, as for the ranks.
void BM_Sweepflat(benchmark::State &state) {
  std::vector<Fragment> f = makefragments(static_cast<std::uint64_t>(state.range(0)));
  const auto n = static_cast<std::uint32_t>(f.size());
  ChainSpec chainspec;
  const Sweepstructure structure =
      state.range(1) == 0 ? Sweepstructure::flat : Sweepstructure::flatwide;
  std::vector<Fragment> work;
  Fragmentscores scores;
  for (auto _ : state) {
    // 32-bit scores take the weights' place: every sweep starts from a copy.
    state.PauseTiming();
    work = f;
    state.ResumeTiming();
    benchmark::DoNotOptimize(sweepfragments(chainspec, work.data(), n, 0, structure, scores));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sweepflat)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({10000000, 0})
    ->Args({10000000, 1})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
