/*
 * Checks that symbol maps are parsed, compared, recognised, printed and located as expected. The
 * parsing tests run each row of a table on a fresh Alphabet and look at the return code first,
 * then either at the text left in the shared error buffer or at the resulting codes and
 * characters. One test matches the built-in DNA alphabet against its map file; comparison and
 * printing use that alphabet as their reference. The lines gathered by collect and one environment
 * variable outlive a test, so the former are cleared before they are counted and the latter is
 * unset at the end.
 */
#include "index/alphabet.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "indextestsupport.hpp"
#include "runtime/error.hpp"

using namespace ostrelin::engine;

namespace {

// Lives at namespace scope because collect is a plain function with no object to hold its lines. A
// test must clear it before the call whose output it counts.
std::vector<std::string> verboselines;
void collect(const char *line) { verboselines.emplace_back(line); }

std::string smap(const char *name) { return fixturefile(std::string("smap/") + name); }

using Alphabettest = Indextest;

TEST_F(Alphabettest, SymbolmapFiles) {
  struct Case {
    const char *name;
    std::string path;
    int code;
    std::string message;  // exact, when code != 0
    // For dna.map, ten symbols in the four base classes (aA, cC, gG, tTuU) and 22 in the wildcard
    // class make 32, and the wildcard class counts as the fifth. Rows with an error code hold
    // zeros here because the loop leaves them before these are compared.
    std::uint32_t domainsize, mapsize, mappedwildcards;
  };
  const std::vector<Case> cases = {
      {"dna", smap("dna.map"), 0, "", 32, 5, 22},
      {"comments and empty lines", smap("dnacomments.map"), 0, "", 32, 5, 22},
      {"symbol twice in one line", smap("duplicate.map"), -2,
       "cannot map symbol 'a' to 2: it is already mapped to 0", 0, 0, 0},
      {"tab after symbols", smap("tabinline.map"), -2,
       "illegal character '\t' in line 2 of mapfile " + smap("tabinline.map"), 0, 0, 0},
      {"blank followed by white space", smap("blankwhite.map"), -2,
       "illegal character '\t' at the end of line 2 in mapfile " + smap("blankwhite.map"), 0, 0, 0},
      {"last line without newline is read", smap("lastlinenonewline.map"), 0, "", 6, 3, 2},
      {"missing file", smap("nosuchfile.map"), -1,
       "cannot find file \"" + smap("nosuchfile.map") + "\"", 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Alphabet alpha;
    // The code tells failures apart: -1 for a file that cannot be found, -2 for contents that are
    // refused.
    EXPECT_EQ(readsymbolmap(alpha, c.path.c_str()), c.code);
    if (c.code != 0) {
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
      continue;
    }
    EXPECT_EQ(alpha.domainsize, c.domainsize);
    EXPECT_EQ(alpha.mapsize, c.mapsize);
    EXPECT_EQ(alpha.mappedwildcards, c.mappedwildcards);
    EXPECT_EQ(alpha.undefsymbol, UNDEFCHAR);
  }
}

TEST_F(Alphabettest, SymbolmapTexts) {
  struct Case {
    const char *name;
    std::string text;
    int code;
    std::string message;
    std::string shown;  // getcharacter of each code, when code == 0
  };
  // A blank ends the symbols of a line and the character after it is shown for the class; without
  // a blank the first symbol is shown. So "aA x" shows x and "aA" shows a. A # opens a comment
  // only before the first class; later, "# DNA" is a class with the symbol # that shows D. The row
  // expecting a zero byte passes the length 2, since the literal alone would end at that byte.
  std::vector<Case> cases = {
      {"shown character after blank", "aA x\nc\n", 0, "", "xc"},
      {"first symbol shown", "aA\nc\n", 0, "", "ac"},
      {"comment before the first class", "# DNA\naA\nc\n", 0, "", "ac"},
      {"hash after the first class is a symbol", "aA\n# DNA\nc\n", 0, "", "aDc"},
      {"same symbol in two lines", "aA\nca\n", -2,
       "cannot map symbol 'a' to 1: it is already mapped to 0", ""},
      {"line of a, c, tab and g", "ac\tg\n", -2, "illegal character '\t' in line 1 of mapfile text",
       ""},
      {"line numbers count empty and comment lines", "#x\n\naA\nc-\x01\n", -2,
       "illegal character '\x01' in line 4 of mapfile text", ""},
      {"blank and newline at the end: terminator shown", "a \nc\n", 0, "", std::string("\0c", 2)},
      {"class without symbols", " z\nc\n", 0, "", "zc"},
      {"last line without newline", "aA\nc", 0, "", "ac"},
      {"no class at all", "# only a comment\n\n", 0, "", ""},
  };
  // Lines without symbols can define more classes than there are codes below the reserved ones.
  std::string manyclasses;
  for (int i = 0; i < 254; i++) {
    manyclasses += " z\n";
  }
  cases.push_back({"more classes than codes", manyclasses, -2,
                   "cannot define more than 253 classes in line 254 of mapfile text", ""});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Alphabet alpha;
    EXPECT_EQ(
        readsymbolmaptext(alpha, c.text.data(), static_cast<std::uint32_t>(c.text.size()), "text"),
        c.code);
    if (c.code != 0) {
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
      continue;
    }
    // Stops the row on a mismatch, because the loop below indexes shown by code.
    ASSERT_EQ(alpha.mapsize, c.shown.size());
    for (std::uint32_t code = 0; code < alpha.mapsize; code++) {
      EXPECT_EQ(getcharacter(alpha, code), static_cast<unsigned char>(c.shown[code]))
          << "code " << code;
    }
  }
}

TEST_F(Alphabettest, HashAfterFirstClassDefinesAClass) {
  Alphabet alpha;
  ASSERT_EQ(readsymbolmap(alpha, smap("commentlater.map").c_str()), 0);
  EXPECT_EQ(alpha.mapsize, 3u);
  // The last class is the wildcard class: its symbols map to WILDCARD and not to its position 2,
  // while its shown character is stored under both.
  EXPECT_EQ(alpha.symbolmap[static_cast<unsigned char>('#')], WILDCARD);
  EXPECT_EQ(alpha.characters[2], 'D');
  EXPECT_EQ(alpha.characters[WILDCARD], 'D');
  EXPECT_EQ(alpha.characters[0], 'x');
}

TEST_F(Alphabettest, BuiltinDnaEqualsMapFile) {
  Alphabet builtin;
  assigndnaalphabet(builtin);
  Alphabet fromfile;
  ASSERT_EQ(readsymbolmap(fromfile, smap("dna.map").c_str()), 0);
  EXPECT_EQ(cmpalpha(builtin, fromfile), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(builtin.mapdomain), builtin.domainsize),
            "aAcCgGtTuUnsywrkvbdhmNSYWRKVBDHM");
  // U shares the fourth class with T, hence code 3; x is in no class and stays undefined.
  EXPECT_EQ(builtin.symbolmap[static_cast<unsigned char>('U')], 3u);
  EXPECT_EQ(builtin.symbolmap[static_cast<unsigned char>('N')], WILDCARD);
  EXPECT_EQ(builtin.symbolmap[static_cast<unsigned char>('x')], UNDEFCHAR);
  EXPECT_EQ(builtin.characters[WILDCARD], 'n');
  EXPECT_EQ(getcharacter(builtin, 4), 'n');
  EXPECT_TRUE(isdnaalphabet(builtin));
  EXPECT_FALSE(isproteinalphabet(builtin));
}

