// ostrelin-plot: a dot plot of an open-format fragment file, optionally with
// the chains that ostrelin printed for it drawn over the fragments: a picture
// in SVG, or an interactive page in one HTML file.
//
//   ostrelin-plot [-chains chainfile] [-o file] [-format svg|html] [-size pixels]
//                 [-title text] fragmentfile
//
// Errors are one line "ostrelin-plot: message" on standard error, exit code 1.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/openformat.hpp"
#include "ostrelin/anchors.hpp"
#include "plot/chainfile.hpp"
#include "plot/htmlplot.hpp"
#include "plot/svgplot.hpp"
#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/inputfile.hpp"
#include "runtime/replacementfile.hpp"
#include "runtime/spacemanagement.hpp"

using namespace ostrelin::engine;
using namespace ostrelin::plot;

namespace {

constexpr const char *USAGE =
    "usage: ostrelin-plot [-chains chainfile] [-o file] [-format svg|html] [-size pixels]\n"
    "                     [-title text] fragmentfile\n"
    "Draws the fragments of an open-format file as a dot plot (dimension 1 across,\n"
    "dimension 2 up) and, with -chains, the chains that ostrelin printed for that\n"
    "file over them: a picture in SVG, or one self-contained HTML page to zoom,\n"
    "pan and inspect it in a web browser. The fragment file may also be an\n"
    "aligner's output as ostrelin-anchors reads it (PAF, mummer, show-coords, BLAST\n"
    "tabular, LASTZ general, MAF): strands and sequence names are then shown.\n"
    "-chains  the output of ostrelin for the fragment file (not -silent), or of\n"
    "         ostrelin-anchors -f ostrelin for an aligner's output\n"
    "-o       the file to write (default: standard output); a name ending in\n"
    "         .html writes the HTML page\n"
    "-format  svg or html (default: svg, or html for an -o name ending in .html)\n"
    "-size    pixels of the square plot area of the SVG, 200 to 4000 (default 720)\n"
    "-title   the title (default: the fragment file's name)\n"
    "-help    this text\n";

struct Plotoptions {
  const char *fragmentfile = nullptr;
  const char *chainfile = nullptr;
  const char *outfile = nullptr;
  const char *title = nullptr;
  const char *format = nullptr;
  std::uint32_t size = 720;
};

int failure(const std::string &message) {
  std::fprintf(stderr, "ostrelin-plot: %s\n", message.c_str());
  return 1;
}

// 0 parsed, 1 help printed, -1 with message.
int parseplotoptions(int argc, char *argv[], Plotoptions &options, std::string &message) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
    const std::string word = argv[i];
    if (word == "-help") {
      std::fputs(USAGE, stdout);
      return 1;
    }
    const char **target = word == "-chains"   ? &options.chainfile
                          : word == "-o"      ? &options.outfile
                          : word == "-title"  ? &options.title
                          : word == "-format" ? &options.format
                                              : nullptr;
    if (target == nullptr && word != "-size") {
      message = "illegal option \"" + word + "\": -help shows the options";
      return -1;
    }
    if (i + 1 >= argc) {
      message = "missing argument for option " + word;
      return -1;
    }
    const char *value = argv[++i];
    if (target != nullptr) {
      *target = value;
      continue;
    }
    char *end = nullptr;
    const long size = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || size < 200 || size > 4000) {
      message = "argument \"" + std::string(value) +
                "\" of option -size must be a number from 200 to 4000";
      return -1;
    }
    options.size = static_cast<std::uint32_t>(size);
  }
  if (i >= argc) {
    message = "missing fragment file: -help shows the options";
    return -1;
  }
  if (i + 1 < argc) {
    message = "superfluous argument \"" + std::string(argv[i + 1]) + "\"";
    return -1;
  }
  options.fragmentfile = argv[i];
  if (options.format != nullptr && std::strcmp(options.format, "svg") != 0 &&
      std::strcmp(options.format, "html") != 0) {
    message =
        "argument \"" + std::string(options.format) + "\" of option -format must be svg or html";
    return -1;
  }
  return 0;
}

