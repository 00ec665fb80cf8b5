/*
 * Checks loading, reporting and releasing of an index by comparing return codes, exact error texts
 * and verbose lines. Index files come from two sources: small ones written by hand into a scratch
 * directory from an edited project text, and real ones built by runmkindex from sequence files. A
 * test writes the files, maps them with a bit mask of demanded tables, looks at the fields or the
 * message, and frees the tree, also after a refused mapping. Verbose lines gather in a global list
 * that has to be cleared before the call under test.
 */
#include "index/virtualtree.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "index/seqfiles.hpp"
#include "indextestsupport.hpp"
#include "runtime/error.hpp"

using namespace ostrelin::engine;

namespace {

// Global because the callback receives nothing but the line, so it has no other place to put it.
// Lines add up across calls and tests, hence the clear before a report is compared.
std::vector<std::string> verboselines;
// Stores a copy as std::string, so the pointer need not stay valid after the callback returns.
void collect(const char *line) { verboselines.emplace_back(line); }

// A project file of two database files of 10 and 5 symbols.
const std::string baseprj =
    "dbfile=first.fa 30 10\n"
    "dbfile=second.fa 20 5\n"
    "totallength=16\n"
    "specialcharacters=1\n"
    "specialranges=1\n"
    "lengthofspecialprefix=0\n"
    "lengthofspecialsuffix=0\n"
    "numofsequences=2\n"
    "numofdbsequences=2\n"
    "numofquerysequences=0\n"
    "prefixlength=0\n"
    "littleendian=1\n";

// text with the line starting with key replaced (or removed when line is empty).
std::string replaceline(const std::string &text, const std::string &key, const std::string &line) {
  // Finds the first occurrence of key followed by an equals sign, wherever it stands in a line, so
  // a key that is the tail of an earlier key would hit the wrong place. A missing key leaves the
  // text unchanged.
  std::size_t pos = text.find(key + "=");
  if (pos == std::string::npos) {
    return text;
  }
  // One past the newline, so the old line goes with its line end. The line must end in a newline:
  // otherwise find gives npos, the sum wraps to 0 and the whole text would be appended again.
  std::size_t end = text.find('\n', pos) + 1;
  // The replacement may itself hold a newline and so put in several lines at once, as the cases
  // for a key out of order and the table fixture do.
  return text.substr(0, pos) + (line.empty() ? "" : line + "\n") + text.substr(end);
}

// Puts line directly before the line of key, so repeated calls with the same key keep the order of
// the calls. The key must be present: with npos the second substr throws std::out_of_range.
std::string insertbefore(const std::string &text, const std::string &key, const std::string &line) {
  std::size_t pos = text.find(key + "=");
  return text.substr(0, pos) + line + "\n" + text.substr(pos);
}

using Virtualtreetest = Indextest;

// Maps with demand 0, so no table is asked for and the outcome hangs on the project file. A code
// other than 0 must come with exactly the expected message.
TEST_F(Virtualtreetest, ProjectFiles) {
  Scratchdir dir;
  struct Case {
    const char *name;
    std::string prj;
    int code;
    std::string message;  // "%s" stands for the index name
  };
  // The keys are expected in a fixed order: prefixlength moved ahead of numofsequences makes
  // numofsequences count as missing. Sequence counts must add up, so 3 + 0 against 2 is refused.
  // The base case and the big endian message presuppose a little endian machine, and lines after
  // the last key may hold anything.
  std::vector<Case> cases = {
      {"base", baseprj, 0, ""},
      {"inconsistent number of sequences",
       replaceline(baseprj, "numofdbsequences", "numofdbsequences=3"), -2,
       "inconsistent number of sequences: dbseq=3, queryseq=0, total=2"},
      {"64-bit integers", insertbefore(baseprj, "littleendian", "integersize=64"), -2,
       "index was generated for 64-bit integers while this program uses 32-bit integers"},
      {"16-bit integers", insertbefore(baseprj, "littleendian", "integersize=16"), -2,
       "%s.prj contains illegal line defining the integer size"},
      {"no endianness", replaceline(baseprj, "littleendian", ""), -2,
       "%s.prj contains illegal line defining the endianness"},
      {"big endian", replaceline(baseprj, "littleendian", "littleendian=0"), -2,
       "computer has little endian byte order, while index was build on computer with big endian "
       "byte order"},
      {"negative special index", baseprj + "specialindex=-1\n", -2,
       "%s.prj contains illegal line defining special index"},
      {"value that is no number", replaceline(baseprj, "totallength", "totallength=many"), -2,
       "%s.prj does not contain line defining totallength"},
      {"key out of order",
       replaceline(replaceline(baseprj, "prefixlength", ""), "numofsequences",
                   "prefixlength=0\nnumofsequences=2"),
       -2, "%s.prj does not contain line defining numofsequences"},
      {"lines after the last key", baseprj + "specialindex=0\nanything else\n", 0, ""},
  };
  // Takes out one required key at a time; the message has the same form for these nine. The
  // endianness key is left to the table above because its absence is reported with a different
  // text.
  for (const char *key : {"totallength", "specialcharacters", "specialranges",
                          "lengthofspecialprefix", "lengthofspecialsuffix", "numofsequences",
                          "numofdbsequences", "numofquerysequences", "prefixlength"}) {
    cases.push_back({key, replaceline(baseprj, key, ""), -2,
                     std::string("%s.prj does not contain line defining ") + key});
  }
  // Numbers the files p0, p1 and so on, so no case can read the project file of the case before
  // it.
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = "p";
    name += std::to_string(n++);  // (operator+ here trips a false -Wrestrict of g++ 12)
    dir.write(name + ".prj", c.prj);
    std::string index = dir.file(name);
    Virtualtree vt;
    EXPECT_EQ(mapvirtualtree(vt, index.c_str(), 0), c.code);
    if (c.code != 0) {
      std::string expected = c.message;
      // The scratch path is known only at run time, so the two characters of the placeholder are
      // replaced here. Messages without a placeholder are compared as they stand.
      if (auto pos = expected.find("%s"); pos != std::string::npos) {
        expected.replace(pos, 2, index);
      }
      EXPECT_EQ(std::string(errormessagebuffer()), expected);
    }
    // Freeing has to succeed after a refused mapping too, so a caller can release the tree without
    // looking at the code first.
    EXPECT_EQ(freevirtualtree(vt), 0);
  }
}

