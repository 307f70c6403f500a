// Database client libraries loaded on first use rather than linked: most
// programs that carry the database components (psrun, the task compiler)
// never connect, and loading and relocating a client at every start was a
// good part of their start-up.
#pragma once

#include <type_traits>

namespace scriptlib::db {

// The library by the dynamic loader's name; raises EDatabaseError naming
// `what` ("The ODBC driver manager"), the library and the loader's reason.
// A library is never unloaded (clients keep threads and exit handlers).
void* OpenClientLibrary(const char* what, const char* library);
// One entry point of it; raises EDatabaseError naming the entry point.
void* ClientEntryPoint(void* handle, const char* what, const char* library, const char* name);

template <class Fn>
void ResolveClientEntry(Fn& entry, void* handle, const char* what, const char* library, const char* name) {
  entry = reinterpret_cast<Fn>(ClientEntryPoint(handle, what, library, name));
}

}  // namespace scriptlib::db
