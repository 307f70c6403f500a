// The OLE automation declarations. Linux has no automation servers, so both
// routines raise the script exception "OLE automation is not available on
// this system"; scripts that only mention them still compile and run up to
// the call.
//
// IDispatch is declared as an alias of Variant: a script holds the result in
// an IDispatch or a Variant variable, as automation scripts do, and tests an
// unset one with VarIsEmpty. (The compiler does not compare a Variant with
// nil.)
#pragma once

#include "script/Engine.h"

namespace script {

// The type IDispatch, "function CreateOleObject(const ClassName: string):
// IDispatch;" and "function GetActiveOleObject(const ClassName: string):
// IDispatch;".
void DeclareOleObjectFunctions(Engine& engine);
// Binds "CREATEOLEOBJECT" and "GETACTIVEOLEOBJECT".
void RegisterOleObjectFunctions(Engine& engine);

}  // namespace script
