// ostrelin-anchors: chains the anchors of other aligners' output (PAF,
// mummer, show-coords, BLAST tabular, LASTZ general, MAF) per (target,
// query, strand) on the library's engine and writes the chains. The passes:
// options, the sizes file, the input (a large PAF in ranges on -t threads),
// the groups, the chains of the groups and their output (on -t threads), the
// output written in the order of the groups.
#include <getopt.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ostrelin/anchors.hpp"
#include "ostrelin/chain.hpp"

namespace {

using namespace ostrelin;

constexpr const char *program = "ostrelin-anchors";
#ifndef OSTRELIN_VERSION
#define OSTRELIN_VERSION "unknown"
#endif

const char *const usage =
    "Usage: ostrelin-anchors [options] [FILE]\n"
    "Chains the anchors of an aligner's output per (target, query, strand).\n"
    "FILE is PAF, mummer output, show-coords -T/-B, BLAST+ -outfmt 6/7, LASTZ\n"
    "--format=general or MAF, plain or gzip; - or none reads standard input.\n"
    "\n"
    "Input:\n"
    "  -F, --from FMT        paf, mummer, coords, blast, lastz or maf (default: detected)\n"
    "  -c, --mummer-c        mummer ran with -c (reverse positions on the forward strand)\n"
    "  -s, --sizes FILE      sequence lengths, two columns (.fai, .sizes)\n"
    "  -W, --weight KIND     natural, length, score or matches (default natural)\n"
    "  -w, --wf X            weight factor > 0 (with --local or --global gc|ov)\n"
    "Chaining:\n"
    "  -g, --global [gc|ov]  global chains; gc: gap costs; ov: overlaps allowed (default)\n"
    "  -l, --local [k|kb|kp] local chains: of maximal score; of score >= k; the k best;\n"
    "                        at most k percent below the best\n"
    "  -m, --maxgap N        maximal width of a gap in a chain\n"
    "  -A, --across          one chain space over all sequence pairs\n"
    "  -t, --threads N       chain N groups at once and read a PAF of more than\n"
    "                        8 MB in N ranges (default 1)\n"
    "Output:\n"
    "  -f, --format FMT      paf (default), chain (UCSC), bed (BED12), bedpe, ostrelin\n"
    "  -a, --anchors         write each chain's anchors as input lines after it\n"
    "  -o, --output FILE     write to FILE instead of standard output\n"
    "  -v, --verbose         progress and a summary on standard error\n"
    "  -h, --help            this help\n"
    "  -V, --version         the version\n";

[[noreturn]] void usageerror(const char *fmt, const char *what) {
  std::fprintf(stderr, "%s: ", program);
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, "\nTry '%s --help'.\n", program);
  std::exit(2);
}

[[noreturn]] void failure(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::exit(1);
}

struct Options {
  std::string input = "-";
  std::string output;
  std::string sizes;
  Readoptions read;
  Anchorchainspec anchorspec;
  Writeoptions write;
  bool across = false;
  bool verbose = false;
  bool wfgiven = false;
  bool globalgiven = false;
  bool localgiven = false;
  unsigned threads = 1;
};

bool parseunsignedarg(const char *text, std::uint64_t max, std::uint64_t &value) {
  char *end = nullptr;
  errno = 0;
  if (text[0] < '0' || text[0] > '9') {
    return false;
  }
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > max) {
    return false;
  }
  value = v;
  return true;
}

// --local's optional k, kb or kp as the command line `ostrelin` reads it.
void parselocal(const char *text, ChainSpec &chainspec) {
  const std::size_t n = std::strlen(text);
  const char last = text[n - 1];
  const std::string digits(text, last == 'b' || last == 'p' ? n - 1 : n);
  std::uint64_t value;
  if (!parseunsignedarg(digits.c_str(), INT32_MAX, value) || value == 0 ||
      ((last == 'b' || last == 'p') && value > 100)) {
    usageerror(
        "argument \"%s\" of option --local must be a positive number possibly followed "
        "by b or p (at most 100 then)",
        text);
  }
  if (last == 'b') {
    chainspec.chainkind = Chainkind::LOCALBEST;
    chainspec.bestnumber = static_cast<std::uint32_t>(value);
  } else if (last == 'p') {
    chainspec.chainkind = Chainkind::LOCALPERCENT;
    chainspec.percentaway = static_cast<std::uint32_t>(value);
  } else {
    chainspec.chainkind = Chainkind::LOCALMINSCORE;
    chainspec.minscore = static_cast<std::int64_t>(value);
  }
}

