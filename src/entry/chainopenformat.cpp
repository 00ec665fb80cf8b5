#include "entry/chainopenformat.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

#include "chain/chainer.hpp"
#include "chain/chainheader.hpp"
#include "chain/openformat.hpp"
#include "runtime/error.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/outputbuffer.hpp"
#include "runtime/redblack.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// The chain printer: "# chain %lu: length %lu score %ld" and, unless silent,
// one line "%lu %lu %lu %lu %ld" per fragment (startpos1, endpos1, startpos2,
// endpos2, weight), first to last; the weights come with the chain (the
// scores may have taken their place in the records).
struct Chainprinter {
  bool silent;
  const Fragment *fragments;
  std::uint32_t chainnumber = 0;
  Outputbuffer &out;

  int operator()(const Chain &chain) {
    writechainheader(out, chainnumber, chain);
    if (!silent) {
      for (std::uint32_t k = 0; k < chain.chainlength; k++) {
        const Fragment &f = fragments[chain.chainedfragments[k]];
        out.reserve();
        out.unsignednumber(f.startpos1);
        out.character(' ');
        out.unsignednumber(f.endpos1);
        out.character(' ');
        out.unsignednumber(f.startpos2);
        out.character(' ');
        out.unsignednumber(f.endpos2);
        out.character(' ');
        out.signednumber(chain.weights[k]);
        out.character('\n');
      }
    }
    chainnumber++;
    // A failed write stops the chaining: nothing more can reach the output.
    return out.failed() ? out.finish("standard output") : 0;
  }
};

// A match file of the search tool fails the open format on its first match
// line at the latest; noticing that from the head of the file spares reading
// all of a large file before the other reader starts. True (with the message
// the whole reading would give) when the first line that is not a comment,
// within the first 64 kB, does not parse; false when the file cannot be told
// apart this way (the whole reading then decides).
bool firstlinerefused(Inputfile &input, const char *matchfile, double weightfactor) {
  std::vector<char> head(1 << 16);
  std::string_view text = input.head(head);
  for (unsigned long linenum = 1;; linenum++) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      return false;
    }
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    Fragment fragment;
    const char *reason = nullptr;
    std::uint32_t column = 0;
    const int rc = parseopenformatline(line, weightfactor, fragment, reason, column);
    if (rc == 1) {
      continue;  // a comment
    }
    if (rc == -1) {
      (void)reporterror(-1, "matchfile \"%s\", line %lu, column %lu: %s", matchfile, linenum,
                        static_cast<unsigned long>(column), reason);
      return true;
    }
    return false;
  }
}

}  // namespace

int chainopenformat(const ChainOptions &options) {
  Inputfile source;
  if (source.open(options.matchfile) != 0) {
    return -1;
  }
  return chainopenformat(options, source);
}

// Read (-1: the file is not in the open format, and the input is back at its
// start; -2: it is, but cannot be used), refuse -withinborders, sort by
// startpos2 when needed, chain and print to standard output.
int chainopenformat(const ChainOptions &options, Inputfile &source) {
  if (firstlinerefused(source, options.matchfile, options.weightfactor)) {
    return -1;
  }
  Openformatfragments input;
  int rc = readopenformat(source, options.matchfile, options.weightfactor, input);
  if (rc == -1 && input.fragments.nextfree > 0) {
    // The file began with fragment lines: the first line that is not one is
    // at fault (its message is in the buffer), not a missing arguments line
    // of the other format.
    return -2;
  }
  if (rc == -1) {
    // Not this format: the other reader reads the same input from its start.
    if (source.stream() == nullptr || source.rewind() != 0) {
      return -2;
    }
    return -1;
  }
  if (rc != 0) {
    return rc;
  }
  if (options.withinborders) {
    return reporterror(-2, "option -withinborders not possible for open format chaining");
  }
  verboseprintf(options.showverbose, "match file \"%s\" (open format) read", options.matchfile);
  Fragment *fragments = input.fragments.get();
  const std::uint32_t n = input.fragments.size();
  Startorderfacts facts;
  // The flat sweep's ranks may take the census for the global kinds.
  const std::uint32_t kind = options.chainspec.chainkind;
  if (sortbystartpos2(input.fragments.span(), facts, takescensus(kind))) {
    verboseprintf(options.showverbose, "input fragments are not yet sorted => sort them");
  }
  Chain chain;
  chain.lengthonly = options.silent;  // the printer reads no fragment then
  chain.withweights = !options.silent;
  {
    // The block buffer writes through stdout like the verbose lines, so the
    // order of both stays that of the calls.
    Outputbuffer out(stdout);
    Chainprinter printer{options.silent, fragments, 0, out};
    rc =
        chainfragments(options.chainspec, chain, fragments, n, printer, options.showverbose, facts);
    if (rc == 0 && out.finish("standard output") != 0) {
      rc = -1;
    }
  }
  if (rc < 0) {
    return -2;
  }
  if (n > 0) {
    verboseprintf(options.showverbose, "overall space peak: main=%.2f MB",
                  static_cast<double>(getspacepeak() + dictspacepeak()) / 1048575.0);
  }
  return 0;
}

}  // namespace ostrelin::engine
