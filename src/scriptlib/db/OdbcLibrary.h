// The ODBC driver manager, loaded when a script first opens a connection or
// lists the drivers rather than when the program starts (see
// ClientLibrary.h).
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace scriptlib::db {

// The driver manager's entry points, under their own names.
struct OdbcApi {
#define CV_ODBC_ENTRY(name) decltype(&::name) name = nullptr;
#include "scriptlib/db/OdbcEntries.inc"
#undef CV_ODBC_ENTRY
};

// The driver manager's file name, as the dynamic loader looks it up.
inline constexpr const char* kOdbcLibrary = "libodbc.so.2";

// The process's driver manager, loaded on the first call. A missing library
// or entry point raises EDatabaseError naming it and the loader's reason;
// the next call tries again.
const OdbcApi& Odbc();

// Loads `library` and resolves every entry point.
OdbcApi LoadOdbcApi(const char* library);

}  // namespace scriptlib::db
