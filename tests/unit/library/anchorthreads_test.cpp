// PAF read in ranges on several threads: the set (sequences in order of first
// appearance, anchors with their lines, texts and CIGARs) and the message of
// the first fault are those of one thread, wherever the ranges are cut. Kept
// beside the library's thread tests so that the tsan preset runs it under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ostrelin/anchors.hpp"

namespace {

// PAF lines over a few targets and many queries whose names first appear
// late, with CIGARs, scores, blank lines and carriage returns here and there.
std::string randompaf(std::mt19937 &rng, int lines) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::string text;
  for (int i = 0; i < lines; i++) {
    const int roll = pick(rng);
    if (roll < 3) {
      text += roll == 0 ? "\n" : "  \t\n";
      continue;
    }
    const int query = pick(rng) < 50 ? pick(rng) % 4 : i / 7;
    const int target = pick(rng) % 3;
    const unsigned start = static_cast<unsigned>(pick(rng)) * 37 + 5;
    const unsigned length = static_cast<unsigned>(pick(rng)) + 12;
    char line[256];
    std::snprintf(line, sizeof line, "q%d\t90000\t%u\t%u\t%c\tt%d\t50000\t%u\t%u\t%u\t%u\t60",
                  query, start, start + length, pick(rng) < 30 ? '-' : '+', target, start + 9,
                  start + 9 + length, length - 3, length);
    text += line;
    if (roll < 20) {
      text += "\tcg:Z:" + std::to_string(length - 2) + "M2D2I";
    }
    if (roll % 5 == 0) {
      text += "\tAS:i:" + std::to_string(roll);
    }
    text += roll % 11 == 0 ? "\r\n" : "\n";
  }
  return text;
}

struct Reading {
  int rc = 0;
  std::string message;
  ostrelin::Anchorset set;
};

Reading readwith(const std::string &text, unsigned threads, std::size_t rangebytes) {
  ostrelin::Readoptions options;
  options.from = ostrelin::Anchorformat::PAF;
  options.threads = threads;
  options.rangebytes = rangebytes;
  Reading reading;
  reading.rc = ostrelin::readanchortext(text, "in.paf", options, reading.set, reading.message);
  return reading;
}

void expectsame(const Reading &one, const Reading &many) {
  ASSERT_EQ(many.rc, one.rc);
  EXPECT_EQ(many.message, one.message);
  if (one.rc != 0) {
    return;
  }
  ASSERT_EQ(many.set.targets.size(), one.set.targets.size());
  ASSERT_EQ(many.set.queries.size(), one.set.queries.size());
  for (int d = 0; d < 2; d++) {
    const auto &a = d == 0 ? one.set.targets : one.set.queries;
    const auto &b = d == 0 ? many.set.targets : many.set.queries;
    for (std::size_t i = 0; i < a.size(); i++) {
      EXPECT_EQ(b[i].name, a[i].name);
      EXPECT_EQ(b[i].length, a[i].length);
      EXPECT_EQ(b[i].lengthknown, a[i].lengthknown);
    }
  }
  ASSERT_EQ(many.set.anchors.size(), one.set.anchors.size());
  for (std::size_t i = 0; i < one.set.anchors.size(); i++) {
    SCOPED_TRACE(i);
    const ostrelin::Anchor &a = one.set.anchors[i], &b = many.set.anchors[i];
    EXPECT_EQ(b.target, a.target);
    EXPECT_EQ(b.query, a.query);
    EXPECT_EQ(b.reverse, a.reverse);
    EXPECT_EQ(b.tstart, a.tstart);
    EXPECT_EQ(b.tend, a.tend);
    EXPECT_EQ(b.qstart, a.qstart);
    EXPECT_EQ(b.qend, a.qend);
    EXPECT_EQ(b.matches, a.matches);
    EXPECT_EQ(b.score, a.score);
    EXPECT_EQ(b.lineno, a.lineno);
    EXPECT_EQ(b.textoffset, a.textoffset);
    EXPECT_EQ(b.textlength, a.textlength);
    EXPECT_EQ(ostrelin::anchorcigar(many.set, b), ostrelin::anchorcigar(one.set, a));
  }
}

TEST(Anchorthreads, RangesReadAsOneThread) {
  std::mt19937 rng(515);
  for (int round = 0; round < 12; round++) {
    const std::string text = randompaf(rng, 200 + round * 40);
    const Reading one = readwith(text, 1, 1);
    ASSERT_EQ(one.rc, 0) << one.message;
    for (const unsigned threads : {2u, 3u, 7u}) {
      for (const std::size_t rangebytes : {std::size_t{1}, std::size_t{900}, text.size() / 2}) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << threads << " threads, "
                                        << rangebytes << " bytes a range");
        expectsame(one, readwith(text, threads, rangebytes));
      }
    }
  }
}

// A fault in any range, early or late, and a length that differs from one
// given in an earlier range: the first fault of the input, named as one
// thread names it.
TEST(Anchorthreads, TheFirstFaultAsOneThreadSaysIt) {
  std::mt19937 rng(99);
  const std::string text = randompaf(rng, 400);
  const std::string good = "q1\t90000\t10\t30\t+\tt0\t50000\t10\t30\t20\t20\t60\n";
  struct Case {
    const char *name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"bad position, late", text + "q1\t90000\t10\t3x\t+\tt0\t50000\t10\t30\t20\t20\t60\n"},
      {"bad position, early and late",
       good + "q1\t90000\t1\t2\t+\tt0\t50000\t10\t30\t20\t20\t6o\n" + text +
           "q1\t90000\t10\t3x\t+\tt0\t50000\t10\t30\t20\t20\t60\n"},
      {"query length differs in a later range",
       text + good + text + "q1\t90001\t10\t30\t+\tt0\t50000\t10\t30\t20\t20\t60\n" + good},
      {"target length differs in a later range",
       good + text + "q1\t90000\t10\t30\t+\tt0\t49999\t10\t30\t20\t20\t60\n"},
      {"a query's only length in a later range differs",
       "qx\t100\t10\t30\t+\tt0\t50000\t10\t30\t20\t20\t60\n" + text + text +
           "qx\t101\t10\t30\t+\tt0\t50000\t10\t30\t20\t20\t60\n"},
      {"a target's only length in a later range differs",
       "q1\t90000\t10\t30\t+\ttx\t100\t10\t30\t20\t20\t60\n" + text + text +
           "q1\t90000\t10\t30\t+\ttx\t99\t10\t30\t20\t20\t60\n"},
      {"end beyond the length", text + "q9\t90000\t10\t30\t+\tt0\t50000\t10\t50001\t20\t20\t60\n"},
      {"too few columns, mid-way", text + "q1\t90000\t10\n" + text},
  };
  for (const Case &c : cases) {
    const Reading one = readwith(c.text, 1, 1);
    ASSERT_EQ(one.rc, -1) << c.name;
    for (const unsigned threads : {2u, 4u}) {
      for (const std::size_t rangebytes : {std::size_t{1}, std::size_t{3000}}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads, " << rangebytes
                                        << " bytes a range");
        expectsame(one, readwith(c.text, threads, rangebytes));
      }
    }
  }
}

}  // namespace
