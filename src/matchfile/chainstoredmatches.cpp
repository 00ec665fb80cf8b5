#include "matchfile/chainstoredmatches.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <span>

#include "chain/chainer.hpp"
#include "chain/chainheader.hpp"
#include "index/alphabet.hpp"
#include "matches/echomatch.hpp"
#include "matches/matsort.hpp"
#include "matchfile/threadchain.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/hugepages.hpp"
#include "runtime/outputbuffer.hpp"
#include "runtime/redblack.hpp"
#include "runtime/replacementfile.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// Sort mode "ja": ascending position2.
constexpr std::uint32_t SORTBYPOSITION2 = 4;
// The longest chain file name, without its terminator.
constexpr std::size_t MAXCHAINFILENAME = 259;
// The group buffer of -withinborders grows by this many records.
constexpr std::uint32_t GROUPINCREMENT = 128;

// weightfactor * |score| truncated toward zero; a product beyond the 32-bit
// range wraps as the integer conversion of the open format does.
std::int32_t matchweight(double weightfactor, const StoreMatch &match) {
  const std::int64_t score = matchscore(match);
  double value = weightfactor * static_cast<double>(score < 0 ? -score : score);
  if (!(value > -9.2e18 && value < 9.2e18)) {
    value = 0.0;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(value)));
}

// Fragment i of match i; false when some match has a larger position2 than
// the next one (the fragments are complete all the same).
bool makefragments(Fragment *fragments, const StoreMatch *matches, std::uint32_t k,
                   double weightfactor) {
  bool sorted = true;
  for (std::uint32_t i = 0; i < k; i++) {
    const StoreMatch &m = matches[i];
    if (i > 0 && matches[i - 1].position2 > m.position2) {
      sorted = false;
    }
    Fragment &f = fragments[i];
    f.startpos1 = m.position1;
    f.endpos1 = m.position1 + m.length1 - 1;
    f.startpos2 = m.position2;
    f.endpos2 = m.position2 + m.length2 - 1;
    f.firstinchain = 0;
    f.previousinchain = 0;
    f.weight = matchweight(weightfactor, m);
    f.score = 0;
  }
  return sorted;
}

// The sequence pair of a group whose chain files carry it in their names.
struct Grouppair {
  bool named = false;
  std::uint32_t seqnum1 = 0, seqnum2 = 0;
};

// The chain writer: each chain as "# chain ..." and its matches, on the
// display's stream or in a chain file of its own that starts with the
// arguments line.
struct Chainwriter {
  const ChainOptions &options;
  const Matchdisplay &display;
  const StoreMatch *matches;
  std::uint32_t chainnumber;
  const char *argsline;
  Grouppair pair;
  Outputbuffer &out;  // the display's stream, when there is no prefix

  // "# chain %lu: length %lu score %ld" and, unless silent, the echo of each match.
  void writechain(Outputbuffer &to, const Chain &chain) const {
    writechainheader(to, chainnumber, chain);
    if (!options.silent) {
      for (std::uint32_t k = 0; k < chain.chainlength; k++) {
        echomatch(to, display, matches[chain.chainedfragments[k]]);
      }
    }
  }

  // A chain file must not replace the match file being chained (the same
  // file by device and inode, under any name): 0, or -2 with the message.
  int refusematchfile(const char *filename) const {
    struct stat output, input;
    if (::stat(filename, &output) == 0 && ::stat(options.matchfile, &input) == 0 &&
        output.st_dev == input.st_dev && output.st_ino == input.st_ino) {
      return reporterror(-2, "cannot write chain file \"%s\": it is the match file \"%s\"",
                         filename, options.matchfile);
    }
    return 0;
  }

  int operator()(const Chain &chain) {
    char filename[MAXCHAINFILENAME + 2];
    if (options.outprefix != nullptr) {
      int length =
          pair.named
              ? std::snprintf(filename, sizeof filename, "%s-%lu-%lu-%lu.chain",
                              options.outprefix.get(), static_cast<unsigned long>(pair.seqnum1),
                              static_cast<unsigned long>(pair.seqnum2),
                              static_cast<unsigned long>(chainnumber))
              : std::snprintf(filename, sizeof filename, "%s-%lu.chain", options.outprefix.get(),
                              static_cast<unsigned long>(chainnumber));
      if (length < 0 || static_cast<std::size_t>(length) > MAXCHAINFILENAME) {
        return reporterror(-1, "overflow when writing name of chainfile");
      }
    }
    if (options.outprefix == nullptr) {
      writechain(out, chain);
      chainnumber++;
      // A failed write stops the chaining: nothing more can reach the output.
      return out.failed() ? out.finish("standard output") : 0;
    }
    // Written under a temporary name and renamed when complete: a failed
    // write leaves no partial chain file, and runs with the same prefix at
    // the same time do not mix their chains in one file.
    Replacementfile chainfile;
    if (refusematchfile(filename) != 0 || chainfile.open(filename) != 0) {
      return -2;
    }
    char filespace[1 << 16];
    Outputbuffer fileout(chainfile.get(), std::span<char>(filespace));
    fileout.literal("# args=");
    fileout.text(argsline);
    fileout.literal("\n");
    writechain(fileout, chain);
    // A chain file that lost a write is not a chain file.
    char streamname[MAXCHAINFILENAME + 16];
    std::snprintf(streamname, sizeof streamname, "file \"%s\"", filename);
    if (fileout.finish(streamname) != 0 || chainfile.commit() != 0) {
      return -5;  // the temporary file is removed
    }
    chainnumber++;
    return 0;
  }
};

