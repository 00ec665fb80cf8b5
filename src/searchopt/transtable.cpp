/*
 * Keeps the genetic codes as one constant array and answers three needs from it: looking a code up
 * by number, refusing an unsupported number with a message, and composing the option's help text.
 * A number reaches its entry through a slot array, because the numbering has gaps while the list
 * is dense. The number check goes through the same lookup, so a number is accepted exactly when a
 * table can be returned for it. Nothing here changes after start-up, so calls may come in any
 * order.
 */
#include "searchopt/transtable.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "runtime/error.hpp"

namespace ostrelin::engine {

namespace {

// Base order of the codon index: T, C, A, G for each of the three positions.
//        TTTTTTTTTTTTTTTTCCCCCCCCCCCCCCCCAAAAAAAAAAAAAAAAGGGGGGGGGGGGGGGG
//        TTTTCCCCAAAAGGGGTTTTCCCCAAAAGGGGTTTTCCCCAAAAGGGGTTTTCCCCAAAAGGGG
//        TCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAGTCAG
const Transtable transtablelist[] = {
    {1, "Standard", "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M---------------M---------------M----------------------------"},
    {2, "Vertebrate Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG",
     "--------------------------------MMMM---------------M------------"},
    {3, "Yeast Mitochondrial", "FFLLSSSSYY**CCWWTTTTPPPPHHQQRRRRIIMMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------------------------------MM---------------M------------"},
    {4,
     "Mold Mitochondrial; Protozoan Mitochondrial; Coelenterate Mitochondrial; Mycoplasma; "
     "Spiroplasma",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--MM---------------M------------MMMM---------------M------------"},
    {5, "Invertebrate Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSSSVVVVAAAADDEEGGGG",
     "---M----------------------------MMMM---------------M------------"},
    {6, "Ciliate Nuclear; Dasycladacean Nuclear; Hexamita Nuclear",
     "FFLLSSSSYYQQCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {9, "Echinoderm Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M---------------M------------"},
    {10, "Euplotid Nuclear", "FFLLSSSSYY**CCCWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {11, "Bacterial", "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M---------------M------------MMMM---------------M------------"},
    {12, "Alternative Yeast Nuclear",
     "FFLLSSSSYY**CC*WLLLSPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-------------------M---------------M----------------------------"},
    {13, "Ascidian Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSGGVVVVAAAADDEEGGGG",
     "---M------------------------------MM---------------M------------"},
    {14, "Flatworm Mitochondrial",
     "FFLLSSSSYYY*CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {15, "Blepharisma Macronuclear",
     "FFLLSSSSYY*QCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {16, "Chlorophycean Mitochondrial",
     "FFLLSSSSYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {21, "Trematode Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M---------------M------------"},
    {22, "Scenedesmus Obliquus Mitochondrial",
     "FFLLSS*SYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {23, "Thraustochytrium Mitochondrial",
     "FF*LSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------------------------M--M---------------M------------"},
};

// Taken from the array itself, 17 entries now, so the help loop and the reported count follow the
// list. The slot numbers below do not: inserting an entry in the middle shifts the index of each
// later one, and transnumslot must be adjusted with it.
constexpr std::uint32_t NUMOFTRANSTABLES = static_cast<std::uint32_t>(std::size(transtablelist));

// Slot n holds the index of table n in the list, or -1 for the numbers that
// the standard does not define (0, 7, 8, 17..20).
constexpr int transnumslot[MAXTRANSNUM + 1] = {-1, 0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,
                                               9,  10, 11, 12, 13, -1, -1, -1, -1, 14, 15, 16};

}  // namespace

// The result points at the static array, so the caller must not free it. Position and table number
// differ after the first gap: index 6 holds table 9.
const Transtable *transtables(std::uint32_t *numoftables) {
  *numoftables = NUMOFTRANSTABLES;
  return transtablelist;
}

const Transtable *findtranstable(unsigned long number) {
  // The range test must come first, since it keeps the slot array from being read past index 23.
  // For example, 24 stops here, 17 reads slot -1 and also gives null, and 9 reads slot 6 and
  // passes.
  if (number > MAXTRANSNUM || transnumslot[number] < 0) {
    return nullptr;
  }
  return transtablelist + transnumslot[number];
}

int checktransnum(unsigned long number) {
  if (findtranstable(number) == nullptr) {
    // The upper bound follows MAXTRANSNUM, but the excepted numbers are literal text, here and
    // again in the help header, so both must be edited when a table is added.
    return reporterror(-1,
                       "illegal translation table number %lu: must be number in the range "
                       "[1,%lu] except for 7, 8, 17, 18, 19 and 20",
                       number, static_cast<unsigned long>(MAXTRANSNUM));
  }
  return 0;
}

void transnumhelp(char *buffer, std::uint32_t maxsize) {
  // Built into a scratch area first so that an overflow is measured, not
  // written past the caller's buffer.
  char scratch[4096];
  // The running length leaves out the terminating zero, so each later piece starts on that zero
  // and overwrites it. The whole text must stay below the scratch size, because the remaining
  // space is computed as an unsigned difference.
  int sizehelp = std::snprintf(scratch, sizeof(scratch),
                               "perform six frame translation\nspecify codon translation table by "
                               "a number in the range [1,%lu] except for 7, 8, 17, 18, 19 and "
                               "20; (default is %lu):\n",
                               static_cast<unsigned long>(MAXTRANSNUM),
                               static_cast<unsigned long>(DEFAULTTRANSNUM));
  for (std::uint32_t t = 0; t < NUMOFTRANSTABLES; t++) {
    // The width of 2 aligns one-digit numbers with two-digit ones. The last entry, t = 16, gets an
    // empty string in place of the newline.
    sizehelp += std::snprintf(scratch + sizehelp, sizeof(scratch) - sizehelp, "%2lu %s%s",
                              static_cast<unsigned long>(transtablelist[t].number),
                              transtablelist[t].name, t + 1 < NUMOFTRANSTABLES ? "\n" : "");
  }
  // Equality is refused too, because the terminating zero needs one more byte: a text of 100
  // characters requires a maxsize of at least 101.
  if (sizehelp >= static_cast<int>(maxsize)) {
    fatalerror("sizehelp = %ld >= %lu = maxsize\n", static_cast<long>(sizehelp),
               static_cast<unsigned long>(maxsize));
  }
  // The extra byte copies the terminating zero. This relies on fatalerror ending the program, as
  // otherwise an oversized text would reach the copy.
  std::memcpy(buffer, scratch, static_cast<std::size_t>(sizehelp) + 1);
}

}  // namespace ostrelin::engine