// The rest of a stream: 0, or -1 when reading fails.
int readrest(std::FILE *stream, std::string &text) {
  char block[1 << 16];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
    text.append(block, got);
  }
  return std::ferror(stream) ? -1 : 0;
}

// The fragments of the input: an open-format file, read with the command
// line's reader, or an aligner's output (PAF, mummer, show-coords, BLAST
// tabular, LASTZ general, MAF; ostrelin-anchors' readers), whose sequences
// are laid end to end in each dimension in their order of appearance and
// named in sequences1 and sequences2. A file of neither kind gets the open
// format's message, one recognised as an aligner's the message of its reader.
int readfragments(const char *path, std::vector<Plotfragment> &fragments,
                  std::vector<Plotsequence> &sequences1, std::vector<Plotsequence> &sequences2,
                  std::string &message) {
  // Opened once: a pipe or FIFO cannot be read a second time by the other
  // reader.
  Inputfile file;
  if (file.open(path) != 0) {
    message = errormessagebuffer();
    return -1;
  }
  Openformatfragments input;
  if (readopenformat(file, path, 1.0, input) == 0) {
    fragments.resize(input.fragments.size());
    for (std::uint32_t i = 0; i < input.fragments.size(); i++) {
      const Fragment &f = input.fragments[i];
      fragments[i] = {f.startpos1, f.endpos1, f.startpos2, f.endpos2, f.weight};
    }
    return 0;
  }
  message = errormessagebuffer();
  std::string text;
  if (file.isdirectory() || file.stream() == nullptr || file.rewind() != 0 ||
      readrest(file.stream(), text) != 0) {
    return -1;  // the open format's message stands
  }
  ostrelin::Anchorset set;
  std::string anchormessage;
  if (ostrelin::readanchortext(std::move(text), path, {}, set, anchormessage) != 0) {
    if (set.format != ostrelin::Anchorformat::AUTO) {
      message = anchormessage;
    }
    return -1;
  }
  if (set.format == ostrelin::Anchorformat::AUTO) {
    return -1;  // nothing but blank lines: the open format's message stands
  }
  auto layout = [](const std::vector<ostrelin::Sequence> &in, std::vector<Plotsequence> &out) {
    std::uint64_t offset = 0;
    for (const ostrelin::Sequence &s : in) {
      out.push_back(Plotsequence{s.name, offset, s.length});
      offset += s.length;
    }
    return offset <= std::uint64_t{UINT32_MAX} + 1;
  };
  if (!layout(set.targets, sequences1) || !layout(set.queries, sequences2)) {
    message = "file \"" + std::string(path) + "\": the sequences add up to more than 2^32";
    return -1;
  }
  fragments.resize(set.anchors.size());
  for (std::size_t i = 0; i < set.anchors.size(); i++) {
    const ostrelin::Anchor &a = set.anchors[i];
    const auto o1 = static_cast<std::uint32_t>(sequences1[a.target].offset);
    const auto o2 = static_cast<std::uint32_t>(sequences2[a.query].offset);
    const std::int64_t weight = a.matches >= 0 ? a.matches
                                : a.score >= 0 ? a.score
                                               : std::int64_t{a.tend} - a.tstart + 1;
    fragments[i] = {o1 + a.tstart, o1 + a.tend, o2 + a.qstart, o2 + a.qend, weight, a.reverse};
  }
  return 0;
}

