// The fields of a match line against the C library: every token read as an
// integer must give strtol's verdict and value (clamped), as a double strtod's
// (bit for bit), and the passes that skip a double the same verdict (and
// whether the value is 0). Hand-picked tokens at the edges of the fast forms,
// then seeded random tokens from an alphabet that builds numbers and near
// misses.
#include "matchfile/matchline.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace ostrelin::engine;

namespace {

// strtol on the token alone, as the reader sees it: no conversion is false.
void checktoken(const std::string &token, std::size_t blanks);

bool referenceinteger(const std::string &token, long *value) {
  char *rest = nullptr;
  errno = 0;
  *value = std::strtol(token.c_str(), &rest, 10);
  return rest != token.c_str();
}

bool referencedouble(const std::string &token, double *value) {
  char *rest = nullptr;
  *value = std::strtod(token.c_str(), &rest);
  return rest != token.c_str();
}

// The token after `blanks` blanks and followed by more blanks and a last
// token, in a buffer whose end is a terminator, as a line hands it to the
// reader. Lines of up to 127 bytes are split at once, longer ones read byte
// by byte.
struct Line {
  std::string text;
  Line(const std::string &token, std::size_t blanks)
      : text(std::string(blanks, ' ') + token + "    7") {}
  Matchlinetokens tokens() const { return Matchlinetokens(text.c_str(), text.size()); }
};

void checktoken(const std::string &token) {
  for (const std::size_t blanks :
       {std::size_t{0}, std::size_t{3}, std::size_t{60}, std::size_t{130}}) {
    checktoken(token, blanks);
  }
}

void checktoken(const std::string &token, std::size_t blanks) {
  SCOPED_TRACE("token \"" + token + "\" after " + std::to_string(blanks) + " blanks");
  const Line line(token, blanks);
  long expectedinteger;
  const bool integerok = referenceinteger(token, &expectedinteger);
  {
    Matchlinetokens tokens = line.tokens();
    long value = 0;
    ASSERT_EQ(tokens.readinteger(&value), integerok);
    if (integerok) {
      EXPECT_EQ(value, expectedinteger);
    }
    ASSERT_TRUE(tokens.readinteger(&value));  // the next token is found after it
    EXPECT_EQ(value, 7);
  }
  double expecteddouble;
  const bool doubleok = referencedouble(token, &expecteddouble);
  {
    Matchlinetokens tokens = line.tokens();
    double value = 0.0;
    ASSERT_EQ(tokens.readdouble(&value), doubleok);
    if (doubleok) {
      if (std::isnan(expecteddouble)) {
        EXPECT_TRUE(std::isnan(value));
      } else {
        EXPECT_EQ(std::memcmp(&value, &expecteddouble, sizeof value), 0)
            << value << " against " << expecteddouble;
      }
    }
  }
  {
    Matchlinetokens tokens = line.tokens();
    bool zero = false;
    ASSERT_EQ(tokens.skipdouble(&zero), doubleok);
    if (doubleok) {
      EXPECT_EQ(zero, expecteddouble == 0.0);
    }
    long next;
    ASSERT_TRUE(tokens.readinteger(&next));
    EXPECT_EQ(next, 7);
  }
  {
    Matchlinetokens tokens = line.tokens();
    ASSERT_EQ(tokens.skipdouble(), doubleok);
  }
}

TEST(Matchline, TokensAtTheEdgesOfTheFastFormsReadAsTheCLibraryReadsThem) {
  const std::vector<std::string> tokens = {"0",
                                           "7",
                                           "42",
                                           "123456789012345678",
                                           "1234567890123456789",
                                           "99999999999999999999999",
                                           "-5",
                                           "+5",
                                           "+-5",
                                           "-",
                                           "+",
                                           "12abc",
                                           "12\t",
                                           "\t12",
                                           "x12",
                                           "000000000000000000000012",
                                           "1.28e+01",
                                           "1.22e-05",
                                           "1.00e-22",
                                           "9.99e-23",
                                           "1.00e+22",
                                           "5.00e+23",
                                           "0.00e+00",
                                           "1.5e",
                                           "1.5e+",
                                           "1.5ex",
                                           "1.5e+1234",
                                           "1.5e-999",
                                           "1e-400",
                                           "1e400",
                                           ".5",
                                           "5.",
                                           ".",
                                           "100.00",
                                           "0.00",
                                           "00.00",
                                           "1.2.3",
                                           "9007199254740993",
                                           "9007199254740993e-3",
                                           "0x1p3",
                                           "0X10",
                                           "1x",
                                           "1p3",
                                           "inf",
                                           "-inf",
                                           "nan",
                                           "INFINITY",
                                           "-0.0",
                                           "+1.5",
                                           "1234567890.123456789",
                                           "12345678901234567890e-5",
                                           "4.9e-324",
                                           "2.2250738585072014e-308",
                                           "1.7976931348623157e+308",
                                           "1e-0",
                                           "3.0E2",
                                           "100.00junk"};
  for (const auto &token : tokens) {
    checktoken(token);
  }
}

TEST(Matchline, SeededRandomTokensReadAsTheCLibraryReadsThem) {
  std::mt19937 rng(20261215);
  const std::string alphabet = "0123456789012345678901234567890123456789..ee+-xp\tin";
  for (int round = 0; round < 50000; round++) {
    std::string token;
    const int length = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < length; i++) {
      token += alphabet[rng() % alphabet.size()];
    }
    checktoken(token);
    if (HasFatalFailure()) {
      return;
    }
  }
}

// More tokens than a split line holds at once: the rest are read from the
// end of the last split one, in lines that are split and lines that are not.
TEST(Matchline, TokensBeyondTheFirstTwelveFollowInOrder) {
  for (const std::size_t blanks : {std::size_t{1}, std::size_t{5}}) {
    std::string text;
    for (int i = 1; i <= 20; i++) {
      text += std::string(blanks, ' ') + std::to_string(i * 7);
    }
    SCOPED_TRACE(text);
    Matchlinetokens tokens(text.c_str(), text.size());
    for (int i = 1; i <= 20; i++) {
      long value = 0;
      ASSERT_TRUE(tokens.readinteger(&value));
      EXPECT_EQ(value, i * 7);
    }
    long value;
    EXPECT_FALSE(tokens.readinteger(&value));
  }
}

TEST(Matchline, TokensAreSeparatedBySpacesOnlyAndRunsOfThemAreOne) {
  const std::string text = "1        22 333\t4 " + std::string(40, ' ') + "5e1 6";
  Matchlinetokens tokens(text.c_str(), text.size());
  long a, b, c, d;
  double e;
  ASSERT_TRUE(tokens.readinteger(&a) && tokens.readinteger(&b) && tokens.readinteger(&c) &&
              tokens.readinteger(&d) && tokens.readdouble(&e));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 22);
  EXPECT_EQ(c, 333);  // "333\t4" is one token
  EXPECT_EQ(d, 5);    // the token "5e1" read as an integer
  EXPECT_EQ(e, 6.0);
  char mode;
  EXPECT_FALSE(tokens.readcharacter(&mode));  // nothing left
}

}  // namespace
