/*
 * Builds the one-line text of a call's arguments and later turns such a text back into an argument
 * vector. procargs joins the words with blanks and ends the line with the index name, made
 * absolute unless relative paths are asked for. writeargsline prints that line as a comment or,
 * given a header function, splits a copy with splitargs and passes the words on.
 */
#include "searchopt/argsline.hpp"

#include <unistd.h>

#include <cstring>

#include "runtime/error.hpp"
#include "runtime/optiontable.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// Room kept for the working directory in front of the index name.
constexpr std::uint32_t MAXDIRECTORYLENGTH = 260;

// Options whose words are not stored in the arguments line of a match file:
// they change how matches are selected or shown, not which matches exist.
bool isunstoredoption(const char *word) {
  static const char *const unstored[] = {"-s",         "-sort",     "-selfun", "-best",
                                         "-dbcluster", "-qspeedup", "-pp",     "-nonredundant"};
  for (const char *name : unstored) {
    if (std::strcmp(word, name) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Splits in place: blanks become null bytes and words points into text, which must therefore
// outlive the vector. Runs of blanks yield no empty words. At most capacity - 1 words fit, and
// argc counts the program name too, so "-l 20" gives argc 3.
int splitargs(char *text, std::uint32_t length, std::uint32_t capacity, int *argc, char **words) {
  std::uint32_t stored = 0;
  bool wordmaystart = true;
  *argc = 1;
  for (std::uint32_t i = 0; i < length; i++) {
    if (text[i] == ' ') {
      text[i] = '\0';
      wordmaystart = true;
    } else if (wordmaystart) {
      // entry 0 of the vector is the program name: stored + 2 entries in use
      if (stored + 1 >= capacity) {
        return reporterror(-1, "argument string too long");
      }
      words[stored++] = text + i;
      *argc = static_cast<int>(stored) + 1;
      wordmaystart = false;
    }
  }
  return 0;
}

int procargs(Trackedstring &argsline, std::uint32_t mode, int argc, const char *const *argv,
             const char *indexname) {
  int relative = checkonoff("TARSILRELATIVEINDEXPATH");
  if (relative < 0) {
    return -1;
  }
  // The 2 extra cells are for the slash after the directory and the terminating null byte.
  std::size_t total = std::strlen(indexname) + MAXDIRECTORYLENGTH + 2;
  for (int i = 1; i < argc - 1; i++) {
    total += std::strlen(argv[i]) + 1;
  }
  Trackedstring owner(static_cast<std::uint32_t>(total));
  char *line = owner.get();
  std::size_t offset = 0;
  bool skipping = false;
  // The last argument is left out; indexname takes its place at the end of the line.
  for (int i = 1; i < argc - 1; i++) {
    if (mode == ARGSSTORING) {
      if (isoptionword(argv[i])) {
        // The decision holds until the next option word, so an option's parameters share its fate:
        // from "-sort x -l 20" only "-l 20" is stored.
        skipping = isunstoredoption(argv[i]);
      }
      if (skipping) {
        continue;
      }
    }
    std::size_t wordlength = std::strlen(argv[i]);
    std::memcpy(line + offset, argv[i], wordlength);
    offset += wordlength;
    line[offset++] = ' ';
  }
  if (relative == 0 && indexname[0] != '/') {
    char directory[MAXDIRECTORYLENGTH + 1];
    // getcwd fails when the path does not fit the buffer; the name then gets "./" in front.
    if (getcwd(directory, MAXDIRECTORYLENGTH) != nullptr) {
      std::size_t dirlength = std::strlen(directory);
      std::memcpy(line + offset, directory, dirlength);
      offset += dirlength;
      if (dirlength == 0 || directory[dirlength - 1] != '/') {
        line[offset++] = '/';
      }
    } else {
      line[offset++] = '.';
      line[offset++] = '/';
    }
  }
  std::strcpy(line + offset, indexname);
  argsline = std::move(owner);
  return 0;
}

int writeargsline(Selectheaderfunction header, std::FILE *stream, const char *text, int callargc,
                  const char *const *callargv) {
  if (header == nullptr) {
    std::fprintf(stream, "# args=%s\n", text);
    return 0;
  }
  // splitargs overwrites blanks, so it works on a copy and the caller's text stays whole.
  Trackedstring copy = trackedcopy(text);
  Tracked<char *> words(MAXNUMOFARGS);
  char emptyname[] = "";
  words[0] = emptyname;
  int argc = 0;
  if (splitargs(copy.get(), static_cast<std::uint32_t>(std::strlen(copy.get())), MAXNUMOFARGS,
                &argc, words.get() + 1) != 0) {
    return -1;
  }
  const char *const *splitwords = words.get();
  // Without a vector of the current call, the header function gets the split words in both roles.
  if (callargv == nullptr) {
    callargc = argc;
    callargv = splitwords;
  }
  int rc = header(argc, splitwords, callargc, callargv);
  if (rc != 0) {
    return reporterror(-2, "selection function header failed with result %d", rc);
  }
  return 0;
}

}  // namespace ostrelin::engine
