// The codon translation tables behind -dnavsprot.
#include "searchopt/transtable.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/error.hpp"

using namespace ostrelin::engine;

namespace {

// Checks the codon translation tables from three sides: which table numbers are accepted, what the
// tables hold, and how the help text lists them. Table contents are reached through findtranstable
// and read at the place codonindex computes, so expectations can name a codon instead of a bare
// offset. Refusals are compared with the full text in the error buffer, not just the return code.
TEST(Transtable, Checktransnum) {
  for (unsigned long number : {1UL, 2UL, 6UL, 9UL, 11UL, 16UL, 21UL, 23UL}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(checktransnum(number), 0);
  }
  // 4294967296 is 2^32: cut to 32 bits it would become 0, which is refused as well, so only the
  // number in the message shows that the full value was looked at.
  for (unsigned long number : {0UL, 7UL, 8UL, 17UL, 18UL, 19UL, 20UL, 24UL, 4294967296UL}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(checktransnum(number), -1);
    EXPECT_EQ(std::string(errormessagebuffer()),
              "illegal translation table number " + std::to_string(number) +
                  ": must be number in the range [1,23] except for 7, 8, 17, 18, 19 and 20");
  }
}

// Codon index with T, C, A, G order at each position.
int codonindex(const char *codon) {
  auto base = [](char c) { return static_cast<int>(std::strchr("TCAG", c) - "TCAG"); };
  // ATG gives 2 * 16 + 0 * 4 + 3 = 35. Letters must be upper case T, C, A or G, since strchr finds
  // no others.
  return base(codon[0]) * 16 + base(codon[1]) * 4 + base(codon[2]);
}

TEST(Transtable, TablesOfTheStandard) {
  std::uint32_t n;
  const Transtable *tables = transtables(&n);
  // The numbers 1 to 23 without the six excluded ones leave 17 tables.
  ASSERT_EQ(n, 17U);
  for (std::uint32_t t = 0; t < n; t++) {
    SCOPED_TRACE(tables[t].number);
    EXPECT_EQ(std::strlen(tables[t].aminoacids), 64U);
    EXPECT_EQ(std::strlen(tables[t].startcodons), 64U);
    EXPECT_EQ(findtranstable(tables[t].number), tables + t);
    EXPECT_EQ(tables[t].aminoacids[codonindex("TGG")] == 'W', true);
    if (t > 0) {
      EXPECT_LT(tables[t - 1].number, tables[t].number);
    }
  }
  const Transtable *standard = findtranstable(1);
  EXPECT_EQ(standard->aminoacids[codonindex("ATG")], 'M');
  EXPECT_EQ(standard->aminoacids[codonindex("TAA")], '*');
  EXPECT_EQ(standard->aminoacids[codonindex("TGA")], '*');
  EXPECT_EQ(standard->aminoacids[codonindex("GGG")], 'G');
  EXPECT_EQ(standard->startcodons[codonindex("ATG")], 'M');
  EXPECT_EQ(standard->startcodons[codonindex("CTG")], 'M');
  // the vertebrate mitochondrial code reads TGA as W and AGA as a stop
  const Transtable *mito = findtranstable(2);
  EXPECT_EQ(mito->aminoacids[codonindex("TGA")], 'W');
  EXPECT_EQ(mito->aminoacids[codonindex("AGA")], '*');
  EXPECT_EQ(findtranstable(7), nullptr);
  EXPECT_EQ(findtranstable(24), nullptr);
}

TEST(Transtable, Help) {
  char buffer[1023];
  transnumhelp(buffer, sizeof(buffer));
  std::string help = buffer;
  EXPECT_EQ(help.rfind("perform six frame translation\nspecify codon translation table by a "
                       "number in the range [1,23] except for 7, 8, 17, 18, 19 and 20; (default "
                       "is 1):\n 1 Standard\n 2 Vertebrate Mitochondrial\n",
                       0),
            0U);
  EXPECT_NE(help.find("\n 9 Echinoderm Mitochondrial\n10 Euplotid Nuclear\n"), std::string::npos);
  EXPECT_TRUE(help.ends_with("\n23 Thraustochytrium Mitochondrial"));
  // A text that does not fit ends the process, so the call runs in a child that must exit with
  // code 1.
  EXPECT_EXIT(
      {
        char small[1023];
        transnumhelp(small, 100);
      },
      testing::ExitedWithCode(1), "sizehelp = [0-9]+ >= 100 = maxsize");
}

}  // namespace
