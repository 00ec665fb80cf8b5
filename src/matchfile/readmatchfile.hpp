#pragma once
// A match file of the package's format: a "# args=" line with the search
// tool's arguments, optional heading lines, then one match per line. The
// reader re-parses the arguments with the search tool's rules, maps the index
// they name, sets up the query side and stores every match line.
//
// A match line holds, separated by blanks (spaces only):
//   length1, position1 (-absolute) or seqnum1 relpos1, the mode character
//   (D, P, F, G, H or I), length2, position2 or seqnum2 relpos2, distance,
//   E-value, score (unless -noscore), identity (unless -noidentity).
#include <cstdint>
#include <cstdio>
#include <functional>

#include "chain/chaindef.hpp"
#include "index/virtualtree.hpp"
#include "matches/matchdisplay.hpp"
#include "matches/storematch.hpp"
#include "runtime/error.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/spacemanagement.hpp"
#include "searchopt/searchparams.hpp"

namespace ostrelin::engine {

// What the reader keeps for the rest of the run. The strings, the table and
// the four index records belong to the record; freematchfileinfo releases
// them (the destructor does the same for a record that was not released, as
// on an error path).
struct MatchFileInfo {
  std::uint32_t numofqueryfiles = 0;
  std::uint32_t searchkind = 0;
  std::uint32_t transnum = 0;   // translation table number, 0: none
  std::int32_t xdropbelow = 0;  // negative for -hxdrop
  Trackedstring largeheading;
  Trackedstring smallheading;
  Trackedstring argsline;
  Trackedstring smapfile;
  Trackedstring queryfiles[MAXNUMBEROFQUERYFILES];
  StoreMatchTable matchtab;
  Virtualtree dbvirtualtree;
  Virtualtree queryvirtualtree;
  Virtualtree sparevirtualtree;
  Virtualtree sixframevirtualtree;
  Matchdisplay matchdisplay;
  // Set by a caller that never reads a match's E-value (chains without
  // their matches): the column is checked but not converted, every E-value
  // stays 0.
  bool evaluesunused = false;
  // Set by a caller that needs the matches' fragments only (chains without
  // their matches, in one group), with the weight factor of the chaining:
  // each match is kept as its fragment alone, in fragments, in the order of
  // the file (fragmentssorted: by ascending startpos2), and the table stays
  // empty.
  bool fragmentsonly = false;
  double weightfactor = 1.0;
  Trackedarray<Fragment> fragments;
  bool fragmentssorted = true;

  MatchFileInfo();
  MatchFileInfo(const MatchFileInfo &) = delete;
  MatchFileInfo &operator=(const MatchFileInfo &) = delete;
  ~MatchFileInfo();
};

// Called for every stored match; false removes it again. Empty: every match
// stays.
using Matchfilter = std::function<bool(std::uint32_t length1, std::uint32_t position1,
                                       std::uint32_t length2, std::uint32_t position2,
                                       std::int32_t distance, double evalue, std::uint32_t flag)>;

// Reads matchfile into info. echostream (or null) receives the arguments line
// in writing form and the heading lines; filter (or null) may reject matches;
// forthreading maps the sequence tables of the indexes as well. argc/argv are
// the program's own (unused here beyond being passed on). 0; 1 when the
// arguments line had the option exclusions listed on standard output
// (TARSILSHOWEXCLUDETAB=on), which ends the run successfully; or negative with
// the message in the error buffer: -1 the file cannot be opened or read
// (registry message), -2 every other failure. What was stored before a
// failure stays in info.
[[nodiscard]] int readmatchfile(std::FILE *echostream, MatchFileInfo &info, int argc,
                                const char *const *argv, const char *matchfile,
                                const Matchfilter &filter, bool forthreading,
                                Showverbose showverbose);

// The same for an input opened already (named matchfile in messages); it is
// closed when the reading succeeds.
[[nodiscard]] int readmatchfile(std::FILE *echostream, MatchFileInfo &info, Inputfile &input,
                                const char *matchfile, const Matchfilter &filter, bool forthreading,
                                Showverbose showverbose);

// Releases the four index records (database, query, spare, six-frame; the
// first failure returns -1 .. -4), then the strings, the match table and the
// fragments.
[[nodiscard]] int freematchfileinfo(MatchFileInfo &info);

}  // namespace ostrelin::engine
