/*
 * Builds, tests and copies file names as C strings and opens files for reading along a path list.
 * scanpaths tries the name as given before it reads the environment. safescpy and scanpaths
 * explain a failure in a message, while the existence and ending tests just answer true or false.
 */
#include "runtime/paths.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/error.hpp"
#include "runtime/filehandle.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

char *makesuffixfilename(const char *base, const char *suffix, std::source_location loc) {
  std::size_t baselength = std::strlen(base);
  std::size_t suffixlength = std::strlen(suffix);
  // Two extra bytes: the dot and the terminating zero, which the second copy brings along from
  // suffix.
  auto *name = static_cast<char *>(
      allocspace(nullptr, 1, static_cast<std::uint32_t>(baselength + suffixlength + 2), loc));
  std::memcpy(name, base, baselength);
  name[baselength] = '.';
  std::memcpy(name + baselength + 1, suffix, suffixlength + 1);
  return name;
}

bool fileexists(const char *path) {
  struct stat status;
  // A directory counts as existing too; a path that stat cannot reach counts as absent.
  return ::stat(path, &status) == 0;
}

bool isgzipfilename(const char *name) {
  std::size_t length = std::strlen(name);
  return length >= 3 && std::strcmp(name + length - 3, ".gz") == 0;
}

namespace {
constexpr const char *toolongformat =
    "string \"%s\" is too long, cannot copy, maximum length is %ld";
}

int safescpy(char *dest, const char *src, unsigned long maxlength) {
  std::size_t length = std::strlen(src);
  // The terminating zero needs a byte as well: maxlength 10 admits 9 characters. On refusal dest
  // stays untouched.
  if (length >= maxlength) {
    // The string is shown whole when the message has room for it, else its
    // start and "..." (a name of thousands of characters is still refused).
    const int others = std::snprintf(nullptr, 0, toolongformat, "", static_cast<long>(maxlength));
    // What the message can hold besides its fixed text, measured with an empty string, and its
    // terminating zero.
    const std::size_t room = errormessagesize() - 1 - static_cast<std::size_t>(others);
    if (length <= room) {
      return reporterror(-1, toolongformat, src, static_cast<long>(maxlength));
    }
    char shown[errormessagesize()];
    std::snprintf(shown, sizeof shown, "%.*s...", static_cast<int>(room - 3), src);
    return reporterror(-1, toolongformat, shown, static_cast<long>(maxlength));
  }
  std::memcpy(dest, src, length + 1);
  return 0;
}

std::FILE *scanpaths(const char *envname, const char *filename, std::source_location loc) {
  std::FILE *stream = createfilehandle(filename, "rb", loc);
  if (stream != nullptr) {
    return stream;
  }
  // Reached after the direct attempt, so a name with a backslash still opens when it exists as
  // given.
  if (std::strchr(filename, '\\') != nullptr) {
    (void)reporterror(-1,
                      "filename \"%s\" contains illegal symbol '%c': the path list specified by "
                      "environment variable \"%s\" cannot be searched for it",
                      filename, '\\', envname);
    return nullptr;
  }
  const char *value = std::getenv(envname);
  if (value != nullptr) {
    // The loop overwrites each ';' with a zero, which must not happen in the environment's own
    // string.
    Trackedstring list = trackedcopy(value);
    char *piece = list.get();
    for (;;) {
      // For "a;b" and filename "f" this tries "a/f", then "b/f"; an empty piece gives "/f".
      char *end = std::strchr(piece, ';');
      if (end != nullptr) {
        *end = '\0';
      }
      char candidate[maxpathlength + 1];
      // A candidate that does not fit the path buffer cannot be opened: skip it.
      int needed = std::snprintf(candidate, sizeof candidate, "%s/%s", piece, filename);
      // snprintf returns the full length wanted, so a result of sizeof candidate or more means a
      // cut-off name.
      if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof candidate) {
        stream = createfilehandle(candidate, "rb", loc);
        if (stream != nullptr) {
          return stream;
        }
      }
      if (end == nullptr) {
        break;
      }
      piece = end + 1;
    }
  }
  (void)reporterror(-1, "cannot find file \"%s\"", filename);
  return nullptr;
}

}  // namespace ostrelin::engine
