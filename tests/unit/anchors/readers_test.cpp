// The readers of other aligners' formats: one real line (or block) of each
// tool per case pins the conversion to 0-based closed intervals on forward
// strands; the content detection; errors naming file, line and column.
// The lines come from minimap2 2.24, MUMmer 3.23 (mummer, nucmer +
// show-coords), BLAST+ 2.12, LASTZ 1.04 and LAST on the H. pylori slices of
// tests/fixtures/data/fasta (the query J99_rc_20000_32000 is the reverse
// complement of positions 20000-32000 of the J99 slice).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ostrelin/anchors.hpp"

namespace {

using ostrelin::Anchorformat;

// What the single anchor of a case must hold after reading. Names are compared by text, because an
// anchor itself stores indexes into the set's lists of sequences.
struct Expect {
  const char *target, *query;
  bool reverse;
  // Closed intervals, so an end is one less than the half-open end of PAF, LASTZ or MAF: 63066 in
  // the text becomes 63065 here.
  std::uint32_t tstart, tend, qstart, qend;
  // The cases give a score of -1 for mummer and show-coords lines, which have no score column.
  std::int64_t matches, score;
  std::uint64_t tlength, qlength;  // 0: not given by the format
};

// One input text with the options it needs and the anchor it must give. The format is the one to
// be found from the text, not one handed to the reader.
struct Case {
  const char *name;
  Anchorformat format;  // detected
  // States how the input counts reverse matches: true for query starts on the forward strand
  // (mummer -c), false for starts on the reverse complement. The text looks alike in both cases,
  // so the caller has to say it.
  bool mummerforward;
  std::string text;
  Expect first;
};

// PAF puts the query first and the target in column 6, the opposite of the order in Expect. The
// line carries a cg:Z tag, which the test of the kept CIGAR relies on.
const std::string pafforward =
    "H_pyloriJ99_Bslice\t69860\t60085\t60418\t+\tH_pylori26695_Bslice\t69860\t62733\t63066\t310\t"
    "333\t60\tNM:i:23\tms:i:218\tAS:i:218\tnn:i:0\ttp:A:P\tcm:i:16\ts1:i:125\ts2:i:0\tde:f:0.0691"
    "\tzd:i:3\trl:i:0\tcg:Z:333M\n";
// Has no cg:Z tag, so its anchor must come out with an empty CIGAR, and its AS:i value 2927 is the
// expected score. The query positions stay on the forward strand although the strand is '-'.
const std::string pafreverse =
    "J99_rc_20000_32000\t12000\t1294\t5921\t-\tH_pylori26695_Bslice\t69860\t25808\t30460\t4301\t"
    "4740\t60\tAS:i:2927\n";

// The two mummer reverse cases describe one match and must give the same interval. On the reverse
// complement, start 3509 and length 22 give 12000 - 3509 = 8491 as end and 8470 as start. With -c
// the line says 8492, the 1-based forward position where the reverse match begins, which is its
// highest one: 8491 again.
std::vector<Case> cases() {
  // Where a format gives a percentage, the matches are computed: 91.51% of 3082 is 2820 and
  // 93.664% of 4514 is 4228; an "identical" field or an n/d identity such as 1456/2135 is taken as
  // it stands. In show-coords and BLAST lines a reversed pair like 11993 8912 marks the reverse
  // strand. The MAF row at 42173 with 34 letters starts at 69860 - 42173 - 34 = 27653 on the
  // forward strand; its 30 matches include letters that differ in case alone.
  return {
      {"paf forward",
       Anchorformat::PAF,
       false,
       pafforward,
       {"H_pylori26695_Bslice", "H_pyloriJ99_Bslice", false, 62733, 63065, 60085, 60417, 310, 218,
        69860, 69860}},
      {"paf reverse",
       Anchorformat::PAF,
       false,
       pafreverse,
       {"H_pylori26695_Bslice", "J99_rc_20000_32000", true, 25808, 30459, 1294, 5920, 4301, 2927,
        69860, 12000}},
      // mummer -mum -b -L (no -c): reverse positions on the reverse complement.
      {"mummer reverse, reverse-complement positions",
       Anchorformat::MUMMER,
       false,
       "> J99_rc_20000_32000  Len = 12000\n> J99_rc_20000_32000 Reverse  Len = 12000\n"
       "    5203      3509        22\n",
       {"ref", "J99_rc_20000_32000", true, 5202, 5223, 12000 - 3509 - 21, 12000 - 3509, 22, -1, 0,
        12000}},
      // mummer -mum -b -c -L: the same match, its start counted on the forward strand.
      {"mummer -c reverse",
       Anchorformat::MUMMER,
       true,
       "> J99_rc_20000_32000 Reverse  Len = 12000\n    5203      8492        22\n",
       {"ref", "J99_rc_20000_32000", true, 5202, 5223, 8470, 8491, 22, -1, 0, 12000}},
      // mummer -F: four columns; -s: the letters follow the match.
      {"mummer four columns and letters",
       Anchorformat::MUMMER,
       false,
       "> H_pyloriJ99_Bslice\n  H_pylori26695_Bslice       183        17        22\n"
       "aaatcccttaaaaagggagttt\n",
       {"H_pylori26695_Bslice", "H_pyloriJ99_Bslice", false, 182, 203, 16, 37, 22, -1, 0, 0}},
      {"show-coords -T",
       Anchorformat::COORDS,
       false,
       "/data/H_pylori26695_Bslice.fasta /tmp/q2.fa\nNUCMER\n\n"
       "[S1]\t[E1]\t[S2]\t[E2]\t[LEN 1]\t[LEN 2]\t[% IDY]\t[TAGS]\n"
       "19864\t22885\t11993\t8912\t3022\t3082\t91.51\tH_pylori26695_Bslice\tJ99_rc_20000_32000\n",
       {"H_pylori26695_Bslice", "J99_rc_20000_32000", true, 19863, 22884, 8911, 11992, 2820, -1, 0,
        0}},
      {"show-coords -T -H -l",
       Anchorformat::COORDS,
       false,
       "19864\t22885\t11993\t8912\t3022\t3082\t91.51\t69860\t12000\tH_pylori26695_Bslice\t"
       "J99_rc_20000_32000\n",
       {"H_pylori26695_Bslice", "J99_rc_20000_32000", true, 19863, 22884, 8911, 11992, 2820, -1,
        69860, 12000}},
      {"show-coords -B",
       Anchorformat::COORDS,
       false,
       "J99_rc_20000_32000\tDec 14 2026\t12000\tNUCMER\t/data/H_pylori26695_Bslice.fasta\t"
       "H_pylori26695_Bslice\t11993\t8912\t19864\t22885\t91.507294\t91.507294\t3082\t0\t0\tNULL\t0"
       "\tMinus\t69860\t0\t0\n",
       {"H_pylori26695_Bslice", "J99_rc_20000_32000", true, 19863, 22884, 8911, 11992, 2820, -1,
        69860, 12000}},
      {"blast -outfmt 6",
       Anchorformat::BLAST,
       false,
       "J99_rc_20000_32000\tH_pylori26695_Bslice\t93.664\t4514\t235\t30\t1265\t5755\t30490\t26005"
       "\t0.0\t6704\n",
       {"H_pylori26695_Bslice", "J99_rc_20000_32000", true, 26004, 30489, 1264, 5754, 4228, 6704, 0,
        0}},
      {"blast -outfmt 7 with its own fields",
       Anchorformat::BLAST,
       false,
       "# BLASTN 2.12.0+\n# Query: H_pyloriJ99_Bslice\n"
       "# Fields: query id, subject id, s. start, s. end, q. start, q. end, bit score, identical, "
       "query length, subject length\n# 17 hits found\n"
       "H_pyloriJ99_Bslice\tH_pylori26695_Bslice\t32397\t50230\t32518\t50379\t25713\t16602\t69860"
       "\t69860\n",
       {"H_pylori26695_Bslice", "H_pyloriJ99_Bslice", false, 32396, 50229, 32517, 50378, 16602,
        25713, 69860, 69860}},
      // lastz --format=general: '-' strand positions on the query's reverse complement.
      {"lastz general reverse",
       Anchorformat::LASTZ,
       false,
       "#score\tname1\tstrand1\tsize1\tzstart1\tend1\tname2\tstrand2\tsize2\tzstart2\tend2\t"
       "identity\tidPct\tcoverage\tcovPct\n"
       "68237\tH_pylori26695_Bslice\t+\t69860\t5181\t7373\tJ99_rc_20000_32000\t-\t12000\t3485\t5765"
       "\t1456/2135\t68.2%\t2280/12000\t19.0%\n",
       {"H_pylori26695_Bslice", "J99_rc_20000_32000", true, 5181, 7372, 12000 - 5765,
        12000 - 3485 - 1, 1456, 68237, 69860, 12000}},
      // LAST: a '-' row starts on its reverse strand.
      {"maf reverse (LAST)",
       Anchorformat::MAF,
       false,
       "# LAST version 1250\n\na score=26 EG2=1.4e+05 E=0.0014\n"
       "s H_pylori26695_Bslice 34836 34 + 69860 CTAGAaaaaaaccaattggttttaaaaGAAATCA\n"
       "s H_pyloriJ99_Bslice   42173 34 - 69860 CTTGAaaaaaacgaaatgtttttaaaagaaatca\n\n",
       {"H_pylori26695_Bslice", "H_pyloriJ99_Bslice", true, 34836, 34869, 27653, 27686, 30, 26,
        69860, 69860}},
  };
}

// Runs the cases with the format left open, so that a wrong detection shows up both in the direct
// call and in the format the reader stores in the set.
TEST(Anchorreaders, RealLinesConvertToClosedForwardIntervals) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ostrelin::detectanchorformat(c.text), c.format);
    ostrelin::Readoptions options;
    options.mummerforward = c.mummerforward;
    ostrelin::Anchorset set;
    std::string message;
    ASSERT_EQ(ostrelin::readanchortext(c.text, "in", options, set, message), 0) << message;
    EXPECT_EQ(set.format, c.format);
    // Header, comment and field lines in the texts must not become anchors of their own.
    ASSERT_EQ(set.anchors.size(), 1u);
    const ostrelin::Anchor &a = set.anchors[0];
    const Expect &e = c.first;
    EXPECT_EQ(set.targets[a.target].name, e.target);
    EXPECT_EQ(set.queries[a.query].name, e.query);
    EXPECT_EQ(a.reverse, e.reverse);
    EXPECT_EQ(a.tstart, e.tstart);
    EXPECT_EQ(a.tend, e.tend);
    EXPECT_EQ(a.qstart, e.qstart);
    EXPECT_EQ(a.qend, e.qend);
    EXPECT_EQ(a.matches, e.matches);
    EXPECT_EQ(a.score, e.score);
    // A known length is recorded separately from its value, since the length field may hold a
    // provisional number when the input gave none.
    EXPECT_EQ(set.targets[a.target].lengthknown, e.tlength != 0);
    EXPECT_EQ(set.queries[a.query].lengthknown, e.qlength != 0);
    // Without a given length the field is left unchecked: for mummer input it can be the largest
    // end seen rather than 0.
    if (e.tlength != 0) {
      EXPECT_EQ(set.targets[a.target].length, e.tlength);
    }
    if (e.qlength != 0) {
      EXPECT_EQ(set.queries[a.query].length, e.qlength);
    }
  }
}

