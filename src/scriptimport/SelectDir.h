// The folder-browse dialog TSelectDirectory for form scripts, in two halves
// without a plug-in: the designer's compile-time list declares it (after
// the dialogs plug-in has declared TCommonDialog) and its run-time list
// binds it. Task scripts do not see it.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

// The compile-time half (the system's uPSC_SelectDir).
void DeclareImport_SelectDir(script::Engine& engine);
void DeclareSelectDirectoryClass(script::Engine& engine);
// The run-time half (the system's uPSR_SelectDir).
void BindImport_SelectDir(script::TPSRuntimeClassImporter& importer);
void BindSelectDirectoryClass(script::TPSRuntimeClassImporter& importer);

}  // namespace scriptimport
