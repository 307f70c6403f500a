// The library's rows whose natives move one file over SFTP; the function
// table (functions/FunctionRegistration.cpp) joins them.
#pragma once

#include "scriptlib/ScriptFunction.h"

#include <span>

namespace scriptlib {

std::span<const ScriptFunction> SftpFunctions();

}  // namespace scriptlib
