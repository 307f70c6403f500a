// The system routines every script sees without an import: their
// declaration texts (compiled into the SYSTEM scope) and their native
// implementations (bound by name like any host routine). Routines that take
// any string, array or ordinal kind (Length, Copy, Inc, ...) are compiled
// inline instead and are not listed here.
#pragma once

#include "script/Exec.h"

#include <vector>

namespace script {

struct SysRoutine {
  const char* decl;
  NativeFn fn;
};

const std::vector<SysRoutine>& SystemRoutines();

}  // namespace script
