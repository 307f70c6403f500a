// The Windows scalar type names that scripts and other declarations use
// (window handles, double words, Boolean results). Compile time only: the
// names are aliases and copies of the script's own integer and Boolean
// types, so nothing is bound at run time.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_wintypes(script::Engine& engine);
void DeclareImport_wintypes_TypesAndConsts(script::Engine& engine);

}  // namespace scriptimport
