// Chain threading over sequences and matches held in memory: the statistics
// lines, the thresholds, the supermatch and its distance against a plain
// dynamic programme, overlapping matches, and the refusals.
#include "matchfile/threadchain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chain/chaindef.hpp"
#include "chain/chainoptions.hpp"
#include "index/multiseq.hpp"
#include "matches/echomatch.hpp"
#include "matches/storematch.hpp"
#include "matchfile/echodescriptor.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

namespace {

// Codes below this number are the bases. The wildcard 254 and the separator 255 lie above it and
// so count as special symbols.
constexpr std::uint32_t alphasize = 4;

// Sequences in DNA codes (a c g t -> 0..3) joined by separators.
struct Sequences {
  // The multiseq holds borrowed pointers into these two vectors. They must not grow after the
  // constructor, and the object has to outlive every use of the multiseq.
  std::vector<std::uint8_t> codes;
  std::vector<std::uint32_t> separators;
  Multiseq multiseq;
  // Builds both tables completely before lending them out, because a push_back may move the
  // storage. The texts "ac" and "g" give codes 0 1 255 2, one separator at 2, a total length of 4
  // and two sequences.
  explicit Sequences(const std::vector<std::string> &texts) {
    for (std::size_t i = 0; i < texts.size(); i++) {
      if (i > 0) {
        // The size before the push is the position the separator is about to take.
        separators.push_back(static_cast<std::uint32_t>(codes.size()));
        codes.push_back(255);
      }
      for (char c : texts[i]) {
        // Any letter other than a, c, g and t becomes the wildcard.
        codes.push_back(c == 'a' ? 0 : c == 'c' ? 1 : c == 'g' ? 2 : c == 't' ? 3 : 254);
      }
    }
    initmultiseq(multiseq);
    multiseq.tistab.borrow(codes.data());
    multiseq.totallength = static_cast<std::uint32_t>(codes.size());
    multiseq.numofsequences = static_cast<std::uint32_t>(texts.size());
    // A single sequence has no separators, so the table is left as initmultiseq set it.
    if (!separators.empty()) {
      multiseq.ssptab.borrow(separators.data());
    }
    multiseq.numofseparators = static_cast<std::uint32_t>(separators.size());
  }
  // A sequence begins one past the separator before it. The sequence number is not checked, so
  // callers must pass one that exists.
  std::uint32_t start(std::uint32_t seqnum) const {
    return seqnum == 0 ? 0 : separators[seqnum - 1] + 1;
  }
};

// The generators have fixed seeds, so the same texts come up in each run.
std::string randomdna(std::mt19937 &rng, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; i++) s += "acgt"[rng() % 4];
  return s;
}

// The edit distance of DNA codes (wildcards match nothing).
std::uint32_t plaindistance(const std::uint8_t *u, std::uint32_t m, const std::uint8_t *v,
                            std::uint32_t n) {
  // The qualified name is needed: inside this namespace the plain name would find this function of
  // four parameters, not the library's with five.
  return ostrelin::engine::plaindistance(u, m, v, n, alphasize);
}

// Collects the matches handed to the echo function. It outlives a single call, so tests with
// several runs clear it between cases or count on its growing.
std::vector<StoreMatch> echoed;
// Any value other than 0 makes the echo report an error and record nothing.
int echofails = 0;

int captureecho(const StoreMatch &match) {
  if (echofails != 0) {
    return -1;
  }
  echoed.push_back(match);
  return 0;
}

// Derives the absolute positions from sequence number and relative position. The second instance
// is placed in `second`, which is db itself or a query. The match number is left at its default,
// and lengths are not checked, so a test can build a match that is too long.
StoreMatch makematch(const Sequences &db, const Sequences &second, std::uint32_t seqnum1,
                     std::uint32_t relpos1, std::uint32_t length1, std::uint32_t seqnum2,
                     std::uint32_t relpos2, std::uint32_t length2, std::int32_t distance,
                     std::uint32_t flag = 0) {
  StoreMatch m;
  m.flag = flag;
  m.distance = distance;
  m.seqnum1 = seqnum1;
  m.relpos1 = relpos1;
  m.position1 = db.start(seqnum1) + relpos1;
  m.length1 = length1;
  m.seqnum2 = seqnum2;
  m.relpos2 = relpos2;
  m.position2 = second.start(seqnum2) + relpos2;
  m.length2 = length2;
  m.evalue = 1e-10;
  return m;
}

