/*
 * Loads a database client library with dlopen, binding every symbol at once and keeping them
 * local, and resolves its entry points by name.
 */
#include "scriptlib/db/ClientLibrary.h"

#include "scriptlib/db/DataSetRows.h"

#include <dlfcn.h>

#include <string>

namespace scriptlib::db {

void* OpenClientLibrary(const char* what, const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw EDatabaseError(std::string(what) + " " + library + " could not be loaded: " + (why ? why : "unknown reason"));
  }
  return handle;
}

void* ClientEntryPoint(void* handle, const char* what, const char* library, const char* name) {
  // Clears any pending loader error from earlier calls; the lookup itself is judged only by a null
  // result.
  dlerror();
  void* p = dlsym(handle, name);
  if (!p) throw EDatabaseError(std::string(what) + " " + library + " has no entry point " + name);
  return p;
}

}  // namespace scriptlib::db
