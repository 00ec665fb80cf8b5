// The display words of -s and the keep keywords of -dbnomatch/-dbmaskmatch.
#include "searchopt/optstring.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "searchopt/wordrules.hpp"

namespace ostrelin::engine {

namespace {

// Pairs a display word of -s with the bit that it contributes to the showstring value.
struct Showstringkeyword {
  const char *name;
  std::uint32_t bit;
};

const Showstringkeyword showstringkeywords[] = {{"leftseq", SHOWSTRINGLEFTSEQ},
                                                {"rightseq", SHOWSTRINGRIGHTSEQ},
                                                {"abbrev", SHOWSTRINGABBREV},
                                                {"abbreviub", SHOWSTRINGABBREVIUB},
                                                {"xml", SHOWSTRINGXML}};

// A word beginning with a digit is a line width in 1..1023; any other word is
// one of the keywords. Result: the width, or the keyword's bit; 0 on failure.
std::uint32_t showstringword(const char *word, const char *option, bool *iswidth) {
  *iswidth = std::isdigit(static_cast<unsigned char>(word[0])) != 0;
  if (*iswidth) {
    long width;
    // The range is tested on the long, before the value is narrowed. Widths start at 1, so "0" and
    // "1024" are both refused and 0 stays free as the failure result.
    if (!scanlong(word, &width) || width < 1 || width > static_cast<long>(MAXLINEWIDTH)) {
      return static_cast<std::uint32_t>(
          reporterror(0, "argument \"%s\" of option %s must be number in the range [1...%lu]", word,
                      option, static_cast<unsigned long>(MAXLINEWIDTH)));
    }
    return static_cast<std::uint32_t>(width);
  }
  for (const auto &keyword : showstringkeywords) {
    // Whole words are compared, so "abbrev" does not match "abbreviub" and the order of the table
    // does not matter.
    if (std::strcmp(word, keyword.name) == 0) {
      return keyword.bit;
    }
  }
  return static_cast<std::uint32_t>(
      reporterror(0,
                  "incorrect argument \"%s\" to option %s must be one of the following "
                  "keywords: leftseq, rightseq, abbrev, abbreviub",
                  word, option));
}

}  // namespace

// Takes up to two words and packs them into one value, the width in the low part and the display
// bits or-ed on top. Without a word the default width alone is the result, and *i does not move.
std::uint32_t parseshowstring(int argc, const char *const *argv, int *i, const char *option) {
  if (!argumentavailable(argc, argv, *i)) {
    return DEFAULTLINEWIDTH;
  }
  (*i)++;
  bool iswidth;
  std::uint32_t first = showstringword(argv[*i], option, &iswidth);
  if (first == 0) {
    return 0;
  }
  // A keyword alone still needs a width, so the default is added: "leftseq" gives
  // SHOWSTRINGLEFTSEQ | DEFAULTLINEWIDTH, while "60" gives just 60.
  std::uint32_t showstring = iswidth ? first : (first | DEFAULTLINEWIDTH);
  if (!argumentavailable(argc, argv, *i)) {
    return showstring;
  }
  (*i)++;
  std::uint32_t second = showstringword(argv[*i], option, &iswidth);
  if (second == 0) {
    return 0;
  }
  // The old width has to be masked out first, since or-ing two widths would mix their bits: 50 |
  // 60 is 62. With "leftseq 60" the default width disappears and SHOWSTRINGLEFTSEQ | 60 remains.
  if (iswidth) {
    // a width replaces the first one; of the first word's bits only the
    // choice of sequences stays
    return (showstring & (SHOWSTRINGLEFTSEQ | SHOWSTRINGRIGHTSEQ)) | second;
  }
  return showstring | second;
}

int parsekeepflag(Keepflags &keepflags, const char *word, const char *option) {
  struct Keyword {
    const char *name;
    std::uint8_t *flag;
  };
  // Each keyword is tied to the address of its flag in the caller's record, so a match clears
  // exactly that flag and leaves the other three as they were.
  const Keyword keywords[] = {{"keepleft", &keepflags.keepleft},
                              {"keepright", &keepflags.keepright},
                              {"keepleftifsamesequence", &keepflags.keepleftifsamesequence},
                              {"keeprightifsamesequence", &keepflags.keeprightifsamesequence}};
  for (const auto &keyword : keywords) {
    if (std::strcmp(word, keyword.name) == 0) {
      *keyword.flag = 0;
      return 0;
    }
  }
  return reporterror(-1,
                     "incorrect optional argument \"%s\" to option %s; must be one of the "
                     "following keywords: keepleft, keepright, keepleftifsamesequence, "
                     "keeprightifsamesequence",
                     word, option);
}

int fillkeepflagshelp(char *buffer, std::uint32_t size, const char *what, const char *keepverb) {
  int needed = std::snprintf(
      buffer, size,
      "%s containing a match\noptional argument:\n* keepleft means to %s the left instance\n"
      "  of a match\n* keepright means to %s the right instance\n  of a match\n"
      "* keepleftifsamesequence means to %s the left instance\n  of the match if the right "
      "instance occurs\n  in the same sequence\n* keeprightifsamesequence means to %s the right "
      "instance\n  of the match if the left instance occurs\n  in the same sequence",
      what, keepverb, keepverb, keepverb, keepverb);
  // snprintf returns the length of the complete text without its terminator, even when it had to
  // cut it. A length equal to size is therefore already too long: 1024 characters need 1025 bytes.
  // The message reports that length plus 1.
  if (needed < 0 || static_cast<std::uint32_t>(needed) >= size) {
    return reporterror(-1, "fillkeepflagshelp: space buffer is too small, need at least %ld bytes",
                       static_cast<long>(needed) + 1);
  }
  return 0;
}

}  // namespace ostrelin::engine