// An anchor refers back to the text it was read from by offset and length into set.text, which is
// what lets its line be reproduced unchanged.
TEST(Anchorreaders, KeepTheLinesAndTheCigar) {
  ostrelin::Anchorset set;
  std::string message;
  ASSERT_EQ(ostrelin::readanchortext(pafforward + pafreverse, "in", {}, set, message), 0);
  ASSERT_EQ(set.anchors.size(), 2u);
  EXPECT_EQ(ostrelin::anchorcigar(set, set.anchors[0]), "333M");
  EXPECT_EQ(ostrelin::anchorcigar(set, set.anchors[1]), "");
  // The stored range ends before the line break, hence the one added for the comparison. The
  // second line is used so that an offset stuck at 0 would be noticed.
  EXPECT_EQ(
      std::string(set.text.substr(set.anchors[1].textoffset, set.anchors[1].textlength)) + "\n",
      pafreverse);
  // Lines count from 1.
  EXPECT_EQ(set.anchors[1].lineno, 2u);

  // MAF: the CIGAR from the columns, the block as the anchor's text.
  const std::string maf = "a score=10\ns t 2 5 + 20 AC-GTA\ns q 0 5 + 9 ACTG-A\n\n";
  // The set still holds the two PAF anchors at this point; the size 1 below shows that reading
  // replaces the contents instead of adding to them.
  ASSERT_EQ(ostrelin::readanchortext(maf, "in", {}, set, message), 0) << message;
  ASSERT_EQ(set.anchors.size(), 1u);
  // Read column by column: a gap in the target row is an insertion, a gap in the query row a
  // deletion. AC/AC gives 2M, -/T 1I, G/G 1M, T/- 1D and A/A 1M, which leaves 4 matches.
  EXPECT_EQ(ostrelin::anchorcigar(set, set.anchors[0]), "2M1I1M1D1M");
  EXPECT_EQ(set.anchors[0].matches, 4);
  EXPECT_FALSE(set.anchors[0].gapless);
  // The kept text runs from the "a" line to the end of the last row; the row's line break and the
  // empty line after the block are outside it.
  EXPECT_EQ(
      std::string(set.text.substr(set.anchors[0].textoffset, set.anchors[0].textlength)) + "\n\n",
      maf);
}

