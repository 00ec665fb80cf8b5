#pragma once
// Option tables shared by both command-line parsers: declaring options,
// recognising option words, printing help (plain or LaTeX), and the checks of
// options that exclude each other or are forbidden in a mode.
#include <cstdint>
#include <cstdio>
#include <span>

namespace ostrelin::engine {

struct Option {
  const char *optname = nullptr;      // the word as typed, with its '-'
  const char *description = nullptr;  // help text, lines separated by '\n'
  std::uint32_t optvalue = 0;         // equals the entry's index once declared
  bool isset = false;
  bool declared = false;
};

struct OptionGroup {
  std::uint32_t firstoption;
  const char *heading;  // null ends a list of groups
};

// One line of a parser's option list: the number, the word and its help text.
struct Optiondeclaration {
  std::uint32_t number;
  const char *word;
  const char *description;
};

void initoptions(Option *table, std::uint32_t length);
// Empties the table and declares the options in the order given (the last
// declared completes the table): 0, or -1 when a declaration fails.
[[nodiscard]] int declareoptions(Option *table, std::uint32_t length,
                                 std::span<const Optiondeclaration> declarations);
// 0, or -1 (number out of range), -2 (declared twice), -3 (the last number was
// declared while an earlier one is not).
[[nodiscard]] int declareoption(Option *table, std::uint32_t length, std::uint32_t number,
                                const char *word, const char *description);
// The option number, or -1 (already set) / -2 (illegal option) with a message.
[[nodiscard]] int lookupoption(Option *table, std::uint32_t length, const char *word);
void showoptions(std::FILE *stream, const char *program, const Option *table, std::uint32_t length);
// forbidden is ended by -1.
void showoptionswithout(std::FILE *stream, const char *program, const Option *table,
                        const int *forbidden, std::uint32_t length);
void showoptionsinlatex(std::FILE *stream, const char *program, const Option *table,
                        const OptionGroup *groups, std::uint32_t length);
// The exclusion list holds groups "a, b1 ... bk, -1"; length counts every element.
[[nodiscard]] int checkexclusions(const Option *table, const int *excludelist,
                                  std::uint32_t length);
// The requirement list holds groups "a, b1 ... bk, -1": when a is set, one of
// b1 ... bk must be. The first group whose option is set without any of its
// requirements gives -1 with "option a requires option b1" (k = 1), "option a
// requires either option b1 or b2" (k = 2) or "option a requires one of the
// options b1, ..., bk"; length counts every element.
[[nodiscard]] int checkrequirements(const Option *table, const int *requirelist,
                                    std::uint32_t length);
[[nodiscard]] int checkforbidden(const Option *table, const int *forbidden);
void showexclusionsinlatex(const Option *table, const int *excludelist, std::uint32_t length);
// Index (from 1 on) of the first argument that equals word exactly, or -1.
int findargument(const char *word, const char *const *argv, int argc);
// An option word begins with '-' followed by a letter.
bool isoptionword(const char *word);

}  // namespace ostrelin::engine
