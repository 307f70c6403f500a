#include "scriptlib/db/FibLibrary.h"

#include "scriptlib/db/DataSetRows.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace scriptlib::db {

FibApi LoadFibApi(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw EDatabaseError(std::string("The Firebird client library ") + library +
                         " could not be loaded: " + (why ? why : "unknown reason"));
  }
  FibApi api;
  auto resolve = [&](auto& entry, const char* name) {
    dlerror();
    void* p = dlsym(handle, name);
    if (!p) {
      throw EDatabaseError(std::string("The Firebird client library ") + library + " has no entry point " + name);
    }
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(p);
  };
#define CV_FIB_ENTRY(name) resolve(api.name, #name);
#include "scriptlib/db/FibEntries.inc"
#undef CV_FIB_ENTRY
  return api;
}

const FibApi& Fib() {
  // A throwing initialiser leaves the static unset, so a later call after
  // the library was installed loads it.
  static const FibApi api = LoadFibApi(kFibClientLibrary);
  return api;
}

}  // namespace scriptlib::db