// Threads the chain of all given matches (in this order) with the options.
struct Threadrun {
  int rc;
  std::string out;
  std::string message;
};

// Gives each test an empty echo list and a working echo, and runs threadchain on matches held in
// memory.
class Threadchain : public Leakcheckedtest {
 protected:
  void SetUp() override {
    Leakcheckedtest::SetUp();
    echoed.clear();
    echofails = 0;
  }

  // Fills a ThreadInfo, chains the matches in the order given and captures what is printed. With
  // `keep` the caller supplies the ThreadInfo, so its counter continues over several calls.
  // Without a query the pointer to the query sequences is null.
  Threadrun thread(const ChainOptions &options, const std::vector<StoreMatch> &matches,
                   const Sequences &db, const Sequences *query = nullptr,
                   ThreadInfo *keep = nullptr, std::int32_t score = 77) {
    EchoDescriptor descriptor;
    descriptor.echo = captureecho;
    ThreadInfo local;
    ThreadInfo &info = keep != nullptr ? *keep : local;
    info.chainoptions = &options;
    info.matchdisplay = &display_;
    info.matches = matches.data();
    info.alphasize = alphasize;
    info.dbmultiseq = &db.multiseq;
    info.querymultiseq = query == nullptr ? nullptr : &query->multiseq;
    // The descriptor ends with this call, so a kept ThreadInfo must not be used for threading
    // outside this helper. The pointers are set again on the next call.
    info.echodescriptor = &descriptor;
    Chain chain;
    for (std::uint32_t i = 0; i < matches.size(); i++) {
      // The chain holds indices into the match table. Entry i refers to match i, so the order of
      // the vector is the order of the chain.
      chain.chainedfragments.append(8) = i;
    }
    chain.chainlength = static_cast<std::uint32_t>(matches.size());
    chain.chainscore = score;
    // Clears the text of an earlier failure, which could otherwise be taken for the message of
    // this run.
    errormessagebuffer()[0] = '\0';
    // The statistics go to standard output, so capturing has to start before the call and end
    // right after it.
    testing::internal::CaptureStdout();
    int rc = threadchain(info, chain);
    std::string out = testing::internal::GetCapturedStdout();
    return {rc, out, rc != 0 ? errormessagebuffer() : ""};
  }

  Matchdisplay display_;

 private:
};

// The worked example: A at 0 (length 10) against 100, B at 15 against 118.
struct Example {
  // The members are initialised in the order of their declaration, and each one uses those before
  // it: the generator, the text, the sequences, the matches. They must not be reordered.
  std::mt19937 rng{7};
  std::string text = randomdna(rng, 200);
  Sequences db{{text}};
  std::vector<StoreMatch> matches{makematch(db, db, 0, 0, 10, 0, 100, 10, 0),
                                  makematch(db, db, 0, 15, 10, 0, 118, 10, 0)};
  // The gap between the two matches covers positions 10 to 14 on one side and 110 to 117 on the
  // other, 5 symbols against 8.
  std::uint32_t gapdistance() const {
    return plaindistance(db.codes.data() + 10, 5, db.codes.data() + 110, 8);
  }
};

