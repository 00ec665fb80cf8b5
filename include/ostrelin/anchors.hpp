#pragma once
// Anchors from other aligners' output (minimap2/wfmash PAF, MUMmer's `mummer`
// matches and `show-coords -T/-B`, BLAST+ tabular `-outfmt 6/7`, LASTZ
// `--format=general`, pairwise MAF of LAST or LASTZ), chained per (target,
// query, strand) group on the engine of chain.hpp, and written as PAF, UCSC
// chain, BED12, BEDPE or the chain format of the `ostrelin` command line.
//
//   ostrelin::Anchorset set;
//   std::string message;
//   if (ostrelin::readanchors("aln.paf", {}, set, message) != 0) { /* message */ }
//   ostrelin::Anchorchainspec anchorspec;          // global chains, natural weights
//   std::string out;
//   std::uint64_t chainid = 0;
//   for (const ostrelin::Anchorgroup &group : ostrelin::groupanchors(set, false)) {
//     std::vector<ostrelin::Chain> chains;   // indices into group.anchors
//     if (ostrelin::chainanchors(set, group, anchorspec, chains, message) != 0) { /* message */ }
//     if (ostrelin::writechains(set, group, chains, {}, chainid, out, message) != 0) { ... }
//   }
//
// Coordinates. Every reader converts its format's convention once into 0-based
// closed intervals: the target's on its forward strand, the query's on its
// forward strand whatever the strand of the match. The engine chains a
// reverse group with the query mirrored (q -> length - 1 - q), so reverse
// matches chain colinearly; writers map back to each format's convention.
//
// Errors are results: 0 success, -1 bad input (message naming file, line and
// column: the 1-based field of the line), -2 a failure of the system (a file
// that cannot be opened or read, the engine).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrelin/chain.hpp"

