/*
 * Turns sequence files and in-memory Fasta text into a Multiseq and compares its codes,
 * descriptions, separators and statistics with expected values, or the return code and error text
 * on failure. File-based tests go through readfiles, which stores the names and calls
 * readmultiplefiles; others hand a buffer directly to fastatomultiseq or call the gzip, parsing
 * and input-character functions. The helpers decode and descriptions turn a filled Multiseq back
 * into text for comparison. A Multiseq passes through initmultiseq, reading and freemultiseq in
 * that order, also when reading fails. The message in errormessagebuffer is shared state, so it is
 * read right after the failing call.
 */
#include "index/seqfiles.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "index/parsemultiform.hpp"
#include "index/readgzip.hpp"
#include "indextestsupport.hpp"
#include "runtime/error.hpp"
#include "runtime/paths.hpp"

using namespace ostrelin::engine;

namespace {

// Shared by the tests that pass collect as the verbose callback. It keeps growing across calls, so
// a test clears it before the reads whose lines it compares.
std::vector<std::string> verboselines;
void collect(const char *line) { verboselines.emplace_back(line); }

std::string seqfixture(const char *name) { return fixturefile(std::string("seq/") + name); }

// The sequences shown through the alphabet, '|' for each separator.
std::string decode(const Multiseq &ms, const Alphabet &alpha) {
  // The loop covers totallength codes, which includes the separators between sequences: two
  // sequences of 6 and 4 residues give 11 characters, as in "acgtac|nnac". SEPARATOR and WILDCARD
  // are handled before getcharacter, which is left for the ordinary codes. Input case is lost
  // here, since both cases of a base share one code.
  std::string text;
  for (std::uint32_t i = 0; i < ms.totallength; i++) {
    unsigned char code = ms.tistab[i];
    text += code == SEPARATOR ? '|'
                              : static_cast<char>(code == WILDCARD ? alpha.characters[WILDCARD]
                                                                   : getcharacter(alpha, code));
  }
  return text;
}

// The texts come without the newline that ends the header, but a carriage return before it stays,
// so a DOS file yields "s1 dos\r".
std::vector<std::string> descriptions(const Multiseq &ms) {
  std::vector<std::string> all;
  for (std::uint32_t k = 0; k < ms.numofsequences; k++) {
    all.emplace_back(getdescription(ms, k));
  }
  return all;
}

// Reads the files into ms with descriptions.
int readfiles(const std::vector<std::string> &files, const Alphabet &alpha, Multiseq &ms,
              Showverbose verbose = nullptr, bool translate = false,
              const char *smapfile = nullptr) {
  // This has to come before the names are stored, since it sets up ms. The caller releases ms with
  // freemultiseq whatever code comes back, because the name copies are in ms before any reading
  // starts.
  initmultiseq(ms);
  for (std::size_t i = 0; i < files.size(); i++) {
    // The names are tracked copies, so ms does not depend on the lifetime of the strings in files,
    // which may be a temporary list built in the call.
    ms.allfiles[i] = trackedcopy(files[i].c_str());
  }
  ms.numoffiles = static_cast<std::uint32_t>(files.size());
  return readmultiplefiles(true, translate, smapfile, alpha, ms.numoffiles, ms, verbose);
}

using Seqfilestest = Indextest;

TEST_F(Seqfilestest, SingleFiles) {
  // A row with code 0 is compared by sequences, descriptions and file length; any other row by its
  // code and message, so its last two fields stay empty.
  struct Case {
    const char *name;
    std::string path;
    int code;
    std::string message;  // exact when code != 0
    std::string sequences;
    std::vector<std::string> descriptions;
  };
  // Begins with the closing quote of the file name, so a row builds its message as "input file \""
  // + path + notformat.
  const std::string notformat = "\" is not in Fasta, GENBANK or EMBL format";
  const std::string seqtype =
      "cannot detect sequence type:  first line must end with \"aa.\" or \"bp.\" in lower or upper "
      "case";
  // A header ends only at a newline, which is why the carriage return stays in the descriptions of
  // crlf.fa, while among residues it is skipped as white space. For EMBL the same byte is fatal:
  // the first line no longer ends with "bp.". A missing SQ line is reported with the words
  // "GenBank file" also for EMBL input, and the rows rely on that exact text. Sequence numbers in
  // the "is empty" messages start at 0.
  const std::vector<Case> cases = {
      {"fasta after blank lines",
       seqfixture("blanklines.fa"),
       0,
       "",
       "acgtac|nnac",
       {"s1 first", "s2 second one"}},
      {"carriage returns are white space",
       seqfixture("crlf.fa"),
       0,
       "",
       "acgtac|gg",
       {"s1 dos\r", "s2\r"}},
      {"'>' inside a residue line",
       seqfixture("gtinline.fa"),
       -4,
       "Illegal character '>' in file \"" + seqfixture("gtinline.fa") + "\" line 2",
       "",
       {}},
      {"illegal character",
       seqfixture("illegal.fa"),
       -4,
       "Illegal character 'x' in file \"" + seqfixture("illegal.fa") + "\" line 3",
       "",
       {}},
      {"header only", seqfixture("headeronly.fa"), -5, "input sequences are all empty", "", {}},
      {"second record empty", seqfixture("secondempty.fa"), -4, "sequence 1 is empty", "", {}},
      {"first record empty", seqfixture("firstempty.fa"), -4, "sequence 0 is empty", "", {}},
      {"EMBL with BP. and bp.",
       seqfixture("upperbp.embl"),
       0,
       "",
       "acgtacgt|ggcc",
       {"X1 first test", "X2 second"}},
      {"EMBL ID line without dot", seqfixture("nodot.embl"), -2, seqtype, "", {}},
      {"EMBL with carriage returns", seqfixture("crlf.embl"), -2, seqtype, "", {}},
      {"EMBL without DE",
       seqfixture("node.embl"),
       -2,
       "missing \"\nDE   \" in database file",
       "",
       {}},
      {"EMBL without SQ",
       seqfixture("nosq.embl"),
       -2,
       "missing \"\nSQ   \" in GenBank file",
       "",
       {}},
      {"EMBL CON record without sequence",
       datafile("embl/emboss_em498477_CON.embl"),
       -2,
       "missing \"\nSQ   \" in GenBank file",
       "",
       {}},
      {"EMBL single slash",
       seqfixture("singleslash.embl"),
       -2,
       "input sequence does no contain second '/'",
       "",
       {}},
      {"EMBL followed by another format",
       seqfixture("trailing.embl"),
       -2,
       "input file \"" + seqfixture("trailing.embl") + notformat,
       "",
       {}},
      {"GenBank numbers and blanks",
       seqfixture("numbers.gb"),
       0,
       "",
       "acgtacgtacgtacgtacgttt",
       {"NUMS numbers and blanks."}},
      {"GenBank single slash",
       seqfixture("singleslash.gb"),
       -2,
       "input sequence does no contain second '/'",
       "",
       {}},
      {"GenBank without DEFINITION",
       seqfixture("nodefinition.gb"),
       -2,
       "missing \"\nDEFINITION\" in database file",
       "",
       {}},
      {"GenBank without ORIGIN",
       seqfixture("noorigin.gb"),
       -2,
       "missing \"\nORIGIN\" in GenBank file",
       "",
       {}},
      {"GenBank followed by a short remainder",
       seqfixture("trailing.gb"),
       -2,
       "input file \"" + seqfixture("trailing.gb") + notformat,
       "",
       {}},
      {"plain text",
       seqfixture("notformat.txt"),
       -2,
       "input file \"" + seqfixture("notformat.txt") + notformat,
       "",
       {}},
      {"white space only",
       seqfixture("whitespaceonly.txt"),
       -2,
       "input file \"" + seqfixture("whitespaceonly.txt") + notformat,
       "",
       {}},
      {"GenBank minimal record",
       datafile("genbank/emboss_dna.genbank"),
       0,
       "",
       "acgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacg"
       "tacgtacgt",
       {"GENBANK GENBANK FORMAT DNA SEQUENCE"}},
  };
  Alphabet dna;
  assigndnaalphabet(dna);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so that no table or count of one case reaches the next.
    Multiseq ms;
    EXPECT_EQ(readfiles({c.path}, dna, ms), c.code);
    if (c.code != 0) {
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
    } else {
      EXPECT_EQ(decode(ms, dna), c.sequences);
      EXPECT_EQ(descriptions(ms), c.descriptions);
      EXPECT_EQ(ms.numofsequences, c.descriptions.size());
      // The length is that of the file on disk, with headers, blanks and annotation, not the
      // number of residues kept. This holds for GenBank and EMBL input too, although their text is
      // converted first.
      EXPECT_EQ(ms.filelength[0], std::filesystem::file_size(c.path));
    }
    freemultiseq(ms);
  }
}

