// The same class bindings as the dialogs plug-in's.
#include "scriptimport/IFSIR_Dialogs.h"

#include "scriptimport/IFSI_Dialogs.h"

namespace scriptimport::IFSIR_Dialogs {

void BindImport_Dialogs(script::TPSRuntimeClassImporter& importer) { scriptimport::BindImport_Dialogs(importer); }

}  // namespace scriptimport::IFSIR_Dialogs