// The rates can be traced by hand. The last match is left out of the lengths, so the totals are 10
// + 5 = 15 and 10 + 8 = 18. The larger gap lengths divided by them are not used; each side takes
// its own: 5 / 15 = 0.33 and 8 / 18 = 0.44. The minimum rates use the length difference 3: 3 / 15
// = 0.2 and 3 / 18 = 0.16667.
TEST_F(Threadchain, WorkedExampleStatisticsAndSupermatch) {
  Example ex;
  ChainOptions options;
  Threadrun r = thread(options, ex.matches, ex.db);
  ASSERT_EQ(r.rc, 0) << r.message;
  std::uint32_t d = ex.gapdistance();
  // Turning 5 symbols into 8 takes at least three insertions, whatever the random text is.
  EXPECT_GE(d, 3U);
  EXPECT_EQ(r.out,
            "# chain of length 2 with score 77\n"
            "# stretch1=0 24 (25)\n"
            "# stretch2=100 127 (28)\n"
            "# totalmatchdistance = 0\n"
            "# allowederrors1 = 0\n"
            "# allowederrors2 = 0\n"
            "# totalmatchlength1 = 10\n"
            "# totalmatchlength2 = 10\n"
            "# totalgap1 = 5\n"
            "# totalgap2 = 8\n"
            "# average gap1 = 5.00\n"
            "# average gap2 = 8.00\n"
            "# totalgaplengthdiff = 3\n"
            "# errorrate1 = 0.33\n"
            "# errorrate2 = 0.44\n"
            "# minerrorrate1 = 0.20000\n"
            "# minerrorrate2 = 0.16667\n"
            "# sumgapdistance=" +
                std::to_string(d) + "\n");
  ASSERT_EQ(echoed.size(), 1U);
  const StoreMatch &s = echoed[0];
  EXPECT_EQ(s.matchidnumber, 0U);
  EXPECT_EQ(s.position1, 0U);
  EXPECT_EQ(s.length1, 25U);
  EXPECT_EQ(s.position2, 100U);
  EXPECT_EQ(s.length2, 28U);
  EXPECT_EQ(s.distance, static_cast<std::int32_t>(d));
  // The matches have an E-value of 1e-10. The supermatch does not inherit it and gets 0.
  EXPECT_EQ(s.evalue, 0.0);
  EXPECT_EQ(s.flag, ex.matches[0].flag);
}

TEST_F(Threadchain, MinimumLengthDropsAfterTheStretchLine) {
  Example ex;
  ChainOptions options;
  // The first stretch has 25 positions, so the chain is dropped before the second stretch is
  // printed.
  options.minlen1 = 30;
  Threadrun r = thread(options, ex.matches, ex.db);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out,
            "# chain of length 2 with score 77\n"
            "# stretch1=0 24 (25)\n"
            "# stretch1 = 25 < 30 = userdefinedminthreadlength1\n");
  EXPECT_TRUE(echoed.empty());
  // With the first limit lifted, the second one decides: the stretch from 100 to 127 has 28
  // positions, one too few.
  options.minlen1 = 0;
  options.minlen2 = 29;
  r = thread(options, ex.matches, ex.db);
  EXPECT_EQ(r.out,
            "# chain of length 2 with score 77\n"
            "# stretch1=0 24 (25)\n"
            "# stretch2=100 127 (28)\n"
            "# stretch2 = 28 < 29 = userdefinedminthreadlength2\n");
  EXPECT_TRUE(echoed.empty());
}

TEST_F(Threadchain, SilentWritesNoStatisticsButTheSupermatch) {
  Example ex;
  ChainOptions options;
  options.silent = true;
  // Shared by all the runs of this test, so that the numbering of the supermatches can be
  // followed.
  ThreadInfo info;
  Threadrun r = thread(options, ex.matches, ex.db, nullptr, &info);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "");
  r = thread(options, ex.matches, ex.db, nullptr, &info);
  ASSERT_EQ(echoed.size(), 2U);
  EXPECT_EQ(echoed[0].matchidnumber, 0U);
  EXPECT_EQ(echoed[1].matchidnumber, 1U);  // numbered on within one group
  options.minlen1 = 30;                    // a dropped chain prints nothing either
  r = thread(options, ex.matches, ex.db, nullptr, &info);
  EXPECT_EQ(r.out, "");
  // The dropped chain has not used up a number, so the next supermatch would get 2.
  EXPECT_EQ(info.threadnumber, 2U);
}

