/*
 * Fills records of function pointers from shared libraries, either a selection bundle or a plugin,
 * through a small table of loader functions. Each opener asks the loader for a library handle,
 * looks entries up by name and turns a null result into a message carrying the loader's last error
 * code. The platform's own loader wraps dlopen and dlsym and clears errno before each call, so a
 * code read afterwards cannot stem from earlier work. That code has to be fetched before the
 * loader is used again.
 */
#include "searchopt/opensel.hpp"

#include <dlfcn.h>

#include <cerrno>

#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// dlopen reports a text, not a code; errno right after the failed call is the
// nearest thing to the platform's last error code (0 when it is not set).
std::uint32_t posixlasterror() { return static_cast<std::uint32_t>(errno); }

void *posixopenlibrary(const char *name) {
  // RTLD_NOW makes a library with unresolved functions fail here and not at a later call;
  // RTLD_LOCAL keeps its names out of the symbol lookup of libraries loaded afterwards.
  errno = 0;
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void *posixfindsymbol(void *handle, const char *symbol) {
  errno = 0;
  return dlsym(handle, symbol);
}

const Libraryloader posixloader = {posixopenlibrary, posixfindsymbol, posixlasterror};

int sharedlibraryerror(const Libraryloader &loader) {
  return reporterror(-1, "error when handling shared libraries: 0x%08x",
                     static_cast<unsigned int>(loader.lasterror()));
}

template <typename F>
F entry(const Libraryloader &loader, void *handle, const char *symbol) {
  // The loader returns an untyped address and the cast gives it the entry's type F. A null address
  // stays null, which is how the openers notice an absent entry.
  return reinterpret_cast<F>(loader.findsymbol(handle, symbol));
}

}  // namespace

const Libraryloader *posixlibraryloader() { return &posixloader; }

int openselectionbundle(const Libraryloader &loader, const char *name, SelectionBundle &bundle) {
  bundle.handle = loader.openlibrary(name);
  if (bundle.handle == nullptr) {
    return sharedlibraryerror(loader);
  }
  // selectmatch is the one mandatory entry. The four lookups after it may yield null without
  // failing, so a user of the bundle has to test those pointers before calling them.
  bundle.selectmatch = entry<Genericentry>(loader, bundle.handle, "selectmatch");
  if (bundle.selectmatch == nullptr) {
    return sharedlibraryerror(loader);
  }
  bundle.selectmatchInit = entry<Genericentry>(loader, bundle.handle, "selectmatchInit");
  bundle.selectmatchWrap = entry<Genericentry>(loader, bundle.handle, "selectmatchWrap");
  bundle.selectmatchHeader =
      entry<Selectheaderfunction>(loader, bundle.handle, "selectmatchHeader");
  bundle.selectmatchFinaltable =
      entry<Genericentry>(loader, bundle.handle, "selectmatchFinaltable");
  return 0;
}

int openplugin(const Libraryloader &loader, const char *name, TarsilPlugin &plugin) {
  plugin.handle = loader.openlibrary(name);
  if (plugin.handle == nullptr) {
    return sharedlibraryerror(loader);
  }
  plugin.libraryname = trackedcopy(name);
  auto getinterface = entry<Plugingetinterface>(loader, plugin.handle, "tarsilplugingetinterface");
  if (getinterface == nullptr) {
    return sharedlibraryerror(loader);
  }
  // The table size is given in bytes: five entry points of this platform.
  if (getinterface(PLUGININTERFACEVERSION, static_cast<std::uint32_t>(sizeof(plugin.interface)),
                   plugin.interface) != 0) {
    return reporterror(-1, "entry point \"%s\" not found in \"%s\"", "tarsilplugingetinterface",
                       name);
  }
  return 0;
}

int closeselectionbundle(SelectionBundle &) { return 0; }

int closeplugin(TarsilPlugin &plugin) {
  plugin.libraryname.reset();
  return 0;
}

}  // namespace ostrelin::engine