TEST_F(Alphabettest, ProteinAndDnaRecognition) {
  struct Case {
    const char *name;
    std::string text;
    bool protein, dna;
  };
  // A DNA alphabet needs five classes in the order a, c, g, t, wildcard: a class of its own for u
  // makes six, and swapping the first two lines exchanges the codes 0 and 1. Extra lower-case
  // letters do not stop a protein alphabet from being recognised, but a missing residue class
  // does.
  const std::vector<Case> cases = {
      {"reference protein", readwhole(smap("protein.map")), true, false},
      {"protein with lower case letters added",
       "Ll\nVv\nI\nF\nK\nR\nE\nD\nA\nG\nS\nT\nN\nQ\nY\nW\nP\nH\nM\nC\nX\n", true, false},
      {"protein missing C", "L\nV\nI\nF\nK\nR\nE\nD\nA\nG\nS\nT\nN\nQ\nY\nW\nP\nH\nM\nX\n", false,
       false},
      {"upper-case DNA only", readwhole(smap("upperdna.map")), false, true},
      {"DNA with six classes", "aA\ncC\ngG\ntT\nuU\nnN\n", false, false},
      {"DNA with exchanged codes", "cC\naA\ngG\ntT\nnN\n", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Alphabet alpha;
    ASSERT_EQ(
        readsymbolmaptext(alpha, c.text.data(), static_cast<std::uint32_t>(c.text.size()), "t"), 0);
    EXPECT_EQ(isproteinalphabet(alpha), c.protein);
    EXPECT_EQ(isdnaalphabet(alpha), c.dna);
  }
}

TEST_F(Alphabettest, Comparison) {
  Alphabet dna;
  assigndnaalphabet(dna);
  struct Case {
    const char *name;
    std::string text;
    std::string message;
  };
  // The message names the first difference found, so a row must agree in whatever is compared
  // earlier. Dropping the final M changes both the symbol count and the wildcard count, and the
  // symbol count is reported. Moving n to the class of t keeps 32 symbols and 5 classes but leaves
  // 21 wildcards. In the last row c (99) moves to class 0 while the symbol order and the shown
  // characters stay the same, so the difference is in symbolmap.
  const std::vector<Case> cases = {
      {"domain size", "aA\ncC\ngG\ntTuU\nnsywrkvbdhmNSYWRKVBDH\n",
       "different alphabets for virtual trees: domainsize: 32 != 31"},
      {"map size", "aA\ncC\ngG\ntTuUn\nsywrkvbdhmNSYWRKVBDHM\n",
       "different alphabets for virtual trees: mappedwildcards: 22 != 21"},
      {"shown character", "aA\ncC x\ngG\ntTuU\nnsywrkvbdhmNSYWRKVBDHM\n",
       "different alphabets for virtual trees: char[1]: 99 != 120"},
      {"symbol map", "aA\ncC\ngG\ntTuU\nnsywrkvbdhmNSYWRKVBDHM\n", ""},
      {"map domain order", "Aa a\ncC\ngG\ntTuU\nnsywrkvbdhmNSYWRKVBDHM\n",
       "different alphabets for virtual trees: mapdomain[0]: a!=A"},
      {"symbol map entry", "aAc\nC c\ngG\ntTuU\nnsywrkvbdhmNSYWRKVBDHM\n",
       "different alphabets for virtual trees: symbolmap[99]: 1!=0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Alphabet other;
    ASSERT_EQ(
        readsymbolmaptext(other, c.text.data(), static_cast<std::uint32_t>(c.text.size()), "t"), 0);
    if (c.message.empty()) {
      EXPECT_EQ(cmpalpha(dna, other), 0);
    } else {
      EXPECT_EQ(cmpalpha(dna, other), -1);
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
    }
  }
  Alphabet small;
  const char *text = "aA\ncC\nnN\n";
  ASSERT_EQ(readsymbolmaptext(small, text, 9, "t"), 0);
  // This map has 6 symbols, 2 of them wildcards, and would already fail on domainsize. Taking both
  // counts from dna lets the comparison get as far as mapsize.
  small.domainsize = dna.domainsize;
  small.mappedwildcards = dna.mappedwildcards;
  EXPECT_EQ(cmpalpha(dna, small), -1);
  EXPECT_STREQ(errormessagebuffer(), "different alphabets for virtual trees: mapsize: 5 != 3");
  small = dna;
  small.undefsymbol = 0;
  EXPECT_EQ(cmpalpha(dna, small), -1);
  EXPECT_STREQ(errormessagebuffer(),
               "different alphabets for virtual trees: undefsymbol: 253 != 0");
}

TEST_F(Alphabettest, ShowSymbolmap) {
  Alphabet dna;
  assigndnaalphabet(dna);
  verboselines.clear();
  showsymbolmap(dna, collect);
  // A null callback must be accepted and add no line: the count below still has to be 1.
  showsymbolmap(dna, nullptr);
  ASSERT_EQ(verboselines.size(), 1u);
  EXPECT_EQ(verboselines[0],
            "alphabet \"aAcCgGtTuUnsywrkvbdhmNSYWRKVBDHM\" (size 32) mapped to \"acgtn\" (size 5)");
  // Characters outside '!'..'~' are written as a backslash and their value.
  Alphabet odd;
  // Here a is shown as byte 1, which needs the escape, while ~ is the last character written as
  // itself.
  const char *text = "a \x01\n~\n";
  ASSERT_EQ(readsymbolmaptext(odd, text, 6, "t"), 0);
  verboselines.clear();
  showsymbolmap(odd, collect);
  ASSERT_EQ(verboselines.size(), 1u);
  EXPECT_EQ(verboselines[0], "alphabet \"a~\" (size 2) mapped to \"\\1~\" (size 2)");
}

TEST_F(Alphabettest, ShowSymbolmapOfAll256Escapes) {
  Alphabet alpha;
  assigndnaalphabet(alpha);
  // Uses 256 byte values and 253 classes, the most there can be. The value 200 has three digits,
  // so with its backslash each character takes four bytes and the line is as long as it can get.
  alpha.domainsize = 256;
  alpha.mapsize = 253;
  for (int i = 0; i < 256; i++) {
    alpha.mapdomain[i] = 200;
    alpha.characters[i] = 200;
  }
  verboselines.clear();
  showsymbolmap(alpha, collect);
  ASSERT_EQ(verboselines.size(), 1u);
  // The text before the symbols has 10 bytes, the part between the two lists 24 and the end 12;
  // with 1024 and 1012 bytes of escapes that makes 2082.
  EXPECT_EQ(verboselines[0].size(), 10 + 256 * 4 + 24 + 253 * 4 + 12);
}

TEST_F(Alphabettest, IndexAlphabetFiles) {
  Scratchdir dir;
  struct Case {
    const char *name;
    std::string al1, al2;  // empty: no such file
    bool haswildcards;
    std::uint32_t mapsize, domainsize;
    std::string shown;
  };
  // An al2 file starts with a byte giving the number of classes, then their shown characters; what
  // follows is ignored, so 4 and "acgtZZZ" give acgt. That literal is split because a hex escape
  // would swallow the a and c after it. A malformed al1 gives way to al2, and having neither is no
  // error.
  const std::vector<Case> cases = {
      {"al1", "aA\ncC\ngG\ntT\nnN\n", "", true, 5, 10, "acgtn"},
      {"al1 preferred over al2", "aA\ncC\ngG\ntT\nnN\n", std::string("\x02xy", 3), true, 5, 10,
       "acgtn"},
      {"al2 when al1 is malformed", "ab\tc\n",
       std::string("\x04"
                   "acgtZZZ",
                   8),
       false, 4, 4, "acgt"},
      {"al2 only", "", std::string("\x03LVI", 4), false, 3, 3, "LVI"},
      {"neither: empty alphabet", "", "", false, 0, 0, ""},
  };
  // Numbers the index names, so that a row cannot pick up files written for an earlier one in the
  // same directory.
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string index = dir.file("idx" + std::to_string(n++));
    if (!c.al1.empty()) {
      dir.write(index.substr(index.rfind('/') + 1) + ".al1", c.al1);
    }
    if (!c.al2.empty()) {
      dir.write(index.substr(index.rfind('/') + 1) + ".al2", c.al2);
    }
    Alphabet alpha;
    // Starts as the opposite of the expected value, so the check fails unless the call sets it.
    bool haswildcards = !c.haswildcards;
    ASSERT_EQ(readindexalphabet(alpha, index.c_str(), &haswildcards), 0);
    EXPECT_EQ(haswildcards, c.haswildcards);
    EXPECT_EQ(alpha.mapsize, c.mapsize);
    EXPECT_EQ(alpha.domainsize, c.domainsize);
    for (std::uint32_t code = 0; code < alpha.mapsize; code++) {
      EXPECT_EQ(getcharacter(alpha, code), static_cast<unsigned char>(c.shown[code]));
    }
    EXPECT_EQ(alpha.undefsymbol, UNDEFCHAR);
  }
}

TEST_F(Alphabettest, SymbolmapFoundThroughKolbrixsmapdir) {
  Scratchdir dir;
  dir.write("found.map", "aA\nnN\n");
  // Semicolons separate the directories. The first does not exist, so finding the map shows that
  // the search goes on to the second, the scratch directory itself.
  std::string list = dir.file("nothere") + ";" + dir.file("");
  ASSERT_EQ(setenv("KOLBRIXSMAPDIR", list.c_str(), 1), 0);
  Alphabet alpha;
  EXPECT_EQ(readsymbolmap(alpha, "found.map"), 0);
  EXPECT_EQ(alpha.mapsize, 2u);
  EXPECT_EQ(readsymbolmap(alpha, "lost.map"), -1);
  EXPECT_STREQ(errormessagebuffer(), "cannot find file \"lost.map\"");
  // The environment belongs to the whole process, so a variable left set could change where later
  // tests find their maps.
  unsetenv("KOLBRIXSMAPDIR");
}

}  // namespace
