/*
 * Keeps a program's command-line options in a table indexed by option number, and checks and
 * prints them from there. The table is declared first, then lookupoption marks each option found
 * on the command line as set. The checks for exclusions, requirements and forbidden options read
 * only these marks, so they belong after the last lookup. Their lists hold option numbers, with -1
 * as the end mark. The show functions print the same table as plain text or LaTeX.
 */
#include "runtime/optiontable.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "runtime/error.hpp"

namespace ostrelin::engine {

// The second character is read only after a '-', so an empty word is no problem. "-v" is an option
// word; "-", "-5" and "--v" are not, which lets negative numbers pass as values. The cast is
// needed because isalpha is undefined for negative char values.
bool isoptionword(const char *word) {
  return word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1])) != 0;
}

// Clearing declared is enough, since declareoption overwrites the whole entry.
void initoptions(Option *table, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; i++) {
    table[i].declared = false;
  }
}

// The highest number must be declared last, because its declaration triggers the check for gaps.
int declareoption(Option *table, std::uint32_t length, std::uint32_t number, const char *word,
                  const char *description) {
  if (number >= length) {
    return reporterror(-1, "option number %ld out of range [0,%lu]", static_cast<long>(number),
                       static_cast<unsigned long>(length - 1));
  }
  if (number != 0 && table[number].declared) {
    return reporterror(-2, "option %lu already declared", static_cast<unsigned long>(number));
  }
  table[number] = Option{word, description, number, false, true};
  // With length 3, declaring 0 and then 2 gives -3 for the missing 1.
  if (number == length - 1) {
    for (std::uint32_t i = 0; i < length; i++) {
      if (!table[i].declared) {
        return reporterror(-3, "option %lu not declared", static_cast<unsigned long>(i));
      }
    }
  }
  return 0;
}

// Whatever the failure, the result is -1; the message tells which it was. A list without number
// length - 1 never reaches the check for gaps.
int declareoptions(Option *table, std::uint32_t length,
                   std::span<const Optiondeclaration> declarations) {
  initoptions(table, length);
  for (const Optiondeclaration &d : declarations) {
    if (declareoption(table, length, d.number, d.word, d.description) != 0) {
      return -1;
    }
  }
  return 0;
}

// Words must match in full; abbreviations are not recognised. The result is the option's number,
// so callers tell success by a value of 0 or more. An option given twice is refused by its mark
// from the first time.
int lookupoption(Option *table, std::uint32_t length, const char *word) {
  for (std::uint32_t i = 0; i < length; i++) {
    if (std::strcmp(table[i].optname, word) == 0) {
      if (table[i].isset) {
        return reporterror(-1, "option \"%s\" already set", word);
      }
      table[i].isset = true;
      return static_cast<int>(i);
    }
  }
  return reporterror(-2, "illegal option \"%s\"", word);
}

namespace {

// A null list counts as empty, which is how showoptions prints every option.
bool inlist(const int *list, std::uint32_t number) {
  if (list == nullptr) {
    return false;
  }
  for (; *list != -1; list++) {
    if (static_cast<std::uint32_t>(*list) == number) {
      return true;
    }
  }
  return false;
}

// A declaring fault: the entry's number must equal its index.
void checkoptvalue(const char *program, const Option &option, std::uint32_t index) {
  if (option.optvalue != index) {
    fatalerror("%s: optvalue %lu for option \"%s\" must be %lu\n", program,
               static_cast<unsigned long>(option.optvalue), option.optname,
               static_cast<unsigned long>(index));
  }
}

// Every continuation line of a description starts in the column of its first line.
void showoptionlist(std::FILE *stream, const char *program, const Option *table,
                    const int *forbidden, std::uint32_t length) {
  if (stream == nullptr) {
    stream = stdout;
  }
  // The first pass measures only the names that will be printed, so a hidden long name does not
  // widen the column.
  int width = 0;
  for (std::uint32_t i = 0; i < length; i++) {
    if (!inlist(forbidden, i)) {
      int namelength = static_cast<int>(std::strlen(table[i].optname));
      if (namelength > width) {
        width = namelength;
      }
    }
  }
  // Two blanks separate the longest name from its description: with a longest name of 5
  // characters, descriptions start after 7.
  width += 2;
  for (std::uint32_t i = 0; i < length; i++) {
    if (inlist(forbidden, i)) {
      continue;
    }
    checkoptvalue(program, table[i], i);
    std::fprintf(stream, "%-*s", width, table[i].optname);
    for (const char *c = table[i].description; *c != '\0'; c++) {
      if (*c == '\n') {
        std::fprintf(stream, "\n%-*s", width, " ");
      } else {
        std::fputc(*c, stream);
      }
    }
    std::fputc('\n', stream);
  }
}

// "\Showoption{...}" argument: the option word without its '-' when a letter follows.
const char *latexname(const char *optname) {
  return optname[0] == '-' && std::isalpha(static_cast<unsigned char>(optname[1])) != 0
             ? optname + 1
             : optname;
}

}  // namespace

void showoptions(std::FILE *stream, const char *program, const Option *table,
                 std::uint32_t length) {
  showoptionlist(stream, program, table, nullptr, length);
}

void showoptionswithout(std::FILE *stream, const char *program, const Option *table,
                        const int *forbidden, std::uint32_t length) {
  showoptionlist(stream, program, table, forbidden, length);
}

