// The Firebird client library, loaded when a script first reaches a
// Firebird component rather than when the program starts: it brings the
// shared C++ run-time and its crypto libraries with it, and most programs
// that carry the database components (psrun, the task compiler) never
// connect, so a link-time dependency charged every start for it.
#pragma once

#include <ibase.h>

namespace scriptlib::db {

// The client's entry points the components call, under their own names.
struct FibApi {
#define CV_FIB_ENTRY(name) decltype(&::name) name = nullptr;
#include "scriptlib/db/FibEntries.inc"
#undef CV_FIB_ENTRY
};

// The client library's file name, as the dynamic loader looks it up.
inline constexpr const char* kFibClientLibrary = "libfbclient.so.2";

// The process's client, loaded on the first call. A missing library or
// entry point raises EDatabaseError naming it and the loader's reason; the
// next call tries again.
const FibApi& Fib();

// Loads `library` and resolves every entry point (a library is never
// unloaded: the client keeps threads and exit handlers of its own).
FibApi LoadFibApi(const char* library);

}  // namespace scriptlib::db
