// The standard classes in table form.
#include "script/StdImport.h"

#include "script/ClassesImport.h"
#include "script/ImportTable.h"

#include "classes/Classes.h"
#include "rtl/Text.h"

namespace script {

using classes::TComponent;
using classes::TPersistent;

namespace {

// The unit is built once and shared by declaration and binding, so compile time and run time read
// the same rows. Each class's rows come from a captureless lambda, turned into a plain function
// pointer by the unary plus.
const ImportUnit& StdUnit() {
  static const ImportUnit unit = {{
      {"TPersistent", "TObject", &TPersistent::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return {
             Virtual("Procedure Assign( Source : TPersistent)", &TPersistent::Assign),
         };
       }},
      {"TComponent", "TPersistent", &TComponent::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return {
             // The class called through is made, with its owner.
             VirtualCtor("Constructor Create( AOwner : TComponent)"),
             // Names are wide natively; scripts name components with 8-bit
             // strings, as they do everywhere else.
             Direct(
                 "Function FindComponent( const AName : string) : TComponent",
                 [](TComponent* self, const std::string& name) { return self->FindComponent(rtl::AnsiToWide(name)); }),
             Property(
                 "Owner", "TComponent", 1, [](TComponent* self) { return self->Owner(); }, nullptr),
             Property(
                 "Components", "TComponent Integer", 1, [](TComponent* self, int32_t i) { return self->Components(i); },
                 nullptr),
             Property(
                 "ComponentCount", "Integer", 1, [](TComponent* self) { return int32_t(self->ComponentCount()); },
                 nullptr),
             Property(
                 "Name", "string", 0, [](TComponent* self) { return rtl::WideToAnsi(self->Name()); },
                 [](TComponent* self, const std::string& v) { self->SetName(rtl::AnsiToWide(v)); }),
             Property(
                 "Tag", "Longint", 0, [](TComponent* self) { return self->Tag(); },
                 [](TComponent* self, int32_t v) { self->SetTag(v); }),
         };
       }},
  }};
  return unit;
}

}  // namespace

void DeclareImport_Std(Engine& engine) { DeclareImportUnit(engine, StdUnit()); }

void BindImport_Std(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, StdUnit()); }

// The classes unit is declared only when UseClasses is on, and UseStreams is passed through to it.
void TIFPS3CE_Std::CompileImportEarly(Engine& engine) {
  DeclareImport_Std(engine);
  if (UseClasses) DeclareImport_Classes(engine, UseStreams);
}

void TIFPS3CE_Std::RuntimeImportEarly(Engine&, TPSRuntimeClassImporter& importer) {
  // The binders are handed to Defer instead of being run here. The standard unit goes in before
  // the classes unit.
  importer.Defer(&BindImport_Std);
  if (!UseClasses) return;
  // A lambda converted with + to a function pointer cannot capture UseStreams, so one of two
  // lambdas is chosen, each with the flag fixed.
  if (UseStreams) importer.Defer(+[](TPSRuntimeClassImporter& i) { BindImport_Classes(i, true); });
  else importer.Defer(+[](TPSRuntimeClassImporter& i) { BindImport_Classes(i, false); });
}

}  // namespace script
