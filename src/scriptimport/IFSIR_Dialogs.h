// The run-time class half of the dialogs import on its own, for the
// designer's run-time list: the dialog classes without the routines.
#pragma once

#include "script/Engine.h"

namespace scriptimport::IFSIR_Dialogs {

void BindImport_Dialogs(script::TPSRuntimeClassImporter& importer);

}  // namespace scriptimport::IFSIR_Dialogs