TEST_F(Seqfilestest, MissingFile) {
  Alphabet dna;
  assigndnaalphabet(dna);
  Multiseq ms;
  std::string path = seqfixture("nosuchfile.fa");
  EXPECT_EQ(readfiles({path}, dna, ms), -1);
  // Only the start of the message is searched for, up to "No such file", because the rest is
  // wording of the operating system.
  EXPECT_NE(std::string(errormessagebuffer())
                .find("cannot read file \"" + path + "\": open failed: No such file"),
            std::string::npos)
      << errormessagebuffer();
  freemultiseq(ms);
}

// The same plasmid in FASTA, GenBank and EMBL form gives the same codes.
TEST_F(Seqfilestest, ThreeFormatsOfOneSequenceAgree) {
  Alphabet dna;
  assigndnaalphabet(dna);
  Multiseq fasta, genbank, embl;
  // ASSERT is used for the three reads because the comparisons below need filled tables.
  ASSERT_EQ(readfiles({datafile("fasta/Ypestis_pPCP1_NC_005816.fna")}, dna, fasta), 0);
  ASSERT_EQ(readfiles({datafile("genbank/Ypestis_pPCP1_NC_005816.gb")}, dna, genbank), 0);
  ASSERT_EQ(readfiles({datafile("embl/Ypestis_pPCP1_AE017046.embl")}, dna, embl), 0);
  // One sequence has no separator, so totallength equals the residue count here.
  EXPECT_EQ(fasta.totallength, 9609u);
  EXPECT_EQ(decode(fasta, dna), decode(genbank, dna));
  EXPECT_EQ(decode(fasta, dna), decode(embl, dna));
  // The two descriptions are checked one by one because they differ: each joins the record's
  // identifier and its description with a blank, and the EMBL identifier keeps its semicolon.
  EXPECT_EQ(descriptions(genbank)[0],
            "NC_005816 Yersinia pestis biovar Microtus str. 91001 plasmid pPCP1, complete");
  EXPECT_EQ(descriptions(embl)[0],
            "AE017046; Yersinia pestis biovar Microtus str. 91001 plasmid pPCP1, complete");
  freemultiseq(fasta);
  freemultiseq(genbank);
  freemultiseq(embl);
}

