// The match-file writer used by tests and examples: its arguments line is
// accepted by the search-option parser with the display settings it claims,
// and every match it writes is real: the two substrings are equal (exact),
// differ in exactly |d| places (hamming), have edit distance d by a plain
// dynamic programme (edit), or are reverse complements (palindromic); exact
// matches are maximal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "index/multiseq.hpp"
#include "index/virtualtree.hpp"
#include "matches/matchdisplay.hpp"
#include "runtime/error.hpp"
#include "searchopt/argsline.hpp"
#include "searchopt/parsetarsil.hpp"
#include "testpaths.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

namespace {

// Runs the mkindex and mkmatches programs as shell commands, each test in a folder named after it,
// and checks their exit codes and output files. The main test builds two small indexes and runs
// the writer with several option sets. Its output goes to checkmatchfile, which parses the
// arguments line, maps the indexes again and recomputes each match from the symbol codes. The
// counts it returns let the test demand that the expected kinds of match really occurred, as a
// file without matches would otherwise pass.
std::filesystem::path scratch() {
  const auto *info = testing::UnitTest::GetInstance()->current_test_info();
  auto path = std::filesystem::path(OSTRELIN_BINARY_DIR) / "tools-scratch" /
              (std::string(info->test_suite_name()) + "." + info->name());
  // Files of an earlier run are removed first, so a check cannot pass on old output; the folder is
  // kept after the test for inspection.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// The first n characters of a data file (a slice keeps the tests fast).
void slice(const std::filesystem::path &dir, const char *data, const char *name, long n) {
  std::string text = readfile(std::string(OSTRELIN_DATA_DIR) + "/" + data);
  // The n characters include header lines and line breaks. The cut can fall inside a line, so a
  // newline is added to end it.
  std::ofstream(dir / name, std::ios::binary)
      << text.substr(0, static_cast<std::size_t>(n)) << "\n";
}

const std::string bin = OSTRELIN_BINARY_DIR;

struct Counts {
  int exact = 0, hamming = 0, edit = 0, palindromic = 0;
};

// Checks the match file in dir/file against the index dir/index and the
// second sequences (the query index dir/second, or the index again).
Counts checkmatchfile(const std::filesystem::path &dir, const std::string &file,
                      const std::string &index, const std::string &second,
                      std::uint32_t expectshowmode, std::uint32_t leastlength) {
  Counts counts;
  std::istringstream lines(readfile(dir / file));
  std::string line;
  EXPECT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind("# args=", 0), 0U) << line;
  // 7 is the length of "# args=". The text is copied into a string of its own because splitargs
  // takes writable characters.
  std::string args = line.substr(7);
  std::vector<char *> argv(MAXNUMOFARGS, nullptr);
  argv[0] = const_cast<char *>("");
  int argc = 0;
  EXPECT_EQ(splitargs(args.data(), static_cast<std::uint32_t>(args.size()), MAXNUMOFARGS, &argc,
                      argv.data() + 1),
            0);
  auto params = std::make_unique<SearchParameters>();
  EXPECT_EQ(parsetarsil(SEARCHMODE, argc, argv.data(), nullptr, nullptr, nullptr, *params), 0)
      << errormessagebuffer();
  std::uint32_t showmode = params->matchdisplay.showmode;
  EXPECT_EQ(showmode, expectshowmode);
  EXPECT_EQ(std::string(params->indexname), index);
  EXPECT_EQ(params->leastlength, leastlength);
  // Taken from the record before it is released; the match lines are checked afterwards and depend
  // on showmode and query.
  bool query = params->numofqueryfiles > 0;
  EXPECT_EQ(freesearchparameters(*params), 0);

  Virtualtree db, sq;
  initvirtualtree(db);
  initvirtualtree(sq);
  EXPECT_EQ(mapvirtualtree(db, (dir / index).c_str(), TISTAB | DESTAB | SSPTAB), 0);
  EXPECT_EQ(mapvirtualtree(sq, (dir / second).c_str(), TISTAB | DESTAB | SSPTAB), 0);
  const Multiseq &m1 = db.multiseq, &m2 = sq.multiseq;
  std::uint32_t alphasize = db.alpha.mapsize;
  bool absolute = (showmode & SHOWABSOLUTE) != 0;
  // A relative position takes two words, sequence number and offset, and an absolute one takes
  // one, hence 9 or 7. Score and identity add one column each unless switched off: a default line
  // has 9 + 1 + 1 = 11 words, the short form 7.
  std::size_t columns = (absolute ? 7U : 9U) + ((showmode & SHOWNOSCORE) ? 0U : 1U) +
                        ((showmode & SHOWNOIDENTITY) ? 0U : 1U);
  // One match line; a failed assertion ends the check of that line only.
  auto checkline = [&](const std::string &line) {
    SCOPED_TRACE(line);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Asserted before the words are read by index, so that the steps below cannot run past the end
    // of w.
    ASSERT_EQ(w.size(), columns);
    std::size_t at = 0;
    std::uint32_t len1 = std::stoul(w[at++]), pos1, pos2;
    // Consumes one or two words and moves at forward, so it has to be called exactly where a
    // position stands in the line. A relative position is turned into an absolute one by adding
    // the start of its sequence.
    auto position = [&](const Multiseq &ms) {
      if (absolute) {
        return static_cast<std::uint32_t>(std::stoul(w[at++]));
      }
      std::uint32_t seqnum = std::stoul(w[at++]), relpos = std::stoul(w[at++]), start = 0;
      EXPECT_EQ(getsequencestart(ms, seqnum, &start), 0);
      EXPECT_LE(relpos + 0ULL, getsequencelength(ms, seqnum) + 0ULL);
      return start + relpos;
    };
    pos1 = position(m1);
    char mode = w[at++][0];
    std::uint32_t len2 = std::stoul(w[at++]);
    pos2 = position(m2);
    long distance = std::stol(w[at++]);
    ASSERT_LE(pos1 + len1 + 0ULL, m1.totallength + 0ULL);
    ASSERT_LE(pos2 + len2 + 0ULL, m2.totallength + 0ULL);
    // An edit match can have two different lengths; the shorter one has to reach the least length.
    ASSERT_GE(std::min(len1, len2), leastlength);
    const std::uint8_t *u = m1.tistab + pos1, *v = m2.tistab + pos2;
    if (!query) {
      // Within one index a pair is reported with its smaller position first. A direct match at
      // equal positions would be a substring matched with itself, but a palindromic one is real
      // there: ACGT is its own reverse complement.
      EXPECT_TRUE(mode == 'P' ? pos1 <= pos2 : pos1 < pos2);
    }
    if (mode == 'P') {
      ASSERT_EQ(len1, len2);
      ASSERT_EQ(distance, 0);
      for (std::uint32_t i = 0; i < len1; i++) {
        ASSERT_LT(v[len2 - 1 - i], 4);
        // Codes 0 and 3 are complements, as are 1 and 2, and v is read backwards: with length 4,
        // u[0] is compared with v[3]. The assertion before it keeps wildcards and separators out
        // of the subtraction.
        ASSERT_EQ(u[i], 3 - v[len2 - 1 - i]) << "at " << i;
      }
      counts.palindromic++;
      return;
    }
    ASSERT_EQ(mode, 'D');
    // The sign of the distance tells the kind of match: 0 is exact, -2 means two mismatches
    // without gaps, and 2 means edit distance two.
    if (distance == 0) {
      ASSERT_EQ(len1, len2);
      for (std::uint32_t i = 0; i < len1; i++) {
        ASSERT_LT(u[i], alphasize);
        ASSERT_EQ(u[i], v[i]) << "at " << i;
      }
      // Maximal: no equal regular symbol on either side.
      if (pos1 > 0 && pos2 > 0) {
        // Equal wildcards or separators on both sides do not make a match extendable, hence the
        // test against alphasize. The condition above keeps u[-1] and v[-1] inside the tables.
        EXPECT_FALSE(u[-1] == v[-1] && u[-1] < alphasize);
      }
      if (pos1 + len1 < m1.totallength && pos2 + len2 < m2.totallength) {
        EXPECT_FALSE(u[len1] == v[len2] && u[len1] < alphasize);
      }
      counts.exact++;
    } else if (distance < 0) {
      ASSERT_EQ(len1, len2);
      long mismatches = 0;
      for (std::uint32_t i = 0; i < len1; i++) {
        // A position with the same wildcard on both sides still counts as a mismatch.
        mismatches += (u[i] != v[i] || u[i] >= alphasize) ? 1 : 0;
      }
      EXPECT_EQ(mismatches, -distance);
      counts.hamming++;
    } else {
      EXPECT_EQ(plaindistance(u, len1, v, len2, alphasize) + 0L, distance);
      counts.edit++;
    }
  };
  while (std::getline(lines, line)) {
    if (line.rfind("#", 0) != 0) {
      checkline(line);
    }
  }
  EXPECT_EQ(freevirtualtree(sq), 0);
  EXPECT_EQ(freevirtualtree(db), 0);
  return counts;
}

struct Writercase {
  const char *name;
  const char *options;  // written before the index name
  bool queryindex;      // -q names the index of b.fa
  std::uint32_t showmode;
  std::uint32_t leastlength;
};

TEST(Mkmatches, MatchesAreRealAndTheArgumentsLineParses) {
  auto dir = scratch();
  slice(dir, "fasta/H_pylori26695_Bslice.fasta", "a.fa", 9000);
  slice(dir, "fasta/H_pyloriJ99_Bslice.fasta", "b.fa", 9000);
  ASSERT_EQ(runin(dir, bin + "/mkindex -indexname ia a.fa"), 0);
  ASSERT_EQ(runin(dir, bin + "/mkindex -indexname ib b.fa"), 0);
  const Writercase cases[] = {
      {"self exact", "-l 14", false, SHOWDIRECT, 14},
      {"query files, edits", "-q b.fa -l 20 -e 3", false, SHOWDIRECT, 20},
      {"query files, hamming, short columns",
       "-q b.fa -l 20 -h 2 -absolute -noscore -noidentity -largeheading Big_one -smallheading s",
       false, SHOWDIRECT | SHOWABSOLUTE | SHOWNOSCORE | SHOWNOIDENTITY, 20},
      {"query index, both strands", "-q ib -d -p -l 12 -noscore", true,
       SHOWDIRECT | SHOWPALINDROMIC | SHOWNOSCORE, 12},
      {"self palindromic with edits", "-p -l 10 -e 2 -order 1", false, SHOWPALINDROMIC, 10},
  };
  // Every case overwrites out.txt, so the check after the loop sees the output of the last one.
  for (const Writercase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(runin(dir, bin + "/mkmatches " + c.options + " -o out.txt ia"), 0);
    bool query = std::string(c.options).find("-q") != std::string::npos;
    // The index ib was built from b.fa, so it supplies the symbols and positions also when the
    // options name the file itself.
    Counts n = checkmatchfile(dir, "out.txt", "ia", query ? "ib" : "ia", c.showmode, c.leastlength);
    bool palindromiconly = std::string(c.options).find("-d") == std::string::npos &&
                           std::string(c.options).find("-p") != std::string::npos;
    if (!palindromiconly) {
      EXPECT_GT(n.exact, 0);
    }
    // Palindromic matches must have distance 0 even under -e, so the case with -p alone yields no
    // edit matches.
    if (std::string(c.options).find("-e") != std::string::npos && !palindromiconly) {
      EXPECT_GT(n.edit, 0);
    }
    if (std::string(c.options).find("-h") != std::string::npos) {
      EXPECT_GT(n.hamming, 0);
    }
    if (std::string(c.options).find("-p") != std::string::npos) {
      EXPECT_GT(n.palindromic, 0);
    }
  }
  std::string text = readfile(dir / "out.txt");
  EXPECT_EQ(text.rfind("# args=-p -l 10 -e 2 ia\n", 0), 0U) << text.substr(0, 80);
}

TEST(Mkmatches, HeadingsOrderAndLimit) {
  auto dir = scratch();
  slice(dir, "fasta/H_pylori26695_Bslice.fasta", "a.fa", 9000);
  slice(dir, "fasta/H_pyloriJ99_Bslice.fasta", "b.fa", 9000);
  ASSERT_EQ(runin(dir, bin + "/mkindex -indexname ia a.fa"), 0);
  ASSERT_EQ(runin(dir, bin + "/mkmatches -q b.fa -l 30 -largeheading A_b -smallheading c "
                             "-order 1 -maxmatches 3 ia > out.txt"),
            0);
  std::istringstream lines(readfile(dir / "out.txt"));
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  // Three heading lines plus the three matches that -maxmatches lets through.
  ASSERT_EQ(all.size(), 6U);
  // The written line names -d although it was not given, and leaves out the headings, the order
  // and the limit.
  EXPECT_EQ(all[0], "# args=-q b.fa -d -l 30 ia");
  // An underscore in the option stands for a space in the heading.
  EXPECT_EQ(all[1], "# largeheading=A b");
  EXPECT_EQ(all[2], "# smallheading=c");
  // Ordered by position1: the relative positions (single sequence) ascend.
  auto relpos1 = [](const std::string &l) {
    std::istringstream w(l);
    unsigned long len, seq, rel;
    w >> len >> seq >> rel;
    return rel;
  };
  EXPECT_LE(relpos1(all[3]), relpos1(all[4]));
  EXPECT_LE(relpos1(all[4]), relpos1(all[5]));
}

TEST(Mkmatches, RefusesWithUsage) {
  auto dir = scratch();
  EXPECT_EQ(runin(dir, bin + "/mkmatches > out.txt 2> err.txt"), 1);
  EXPECT_EQ(readfile(dir / "err.txt").rfind("Usage: ", 0), 0U);
  EXPECT_EQ(runin(dir, bin + "/mkmatches -help > out.txt 2> err.txt"), 0);
  EXPECT_NE(readfile(dir / "out.txt").find("-q file..."), std::string::npos);
  EXPECT_EQ(runin(dir, bin + "/mkmatches -l 0 idx 2> err.txt"), 1);
  // The index does not exist, yet the message must be about the options: they are checked before
  // the index is opened.
  EXPECT_EQ(runin(dir, bin + "/mkmatches -h 1 -e 1 nosuchindex 2> err.txt"), 1);
  EXPECT_NE(readfile(dir / "err.txt").find("exclude each other"), std::string::npos);
  EXPECT_EQ(runin(dir, bin + "/mkmatches nosuchindex > out.txt 2> err.txt"), 1);
  // A missing index must be noticed before the first heading is written, so standard output stays
  // empty.
  EXPECT_EQ(readfile(dir / "out.txt"), "");
  EXPECT_NE(readfile(dir / "err.txt").find("nosuchindex"), std::string::npos);
}

}  // namespace
