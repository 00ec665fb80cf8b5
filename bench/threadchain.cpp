// Threading of real chains: the maximal exact matches (length >= 20) between
// slices of two H. pylori strains are chained (the global chain, and all
// local chains of score >= 40) and every chain is threaded, silently. The
// same gap stretches are then aligned by bitvdistance alone and, when the
// library is installed, by edlib's global mode, so that the program can
// print the time per aligned gap base, the share of the threading spent in
// bitvdistance, and bitvdistance's time relative to edlib's.
//
//   build/bench/threadchain --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// THREADBENCH_DB and THREADBENCH_QUERY name other FASTA files.
#include "matchfile/threadchain.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chain/chainer.hpp"
#include "index/alphabet.hpp"
#include "index/multiseq.hpp"
#include "index/seqfiles.hpp"
#include "matches/bitvdist.hpp"
#include "matches/storematch.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

#ifdef OSTRELIN_HAVE_EDLIB
#include <edlib.h>
#endif

using namespace ostrelin::engine;

namespace {

std::string datapath(const char *env, const char *name) {
  // The variable gives the complete path of a file, and name is then ignored. The fallback is
  // relative to this source file's directory.
  if (const char *path = std::getenv(env)) {
    return path;
  }
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/fixtures/data/fasta/" + name;
}

// Ties a Multiseq's clean-up to scope. A file that cannot be read raises an exception, so a
// constructed object holds a complete sequence set.
struct Sequencefile {
  Multiseq multiseq;
  explicit Sequencefile(const std::string &path, const Alphabet &alpha) {
    initmultiseq(multiseq);
    multiseq.allfiles[0] = trackedcopy(path.c_str());
    multiseq.numoffiles = 1;
    if (readmultiplefiles(false, false, nullptr, alpha, 1, multiseq, nullptr) != 0) {
      throw std::runtime_error(errormessagebuffer());
    }
  }
  ~Sequencefile() { freemultiseq(multiseq); }
};

// Maximal exact matches of at least minlength between the two sequences,
// from the 12-mer seeds of the first.
std::vector<StoreMatch> maximalmatches(const Multiseq &a, const Multiseq &b,
                                       std::uint32_t minlength) {
  // A match is found only through a seed inside it, so minlength must be at least k; shorter
  // matches would be lost without notice.
  constexpr std::uint32_t k = 12;
  // Codes from 4 up never take part in a match. They end an extension even where both sequences
  // carry the same code.
  auto regular = [](std::uint8_t c) { return c < 4; };
  // The keys are views into the sequence, not copies, so the table is usable only while the
  // Multiseq is alive and unchanged.
  auto kmer = [](const Multiseq &m, std::uint32_t p) {
    return std::string_view(reinterpret_cast<const char *>(m.tistab.get()) + p, k);
  };
  auto seedable = [&](const Multiseq &m, std::uint32_t p) {
    for (std::uint32_t i = 0; i < k; i++) {
      if (!regular(m.tistab[p + i])) return false;
    }
    return true;
  };
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> seeds;
  for (std::uint32_t p = 0; p + k <= a.totallength; p++) {
    if (seedable(a, p)) seeds[kmer(a, p)].push_back(p);
  }
  std::vector<StoreMatch> matches;
  for (std::uint32_t q = 0; q + k <= b.totallength; q++) {
    auto found = seeds.find(kmer(b, q));
    if (found == seeds.end() || !seedable(b, q)) continue;
    for (std::uint32_t p : found->second) {
      // A pair that could be extended to the left lies inside a longer match already reported from
      // its first seed. A match of length 30 contains 19 seed pairs (30 - 12 + 1), and only the
      // leftmost passes this test. At the start of either sequence there is nothing to extend
      // into, so the pair is kept.
      if (p > 0 && q > 0 && a.tistab[p - 1] == b.tistab[q - 1] && regular(a.tistab[p - 1])) {
        continue;
      }
      // The seed has shown the first k characters to be equal, so the extension to the right
      // starts behind them.
      std::uint32_t l = k;
      while (p + l < a.totallength && q + l < b.totallength && a.tistab[p + l] == b.tistab[q + l] &&
             regular(a.tistab[p + l])) {
        l++;
      }
      if (l >= minlength) {
        StoreMatch m;
        m.matchidnumber = static_cast<std::uint32_t>(matches.size());
        m.flag = MATCHQUERY;
        m.position1 = m.relpos1 = p;
        m.position2 = m.relpos2 = q;
        m.length1 = m.length2 = l;
        matches.push_back(m);
      }
    }
  }
  std::sort(matches.begin(), matches.end(), [](const StoreMatch &x, const StoreMatch &y) {
    return x.position2 != y.position2 ? x.position2 < y.position2 : x.position1 < y.position1;
  });
  // Numbers follow the sorted order, so that a match's number equals its index in the vector.
  for (std::uint32_t i = 0; i < matches.size(); i++) matches[i].matchidnumber = i;
  return matches;
}

// The unmatched pieces between two successive matches of a chain, one from each sequence. The
// pointers lead into the Multiseqs and own nothing; either length may be 0.
struct Stretch {
  const std::uint8_t *u;
  std::uint32_t ulen;
  const std::uint8_t *v;
  std::uint32_t vlen;
};

// Takes the place of printing a match: it makes the distance count as used and returns 0, so no
// output cost enters the threading time.
int countecho(const StoreMatch &match) {
  benchmark::DoNotOptimize(match.distance);
  return 0;
}

// The two slices, their matches and chains, and the gap stretches of all chains.
struct Workload {
  Alphabet alpha;
  std::unique_ptr<Sequencefile> db, query;
  std::vector<StoreMatch> matches;
  std::vector<std::vector<std::uint32_t>> chains;  // match indices, first to last
  std::vector<std::int64_t> scores;
  std::vector<Chain> chainrecords;  // the same chains as the chainer hands them on
  std::vector<Stretch> stretches;
  std::uint64_t gapbases = 0;  // gap1 + gap2 over all gaps
  Matchdisplay display;
  EchoDescriptor descriptor;
  ChainOptions options;

