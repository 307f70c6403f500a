// The designer's form-script engine lists: its plug-ins, its compile-time
// imports and its run-time imports. The form script of a pattern sees the
// parameter-form controls and dialogs besides the task script API, so these
// lists are the task lists' cousins, not copies of them. Each is one table
// in the .cpp; an entry whose import unit does not exist yet is a comment
// line in its place.
#pragma once

#include "lists/TaskScriptLists.h"

#include "classes/Classes.h"
#include "script/Engine.h"

#include <string>
#include <vector>

namespace lists {

// Creates the form-script engine's plug-ins and appends them to
// engine.Plugins in list order; the caller empties engine.Plugins before
// every compile (plug-ins of `owner` no longer listed are freed then).
void AddDesignerPlugins(script::Engine& engine, OwnedPlugins& owner);

// The engine's OnCompImport. A unit that is both a plug-in above and a row
// here is declared twice, which the engine tolerates.
void DsnCompImport(script::Engine& engine);
// The engine's OnExecImport (the sender is not used).
void DsnExecImport(classes::TObject* sender, script::Engine& engine, script::TPSRuntimeClassImporter& importer);

// The names of the present entries of each list, in order.
std::vector<std::string> DesignerPluginNames();
std::vector<std::string> DsnCompImportNames();
std::vector<std::string> DsnExecImportNames();

}  // namespace lists