TEST(Anchorreaders, SizesFillInLengthsAndMummerReverseWaitsForThem) {
  // Without a length, reverse-complement positions are converted with the
  // largest end seen; mirrored back for chaining, they are the input's own.
  const std::string text = "> q Reverse\n 10 1 5\n 30 20 6\n";
  ostrelin::Anchorset set;
  std::string message;
  ASSERT_EQ(ostrelin::readanchortext(text, "in", {}, set, message), 0) << message;
  EXPECT_FALSE(set.queries[0].lengthknown);
  // The second match spans 20 to 20 + 6 - 1 = 25, the largest end in the text, and 25 stands in
  // for the length while lengthknown stays false.
  EXPECT_EQ(set.queries[0].length, 25u);
  // The first match covers 0-4 on the reverse complement; mirrored in a length of 25 it becomes 24
  // - 4 = 20 to 24 - 0 = 24.
  EXPECT_EQ(set.anchors[0].qstart, 20u);
  EXPECT_EQ(set.anchors[0].qend, 24u);
  ostrelin::Readoptions options;
  // With the real length the same match is mirrored in 100 instead: 99 - 4 = 95 to 99.
  options.sizes = {{"q", 100, true}, {"ref", 50, true}};
  ASSERT_EQ(ostrelin::readanchortext(text, "in", options, set, message), 0) << message;
  EXPECT_TRUE(set.queries[0].lengthknown);
  EXPECT_EQ(set.anchors[0].qstart, 95u);
  EXPECT_EQ(set.anchors[0].qend, 99u);
  EXPECT_EQ(set.targets[0].length, 50u);
  options.sizes = {{"q", 24, true}};
  EXPECT_EQ(ostrelin::readanchortext(text, "in", options, set, message), -1);
  EXPECT_EQ(message, "file \"in\", line 3, column 1: end 25 beyond the length 24 of \"q\"");
}

