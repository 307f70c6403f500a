// Every declared property has a read helper and, except Handle and Files,
// a write helper.
//
// OnApply and OnIncludeItem have helpers although no import declares their
// event types, so they never reach scripts.
#include "scriptimport/IFSI_Dialogs.h"

#include "scriptimport/ControlRows.h"
#include "scriptimport/RoutineRows.h"

#include "script/SysRoutines.h"
#include "scriptlib/functions/FunctionRegistration.h"

#include "controls/Dialogs.h"

namespace scriptimport {

using namespace controls;
using namespace script;

namespace {

// Handle is read-only and narrowed to int32_t for HWnd. The other four rows bind fields directly,
// and every other dialog class in the table sits under this one.
std::vector<ImportRow> CommonDialogRows() {
  using D = TCommonDialog;
  return {
      Property(
          "Handle", "HWnd", 1, [](D* self) { return int32_t(self->Handle()); }, nullptr),
      CV_FIELD_ROW(D, Ctl3D, "Boolean"),
      CV_FIELD_ROW(D, HelpContext, "THelpContext"),
      CV_FIELD_ROW(D, OnClose, "TNotifyEvent"),
      CV_FIELD_ROW(D, OnShow, "TNotifyEvent"),
  };
}

// TSaveDialog has no rows of its own, so it inherits this whole set, Execute included. Files uses
// a read-only row, HistoryList goes through an accessor, and the rest are direct fields.
std::vector<ImportRow> OpenDialogRows() {
  using D = TOpenDialog;
  return {
      // The class library's parameterless execution shows the dialog of
      // the object's own class (the save dialog for a TSaveDialog).
      Direct("function Execute: boolean", [](D* self) { return self->Execute(); }),
      CV_FIELD_ROW(D, FileEditStyle, "TFileEditStyle"),
      CV_READ_ROW(D, Files, "TStrings"),
      CV_ACCESSOR_ROW(D, HistoryList, "TStrings"),
      CV_FIELD_ROW(D, DefaultExt, "string"),
      CV_FIELD_ROW(D, FileName, "TFileName"),
      CV_FIELD_ROW(D, Filter, "string"),
      CV_FIELD_ROW(D, FilterIndex, "Integer"),
      CV_FIELD_ROW(D, InitialDir, "string"),
      CV_FIELD_ROW(D, Options, "TOpenOptions"),
      CV_FIELD_ROW(D, Title, "string"),
      CV_FIELD_ROW(D, OnCanClose, "TCloseQueryEvent"),
      CV_FIELD_ROW(D, OnFolderChange, "TNotifyEvent"),
      CV_FIELD_ROW(D, OnSelectionChange, "TNotifyEvent"),
      CV_FIELD_ROW(D, OnTypeChange, "TNotifyEvent"),
      CV_FIELD_ROW(D, OnIncludeItem, "TIncludeItemEvent"),
  };
}

// CustomColors is exposed as a TStrings through an accessor. Its capacity, MaxCustomColors, is
// declared separately as a constant.
std::vector<ImportRow> ColorDialogRows() {
  using D = TColorDialog;
  return {
      CV_FIELD_ROW(D, Color, "TColor"),
      CV_ACCESSOR_ROW(D, CustomColors, "TStrings"),
      CV_FIELD_ROW(D, Options, "TColorDialogOptions"),
  };
}

// Font goes through an accessor, so the script works on the dialog's own TFont object. The size
// limits and options are direct fields.
std::vector<ImportRow> FontDialogRows() {
  using D = TFontDialog;
  return {
      CV_ACCESSOR_ROW(D, Font, "TFont"),
      CV_FIELD_ROW(D, Device, "TFontDialogDevice"),
      CV_FIELD_ROW(D, MinFontSize, "Integer"),
      CV_FIELD_ROW(D, MaxFontSize, "Integer"),
      CV_FIELD_ROW(D, Options, "TFontDialogOptions"),
      CV_FIELD_ROW(D, OnApply, "TFDApplyEvent"),
  };
}

// Copies is the only accessor row here; every other print setting is a direct field. TPrintRange
// and TPrintDialogOptions are declared just before this class.
std::vector<ImportRow> PrintDialogRows() {
  using D = TPrintDialog;
  return {
      CV_FIELD_ROW(D, Collate, "Boolean"),     CV_ACCESSOR_ROW(D, Copies, "Integer"),
      CV_FIELD_ROW(D, FromPage, "Integer"),    CV_FIELD_ROW(D, MinPage, "Integer"),
      CV_FIELD_ROW(D, MaxPage, "Integer"),     CV_FIELD_ROW(D, Options, "TPrintDialogOptions"),
      CV_FIELD_ROW(D, PrintToFile, "Boolean"), CV_FIELD_ROW(D, PrintRange, "TPrintRange"),
      CV_FIELD_ROW(D, ToPage, "Integer"),
  };
}

// Left, Top and Position go through accessors, while FindText, Options and OnFind are fields.
// TReplaceDialog adds no rows and inherits all of these.
std::vector<ImportRow> FindDialogRows() {
  using D = TFindDialog;
  return {
      Direct("Procedure CloseDialog", [](D* self) { self->CloseDialog(); }),
      CV_ACCESSOR_ROW(D, Left, "Integer"),
      CV_ACCESSOR_ROW(D, Position, "TPoint"),
      CV_ACCESSOR_ROW(D, Top, "Integer"),
      CV_FIELD_ROW(D, FindText, "string"),
      CV_FIELD_ROW(D, Options, "TFindOptions"),
      CV_FIELD_ROW(D, OnFind, "TNotifyEvent"),
  };
}

// ORDER: the classes are declared in this order, with the types between
// them (see DeclareImport_Dialogs); the indexes there follow this table.
const ImportUnit& Unit() {
  // Built once and shared by declaration and binding. The index slices used in
  // DeclareImport_Dialogs count from here: 0 is TCommonDialog, [1,3) is TOpenDialog and
  // TSaveDialog, and [7,9) is TFindDialog and TReplaceDialog.
  static const ImportUnit unit = {{
      {"TCommonDialog", "TComponent", &TCommonDialog::StaticClassInfo, &CommonDialogRows},
      {"TOpenDialog", "TCommonDialog", &TOpenDialog::StaticClassInfo, &OpenDialogRows},
      {"TSaveDialog", "TOpenDialog", &TSaveDialog::StaticClassInfo, {}},
      {"TColorDialog", "TCommonDialog", &TColorDialog::StaticClassInfo, &ColorDialogRows},
      {"TFontDialog", "TCommonDialog", &TFontDialog::StaticClassInfo, &FontDialogRows},
      {"TPrinterSetupDialog", "TCommonDialog", &TPrinterSetupDialog::StaticClassInfo, {}},
      {"TPrintDialog", "TCommonDialog", &TPrintDialog::StaticClassInfo, &PrintDialogRows},
      {"TFindDialog", "TCommonDialog", &TFindDialog::StaticClassInfo, &FindDialogRows},
      {"TReplaceDialog", "TFindDialog", &TReplaceDialog::StaticClassInfo, {}},
  }};
  // Callers get a reference to the single static instance, so repeated calls never rebuild the
  // rows.
  return unit;
}

// ORDER: declared and bound in this order.
const RoutineRow kRoutines[] = {
    {"Function CreateMessageDialog( const Msg : string; DlgType : TMsgDlgType; Buttons : TMsgDlgButtons) : TForm",
     &NativeOf<&CreateMessageDialog>},
    {"Function MessageDlg( const Msg : string; DlgType : TMsgDlgType; Buttons : TMsgDlgButtons; HelpCtx : Longint) "
     ": Integer",
     &NativeOf<&MessageDlg>},
    {"Function MessageDlgPos( const Msg : string; DlgType : TMsgDlgType; Buttons : TMsgDlgButtons; HelpCtx : Longint; "
     "X, Y : Integer) : Integer",
     &NativeOf<&MessageDlgPos>},
    {"Function MessageDlgPosHelp( const Msg : string; DlgType : TMsgDlgType; Buttons : TMsgDlgButtons; HelpCtx : "
     "Longint; X, Y : Integer; const HelpFileName : string) : Integer",
     &NativeOf<&MessageDlgPosHelp>},
    {"Procedure ShowMessage( const Msg : string)", &NativeOf<&ShowMessage>},
    {"Procedure ShowMessagePos( const Msg : string; X, Y : Integer)", &NativeOf<&ShowMessagePos>},
    {"Function InputBox( const ACaption, APrompt, ADefault : string) : string", &NativeOf<&InputBox>},
    {"Function InputQuery( const ACaption, APrompt : string; var Value : string) : Boolean",
     &NativeOf<static_cast<bool (*)(const std::string&, const std::string&, std::string&)>(&InputQuery)>},
};

}  // namespace

// Classes are declared in half-open index slices of the table, with the types their rows name
// declared between the slices. For example, TOpenOption, TFileName, TOpenOptions and
// TFileEditStyle must all exist before slice [1,3) declares TOpenDialog and TSaveDialog. Moving a
// class row or a type call can leave a property naming an undeclared type.
void DeclareImport_Dialogs(Engine& engine) {
  const ImportUnit& unit = Unit();
  // The native constant is narrowed to int32_t and exposed as a LongInt.
  engine.DeclareConstant("MaxCustomColors", "LongInt", rtl::Variant(int32_t(MaxCustomColors)));
  // Declares only TCommonDialog, because the types named in its rows are not declared in this
  // function.
  DeclareImportClasses(engine, unit, 0, 1);
  engine.DeclareType("TOpenOption",
                     "( ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, "
                     "ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, "
                     "ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, "
                     "ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing )");
  engine.DeclareType("TFileName", "string");
  engine.DeclareType("TOpenOptions", "set of TOpenOption");
  engine.DeclareType("TFileEditStyle", "( fsEdit, fsComboBox )");
  // Declares TOpenDialog and then TSaveDialog, its child, now that the file option types exist.
  DeclareImportClasses(engine, unit, 1, 3);
  engine.DeclareType("TColorDialogOption", "( cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor )");
  engine.DeclareType("TColorDialogOptions", "set of TColorDialogOption");
  // Declares TColorDialog alone, after its option set.
  DeclareImportClasses(engine, unit, 3, 4);
  engine.DeclareType("TFontDialogOption",
                     "( fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, "
                     "fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp, "
                     "fdWysiwyg, fdLimitSize, fdScalableOnly, fdApplyButton )");
  engine.DeclareType("TFontDialogOptions", "set of TFontDialogOption");
  engine.DeclareType("TFontDialogDevice", "( fdScreen, fdPrinter, fdBoth )");
  // Declares TFontDialog and TPrinterSetupDialog; the second adds no rows of its own.
  DeclareImportClasses(engine, unit, 4, 6);
  engine.DeclareType("TPrintRange", "( prAllPages, prSelection, prPageNums )");
  engine.DeclareType("TPrintDialogOption",
                     "( poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile )");
  engine.DeclareType("TPrintDialogOptions", "set of TPrintDialogOption");
  // Declares TPrintDialog after TPrintRange and its option set.
  DeclareImportClasses(engine, unit, 6, 7);
  engine.DeclareType("TFindOption",
                     "( frDown, frFindNext, frHideMatchCase, frHideWholeWord, frHideUpDown, frMatchCase, "
                     "frDisableMatchCase, frDisableUpDown, frDisableWholeWord, frReplace, frReplaceAll, frWholeWord, "
                     "frShowHelp )");
  engine.DeclareType("TFindOptions", "set of TFindOption");
  // Declares TFindDialog and TReplaceDialog, which is the end of the table.
  DeclareImportClasses(engine, unit, 7, 9);
  engine.DeclareType("TMsgDlgType", "( mtWarning, mtError, mtInformation, mtConfirmation, mtCustom )");
  engine.DeclareType("TMsgDlgBtn",
                     "( mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, "
                     "mbHelp )");
  engine.DeclareType("TMsgDlgButtons", "set of TMsgDlgBtn");
  // The three button combinations are exposed as LongInt constants holding the native integer
  // value, not as TMsgDlgButtons set values.
  engine.DeclareConstant("mbYesNoCancel", "LongInt", rtl::Variant(int32_t(mbYesNoCancel)));
  engine.DeclareConstant("mbOKCancel", "LongInt", rtl::Variant(int32_t(mbOKCancel)));
  engine.DeclareConstant("mbAbortRetryIgnore", "LongInt", rtl::Variant(int32_t(mbAbortRetryIgnore)));
  // Each routine declaration is deferred in kRoutines order. BindImport_Dialogs_Routines binds
  // them in that same order.
  for (const RoutineRow& r : kRoutines) {
    // TForm comes from the class library's imports; without them only
    // CreateMessageDialog is left out.
    engine.DeferRoutine(r.declaration);
  }
}

// Binds the nine dialog classes from the same table that DeclareImport_Dialogs declared.
void BindImport_Dialogs(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

// Each native function is bound under the name DeclaredRoutineName takes from the row's
// declaration text, so the text and the name always match. For InputQuery, the row selects the
// overload that takes its value by std::string&, which is what lets the script's var Value receive
// the entered text.
void BindImport_Dialogs_Routines(Engine& engine) {
  for (const RoutineRow& r : kRoutines) engine.BindRoutine(DeclaredRoutineName(r.declaration), r.native());
}

}  // namespace scriptimport