// The chains that ostrelin-anchors wrote (-f ostrelin) for an aligner's
// output, moved onto the plot's positions (sequences end to end, queries on
// their forward strand). After a "# group TARGET QUERY STRAND" line the
// positions are the group's: the sequences' offsets are added and a reverse
// group's query positions mirrored back. Without group lines (--across) the
// sequences already lie end to end; a fragment that is not one of the
// file's as it stands is tried mirrored within its query (a reverse match).
// 0, or -1 with the message for a group line that names no pair of the
// fragment file; fragments still not found are left to checkchainfragments.
int placechains(const char *chainpath, std::vector<Plotchain> &chains,
                std::span<const Plotsequence> sequences1, std::span<const Plotsequence> sequences2,
                std::span<const Plotfragment> fragments, std::string &message) {
  auto find = [](std::span<const Plotsequence> sequences, std::string_view name) {
    for (std::size_t i = 0; i < sequences.size(); i++) {
      if (sequences[i].name == name) {
        return static_cast<std::ptrdiff_t>(i);
      }
    }
    return std::ptrdiff_t{-1};
  };
  auto mirror = [](Plotfragment &f, const Plotsequence &q, std::uint64_t base) {
    // Positions within q counted from base, mirrored: q -> length - 1 - q.
    const std::uint64_t s = f.startpos2 - base, e = f.endpos2 - base;
    if (e >= q.length) {
      return false;
    }
    f.startpos2 = static_cast<std::uint32_t>(q.offset + q.length - 1 - e);
    f.endpos2 = static_cast<std::uint32_t>(q.offset + q.length - 1 - s);
    f.reverse = true;
    return true;
  };
  std::vector<std::array<std::uint32_t, 4>> known;
  for (const Plotfragment &f : fragments) {
    known.push_back({f.startpos1, f.endpos1, f.startpos2, f.endpos2});
  }
  std::sort(known.begin(), known.end());
  auto isknown = [&](const Plotfragment &f) {
    return std::binary_search(
        known.begin(), known.end(),
        std::array<std::uint32_t, 4>{f.startpos1, f.endpos1, f.startpos2, f.endpos2});
  };
  for (Plotchain &chain : chains) {
    if (chain.group.empty()) {
      for (Plotfragment &f : chain.fragments) {
        Plotfragment m = f;
        for (const Plotsequence &q : sequences2) {
          if (!isknown(f) && f.startpos2 >= q.offset && f.endpos2 < q.offset + q.length &&
              mirror(m, q, q.offset) && isknown(m)) {
            f = m;
          }
        }
      }
      continue;
    }
    // "TARGET QUERY S": names may hold blanks, so every split of the names
    // is tried against the file's.
    const std::string &g = chain.group;
    std::ptrdiff_t t = -1, q = -1;
    const std::size_t last = g.size() >= 2 ? g.size() - 2 : 0;
    const bool reverse = g.size() >= 2 && g[last] == ' ' && g.back() == '-';
    if (g.size() >= 2 && g[last] == ' ' && (g.back() == '+' || g.back() == '-')) {
      for (std::size_t at = g.find(' '); at < last && t < 0; at = g.find(' ', at + 1)) {
        const std::ptrdiff_t tt = find(sequences1, std::string_view(g).substr(0, at));
        const std::ptrdiff_t qq =
            find(sequences2, std::string_view(g).substr(at + 1, last - at - 1));
        if (tt >= 0 && qq >= 0) {
          t = tt;
          q = qq;
        }
      }
    }
    if (t < 0) {
      message = "chainfile \"" + std::string(chainpath) + "\", line " +
                std::to_string(chain.groupline) + ": group \"" + g +
                "\" names no target, query and strand of the fragment file";
      return -1;
    }
    const Plotsequence &target = sequences1[static_cast<std::size_t>(t)];
    const Plotsequence &query = sequences2[static_cast<std::size_t>(q)];
    for (Plotfragment &f : chain.fragments) {
      if (f.endpos1 >= target.length || f.endpos2 >= query.length) {
        continue;  // not of this group: checkchainfragments names it
      }
      f.startpos1 = static_cast<std::uint32_t>(target.offset + f.startpos1);
      f.endpos1 = static_cast<std::uint32_t>(target.offset + f.endpos1);
      if (reverse) {
        mirror(f, query, 0);
      } else {
        f.startpos2 = static_cast<std::uint32_t>(query.offset + f.startpos2);
        f.endpos2 = static_cast<std::uint32_t>(query.offset + f.endpos2);
      }
    }
  }
  return 0;
}

