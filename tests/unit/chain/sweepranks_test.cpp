// The ranks of the flat sweep against a plain comparison sort: slots are the
// positions of the (endpos1, index) pairs in ascending order, bounds the
// number of ends below each start. Inputs made to break a radix sort: ties,
// one coordinate for all (0, the largest), descending ends, ends crowded in
// one corner of the range (a bucket larger than the space for sorting one,
// with and without ties), regions far from the origin, and coordinates
// spread over all 32 bits or over fewer than the bits a first pass counts
// by; sizes around the switch to the radix sort, to two threads and over
// many buckets, on one thread and on two. The work the caller runs beside
// the last pass may use the first n 32-bit cells of the scratch space.
#include "chain/sweepranks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace ostrelin::engine;

namespace {

struct Ranks {
  std::vector<std::uint32_t> slot, bound;
};

Ranks referenceranks(const std::vector<Fragment> &f) {
  const auto n = static_cast<std::uint32_t>(f.size());
  std::vector<std::uint64_t> pairs(n);
  for (std::uint32_t u = 0; u < n; u++) {
    pairs[u] = (static_cast<std::uint64_t>(f[u].endpos1) << 32) | u;
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::uint32_t> ends(n);
  Ranks r{std::vector<std::uint32_t>(n), std::vector<std::uint32_t>(n)};
  for (std::uint32_t k = 0; k < n; k++) {
    ends[k] = static_cast<std::uint32_t>(pairs[k] >> 32);
    r.slot[static_cast<std::uint32_t>(pairs[k])] = k;
  }
  for (std::uint32_t u = 0; u < n; u++) {
    r.bound[u] = static_cast<std::uint32_t>(
        std::lower_bound(ends.begin(), ends.end(), f[u].startpos1) - ends.begin());
  }
  return r;
}

// Sets OSTRELIN_THREADS for its lifetime, then puts back what was there.
class Threadsetting {
 public:
  explicit Threadsetting(const char *threads) {
    if (const char *old = std::getenv("OSTRELIN_THREADS"); old != nullptr) {
      old_ = old;
      hadold_ = true;
    }
    setenv("OSTRELIN_THREADS", threads, 1);
  }
  ~Threadsetting() {
    if (hadold_) {
      setenv("OSTRELIN_THREADS", old_.c_str(), 1);
    } else {
      unsetenv("OSTRELIN_THREADS");
    }
  }
  Threadsetting(const Threadsetting &) = delete;
  Threadsetting &operator=(const Threadsetting &) = delete;

 private:
  std::string old_;
  bool hadold_ = false;
};

TEST(Sweepranks, AgreeWithAComparisonSort) {
  constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char *name;
    // The end of fragment u of n, from a random number.
    std::uint32_t (*end)(std::uint32_t u, std::uint32_t n, std::uint32_t random);
  };
  const Case cases[] = {
      {"scattered", [](std::uint32_t, std::uint32_t, std::uint32_t r) { return r; }},
      {"ties", [](std::uint32_t, std::uint32_t, std::uint32_t r) { return r % 8; }},
      {"all zero", [](std::uint32_t, std::uint32_t, std::uint32_t) { return 0U; }},
      {"all largest", [](std::uint32_t, std::uint32_t, std::uint32_t) { return top; }},
      {"descending", [](std::uint32_t u, std::uint32_t n, std::uint32_t) { return 3 * (n - u); }},
      {"ascending",
       [](std::uint32_t u, std::uint32_t, std::uint32_t r) { return 60 * u + r % 40; }},
      {"crowded",  // nearly all in one bucket of the first pass, a few far away
       [](std::uint32_t, std::uint32_t, std::uint32_t r) {
         return r % 64 == 0 ? r : 1000000 + r % 50000;
       }},
      {"crowded, with ties",  // the crowd's sort goes down to the indices
       [](std::uint32_t, std::uint32_t, std::uint32_t r) {
         return r % 64 == 0 ? r : 1000000 + r % 16;
       }},
      {"a narrow region far from the origin",
       [](std::uint32_t, std::uint32_t, std::uint32_t r) { return 2000000000U + r % 3000000; }},
      {"a wide region far from the origin",
       [](std::uint32_t, std::uint32_t, std::uint32_t r) { return 1000000007U + r % 2000000000; }},
      {"near the top",
       [](std::uint32_t, std::uint32_t, std::uint32_t r) { return top - r % 5000; }},
  };
  std::mt19937 rng(2212);
  for (const char *threads : {"1", "2"}) {
    const Threadsetting setting(threads);
    for (const Case &c : cases) {
      for (std::uint32_t n : {1U, 2U, 100U, 2048U, 2049U, 65535U, 65536U, 70001U, 300000U}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", " << n << " fragments, " << threads << " thread(s)");
        std::vector<Fragment> f(n);
        for (std::uint32_t u = 0; u < n; u++) {
          f[u] = Fragment{};
          f[u].endpos1 = c.end(u, n, static_cast<std::uint32_t>(rng()));
          // Mostly short, some long, some from the origin.
          const std::uint32_t length = rng() % 8 == 0 ? static_cast<std::uint32_t>(rng())
                                                      : static_cast<std::uint32_t>(rng() % 50);
          f[u].startpos1 = rng() % 16 == 0 ? 0 : f[u].endpos1 - std::min(length, f[u].endpos1);
        }
        const Ranks expected = referenceranks(f);
        std::vector<std::uint64_t> scratch(sweeprankscells(n));
        std::vector<std::uint32_t> slot(n);
        // Runs beside the bounds (on a thread of its own from 65536 fragments
        // when two may be used), scribbling over the first n 32-bit cells of
        // scratch, which the bounds must no longer read.
        int besidecalls = 0;
        sweepranks(f.data(), n, scratch.data(), slot.data(), [&] {
          std::fill_n(reinterpret_cast<std::uint32_t *>(scratch.data()), n, ~std::uint32_t{0});
          besidecalls++;
        });
        EXPECT_EQ(besidecalls, 1);
        for (std::uint32_t u = 0; u < n; u++) {
          ASSERT_EQ(slot[u], expected.slot[u]) << "slot of fragment " << u;
          ASSERT_EQ(f[u].previousinchain, expected.bound[u]) << "bound of fragment " << u;
        }
        // The same with the census of the ends taken beforehand.
        Endcensus census;
        for (std::uint32_t u = 0; u < n; u++) {
          census.half[u < n / 2 ? 0 : 1].add(f[u].endpos1);
        }
        std::fill(slot.begin(), slot.end(), 0);
        sweepranks(f.data(), n, scratch.data(), slot.data(), {}, &census);
        for (std::uint32_t u = 0; u < n; u++) {
          ASSERT_EQ(slot[u], expected.slot[u]) << "slot of fragment " << u << " (census)";
          ASSERT_EQ(f[u].previousinchain, expected.bound[u]) << "bound of fragment " << u;
        }
      }
    }
  }
}

}  // namespace