TEST_F(Seqfilestest, GzipEqualsPlain) {
  struct Case {
    const char *name;
    std::string plain, compressed;
    std::uint32_t numofsequences;
  };
  // The second row crosses formats as well: the compressed GenBank records must give the same 94
  // sequences as the plain Fasta file, so both decompression and conversion are covered.
  const std::vector<Case> cases = {
      {"FASTA", datafile("fasta/lambda_virus.fa"), datafile("fasta/lambda_virus.fa.gz"), 1},
      {"GenBank orchids against their FASTA", datafile("fasta/ls_orchid.fasta"),
       datafile("genbank/ls_orchid.gbk.gz"), 94},
  };
  Alphabet dna;
  assigndnaalphabet(dna);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Multiseq plain, compressed;
    // Both reads below append to the same list, so after clearing it must hold exactly two lines,
    // the plain file's first and the gzip file's second.
    verboselines.clear();
    ASSERT_EQ(readfiles({c.plain}, dna, plain, collect), 0);
    ASSERT_EQ(readfiles({c.compressed}, dna, compressed, collect), 0);
    EXPECT_EQ(plain.numofsequences, c.numofsequences);
    EXPECT_EQ(decode(plain, dna), decode(compressed, dna));
    EXPECT_EQ(verboselines,
              (std::vector<std::string>{"reading file \"" + c.plain + "\"",
                                        "reading gzipped file \"" + c.compressed + "\""}));
    freemultiseq(plain);
    freemultiseq(compressed);
  }
}

TEST_F(Seqfilestest, MultiRecordEmblGzip) {
  Alphabet dna;
  assigndnaalphabet(dna);
  Multiseq ms;
  ASSERT_EQ(readfiles({datafile("embl/concat_3rec.embl.gz")}, dna, ms), 0);
  EXPECT_EQ(ms.numofsequences, 3u);
  // Three sequences have two separators between them, and these count: 9609 + 4870 + 8840 residues
  // + 2 = 23321.
  EXPECT_EQ(ms.totallength, 9609u + 4870 + 8840 + 2);
  EXPECT_EQ(descriptions(ms)[1], "SC10H5 Streptomyces coelicolor cosmid 10H5.");
  freemultiseq(ms);
}

