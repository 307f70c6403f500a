// The class library's extra controls as form scripts see them: bevels,
// panels, radio groups and timers with their enumerations. Only the lists
// call these halves (no plug-in carries them). Needs the control bases
// (ClassLibControls) and the classes unit (TStrings).
//
// Of the extra controls the class library has, shapes, images, paint
// boxes, notebooks with their pages and headers are not declared: the
// controls here have no such class.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ExtCtrls(script::Engine& engine);
void BindImport_ExtCtrls(script::TPSRuntimeClassImporter& importer);

}  // namespace scriptimport
