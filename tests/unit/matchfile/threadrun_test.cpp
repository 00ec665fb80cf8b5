// Threading end to end on real matches between slices of two H. pylori
// strains: the chains that ostrelin writes without -thread and the
// supermatches it writes with -thread must agree, and each supermatch's
// distance must equal the matches' own distances plus a plain dynamic
// programme over the gap stretches, read here straight from the FASTA text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testpaths.hpp"
#include "unit/support/testsupport.hpp"

using namespace ostrelin::engine;

namespace {

// The sequences of a FASTA file, in lower case, one string per record.
std::vector<std::string> fastarecords(const std::string &text) {
  std::vector<std::string> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '>') {
      records.emplace_back();
    } else if (!records.empty()) {
      for (char c : line) {
        if (c != '\r') records.back() += static_cast<char>(std::tolower(c));
      }
    }
  }
  return records;
}

// The edit distance of two DNA texts; anything but acgt matches nothing.
std::uint32_t plaindistance(const std::string &u, const std::string &v) {
  return ostrelin::engine::plaindistance<char>(u, v, [](char a, char b) {
    return a == b && (a == 'a' || a == 'c' || a == 'g' || a == 't');
  });
}

struct Line {
  std::uint32_t length1, seqnum1, relpos1, length2, seqnum2, relpos2;
  long distance;
};

Line parseline(const std::string &text) {
  std::istringstream w(text);
  Line l{};
  std::string mode;
  double evalue;
  w >> l.length1 >> l.seqnum1 >> l.relpos1 >> mode >> l.length2 >> l.seqnum2 >> l.relpos2 >>
      l.distance >> evalue;
  return l;
}

// Chains as written without -thread: each a list of match lines.
std::vector<std::vector<Line>> parsechains(const std::string &text) {
  std::vector<std::vector<Line>> chains;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("# chain ", 0) == 0) {
      chains.emplace_back();
    } else if (!line.empty() && line[0] != '#') {
      chains.back().push_back(parseline(line));
    }
  }
  return chains;
}

std::vector<Line> parsesupermatches(const std::string &text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') lines.push_back(parseline(line));
  }
  return lines;
}

TEST(Threadrun, SupermatchDistancesAgainstAPlainDynamicProgramme) {
  auto dir = std::filesystem::path(OSTRELIN_BINARY_DIR) / "matchfile-scratch" / "threadrun";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string bin = OSTRELIN_BINARY_DIR, data = OSTRELIN_DATA_DIR;
  ASSERT_EQ(runin(dir, "head -n 100 " + data + "/fasta/H_pylori26695_Bslice.fasta > a.fa && " +
                           "head -n 100 " + data + "/fasta/H_pyloriJ99_Bslice.fasta > b.fa && " +
                           bin + "/mkindex -indexname a a.fa && " + bin +
                           "/mkmatches -q b.fa -l 20 -e 2 a > m.txt"),
            0);
  std::string db = fastarecords(readfile(dir / "a.fa")).at(0);
  std::string query = fastarecords(readfile(dir / "b.fa")).at(0);
  for (const char *kind : {"-global", "-local 300"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(runin(dir, bin + "/ostrelin " + kind + " m.txt > chains.txt"), 0);
    ASSERT_EQ(runin(dir, bin + "/ostrelin " + kind + " -thread m.txt > thread.txt"), 0);
    auto chains = parsechains(readfile(dir / "chains.txt"));
    auto supermatches = parsesupermatches(readfile(dir / "thread.txt"));
    ASSERT_EQ(chains.size(), supermatches.size());
    ASSERT_FALSE(chains.empty());
    std::size_t gaps = 0;
    for (std::size_t c = 0; c < chains.size(); c++) {
      const std::vector<Line> &chain = chains[c];
      const Line &s = supermatches[c];
      long expected = 0;
      for (std::size_t i = 0; i < chain.size(); i++) {
        expected += std::labs(chain[i].distance);
        if (i > 0) {
          const Line &p = chain[i - 1], &n = chain[i];
          std::uint32_t e1 = p.relpos1 + p.length1, e2 = p.relpos2 + p.length2;
          ASSERT_GE(n.relpos1, e1);
          ASSERT_GE(n.relpos2, e2);
          expected +=
              plaindistance(db.substr(e1, n.relpos1 - e1), query.substr(e2, n.relpos2 - e2));
          gaps++;
        }
      }
      if (chain.size() == 1) {
        expected = chain[0].distance;  // written as it is
      }
      EXPECT_EQ(s.distance, expected) << "chain " << c;
      EXPECT_EQ(s.relpos1, chain.front().relpos1);
      EXPECT_EQ(s.relpos2, chain.front().relpos2);
      EXPECT_EQ(s.length1, chain.back().relpos1 + chain.back().length1 - chain.front().relpos1);
      EXPECT_EQ(s.length2, chain.back().relpos2 + chain.back().length2 - chain.front().relpos2);
    }
    EXPECT_GT(gaps, 50U);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