TEST_F(Seqfilestest, GzipFailures) {
  Scratchdir dir;
  std::string whole = readwhole(datafile("fasta/lambda_virus.fa.gz"));
  // Half of the archive ends in the middle of the compressed stream, so zlib can open it and
  // start, and fails when the input runs out.
  std::string truncated = dir.write("truncated.fa.gz", whole.substr(0, whole.size() / 2));
  std::string corrupt = whole;
  // Flips bits in 300 bytes inside the compressed data and leaves the start and the trailer as
  // they are, so the file is still recognised as gzip and the failure arises while inflating. The
  // archive must be at least 400 bytes long for these indices. The expected zlib message depends
  // on these positions and on the mask; changing either can yield another message.
  for (std::size_t i = 100; i < 400; i++) {
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  }
  std::string corrupted = dir.write("corrupt.fa.gz", corrupt);
  std::string missing = dir.file("missing.fa.gz");
  std::string directory = dir.file("directory.gz");
  // A directory with a .gz name reaches a different error branch from a missing file: the expected
  // text speaks of a file system error, not of a file that cannot be opened.
  std::filesystem::create_directories(directory);
  struct Case {
    const char *name;
    std::string path;
    std::string message;
  };
  // The prefix tells the stages apart: "uncompressing" when the file cannot be opened,
  // "decompressing" when reading the stream fails.
  const std::vector<Case> cases = {
      {"missing", missing,
       "error when uncompressing file \"" + missing + "\": cannot open file \"" + missing + "\""},
      // zlib's own message names the file too.
      {"truncated", truncated,
       "error when decompressing file \"" + truncated + "\": " + truncated +
           ": unexpected end of file"},
      {"corrupt", corrupted,
       "error when decompressing file \"" + corrupted + "\": " + corrupted +
           ": invalid distance too far back"},
      {"directory", directory, "file system error when decompressing file \"" + directory + "\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t length = 0;
    EXPECT_EQ(readgzipfile(c.path.c_str(), &length), nullptr);
    EXPECT_EQ(std::string(errormessagebuffer()), c.message);
  }
  Alphabet dna;
  assigndnaalphabet(dna);
  Multiseq ms;
  // Through readfiles a failed decompression ends in -1, the code that a missing plain file gives
  // as well.
  EXPECT_EQ(readfiles({truncated}, dna, ms), -1);
  freemultiseq(ms);
}

// The size in the gzip trailer is only a hint for the buffer: a false one,
// up to 2^32 - 1, must neither size the buffer wrongly nor pass unnoticed
// (zlib checks it at the end of the stream). The content (about 1.2 MB) is
// more than zlib decompresses ahead into its own buffer, so that a buffer
// sized wrongly would be written past.
TEST_F(Seqfilestest, GzipTrailerSizeIsOnlyAHint) {
  Scratchdir dir;
  const std::string fasta = readwhole(datafile("fasta/lambda_virus.fa"));
  std::string content;
  for (int copy = 0; copy < 24; copy++) {
    content += fasta;
  }
  const std::string packed = dir.file("packed.fa.gz");
  gzFile out = gzopen(packed.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  // gzwrite returns the number of uncompressed bytes it took, so a full write gives back the
  // content size.
  ASSERT_EQ(gzwrite(out, content.data(), static_cast<unsigned>(content.size())),
            static_cast<int>(content.size()));
  // Closing writes the remaining data and the trailer; the file has to be closed before it is read
  // back as whole.
  ASSERT_EQ(gzclose(out), Z_OK);
  const std::string whole = readwhole(packed);
  // The first two values are at the top of the range, where adding even 1 or 2 for extra room
  // wraps a 32-bit size to 0. 0x80000000 has just the highest bit set. The last two are smaller
  // than the content, so a buffer of that size has to grow.
  for (const std::uint32_t announced : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0u, 16u}) {
    SCOPED_TRACE(announced);
    std::string forged = whole;
    // The gzip format keeps the uncompressed size in the last four bytes, lowest byte first. For
    // 0x80000000 the loop writes 00 00 00 80, for 16 it writes 10 00 00 00.
    for (std::size_t k = 0; k < 4; k++) {
      forged[forged.size() - 4 + k] = static_cast<char>((announced >> (8 * k)) & 0xFF);
    }
    const std::string path = dir.write("forged.fa.gz", forged);
    // Nothing is held, so the peak starts afresh: the buffer stays within
    // twice the content whatever the trailer says.
    ASSERT_EQ(getcurrentspace(), 0u);
    // Called for its effect on the peak as well as its result: without the fresh start,
    // getspacepeak below could report memory of an earlier round.
    ASSERT_EQ(checkspaceleak(), 0);
    std::uint32_t length = 0;
    // The data itself is intact, so the mismatch shows only at the end of the stream; even then
    // the call gives no buffer rather than the content it has decompressed.
    EXPECT_EQ(readgzipfile(path.c_str(), &length), nullptr);
    EXPECT_LT(getspacepeak(), 2 * content.size());
    EXPECT_EQ(std::string(errormessagebuffer()), "error when decompressing file \"" + path +
                                                     "\": " + path + ": incorrect length check");
  }
  // The true size reads the content whole.
  std::uint32_t length = 0;
  // The returned buffer belongs to the caller, and Tracked releases it when the test ends.
  Tracked<unsigned char> read(readgzipfile(packed.c_str(), &length));
  ASSERT_TRUE(read);
  // The string is built with length, not up to a zero byte, so a wrong length would fail here too.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(read.get()), length), content);
}

// A second file without a header gets one made of its name (printed on
// standard output); its lines are counted from its first line.
TEST_F(Seqfilestest, SeveralFiles) {
  Scratchdir dir;
  std::string rawbad = dir.write("rawbad.txt", "acgt\nacxt\n");
  std::string gzraw = dir.file("raw.txt.gz");
  // With -c gzip writes to standard output, so the fixture stays in place and the archive can go
  // to the scratch directory.
  ASSERT_EQ(std::system(("gzip -c " + seqfixture("raw.txt") + " > " + gzraw).c_str()), 0);
  Alphabet dna;
  assigndnaalphabet(dna);
  // For a failing row only code and message count; the other expectations are compared when code
  // is 0. An empty message leaves the text unchecked.
  struct Case {
    const char *name;
    std::vector<std::string> files;
    int code;
    std::string message;
    std::string sequences;
    std::vector<std::string> descriptions;
    std::string printed;
    std::vector<std::uint32_t> fileseparators;
  };
  // A file separator is the position of the separator between two files, not of those inside one
  // file: "acgtac|nnac|acgtacgtggcc" has separators at 6 and 11, and only 11 parts the files. In
  // the three-file row the EMBL file comes later in the list and is taken as raw text, so the "I"
  // of its ID line is the first illegal character.
  const std::vector<Case> cases = {
      {"fasta and raw text",
       {seqfixture("blanklines.fa"), seqfixture("raw.txt")},
       0,
       "",
       "acgtac|nnac|acgtacgtggcc",
       {"s1 first", "s2 second one", seqfixture("raw.txt")},
       ">" + seqfixture("raw.txt") + "\n",
       {11}},
      {"raw gzip file named without .gz",
       {seqfixture("raw.txt"), gzraw},
       0,
       "",
       "acgtacgtggcc|acgtacgtggcc",
       {seqfixture("raw.txt"), gzraw.substr(0, gzraw.size() - 3)},
       ">" + seqfixture("raw.txt") + "\n>" + gzraw.substr(0, gzraw.size() - 3) + "\n",
       {12}},
      {"three files",
       {seqfixture("crlf.fa"), seqfixture("blanklines.fa"), seqfixture("upperbp.embl")},
       -4,
       "Illegal character 'I' in file \"" + seqfixture("upperbp.embl") + "\" line 1",
       "",
       {},
       ">" + seqfixture("upperbp.embl") + "\n",
       {}},
      {"raw file with an illegal character",
       {seqfixture("blanklines.fa"), rawbad},
       -4,
       "Illegal character 'x' in file \"" + rawbad + "\" line 2",
       "",
       {},
       ">" + rawbad + "\n",
       {}},
      {"fasta file with its own header counts one lower",
       {seqfixture("blanklines.fa"), seqfixture("illegal.fa")},
       -4,
       "Illegal character 'x' in file \"" + seqfixture("illegal.fa") + "\" line 2",
       "",
       {},
       "",
       {}},
      {"missing second file",
       {seqfixture("blanklines.fa"), dir.file("none.fa")},
       -1,
       "",
       "",
       {},
       "",
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Multiseq ms;
    // Made headers go to standard output. The capture is closed directly after the call, so that
    // the output of failing expectations is not swallowed.
    testing::internal::CaptureStdout();
    int code = readfiles(c.files, dna, ms);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code);
    if (c.code != 0) {
      // The missing second file gives no message to compare, so only its code is checked.
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(errormessagebuffer()), c.message);
      }
    } else {
      EXPECT_EQ(decode(ms, dna), c.sequences);
      EXPECT_EQ(descriptions(ms), c.descriptions);
      // markfiles carries no count of its own here; the number of entries read is that of the
      // expected list, one fewer than the number of files.
      EXPECT_EQ(std::vector<std::uint32_t>(ms.markfiles, ms.markfiles + c.fileseparators.size()),
                c.fileseparators);
      for (std::size_t i = 0; i < c.files.size(); i++) {
        // A gzip file's length is that of its decompressed content.
        std::string content = isgzipfilename(c.files[i].c_str()) ? readwhole(seqfixture("raw.txt"))
                                                                 : readwhole(c.files[i]);
        EXPECT_EQ(ms.filelength[i], content.size());
      }
      EXPECT_EQ(printed, c.printed);
    }
    freemultiseq(ms);
  }
  std::uint32_t separators[1];
  std::uint32_t length = 0;
  char *one[] = {const_cast<char *>("x")};
  // One file is below the minimum of two, so the call is refused with a null result and a message
  // of its own.
  EXPECT_EQ(concatmanyfiles(nullptr, 1, one, separators, &length), nullptr);
  EXPECT_STREQ(errormessagebuffer(), "concatmanyfiles wants to read at least two files");
}

