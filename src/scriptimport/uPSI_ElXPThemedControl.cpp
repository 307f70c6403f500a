// A class with no members of its own: the binding only names it, so a
// script's TElXPThemedControl variable holds any of the pack's controls.
#include "scriptimport/uPSI_ElXPThemedControl.h"

#include "script/ImportTable.h"

#include "controls/ElEdits.h"

namespace scriptimport {

using namespace script;

namespace {

const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TElXPThemedControl", "TCustomControl", &controls::TElXPThemedControl::StaticClassInfo, {}},
  }};
  return unit;
}

}  // namespace

void DeclareImport_ElXPThemedControl(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_ElXPThemedControl(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
