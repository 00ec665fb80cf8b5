/*
 * Checks the bit-vector edit distance against hand-written values and a plain dynamic programme,
 * mostly with the two strings in both orders. A Bitvdist record holds the working tables:
 * initbitvdist prepares it for an alphabet size and a length, many distance calls may then share
 * it, and freebitvdist ends its use. Test strings are code vectors, spelled out through dna or
 * drawn by randomcodes and altered by mutate, with fixed seeds. Further tests cover the pass
 * limited by a threshold, where the tables are stored, the match masks, and input that ends the
 * process.
 */
#include "matches/bitvdist.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index/alphabet.hpp"
#include "runtime/spacemanagement.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

namespace {

using Codes = std::vector<std::uint8_t>;

// The plain dynamic programme; a wildcard (or any code at or above
// alphasize) equals nothing.
std::uint32_t referencedistance(const Codes &u, const Codes &v, std::uint32_t alphasize) {
  // Equal codes are not enough for a match: two wildcards still cost 1, as do two equal codes
  // outside the alphabet.
  return plaindistance<std::uint8_t>(u, v, [alphasize](std::uint8_t a, std::uint8_t b) {
    return a == b && a < alphasize && a < WILDCARD;
  });
}

// DNA codes from a string: acgt -> 0..3, n -> wildcard.
Codes dna(const std::string &s) {
  Codes codes;
  for (char ch : s) {
    switch (ch) {
      case 'a':
        codes.push_back(0);
        break;
      case 'c':
        codes.push_back(1);
        break;
      case 'g':
        codes.push_back(2);
        break;
      case 't':
        codes.push_back(3);
        break;
      case 'n':
        codes.push_back(WILDCARD);
        break;
      // Any other character becomes a separator; the tests write it as x.
      default:
        codes.push_back(SEPARATOR);
        break;
    }
  }
  return codes;
}

// Passes lengths along with the data pointers, so an empty string arrives as length 0 with a
// pointer that must not be read.
std::uint32_t distance(Bitvdist &bv, std::uint32_t alphasize, const Codes &u, const Codes &v) {
  return bitvdistance(&bv, alphasize, u.data(), static_cast<std::uint32_t>(u.size()), v.data(),
                      static_cast<std::uint32_t>(v.size()));
}

TEST(Bitvdist, HandPickedCases) {
  struct Case {
    const char *name;
    std::string u, v;
    std::uint32_t expected;
  };
  // Separators appear here only in strings of length 1, where they count as a mismatch; in longer
  // strings they end the process, as the death test shows. In the shift case all 8 positions
  // differ, yet deleting the leading a and appending one costs just 2.
  const Case cases[] = {
      {"empty first", "", "acgt", 4},
      {"empty second", "acgt", "", 4},
      {"both empty", "", "", 0},
      {"single equal", "g", "g", 0},
      {"single different", "g", "t", 1},
      {"single wildcards", "n", "n", 1},
      {"single separators count as a mismatch", "x", "x", 1},
      {"single separator against a symbol", "x", "a", 1},
      {"equal", "acgt", "acgt", 0},
      {"one deletion", "acgt", "agt", 1},
      {"one insertion", "a", "aa", 1},
      {"wildcards in the middle", "ana", "ana", 1},
      {"wildcard against a symbol", "ana", "aca", 1},
      {"all wildcards", "nnnn", "nnnn", 4},
      {"unrelated", "aaaa", "tttt", 4},
      {"shift", "acgtacgt", "cgtacgta", 2},
  };
  Bitvdist bv;
  initbitvdist(&bv, 5, 10);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Codes u = dna(c.u), v = dna(c.v);
    // The distance is symmetric, but the two strings play different roles in the computation, so
    // swapping them tests each as pattern and as text.
    EXPECT_EQ(distance(bv, 5, u, v), c.expected);
    EXPECT_EQ(distance(bv, 5, v, u), c.expected);
  }
  freebitvdist(&bv);
}