// Each text must be refused with -1 and a message whose place is exact, since users find the
// faulty field by it. Missing columns are reported at the first one that is absent: 11 columns in
// PAF give column 12.
TEST(Anchorreaders, BadInputNamesFileLineAndColumn) {
  struct Bad {
    const char *name;
    Anchorformat from;
    std::string text;
    // Null for the one case that is read with mummerforward and has its message searched for a
    // hint instead of compared whole.
    const char *message;
  };
  // In the -c case a reverse match of length 3 starts at forward position 2, so it would have to
  // reach down to position 0, before the sequence. In the case of two lengths the first line is
  // valid by itself and the second contradicts it, which tests that an error found late still
  // discards what was read.
  const std::vector<Bad> bad = {
      {"paf short line", Anchorformat::PAF, "q\t10\t0\t5\t+\tt\t10\t0\t5\t5\t5\n",
       "file \"in\", line 1, column 12: 11 columns, PAF has at least 12"},
      {"paf strand", Anchorformat::PAF, "q\t10\t0\t5\t*\tt\t10\t0\t5\t5\t5\t0\n",
       "file \"in\", line 1, column 5: strand \"*\" is neither + nor -"},
      {"paf number", Anchorformat::PAF, "q\t10\t0\t5x\t+\tt\t10\t0\t5\t5\t5\t0\n",
       "file \"in\", line 1, column 4: not a position: \"5x\""},
      {"paf end past length", Anchorformat::PAF, "q\t10\t0\t11\t+\tt\t10\t0\t5\t5\t5\t0\n",
       "file \"in\", line 1, column 3: end 11 beyond the length 10 of \"q\""},
      {"paf cigar", Anchorformat::PAF, "q\t10\t0\t5\t+\tt\t10\t0\t5\t5\t5\t0\tcg:Z:4M\n",
       "file \"in\", line 1, column 13: cg:Z spans 4 target and 4 query bases, the columns 5 and "
       "5"},
      {"paf two lengths", Anchorformat::PAF,
       "q\t10\t0\t5\t+\tt\t10\t0\t5\t5\t5\t0\nq\t12\t0\t5\t+\tt\t10\t0\t5\t5\t5\t0\n",
       "file \"in\", line 2, column 2: length 12 of \"q\" differs from 10 given before"},
      {"paf position beyond 32 bits", Anchorformat::PAF,
       "q\t9999999999\t4294967296\t4294967297\t+\tt\t10\t0\t5\t5\t5\t0\n",
       "file \"in\", line 1, column 3: position 4294967296 beyond 4294967295"},
      {"paf length beyond 32 bits", Anchorformat::PAF,
       "q\t9999999999\t0\t5\t+\tt\t10\t0\t5\t5\t5\t0\n",
       "file \"in\", line 1, column 2: length 9999999999 of \"q\" beyond 2^32"},
      {"mummer before header", Anchorformat::MUMMER, "1 2 3\n",
       "file \"in\", line 1, column 1: a match line before the first \"> query\" header"},
      {"mummer columns", Anchorformat::MUMMER, "> q\n1 2 3 4 5\n",
       "file \"in\", line 2, column 5: 5 columns, a match has 3 (or 4 with the reference's name)"},
      {"mummer position 0", Anchorformat::MUMMER, "> q\n0 2 3\n",
       "file \"in\", line 2, column 1: position 0: positions count from 1"},
      {"mummer -c too short", Anchorformat::MUMMER, "> q Reverse\n5 2 3\n", nullptr},
      {"blast columns", Anchorformat::BLAST, "q\tt\t99.0\t10\t0\t0\t1\t10\n",
       "file \"in\", line 1, column 9: 8 columns, the fields name 12"},
      {"blast fields", Anchorformat::BLAST, "# Fields: query id, s. start\n",
       "file \"in\", line 1, column 1: the fields lack the query or subject name or a start or "
       "end"},
      {"lastz without header", Anchorformat::LASTZ, "1\tt\n",
       "file \"in\", line 1, column 1: an alignment before the header line \"#name1...\""},
      {"lastz identity", Anchorformat::LASTZ,
       "#name1\tzstart1\tend1\tname2\tzstart2\tend2\tidentity\nt\t0\t5\tq\t0\t5\t6/5\n",
       "file \"in\", line 2, column 7: identity is not n/d"},
      {"maf three rows", Anchorformat::MAF, "a\ns t 0 1 + 5 A\ns q 0 1 + 5 A\ns r 0 1 + 5 A\n",
       "file \"in\", line 1, column 1: a block of 3 sequences: pairwise blocks are read"},
      {"maf size", Anchorformat::MAF, "a\ns t 0 2 + 5 A\ns q 0 1 + 5 A\n",
       "file \"in\", line 2, column 7: text holds 1 letters, the size column says 2"},
      {"maf unknown line", Anchorformat::MAF, "a\nx t\n",
       "file \"in\", line 2, column 1: unknown line type \"x\""},
      {"coords btab strand", Anchorformat::COORDS,
       "q\tD\t12\tNUCMER\tf\tt\t1\t5\t1\t5\t90\t90\t5\t0\t0\tNULL\t0\tMinus\t20\t0\t0\n",
       "file \"in\", line 1, column 18: Minus contradicts the order of the positions"},
      {"not a known format", Anchorformat::AUTO, "\nhello world\n",
       "file \"in\", line 2, column 1: not a format read here (PAF, mummer, show-coords, BLAST "
       "tabular, LASTZ general, MAF): use --from to name it"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.name);
    ostrelin::Readoptions options;
    // The format is named so that a damaged line is judged by the intended reader; left to
    // detection, it might be refused as an unknown format. The last case sets AUTO to get that
    // very refusal.
    options.from = b.from;
    // Derived from the missing message, so another case without a message would also be read as
    // mummer -c output.
    options.mummerforward = b.message == nullptr;
    ostrelin::Anchorset set;
    std::string message;
    EXPECT_EQ(ostrelin::readanchortext(b.text, "in", options, set, message), -1);
    if (b.message != nullptr) {
      EXPECT_EQ(message, b.message);
    } else {
      EXPECT_NE(message.find("was mummer run without -c?"), std::string::npos) << message;
    }
    // A failed read leaves no anchors behind, not even those of the good lines before the error.
    EXPECT_TRUE(set.anchors.empty());
  }
}