bool looksliklocal(const char *text) {
  const std::size_t n = std::strlen(text);
  if (n == 0 || text[0] < '0' || text[0] > '9') {
    return false;
  }
  for (std::size_t i = 0; i + 1 < n; i++) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  const char last = text[n - 1];
  return (last >= '0' && last <= '9') || last == 'b' || last == 'p';
}

bool globalargument(const char *text) {
  return std::strcmp(text, "gc") == 0 || std::strcmp(text, "ov") == 0;
}

// One option of the table: its long name, its kind of argument, its letter,
// and what it does to the options with its argument (null when it has none).
// An option with an optional argument takes the next word as its argument too
// when that word fits (--global gc, -l 3b).
struct Anchorsoption {
  const char *name;
  int argument;  // no_argument, required_argument or optional_argument
  char letter;
  void (*apply)(Options &o, const char *arg);
  bool (*fits)(const char *word) = nullptr;
};

const Anchorsoption optiontable[] = {
    {"from", required_argument, 'F',
     [](Options &o, const char *arg) {
       if (!parseanchorformat(arg, o.read.from)) {
         usageerror("unknown input format \"%s\" (paf, mummer, coords, blast, lastz, maf)", arg);
       }
     }},
    {"mummer-c", no_argument, 'c', [](Options &o, const char *) { o.read.mummerforward = true; }},
    {"sizes", required_argument, 's', [](Options &o, const char *arg) { o.sizes = arg; }},
    {"weight", required_argument, 'W',
     [](Options &o, const char *arg) {
       if (!parseweightkind(arg, o.anchorspec.weight)) {
         usageerror("unknown weight \"%s\" (natural, length, score, matches)", arg);
       }
     }},
    {"wf", required_argument, 'w',
     [](Options &o, const char *arg) {
       char *end = nullptr;
       o.anchorspec.weightfactor = std::strtod(arg, &end);
       if (end == arg || *end != '\0' || !(o.anchorspec.weightfactor > 0.0)) {
         usageerror("argument \"%s\" of option --wf must be a positive number", arg);
       }
       o.wfgiven = true;
     }},
    {"global", optional_argument, 'g',
     [](Options &o, const char *arg) {
       o.globalgiven = true;
       o.anchorspec.chainspec.chainkind = Chainkind::GLOBAL;
       if (arg != nullptr) {
         if (std::strcmp(arg, "gc") == 0) {
           o.anchorspec.chainspec.chainkind = Chainkind::GLOBALGAPCOSTS;
         } else if (std::strcmp(arg, "ov") == 0) {
           o.anchorspec.chainspec.chainkind = Chainkind::GLOBALOVERLAPS;
         } else {
           usageerror("argument \"%s\" of option --global must be gc or ov", arg);
         }
       }
     },
     globalargument},
    {"local", optional_argument, 'l',
     [](Options &o, const char *arg) {
       o.localgiven = true;
       o.anchorspec.chainspec.chainkind = Chainkind::LOCALMAXSCORE;
       if (arg != nullptr) {
         parselocal(arg, o.anchorspec.chainspec);
       }
     },
     looksliklocal},
    {"maxgap", required_argument, 'm',
     [](Options &o, const char *arg) {
       std::uint64_t value;
       if (!parseunsignedarg(arg, UINT32_MAX, value) || value == 0) {
         usageerror("argument \"%s\" of option --maxgap must be a positive number", arg);
       }
       o.anchorspec.chainspec.maxgap = static_cast<std::uint32_t>(value);
     }},
    {"across", no_argument, 'A', [](Options &o, const char *) { o.across = true; }},
    {"threads", required_argument, 't',
     [](Options &o, const char *arg) {
       std::uint64_t value;
       if (!parseunsignedarg(arg, 1024, value) || value == 0) {
         usageerror("argument \"%s\" of option --threads must be a number from 1 to 1024", arg);
       }
       o.threads = static_cast<unsigned>(value);
     }},
    {"format", required_argument, 'f',
     [](Options &o, const char *arg) {
       if (!parseoutputformat(arg, o.write.format)) {
         usageerror("unknown output format \"%s\" (paf, chain, bed, bedpe, ostrelin)", arg);
       }
     }},
    {"anchors", no_argument, 'a', [](Options &o, const char *) { o.write.anchors = true; }},
    {"output", required_argument, 'o', [](Options &o, const char *arg) { o.output = arg; }},
    {"verbose", no_argument, 'v', [](Options &o, const char *) { o.verbose = true; }},
    {"help", no_argument, 'h',
     [](Options &, const char *) {
       std::fputs(usage, stdout);
       std::exit(0);
     }},
    {"version", no_argument, 'V',
     [](Options &, const char *) {
       std::printf("%s %s\n", program, OSTRELIN_VERSION);
       std::exit(0);
     }},
};

