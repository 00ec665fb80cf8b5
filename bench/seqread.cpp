// Reading sequence files into a Multiseq: plain FASTA (mapped) and gzip
// (decompressed by zlib), against zlib's decompression alone.
//
// Inputs: python3 bench/make_seqread_data.py   (writes bench/data/seqread.fa{,.gz})
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "index/alphabet.hpp"
#include "index/multiseq.hpp"
#include "index/seqfiles.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;

namespace {

std::string datapath(const char *name) {
  // SEQREAD_DATA names a directory, not a file. Without it the data directory beside this source
  // file is taken, found through __FILE__, so the program need not be started from a particular
  // place if the compiler was given an absolute path.
  if (const char *dir = std::getenv("SEQREAD_DATA")) {
    return std::string(dir) + "/" + name;
  }
  return (std::filesystem::path(__FILE__).parent_path() / "data" / name).string();
}

// One full read of path into a Multiseq with descriptions; the sizes of the result.
bool readonce(benchmark::State &state, const std::string &path, const Alphabet &dna) {
  // Each call starts from a fresh Multiseq and frees it on both ways out. Since readfile calls
  // this in its timed loop, setting up and freeing count towards the measured time.
  Multiseq ms;
  initmultiseq(ms);
  ms.allfiles[0] = trackedcopy(path.c_str());
  ms.numoffiles = 1;
  int rc = readmultiplefiles(true, false, nullptr, dna, 1, ms, nullptr);
  if (rc != 0) {
    // The message is taken before the clean-up. The false result is needed as well, because
    // SkipWithError does not leave the caller's loop by itself.
    state.SkipWithError(errormessagebuffer());
    freemultiseq(ms);
    return false;
  }
  benchmark::DoNotOptimize(ms.tistab.get());
  // Assigned, not added up, so the counter shows the sequences of one read however many iterations
  // run.
  state.counters["sequences"] = ms.numofsequences;
  freemultiseq(ms);
  return true;
}

void readfile(benchmark::State &state, const char *name, std::uint64_t bytes) {
  std::string path = datapath(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("input missing: run python3 bench/make_seqread_data.py");
    return;
  }
  Alphabet dna;
  assigndnaalphabet(dna);
  for (auto _ : state) {
    if (!readonce(state, path, dna)) {
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

std::uint64_t plainsize() {
  // The error_code overload makes a missing file an ordinary result instead of an exception. Size
  // 0 then stands for no input, which the zlib and in-memory benchmarks test for.
  std::error_code ec;
  auto size = std::filesystem::file_size(datapath("seqread.fa"), ec);
  return ec ? 0 : size;
}

// Throughput in bytes of FASTA text in both cases, so the figures compare.
void BM_readplainfasta(benchmark::State &state) { readfile(state, "seqread.fa", plainsize()); }
void BM_readgzipfasta(benchmark::State &state) { readfile(state, "seqread.fa.gz", plainsize()); }

// zlib alone: the same gz functions decompressing the same file into a buffer.
void BM_zlibdecompressonly(benchmark::State &state) {
  std::string path = datapath("seqread.fa.gz");
  std::uint64_t size = plainsize();
  if (!std::filesystem::exists(path) || size == 0) {
    state.SkipWithError("input missing: run python3 bench/make_seqread_data.py");
    return;
  }
  // The spare byte keeps the last request from being empty: with 1000 bytes of text, 1000 are
  // filled and gzread is asked for one more, so it meets the end of the file itself.
  std::string buffer(size + 1, '\0');
  for (auto _ : state) {
    gzFile in = gzopen(path.c_str(), "rb");
    (void)gzbuffer(in, 1U << 17);
    std::uint64_t filled = 0;
    int got;
    // gzread may return fewer bytes than requested, so each positive count moves the write
    // position on.
    while ((got = gzread(in, buffer.data() + filled,
                         static_cast<unsigned>(buffer.size() - filled))) > 0) {
      filled += static_cast<std::uint64_t>(got);
    }
    gzclose(in);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The in-memory transformation alone (no mapping, no page faults).
void BM_fastatomultiseqinmemory(benchmark::State &state) {
  std::string path = datapath("seqread.fa");
  std::uint64_t size = plainsize();
  if (size == 0) {
    state.SkipWithError("input missing: run python3 bench/make_seqread_data.py");
    return;
  }
  std::string text(size, '\0');
  {
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr || std::fread(text.data(), 1, size, in) != size) {
      state.SkipWithError("cannot read input");
      return;
    }
    std::fclose(in);
  }
  Alphabet dna;
  assigndnaalphabet(dna);
  Tracked<unsigned char> buffer(static_cast<std::uint32_t>(size));
  for (auto _ : state) {
    // The conversion gets a writable buffer that ms.tistab refers to afterwards, so every
    // iteration starts from a new copy of the text. The copying is kept out of the timing.
    state.PauseTiming();
    std::memcpy(buffer.get(), text.data(), size);
    state.ResumeTiming();
    Multiseq ms;
    initmultiseq(ms);
    if (fastatomultiseq(dna, true, ms, buffer.get(), static_cast<std::uint32_t>(size)) != 0) {
      state.SkipWithError(errormessagebuffer());
    }
    (void)ms.tistab.release();  // owned by the benchmark
    // Comes after the release of tistab: the buffer belongs to the Tracked object outside the loop
    // and must survive for the next iteration.
    freemultiseq(ms);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Smoke: a tiny multiple FASTA file through the whole reader.
void BM_smokereadtinyfasta(benchmark::State &state) {
  std::string path = (std::filesystem::temp_directory_path() / "seqread-smoke.fa").string();
  std::string text;
  // Each record has 38 characters of sequence over two lines, with both letter cases and two n, so
  // line joining, case and wildcards are all met.
  for (int k = 0; k < 20; k++) {
    text +=
        ">tiny" + std::to_string(k) + " smoke record\nacgtacgtnnACGTACGTacgtacgtac\ngtacgtacgt\n";
  }
  {
    std::FILE *out = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  Alphabet dna;
  assigndnaalphabet(dna);
  for (auto _ : state) {
    if (!readonce(state, path, dna)) {
      // Leaves only the loop, so the temporary file is still removed below after a failed read.
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_smokereadtinyfasta);
BENCHMARK(BM_readplainfasta)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_readgzipfasta)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_zlibdecompressonly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_fastatomultiseqinmemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