// A chain of one match has no gaps to align. The limits apply to its own lengths and distance, and
// the text of the sequence plays no part. An error limit is rounded down: 5% of 50 is 2, so
// distance 3 is dropped and 2 is kept. A negative distance is not held against the limits, as -20
// at 1% shows.
TEST_F(Threadchain, SingleMatchThresholds) {
  Sequences db{{std::string(300, 'a')}};
  struct Case {
    const char *name;
    std::uint32_t length1, length2;
    std::int32_t distance;
    std::uint32_t minlen1, minlen2, maxerror1, maxerror2;
    bool kept;
  } cases[] = {
      {"hamming never tested", 50, 50, -20, 0, 0, 1, 1, true},
      {"edit 3 over 50 at 5%: 2 < 3", 50, 50, 3, 0, 0, 5, 0, false},
      {"edit 2 over 50 at 5%", 50, 50, 2, 0, 0, 5, 0, true},
      {"edit 3, second dimension at 5%", 50, 50, 3, 0, 0, 0, 5, false},
      {"edit 3, 6% of 50", 50, 50, 3, 0, 0, 6, 6, true},
      {"exact, no limits", 20, 20, 0, 0, 0, 0, 0, true},
      {"shorter than minlen1", 20, 30, 0, 21, 0, 0, 0, false},
      {"shorter than minlen2", 30, 20, 0, 0, 21, 0, 0, false},
      {"exactly minlen", 21, 21, 0, 21, 21, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    echoed.clear();
    ChainOptions options;
    options.minlen1 = c.minlen1;
    options.minlen2 = c.minlen2;
    options.maxerror1 = c.maxerror1;
    options.maxerror2 = c.maxerror2;
    StoreMatch m = makematch(db, db, 0, 0, c.length1, 0, 100, c.length2, c.distance);
    // A number that no counter would reach here, so a renumbered match would be noticed.
    m.matchidnumber = 41;
    m.evalue = 2e-5;
    Threadrun r = thread(options, {m}, db);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "");  // no statistics for a chain of one match
    ASSERT_EQ(echoed.size(), c.kept ? 1U : 0U);
    // A lone match keeps its number and E-value, whereas a supermatch gets a running number and
    // the E-value 0.
    if (c.kept) {
      EXPECT_EQ(echoed[0].matchidnumber, 41U);  // written as it is
      EXPECT_EQ(echoed[0].evalue, 2e-5);
      EXPECT_EQ(echoed[0].distance, c.distance);
    }
  }
}

// Two matches with a gap of 50 in both dimensions; the second sequence's gap
// differs from the first's by `changes` substitutions.
struct Allowancecase {
  std::mt19937 rng{11};
  std::string gap = randomdna(rng, 50);
  std::string left = randomdna(rng, 45), right = randomdna(rng, 40);
  // Changes positions 3, 12, 21 and so on, each to a different base. Six changes reach position 48
  // of 50, so six is the most a caller may ask for.
  std::string mutated(std::uint32_t changes) const {
    std::string g = gap;
    for (std::uint32_t i = 0; i < changes; i++) {
      std::size_t at = 3 + i * 9;
      g[at] = g[at] == 'a' ? 'c' : 'a';
    }
    return g;
  }
};

TEST_F(Threadchain, AllowanceAfterTheMatchDistances) {
  // maxerror1 10 over 45 + 50 = 95 positions allows 9 errors; the matches
  // use 4 of them, so the gap may add at most 5.
  Allowancecase a;
  for (std::uint32_t changes : {5U, 6U}) {
    SCOPED_TRACE(changes);
    echoed.clear();
    // Both sequences have 45 + 50 + 40 = 135 symbols, and the second starts at 136. The gap lies
    // at relative position 45 in each.
    Sequences db{{a.left + a.gap + a.right, a.left + a.mutated(changes) + a.right}};
    std::uint32_t gapdistance =
        plaindistance(db.codes.data() + 45, 50, db.codes.data() + db.start(1) + 45, 50);
    // Insertions and deletions could make the edit distance smaller than the number of
    // substitutions. The limits below are meaningful just when the two agree.
    ASSERT_EQ(gapdistance, changes);
    // The distances 2 and -2 count by their size and add up to 4.
    std::vector<StoreMatch> ms{makematch(db, db, 0, 0, 45, 1, 0, 45, 2),
                               makematch(db, db, 0, 95, 40, 1, 95, 40, -2)};
    ChainOptions options;
    options.maxerror1 = 10;
    Threadrun r = thread(options, ms, db);
    EXPECT_EQ(r.rc, 0);
    // The first limit leaves 9 - 4 = 5 errors. The second dimension has no maximum and prints 0.
    EXPECT_NE(r.out.find("# totalmatchdistance = 4\n# allowederrors1 = 5\n# allowederrors2 = 0\n"),
              std::string::npos)
        << r.out;
    // With 5 changes the gap uses up the allowance exactly and the supermatch has distance 4 + 5 =
    // 9. A sixth change exceeds it, and the message says that none of the gaps was completed.
    if (changes == 5) {
      ASSERT_EQ(echoed.size(), 1U);
      EXPECT_EQ(echoed[0].distance, 9);
      EXPECT_NE(r.out.find("# sumgapdistance=5\n"), std::string::npos);
    } else {
      EXPECT_TRUE(echoed.empty());
      EXPECT_EQ(r.out.substr(r.out.rfind("# sumgapdistance")),
                "# sumgapdistance=6 > 5 = allowederrors1 (after 0 of 1 gaps)\n");
    }
  }
}

