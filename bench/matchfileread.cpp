// The match-file reader against the open-format reader on the same fragments
// (fragmentmodel.hpp), each reading a file of its own format from the page
// cache into its fragments on one thread: what a chaining with -silent reads
// before it chains. The match lines have the columns and widths the search
// tool writes (relative positions, E-value, score, identity) over the test
// fixture's index, whose first sequence takes every position.
//   build/bench/matchfileread --benchmark_filter=Read
// Compare the two rows' time per item (a fragment each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "chain/openformat.hpp"
#include "fragmentmodel.hpp"
#include "matchfile/readmatchfile.hpp"

using namespace ostrelin::engine;

namespace {

// The two files of count fragments, written once per count and removed at
// the end of the program.
struct Benchfiles {
  std::string matchfile, openfile;
  std::uint64_t matchbytes = 0, openbytes = 0;
};

int digits(std::uint64_t v) { return static_cast<int>(std::to_string(v).size()); }

Benchfiles writefiles(std::uint64_t count) {
  const std::string stem =
      (std::filesystem::temp_directory_path() /
       ("ostrelin-bench-matchfile-" + std::to_string(::getpid()) + "-" + std::to_string(count)))
          .string();
  Benchfiles files{stem + ".match", stem + ".txt"};
  const std::vector<Genmatch> matches = generatematches(count, 1);
  std::uint64_t last = 0;
  for (const Genmatch &m : matches) {
    last = std::max<std::uint64_t>(last, std::max(m.pos1, m.pos2) + m.length);
  }
  // The echo's column widths: lengths as wide as the largest position's
  // digits allow, positions as wide as the largest.
  const int wl = last <= 999 ? 2 : last <= 9999 ? 3 : last <= 99999 ? 4 : 5;
  const int wp = digits(last);
  std::FILE *match = std::fopen(files.matchfile.c_str(), "w");
  std::FILE *open = std::fopen(files.openfile.c_str(), "w");
  files.matchbytes += static_cast<std::uint64_t>(
      std::fprintf(match, "# args=-l 10 %s/matchfile/two\n", OSTRELIN_FIXTURE_DIR));
  for (const Genmatch &m : matches) {
    const double evalue = std::pow(2.0, -2.0 * m.length) * 1e12;
    files.matchbytes += static_cast<std::uint64_t>(
        std::fprintf(match, "%*u    %*u %*u   D %*u    %*u %*u %3d %s   %.2e %*u    100.00\n", wl,
                     m.length, 1, 0U, wp, m.pos1, wl, m.length, 1, 0U, wp, m.pos2, 0,
                     evalue >= 1e-99 ? " " : "", evalue, wl + 1, 2 * m.length));
    files.openbytes += static_cast<std::uint64_t>(
        std::fprintf(open, "%u %u %u %u %u\n", m.pos1, m.pos1 + m.length - 1, m.pos2,
                     m.pos2 + m.length - 1, 2 * m.length));
  }
  std::fclose(match);
  std::fclose(open);
  return files;
}

const Benchfiles &files(std::uint64_t count) {
  static std::map<std::uint64_t, Benchfiles> made;
  auto it = made.find(count);
  if (it == made.end()) {
    it = made.emplace(count, writefiles(count)).first;
    std::atexit([] {
      for (const auto &[n, f] : made) {
        std::remove(f.matchfile.c_str());
        std::remove(f.openfile.c_str());
      }
    });
  }
  return it->second;
}

// As a chaining with -silent reads a match file: its fragments only.
void matchfileread(benchmark::State &state) {
  const Benchfiles &f = files(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    MatchFileInfo info;
    info.evaluesunused = true;
    info.fragmentsonly = true;
    int rc = readmatchfile(nullptr, info, 0, nullptr, f.matchfile.c_str(), nullptr, false, nullptr);
    if (rc != 0 || info.fragments.size() != static_cast<std::uint32_t>(state.range(0))) {
      state.SkipWithError("the match file was not read");
      break;
    }
    benchmark::DoNotOptimize(info.fragments.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.matchbytes));
}

void openformatread(benchmark::State &state) {
  const Benchfiles &f = files(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    Openformatfragments result;
    int rc = readopenformat(f.openfile.c_str(), 1.0, result);
    if (rc != 0 || result.fragments.size() != static_cast<std::uint32_t>(state.range(0))) {
      state.SkipWithError("the open format was not read");
      break;
    }
    benchmark::DoNotOptimize(result.fragments.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.openbytes));
}

void BM_MatchfileRead(benchmark::State &state) { matchfileread(state); }
void BM_OpenformatRead(benchmark::State &state) { openformatread(state); }
void BM_smoke_matchfileread(benchmark::State &state) { matchfileread(state); }

}  // namespace

BENCHMARK(BM_smoke_matchfileread)->Arg(1000);
BENCHMARK(BM_MatchfileRead)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenformatRead)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // One thread for both readers: the open format would split a large file.
  ::setenv("OSTRELIN_THREADS", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