  // The steps build on each other: sequences, matches, fragments, chains, then stretches and chain
  // records. A failure throws, so no benchmark sees a half-built workload.
  explicit Workload(bool local) {
    assigndnaalphabet(alpha);
    db = std::make_unique<Sequencefile>(datapath("THREADBENCH_DB", "H_pylori26695_Bslice.fasta"),
                                        alpha);
    query = std::make_unique<Sequencefile>(
        datapath("THREADBENCH_QUERY", "H_pyloriJ99_Bslice.fasta"), alpha);
    matches = maximalmatches(db->multiseq, query->multiseq, 20);
    std::vector<Fragment> fragments;
    // Fragments keep the order of matches, so the indices in a chain also select from matches.
    // Ends are inclusive and the weight is the sum of both lengths: a match of length 20 at 100
    // and 300 ends at 119 and 319 and weighs 40, the same figure as the local minscore.
    for (const StoreMatch &m : matches) {
      fragments.push_back(Fragment{m.position1, m.position2, m.position1 + m.length1 - 1,
                                   m.position2 + m.length2 - 1, 0,
                                   static_cast<std::int32_t>(m.length1 + m.length2)});
    }
    ChainSpec chainspec;
    if (local) {
      chainspec.chainkind = LOCALMINSCORE;
      chainspec.minscore = 40;
    }
    Chain chain;
    int rc = chainfragments(
        chainspec, chain, fragments.data(), static_cast<std::uint32_t>(fragments.size()),
        [&](const Chain &c) {
          // Copies the indices out, so that nothing kept here depends on the chainer's Chain after
          // the callback returns.
          chains.emplace_back(c.chainedfragments.get(), c.chainedfragments.get() + c.chainlength);
          scores.push_back(c.chainscore);
          return 0;
        },
        nullptr);
    if (rc != 0) throw std::runtime_error(errormessagebuffer());
    for (const auto &c : chains) {
      // Starts at the second match, so a chain of a single match contributes no stretch.
      for (std::size_t i = 1; i < c.size(); i++) {
        const StoreMatch &p = matches[c[i - 1]], &n = matches[c[i]];
        // e1 and e2 are the first positions behind the earlier match. With a match at 100 of
        // length 20, e1 is 120, and a next match at 130 leaves 10 bases. If the next one starts at
        // 115 the two overlap and the length is set to 0; the unsigned difference would wrap round
        // to 4294967291.
        std::uint32_t e1 = p.position1 + p.length1, e2 = p.position2 + p.length2;
        Stretch s{db->multiseq.tistab.get() + e1, n.position1 > e1 ? n.position1 - e1 : 0,
                  query->multiseq.tistab.get() + e2, n.position2 > e2 ? n.position2 - e2 : 0};
        stretches.push_back(s);
        gapbases += s.ulen + s.vlen;
      }
    }
    for (std::size_t i = 0; i < chains.size(); i++) {
      // The records are built once here, so that the timed loops do not pay for converting the
      // index lists.
      Chain &c = chainrecords.emplace_back();
      for (std::uint32_t index : chains[i]) c.chainedfragments.append(64) = index;
      c.chainlength = static_cast<std::uint32_t>(chains[i].size());
      c.chainscore = scores[i];
    }
    descriptor.echo = countecho;
    options.silent = true;
  }