// Chains one group of k matches (sorted here by position2 when needed):
// 0, or -2 when the chainer or a chain processor failed.
// out: the block buffer on the display's stream, shared by the groups of a
// run.
int chaingroup(const char *argsline, Matchdisplay &display, StoreMatch *matches, std::uint32_t k,
               const ChainOptions &options, const EchoDescriptor &echodescriptor, Grouppair pair,
               Outputbuffer &out) {
  Tracked<Fragment> fragments;
  if (k > 0) {
    fragments.resize(k);
    prefault(fragments.get(), std::size_t{k} * sizeof(Fragment));
  }
  // One pass builds the fragments and notices unsorted matches; those are
  // sorted and the fragments built again.
  if (!makefragments(fragments.get(), matches, k, options.weightfactor)) {
    verboseprintf(options.showverbose, "input fragments are not yet sorted => sort them");
    sortmatchesbymode(matches, k, SORTBYPOSITION2);
    (void)makefragments(fragments.get(), matches, k, options.weightfactor);
  }
  Chain chain;
  int rc;
  if (options.threadchains) {
    ThreadInfo threadinfo;
    threadinfo.chainoptions = &options;
    threadinfo.matchdisplay = &display;
    threadinfo.matches = matches;
    threadinfo.alphasize = display.alphabet == nullptr ? 0 : display.alphabet->mapsize;
    threadinfo.threadnumber = 0;
    threadinfo.dbmultiseq = display.dbmultiseq;
    threadinfo.querymultiseq = display.querymultiseq;
    threadinfo.echodescriptor = &echodescriptor;
    auto processor = [&threadinfo](const Chain &c) { return threadchain(threadinfo, c); };
    rc = chainfragments(options.chainspec, chain, fragments.get(), k, processor,
                        options.showverbose);
  } else {
    // The chains of the group go through the block buffer, which is flushed
    // before the verbose lines that follow.
    Chainwriter writer{options, display, matches, 0, argsline, pair, out};
    chain.lengthonly = options.silent;  // the writer echoes no match then
    rc = chainfragments(options.chainspec, chain, fragments.get(), k, writer, options.showverbose);
    if (rc == 0 && options.outprefix == nullptr && out.finish("standard output") != 0) {
      rc = -1;
    }
  }
  if (rc < 0) {
    return -2;
  }
  if (k > 0) {
    verboseprintf(
        options.showverbose, "overall space peak: main=%.2f MB",
        (static_cast<double>(getspacepeak()) + static_cast<double>(dictspacepeak()) - 56.0 * k) /
            1048575.0);
  }
  return 0;
}

// -withinborders over several pairs: the matches ordered by (seqnum1,
// seqnum2) and each run of one pair copied into the group buffer and chained.
int chainbypairs(const char *argsline, Matchdisplay &display, const StoreMatch *matches,
                 std::uint32_t n, std::uint32_t numofdbsequences, const ChainOptions &options,
                 const EchoDescriptor &echodescriptor, Outputbuffer &out) {
  Tracked<std::uint32_t> order(n);
  (void)matsort(order.get(), matches, n, numofdbsequences);
  Trackedarray<StoreMatch> group;
  for (std::uint32_t i = 0; i < n; i++) {
    const StoreMatch &m = matches[order[i]];
    group.append(GROUPINCREMENT) = m;
    if (i + 1 == n || matches[order[i + 1]].seqnum1 != m.seqnum1 ||
        matches[order[i + 1]].seqnum2 != m.seqnum2) {
      Grouppair pair{true, m.seqnum1, m.seqnum2};
      if (chaingroup(argsline, display, group.get(), group.size(), options, echodescriptor, pair,
                     out) != 0) {
        return -2;
      }
      group.clear();
    }
  }
  return 0;
}

}  // namespace

int chainstoredmatches(const char *argsline, Matchdisplay &display, StoreMatch *matches,
                       std::uint32_t n, std::uint32_t numofdbsequences, const ChainOptions &options,
                       const EchoDescriptor &echodescriptor) {
  if (n == 0) {
    return 0;
  }
  bool onegroup = true;
  if (options.withinborders) {
    for (std::uint32_t i = 1; i < n; i++) {
      if (matches[i].seqnum1 != matches[0].seqnum1 || matches[i].seqnum2 != matches[0].seqnum2) {
        onegroup = false;
        break;
      }
    }
  }
  // One block buffer on the display's stream for all groups (made once,
  // not once per sequence pair; unused when threading).
  Outputbuffer out(display.outfp);
  if (onegroup) {
    const int rc =
        chaingroup(argsline, display, matches, n, options, echodescriptor, Grouppair{}, out);
    return rc != 0 ? -1 : 0;
  }
  return chainbypairs(argsline, display, matches, n, numofdbsequences, options, echodescriptor,
                      out);
}

}  // namespace ostrelin::engine
