// Calls of routines in outside libraries: a script declares
//   function F(...): T; external 'name@library [convention] [delayload]';
// and the call goes to `name` in `library`, loaded with dlopen on the first
// call and called through libffi.
//
// The library text is a file name as dlopen takes it (a bare name is
// searched on the library path). A name ending in ".dll" (any case) is tried
// as given first, then as "lib<name>.so" beside it without the ".dll"
// ("user32.dll" -> "libuser32.so", "/opt/x/zip.dll" -> "/opt/x/libzip.so";
// a name already starting with "lib" gets no second "lib").
// Every calling convention (stdcall, cdecl, pascal, register, safecall) is
// the platform's C convention here; delayload is accepted and changes
// nothing, since every library is loaded only when first called.
//
// Parameter and result types, as the C side sees them:
//   Byte..Int64, Cardinal  the integer of that width and signedness; a
//                          pointer needs an Int64 (pointers are 64 bits)
//   Boolean                a 32-bit int, 0 or 1 in; any non-zero out is True
//   Char / WideChar        unsigned 8 / 16-bit integer
//   enumerations           a 32-bit unsigned int (C's enum size)
//   Single                 float; Double, Extended and TDateTime double
//   Currency               a 64-bit integer counting ten-thousandths
//   string, PChar          const char*, a NUL-terminated copy ('' is "")
//   WideString             const char16_t*, likewise
//   var / out parameters   a pointer to a value of the type above, copied
//                          back after the call; for a string it is the
//                          variable's own buffer (char* or char16_t*), which
//                          the routine may fill up to the string's length
//   results                as parameters; a char* or char16_t* result is
//                          copied (nil gives ''), never freed
// Other types (Variant, records, arrays, sets, classes, routines) cannot be
// passed; calling such a declaration raises "Could not call proc".
//
// Errors are script errors "Could not call proc: <external text>": alone
// when the library cannot be loaded, with the reason in parentheses when the
// routine is missing from it, the text cannot be read or a type cannot be
// passed. errno right after the last call is what DLLGetLastError gives.
#pragma once

#include "script/Engine.h"

#include <string>
#include <vector>

namespace script {

// "procedure UnloadDll(s: string);" and "function DLLGetLastError: LongInt;".
void DeclareDllRoutines(Engine& engine);
// The calls of external routines, "UNLOADDLL" and "DLLGETLASTERROR". The
// libraries it loads belong to this binding and are closed with it (the next
// run-time set-up of the engine, or the engine's end).
void BindDllRuntime(Engine& engine);

class TPSDllPlugin : public TPSPlugin {
 public:
  void CompileImportEarly(Engine& engine) override { DeclareDllRoutines(engine); }
  void RuntimeImportEarly(Engine& engine, TPSRuntimeClassImporter&) override { BindDllRuntime(engine); }
};
// The designer's form-script engine lists the same plug-in by this name.
using TIFPS3DllPlugin = TPSDllPlugin;

// An external text taken apart.
struct ExternalName {
  std::string routine;
  std::string library;
  bool delayLoad = false;
};
// False with the reason in `error` when the text is not
// "routine@library" followed by known words.
bool ParseExternalName(const std::string& text, ExternalName& out, std::string& error);
// The file names tried for a library, in order.
std::vector<std::string> LibraryCandidates(const std::string& library);

}  // namespace script