namespace ostrelin {

enum class Anchorformat : std::uint32_t {
  AUTO = 0,    // detected from the content
  PAF = 1,     // minimap2, wfmash: 0-based half-open, cg:Z kept
  MUMMER = 2,  // mummer: "> query [Reverse]" blocks, 3 or 4 columns, 1-based
  COORDS = 3,  // show-coords -T (with or without header) or -B (btab), 1-based
  BLAST = 4,   // BLAST+ -outfmt 6 or 7, 1-based, reverse when sstart > send
  LASTZ = 5,   // lastz --format=general with its header line, 0-based half-open
  MAF = 6      // pairwise MAF blocks, 0-based, starts on the row's strand
};

// "paf", "mummer", "coords", "blast", "lastz", "maf" ("auto" for AUTO).
const char *anchorformatname(Anchorformat format);
// The format of a name above; false for an unknown name.
bool parseanchorformat(std::string_view name, Anchorformat &format);
// The format of a text from its first lines; AUTO when none fits.
Anchorformat detectanchorformat(std::string_view text);

// A sequence named in the input: its length when the input or a sizes file
// gives it, else the largest end position seen (lengthknown false).
struct Sequence {
  std::string name;
  std::uint64_t length = 0;
  bool lengthknown = false;
};

// One anchor (a match, HSP or alignment). Intervals are 0-based and closed;
// the query interval is on the query's forward strand.
struct Anchor {
  std::uint32_t target = 0;  // index into Anchorset::targets
  std::uint32_t query = 0;   // index into Anchorset::queries
  bool reverse = false;      // the query's reverse strand matches the target
  bool gapless = false;      // an exact ungapped block (a MUM, an ungapped HSP)
  std::uint32_t tstart = 0;
  std::uint32_t tend = 0;
  std::uint32_t qstart = 0;
  std::uint32_t qend = 0;
  std::int64_t matches = -1;  // matching bases, -1 when the format does not say
  std::int64_t score = -1;    // the aligner's score, -1 when the format has none
  std::uint64_t lineno = 0;   // its (first) line, from 1
  // Its own line(s) of the input, without the last newline: Anchorset::text
  // from textoffset, textlength bytes.
  std::size_t textoffset = 0;
  std::size_t textlength = 0;
  // The alignment as a CIGAR (M, =, X, I, D) walking the target forward and
  // the query forward on '+', along its reverse complement on '-' (as PAF's
  // cg:Z): Anchorset::cigars from cigaroffset, cigarlength bytes (none when
  // the format gives none); anchorcigar() below.
  std::size_t cigaroffset = 0;
  std::size_t cigarlength = 0;
};

struct Anchorset {
  Anchorformat format = Anchorformat::AUTO;  // the format read
  std::string filename;                      // as named in messages
  std::vector<Sequence> targets;             // dimension 1, in order of appearance
  std::vector<Sequence> queries;             // dimension 2, in order of appearance
  std::vector<Anchor> anchors;               // in input order
  // The whole input, decompressed: a file mapped into memory or a string
  // read, kept alive by textowner (copies of the set share it).
  std::string_view text;
  std::shared_ptr<const void> textowner;
  std::string cigars;  // the anchors' CIGARs one after another
};

// The CIGAR of an anchor of set; empty when it has none.
inline std::string_view anchorcigar(const Anchorset &set, const Anchor &anchor) {
  return std::string_view(set.cigars).substr(anchor.cigaroffset, anchor.cigarlength);
}

struct Readoptions {
  Anchorformat from = Anchorformat::AUTO;
  // Lengths of sequences (from a sizes file); they override lengths the
  // input does not give and must not be smaller than an end seen.
  std::vector<Sequence> sizes;
  // mummer output of `mummer -c`: a reverse match's query position is its
  // start on the reverse strand counted on the forward strand (its last base
  // there). Without -c it is counted on the reverse complement.
  bool mummerforward = false;
  // Threads that may parse a large PAF input at once, each a range of its
  // lines (of at least rangebytes bytes) whose anchors are appended in input
  // order: the set and the message of a fault are those of one thread.
  unsigned threads = 1;
  std::size_t rangebytes = std::size_t{1} << 22;
};

// Reads the anchors of a file ("-" is standard input; gzip is recognised by
// its magic bytes). Replaces set.
[[nodiscard]] int readanchors(const std::string &path, const Readoptions &options, Anchorset &set,
                              std::string &message);
// The same for a text in memory, named name in messages.
[[nodiscard]] int readanchortext(std::string text, std::string_view name,
                                 const Readoptions &options, Anchorset &set, std::string &message);

// A sizes file: lines "name<TAB>length[...]" as a .fai or .sizes file.
[[nodiscard]] int readsizes(const std::string &path, std::vector<Sequence> &sizes,
                            std::string &message);

// Anchors chained together: one (target, query, strand), or every anchor when
// across is set (targets laid end to end in dimension 1, queries in
// dimension 2, each reverse anchor mirrored within its query).
struct Anchorgroup {
  std::uint32_t target = 0;
  std::uint32_t query = 0;
  bool reverse = false;
  bool across = false;
  std::vector<std::uint32_t> anchors;  // indices into Anchorset::anchors, input order
};

// Groups in the order of their first anchors.
std::vector<Anchorgroup> groupanchors(const Anchorset &set, bool across);

// What a fragment weighs: the format's natural measure (PAF matching bases,
// mummer and show-coords length resp. matches, BLAST bit score, LASTZ and MAF
// score), the shorter interval's length, the aligner's score, or the
// matching bases; times weightfactor, truncated toward zero.
enum class Weightkind : std::uint32_t { NATURAL = 0, LENGTH = 1, SCORE = 2, MATCHES = 3 };
bool parseweightkind(std::string_view name, Weightkind &kind);

struct Anchorchainspec {
  ChainSpec chainspec;
  Weightkind weight = Weightkind::NATURAL;
  double weightfactor = 1.0;
};

// The engine's fragments of a group (weights as above, queries mirrored on
// the reverse strand, offsets when across), one per anchor of the group.
[[nodiscard]] int anchorfragments(const Anchorset &set, const Anchorgroup &group,
                                  const Anchorchainspec &anchorspec,
                                  std::vector<Fragment> &fragments, std::string &message);

// Chains a group: chains hold indices into group.anchors, first to last in
// the chain's direction (the query's reverse strand ascending on '-').
[[nodiscard]] int chainanchors(const Anchorset &set, const Anchorgroup &group,
                               const Anchorchainspec &anchorspec, std::vector<Chain> &chains,
                               std::string &message);

enum class Outputformat : std::uint32_t { PAF = 0, CHAIN = 1, BED = 2, BEDPE = 3, OSTRELIN = 4 };
// "paf", "chain", "bed", "bedpe", "ostrelin".
bool parseoutputformat(std::string_view name, Outputformat &format);

struct Writeoptions {
  Outputformat format = Outputformat::PAF;
  bool anchors = false;  // each chain's anchors follow it as the input's own lines
  // The fragments the chains were computed from (anchorfragments), needed
  // for OSTRELIN; the weights of the other formats' scores come from chains.
  const std::vector<Fragment> *fragments = nullptr;
};

// Appends a group's chains to out. chainid counts the chains written over all
// groups (the UCSC chain id); a chain across pairs is written as one record
// per run of anchors of one (target, query, strand). CHAIN needs the
// sequences' lengths and an exact block per anchor (gapless anchors, CIGARs):
// otherwise -1 with a message saying what is missing.
[[nodiscard]] int writechains(const Anchorset &set, const Anchorgroup &group,
                              std::span<const Chain> chains, const Writeoptions &options,
                              std::uint64_t &chainid, std::string &out, std::string &message);

}  // namespace ostrelin
