// The forms in table form. A form's Show and Hide are its own (they fire
// OnShow and OnHide), so TCustomForm declares them again over TControl's,
// and its Visible with them: set, it shows and hides the form as they do.
#include "scriptimport/ClassLibForms.h"

#include "scriptimport/ClassLibControls.h"
#include "scriptimport/ControlRows.h"

#include "controls/Forms.h"

namespace scriptimport {

using namespace controls;
using namespace script;

namespace {

std::vector<ImportRow> CustomFormRows() {
  using F = TCustomForm;
  return {
      Direct("Procedure Show", [](F* self) { self->Show(); }),
      Direct("Procedure Hide", [](F* self) { self->Hide(); }),
      Direct("Function ShowModal : Integer", [](F* self) { return self->ShowModal(); }),
      Direct("Procedure Close", [](F* self) { self->Close(); }),
      Direct("Function CloseQuery : Boolean", [](F* self) { return self->CloseQuery(); }),
      // TControl's would only mark a form visible: its window would never
      // be made, so a script that shows its form this way showed nothing.
      Property(
          "Visible", "Boolean", 0, [](F* self) { return self->Visible(); },
          [](F* self, bool v) { ShowByScript(self, v, false); }),
      CV_ACCESSOR_ROW(F, ModalResult, "TModalResult"),
      CV_ACCESSOR_ROW(F, BorderStyle, "TFormBorderStyle"),
      CV_ACCESSOR_ROW(F, Position, "TPosition"),
      CV_ACCESSOR_ROW(F, KeyPreview, "Boolean"),
      CV_FIELD_ROW(F, OnCreate, "TNotifyEvent"),
      CV_FIELD_ROW(F, OnDestroy, "TNotifyEvent"),
      CV_FIELD_ROW(F, OnShow, "TNotifyEvent"),
      CV_FIELD_ROW(F, OnHide, "TNotifyEvent"),
      CV_FIELD_ROW(F, OnActivate, "TNotifyEvent"),
      CV_FIELD_ROW(F, OnDeactivate, "TNotifyEvent"),
      CV_FIELD_ROW(F, OnClose, "TCloseEvent"),
      CV_FIELD_ROW(F, OnCloseQuery, "TCloseQueryEvent"),
  };
}

std::vector<ImportRow> ApplicationRows() {
  using A = TApplication;
  return {
      Direct("Procedure ProcessMessages", [](A* self) { self->ProcessMessages(); }),
      Direct("Procedure Terminate", [](A* self) { self->Terminate(); }),
      CV_ACCESSOR_ROW(A, Title, "WideString"),
      CV_READ_ROW(A, Terminated, "Boolean"),
  };
}

const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TScrollingWinControl", "TWinControl", &TScrollingWinControl::StaticClassInfo, {}},
      {"TCustomForm", "TScrollingWinControl", &TCustomForm::StaticClassInfo, &CustomFormRows},
      {"TForm", "TCustomForm", &TForm::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TForm::StaticClassInfo(), {CaptionRow()});
       }},
      {"TApplication", "TComponent", &TApplication::StaticClassInfo, &ApplicationRows},
  }};
  return unit;
}

}  // namespace

void DeclareImport_Forms(Engine& engine) {
  engine.DeclareType("TPosition",
                     "( poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, "
                     "poMainFormCenter, poOwnerFormCenter )");
  engine.DeclareType("TCloseAction", "( caNone, caHide, caFree, caMinimize )");
  engine.DeclareType("TCloseEvent", "Procedure ( Sender : TObject; var Action : TCloseAction)");
  engine.DeclareType("TCloseQueryEvent", "Procedure ( Sender : TObject; var CanClose : Boolean)");
  DeclareImportUnit(engine, Unit());
}

void BindImport_Forms(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