// Random code strings with wildcards: every length from 0 to 130 against
// every length near it, then the variant boundaries, then long strings,
// both unrelated and mutated copies (which reach small distances).
Codes randomcodes(std::mt19937 &rng, std::uint32_t len, std::uint32_t alphasize) {
  // About one code in 16 is a wildcard. The others lie in 0 to alphasize - 2, so alphasize 5 gives
  // the four DNA symbols and the last code of the alphabet is never drawn.
  Codes codes(len);
  for (auto &c : codes) {
    c = rng() % 16 == 0 ? WILDCARD : static_cast<std::uint8_t>(rng() % (alphasize - 1));
  }
  return codes;
}

// Works on its own copy, so the caller's string stays as it was. Each edit replaces, deletes or
// inserts one symbol, and an empty string can only grow. The number of edits does not bound the
// distance to the original: wildcards left in the copy match nothing and cost 1 each, so even 0
// edits give a distance equal to the number of wildcards.
Codes mutate(std::mt19937 &rng, Codes codes, std::uint32_t edits, std::uint32_t alphasize) {
  for (std::uint32_t e = 0; e < edits; e++) {
    std::uint32_t kind = rng() % 3;
    std::size_t pos = codes.empty() ? 0 : rng() % codes.size();
    std::uint8_t sym = static_cast<std::uint8_t>(rng() % (alphasize - 1));
    if (kind == 0 && !codes.empty()) {
      codes[pos] = sym;
    } else if (kind == 1 && !codes.empty()) {
      codes.erase(codes.begin() + static_cast<std::ptrdiff_t>(pos));
    } else {
      codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(pos), sym);
    }
  }
  return codes;
}

TEST(Bitvdist, AgreesWithDynamicProgramming) {
  struct Case {
    const char *name;
    std::uint32_t alphasize;
    std::vector<std::uint32_t> lengths;
    std::uint32_t trials;
  };
  std::vector<std::uint32_t> small;
  // Every length up to 70, to pass the word sizes 32 and 64 without a gap.
  for (std::uint32_t len = 0; len <= 70; len++) small.push_back(len);
  const Case cases[] = {
      {"short DNA", 5, small, 3},
      {"variant boundaries DNA",
       5,
       {31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257, 319, 320, 321},
       4},
      {"variant boundaries protein", 21, {32, 33, 64, 65, 320, 321}, 3},
      {"binary alphabet", 3, {1, 2, 32, 33, 64, 65, 200}, 4},
      {"long", 5, {500, 640, 641, 999, 1000}, 2},
  };
  std::mt19937 rng(20261214);
  Bitvdist bv;
  std::uint64_t checked = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The longest text has 1040 symbols (1000 + 40), more than the 1000 given here, and must work
    // in both orders: the length has to cover only the shorter of the two strings.
    initbitvdist(&bv, c.alphasize, 1000);
    for (std::uint32_t ulen : c.lengths) {
      for (std::uint32_t delta : {0U, 1U, 2U, 7U, 40U}) {
        for (std::uint32_t trial = 0; trial < c.trials; trial++) {
          Codes u = randomcodes(rng, ulen, c.alphasize);
          // Even trials compare unrelated strings, odd ones an edited copy. With delta 7 and trial
          // 1 the copy gets 7 + 1 + 1 = 9 edits.
          Codes v = trial % 2 == 0 ? randomcodes(rng, ulen + delta, c.alphasize)
                                   : mutate(rng, u, delta + 1 + trial, c.alphasize);
          std::uint32_t expected = referencedistance(u, v, c.alphasize);
          ASSERT_EQ(distance(bv, c.alphasize, u, v), expected)
              << "ulen " << u.size() << " vlen " << v.size();
          ASSERT_EQ(distance(bv, c.alphasize, v, u), expected)
              << "ulen " << v.size() << " vlen " << u.size();
          checked += 2;
        }
      }
    }
    // The tables depend on the alphabet size, so each case frees the record before the next one
    // prepares it again.
    freebitvdist(&bv);
  }
  // Guards against lists cut down until little is tested; the short DNA case alone makes 71 * 5 *
  // 3 * 2 = 2130 checks.
  EXPECT_GT(checked, 1000U);
}