TEST_F(Virtualtreetest, ProjectFileValues) {
  Scratchdir dir;
  struct Case {
    const char *name;
    std::string prj;
    bool longestdefined;
    std::uint32_t longest, largelcp, maxbranchdepth;
    bool rcindex;
    std::uint32_t sixframe;
  };
  // The nested inserts are applied from the inside out: longest goes before prefixlength, then
  // largelcpvalues, maxbranchdepth and integersize line up in that order before littleendian. A
  // specialindex of 0 sets rcindex, while 11 leaves it false and is stored as the translation
  // table number.
  const std::vector<Case> cases = {
      {"optional keys absent", baseprj, false, 0, 0, 0, false, 0},
      {"optional keys present",
       insertbefore(insertbefore(insertbefore(insertbefore(baseprj, "prefixlength", "longest=7"),
                                              "littleendian", "largelcpvalues=4"),
                                 "littleendian", "maxbranchdepth=9"),
                    "littleendian", "integersize=32"),
       true, 7, 4, 9, false, 0},
      {"reverse complement", baseprj + "specialindex=0\n", false, 0, 0, 0, true, 0},
      {"six frame", baseprj + "specialindex=11\n", false, 0, 0, 0, false, 11},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = "v";
    name += std::to_string(n++);
    dir.write(name + ".prj", c.prj);
    Virtualtree vt;
    ASSERT_EQ(mapvirtualtree(vt, dir.file(name).c_str(), 0), 0) << errormessagebuffer();
    // The flag tells an absent longest from one given as 0, since the value is 0 when the key is
    // absent.
    EXPECT_EQ(vt.longestdefined, c.longestdefined);
    EXPECT_EQ(vt.longest, c.longest);
    EXPECT_EQ(vt.numoflargelcpvalues, c.largelcp);
    EXPECT_EQ(vt.maxbranchdepth, c.maxbranchdepth);
    EXPECT_EQ(vt.rcindex, c.rcindex);
    EXPECT_EQ(vt.sixframetransnum, c.sixframe);
    EXPECT_EQ(vt.multiseq.numoffiles, 2u);
    // A mark is the position just after the symbols of a file. The first file fills 0 to 9, so its
    // mark is 10, where the separator stands; the second fills 11 to 15, so its mark is 16, the
    // total length, with no separator there.
    EXPECT_EQ(vt.multiseq.markfiles[0], 10u);
    EXPECT_EQ(vt.multiseq.markfiles[1], 16u);
    EXPECT_STREQ(vt.multiseq.allfiles[1], "second.fa");
    // The first number of a dbfile line is the file length, 30 here; the second, 10, is the symbol
    // count that the marks are built from.
    EXPECT_EQ(vt.multiseq.filelength[0], 30u);
    EXPECT_EQ(vt.alpha.mapsize, 0u);  // no alphabet file
    EXPECT_EQ(freevirtualtree(vt), 0);
  }
}