// PAF lines of seeded random field widths (the tabs fall at every place of
// the words the reader scans), some with tags, one column short or not: each
// parses to the numbers written, or fails naming the column after the last.
TEST(Anchorreaders, PafFieldsOfEveryWidth) {
  std::mt19937 rng(7);
  // Takes the generator by reference, so that successive calls go on in one random sequence.
  // Inserting or removing a call changes the inputs of the rounds after it.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 300; round++) {
    const std::string qname(static_cast<std::size_t>(pick(1, 17)), 'q');
    const std::string tname(static_cast<std::size_t>(pick(1, 17)), 't');
    // Up to five digits here against one digit for the target start: the varying widths move the
    // tabs that follow.
    const std::uint32_t qs = static_cast<std::uint32_t>(pick(0, 99999));
    const std::uint32_t ts = static_cast<std::uint32_t>(pick(0, 9));
    // At least 1, because the closed end start + length - 1 checked below would fall before the
    // start otherwise.
    const std::uint32_t length = static_cast<std::uint32_t>(pick(1, 999));
    const int matches = pick(0, static_cast<int>(length));
    const bool reverse = pick(0, 1) == 1;
    const bool tags = pick(0, 1) == 1;
    // True for rounds 9, 19, 29 and so on, which makes 30 of the 300 lines one column short.
    const bool short_ = round % 10 == 9;
    // A sequence length is the alignment's end plus 0 to 5, so the end never lies beyond it and an
    // anchor may also reach exactly to the last base. The braces evaluate their entries from left
    // to right, which fixes the order of the random draws.
    std::vector<std::string> fields = {qname,
                                       std::to_string(qs + length + pick(0, 5)),
                                       std::to_string(qs),
                                       std::to_string(qs + length),
                                       reverse ? "-" : "+",
                                       tname,
                                       std::to_string(ts + length + pick(0, 5)),
                                       std::to_string(ts),
                                       std::to_string(ts + length),
                                       std::to_string(matches),
                                       std::to_string(length)};
    // The mapping quality is the twelfth and last required column; leaving it out makes the line
    // short.
    if (!short_) {
      fields.push_back(std::to_string(pick(0, 255)));
    }
    if (tags) {
      fields.push_back("tp:A:P");
      fields.push_back("AS:i:" + std::to_string(pick(0, 9999)));
    }
    std::string line;
    for (const std::string &field : fields) {
      // The empty line serves as the sign for the first field, which works because a query name
      // has at least one letter.
      line.append(line.empty() ? "" : "\t").append(field);
    }
    ostrelin::Anchorset set;
    std::string message;
    ostrelin::Readoptions options;
    options.from = Anchorformat::PAF;
    const int rc = ostrelin::readanchortext(line + "\n", "in", options, set, message);
    // With nothing after the eleventh column the reader sees the shortage itself, so the message
    // can be checked for the number of columns.
    if (short_ && !tags) {
      EXPECT_EQ(rc, -1) << line;
      EXPECT_NE(message.find("column 12: 11 columns"), std::string::npos) << message;
      continue;
    }
    if (short_) {
      // The tags take the twelfth column's place: tp:A:P is not a number.
      EXPECT_EQ(rc, -1) << line;
      EXPECT_NE(message.find("column 12"), std::string::npos) << message;
      continue;
    }
    ASSERT_EQ(rc, 0) << line << ": " << message;
    ASSERT_EQ(set.anchors.size(), 1u);
    const ostrelin::Anchor &a = set.anchors[0];
    EXPECT_EQ(set.queries[a.query].name, qname);
    EXPECT_EQ(set.targets[a.target].name, tname);
    EXPECT_EQ(a.reverse, reverse);
    EXPECT_EQ(a.qstart, qs);
    // The text holds the half-open end qs + length: for qs 7 and length 3 it says 10 and the
    // anchor ends at 9.
    EXPECT_EQ(a.qend, qs + length - 1);
    EXPECT_EQ(a.tstart, ts);
    EXPECT_EQ(a.tend, ts + length - 1);
    EXPECT_EQ(a.matches, matches);
    // The line is passed without its line break being counted, whatever the widths and tags.
    EXPECT_EQ(a.textlength, line.size());
  }
}