// Long patterns are first tried in a diagonal band whose threshold doubles:
// distances just below, at and above each threshold, and length differences
// that shift the band, must all come out exact.
TEST(Bitvdist, BandedPassesAgreeWithDynamicProgramming) {
  struct Case {
    const char *name;
    std::uint32_t length, lengthdiff;
    std::vector<std::uint32_t> edits;
  };
  const Case cases[] = {
      {"1100 symbols", 1100, 0, {0, 1, 20, 60, 120, 200, 400}},
      {"2000 symbols, longer text", 2000, 37, {0, 5, 50, 100, 140, 300}},
      {"4100 symbols", 4100, 0, {0, 3, 64, 127, 128, 129, 250, 260, 500, 540, 1200}},
      {"4100 symbols, much longer text", 4100, 700, {10, 200}},
  };
  std::mt19937 rng(77);
  Bitvdist bv;
  initbitvdist(&bv, 5, 5000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t edits : c.edits) {
      Codes u = randomcodes(rng, c.length, 5);
      Codes v = mutate(rng, u, edits, 5);
      Codes extra = randomcodes(rng, c.lengthdiff, 5);
      // the extra symbols go to either end or the middle
      auto where =
          rng() % 3 == 0 ? v.begin() : (rng() % 2 == 0 ? v.end() : v.begin() + v.size() / 2);
      // Start, end and middle are chosen with about equal chance. The iterator is taken after the
      // edits and used at once, since the insertion may move the storage of v. With lengthdiff 0
      // nothing is inserted.
      v.insert(where, extra.begin(), extra.end());
      std::uint32_t expected = referencedistance(u, v, 5);
      ASSERT_EQ(distance(bv, 5, u, v), expected) << "edits " << edits;
      ASSERT_EQ(distance(bv, 5, v, u), expected) << "edits " << edits;
    }
    // an alignment that runs L diagonals off the main one: L symbols
    // deleted at the start, L others appended (cost about 2L, right at the
    // edge of the band of threshold 2L)
    for (std::uint32_t shift : {60U, 64U, 65U, 127U, 128U, 129U, 200U}) {
      Codes u = randomcodes(rng, c.length, 5);
      // Dropping shift symbols and appending shift + lengthdiff leaves v longer than u by
      // lengthdiff. With length 1100 and shift 64, the 1036 shared symbols all lie 64 diagonals
      // off the main one.
      Codes v(u.begin() + shift, u.end());
      Codes tail = randomcodes(rng, shift + c.lengthdiff, 5);
      v.insert(v.end(), tail.begin(), tail.end());
      std::uint32_t expected = referencedistance(u, v, 5);
      ASSERT_EQ(distance(bv, 5, u, v), expected) << "shift " << shift;
      ASSERT_EQ(distance(bv, 5, v, u), expected) << "shift " << shift;
    }
    // unrelated strings: every banded pass stops early, then the full pass
    Codes u = randomcodes(rng, c.length, 5), v = randomcodes(rng, c.length + c.lengthdiff, 5);
    ASSERT_EQ(distance(bv, 5, u, v), referencedistance(u, v, 5));
  }
  freebitvdist(&bv);
}