  // The result points into this Workload, which must outlive it and stay in place. Callers take a
  // new ThreadInfo for each pass, so no state of an earlier pass is carried over.
  ThreadInfo info() {
    ThreadInfo t;
    t.chainoptions = &options;
    t.matchdisplay = &display;
    t.matches = matches.data();
    t.alphasize = alpha.mapsize;
    t.dbmultiseq = &db->multiseq;
    t.querymultiseq = &query->multiseq;
    t.echodescriptor = &descriptor;
    return t;
  }
};

Workload &workload(bool local) {
  // The first call builds both workloads, whichever is asked for. The benchmarks call this before
  // their loops, which keeps reading, matching and chaining out of the timing.
  static Workload global(false), locals(true);
  return local ? locals : global;
}

void setcounters(benchmark::State &state, const Workload &w) {
  state.counters["chains"] = static_cast<double>(w.chains.size());
  state.counters["gaps"] = static_cast<double>(w.stretches.size());
  state.counters["gapbases"] = static_cast<double>(w.gapbases);
  // Items are gap bases, so the item rate can be compared between threading, bitvdistance and
  // edlib.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w.gapbases));
}

void threadall(benchmark::State &state, bool local) {
  Workload &w = workload(local);
  for (auto _ : state) {
    ThreadInfo info = w.info();
    for (const Chain &chain : w.chainrecords) {
      if (threadchain(info, chain) != 0) {
        state.SkipWithError(errormessagebuffer());
        return;
      }
    }
    benchmark::DoNotOptimize(info.threadnumber);
  }
  setcounters(state, w);
}

std::uint64_t ourdistances(Workload &w, Bitvdist &bv) {
  // The sum keeps the calls from being optimized away and serves as a check value against edlib.
  std::uint64_t sum = 0;
  for (const Stretch &s : w.stretches) {
    sum += bitvdistance(&bv, w.alpha.mapsize, s.u, s.ulen, s.v, s.vlen);
  }
  return sum;
}

// One Bitvdist serves all stretches, so it is set up for the largest of their shorter sides: pairs
// of lengths 5 and 9, then 12 and 7, give 7.
std::uint32_t longestshorter(const Workload &w) {
  std::uint32_t m = 0;
  for (const Stretch &s : w.stretches) m = std::max(m, std::min(s.ulen, s.vlen));
  return m;
}

void bitvdistonly(benchmark::State &state, bool local) {
  Workload &w = workload(local);
  Bitvdist bv;
  initbitvdist(&bv, w.alpha.mapsize, longestshorter(w));
  std::uint64_t sum = 0;
  for (auto _ : state) {
    // Assigned anew in each iteration, so the counter is the total of a single pass.
    sum = ourdistances(w, bv);
    benchmark::DoNotOptimize(sum);
  }
  freebitvdist(&bv);
  state.counters["distances"] = static_cast<double>(sum);
  setcounters(state, w);
}

#ifdef OSTRELIN_HAVE_EDLIB
std::uint64_t edlibdistances(const Workload &w) {
  std::uint64_t sum = 0;
  for (const Stretch &s : w.stretches) {
    if (s.ulen == 0 || s.vlen == 0) {
      sum += s.ulen + s.vlen;  // edlib wants both strings; the distance is the other length
      continue;
    }
    // The -1 sets no upper bound on the distance, so every stretch gets a true value. The task
    // asks for the distance alone, without an alignment path.
    EdlibAlignResult r =
        edlibAlign(reinterpret_cast<const char *>(s.u), static_cast<int>(s.ulen),
                   reinterpret_cast<const char *>(s.v), static_cast<int>(s.vlen),
                   edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
    sum += static_cast<std::uint64_t>(r.editDistance);
    edlibFreeAlignResult(r);
  }
  return sum;
}

void edlibonly(benchmark::State &state, bool local) {
  Workload &w = workload(local);
  Bitvdist bv;
  initbitvdist(&bv, w.alpha.mapsize, longestshorter(w));
  // Checked once before timing, since a ratio means something only if both compute the same
  // distances. The totals over all stretches are compared.
  bool same = edlibdistances(w) == ourdistances(w, bv);
  freebitvdist(&bv);
  if (!same) {
    state.SkipWithError("edlib and bitvdistance disagree");
    return;
  }
  std::uint64_t sum = 0;
  for (auto _ : state) {
    sum = edlibdistances(w);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["distances"] = static_cast<double>(sum);
  setcounters(state, w);
}
#endif

void smoke(benchmark::State &state) {
  Workload &w = workload(false);
  for (auto _ : state) {
    ThreadInfo info = w.info();
    benchmark::DoNotOptimize(threadchain(info, w.chainrecords[0]));
  }
}
BENCHMARK(smoke)->Name("threadchain_smoke");

// Indexed by local as 0 or 1. The names form the keys under which main looks up the times, so
// registration and lookup must both take them from here.
const char *const kinds[] = {"global", "local"};

// These names are put together at run time, so this has to be called before the benchmarks are
// run.
void registerall() {
  for (bool local : {false, true}) {
    std::string kind = kinds[local ? 1 : 0];
    benchmark::RegisterBenchmark(("thread/" + kind).c_str(), threadall, local);
    benchmark::RegisterBenchmark(("bitvdist/" + kind).c_str(), bitvdistonly, local);
#ifdef OSTRELIN_HAVE_EDLIB
    benchmark::RegisterBenchmark(("edlib/" + kind).c_str(), edlibonly, local);
#endif
  }
}

// CPU time per iteration of every benchmark (median when repeated).
class Ratioreporter : public benchmark::ConsoleReporter {
 public:
  // The library calls this repeatedly as results come in, so the times gather in the maps until
  // main reads them. Failed runs leave no entry.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs) {
      if (r.error_occurred) continue;
      std::string name = r.run_name.str();
      // A median replaces whatever single runs stored under the same name, and once it is there
      // later single runs no longer overwrite it. Without repetitions the single run's time stays.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = r.GetAdjustedCPUTime() * unit(r);
        medians.insert(name);
      } else if (r.run_type == Run::RT_Iteration && medians.count(name) == 0) {
        times[name] = r.GetAdjustedCPUTime() * unit(r);
      }
    }
    // The usual console table is still printed by the base class.
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per unit of the reported time.
  static double unit(const Run &r) { return 1.0 / benchmark::GetTimeUnitMultiplier(r.time_unit); }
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
  for (bool local : {false, true}) {
    std::string kind = kinds[local ? 1 : 0];
    auto thread = reporter.times.find("thread/" + kind);
    auto ours = reporter.times.find("bitvdist/" + kind);
    // A filter or an error can leave either time out; no ratio is printed for that kind then.
    if (thread == reporter.times.end() || ours == reporter.times.end()) continue;
    const Workload &w = workload(local);
    std::printf("\n%s: %zu chains, %zu gaps, %llu gap bases\n", kind.c_str(), w.chains.size(),
                w.stretches.size(), static_cast<unsigned long long>(w.gapbases));
    // For example, 0.02 s for 1000000 gap bases gives 20 ns per gap base, and 0.015 s in
    // bitvdistance gives a share of 0.75.
    std::printf("  threading: %.2f ns per gap base; bitvdistance share %.2f\n",
                thread->second * 1e9 / static_cast<double>(w.gapbases),
                ours->second / thread->second);
    auto theirs = reporter.times.find("edlib/" + kind);
    // Without edlib in the build nothing is registered under this name, so the line is left out.
    // The test for a positive time guards the division.
    if (theirs != reporter.times.end() && theirs->second > 0) {
      std::printf("  bitvdistance / edlib on the same stretches: %.2f\n",
                  ours->second / theirs->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
