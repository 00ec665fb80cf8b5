// Chains the fragments of an open-format file through the ostrelin library and
// prints the chains as the ostrelin command line does:
//
//   chainexample (-global [gc|ov] | -local [k|kb|kp]) [-maxgap g] fragmentfile
//
// The file is read here ("startpos1 endpos1 startpos2 endpos2 [weight]" per
// line, "#" comments); the library only sees the fragments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ostrelin/chain.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage() {
  std::cerr << "usage: chainexample (-global [gc|ov] | -local [k|kb|kp]) [-maxgap g] file\n";
  return 1;
}

// The kind from the option words, as the command line reads them.
bool parsekind(int argc, char *argv[], ostrelin::ChainSpec &chainspec, std::string &file) {
  int i = 1;
  for (; i + 1 < argc; i++) {
    const std::string word = argv[i];
    const bool hasargument = i + 2 < argc && argv[i + 1][0] != '-';
    if (word == "-global") {
      chainspec.chainkind = ostrelin::Chainkind::GLOBAL;
      if (hasargument) {
        const std::string arg = argv[++i];
        if (arg == "gc") {
          chainspec.chainkind = ostrelin::Chainkind::GLOBALGAPCOSTS;
        } else if (arg == "ov") {
          chainspec.chainkind = ostrelin::Chainkind::GLOBALOVERLAPS;
        } else {
          return false;
        }
      }
    } else if (word == "-local") {
      chainspec.chainkind = ostrelin::Chainkind::LOCALMAXSCORE;
      if (hasargument) {
        std::string arg = argv[++i];
        const char last = arg.back();
        if (last == 'b' || last == 'p') {
          arg.pop_back();
        }
        const long value = std::strtol(arg.c_str(), nullptr, 10);
        if (value <= 0) {
          return false;
        }
        if (last == 'b') {
          chainspec.chainkind = ostrelin::Chainkind::LOCALBEST;
          chainspec.bestnumber = static_cast<std::uint32_t>(value);
        } else if (last == 'p') {
          chainspec.chainkind = ostrelin::Chainkind::LOCALPERCENT;
          chainspec.percentaway = static_cast<std::uint32_t>(value);
        } else {
          chainspec.chainkind = ostrelin::Chainkind::LOCALMINSCORE;
          chainspec.minscore = value;
        }
      }
    } else if (word == "-maxgap" && i + 2 < argc) {
      chainspec.maxgap = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return false;
    }
  }
  if (i != argc - 1) {
    return false;
  }
  file = argv[i];
  return true;
}

bool readfragments(const std::string &file, std::vector<ostrelin::Fragment> &fragments) {
  std::ifstream in(file);
  if (!in) {
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream words(line);
    ostrelin::Fragment f;
    if (!(words >> f.startpos1 >> f.endpos1 >> f.startpos2 >> f.endpos2)) {
      return false;
    }
    if (!(words >> f.weight)) {
      f.weight = ostrelin::lengthweight(f);
    }
    fragments.push_back(f);
  }
  return true;
}

}  // namespace

int main(int argc, char *argv[]) {
  ostrelin::ChainSpec chainspec;
  std::string file;
  if (!parsekind(argc, argv, chainspec, file)) {
    return usage();
  }
  std::vector<ostrelin::Fragment> fragments;
  if (!readfragments(file, fragments)) {
    std::cerr << "chainexample: cannot read fragments from " << file << "\n";
    return 1;
  }
  // The chains are handed out one by one as they are found; the overload that
  // takes a std::vector<ostrelin::Chain> collects them all instead.
  unsigned long number = 0;
  std::string message;
  const int rc = ostrelin::chainfragments(
      fragments, chainspec,
      [&](const ostrelin::Chainview &chain) {
        std::printf("# chain %lu: length %zu score %lld\n", number++, chain.length(),
                    static_cast<long long>(chain.score));
        for (std::uint32_t index : chain.fragments) {
          const ostrelin::Fragment &f = fragments[index];
          std::printf("%u %u %u %u %lld\n", f.startpos1, f.endpos1, f.startpos2, f.endpos2,
                      static_cast<long long>(f.weight));
        }
        return true;
      },
      message);
  if (rc < 0) {
    std::cerr << "chainexample: " << message << "\n";
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