TEST_F(Virtualtreetest, NamesAndMissingFiles) {
  Scratchdir dir;
  Virtualtree vt;
  // The name is refused for its length with code -1, unlike the -2 for a project file that cannot
  // be opened.
  std::string longname(260, 'x');
  EXPECT_EQ(mapvirtualtree(vt, longname.c_str(), 0), -1);
  EXPECT_EQ(std::string(errormessagebuffer()), "indexname \"" + longname + "\" too long");
  std::string missing = dir.file("missing");
  EXPECT_EQ(mapvirtualtree(vt, missing.c_str(), 0), -2);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "cannot open file \"" + missing + ".prj\": No such file or directory");
  std::string many;
  // Together with the two dbfile lines of the base text this makes 259 lines, above the limit of
  // 256 that database and query files share.
  for (int i = 0; i < 257; i++) {
    many += "dbfile=f" + std::to_string(i) + " 1 1\n";
  }
  dir.write("many.prj", many + baseprj);
  EXPECT_EQ(mapvirtualtree(vt, dir.file("many").c_str(), 0), -2);
  EXPECT_EQ(std::string(errormessagebuffer()),
            dir.file("many") + ".prj contains more than 256 dbfile and queryfile lines");
  // One call releases the tree after three refused mappings in a row on the same object.
  EXPECT_EQ(freevirtualtree(vt), 0);
  // The suffix is passed without its dot; the file looked for is the name, a dot and the suffix,
  // as the present.prj check below shows.
  EXPECT_FALSE(indexfileexists(missing.c_str(), "prj"));
  dir.write("present.prj", baseprj);
  EXPECT_TRUE(indexfileexists(dir.file("present").c_str(), "prj"));
}

// An index written from real files maps with demand 15 and gives back what
// reading the files directly gives: codes, input characters, separators,
// descriptions and file borders.
TEST_F(Virtualtreetest, RealIndexesReproduceSequences) {
  struct Case {
    const char *name;
    std::vector<std::string> files;
    std::uint32_t numofsequences;
    std::string firstdescription;
    std::uint32_t firstlength;
  };
  const std::vector<Case> cases = {
      {"four FASTA files",
       {datafile("fasta/lambda_virus.fa"), datafile("fasta/ls_orchid.fasta"),
        datafile("fasta/DWV_NC_004830.fasta"), datafile("fasta/H_pylori26695_Bslice.fasta")},
       94 + 1 + 1 + 1,
       "gi|9626243|ref|NC_001416.1| Enterobacteria phage lambda, complete genome",
       48502},
      {"GenBank", {datafile("genbank/cor6_6.gb")}, 6, "ATCOR66M A.thaliana cor6.6 mRNA.", 513},
      {"GenBank gzip",
       {datafile("genbank/ls_orchid.gbk.gz")},
       94,
       "Z78533 C.irapeanum 5.8S rRNA gene and ITS1 and ITS2 DNA.",
       740},
      {"EMBL gzip",
       {datafile("embl/concat_3rec.embl.gz")},
       3,
       "AE017046; Yersinia pestis biovar Microtus str. 91001 plasmid pPCP1, complete",
       9609},
      {"FASTA gzip and plain",
       {datafile("fasta/lambda_virus.fa.gz"), datafile("fasta/VDV1_NC_006494.fasta")},
       2,
       "gi|9626243|ref|NC_001416.1| Enterobacteria phage lambda, complete genome",
       48502},
  };
  Alphabet dna;
  assigndnaalphabet(dna);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Scratchdir dir;
    std::string arguments = "-indexname " + dir.file("real");
    for (const auto &f : c.files) {
      arguments += " " + f;
    }
    ASSERT_EQ(runmkindex(arguments), 0);
    Virtualtree vt;
    ASSERT_EQ(mapvirtualtree(vt, dir.file("real").c_str(), TISTAB | OISTAB | DESTAB | SSPTAB), 0)
        << errormessagebuffer();
    EXPECT_TRUE(vt.haswildcards);
    // The four demanded tables take the four lowest bits, 1 + 2 + 4 + 8 = 15, which is why other
    // tests write 15 for the same demand.
    EXPECT_EQ(vt.mappedtables, 15u);
    EXPECT_EQ(cmpalpha(vt.alpha, dna), 0);

    // Second reading of the same files without an index, in the same order and with the same
    // alphabet. It serves as the reference for the mapped data.
    Multiseq direct;
    initmultiseq(direct);
    for (std::size_t i = 0; i < c.files.size(); i++) {
      direct.allfiles[i] = trackedcopy(c.files[i].c_str());
    }
    direct.numoffiles = static_cast<std::uint32_t>(c.files.size());
    ASSERT_EQ(readmultiplefiles(true, false, nullptr, dna, direct.numoffiles, direct, nullptr), 0);
    // Runs after readmultiplefiles and fetches the original input characters into oistab, which
    // the byte comparison with the mapped ois needs.
    ASSERT_EQ(readinputcharacters(filenametable(direct).data(), direct.numoffiles, direct.oistab,
                                  nullptr),
              0);

    const Multiseq &ms = vt.multiseq;
    EXPECT_EQ(ms.numofsequences, c.numofsequences);
    // These two are assertions because the comparisons below take their byte counts and loop
    // bounds from the mapped side; with unequal sizes they would read past the directly read
    // arrays.
    ASSERT_EQ(ms.totallength, direct.totallength);
    ASSERT_EQ(ms.numofsequences, direct.numofsequences);
    EXPECT_EQ(0, std::memcmp(ms.tistab, direct.tistab, ms.totallength));
    EXPECT_EQ(0, std::memcmp(ms.oistab, direct.oistab, ms.totallength));
    // There is one separator fewer than sequences, at 4 bytes each: 97 sequences give 96 entries
    // or 384 bytes. With a single sequence ssptab is null and must not be passed to memcmp.
    if (ms.numofsequences > 1) {
      EXPECT_EQ(0, std::memcmp(ms.ssptab, direct.ssptab, 4 * (ms.numofsequences - 1)));
    }
    for (std::uint32_t k = 0; k < ms.numofsequences; k++) {
      ASSERT_EQ(getdescription(ms, k), getdescription(direct, k)) << "sequence " << k;
    }
    EXPECT_EQ(getdescription(ms, 0), c.firstdescription);
    EXPECT_EQ(getsequencelength(ms, 0), c.firstlength);
    // Leaves out the last file, whose mark is the total length: reading tistab there would be one
    // past the end. Writing i + 1 on the left also avoids an unsigned wrap if there were no files.
    for (std::uint32_t i = 0; i + 1 < ms.numoffiles; i++) {
      EXPECT_EQ(ms.markfiles[i], direct.markfiles[i]);
      EXPECT_EQ(ms.tistab[ms.markfiles[i]], SEPARATOR);
    }
    EXPECT_EQ(ms.specialcharacters, direct.specialcharacters);
    EXPECT_EQ(ms.specialranges, direct.specialranges);
    EXPECT_EQ(ms.lengthofspecialprefix, direct.lengthofspecialprefix);
    EXPECT_EQ(ms.lengthofspecialsuffix, direct.lengthofspecialsuffix);
    // Position conversions over the mapped separators.
    if (ms.numofsequences > 1) {
      // The position right after the first separator is the first symbol of the second sequence,
      // so the expected pair is sequence 1, offset 0, both counted from zero.
      Seqrelpos pair{};
      ASSERT_EQ(getseqnumrelpos(ms, &pair, ms.ssptab[0] + 1), 0);
      EXPECT_EQ(pair.seqnum, 1u);
      EXPECT_EQ(pair.relpos, 0u);
    }
    freemultiseq(direct);
    EXPECT_EQ(freevirtualtree(vt), 0);
  }
}