TEST_F(Seqfilestest, AlphabetChoice) {
  Alphabet dna;
  assigndnaalphabet(dna);
  Alphabet protein;
  ASSERT_EQ(readsymbolmap(protein, fixturefile("smap/protein.map").c_str()), 0);
  Alphabet empty;
  // index points to one of the alphabets above, which outlive the table. An empty smapfile stands
  // for no map at all and is passed on as a null pointer.
  struct Case {
    const char *name;
    const Alphabet *index;
    bool translate;
    std::string smapfile;
    std::string file;
    int code;
    std::string message;
  };
  const std::string proteinmap = fixturefile("smap/protein.map");
  const std::vector<Case> cases = {
      {"translation needs a protein index", &dna, true, "", seqfixture("blanklines.fa"), -3,
       "sixframe translation of query requires protein sequence index"},
      {"translation map must be DNA", &protein, true, proteinmap, seqfixture("blanklines.fa"), -4,
       "symbol map file \"" + proteinmap + "\" is not an alphabet mapping for DNA"},
      {"translation map missing", &protein, true, "nosuch.map", seqfixture("blanklines.fa"), -3,
       "cannot find file \"nosuch.map\""},
      {"translation with the built-in DNA", &protein, true, "", seqfixture("blanklines.fa"), 0, ""},
      {"translation with an upper-case DNA map", &protein, true, fixturefile("smap/upperdna.map"),
       seqfixture("numbers.gb"), -4,
       "Illegal character 'a' in file \"" + seqfixture("numbers.gb") + "\" line 2"},
      {"protein query", &protein, false, "", seqfixture("protein.fa"), 0, ""},
      {"empty alphabet", &empty, false, "", seqfixture("blanklines.fa"), -3,
       "need an alphabet for transforming fasta file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Multiseq ms;
    EXPECT_EQ(readfiles({c.file}, *c.index, ms, nullptr, c.translate,
                        c.smapfile.empty() ? nullptr : c.smapfile.c_str()),
              c.code);
    if (c.code != 0) {
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
    }
    freemultiseq(ms);
  }
}

TEST_F(Seqfilestest, SpecialStatistics) {
  // Special characters are wildcards and separators together; a range is an unbroken run of them.
  // prefix and suffix are the lengths of the runs at the two ends.
  struct Case {
    const char *name;
    std::string text;
    std::uint32_t specialcharacters, specialranges, prefix, suffix;
    std::vector<std::uint32_t> separators;
  };
  // The first row becomes "nnacnn|acn": 2 + 2 + 1 + 1 = 6 special characters in the 3 runs "nn",
  // "nn|" and "n", with 2 at the start, 1 at the end and the separator at 6. In the second, "nn|n"
  // is one run of 4 and so both prefix and suffix. In the last, "ac|gt|t", each separator is a run
  // of its own.
  const std::vector<Case> cases = {
      {"wildcards and separators", ">a\nnnacnn\n>b\nacn\n", 6, 3, 2, 1, {6}},
      {"all special", ">a\nnn\n>b\nn\n", 4, 1, 4, 4, {2}},
      {"no special", ">a\nacgt\n", 0, 0, 0, 0, {}},
      {"separator between regulars", ">a\nac\n>b\ngt\n>c\nt\n", 2, 2, 0, 0, {2, 5}},
  };
  Alphabet dna;
  assigndnaalphabet(dna);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Multiseq ms;
    initmultiseq(ms);
    Tracked<unsigned char> buffer(static_cast<std::uint32_t>(c.text.size()));
    std::memcpy(buffer.get(), c.text.data(), c.text.size());
    // release hands the buffer over to fastatomultiseq, so the test must not touch or free it
    // afterwards. The text has no terminating zero, so its size is passed along.
    ASSERT_EQ(fastatomultiseq(dna, false, ms, buffer.release(),
                              static_cast<std::uint32_t>(c.text.size())),
              0);
    EXPECT_EQ(ms.specialcharacters, c.specialcharacters);
    EXPECT_EQ(ms.specialranges, c.specialranges);
    EXPECT_EQ(ms.lengthofspecialprefix, c.prefix);
    EXPECT_EQ(ms.lengthofspecialsuffix, c.suffix);
    EXPECT_EQ(std::vector<std::uint32_t>(ms.ssptab.get(), ms.ssptab.get() + ms.numofseparators),
              c.separators);
    // Descriptions were not asked for (second argument false), so neither of their tables may be
    // created.
    EXPECT_EQ(ms.sdstab, nullptr);
    EXPECT_EQ(ms.destab, nullptr);
    freemultiseq(ms);
  }
  Multiseq ms;
  initmultiseq(ms);
  Tracked<unsigned char> buffer(4);
  std::memcpy(buffer.get(), "acgt", 4);
  // Residues without a header before them do not count as a sequence here, which is unlike the
  // later raw files in readfiles, where a header is made first.
  EXPECT_EQ(fastatomultiseq(dna, true, ms, buffer.release(), 4), -2);
  EXPECT_STREQ(errormessagebuffer(), "no sequences in multiple fasta file");
  freemultiseq(ms);
}