// Numbers of 1 to 10 digits in column 3, read eight bytes at a time when
// short: each parses to its value, and a byte next to the digits in the code
// table (or a high one) anywhere in it is refused.
TEST(Anchorreaders, PafNumbersOfEveryLengthAndEveryBadByte) {
  // Builds a line around the number under test. The query's length and end are both 2^32, the
  // largest length accepted, so a start of up to ten digits is not refused for lying past the end;
  // the closed end 4294967295 still fits 32 bits.
  auto read = [](const std::string &start, ostrelin::Anchorset &set, std::string &message) {
    ostrelin::Readoptions options;
    options.from = Anchorformat::PAF;
    return ostrelin::readanchortext(
        "q\t4294967296\t" + start + "\t4294967296\t+\tt\t100\t0\t10\t5\t10\t60\n", "in", options,
        set, message);
  };
  std::mt19937 rng(11);
  for (std::size_t digits = 1; digits <= 10; digits++) {
    for (int round = 0; round < 20; round++) {
      std::string start;
      for (std::size_t i = 0; i < digits; i++) {
        // Even rounds begin with 1 to 9, odd ones may begin with 0, so numbers with leading zeros
        // are read too and must keep their decimal value.
        start += static_cast<char>('0' + (i == 0 && round % 2 == 0 ? 1 + rng() % 9 : rng() % 10));
      }
      ostrelin::Anchorset set;
      std::string message;
      const std::uint64_t value = std::stoull(start);
      // Ten digits reach 9999999999, more than a 32-bit position can hold. Such numbers are
      // refused for their size, which is another error than the one tested here, so they are
      // skipped.
      if (value >= UINT32_MAX) {
        continue;
      }
      ASSERT_EQ(read(start, set, message), 0) << start << ": " << message;
      EXPECT_EQ(set.anchors[0].qstart, value) << start;
      // '/' and ':' are the neighbours of '0' and '9' in ASCII, and '\x06' shares its low four
      // bits with '6', so a check of those bits alone would let it pass. The last two before it
      // have the high bit set and are negative where char is signed.
      for (const char bad : {'/', ':', ' ', '+', '-', 'a', '\x80', '\xff', '\x06'}) {
        std::string wrong = start;
        // Replaces one digit at a random place, so the first, middle and last bytes of a number
        // are reached over the rounds. A sign is refused at the front as well, where common number
        // parsers would take it.
        wrong[static_cast<std::size_t>(rng() % digits)] = bad;
        EXPECT_EQ(read(wrong, set, message), -1) << wrong;
        EXPECT_NE(message.find("column 3: not a position"), std::string::npos) << message;
      }
    }
  }
}