// HTML when asked for with -format, or for an output name ending in .html
// without -format.
bool htmlwanted(const Plotoptions &options) {
  if (options.format != nullptr) {
    return std::strcmp(options.format, "html") == 0;
  }
  const std::size_t length = options.outfile != nullptr ? std::strlen(options.outfile) : 0;
  return length >= 5 && strcasecmp(options.outfile + length - 5, ".html") == 0;
}

// The picture must not replace a file it is drawn from (the same file by
// device and inode, under any name): 0, or -1 with the message.
int refuseinputs(const Plotoptions &options, std::string &message) {
  struct stat output;
  if (options.outfile == nullptr || ::stat(options.outfile, &output) != 0) {
    return 0;
  }
  const std::pair<const char *, const char *> inputs[] = {{"fragment file", options.fragmentfile},
                                                          {"chain file", options.chainfile}};
  for (const auto &[what, path] : inputs) {
    struct stat input;
    if (path != nullptr && ::stat(path, &input) == 0 && input.st_dev == output.st_dev &&
        input.st_ino == output.st_ino) {
      message = "cannot write file \"" + std::string(options.outfile) + "\": it is the " + what +
                " \"" + path + "\"";
      return -1;
    }
  }
  return 0;
}

// The picture on standard output, or in the file path written under a
// temporary name and renamed when complete (a failed write leaves no part).
int writeall(const char *path, const std::string &text, std::string &message) {
  if (path == nullptr) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      message = "cannot write standard output";
      return -1;
    }
    return 0;
  }
  Replacementfile out;
  if (out.open(path) != 0) {
    message = errormessagebuffer();
    return -1;
  }
  if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) {
    message = "cannot write file \"" + std::string(path) + "\"";
    return -1;  // the temporary file is removed
  }
  if (out.commit() != 0) {
    message = errormessagebuffer();
    return -1;
  }
  return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
  Plotoptions options;
  std::string message;
  int rc = parseplotoptions(argc, argv, options, message);
  if (rc != 0) {
    return rc > 0 ? 0 : failure(message);
  }
  // A file size limit fails the write that passes it (reported) instead of
  // killing the program by SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  if (refuseinputs(options, message) != 0) {
    return failure(message);
  }
  {
    std::vector<Plotfragment> fragments;
    std::vector<Plotchain> chains;
    std::vector<Plotsequence> sequences1, sequences2;
    if (readfragments(options.fragmentfile, fragments, sequences1, sequences2, message) != 0) {
      return failure(message);
    }
    if (options.chainfile != nullptr &&
        (readchainfile(options.chainfile, chains, message) != 0 ||
         (!sequences1.empty() && placechains(options.chainfile, chains, sequences1, sequences2,
                                             fragments, message) != 0) ||
         checkchainfragments(options.chainfile, chains, options.fragmentfile, fragments, message) !=
             0)) {
      return failure(message);
    }
    std::string output;
    if (htmlwanted(options)) {
      Htmlsettings settings;
      settings.title = options.title != nullptr ? options.title : options.fragmentfile;
      settings.subtitle = options.chainfile != nullptr ? options.chainfile : "";
      settings.sequences1 = std::move(sequences1);
      settings.sequences2 = std::move(sequences2);
      Htmlsummary summary;
      output = plothtml(fragments, chains, settings, summary);
    } else {
      Plotsettings settings;
      settings.size = options.size;
      settings.title = options.title != nullptr ? options.title : options.fragmentfile;
      settings.subtitle = options.chainfile != nullptr ? options.chainfile : "";
      Plotsummary summary;
      output = plotsvg(fragments, chains, settings, summary);
    }
    if (writeall(options.outfile, output, message) != 0) {
      return failure(message);
    }
  }
  // As in ostrelin: nothing tracked or registered is left at the end.
  if (checkspaceleak() != 0 || checkfilehandles() != 0) {
    return 1;
  }
  return 0;
}