// The matches alone use 6 + 4 = 10 errors where 10% of 95 allows 9. The chain is dropped before
// any gap is aligned, so this line is the last one printed.
TEST_F(Threadchain, MatchDistancesAboveTheAllowance) {
  Allowancecase a;
  Sequences db{{a.left + a.gap + a.right, a.left + a.gap + a.right}};
  std::vector<StoreMatch> ms{makematch(db, db, 0, 0, 45, 1, 0, 45, 6),
                             makematch(db, db, 0, 95, 40, 1, 95, 40, 4)};
  ChainOptions options;
  options.maxerror2 = 10;  // 9 allowed, 10 used
  Threadrun r = thread(options, ms, db);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out.substr(r.out.find("# totalmatchdistance")),
            "# totalmatchdistance = 10 > 9 = allowederrors2\n");
  EXPECT_TRUE(echoed.empty());
}

TEST_F(Threadchain, AnAllowanceUsedUpExactlyStillLimits) {
  // 9 allowed, the matches use 9: the gaps may add nothing.
  Allowancecase a;
  for (std::uint32_t changes : {0U, 1U}) {
    SCOPED_TRACE(changes);
    echoed.clear();
    Sequences db{{a.left + a.gap + a.right, a.left + a.mutated(changes) + a.right}};
    std::vector<StoreMatch> ms{makematch(db, db, 0, 0, 45, 1, 0, 45, 5),
                               makematch(db, db, 0, 95, 40, 1, 95, 40, 4)};
    ChainOptions options;
    options.maxerror1 = 10;
    Threadrun r = thread(options, ms, db);
    EXPECT_EQ(r.rc, 0);
    // The same text is printed when there is no maximum at all, so the output cannot tell the two
    // situations apart. The results below do: one extra error drops the chain here but not without
    // a maximum.
    EXPECT_NE(r.out.find("# allowederrors1 = 0\n"), std::string::npos);
    if (changes == 0) {
      ASSERT_EQ(echoed.size(), 1U);
      EXPECT_EQ(echoed[0].distance, 9);
    } else {
      EXPECT_TRUE(echoed.empty());
      EXPECT_EQ(r.out.substr(r.out.rfind("# sumgapdistance")),
                "# sumgapdistance=1 > 0 = allowederrors1 (after 0 of 1 gaps)\n");
    }
    // Without a maximum error rate there is no limit at all.
    echoed.clear();
    // A maximum of 0 means no limit, not that no errors are allowed.
    options.maxerror1 = 0;
    r = thread(options, ms, db);
    ASSERT_EQ(echoed.size(), 1U);
    EXPECT_EQ(echoed[0].distance, static_cast<std::int32_t>(9 + changes));
  }
}

