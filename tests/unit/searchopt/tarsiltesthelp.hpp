#pragma once
// Helpers of the search-option tests: an argument text is split as the
// match-file reader does (empty program name) and parsed; the record is
// released afterwards and the tracked space must be back where it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"
#include "searchopt/argsline.hpp"
#include "searchopt/parsetarsil.hpp"

namespace ostrelin::engine {

// Sets (or with null unsets) an environment variable for one scope.
class Envguard {
 public:
  Envguard(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    if (old != nullptr) {
      old_ = old;
      hadold_ = true;
    }
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~Envguard() {
    if (hadold_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char *name_;
  std::string old_;
  bool hadold_ = false;
};

// A split argument text that owns its characters.
struct Splitwords {
  std::string text;
  std::vector<char *> argv;
  int argc = 0;
  explicit Splitwords(const std::string &line, const char *programname = "") : text(line) {
    argv.assign(MAXNUMOFARGS, nullptr);
    argv[0] = const_cast<char *>(programname);
    if (splitargs(text.data(), static_cast<std::uint32_t>(text.size()), MAXNUMOFARGS, &argc,
                  argv.data() + 1) != 0) {
      ADD_FAILURE() << "splitargs failed: " << errormessagebuffer();
    }
  }
  const char *const *words() const { return argv.data(); }
};

struct Parseresult {
  int rc;
  std::string message;
};

// Parses the words as the arguments line of a match file (search mode, no
// stream, no verbose callback, no bundle, no loader), runs check on the
// record when the parse succeeded, then releases the record.
inline Parseresult parsewords(const std::string &line,
                              const std::function<void(const SearchParameters &)> &check = {},
                              std::uint32_t searchmode = SEARCHMODE) {
  Splitwords words(line);
  std::uint32_t spacebefore = getcurrentspace();
  errormessagebuffer()[0] = '\0';
  auto params = std::make_unique<SearchParameters>();
  int rc = parsetarsil(searchmode, words.argc, words.words(), nullptr, nullptr, nullptr, *params);
  Parseresult result{rc, rc < 0 ? errormessagebuffer() : ""};
  if (rc == 0 && check) {
    check(*params);
  }
  EXPECT_EQ(freesearchparameters(*params), 0);
  EXPECT_EQ(getcurrentspace(), spacebefore) << "record not released completely";
  return result;
}

struct Parsecase {
  const char *name;
  const char *line;
  int rc;               // 0, 1, or -1 for any negative result
  const char *message;  // expected message of a refusal
};

inline void runparsecases(const std::vector<Parsecase> &cases,
                          std::uint32_t searchmode = SEARCHMODE) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Parseresult result = parsewords(c.line, {}, searchmode);
    if (c.rc < 0) {
      EXPECT_LT(result.rc, 0);
      EXPECT_EQ(result.message, c.message);
    } else {
      EXPECT_EQ(result.rc, c.rc) << result.message;
    }
  }
}

}  // namespace ostrelin::engine
