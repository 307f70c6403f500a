#include "scriptlib/db/OdbcLibrary.h"

#include "scriptlib/db/ClientLibrary.h"

namespace scriptlib::db {

OdbcApi LoadOdbcApi(const char* library) {
  constexpr const char* what = "The ODBC driver manager";
  void* handle = OpenClientLibrary(what, library);
  OdbcApi api;
#define CV_ODBC_ENTRY(name) ResolveClientEntry(api.name, handle, what, library, #name);
#include "scriptlib/db/OdbcEntries.inc"
#undef CV_ODBC_ENTRY
  return api;
}

const OdbcApi& Odbc() {
  // A throwing initialiser leaves the static unset, so a later call after
  // the library was installed loads it.
  static const OdbcApi api = LoadOdbcApi(kOdbcLibrary);
  return api;
}

}  // namespace scriptlib::db
