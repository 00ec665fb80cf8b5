// Fuzz target: the match lines of a match file. The first byte of the input
// picks one of four fixed arguments lines over a small index of two DNA
// sequences (relative positions; -absolute; -noscore -noidentity; a query
// file), the rest is the text after it. The reader must accept the file or
// refuse it with a message; every accepted file is chained with each chain
// kind, with and without -withinborders, written and threaded (into
// /dev/null), and read again for its fragments only (the same verdict, the
// fragments of the stored matches); all tracked memory, maps and files must
// be released.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "index/multiseq.hpp"
#include "matches/echomatch.hpp"
#include "matchfile/chainstoredmatches.hpp"
#include "matchfile/matchfragment.hpp"
#include "matchfile/readmatchfile.hpp"
#include "runtime/error.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/spacemanagement.hpp"
#include "scratchfile.hpp"

using namespace ostrelin::engine;

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "fuzz_matchfile: %s\n", what);
  std::abort();
}

std::string argumentsline(std::uint8_t selector) {
  const std::string index = std::string(OSTRELIN_FIXTURE_DIR) + "/matchfile/two";
  switch (selector % 4) {
    case 0:
      return "# args=-l 10 " + index + "\n";
    case 1:
      return "# args=-l 10 -absolute " + index + "\n";
    case 2:
      return "# args=-l 10 -noscore -noidentity " + index + "\n";
    default:
      return "# args=-q " + std::string(OSTRELIN_FIXTURE_DIR) + "/matchfile/query.fasta -l 10 " +
             index + "\n";
  }
}

// Every stored match lies where the reader says: positions from sequence
// numbers and relative positions agree.
void checkmatches(const MatchFileInfo &info) {
  const Multiseq *first = info.matchdisplay.dbmultiseq;
  const Multiseq *second =
      info.numofqueryfiles > 0 ? info.matchdisplay.querymultiseq : info.matchdisplay.dbmultiseq;
  for (std::uint32_t i = 0; i < info.matchtab.nextfree; i++) {
    const StoreMatch &m = info.matchtab.space[i];
    std::uint32_t start1, start2;
    if (getsequencestart(*first, m.seqnum1, &start1) != 0 ||
        getsequencestart(*second, m.seqnum2, &start2) != 0) {
      broken("stored sequence number that does not exist");
    }
    if (start1 + m.relpos1 != m.position1 || start2 + m.relpos2 != m.position2) {
      broken("position and relative position disagree");
    }
    if (m.matchidnumber != i) {
      broken("match number is not the index");
    }
  }
}

// Read for the fragments only (as a chaining with -silent reads it), the
// same file gets the same verdict and message, and each kept fragment is the
// one the stored match makes, in the same order; they are then chained.
void checkfragmentsonly(const std::string &path, bool forthreading, int rc,
                        const std::string &message, const MatchFileInfo &matches) {
  MatchFileInfo info;
  info.fragmentsonly = true;
  info.evaluesunused = true;
  info.weightfactor = 0.5;
  const int again =
      readmatchfile(nullptr, info, 0, nullptr, path.c_str(), nullptr, forthreading, nullptr);
  if (again != rc || (rc != 0 && message != errormessagebuffer())) {
    broken("read for the fragments only, the file gets another verdict");
  }
  if (rc == 0) {
    if (info.matchtab.nextfree != 0 || info.fragments.size() != matches.matchtab.nextfree) {
      broken("read for the fragments only, another number of fragments");
    }
    bool sorted = true;
    for (std::uint32_t i = 0; i < info.fragments.size(); i++) {
      const StoreMatch &m = matches.matchtab.space[i];
      const Fragment expected = matchfragment(m, 0.5);
      const Fragment &f = info.fragments[i];
      if (f.startpos1 != expected.startpos1 || f.endpos1 != expected.endpos1 ||
          f.startpos2 != expected.startpos2 || f.endpos2 != expected.endpos2 ||
          f.weight != expected.weight) {
        broken("read for the fragments only, another fragment");
      }
      sorted = sorted && (i == 0 || matches.matchtab.space[i - 1].position2 <= m.position2);
    }
    if (sorted != info.fragmentssorted) {
      broken("read for the fragments only, another order");
    }
    std::FILE *sink = std::fopen("/dev/null", "wb");
    info.matchdisplay.outfp = sink;
    ChainOptions options;
    options.silent = true;
    (void)chainmatchfragments(info.argsline.get(), info.matchdisplay, info.fragments,
                              info.fragmentssorted, options);
    std::fclose(sink);
  }
  if (freematchfileinfo(info) != 0) {
    broken("release failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0 || size > 20000) {
    return 0;
  }
  static const Scratchfile file("ostrelin-fuzz-matchfile-");
  const std::string &path = file.path();
  const std::string args = argumentsline(data[0]);
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    return 0;
  }
  std::fwrite(args.data(), 1, args.size(), out);
  std::fwrite(data + 1, 1, size - 1, out);
  std::fclose(out);
  const auto space = getcurrentspace();
  {
    MatchFileInfo info;
    const bool forthreading = (data[0] & 4) != 0;
    const int rc =
        readmatchfile(nullptr, info, 0, nullptr, path.c_str(), nullptr, forthreading, nullptr);
    checkfragmentsonly(path, forthreading, rc, errormessagebuffer(), info);
    if (rc == 0) {
      checkmatches(info);
      std::FILE *sink = std::fopen("/dev/null", "wb");
      info.matchdisplay.outfp = sink;
      EchoDescriptor descriptor;
      descriptor.echo = [&info](const StoreMatch &match) {
        return echomatch(info.matchdisplay.outfp, info.matchdisplay, match);
      };
      for (std::uint32_t kind = GLOBAL; kind <= LOCALPERCENT; kind++) {
        for (int variant = 0; variant < 2; variant++) {
          ChainOptions options;
          options.chainspec.chainkind = kind;
          options.chainspec.minscore = 1;
          options.chainspec.bestnumber = 2;
          options.chainspec.percentaway = 50;
          options.withinborders = variant == 1;
          options.threadchains = forthreading && variant == 1;
          options.silent = options.threadchains;
          options.maxerror1 = 20;
          // Failures (threading refuses chains across sequences) are
          // allowed; crashes, hangs and leaks are not.
          (void)chainstoredmatches(info.argsline.get(), info.matchdisplay,
                                   info.matchtab.space.get(), info.matchtab.nextfree,
                                   info.matchdisplay.dbmultiseq->numofsequences, options,
                                   descriptor);
        }
      }
      std::fclose(sink);
    } else if (errormessagebuffer()[0] == '\0') {
      broken("refused without a message");
    }
    if (freematchfileinfo(info) != 0) {
      broken("release failed");
    }
  }
  if (getcurrentspace() != space) {
    broken("tracked memory left over");
  }
  if (getmappedbytes() != 0) {
    broken("memory map left over");
  }
  errormessagebuffer()[0] = '\0';
  return 0;
}
