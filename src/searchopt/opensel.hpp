#pragma once
// Selection-function and plug-in libraries named on the search tool's own
// command line (-selfun, and -complete with a "tarsilmotif" or "mordalqs"
// library). Loading a library runs outside code, so it happens only through a
// Libraryloader that the caller hands to parsetarsil explicitly; arguments
// read back from a match file are parsed without one and load nothing.
#include <cstdint>

#include "runtime/spacemanagement.hpp"
#include "searchopt/argsline.hpp"

namespace ostrelin::engine {

// The entries of a selection-function library; null when absent. The calling
// conventions of all but the header function belong to the search engine.
using Genericentry = void (*)();
struct SelectionBundle {
  void *handle = nullptr;
  Selectheaderfunction selectmatchHeader = nullptr;
  Genericentry selectmatchInit = nullptr;
  Genericentry selectmatch = nullptr;
  Genericentry selectmatchWrap = nullptr;
  Genericentry selectmatchFinaltable = nullptr;
};

constexpr std::uint32_t NUMOFPLUGINENTRIES = 5;
constexpr std::uint32_t PLUGININTERFACEVERSION = 4;

// A plug-in of the complete-match search: its handle, an owned copy of its
// name and the interface table that the library fills.
struct TarsilPlugin {
  void *handle = nullptr;
  Trackedstring libraryname;
  Genericentry interface[NUMOFPLUGINENTRIES] = {};
};

// "tarsilplugingetinterface": (version, size of the table in bytes, table) ->
// 0 on success.
using Plugingetinterface = int (*)(std::uint32_t version, std::uint32_t tablesize,
                                   Genericentry *table);

// The platform's loader. The default is POSIX dlopen/dlsym; tests may hand in
// their own functions.
struct Libraryloader {
  void *(*openlibrary)(const char *name);
  void *(*findsymbol)(void *handle, const char *symbol);
  std::uint32_t (*lasterror)();
};
const Libraryloader *posixlibraryloader();

// Loads the library and looks up "selectmatch" (required) and the optional
// "selectmatchInit", "selectmatchWrap", "selectmatchHeader" and
// "selectmatchFinaltable". A failed load or a missing "selectmatch" gives -1
// with "error when handling shared libraries: 0x%08x". A handle obtained
// before a failure stays in the record.
[[nodiscard]] int openselectionbundle(const Libraryloader &loader, const char *name,
                                      SelectionBundle &bundle);
// Loads the library, keeps a tracked copy of its name, looks up
// "tarsilplugingetinterface" and calls it (version 4, the size of the
// interface table). A failed load or a missing entry gives -1 with the shared
// library message; a non-zero answer gives -1 with "entry point \"%s\" not
// found in \"%s\"".
[[nodiscard]] int openplugin(const Libraryloader &loader, const char *name, TarsilPlugin &plugin);
// Close steps: libraries stay loaded until the process ends; the plug-in's
// name copy is released. Both always succeed (result 0).
int closeselectionbundle(SelectionBundle &bundle);
int closeplugin(TarsilPlugin &plugin);

}  // namespace ostrelin::engine
