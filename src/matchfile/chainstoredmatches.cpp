#include "matchfile/chainstoredmatches.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "chain/chainer.hpp"
#include "chain/chainheader.hpp"
#include "index/alphabet.hpp"
#include "matches/echomatch.hpp"
#include "matches/matsort.hpp"
#include "matchfile/matchfragment.hpp"
#include "matchfile/threadchain.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/outputbuffer.hpp"
#include "runtime/prefault.hpp"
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

// The k matches in ascending order of position2: sorted here when some match
// has a larger position2 than the next one.
void sortbyposition2(StoreMatch *matches, std::uint32_t k, Showverbose showverbose) {
  for (std::uint32_t i = 1; i < k; i++) {
    if (matches[i - 1].position2 > matches[i].position2) {
      verboseprintf(showverbose, "input fragments are not yet sorted => sort them");
      sortmatchesbymode(matches, k, SORTBYPOSITION2);
      return;
    }
  }
}

// Fragment i of match i, in a block of their own.
Tracked<Fragment> makefragments(const StoreMatch *matches, std::uint32_t k, double weightfactor) {
  Tracked<Fragment> fragments;
  if (k > 0) {
    fragments.resize(k);
    prefault(fragments.get(), std::size_t{k} * sizeof(Fragment));
    for (std::uint32_t i = 0; i < k; i++) {
      fragments[i] = matchfragment(matches[i], weightfactor);
    }
  }
  return fragments;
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

// Chains the k fragments of the matches (null when the chains are written
// without their matches): 0, or -2 when the chainer or a chain processor
// failed. out: the block buffer on the display's stream, shared by the
// groups of a run.
int chainfragmentsof(const char *argsline, Matchdisplay &display, const StoreMatch *matches,
                     Fragment *fragments, std::uint32_t k, const ChainOptions &options,
                     const EchoDescriptor &echodescriptor, Grouppair pair, Outputbuffer &out) {
  Chain chain;
  int rc;
  // What the chainer would read every fragment for, in one pass (on two
  // threads where the run may use them); the flat sweep's ranks may take the
  // census for the global kinds.
  Startorderfacts facts;
  (void)startorderfacts(std::span<const Fragment>(fragments, k), facts,
                        takescensus(options.chainspec.chainkind));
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
    rc = chainfragments(options.chainspec, chain, fragments, k, processor, options.showverbose,
                        facts);
  } else {
    // The chains of the group go through the block buffer, which is flushed
    // before the verbose lines that follow.
    Chainwriter writer{options, display, matches, 0, argsline, pair, out};
    chain.lengthonly = options.silent;  // the writer echoes no match then
    rc = chainfragments(options.chainspec, chain, fragments, k, writer, options.showverbose, facts);
    if (rc == 0 && options.outprefix == nullptr && out.finish("standard output") != 0) {
      rc = -1;
    }
  }
  if (rc < 0) {
    return -2;
  }
  if (k > 0) {
    // The peak beyond the caller's table of matches (56 bytes a match), when
    // there is one: the fragments read alone (matches null) had none.
    const double table = matches == nullptr ? 0.0 : 56.0 * k;
    verboseprintf(
        options.showverbose, "overall space peak: main=%.2f MB",
        (static_cast<double>(getspacepeak()) + static_cast<double>(dictspacepeak()) - table) /
            1048575.0);
  }
  return 0;
}

// Chains one group of k matches (sorted here by position2 when needed), as
// chainfragmentsof.
int chaingroup(const char *argsline, Matchdisplay &display, StoreMatch *matches, std::uint32_t k,
               const ChainOptions &options, const EchoDescriptor &echodescriptor, Grouppair pair,
               Outputbuffer &out) {
  sortbyposition2(matches, k, options.showverbose);
  Tracked<Fragment> fragments = makefragments(matches, k, options.weightfactor);
  return chainfragmentsof(argsline, display, matches, fragments.get(), k, options, echodescriptor,
                          pair, out);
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

// Whether the n matches form one group: always without -withinborders.
bool onegroup(const StoreMatch *matches, std::uint32_t n, const ChainOptions &options) {
  if (options.withinborders) {
    for (std::uint32_t i = 1; i < n; i++) {
      if (matches[i].seqnum1 != matches[0].seqnum1 || matches[i].seqnum2 != matches[0].seqnum2) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int chainmatchfragments(const char *argsline, Matchdisplay &display,
                        Trackedarray<Fragment> &fragments, bool sorted,
                        const ChainOptions &options) {
  const std::uint32_t n = fragments.size();
  if (n == 0) {
    return 0;
  }
  if (!sorted) {
    // Stable, as the sorting of the matches by position2 is.
    verboseprintf(options.showverbose, "input fragments are not yet sorted => sort them");
    std::stable_sort(fragments.begin(), fragments.end(), [](const Fragment &a, const Fragment &b) {
      return a.startpos2 < b.startpos2;
    });
  }
  Outputbuffer out(display.outfp);
  EchoDescriptor unused;
  const int rc = chainfragmentsof(argsline, display, nullptr, fragments.get(), n, options, unused,
                                  Grouppair{}, out);
  return rc != 0 ? -1 : 0;
}

int chainstoredmatches(const char *argsline, Matchdisplay &display, StoreMatch *matches,
                       std::uint32_t n, std::uint32_t numofdbsequences, const ChainOptions &options,
                       const EchoDescriptor &echodescriptor) {
  if (n == 0) {
    return 0;
  }
  // One block buffer on the display's stream for all groups (made once,
  // not once per sequence pair; unused when threading).
  Outputbuffer out(display.outfp);
  if (onegroup(matches, n, options)) {
    const int rc =
        chaingroup(argsline, display, matches, n, options, echodescriptor, Grouppair{}, out);
    return rc != 0 ? -1 : 0;
  }
  return chainbypairs(argsline, display, matches, n, numofdbsequences, options, echodescriptor,
                      out);
}

}  // namespace ostrelin::engine