// Many sequences and long descriptions make the tables grow in several steps.
TEST_F(Seqfilestest, GrowingTables) {
  std::string text;
  std::string expected;
  // The description lengths vary with the number of digits, 51 to 53 characters. Together they are
  // 10 * 51 + 90 * 52 + 200 * 53 = 15790 characters, while the sequences need just 300 * 2
  // residues and 299 separators.
  for (int k = 0; k < 300; k++) {
    text += ">" + std::string(50, 'd') + std::to_string(k) + "\nac\n";
    expected += k == 0 ? "ac" : "|ac";
  }
  Alphabet dna;
  assigndnaalphabet(dna);
  Multiseq ms;
  initmultiseq(ms);
  Tracked<unsigned char> buffer(static_cast<std::uint32_t>(text.size()));
  std::memcpy(buffer.get(), text.data(), text.size());
  ASSERT_EQ(
      fastatomultiseq(dna, true, ms, buffer.release(), static_cast<std::uint32_t>(text.size())), 0);
  EXPECT_EQ(decode(ms, dna), expected);
  EXPECT_EQ(ms.numofseparators, 299u);
  // The last description is right only if both its start position and the text before it survived
  // the growth of the tables.
  EXPECT_EQ(getdescription(ms, 299), std::string(50, 'd') + "299");
  freemultiseq(ms);
}