TEST_F(Virtualtreetest, SingleSequenceHasNoSsp) {
  Scratchdir dir;
  ASSERT_EQ(
      runmkindex("-indexname " + dir.file("one") + " " + datafile("fasta/phiX174_NC_001422.fna")),
      0);
  // One sequence has no separators, so no file is written. Demanding the separator table must
  // still succeed and leave the pointer null, and users of ssptab have to check the number of
  // sequences first.
  EXPECT_FALSE(std::filesystem::exists(dir.file("one.ssp")));
  Virtualtree vt;
  ASSERT_EQ(mapvirtualtree(vt, dir.file("one").c_str(), 15), 0) << errormessagebuffer();
  EXPECT_EQ(vt.multiseq.ssptab, nullptr);
  EXPECT_EQ(vt.multiseq.numofsequences, 1u);
  EXPECT_EQ(vt.multiseq.totallength, 5386u);
  EXPECT_EQ(freevirtualtree(vt), 0);
}

TEST_F(Virtualtreetest, ProteinIndexWithAl2) {
  Scratchdir dir;
  ASSERT_EQ(runmkindex("-al2 LVIFKREDAGSTNQYWPHMCXUBZJO*- -indexname " + dir.file("prot") + " " +
                       datafile("protein/Ypestis_pPCP1_NC_005816.faa")),
            0);
  Virtualtree vt;
  ASSERT_EQ(mapvirtualtree(vt, dir.file("prot").c_str(), TISTAB | DESTAB | SSPTAB), 0)
      << errormessagebuffer();
  EXPECT_FALSE(vt.haswildcards);
  // The alphabet string given with -al2 has 28 characters, and each becomes a symbol of its own.
  EXPECT_EQ(vt.alpha.mapsize, 28u);
  EXPECT_EQ(vt.multiseq.numofsequences, 10u);
  // The ois table is not demanded here, so the letter is recovered from the stored code through
  // the alphabet read from the index.
  EXPECT_EQ(getcharacter(vt.alpha, vt.multiseq.tistab[0]), 'M');
  EXPECT_EQ(freevirtualtree(vt), 0);
}

