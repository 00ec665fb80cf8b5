// Selection-function and plug-in libraries: loaded only through a loader on
// the search tool's own command line, never for arguments from a match file.
#include "searchopt/opensel.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>

#include "unit/searchopt/tarsiltesthelp.hpp"

using namespace ostrelin::engine;

namespace {

// A loader over a fixed set of fake libraries: records every call.
int fakehandle = 0;
std::map<std::string, void *> fakesymbols;
std::vector<std::string> openedlibraries;
int getinterfaceresult = 0;
std::uint32_t gotversion = 0, gotsize = 0;

void dummyentry() {}
int fakeheader(int, const char *const *, int, const char *const *) { return 0; }
int fakegetinterface(std::uint32_t version, std::uint32_t size, Genericentry *table) {
  gotversion = version;
  gotsize = size;
  for (std::uint32_t i = 0; i < NUMOFPLUGINENTRIES; i++) {
    table[i] = dummyentry;
  }
  return getinterfaceresult;
}

void *fakeopen(const char *name) {
  openedlibraries.emplace_back(name);
  return std::strstr(name, "missing") != nullptr ? nullptr : &fakehandle;
}
void *fakefind(void *, const char *symbol) {
  auto it = fakesymbols.find(symbol);
  return it == fakesymbols.end() ? nullptr : it->second;
}
std::uint32_t fakeerror() { return 0x7e; }
const Libraryloader fakeloader = {fakeopen, fakefind, fakeerror};

void resetfake(bool withselectmatch) {
  openedlibraries.clear();
  fakesymbols.clear();
  if (withselectmatch) {
    fakesymbols["selectmatch"] = reinterpret_cast<void *>(dummyentry);
    fakesymbols["selectmatchHeader"] = reinterpret_cast<void *>(fakeheader);
  }
  fakesymbols["tarsilplugingetinterface"] = reinterpret_cast<void *>(fakegetinterface);
  getinterfaceresult = 0;
}

int parsewithloader(const char *line, const Libraryloader *loader, SearchParameters &params) {
  Splitwords words(line, "tarsil");
  if (loader == nullptr) {
    return parsetarsil(SEARCHMODE, words.argc, words.words(), nullptr, nullptr, nullptr, params);
  }
  return parsetarsilcommandline(SEARCHMODE, words.argc, words.words(), nullptr, nullptr, nullptr,
                                params, *loader);
}

TEST(Opensel, SearchToolCommandLineLoadsThroughTheLoader) {
  struct Case {
    const char *name;
    const char *line;
    bool withselectmatch;
    int getinterface;
    int rc;
    const char *message;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"selfun", "-selfun sel.so a b -l 20 idx", true, 0, 0, "", {"sel.so"}},
      {"selfun without selectmatch",
       "-selfun sel.so -l 20 idx",
       false,
       0,
       -1,
       "error when handling shared libraries: 0x0000007e",
       {"sel.so"}},
      {"selfun library missing",
       "-selfun missing.so -l 20 idx",
       true,
       0,
       -1,
       "error when handling shared libraries: 0x0000007e",
       {"missing.so"}},
      {"motif plug-in", "-complete tarsilmotif.so -q f idx", true, 0, 0, "", {"tarsilmotif.so"}},
      {"mordalqs plug-in refuses",
       "-complete mordalqs.so -q f idx",
       true,
       1,
       -1,
       "entry point \"tarsilplugingetinterface\" not found in \"mordalqs.so\"",
       {"mordalqs.so"}},
      {"plug-in missing",
       "-complete mordalqsmissing -q f idx",
       true,
       0,
       -1,
       "error when handling shared libraries: 0x0000007e",
       {"mordalqsmissing"}},
      {"selfun opened after the checks",
       "-selfun sel.so -d idx",
       true,
       0,
       -1,
       "at least one of the options -complete, -hxdrop, -exdrop, or -l is necessary here",
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    resetfake(c.withselectmatch);
    getinterfaceresult = c.getinterface;
    SearchParameters params;
    std::uint32_t spacebefore = getcurrentspace();
    int rc = parsewithloader(c.line, &fakeloader, params);
    EXPECT_EQ(rc < 0 ? -1 : rc, c.rc);
    if (c.rc < 0) {
      EXPECT_STREQ(errormessagebuffer(), c.message);
    }
    EXPECT_EQ(openedlibraries, c.opened);
    if (rc == 0 && std::strcmp(c.name, "selfun") == 0) {
      const SelectionBundle *bundle = params.matchdisplay.selectionbundle;
      ASSERT_NE(bundle, nullptr);
      EXPECT_EQ(bundle->handle, &fakehandle);
      EXPECT_EQ(bundle->selectmatch, dummyentry);
      EXPECT_EQ(bundle->selectmatchHeader, fakeheader);
      EXPECT_EQ(bundle->selectmatchInit, nullptr);
    }
    if (rc == 0 && std::strcmp(c.name, "motif plug-in") == 0) {
      EXPECT_EQ(params.motifplugin.handle, &fakehandle);
      EXPECT_STREQ(params.motifplugin.libraryname, "tarsilmotif.so");
      EXPECT_EQ(params.motifplugin.interface[4], dummyentry);
      EXPECT_EQ(gotversion, 4U);
      EXPECT_EQ(gotsize, sizeof(Genericentry) * 5);
      EXPECT_EQ(params.mordalqsplugin.handle, nullptr);
    }
    EXPECT_EQ(freesearchparameters(params), 0);
    EXPECT_EQ(getcurrentspace(), spacebefore);
  }
}

// The entry for match files has no loader parameter at all, so nothing that
// reads a match file can hand one in.
static_assert(std::is_same_v<decltype(&parsetarsil),
                             int (*)(std::uint32_t, int, const char *const *, Showverbose,
                                     std::FILE *, SelectionBundle *, SearchParameters &)>);

// Arguments from a match file are parsed without a loader: the same words
// load nothing, the bundle record stays empty and the slots keep null handles.
TEST(Opensel, MatchFileArgumentsLoadNothing) {
  resetfake(true);
  for (const char *line : {"-selfun sel.so a b -l 20 idx", "-complete tarsilmotif.so -q f idx",
                           "-complete mordalqs.so -q f idx"}) {
    SCOPED_TRACE(line);
    SearchParameters params;
    ASSERT_EQ(parsewithloader(line, nullptr, params), 0) << errormessagebuffer();
    EXPECT_TRUE(openedlibraries.empty());
    EXPECT_EQ(params.motifplugin.handle, nullptr);
    EXPECT_EQ(params.motifplugin.libraryname, nullptr);
    EXPECT_EQ(params.mordalqsplugin.handle, nullptr);
    if (params.matchdisplay.selectionbundle != nullptr) {
      EXPECT_EQ(params.matchdisplay.selectionbundle->handle, nullptr);
      EXPECT_EQ(params.matchdisplay.selectionbundle->selectmatch, nullptr);
    }
    EXPECT_EQ(freesearchparameters(params), 0);
  }
  // a real library named in a match file is not mapped into the process
  const char *library = "libtarsilselftest-never-loaded.so";
  std::string line = std::string("-selfun ") + library + " -l 20 idx";
  Parseresult r = parsewords(line);
  EXPECT_EQ(r.rc, 0) << r.message;
  EXPECT_EQ(dlopen(library, RTLD_NOLOAD | RTLD_NOW), nullptr);
}

TEST(Opensel, PosixLoader) {
  const Libraryloader &loader = *posixlibraryloader();
  SelectionBundle bundle;
  EXPECT_EQ(openselectionbundle(loader, "/nonexistent/libsel.so", bundle), -1);
  EXPECT_EQ(bundle.handle, nullptr);
  EXPECT_EQ(std::string(errormessagebuffer()).rfind("error when handling shared libraries: 0x", 0),
            0U);
  // a real library without "selectmatch": the handle stays in the record
  SelectionBundle libm;
  EXPECT_EQ(openselectionbundle(loader, "libm.so.6", libm), -1);
  EXPECT_NE(libm.handle, nullptr);
  EXPECT_EQ(libm.selectmatch, nullptr);
  TarsilPlugin plugin;
  EXPECT_EQ(openplugin(loader, "libm.so.6", plugin), -1);
  EXPECT_STREQ(plugin.libraryname, "libm.so.6");
  EXPECT_EQ(closeplugin(plugin), 0);
  EXPECT_EQ(plugin.libraryname, nullptr);
  EXPECT_EQ(closeselectionbundle(libm), 0);
}

}  // namespace