// getopt_long's view of the table: the long options, ended by a null entry,
// and the letters, ':' first so that a missing argument is told apart.
struct Getopttables {
  std::vector<option> longoptions;
  std::string letters = ":";
  Getopttables() {
    for (const Anchorsoption &entry : optiontable) {
      longoptions.push_back({entry.name, entry.argument, nullptr, entry.letter});
      letters += entry.letter;
      letters += entry.argument == required_argument   ? ":"
                 : entry.argument == optional_argument ? "::"
                                                       : "";
    }
    longoptions.push_back({nullptr, 0, nullptr, 0});
  }
};

// The rules between options, checked once all are read.
void checkcombinations(const Options &o) {
  if (o.globalgiven && o.localgiven) {
    usageerror("%s", "use either --global or --local");
  }
  const Chainkind kind = o.anchorspec.chainspec.chainkind;
  if (o.wfgiven && !o.localgiven && kind != Chainkind::GLOBALGAPCOSTS &&
      kind != Chainkind::GLOBALOVERLAPS) {
    usageerror("%s", "--wf requires --local, --global gc or --global ov");
  }
}

Options parseoptions(int argc, char **argv) {
  static const Getopttables tables;
  Options o;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, tables.letters.c_str(), tables.longoptions.data(),
                          nullptr)) != -1) {
    if (c == ':') {
      usageerror("option %s needs an argument", argv[optind - 1]);
    }
    const Anchorsoption *entry = nullptr;
    for (const Anchorsoption &candidate : optiontable) {
      if (candidate.letter == c) {
        entry = &candidate;
      }
    }
    if (entry == nullptr) {
      usageerror("unknown option %s", argv[optind - 1]);
    }
    const char *arg = optarg;
    if (entry->fits != nullptr && arg == nullptr && optind < argc && entry->fits(argv[optind])) {
      arg = argv[optind++];
    }
    entry->apply(o, arg);
  }
  checkcombinations(o);
  if (optind + 1 < argc) {
    usageerror("more than one input file (%s ...)", argv[optind + 1]);
  }
  if (optind < argc) {
    o.input = argv[optind];
  }
  return o;
}

// What is made of one group: its chains, its fragments when the output
// format writes them, and its output when it is written on the threads.
struct Groupresult {
  std::vector<Chain> chains;
  std::vector<Fragment> fragments;
  std::string text;
  bool written = false;
  int rc = 0;  // of the chaining
  std::string message;
};

// Chains a group, and writes it when its output does not depend on the
// groups before it (the ids of UCSC chains and BEDPE records count the
// records of all groups).
void chainone(const Anchorset &set, const Anchorgroup &group, const Options &o, bool write,
              Groupresult &r) {
  if (o.write.format != Outputformat::OSTRELIN) {
    r.rc = chainanchors(set, group, o.anchorspec, r.chains, r.message);
  } else {
    // The ostrelin chain format writes the fragments: kept for it.
    r.rc = anchorfragments(set, group, o.anchorspec, r.fragments, r.message);
    if (r.rc == 0) {
      r.rc = chainfragments(r.fragments, o.anchorspec.chainspec, r.chains, r.message);
    }
  }
  if (r.rc == 0 && write && o.write.format != Outputformat::CHAIN &&
      o.write.format != Outputformat::BEDPE) {
    Writeoptions w = o.write;
    w.fragments = &r.fragments;
    std::uint64_t chainid = 0;
    std::string message;
    // A failure is left to the writing in order, which says it in turn.
    r.written = writechains(set, group, r.chains, w, chainid, r.text, message) == 0;
    if (!r.written) {
      r.text.clear();
    }
  }
}

