// The classes unit as scripts see it: TNotifyEvent, TDuplicates, the
// string lists TStrings and TStringList and, when streams are asked for,
// TStream, THandleStream, TMemoryStream, TFileStream, TStringStream with the
// fm* and so* constants. Declared after the standard classes (TPersistent).
#pragma once

#include "script/Engine.h"

namespace script {

void DeclareImport_Classes(Engine& engine, bool streams);
void BindImport_Classes(TPSRuntimeClassImporter& importer, bool streams);

}  // namespace script