// Table files of the right sizes for an index over 16 positions with
// prefix length 2 (16 codes) and 3 large lcp values.
class Tablestest : public Indextest {
 protected:
  void SetUp() override {
    Indextest::SetUp();
    // Replaces one line by two, so largelcpvalues lands between prefixlength and littleendian,
    // where the reader accepts it.
    std::string prj = replaceline(baseprj, "prefixlength", "prefixlength=2\nlargelcpvalues=3");
    dir.write("t.prj", prj);
    // Five symbols of two characters each. The 16 codes for prefix length 2 are 4 * 4, so the n
    // symbol does not count towards the codes.
    dir.write("t.al1", "aA\ncC\ngG\ntT\nnN\n");
    const std::uint32_t n = 16;
    // Sizes in bytes, to be kept in step with the project text: suf has 4 * 17 = 68, llv 3 pairs
    // of 8 = 24, bck 16 codes of 8 = 128, lsf 2 * 16 + 1 = 33. The ssp holds one separator, and
    // sds three offsets for two descriptions.
    const std::vector<std::pair<const char *, std::uint32_t>> sizes = {
        {"tis", n},           {"ois", n},      {"ssp", 4},           {"des", 6},
        {"sds", 12},          {"bwt", n + 1},  {"suf", 4 * (n + 1)}, {"lcp", n + 1},
        {"llv", 24},          {"bck", 128},    {"sti1", n + 1},      {"skp", 4 * (n + 1)},
        {"cld", 3 * (n + 1)}, {"cld1", n + 1}, {"iso", n},           {"sti", 4 * (n + 1)},
        {"cfr", 4 * n},       {"crf", 4 * n},  {"lsf", 2 * n + 1}};
    // Zero bytes are enough for tables checked by size. Tables whose contents are checked as well
    // are overwritten below, so this loop must come first.
    for (const auto &[suffix, size] : sizes) {
      dir.write(std::string("t.") + suffix, std::string(size, '\0'));
    }
    // Separator at position 10, low byte first, matching the 10 symbols of the first file. The
    // length is passed explicitly because the literal contains zero bytes that would otherwise end
    // the string.
    dir.write("t.ssp", std::string("\x0a\0\0\0", 4));
    dir.write("t.des", "a\nbcd\n");
    // Offsets 0, 2 and 6 into des: the first description with its newline fills bytes 0 and 1, the
    // second bytes 2 to 5, and the last entry is the size of des.
    dir.write("t.sds", std::string("\0\0\0\0\x02\0\0\0\x06\0\0\0", 12));
    index = dir.file("t");
  }
  Scratchdir dir;
  std::string index;
};

TEST_F(Tablestest, AllTablesMapAndReport) {
  Virtualtree vt;
  // All 17 table bits but crf, because cfr and crf cannot be demanded together.
  const std::uint32_t all = 0x1FFFF & ~CRFTAB;
  ASSERT_EQ(mapvirtualtree(vt, index.c_str(), all), 0) << errormessagebuffer();
  EXPECT_EQ(vt.mappedtables, all);
  EXPECT_EQ(vt.numofcodes, 16u);
  // The llv table has no demand of its own here; it comes with lcp when the project file gives
  // large lcp values.
  EXPECT_NE(vt.llvtab, nullptr);
  EXPECT_EQ(getdescription(vt.multiseq, 1), "bcd");
  verboselines.clear();
  ASSERT_EQ(showvirtualtree(vt, "t", collect), 0);
  // The order of the report is fixed and compared as a whole. The database length is the total
  // length less one, 16 - 1 = 15, and the average is (10 + 5) / 2 = 7.50. The cfr table is listed
  // under the name afx.
  const std::vector<std::string> expected = {
      "file=first.fa 30 10",
      "file=second.fa 20 5",
      "databaselength=15 (including 1 separator)",
      "sequence lengths: minimal=5, maximal=10, average=7.50",
      "alphabet \"aAcCgGtTnN\" (size 10) mapped to \"acgtn\" (size 5)",
      "t.tis read",
      "t.ois read",
      "t.bwt read",
      "t.suf read",
      "t.lcp read",
      "t.llv read",
      "t.iso read",
      "t.sti read",
      "t.sti1 read",
      "t.cld read",
      "t.skp read",
      "t.bck read",
      "t.des read",
      "t.sds read",
      "t.ssp read",
      "t.afx read",
      "t.lsf read"};
  EXPECT_EQ(verboselines, expected);
  EXPECT_EQ(freevirtualtree(vt), 0);
  // The crf table is reached through the cfrtab field, so both tables share one slot. This
  // explains why they are refused together.
  ASSERT_EQ(mapvirtualtree(vt, index.c_str(), CRFTAB), 0) << errormessagebuffer();
  EXPECT_NE(vt.cfrtab, nullptr);
  EXPECT_EQ(freevirtualtree(vt), 0);
}

