/*
 * Parses a chain file line by line into chains with their fragments, then checks those fragments
 * against a separately loaded set. The reader keeps the current group text and appends each
 * fragment to the chain opened last, so a header has to come before its fragments. It records a
 * line number beside each fragment, which the later check uses to point back into the file. Both
 * entry points stop at the first problem, put its text into message and return -1.
 */
#include "plot/chainfile.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"

namespace ostrelin::plot {

namespace {

// Reads count decimal numbers separated by blanks, unsigned but for the last
// (a fragment's weight, negative where a fragment is much longer in one
// dimension than in the other); the line must hold exactly count of them.
// Returns whether it does; the last is stored as its two's complement.
bool readnumbers(const char *line, std::uint64_t *values, int count) {
  // A single forward scan: a sign on an earlier column, an empty line or a missing number fails
  // the digit test, and a sixth number fails the end test.
  const char *p = line;
  for (int c = 0; c < count; c++) {
    while (*p == ' ' || *p == '\t') {
      p++;
    }
    const bool negative = c == count - 1 && *p == '-';
    p += negative ? 1 : 0;
    if (*p < '0' || *p > '9') {
      return false;
    }
    std::uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
      // Tested before multiplying, so that v * 10 plus a digit of up to 9 cannot wrap around.
      if (v > (UINT64_MAX - 9) / 10) {
        return false;
      }
      v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    // The last value has to fit a signed 64-bit integer, whose negative side reaches one further
    // than its positive side.
    if (c == count - 1 && v > (negative ? std::uint64_t{INT64_MAX} + 1 : INT64_MAX)) {
      return false;
    }
    // For -5, v is 5 and ~v + 1 is 2^64 - 5, which the caller's cast to int64_t turns back into
    // -5.
    values[c] = negative ? ~v + 1 : v;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
    p++;
  }
  return *p == '\0';
}

}  // namespace

int readchainfile(const char *path, std::vector<Plotchain> &chains, std::string &message) {
  engine::Openfile in(engine::createfilehandle(path, "rb"));
  if (!in) {
    message = engine::errormessagebuffer();
    return -1;
  }
  // Returns -1 so that callers can return its result directly; a text longer than the buffer is
  // cut off.
  auto failure = [&](unsigned long lineno, const char *what) {
    char text[512];
    std::snprintf(text, sizeof text, "chainfile \"%s\", line %lu: %s", path, lineno, what);
    message = text;
    return -1;
  };
  // Cleared only once the file is open; after a later failure chains holds what was read up to
  // there.
  chains.clear();
  engine::Linebuffer buffer;
  unsigned long lineno = 0;
  std::string group;
  unsigned long groupline = 0;
  for (bool atend = false; !atend;) {
    buffer.clear();
    const int got = engine::readnextline(in.get(), buffer);
    if (got == -2) {
      message = engine::errormessagebuffer();  // a failed read
      return -1;
    }
    // The end of the file; a last line without newline is a line too.
    atend = got == -1;
    if (atend && buffer.length() == 0) {
      break;
    }
    lineno++;
    const char *line = buffer.text();
    // The group stays in force for each following chain until another group line replaces it.
    if (std::strncmp(line, "# group ", 8) == 0) {
      group.assign(line + 8);
      while (!group.empty() && (group.back() == '\n' || group.back() == '\r')) {
        group.pop_back();
      }
      groupline = lineno;
      continue;
    }
    if (line[0] == '#') {
      unsigned long number = 0, length = 0;
      long score = 0;
      char end = 0;
      // Three conversions mean that the line ends with the score, four that a character follows
      // it, accepted only if it is the '\r' of a CRLF line ending.
      int got =
          std::sscanf(line, "# chain %lu: length %lu score %ld%c", &number, &length, &score, &end);
      // A blank in a sscanf format also matches no blank at all, so the exact prefix is compared
      // as well.
      if (got >= 3 && std::strncmp(line, "# chain ", 8) == 0) {
        if (got == 4 && end != '\r') {
          return failure(lineno, "not a chain header line");
        }
        Plotchain chain;
        chain.number = number;
        chain.length = length;
        chain.score = score;
        chain.group = group;
        chain.groupline = groupline;
        chains.push_back(std::move(chain));
      }
      continue;  // progress lines of a verbose run
    }
    std::uint64_t v[5];
    if (!readnumbers(line, v, 5)) {
      return failure(lineno, "not a fragment line \"startpos1 endpos1 startpos2 endpos2 weight\"");
    }
    if (chains.empty()) {
      return failure(lineno, "fragment before the first chain header");
    }
    // Bounding the two end positions is enough: each start is at most its end, so the casts below
    // lose nothing.
    if (v[0] > v[1] || v[2] > v[3] || v[1] > UINT32_MAX || v[3] > UINT32_MAX) {
      return failure(lineno, "fragment positions out of order or range");
    }
    Plotchain &chain = chains.back();
    if (chain.fragments.size() >= chain.length) {
      return failure(lineno, "more fragments than the chain's length");
    }
    chain.fragments.push_back({static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]),
                               static_cast<std::uint32_t>(v[2]), static_cast<std::uint32_t>(v[3]),
                               static_cast<std::int64_t>(v[4])});
    // Kept parallel to fragments: checkchainfragments looks up lines[k] for fragments[k].
    chain.lines.push_back(lineno);
  }
  if (in.close() != 0) {
    message = engine::errormessagebuffer();
    return -1;
  }
  // Too few fragments show only once the whole file is read; a chain without any passes whatever
  // its length.
  for (const Plotchain &chain : chains) {
    if (!chain.fragments.empty() && chain.fragments.size() != chain.length) {
      char what[128];
      std::snprintf(what, sizeof what,
                    "chain %" PRIu64 " has %zu fragments, its header says %" PRIu64, chain.number,
                    chain.fragments.size(), chain.length);
      return failure(lineno, what);
    }
  }
  return 0;
}

int checkchainfragments(const char *chainpath, std::span<const Plotchain> chains,
                        const char *fragmentpath, std::span<const Plotfragment> fragments,
                        std::string &message) {
  using Positions = std::array<std::uint32_t, 4>;
  auto positions = [](const Plotfragment &f) {
    return Positions{f.startpos1, f.endpos1, f.startpos2, f.endpos2};
  };
  // Sorted copies of the positions, so each chain fragment costs one binary search instead of a
  // pass over all fragments.
  std::vector<Positions> known;
  for (const Plotchain &chain : chains) {
    for (std::size_t k = 0; k < chain.fragments.size(); k++) {
      if (known.empty()) {
        // Made at the first chain fragment: -silent output has none.
        known.reserve(fragments.size());
        for (const Plotfragment &f : fragments) {
          known.push_back(positions(f));
        }
        std::sort(known.begin(), known.end());
      }
      const Plotfragment &f = chain.fragments[k];
      if (!std::binary_search(known.begin(), known.end(), positions(f))) {
        message = "chainfile \"" + std::string(chainpath) + "\", line " +
                  std::to_string(chain.lines[k]) + ": fragment \"" + std::to_string(f.startpos1) +
                  " " + std::to_string(f.endpos1) + " " + std::to_string(f.startpos2) + " " +
                  std::to_string(f.endpos2) + "\" is not in fragment file \"" + fragmentpath + "\"";
        return -1;
      }
    }
  }
  return 0;
}

}  // namespace ostrelin::plot