// One banded pass under threshold k must give the distance exactly when it
// is at most k and refuse otherwise: checked at k = distance - 2 .. + 2.
TEST(Bitvdist, ThresholdPassIsExactAtTheThreshold) {
  struct Case {
    const char *name;
    std::uint32_t length, lengthdiff, edits, shift;
  };
  // An edits value of 100000 is a marker for an unrelated string, not a number of edits to apply.
  // Shift is the number of symbols moved out at the start and made up at the end, and must stay
  // below the length of the string.
  const Case cases[] = {
      {"129 symbols", 129, 0, 10, 0},
      {"129 symbols, drift", 129, 3, 0, 40},
      {"200 symbols", 200, 0, 30, 0},
      {"300 symbols, drift", 300, 0, 5, 70},
      {"700 symbols", 700, 11, 60, 0},
      {"700 symbols, drift", 700, 0, 20, 130},
      {"1500 symbols", 1500, 0, 150, 0},
      {"1500 symbols, drift", 1500, 5, 40, 200},
      {"1500 symbols, unrelated", 1500, 0, 100000, 0},
      // without edits the alignment runs exactly on the band's edge
      {"clean drift 64", 700, 0, 0, 64},
      {"clean drift 99, longer", 700, 7, 0, 99},
      {"clean drift 300", 1500, 0, 0, 300},
      {"clean drift 1, longer", 300, 130, 0, 1},
  };
  std::mt19937 rng(99);
  Bitvdist bv;
  initbitvdist(&bv, 5, 2000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (int trial = 0; trial < 6; trial++) {
      Codes u = randomcodes(rng, c.length, 5);
      Codes v = c.edits >= 100000 ? randomcodes(rng, c.length, 5) : mutate(rng, u, c.edits, 5);
      if (c.shift > 0) {
        v.erase(v.begin(), v.begin() + c.shift);
        Codes tail = randomcodes(rng, c.shift, 5);
        v.insert(v.end(), tail.begin(), tail.end());
      }
      Codes extra = randomcodes(rng, c.lengthdiff, 5);
      // Without edits the extra symbols go to the end, so that the shared part stays on one
      // diagonal. Otherwise they may go anywhere, and the + 1 includes the position after the last
      // symbol.
      auto where =
          c.edits == 0 ? v.end() : v.begin() + static_cast<std::ptrdiff_t>(rng() % (v.size() + 1));
      v.insert(where, extra.begin(), extra.end());
      const std::uint32_t d = referencedistance(u, v, 5);
      // The length difference is a lower bound of the distance, because each surplus symbol costs
      // at least one edit.
      const std::uint32_t diff = static_cast<std::uint32_t>(
          u.size() > v.size() ? u.size() - v.size() : v.size() - u.size());
      // With d 30 and diff 0, k runs from 28 to 32: refused at 28 and 29, exact from 30 on. With d
      // 12 and diff 11 it starts at 11, as thresholds below the length difference are not tried.
      // The comparison also keeps d - 2 from wrapping around for a small unsigned d.
      for (std::uint32_t k = d > diff + 2 ? d - 2 : diff; k <= d + 2; k++) {
        for (int swap = 0; swap < 2; swap++) {
          const Codes &x = swap ? v : u, &y = swap ? u : v;
          auto r = bitvdistancewithin(&bv, 5, x.data(), static_cast<std::uint32_t>(x.size()),
                                      y.data(), static_cast<std::uint32_t>(y.size()), k);
          if (d <= k) {
            // Asserted first, because reading the value of an empty optional is undefined.
            ASSERT_TRUE(r.has_value()) << "d " << d << " k " << k;
            ASSERT_EQ(*r, d) << "k " << k;
          } else {
            ASSERT_FALSE(r.has_value()) << "d " << d << " k " << k;
          }
        }
      }
    }
  }
  freebitvdist(&bv);
}

