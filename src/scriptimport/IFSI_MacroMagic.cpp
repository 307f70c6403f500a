/*
 * Makes the macro component and its exception known to scripts. DeclareImport_MacroMagic gives the
 * compiler the exception unit, then the TMacroNotification and TMacroState types, then the
 * component unit. BindImport_MacroMagic binds the same two units, in the same order, at run time.
 * Each unit is a function-local static built on first use, so both passes read the same rows.
 */
#include "scriptimport/IFSI_MacroMagic.h"

#include "scriptimport/RoutineRows.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/macro/MacroMagic.h"

namespace scriptimport {

namespace {

using namespace script;
using scriptlib::TMacroMagic;

std::vector<ImportRow> MacroMagicRows() {
  using X = TMacroMagic;
  return {
      PlainMember("Procedure Play", &X::Play),
      PlainMember("Procedure Pause", &X::Pause),
      PlainMember("Procedure Resume", &X::Resume),
      PlainMember("Procedure StartRecording", &X::StartRecording),
      PlainMember("Procedure StopRecording", &X::StopRecording),
      Property(
          "State", "TMacroState", 1, [](X* self) { return self->State(); }, nullptr),
      Property(
          "MacroName", "string", 0, [](X* self) { return self->MacroName(); },
          [](X* self, const std::string& v) { self->SetMacroName(v); }),
      FieldProperty("LoopPlayback", "boolean", &X::LoopPlayback),
      FieldProperty("OnPlay", "TMacroNotification", &X::OnPlay),
      FieldProperty("OnPlayEnded", "TMacroNotification", &X::OnPlayEnded),
      FieldProperty("OnPlayCancelled", "TMacroNotification", &X::OnPlayCancelled),
      FieldProperty("OnRecord", "TMacroNotification", &X::OnRecord),
      FieldProperty("OnRecordEnded", "TMacroNotification", &X::OnRecordEnded),
      FieldProperty("OnRecordCancelled", "TMacroNotification", &X::OnRecordCancelled),
  };
}

// ORDER: the exception before the component, as the unit declares them.
const ImportUnit& ExceptionUnit() {
  static const ImportUnit unit = {{{"ENoSuchMacro", "TOBJECT", &ENoSuchMacro::StaticClassInfo, {}}}};
  return unit;
}

const ImportUnit& ComponentUnit() {
  static const ImportUnit unit = {{{"TMacroMagic", "TComponent", &TMacroMagic::StaticClassInfo, &MacroMagicRows}}};
  return unit;
}

}  // namespace

void DeclareImport_MacroMagic(Engine& engine) {
  DeclareImportUnit(engine, ExceptionUnit());
  engine.DeclareType("TMacroNotification", "Procedure");
  // Both types are declared before the component unit because its State and event properties name
  // them.
  engine.DeclareType("TMacroState",
                     "( msRecording, msPlaying, msPausedPlayback, msPausedRecording, msIdle, msUnassigned )");
  DeclareImportUnit(engine, ComponentUnit());
}

void BindImport_MacroMagic(TPSRuntimeClassImporter& importer) {
  BindImportUnit(importer, ExceptionUnit());
  BindImportUnit(importer, ComponentUnit());
}

}  // namespace scriptimport

CV_CLASS_INFO(scriptimport::ENoSuchMacro)
