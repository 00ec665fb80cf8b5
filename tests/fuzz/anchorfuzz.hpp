#pragma once
// The check shared by the fuzz targets of the aligner formats: the input is
// read with the format forced; a refusal carries a message naming the file
// and line; an accepted input has valid closed intervals inside its
// sequences' lengths, and every group is chained and written, the UCSC
// chain writer either refusing with a message or writing chains.
//
// The last byte of an input is not text but chooses how it is read, chained
// and written (as a FuzzedDataProvider takes its choices from the end): the
// chain kind (global, with gap costs, with overlaps), per group or across
// pairs, the output format, the anchors' lines after each chain, and
// mummer's -c. One choice per input keeps executions cheap; the fuzzer
// explores the choices as it explores the text, and the last byte of most
// text inputs is a newline, whose loss changes nothing.
//
// PAF is also read on three threads, its ranges starting at the lines
// after each third of the text however short: the verdict, the message and
// the set must be those of the reading on one thread.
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

struct Choice {
  ostrelin::Chainkind kind = ostrelin::Chainkind::GLOBAL;
  bool across = false;
  ostrelin::Outputformat format = ostrelin::Outputformat::PAF;
  bool anchors = false;
  bool mummerforward = false;
};

// Bits 0-1 the kind (3 is global too), bit 2 across, bits 3-5 the format
// (5 to 7 are PAF too), bit 6 the anchors' lines, bit 7 mummer's -c.
inline Choice choose(std::uint8_t byte) {
  static constexpr ostrelin::Chainkind kinds[] = {
      ostrelin::Chainkind::GLOBAL, ostrelin::Chainkind::GLOBALGAPCOSTS,
      ostrelin::Chainkind::GLOBALOVERLAPS, ostrelin::Chainkind::GLOBAL};
  static constexpr ostrelin::Outputformat formats[] = {
      ostrelin::Outputformat::PAF,   ostrelin::Outputformat::CHAIN,    ostrelin::Outputformat::BED,
      ostrelin::Outputformat::BEDPE, ostrelin::Outputformat::OSTRELIN, ostrelin::Outputformat::PAF,
      ostrelin::Outputformat::PAF,   ostrelin::Outputformat::PAF};
  Choice c;
  c.kind = kinds[byte & 3];
  c.across = (byte & 4) != 0;
  c.format = formats[(byte >> 3) & 7];
  c.anchors = (byte & 64) != 0;
  c.mummerforward = (byte & 128) != 0;
  return c;
}

inline bool samesequences(const std::vector<ostrelin::Sequence> &a,
                          const std::vector<ostrelin::Sequence> &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); i++) {
    if (a[i].name != b[i].name || a[i].length != b[i].length ||
        a[i].lengthknown != b[i].lengthknown) {
      return false;
    }
  }
  return true;
}

// The anchors of two sets alike, their CIGARs compared as text (the offset
// of an empty one says nothing).
inline bool sameanchors(const ostrelin::Anchorset &a, const ostrelin::Anchorset &b) {
  if (a.anchors.size() != b.anchors.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.anchors.size(); i++) {
    const ostrelin::Anchor &x = a.anchors[i];
    const ostrelin::Anchor &y = b.anchors[i];
    if (x.target != y.target || x.query != y.query || x.reverse != y.reverse ||
        x.gapless != y.gapless || x.tstart != y.tstart || x.tend != y.tend ||
        x.qstart != y.qstart || x.qend != y.qend || x.matches != y.matches || x.score != y.score ||
        x.lineno != y.lineno || x.textoffset != y.textoffset || x.textlength != y.textlength ||
        ostrelin::anchorcigar(a, x) != ostrelin::anchorcigar(b, y)) {
      return false;
    }
  }
  return true;
}

// The reading of text on threads gives what the reading on one gave.
inline void checkthreads(const std::string &text, const ostrelin::Readoptions &options, int rc,
                         const ostrelin::Anchorset &set, const std::string &message) {
  ostrelin::Readoptions threaded = options;
  threaded.threads = 3;
  threaded.rangebytes = 1;
  ostrelin::Anchorset again;
  std::string said;
  check(ostrelin::readanchortext(text, "fuzz", threaded, again, said) == rc);
  check(said == message);
  if (rc == 0) {
    check(samesequences(set.targets, again.targets) && samesequences(set.queries, again.queries));
    check(sameanchors(set, again));
  }
}

inline int fuzzanchors(const std::uint8_t *data, std::size_t size, ostrelin::Anchorformat from) {
  if (size == 0 || size > 1 << 16) {
    return 0;
  }
  const Choice choice = choose(data[size - 1]);
  ostrelin::Readoptions options;
  options.from = from;
  options.mummerforward = choice.mummerforward;
  ostrelin::Anchorset set;
  std::string message;
  const std::string text(reinterpret_cast<const char *>(data), size - 1);
  const int rc = ostrelin::readanchortext(text, "fuzz", options, set, message);
  if (from == ostrelin::Anchorformat::PAF) {
    checkthreads(text, options, rc, set, message);
  }
  if (rc != 0) {
    check(rc == -1 && message.rfind("file \"fuzz\", line ", 0) == 0 && set.anchors.empty());
    return 0;
  }
  for (const ostrelin::Anchor &a : set.anchors) {
    check(a.tstart <= a.tend && a.qstart <= a.qend);
    check(a.tend < set.targets[a.target].length && a.qend < set.queries[a.query].length);
    check(a.textoffset + a.textlength <= set.text.size());
    check(a.cigaroffset + a.cigarlength <= set.cigars.size());
  }
  ostrelin::Anchorchainspec anchorspec;
  anchorspec.chainspec.chainkind = choice.kind;
  anchorspec.weight = ostrelin::Weightkind::LENGTH;
  std::uint64_t chainid = 0;
  for (const ostrelin::Anchorgroup &group : ostrelin::groupanchors(set, choice.across)) {
    std::vector<ostrelin::Fragment> fragments;
    std::vector<ostrelin::Chain> chains;
    if (ostrelin::anchorfragments(set, group, anchorspec, fragments, message) != 0) {
      check(!message.empty());
      continue;
    }
    check(ostrelin::chainfragments(fragments, anchorspec.chainspec, chains, message) == 0);
    ostrelin::Writeoptions write;
    write.format = choice.format;
    write.anchors = choice.anchors;
    write.fragments = &fragments;
    std::string out;
    const int w = ostrelin::writechains(set, group, chains, write, chainid, out, message);
    check(w == 0 ||
          (w == -1 && choice.format == ostrelin::Outputformat::CHAIN && !message.empty()));
  }
  return 0;
}

}  // namespace anchorfuzz