TEST_F(Tablestest, Failures) {
  struct Case {
    const char *name;
    std::uint32_t demand;
    const char *suffix;  // table written one byte too long, or null
    int code;
    std::string message;
  };
  // One extra byte must be noticed, with a code that depends on the table: -4 for the sequence
  // tables, -18 for skp, -1 for the others tried here. The des file has no size of its own to
  // check against; it just has to cover the offsets in sds, and 7 bytes still cover offset 6.
  const std::vector<Case> cases = {
      {"tis too long", TISTAB, "tis", -4, "17 bytes read from " + index + ".tis, but 16 expected"},
      {"ois too long", OISTAB, "ois", -4, "17 bytes read from " + index + ".ois, but 16 expected"},
      {"ssp too long", SSPTAB, "ssp", -4, "5 bytes read from " + index + ".ssp, but 4 expected"},
      {"sds too long", DESTAB, "sds", -4, "13 bytes read from " + index + ".sds, but 12 expected"},
      {"des of any size", DESTAB, "des", 0, ""},
      {"suf too long", SUFTAB, "suf", -1, "69 bytes read from " + index + ".suf, but 68 expected"},
      {"llv too long", LCPTAB, "llv", -1, "25 bytes read from " + index + ".llv, but 24 expected"},
      {"bck too long", BCKTAB, "bck", -1,
       "129 bytes read from " + index + ".bck, but 128 expected"},
      {"skp too long", SKPTAB, "skp", -18, "69 bytes read from " + index + ".skp, but 68 expected"},
      {"lsf too long", LSFTAB, "lsf", -1, "34 bytes read from " + index + ".lsf, but 33 expected"},
      {"cfr and crf", CFRTAB | CRFTAB | BWTTAB, nullptr, -32,
       "cannot map cfrtab and crftab at the same time"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string original;
    std::string path;
    if (c.suffix != nullptr) {
      path = index + "." + c.suffix;
      original = readwhole(path);
      dir.write(std::string("t.") + c.suffix, original + "x");
    }
    Virtualtree vt;
    EXPECT_EQ(mapvirtualtree(vt, index.c_str(), c.demand), c.code);
    if (c.code != 0) {
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
    }
    EXPECT_EQ(freevirtualtree(vt), 0);
    // The cases share the files of the fixture, so the table gets its old content back; otherwise
    // a later case that demands it could fail for the wrong reason.
    if (c.suffix != nullptr) {
      dir.write(std::string("t.") + c.suffix, original);
    }
  }
  // Removal of files comes after the loop because nothing restores them. A missing table gives the
  // same code as a wrong size: -1 for iso and -4 for tis.
  std::filesystem::remove(index + ".iso");
  Virtualtree vt;
  EXPECT_EQ(mapvirtualtree(vt, index.c_str(), ISOTAB), -1);
  EXPECT_NE(
      std::string(errormessagebuffer()).find("cannot read file \"" + index + ".iso\": open failed"),
      std::string::npos);
  EXPECT_EQ(freevirtualtree(vt), 0);
  std::filesystem::remove(index + ".tis");
  EXPECT_EQ(mapvirtualtree(vt, index.c_str(), TISTAB), -4);
  EXPECT_EQ(freevirtualtree(vt), 0);
}

TEST_F(Tablestest, CorruptSeparatorsAndDescriptionOffsetsAreRefused) {
  struct Case {
    const char *name;
    const char *suffix;
    std::string content;
    std::uint32_t demand;
    std::string message;
  };
  // These files have the right size, so it is the content check that refuses them. A separator
  // must lie below the total length, so 16 fails where 15 would be in range. Offsets may reach the
  // size of des but not pass it: 6 is fine, 7 is not. In the last case 3 is accepted at entry 0
  // and the fault is found at entry 1, where 2 is smaller.
  const std::vector<Case> cases = {
      {"separator beyond the concatenation", "ssp", std::string("\x10\0\0\0", 4), SSPTAB,
       index + ".ssp is corrupt: separator position 16 at entry 0 is not ascending within total "
               "length 16"},
      {"description offset past des", "sds", std::string("\0\0\0\0\x02\0\0\0\x07\0\0\0", 12),
       DESTAB,
       index +
           ".sds is corrupt: description offset 7 at entry 2 is descending or beyond the 6 "
           "bytes of " +
           index + ".des"},
      {"description offsets descending", "sds", std::string("\x03\0\0\0\x02\0\0\0\x06\0\0\0", 12),
       DESTAB,
       index +
           ".sds is corrupt: description offset 2 at entry 1 is descending or beyond the 6 "
           "bytes of " +
           index + ".des"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = index + "." + c.suffix;
    std::string original = readwhole(path);
    dir.write(std::string("t.") + c.suffix, c.content);
    Virtualtree vt;
    EXPECT_EQ(mapvirtualtree(vt, index.c_str(), c.demand), -4);
    EXPECT_EQ(std::string(errormessagebuffer()), c.message);
    EXPECT_EQ(freevirtualtree(vt), 0);
    dir.write(std::string("t.") + c.suffix, original);
  }
}

TEST_F(Tablestest, BucketsNeedPrefixLength) {
  // Puts back prefixlength=0 while a bck file of proper size still lies in the directory, so the
  // refusal comes from the prefix length and not from the file.
  dir.write("t.prj", baseprj);
  Virtualtree vt;
  EXPECT_EQ(mapvirtualtree(vt, index.c_str(), BCKTAB | BWTTAB), -21);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "cannot open file " + index + ".bck: use option -pl when constructing the index");
  EXPECT_EQ(freevirtualtree(vt), 0);
}

TEST_F(Tablestest, ShowTimeSpace) {
  struct Case {
    const char *value;
    int code;
    std::string printed;
  };
  // tis 16 + ssp 4 + sds 12 + suf 68 bytes; des is not counted.
  const std::vector<Case> cases = {
      {"on", 0, "# mapped index of size 0.00\n"},
      {"off", 0, ""},
      {"maybe", -33, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(setenv("TARSILSHOWTIMESPACE", c.value, 1), 0);
    Virtualtree vt;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mapvirtualtree(vt, index.c_str(), 15 | SUFTAB), c.code);
    // Fetching the output also ends the capture, which has to happen before the next round starts
    // a new one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(freevirtualtree(vt), 0);
  }
  // The environment belongs to the whole process; left set, the variable would affect mappings in
  // tests that run later.
  unsetenv("TARSILSHOWTIMESPACE");
}

TEST_F(Virtualtreetest, MappedSizeUsesDivisor1048575) {
  Scratchdir dir;
  // 1048575 bytes of tis make exactly 1.00 with this divisor (1048576 would give 1.00 too
  // only by rounding): the ois doubles it to 2.00.
  std::string prj =
      replaceline(replaceline(replaceline(baseprj, "totallength", "totallength=1048575"),
                              "numofsequences", "numofsequences=1"),
                  "numofdbsequences", "numofdbsequences=1");
  dir.write("big.prj", prj);
  dir.write("big.tis", std::string(1048575, 'a'));
  dir.write("big.ois", std::string(1048575, 'a'));
  ASSERT_EQ(setenv("TARSILSHOWTIMESPACE", "on", 1), 0);
  Virtualtree vt;
  testing::internal::CaptureStdout();
  EXPECT_EQ(mapvirtualtree(vt, dir.file("big").c_str(), TISTAB | OISTAB), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "# mapped index of size 2.00\n");
  unsetenv("TARSILSHOWTIMESPACE");
  EXPECT_EQ(freevirtualtree(vt), 0);
}

TEST_F(Virtualtreetest, VerboseReportOfMarksAndQueries) {
  Scratchdir dir;
  // The query file follows the database files in the project text. Its 3 symbols and one more
  // separator raise the total from 16 to 20, and the sequence count of 3 must equal 2 database
  // plus 1 query.
  std::string prj = insertbefore(baseprj, "totallength", "queryfile=q.fa 40 3");
  prj = replaceline(prj, "totallength", "totallength=20");
  prj = replaceline(prj, "numofsequences", "numofsequences=3");
  prj = replaceline(prj, "numofquerysequences", "numofquerysequences=1");
  dir.write("q.prj", prj + "specialindex=0\n");
  dir.write("q.al1", "aA\ncC\ngG\ntT\nnN\n");
  Virtualtree vt;
  ASSERT_EQ(mapvirtualtree(vt, dir.file("q").c_str(), 0), 0) << errormessagebuffer();
  EXPECT_EQ(vt.multiseq.numofqueryfiles, 1u);
  EXPECT_EQ(vt.multiseq.totalquerylength, 3u);
  verboselines.clear();
  ASSERT_EQ(showvirtualtree(vt, "q", collect), 0);
  // A null callback is accepted and reports nothing; the comparison below would show extra lines
  // if it did.
  EXPECT_EQ(showvirtualtree(vt, "q", nullptr), 0);
  // The database length is the total less the query symbols less one, 20 - 3 - 1 = 16, and three
  // sequences give 2 separators. No table lines follow because the demand was 0.
  const std::vector<std::string> expected = {
      "index \"q\" is reverse complement index",
      "file=first.fa 30 10",
      "file=second.fa 20 5",
      "file=q.fa 40 3",
      "databaselength=16 (including 2 separators)",
      "querylength=3",
      "alphabet \"aAcCgGtTnN\" (size 10) mapped to \"acgtn\" (size 5)"};
  EXPECT_EQ(verboselines[0], expected[0]);
  // Without the separator table there is no sequence-length line.
  EXPECT_EQ(verboselines, expected);
  EXPECT_EQ(freevirtualtree(vt), 0);
}

TEST_F(Virtualtreetest, SixFrameIndex) {
  Scratchdir dir;
  ASSERT_EQ(runmkindex("-specialindex 11 -indexname " + dir.file("six") + " " +
                       datafile("fasta/VDV1_NC_006494.fasta")),
            0);
  struct Case {
    const char *name;
    std::string indexname;
    bool withois;
    int code;
    std::string message;
  };
  // The suffix is a marker in the name, not a file: it is cut off and the rest names the index, so
  // the message for a missing index shows the path without it. A name that is nothing but the
  // suffix and a name lacking it have separate codes.
  const std::vector<Case> cases = {
      {"with ois", dir.file("six") + ".6fr", true, 0, ""},
      {"without ois", dir.file("six") + ".6fr", false, 0, ""},
      {"suffix alone", ".6fr", false, -1, "indexname \".6fr\" does not have suffix \".6fr\""},
      {"other suffix", dir.file("six"), false, -2,
       "indexname \"" + dir.file("six") + "\" does not have suffix \".6fr\""},
      {"missing index", dir.file("none") + ".6fr", false, -4,
       "cannot open file \"" + dir.file("none") + ".prj\": No such file or directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Virtualtree vt;
    verboselines.clear();
    EXPECT_EQ(mapsixframeindex(vt, c.indexname.c_str(), c.withois, collect), c.code);
    if (c.code != 0) {
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
    } else {
      // The value 5 stands for tis and des; 7 adds the bit for ois. The separator table is not
      // mapped.
      EXPECT_EQ(vt.mappedtables, c.withois ? 7u : 5u);
      EXPECT_EQ(vt.sixframetransnum, 11u);
      // Must hold before the first and last lines are read, since front and back access on an
      // empty vector is undefined.
      ASSERT_FALSE(verboselines.empty());
      EXPECT_EQ(verboselines[0],
                "index \"" + dir.file("six") + "\" is six frame index for translation table 11");
      // The sds line comes last because the report would list ssp after it, and that table is not
      // among those mapped.
      EXPECT_EQ(verboselines.back(), dir.file("six") + ".sds read");
    }
    EXPECT_EQ(freevirtualtree(vt), 0);
  }
}

}  // namespace

namespace {

// Tables built in memory (never by this system's own loading) are reported as
// constructed and released as tracked memory.
TEST_F(Virtualtreetest, ConstructedTablesReportAndRelease) {
  Virtualtree vt;
  // Nothing is mapped here, so the tree must be put into its empty state before fields are filled
  // in by hand.
  initvirtualtree(vt);
  vt.multiseq.totallength = 4;
  vt.multiseq.numofsequences = 1;
  vt.constructedtables = LCPTAB | CFRTAB | SUFTAB;
  vt.numoflargelcpvalues = 1;
  // Entry counts follow the total length n = 4: lcp and suf have n + 1 = 5 entries, cfr has n = 4,
  // and llv has as many pairs as numoflargelcpvalues says. The tree takes over the arrays, and
  // freeing it releases them.
  vt.lcptab.adopt(Tracked<unsigned char>(5), 5);
  vt.llvtab.adopt(Tracked<PairUint>(1), 1);
  vt.cfrtab.adopt(Tracked<std::uint32_t>(4), 4);
  vt.suftab.adopt(Tracked<std::uint32_t>(5), 5);
  verboselines.clear();
  ASSERT_EQ(showvirtualtree(vt, "c", collect), 0);
  // The report follows its own order, not that of the assignments above. llvtab appears through
  // the lcp flag without a flag of its own, cfr again goes by afx, and a single sequence gives 4 -
  // 1 = 3 without a remark on separators.
  EXPECT_EQ(verboselines, (std::vector<std::string>{"databaselength=3", "suftab constructed",
                                                    "lcptab constructed", "llvtab constructed",
                                                    "afxtab constructed"}));
  EXPECT_EQ(freevirtualtree(vt), 0);
  // Freeing clears the flags as well, so the tree no longer claims tables that are gone.
  EXPECT_EQ(vt.constructedtables, 0u);
}

}  // namespace
