#include "scriptlib/db/FibLibrary.h"

#include "scriptlib/db/ClientLibrary.h"

namespace scriptlib::db {

FibApi LoadFibApi(const char* library) {
  constexpr const char* what = "The Firebird client library";
  void* handle = OpenClientLibrary(what, library);
  FibApi api;
#define CV_FIB_ENTRY(name) ResolveClientEntry(api.name, handle, what, library, #name);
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