// The chains of every group, computed by n threads taking groups in turn;
// with more than one thread, the output of each group too.
int chainall(const Anchorset &set, const std::vector<Anchorgroup> &groups, const Options &o,
             std::vector<Groupresult> &results, std::string &message) {
  results.assign(groups.size(), {});
  std::atomic<std::size_t> next{0};
  const unsigned n = std::min<std::size_t>(o.threads, std::max<std::size_t>(groups.size(), 1));
  auto work = [&]() {
    for (std::size_t g = next++; g < groups.size(); g = next++) {
      chainone(set, groups[g], o, n > 1, results[g]);
    }
  };
  std::vector<std::jthread> workers;
  for (unsigned i = 1; i < n; i++) {
    workers.emplace_back(work);
  }
  work();
  workers.clear();
  for (Groupresult &r : results) {
    if (r.rc != 0) {
      message = r.message;
      return r.rc;
    }
  }
  return 0;
}

// The output stream: standard output, or a file opened here and closed by
// its owner, quietly when it goes, or by close() whose result says whether
// the last of the output reached the file.
class Fileowner {
 public:
  explicit Fileowner(std::FILE *file, bool owned) : file_(file), owned_(owned) {}
  Fileowner(const Fileowner &) = delete;
  Fileowner &operator=(const Fileowner &) = delete;
  ~Fileowner() { (void)close(); }
  std::FILE *get() const { return file_; }
  // 0, or EOF with errno when closing the owned file failed.
  int close() {
    std::FILE *const file = std::exchange(file_, nullptr);
    return owned_ && file != nullptr ? std::fclose(file) : 0;
  }

 private:
  std::FILE *file_;
  bool owned_;
};

// The input file is mapped (readanchors): a file shortened by another
// program while it is read raises SIGBUS on the pages it lost. Said as a
// read error, exit 1, instead of a crash.
extern "C" void mapfault(int) {
  static const char text[] =
      "ostrelin-anchors: read error in the mapped input (shortened while read?)\n";
  (void)!write(STDERR_FILENO, text, sizeof text - 1);
  _exit(1);
}

}  // namespace

int main(int argc, char **argv) {
  std::signal(SIGBUS, mapfault);
  const Options o = parseoptions(argc, argv);
  std::string message;

  Readoptions read = o.read;
  read.threads = o.threads;
  if (!o.sizes.empty() && readsizes(o.sizes, read.sizes, message) != 0) {
    failure(message);
  }

  Anchorset set;
  if (readanchors(o.input, read, set, message) != 0) {
    failure(message);
  }
  const std::vector<Anchorgroup> groups = groupanchors(set, o.across);
  if (o.verbose) {
    std::fprintf(stderr, "%s: %zu anchors (%s) in %zu groups from %s\n", program,
                 set.anchors.size(), anchorformatname(set.format), groups.size(),
                 o.input == "-" ? "standard input" : o.input.c_str());
    for (const Sequence &q : set.queries) {
      if (!q.lengthknown) {
        std::fprintf(stderr,
                     "%s: length of query \"%s\" not given: reverse matches mirrored with the "
                     "largest end seen, %" PRIu64 "\n",
                     program, q.name.c_str(), q.length);
      }
    }
  }

  std::vector<Groupresult> results;
  if (chainall(set, groups, o, results, message) != 0) {
    failure(message);
  }

  const bool tofile = !o.output.empty() && o.output != "-";
  Fileowner out(tofile ? std::fopen(o.output.c_str(), "w") : stdout, tofile);
  if (out.get() == nullptr) {
    failure("cannot open \"" + o.output + "\" for writing: " + std::strerror(errno));
  }
  std::uint64_t chainid = 0;
  std::uint64_t written = 0;
  std::string text;
  for (std::size_t g = 0; g < groups.size(); g++) {
    Groupresult &r = results[g];
    if (r.written) {
      text = std::move(r.text);
    } else {
      Writeoptions w = o.write;
      w.fragments = &r.fragments;
      text.clear();
      if (writechains(set, groups[g], r.chains, w, chainid, text, message) != 0) {
        failure(message);
      }
    }
    for (const Chain &c : r.chains) {
      written += c.fragments.empty() ? 0 : 1;
    }
    if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) {
      failure(std::string("cannot write the output: ") + std::strerror(errno));
    }
    r = Groupresult{};  // its memory back
  }
  if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
    failure(std::string("cannot write the output: ") + std::strerror(errno));
  }
  if (out.close() != 0) {
    failure(std::string("cannot write the output: ") + std::strerror(errno));
  }
  if (o.verbose) {
    std::fprintf(stderr, "%s: %" PRIu64 " chains written\n", program, written);
  }
  return 0;
}