TEST(Bitvdist, InnerRoomUpTo320Symbols) {
  struct Case {
    const char *name;
    std::uint32_t alphasize, maxlength;
    bool innerblocks, innereq;
  };
  // The two kinds of tables are placed independently. Going from 320 to 321 symbols moves the
  // blocks out of the record but leaves the match table inside, while an alphabet of 40 at 320
  // symbols does the reverse.
  const Case cases[] = {
      {"one symbol", 5, 1, true, true}, {"32", 5, 32, true, true},
      {"320 DNA", 5, 320, true, true},  {"320 protein", 21, 320, true, true},
      {"321 DNA", 5, 321, false, true}, {"320 large alphabet", 40, 320, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t before = getcurrentspace();
    Bitvdist bv;
    initbitvdist(&bv, c.alphasize, c.maxlength);
    // Equal pointers mean that the tables lie inside the record itself. A memberwise copy of such
    // a record would still point into the one it was copied from.
    EXPECT_EQ(bv.vp == bv.innervp, c.innerblocks);
    EXPECT_EQ(bv.eqspace == bv.innereq, c.innereq);
    // Tracked space stays unchanged only if both tables fit inside; either one placed outside must
    // show up in the count.
    EXPECT_EQ(getcurrentspace() == before, c.innerblocks && c.innereq);
    freebitvdist(&bv);
    // The pointers are reset even where they pointed into the record and nothing had been
    // allocated.
    EXPECT_EQ(bv.vp, nullptr);
    EXPECT_EQ(bv.eqspace, nullptr);
    EXPECT_EQ(getcurrentspace(), before);
  }
}

TEST(Bitvdist, GetEqsSetsPatternBits) {
  Codes pattern = dna("acganc");
  std::uint32_t table32[256];
  // Filled with ones so that an entry cleared by getEqs can be told from one it never touched.
  std::fill(table32, table32 + 256, 0xFFFFFFFFU);
  // Bit i of the entry for a code is set where the pattern has that code at position i. In acganc
  // the a at 0 and 3 gives 1 + 8 = 0x9, and the c at 1 and 5 gives 2 + 32 = 0x22.
  getEqs(table32, 5, pattern.data(), 6);
  EXPECT_EQ(table32[0], 0x9U);   // a at 0 and 3
  EXPECT_EQ(table32[1], 0x22U);  // c at 1 and 5
  EXPECT_EQ(table32[2], 0x4U);
  EXPECT_EQ(table32[3], 0x0U);
  EXPECT_EQ(table32[4], 0x0U);         // cleared, the wildcard sets nothing
  EXPECT_EQ(table32[5], 0xFFFFFFFFU);  // only the first alphasize entries are cleared
  Codes longpattern(70, 1);
  std::uint32_t short32[5];
  // The table starts uninitialised, as getEqs clears it itself. The width of its entries decides
  // how much of the pattern is taken: 32 of the 70 symbols here, 64 with the wider table below.
  getEqs(short32, 5, longpattern.data(), 70);
  EXPECT_EQ(short32[1], 0xFFFFFFFFU);  // the first 32 symbols only
  std::uint64_t table64[5];
  getEqs(table64, 5, longpattern.data(), 70);
  EXPECT_EQ(table64[1], ~std::uint64_t(0));
  EXPECT_EQ(table64[0], 0U);
}

TEST(BitvdistDeathTest, SeparatorsEndTheProcess) {
  struct Case {
    const char *name;
    std::string u, v;
    const char *message;
  };
  // The longer string is the text, the shorter one the pattern. A separator in the text gives a
  // message of its own, worded with "sequences" for the long text, while one in the pattern gives
  // the general message. The pattern [0-9]+ keeps the test independent of the source line reported
  // there.
  const Case cases[] = {
      {"short text", "acgtxa", "acgt",
       "^programming error: cannot align sequence containing separators\n$"},
      {"medium text", std::string(40, 'a') + "x", std::string(35, 'c'),
       "^programming error: cannot align sequence containing separators\n$"},
      {"128-bit text", std::string(99, 'a') + "x", std::string(70, 'c'),
       "^programming error: cannot align sequence containing separators\n$"},
      {"long text", std::string(199, 'a') + "x", std::string(130, 'c'),
       "^programming error: cannot align sequences containing separators\n$"},
      {"short pattern", "acgtac", "acxgt",
       "^bitvdist.cpp: line [0-9]+: This case is not supposed to occur\n$"},
      {"long pattern", std::string(199, 'a'), std::string(129, 'c') + "x",
       "^bitvdist.cpp: line [0-9]+: This case is not supposed to occur\n$"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Codes u = dna(c.u), v = dna(c.v);
    // The statement runs in a child process, which must exit with code 1 and print the given
    // message. The record is created inside it and ends with that process, so the test itself goes
    // on with the next case.
    EXPECT_EXIT(
        {
          Bitvdist bv;
          initbitvdist(&bv, 5, 200);
          distance(bv, 5, u, v);
        },
        testing::ExitedWithCode(1), c.message);
  }
  // A pattern longer than the record was prepared for is refused rather
  // than written past the tables.
  Codes u = dna(std::string(300, 'a')), v = dna(std::string(300, 'c'));
  // Both strings have 300 symbols, so whichever is taken as the pattern exceeds the 200 prepared
  // for.
  EXPECT_EXIT(
      {
        Bitvdist bv;
        initbitvdist(&bv, 5, 200);
        distance(bv, 5, u, v);
      },
      testing::ExitedWithCode(1),
      "^bitvdist.cpp: line [0-9]+: This case is not supposed to occur\n$");
}

}  // namespace