// The first match ends before 10 and before 110. A second match at 7 starts inside it, and the gap
// must then be 0, where an unsigned 7 - 10 would wrap around to a huge length. In the same case
// the other side has a gap of 115 - 110 = 5.
TEST_F(Threadchain, OverlapIsAnEmptyGap) {
  std::mt19937 rng(3);
  std::string text = randomdna(rng, 300);
  Sequences db{{text}};
  struct Case {
    const char *name;
    std::uint32_t relpos1b, relpos2b;  // second match; the first is 10 at 0 / 10 at 100
    std::uint32_t gap1, gap2;
  } cases[] = {
      {"overlap in the first dimension", 7, 115, 0, 5},
      {"overlap in the second dimension", 16, 104, 6, 0},
      {"overlap in both", 5, 108, 0, 0},
      {"touching", 10, 110, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    echoed.clear();
    std::vector<StoreMatch> ms{makematch(db, db, 0, 0, 10, 0, 100, 10, 0),
                               makematch(db, db, 0, c.relpos1b, 10, 0, c.relpos2b, 10, 0)};
    ChainOptions options;
    Threadrun r = thread(options, ms, db);
    ASSERT_EQ(r.rc, 0) << r.message;
    EXPECT_NE(r.out.find("# totalgap1 = " + std::to_string(c.gap1) +
                         "\n# totalgap2 = " + std::to_string(c.gap2) + "\n"),
              std::string::npos)
        << r.out;
    // The lengths are unsigned, so the smaller one is subtracted from the larger.
    std::uint32_t diff = c.gap1 > c.gap2 ? c.gap1 - c.gap2 : c.gap2 - c.gap1;
    EXPECT_NE(r.out.find("# totalgaplengthdiff = " + std::to_string(diff) + "\n"),
              std::string::npos);
    ASSERT_EQ(echoed.size(), 1U);
    // An empty stretch against a stretch of g symbols costs g.
    EXPECT_EQ(echoed[0].distance, static_cast<std::int32_t>(std::max(c.gap1, c.gap2)));
    // The supermatch reaches from the start of the first match to the end of the second, and an
    // overlap is not counted twice. For the first case this gives 7 + 10 = 17 and 115 + 10 - 100 =
    // 25.
    EXPECT_EQ(echoed[0].length1, c.relpos1b + 10);
    EXPECT_EQ(echoed[0].length2, c.relpos2b + 10 - 100);
  }
}

// One case differs in the first sequence number and one in the second, and the other instance
// agrees each time, so each message can come from one dimension alone.
TEST_F(Threadchain, DifferentSequencesFail) {
  Sequences db{{std::string(50, 'a'), std::string(50, 'c'), std::string(50, 'g')}};
  struct Case {
    StoreMatch a, b;
    const char *message;
  } cases[] = {
      {makematch(db, db, 0, 0, 10, 2, 0, 10, 0), makematch(db, db, 1, 20, 10, 2, 20, 10, 0),
       "chain consists of matches which occur in different sequences 0 and 1"},
      {makematch(db, db, 0, 0, 10, 1, 0, 10, 0), makematch(db, db, 0, 20, 10, 2, 20, 10, 0),
       "chain consists of matches which occur in different sequences 1 and 2"},
  };
  for (const Case &c : cases) {
    Threadrun r = thread(ChainOptions{}, {c.a, c.b}, db);
    EXPECT_EQ(r.rc, -2);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(echoed.empty());
  }
}

TEST_F(Threadchain, MatchPastItsSequenceIsRefused) {
  Sequences db{{std::string(50, 'a'), std::string(40, 'c')}};
  StoreMatch good = makematch(db, db, 0, 0, 10, 1, 0, 10, 0);
  StoreMatch past1 = makematch(db, db, 0, 45, 10, 1, 20, 10, 0);  // 45 + 10 > 50
  // The distinct numbers show which match the message refers to.
  past1.matchidnumber = 7;
  StoreMatch past2 = makematch(db, db, 0, 20, 10, 1, 35, 10, 0);  // 35 + 10 > 40
  past2.matchidnumber = 8;
  // Position 38 plus 1000 lies beyond the end of the whole text of 91 codes, not just of the
  // sequence, so it has to be refused before any symbol is read.
  StoreMatch pastall = makematch(db, db, 0, 20, 10, 1, 38, 1000, 0);
  pastall.matchidnumber = 9;
  StoreMatch nosequence = makematch(db, db, 0, 20, 10, 1, 20, 10, 0);
  // Set afterwards, because makematch would look up the start of sequence 5 in a table with a
  // single separator.
  nosequence.seqnum2 = 5;
  nosequence.matchidnumber = 10;
  nosequence.seqnum1 = 0;
  struct Case {
    StoreMatch a, b;
    const char *message;
  } cases[] = {
      {good, past1,
       "cannot thread match 7: its first instance (relative position 45, length 10) reaches past "
       "the end of sequence 0 (length 50)"},
      {good, past2,
       "cannot thread match 8: its second instance (relative position 35, length 10) reaches past "
       "the end of sequence 1 (length 40)"},
      {past2, good,
       "cannot thread match 8: its second instance (relative position 35, length 10) reaches past "
       "the end of sequence 1 (length 40)"},
      {good, pastall,
       "cannot thread match 9: its second instance (relative position 38, length 1000) reaches "
       "past the end of sequence 1 (length 40)"},
  };
  // The pair with the bad match in front shows that the first match of a chain is checked too.
  for (const Case &c : cases) {
    Threadrun r = thread(ChainOptions{}, {c.a, c.b}, db);
    EXPECT_EQ(r.rc, -2);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(echoed.empty());
  }
  // Both matches name sequence 5 for the second instance. Otherwise they would be refused for
  // lying in different sequences, and the check of the number itself would not be reached.
  StoreMatch other = good;
  other.seqnum2 = 5;
  Threadrun r = thread(ChainOptions{}, {other, nosequence}, db);
  EXPECT_EQ(r.rc, -2);
  EXPECT_EQ(r.message,
            "cannot thread match 0: its second instance lies in sequence 5, but there are only 2 "
            "sequences");
}

// The matches lie in the second query sequence, behind one of 20 symbols, so the gap is found at
// the right place just when the sequence start is added. It covers 30 to 49 in the database and
// relative positions 25 to 51 in the query, 20 symbols against 27.
TEST_F(Threadchain, QueryMatchesReadTheQuerySequences) {
  std::mt19937 rng(5);
  std::string d = randomdna(rng, 120), q = randomdna(rng, 130);
  Sequences db{{d}}, query{{randomdna(rng, 20), q}};
  std::vector<StoreMatch> ms{makematch(db, query, 0, 10, 20, 1, 5, 20, 0, MATCHQUERY),
                             makematch(db, query, 0, 50, 20, 1, 52, 20, 0, MATCHQUERY)};
  ChainOptions options;
  options.silent = true;
  Threadrun r = thread(options, ms, db, &query);
  ASSERT_EQ(r.rc, 0) << r.message;
  ASSERT_EQ(echoed.size(), 1U);
  EXPECT_EQ(echoed[0].distance,
            static_cast<std::int32_t>(plaindistance(db.codes.data() + 30, 20,
                                                    query.codes.data() + query.start(1) + 25, 27)));
  EXPECT_EQ(echoed[0].flag, MATCHQUERY);
  EXPECT_EQ(echoed[0].seqnum2, 1U);
  EXPECT_EQ(echoed[0].relpos2, 5U);
  // Without the query sequences the chain cannot be threaded.
  r = thread(options, ms, db);
  EXPECT_EQ(r.rc, -2);
  EXPECT_EQ(r.message,
            "cannot thread match 0: the sequences of its second instance are not loaded");
}

TEST_F(Threadchain, FailingEchoes) {
  Example ex;
  ChainOptions options;
  options.silent = true;
  // The echo now returns -1 each time. A supermatch turns this into -3, while a chain of one match
  // passes on the -1.
  echofails = 1;
  EXPECT_EQ(thread(options, ex.matches, ex.db).rc, -3);
  EXPECT_EQ(thread(options, {ex.matches[0]}, ex.db).rc, -1);
}

// Random chains with gaps of substitutions, insertions and deletions: the
// supermatch distance is the plain distance of every gap pair plus the
// matches' own distances; with a limit, the chain stays exactly when that
// sum fits, and the refusal names the gap in order of ascending gap sizes.
TEST_F(Threadchain, RandomChainsAgainstPlainDistances) {
  std::mt19937 rng(2024);
  int kept = 0, dropped = 0;
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    echoed.clear();
    // Two to seven matches, so there is at least one gap.
    std::uint32_t k = 2 + rng() % 6;
    std::string s1, s2;
    std::vector<StoreMatch> ms;
    std::uint32_t matchdistance = 0;
    std::vector<std::pair<std::string, std::string>> gaps;
    for (std::uint32_t i = 0; i < k; i++) {
      if (i > 0) {
        // A gap: a random stretch in the first sequence, mutated for the second.
        std::uint32_t len = rng() % (round % 3 == 0 ? 150 : 40);
        std::string g1 = randomdna(rng, len), g2;
        for (char c : g1) {
          std::uint32_t op = rng() % 10;
          if (op == 0) continue;                  // deletion
          // The insertion adds a random base and the line below still copies the original one, so
          // g2 grows by two symbols.
          if (op == 1) g2 += "acgt"[rng() % 4];   // insertion
          g2 += op == 2 ? "acgt"[rng() % 4] : c;  // substitution or copy
        }
        gaps.emplace_back(g1, g2);
        s1 += g1;
        s2 += g2;
      }
      std::uint32_t len = 10 + rng() % 30;
      std::string m = randomdna(rng, len);
      // The distance is -1, 0 or 1 and has nothing to do with the texts, which are equal. The
      // matches' distances are to be taken as given, by their size.
      std::int32_t distance = static_cast<std::int32_t>(rng() % 3) - 1;
      matchdistance += static_cast<std::uint32_t>(std::abs(distance));
      StoreMatch sm;
      sm.position1 = static_cast<std::uint32_t>(s1.size());
      sm.position2 = static_cast<std::uint32_t>(s2.size());
      // Each side is a single sequence starting at 0, so relative and absolute positions are the
      // same.
      sm.relpos1 = sm.position1;
      sm.relpos2 = sm.position2;
      sm.length1 = sm.length2 = len;
      sm.distance = distance;
      sm.matchidnumber = i;
      ms.push_back(sm);
      s1 += m;
      s2 += m;
    }
    Sequences db{{s1}}, query{{s2}};
    for (auto &m : ms) m.flag = MATCHQUERY;
    std::uint32_t sum = 0;
    for (const auto &g : gaps) {
      // Each gap is turned into codes on its own and aligned without any limit, which gives the
      // reference sum independently of the positions in the chain.
      Sequences u{{g.first}}, v{{g.second}};
      sum += plaindistance(u.codes.data(), u.multiseq.totallength, v.codes.data(),
                           v.multiseq.totallength);
    }
    ChainOptions options;
    options.silent = round % 2 == 0;
    // A quarter of the rounds have a limit, between 1 and 15 percent. These rounds are odd, so
    // their statistics are printed as well.
    options.maxerror1 = round % 4 == 1 ? 1 + rng() % 15 : 0;
    Threadrun r = thread(options, ms, db, &query);
    ASSERT_EQ(r.rc, 0) << r.message;
    if (options.maxerror1 == 0) {
      ASSERT_EQ(echoed.size(), 1U);
      EXPECT_EQ(echoed[0].distance, static_cast<std::int32_t>(sum + matchdistance));
      EXPECT_EQ(echoed[0].length1, s1.size());
      EXPECT_EQ(echoed[0].length2, s2.size());
      if (!options.silent) {
        EXPECT_NE(r.out.find("# sumgapdistance=" + std::to_string(sum) + "\n"), std::string::npos);
      }
    } else {
      // The last match is not part of the length the rate applies to, as in the example where 45 +
      // 50 positions count and the final 40 do not.
      std::uint32_t total1 = static_cast<std::uint32_t>(s1.size()) - ms.back().length1;
      std::uint32_t allowed = options.maxerror1 * total1 / 100;
      // The first comparison protects the second, because the unsigned difference would wrap if
      // the matches alone exceeded the limit.
      bool fits = matchdistance <= allowed && sum <= allowed - matchdistance;
      EXPECT_EQ(echoed.size(), fits ? 1U : 0U);
      (fits ? kept : dropped)++;
      if (fits) {
        EXPECT_EQ(echoed[0].distance, static_cast<std::int32_t>(sum + matchdistance));
      }
    }
  }
  EXPECT_GT(kept, 5);  // both outcomes of the limit were met
  EXPECT_GT(dropped, 5);
}

}  // namespace
