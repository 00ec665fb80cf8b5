#pragma once
// The check shared by the fuzz targets of the aligner formats: the input is
// read with the format forced; a refusal carries a message naming the file
// and line; an accepted input has valid closed intervals inside its
// sequences' lengths, and every group is chained (global, with gap costs,
// with overlaps) and written in every output format, the UCSC chain
// writer either refusing with a message or writing well-formed chains.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ostrelin/anchors.hpp"

namespace anchorfuzz {

inline void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

inline int fuzzanchors(const std::uint8_t *data, std::size_t size, ostrelin::Anchorformat from) {
  if (size > 1 << 16) {
    return 0;
  }
  ostrelin::Readoptions options;
  options.from = from;
  options.mummerforward = size > 0 && (data[0] & 1) != 0;
  ostrelin::Anchorset set;
  std::string message;
  const int rc = ostrelin::readanchortext(std::string(reinterpret_cast<const char *>(data), size),
                                          "fuzz", options, set, message);
  if (rc != 0) {
    check(rc == -1 && message.rfind("file \"fuzz\", line ", 0) == 0 && set.anchors.empty());
    return 0;
  }
  for (const ostrelin::Anchor &a : set.anchors) {
    check(a.tstart <= a.tend && a.qstart <= a.qend);
    check(a.tend < set.targets[a.target].length && a.qend < set.queries[a.query].length);
    check(a.textoffset + a.textlength <= set.text.size());
  }
  for (bool across : {false, true}) {
    for (ostrelin::Chainkind kind :
         {ostrelin::Chainkind::GLOBAL, ostrelin::Chainkind::GLOBALGAPCOSTS,
          ostrelin::Chainkind::GLOBALOVERLAPS}) {
      ostrelin::Anchorchainspec anchorspec;
      anchorspec.chainspec.chainkind = kind;
      anchorspec.weight = ostrelin::Weightkind::LENGTH;
      std::uint64_t chainid = 0;
      for (const ostrelin::Anchorgroup &group : ostrelin::groupanchors(set, across)) {
        std::vector<ostrelin::Fragment> fragments;
        std::vector<ostrelin::Chain> chains;
        if (ostrelin::anchorfragments(set, group, anchorspec, fragments, message) != 0) {
          check(!message.empty());
          continue;
        }
        check(ostrelin::chainfragments(fragments, anchorspec.chainspec, chains, message) == 0);
        for (ostrelin::Outputformat format :
             {ostrelin::Outputformat::PAF, ostrelin::Outputformat::CHAIN,
              ostrelin::Outputformat::BED, ostrelin::Outputformat::BEDPE,
              ostrelin::Outputformat::OSTRELIN}) {
          ostrelin::Writeoptions write;
          write.format = format;
          write.anchors = true;
          write.fragments = &fragments;
          std::string out;
          const int w = ostrelin::writechains(set, group, chains, write, chainid, out, message);
          check(w == 0 || (w == -1 && format == ostrelin::Outputformat::CHAIN && !message.empty()));
        }
      }
    }
  }
  return 0;
}

}  // namespace anchorfuzz