TEST_F(Seqfilestest, InputCharacters) {
  struct Case {
    const char *name;
    std::vector<std::string> files;
    std::string expected;
    std::vector<std::string> verbose;
  };
  const std::string gz = datafile("fasta/lambda_virus.fa.gz");
  // Unlike the codes, the input characters keep their case, and byte 255 stands for a separator.
  // The literal for two files is split after \xff because the "ac" that follows are hexadecimal
  // digits and would be taken into the escape. The word "again" is expected with a single file
  // only.
  const std::vector<Case> cases = {
      {"one file",
       {seqfixture("blanklines.fa")},
       "acgtAC\xffnnac",
       {"reading file \"" + seqfixture("blanklines.fa") + "\" again"}},
      {"GenBank",
       {seqfixture("numbers.gb")},
       "acgtacgtacgtacgtacgttt",
       {"reading file \"" + seqfixture("numbers.gb") + "\" again"}},
      {"two files",
       {seqfixture("crlf.fa"), seqfixture("raw.txt")},
       "acgtAC\xffgg\xff"
       "acgtacgtggcc",
       {"reading file \"" + seqfixture("crlf.fa") + "\"",
        "reading file \"" + seqfixture("raw.txt") + "\""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char *> table;
    for (const auto &f : c.files) {
      // The table borrows the characters of c.files, so it must not be used beyond this round of
      // the loop.
      table.push_back(const_cast<char *>(f.c_str()));
    }
    Ownedtable<unsigned char> oistab;
    verboselines.clear();
    // With several files a header made for a raw file is printed, so the output is captured and
    // dropped to keep it out of the test log.
    testing::internal::CaptureStdout();
    ASSERT_EQ(readinputcharacters(table.data(), static_cast<std::uint32_t>(table.size()), oistab,
                                  collect),
              0);
    (void)testing::internal::GetCapturedStdout();
    // The call reports no length, so the comparison covers as many bytes as are expected.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(oistab.get()), c.expected.size()), c.expected);
    EXPECT_EQ(verboselines, c.verbose);
    Multiseq holder;
    initmultiseq(holder);
    // The table is moved into an otherwise empty Multiseq so that freemultiseq can release it in
    // the usual way.
    holder.oistab = std::move(oistab);
    freemultiseq(holder);
  }
  // The input characters are at the positions of the codes.
  Alphabet dna;
  assigndnaalphabet(dna);
  Multiseq ms;
  ASSERT_EQ(readfiles({datafile("fasta/DWV_NC_004830.fasta")}, dna, ms), 0);
  // The characters are put into the same ms that holds the codes, so the freemultiseq below
  // releases both.
  ASSERT_EQ(readinputcharacters(filenametable(ms).data(), 1, ms.oistab, nullptr), 0);
  for (std::uint32_t i = 0; i < ms.totallength; i++) {
    // Mapping an input character through the alphabet must give the code at the same index; a
    // single blank kept or dropped too many would shift the rest.
    ASSERT_EQ(dna.symbolmap[ms.oistab[i]], ms.tistab[i]) << "position " << i;
  }
  freemultiseq(ms);
  std::string badname = seqfixture("notformat.txt");
  char *bad[] = {badname.data()};
  Ownedtable<unsigned char> oistab;
  EXPECT_EQ(readinputcharacters(bad, 1, oistab, nullptr), -2);
  EXPECT_EQ(std::string(errormessagebuffer()),
            "input file \"" + badname + "\" is not in Fasta, GENBANK or EMBL format");
}

TEST_F(Seqfilestest, ParsemultiformMovesFasta) {
  std::string text = "  \n>a\nac\n";
  std::vector<unsigned char> buffer(text.begin(), text.end());
  // The text has 9 bytes, 3 of them white space before '>'. The remaining 6 are moved to the front
  // of the buffer, and the result is their number.
  EXPECT_EQ(parsemultiform(buffer.data(), static_cast<std::uint32_t>(buffer.size())), 6);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), ">a\nac\n");
  std::vector<unsigned char> none = {' ', '\n'};
  // A buffer of white space alone gives length 0 and not a negative code; it is readfiles that
  // reports such a file as an unknown format.
  EXPECT_EQ(parsemultiform(none.data(), 2), 0);
}

}  // namespace

