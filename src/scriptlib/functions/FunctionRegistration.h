// Script function registration: the run-time function library as scripts see
// it, plain routines called by name (FileExists, SendKeys, RunTask ...).
//
// One table holds every routine as {declaration text, native routine,
// designer-only}. The compile-time half declares each row's text; the
// run-time half binds each row's native under the name read from that same
// text. So a routine can be neither declared without a binding (the engine
// would then refuse to load any script calling it) nor bound under another
// name than it was declared with.
//
// Rows are grouped by family (files, drives, text, variables, tasks,
// processes, windows, dialogs, system, printing, network, trading); a family
// adds its rows when its routines exist. Designer-only rows serve parameter
// forms and are seen by the designer's form scripts alone.
//
// The declarations name types that other imports declare (the wide string
// lists, streams, window handles ...); the engines' lists call the
// compile-time half after those imports.
#pragma once

#include "scriptlib/ScriptFunction.h"

#include "script/Engine.h"

#include <span>
#include <string>

namespace scriptlib {

// The library's table, in declaration order.
std::span<const ScriptFunction> ScriptFunctionTable();

// The type and constant declared ahead of the routines.
inline constexpr const char* kTerminateAppResultType = "TJclTerminateAppResult";
inline constexpr const char* kTerminateAppResultValues = "(taError, taClean, taKill)";
inline constexpr const char* kServiceExeNameConstant = "ServiceExeName";
inline constexpr const char* kServiceExeName = "corvanta.exe";

// The routines every script may call: TJclTerminateAppResult,
// ServiceExeName, the character sets TMimeChar that the text rows name, then
// every row that is not designer-only.
void RegisterRuntimeFunctionPrototypes(script::Engine& engine);
// The designer-only rows.
void RegisterDesignFunctionPrototypes(script::Engine& engine);
// The bindings of the same two sets.
void RegisterRuntimeFunctions(script::Engine& engine);
void RegisterDesignFunctions(script::Engine& engine);

// The halves over any table (the four routines above pass the library's):
// the rows whose designOnly equals `designOnly`, in table order. A
// declaration the compiler cannot read raises the engine's DeclareError.
void DeclareFunctions(script::Engine& engine, std::span<const ScriptFunction> table, bool designOnly);
void BindFunctions(script::Engine& engine, std::span<const ScriptFunction> table, bool designOnly);

}  // namespace scriptlib
