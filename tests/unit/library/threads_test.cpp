// Several threads chain at once through the public interface: every thread
// gets exactly the chains (and refusals) that the same calls give one after
// the other, and leaves none of its tracked memory behind. Built and run under
// ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ostrelin/chain.hpp"
#include "runtime/spacemanagement.hpp"

namespace {

using ostrelin::Chainkind;

struct Job {
  std::vector<ostrelin::Fragment> fragments;
  ostrelin::ChainSpec chainspec;
};

struct Outcome {
  int rc = 0;
  std::string message;
  std::vector<ostrelin::Chain> chains;
};

bool operator==(const Outcome &a, const Outcome &b) {
  if (a.rc != b.rc || a.message != b.message || a.chains.size() != b.chains.size()) {
    return false;
  }
  for (std::size_t c = 0; c < a.chains.size(); c++) {
    if (a.chains[c].score != b.chains[c].score || a.chains[c].fragments != b.chains[c].fragments) {
      return false;
    }
  }
  return true;
}

std::vector<ostrelin::Fragment> randomfragments(std::mt19937 &rng, std::size_t n) {
  std::uniform_int_distribution<std::uint32_t> pos(0, 20 * static_cast<std::uint32_t>(n)),
      len(1, 30), weight(1, 60);
  std::vector<ostrelin::Fragment> fragments(n);
  for (ostrelin::Fragment &f : fragments) {
    f.startpos1 = pos(rng);
    f.endpos1 = f.startpos1 + len(rng) - 1;
    f.startpos2 = pos(rng);
    f.endpos2 = f.startpos2 + len(rng) - 1;
    f.weight = weight(rng);
  }
  return fragments;
}

// Every kind on inputs of several sizes, a gap limit, and one refused input.
std::vector<Job> makejobs() {
  const std::vector<ostrelin::ChainSpec> chainspecs = {
      {Chainkind::GLOBAL, 0, 0, 0, 0},         {Chainkind::GLOBALGAPCOSTS, 0, 0, 0, 0},
      {Chainkind::GLOBALOVERLAPS, 0, 0, 0, 0}, {Chainkind::LOCALMAXSCORE, 0, 0, 0, 0},
      {Chainkind::LOCALMINSCORE, 0, 50, 0, 0}, {Chainkind::LOCALBEST, 0, 0, 5, 0},
      {Chainkind::LOCALPERCENT, 0, 0, 0, 30},  {Chainkind::GLOBAL, 60, 0, 0, 0},
  };
  std::mt19937 rng(2024);
  std::vector<Job> jobs;
  for (std::size_t n : {0, 1, 40, 300, 1500}) {
    const std::vector<ostrelin::Fragment> fragments = randomfragments(rng, n);
    for (const ostrelin::ChainSpec &chainspec : chainspecs) {
      jobs.push_back({fragments, chainspec});
    }
  }
  jobs.push_back({{{9, 3, 0, 5, 1}}, {}});  // startpos1 > endpos1
  return jobs;
}

Outcome run(const Job &job) {
  Outcome outcome;
  outcome.rc =
      ostrelin::chainfragments(job.fragments, job.chainspec, outcome.chains, outcome.message);
  return outcome;
}

TEST(Chainlibrary, ThreadsChainAtOnceWithTheResultsOfSequentialCalls) {
  const std::vector<Job> jobs = makejobs();
  std::vector<Outcome> expected;
  for (const Job &job : jobs) {
    expected.push_back(run(job));
  }
  ASSERT_EQ(expected.back().rc, -1);
  EXPECT_EQ(expected.back().message, "fragment 0: startpos1 > endpos1");

  // Each thread goes through the jobs from its own starting point, twice, so
  // that different inputs and kinds are chained at the same time.
  constexpr std::size_t numofthreads = 4;
  std::vector<std::vector<Outcome>> got(numofthreads, std::vector<Outcome>(jobs.size()));
  std::vector<std::uint64_t> leftover(numofthreads, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < numofthreads; t++) {
    threads.emplace_back([&, t] {
      const std::uint64_t before = ostrelin::engine::getcurrentspace();
      for (int round = 0; round < 2; round++) {
        for (std::size_t k = 0; k < jobs.size(); k++) {
          const std::size_t j = (k + t * jobs.size() / numofthreads) % jobs.size();
          got[t][j] = run(jobs[j]);
        }
      }
      leftover[t] = ostrelin::engine::getcurrentspace() - before;
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  for (std::size_t t = 0; t < numofthreads; t++) {
    EXPECT_EQ(leftover[t], 0u) << "thread " << t;
    for (std::size_t j = 0; j < jobs.size(); j++) {
      EXPECT_TRUE(got[t][j] == expected[j]) << "thread " << t << ", job " << j;
    }
  }
}

}  // namespace