// Output goes to standard output whatever stream is passed. groups may be null; otherwise it must
// be sorted by firstoption and end with a null heading.
void showoptionsinlatex(std::FILE *, const char *program, const Option *table,
                        const OptionGroup *groups, std::uint32_t length) {
  std::printf("\\begin{tabular}{ll}\\hline\n");
  for (std::uint32_t j = 0; j < length; j++) {
    checkoptvalue(program, table[j], j);
    // Only the current group is compared, and it advances only on a match, so a group out of order
    // would hold back all those after it.
    if (groups != nullptr && groups->heading != nullptr && groups->firstoption == j) {
      std::printf("\\Showoptiongroup{%s}\n", groups->heading);
      groups++;
    }
    std::printf("\\Showoption{%s}& ", latexname(table[j].optname));
    // Only the first line of a description goes into the table.
    for (const char *c = table[j].description; *c != '\0' && *c != '\n'; c++) {
      // A bare '%' would start a LaTeX comment and swallow the rest of the line; it is printed as
      // symbol 37, and '>' as symbol 62.
      if (*c == '>' || *c == '%') {
        std::printf("$\\symbol{%lu}$", static_cast<unsigned long>(static_cast<unsigned char>(*c)));
      } else {
        std::putchar(*c);
      }
    }
    std::printf("\n\\\\\n");
  }
  std::printf("\\hline\n\\end{tabular}\n");
}

// Each group is an option, the options it excludes, and -1. The list 3, 5, 7, -1, 5, 7, -1 forbids
// 3 with 5, 3 with 7, and 5 with 7; without the second group, 5 and 7 could be combined. Order
// within a pair does not matter, so listing it once is enough. length counts the end marks too.
int checkexclusions(const Option *table, const int *excludelist, std::uint32_t length) {
  std::uint32_t i = 0;
  while (i < length) {
    int a = excludelist[i++];
    if (a == -1) {
      continue;  // an empty group
    }
    for (; i < length && excludelist[i] != -1; i++) {
      int b = excludelist[i];
      if (table[a].isset && table[b].isset) {
        return reporterror(-1, "option %s and option %s exclude each other", table[a].optname,
                           table[b].optname);
      }
    }
    i++;  // the -1 that ends the group
  }
  return 0;
}

namespace {

// "option a requires ...": the names of the k options that a needs.
int reportrequirement(const Option *table, int a, const int *needed, std::uint32_t k) {
  if (k == 1) {
    return reporterror(-1, "option %s requires option %s", table[a].optname,
                       table[needed[0]].optname);
  }
  if (k == 2) {
    return reporterror(-1, "option %s requires either option %s or %s", table[a].optname,
                       table[needed[0]].optname, table[needed[1]].optname);
  }
  // snprintf returns the length it wanted to write, so used can pass the buffer size when names
  // are cut short. The loop condition then stops before the remaining size could wrap.
  char names[errormessagesize()];
  std::size_t used = 0;
  for (std::uint32_t j = 0; j < k && used < sizeof(names); j++) {
    used += static_cast<std::size_t>(std::snprintf(names + used, sizeof(names) - used, "%s%s",
                                                   j == 0 ? "" : ", ", table[needed[j]].optname));
  }
  return reporterror(-1, "option %s requires one of the options %s", table[a].optname, names);
}

}  // namespace

// Groups are laid out as for checkexclusions, but one set option out of the group satisfies it.
// For 4, 1, 2, -1 with only 4 set, first is 1 and i stops at 3, so two alternatives are reported.
int checkrequirements(const Option *table, const int *requirelist, std::uint32_t length) {
  std::uint32_t i = 0;
  while (i < length) {
    int a = requirelist[i++];
    if (a == -1) {
      continue;  // an empty group
    }
    std::uint32_t first = i;
    bool satisfied = false;
    for (; i < length && requirelist[i] != -1; i++) {
      satisfied = satisfied || table[requirelist[i]].isset;
    }
    // An option listed without alternatives requires nothing, so reportrequirement gets at least
    // one name.
    if (table[a].isset && i > first && !satisfied) {
      return reportrequirement(table, a, requirelist + first, i - first);
    }
    i++;  // the -1 that ends the group
  }
  return 0;
}

// Unlike in showoptionswithout, the list must not be null here.
int checkforbidden(const Option *table, const int *forbidden) {
  for (; *forbidden != -1; forbidden++) {
    if (table[*forbidden].isset) {
      return reporterror(-1, "illegal option %s", table[*forbidden].optname);
    }
  }
  return 0;
}

void showexclusionsinlatex(const Option *table, const int *excludelist, std::uint32_t length) {
  std::printf("\\begin{tabular}{|l|l|}\\hline\n");
  std::printf("option&cannot be combined with option\\\\\\hline\n");
  unsigned long combinations = 0;
  std::uint32_t i = 0;
  while (i < length) {
    int a = excludelist[i++];
    std::printf("\\Showoption{%s}& ", latexname(table[a].optname));
    std::size_t linelength = 0;
    for (; i < length && excludelist[i] != -1; i++) {
      const char *b = table[excludelist[i]].optname;
      std::printf("\\Showoption{%s} ", latexname(b));
      combinations++;
      linelength += std::strlen(b);
      // Breaks the row once its names exceed 40 characters, markup not counted, and only if
      // another name follows. Names of 15 characters break after the third, at 45.
      if (linelength > 40 && i + 1 < length && excludelist[i + 1] != -1) {
        std::printf("\\\\\n&");
        linelength = 0;
      }
    }
    i++;  // the -1 that ends the group
    // The last row gets its ending from the closing print below.
    if (i < length) {
      std::printf("\\\\\\hline\n");
    }
  }
  std::printf("\\\\\\hline\n\\end{tabular}\n%% number of exclude combinations: %lu\n",
              combinations);
}

// Starts behind the program name and returns the first match. An argument that is the value of
// another option matches as well.
int findargument(const char *word, const char *const *argv, int argc) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], word) == 0) {
      return i;
    }
  }
  return -1;
}

}  // namespace ostrelin::engine
