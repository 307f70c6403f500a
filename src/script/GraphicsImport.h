// The graphics classes as scripts see them, without stream support: TColor
// with its colour constants, the font, pen and brush enumerations, TPoint,
// TGraphicsObject, TFont, TPen, TBrush, TCanvas, TGraphic, TBitmap and
// TPicture. Declared after the classes unit (TPersistent, TNotifyEvent).
#pragma once

#include "script/Engine.h"

namespace script {

void DeclareImport_Graphics(Engine& engine);
void BindImport_Graphics(TPSRuntimeClassImporter& importer);

}  // namespace script