namespace {

// Byte by byte, as the format is defined: the reference for the transformation.
struct Referenceresult {
  std::string codes;
  std::vector<std::uint32_t> separators;
  std::uint32_t specialcharacters = 0, specialranges = 0;
  // The headers of the sequences one after another, each with its closing newline but without '>',
  // which is the layout compared with destab.
  std::string descriptions;
};

// One pass with two flags: inheader sends bytes to the descriptions up to and including the
// newline, prevspecial tells whether the last code written was special. Any '>' outside a header
// starts a sequence here, without a look at the byte before it, so the function suits only texts
// that have '>' at the start of a line.
Referenceresult referencetransform(const Alphabet &alpha, const std::string &text) {
  Referenceresult r;
  bool inheader = false, prevspecial = false;
  std::uint32_t sequences = 0;
  for (unsigned char c : text) {
    if (inheader) {
      r.descriptions += static_cast<char>(c);
      inheader = c != '\n';
      continue;
    }
    if (c == '>') {
      // The separator is written when the next header appears, not after a sequence, so the first
      // sequence has none before it and the last none after it.
      if (sequences++ > 0) {
        r.separators.push_back(static_cast<std::uint32_t>(r.codes.size()));
        r.codes += static_cast<char>(SEPARATOR);
        r.specialcharacters++;
        // A separator after a wildcard lengthens the run already counted: "nn|n" stays one range,
        // while "ac|gt" opens a new one.
        r.specialranges += prevspecial ? 0 : 1;
        prevspecial = true;
      }
      inheader = true;
      continue;
    }
    // Skipped without touching prevspecial, so wildcards split over two lines still form one
    // range.
    if (std::isspace(c) != 0) {
      continue;
    }
    std::uint32_t code = alpha.symbolmap[c];
    r.codes += static_cast<char>(code);
    bool special = code >= WILDCARD;
    r.specialcharacters += special ? 1 : 0;
    r.specialranges += special && !prevspecial ? 1 : 0;
    prevspecial = special;
  }
  return r;
}

TEST_F(Seqfilestest, TransformationAgainstReference) {
  Alphabet dna;
  assigndnaalphabet(dna);
  // The fixed seed makes each run of the test use the same texts, so a failure can be repeated.
  std::uint64_t seed = 42;
  auto next = [&seed](std::uint32_t bound) {
    // The multiplication wraps modulo 2^64 as unsigned arithmetic does. The low bits of such a
    // generator repeat quickly, so the upper 31 are used. bound must not be 0.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((seed >> 33) % bound);
  };
  // The order matters: the first 8 letters are the plain bases in both cases, the last 4 are n, N,
  // r and Y. Three draws in four choose among the first 8 only, the fourth among the whole 12.
  const std::string residues = "acgtACGTnNrY";
  const std::string blanks = " \t\r";
  for (int round = 0; round < 300; round++) {
    std::string text;
    std::uint32_t records = 1 + next(6);
    for (std::uint32_t k = 0; k < records; k++) {
      text += ">r" + std::to_string(k) + (next(2) ? " some words" : "") + "\n";
      std::uint32_t lines = 1 + next(5);
      for (std::uint32_t l = 0; l < lines; l++) {
        std::uint32_t width = 1 + next(40);
        for (std::uint32_t i = 0; i < width; i++) {
          // The first character of a line is a residue, so no record is empty.
          text += i > 0 && next(15) == 0 ? blanks[next(3)] : residues[next(next(4) == 0 ? 12 : 8)];
        }
        text += '\n';
      }
    }
    // The text is part of any failure message below, so a failing round can be tried on its own.
    SCOPED_TRACE(text);
    Referenceresult expected = referencetransform(dna, text);
    Multiseq ms;
    initmultiseq(ms);
    Tracked<unsigned char> buffer(static_cast<std::uint32_t>(text.size()));
    std::memcpy(buffer.get(), text.data(), text.size());
    ASSERT_EQ(
        fastatomultiseq(dna, true, ms, buffer.release(), static_cast<std::uint32_t>(text.size())),
        0)
        << errormessagebuffer();
    // The codes are compared as raw bytes over totallength, since they are small numbers that may
    // include 0.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ms.tistab.get()), ms.totallength),
              expected.codes);
    EXPECT_EQ(std::vector<std::uint32_t>(ms.ssptab.get(), ms.ssptab.get() + ms.numofseparators),
              expected.separators);
    EXPECT_EQ(ms.specialcharacters, expected.specialcharacters);
    EXPECT_EQ(ms.specialranges, expected.specialranges);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ms.destab.get()), ms.destablength),
              expected.descriptions);
    EXPECT_EQ(ms.numofsequences, records);
    // copyinputcharacters keeps the same positions.
    std::string copy = text;
    // The call works in place and returns the new length, hence the fresh copy of the text; the
    // first buffer was given away to fastatomultiseq.
    std::uint32_t n = copyinputcharacters(reinterpret_cast<unsigned char *>(copy.data()),
                                          static_cast<std::uint32_t>(copy.size()));
    ASSERT_EQ(n, ms.totallength);
    for (std::uint32_t i = 0; i < n; i++) {
      unsigned char c = static_cast<unsigned char>(copy[i]);
      // Byte 255 marks a separator in the input characters and is translated by hand, while the
      // other bytes go through the symbol map.
      ASSERT_EQ(c == 255 ? SEPARATOR : dna.symbolmap[c], ms.tistab[i]) << "position " << i;
    }
    freemultiseq(ms);
    // An EXPECT failure does not leave the loop, so it is ended here; otherwise one fault could
    // print up to 300 long texts.
    if (HasFailure()) {
      break;
    }
  }
}

}  // namespace

namespace {

// '>' starts a header only as the first byte or right after a newline, also
// where the codes already written cover the byte before it.
TEST_F(Seqfilestest, HeaderMustStartALine) {
  Alphabet protein;
  ASSERT_EQ(readsymbolmap(protein, fixturefile("smap/protein.map").c_str()), 0);
  struct Case {
    const char *name;
    std::string text;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"after a residue of code 10 (a newline's value)", "S>a\nL\n", -1,
       "Illegal character '>' in file \"\" line 1"},
      {"after a blank", ">a\nLV\n >b\nL\n", -1, "Illegal character '>' in file \"\" line 3"},
      {"after a carriage return", ">a\nLV\r>b\nL\n", -1,
       "Illegal character '>' in file \"\" line 2"},
      {"after a newline", ">a\nLVIFKREDAGSTNQ\n>b\nL\n", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Multiseq ms;
    initmultiseq(ms);
    // The buffer has exactly the size of the text. Codes are written over it from the front, so a
    // look at the byte before '>' can find a code in place of the input character.
    Tracked<unsigned char> buffer(static_cast<std::uint32_t>(c.text.size()));
    std::memcpy(buffer.get(), c.text.data(), c.text.size());
    EXPECT_EQ(fastatomultiseq(protein, true, ms, buffer.release(),
                              static_cast<std::uint32_t>(c.text.size())),
              c.code);
    if (c.code != 0) {
      EXPECT_EQ(std::string(errormessagebuffer()), c.message);
    }
    freemultiseq(ms);
  }
}

}  // namespace
