#pragma once
// Error reporting: one message buffer per thread (a run, or a call of the
// library, reads only its own), written by the failing operation and printed
// only by main. A failure site is one line:
//   return reporterror(-2, "matchfile \"%s\", line %lu: %s", name, lineno, what);
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <type_traits>

namespace ostrelin::engine {

// The buffer holds the text of the last reported failure.
char *errormessagebuffer();
constexpr std::size_t errormessagesize() { return 1024; }

// A format string together with the place that reports it; built implicitly
// from a string literal so that the call site is captured without macros.
struct Locatedformat {
  const char *text;
  std::source_location loc;
  Locatedformat(const char *t, std::source_location l = std::source_location::current())
      : text(t), loc(l) {}
};

// The one core: formats into the buffer and returns code. A message of 1024 or
// more characters ends the process with "space for errormessage too small".
[[nodiscard]] int reporterrorv(int code, const std::source_location &loc, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// An owned string (any record that reads as `const char *`) is passed as its
// pointer, everything else as it is.
template <typename T>
decltype(auto) formatargument(const T &value) {
  if constexpr (std::is_class_v<T> && std::is_convertible_v<const T &, const char *>) {
    return static_cast<const char *>(value);
  } else {
    return (value);
  }
}

template <typename... Args>
[[nodiscard]] int reporterror(int code, Locatedformat fmt, const Args &...args) {
  return reporterrorv(code, fmt.loc, fmt.text, formatargument(args)...);
}

// The file name of a source location without its directories: what every
// diagnostic that names a place in the program prints.
const char *sourcefilename(const std::source_location &loc);

// An impossible state: "%s: line %lu: This case is not supposed to occur\n", exit 1.
[[noreturn]] void notsupposedtooccur(std::source_location loc = std::source_location::current());

// A printf format with the place in the program where it is written: the
// default argument is taken at the call of fatalerror, so the place is the
// caller's.
struct Fatalformat {
  const char *text;
  std::source_location loc;
  Fatalformat(const char *text,  // NOLINT: implicit on purpose
              std::source_location loc = std::source_location::current())
      : text(text), loc(loc) {}
};

// The one end of a run on a fatal condition: the message on standard error,
// then exit code 1. fatalerrorhere puts "file <source file>, line <line>: " of
// the caller (or of the place given with the format) before the message.
[[noreturn]] void fatalerror(Fatalformat format, ...);
[[noreturn]] void fatalerrorhere(Fatalformat format, ...);

// The verbose callback: null when the run is not verbose.
using Showverbose = void (*)(const char *);
// The one implementation: "# %s\n" on standard output.
void showverbose(const char *message);
// Formats a message and hands it to the callback (nothing when it is null).
void verboseprintf(Showverbose callback, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Environment on/off switch: 1 for "on", 0 for "off" or unset, -1 (with a
// message) for anything else.
[[nodiscard]] int checkonoff(const char *name);

}  // namespace ostrelin::engine
