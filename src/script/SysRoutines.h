// The system routines every script sees without an import: their
// declaration texts (compiled into the SYSTEM scope) and their native
// implementations (bound by name like any host routine). Routines that take
// any string, array or ordinal kind (Length, Copy, Inc, ...) are compiled
// inline instead and are not listed here.
#pragma once

#include "script/NativeCall.h"

#include <string>
#include <string_view>
#include <vector>

namespace script {

struct SysRoutine {
  const char* decl;
  NativeFn fn;
};

const std::vector<SysRoutine>& SystemRoutines();
// The same routines by name, made once: every run-time set-up binds them.
const BindingTable& SystemRoutineTable();

// The routine name of a declaration text ("function Now: TDateTime;" gives
// "NOW"): the identifier after the routine keyword, upper case, as bindings
// are keyed.
std::string DeclaredRoutineName(std::string_view declaration);
// The same identifier as written, a view into the declaration.
std::string_view DeclaredNameAsWritten(std::string_view declaration);

// The native function of the system routine declared under `name` (any
// case), for imports that declare the same routine again and must behave
// the same. An unknown name is a fault of the caller: std::logic_error.
const NativeFn& SystemRoutine(std::string_view name);

}  // namespace script
