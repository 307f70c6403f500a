// The process's date and time format settings as script constants. They
// are read when a script is compiled and fixed into it: a script compiled
// under one date separator keeps it after the settings change, and so does
// a compiled task kept in the task cache. Compile time only.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_sysutilsdt(script::Engine& engine);

}  // namespace scriptimport