TEST(Anchorreaders, DetectionLooksAtDataLinesFirst) {
  // A PAF query may be called "a" (a MAF block line) or ">" (a mummer header).
  EXPECT_EQ(ostrelin::detectanchorformat("a\t10\t0\t5\t+\tt\t10\t0\t5\t5\t5\t0\n"),
            Anchorformat::PAF);
  // The twelve tab-separated columns decide, before the first character is looked at as a header
  // mark.
  EXPECT_EQ(ostrelin::detectanchorformat(">\t10\t0\t5\t-\tt\t10\t0\t5\t5\t5\t0\n"),
            Anchorformat::PAF);
  // A header line is enough when no data line follows; text that fits no format gives AUTO, which
  // stands for undecided.
  EXPECT_EQ(ostrelin::detectanchorformat("##maf version=1\n"), Anchorformat::MAF);
  EXPECT_EQ(ostrelin::detectanchorformat("hello\n"), Anchorformat::AUTO);
}

// Having nothing to read is a success with an empty set, unlike a line of unknown content, which
// is refused.
TEST(Anchorreaders, EmptyInputHasNoAnchors) {
  // The third text is what BLAST writes for a query without hits: comment lines alone, with no
  // fields line and no data.
  for (const char *text : {"", "\n\n", "# BLASTN 2.12.0+\n# 0 hits found\n"}) {
    ostrelin::Anchorset set;
    std::string message;
    EXPECT_EQ(ostrelin::readanchortext(text, "in", {}, set, message), 0) << message;
    EXPECT_TRUE(set.anchors.empty());
  }
}

}  // namespace
