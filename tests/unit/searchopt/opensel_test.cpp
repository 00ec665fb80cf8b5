// Selection-function and plug-in libraries named on an arguments line are
// checked as words and never loaded: the bundle record stays empty and no
// library is mapped into the process.
#include "searchopt/opensel.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "unit/searchopt/tarsiltesthelp.hpp"

using namespace ostrelin::engine;

namespace {

TEST(Opensel, LibraryWordsLoadNothing) {
  for (const char *line : {"-selfun sel.so a b -l 20 idx", "-complete tarsilmotif.so -q f idx",
                           "-complete mordalqs.so -q f idx"}) {
    SCOPED_TRACE(line);
    SearchParameters params;
    const std::uint64_t spacebefore = getcurrentspace();
    Splitwords words(line, "tarsil");
    ASSERT_EQ(parsetarsil(SEARCHMODE, words.argc, words.words(), nullptr, nullptr, nullptr, params),
              0)
        << errormessagebuffer();
    if (params.matchdisplay.selectionbundle != nullptr) {
      EXPECT_EQ(params.matchdisplay.selectionbundle->handle, nullptr);
      EXPECT_EQ(params.matchdisplay.selectionbundle->selectmatch, nullptr);
    }
    EXPECT_EQ(freesearchparameters(params), 0);
    EXPECT_EQ(getcurrentspace(), spacebefore);
  }
  // a real library name is not mapped into the process
  const char *library = "libtarsilselftest-never-loaded.so";
  std::string line = std::string("-selfun ") + library + " -l 20 idx";
  Parseresult r = parsewords(line);
  EXPECT_EQ(r.rc, 0) << r.message;
  EXPECT_EQ(dlopen(library, RTLD_NOLOAD | RTLD_NOW), nullptr);
}

}  // namespace
