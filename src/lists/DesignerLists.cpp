// The designer's form-script engine lists as tables: adding an import unit
// is one line.
#include "lists/DesignerLists.h"

#include "lists/ListTables.h"

#include "script/DateUtilsImport.h"
#include "script/DllCall.h"
#include "script/StdImport.h"
#include "scriptimport/ClassLibControls.h"
#include "scriptimport/ClassLibExtCtrls.h"
#include "scriptimport/ClassLibForms.h"
#include "scriptimport/ClassLibStdCtrls.h"
#include "scriptimport/IFSIR_Dialogs.h"
#include "scriptimport/IFSI_AdRas.h"
#include "scriptimport/IFSI_Dialogs.h"
#include "scriptimport/IFSI_IniFiles.h"
#include "scriptimport/IFSI_MacroMagic.h"
#include "scriptimport/IFSI_MyZipper.h"
#include "scriptimport/IFSI_Registry.h"
#include "scriptimport/IFSI_SyncComp.h"
#include "scriptimport/IFSI_blcksock.h"
#include "scriptimport/IFSI_httpsend.h"
#include "scriptimport/IFSI_mimemess.h"
#include "scriptimport/IFSI_mimepart.h"
#include "scriptimport/IFSI_pingsend.h"
#include "scriptimport/IFSI_pop3send.h"
#include "scriptimport/IFSI_smtpsend.h"
#include "scriptimport/uPSI_ftpsend.h"
#include "scriptimport/SelectDir.h"
#include "scriptimport/ifpi_sysutilsdt.h"
#include "scriptimport/uPSC_wintypes.h"
#include "scriptimport/uPSI_ElBtnCtl.h"
#include "scriptimport/uPSI_ElBtnEdit.h"
#include "scriptimport/uPSI_ElCLabel.h"
#include "scriptimport/uPSI_ElCheckCtl.h"
#include "scriptimport/uPSI_ElCheckItemGrp.h"
#include "scriptimport/uPSI_ElCombos.h"
#include "scriptimport/uPSI_ElEdits.h"
#include "scriptimport/uPSI_ElGroupBox.h"
#include "scriptimport/uPSI_ElLabel.h"
#include "scriptimport/uPSI_ElPgCtl.h"
#include "scriptimport/uPSI_ElPopBtn.h"
#include "scriptimport/uPSI_ElSpin.h"
#include "scriptimport/uPSI_ElXPThemedControl.h"
#include "scriptimport/uPSI_LMDHTMLUnit.h"
#include "scriptimport/uPSI_LMDTypes.h"
#include "scriptimport/uPSI_LMDUnicodeStrings.h"
#include "scriptimport/uPSI_MyTntDialogs.h"
#include "scriptimport/uPSI_XmlStr.h"
#include "scriptlib/functions/FunctionRegistration.h"

namespace lists {

using script::Engine;
using script::TPSRuntimeClassImporter;

namespace {

using table::CompileEntry;
using table::Connect;
using table::ExecEntry;
using table::Make;
using table::OnExecutor;
using table::OnImporter;
using table::PluginEntry;
namespace si = scriptimport;

// ORDER: the engine calls the plug-ins in this order.
const PluginEntry kPlugins[] = {
    {"TIFPS3DllPlugin", &Make<script::TPSDllPlugin>},
    {"TIFPS3CE_Std", &Make<script::TIFPS3CE_Std>},
    {"TIFPS3CE_Controls", &Make<si::TIFPS3CE_Controls>},
    {"TIFPS3CE_DateUtils", &Make<script::TIFPS3CE_DateUtils>},
    {"TIFPS3CE_StdCtrls", &Make<si::TIFPS3CE_StdCtrls>},
    {"TIFPS3CE_Forms", &Make<si::TIFPS3CE_Forms>},
    {"TPSCE_Dialogs", &Make<si::TPSCE_Dialogs>},
    {"TPSImport_LMDUnicodeStrings", &Make<si::TPSImport_LMDUnicodeStrings>},
    {"TPSImport_LMDTypes", &Make<si::TPSImport_LMDTypes>},
    {"TPSImport_ElXPThemedControl", &Make<si::TPSImport_ElXPThemedControl>},
    {"TPSImport_ElEdits", &Make<si::TPSImport_ElEdits>},
    {"TPSImport_ElSpin", &Make<si::TPSImport_ElSpin>},
    {"TPSImport_ElPgCtl", &Make<si::TPSImport_ElPgCtl>},
    {"TPSImport_LMDHTMLUnit", &Make<si::TPSImport_LMDHTMLUnit>},
    {"TPSImport_ElBtnCtl", &Make<si::TPSImport_ElBtnCtl>},
    {"TPSImport_ElPopBtn", &Make<si::TPSImport_ElPopBtn>},
    {"TPSImport_ElCheckCtl", &Make<si::TPSImport_ElCheckCtl>},
    {"TPSImport_ElCLabel", &Make<si::TPSImport_ElCLabel>},
    {"TPSImport_ElLabel", &Make<si::TPSImport_ElLabel>},
    {"TPSImport_ElBtnEdit", &Make<si::TPSImport_ElBtnEdit>},
    {"TPSImport_ElCombos", &Make<si::TPSImport_ElCombos>},
    {"TPSImport_ElGroupBox", &Make<si::TPSImport_ElGroupBox>},
    {"TPSImport_ElCheckItemGrp", &Make<si::TPSImport_ElCheckItemGrp>},
    {"TPSImport_MyTntDialogs", &Make<si::TPSImport_MyTntDialogs>},
    {"TPSCE_AdRas", &Make<si::TPSCE_AdRas>},
    {"TPSCE_blcksock", &Make<si::TPSCE_blcksock>},
    {"TPSCE_mimepart", &Make<si::TPSCE_mimepart>},
    {"TPSCE_mimemess", &Make<si::TPSCE_mimemess>},
    {"TPSCE_smtpsend", &Make<si::TPSCE_smtpsend>},
    {"TPSCE_pop3send", &Make<si::TPSCE_pop3send>},
    {"TPSCE_pingsend", &Make<si::TPSCE_pingsend>},
    {"TPSCE_httpsend", &Make<si::TPSCE_httpsend>},
    {"TPSImport_ftpsend", &Make<si::TPSImport_ftpsend>},
    {"TPSCE_MacroMagic", &Make<si::TPSCE_MacroMagic>},
    {"TPSCE_SyncComp", &Make<si::TPSCE_SyncComp>},
    {"TPSCE_MyZipper", &Make<si::TPSCE_MyZipper>},
    {"TPSCE_IniFiles", &Make<si::TPSCE_IniFiles>},
    {"TPSCE_Registry", &Make<si::TPSCE_Registry>},
    {"TPSImport_XmlStr", &Make<si::TPSImport_XmlStr>},
};

// ORDER: later declarations build on earlier ones (the Windows types
// first, the pack's base classes before the controls).
const CompileEntry kCompileImports[] = {
    {"DeclareImport_wintypes", &si::DeclareImport_wintypes},
    {"DeclareImport_ExtCtrls", &si::DeclareImport_ExtCtrls},
    {"DeclareImport_SelectDir", &si::DeclareImport_SelectDir},
    {"DeclareImport_LMDUnicodeStrings", &si::DeclareImport_LMDUnicodeStrings},
    {"DeclareImport_LMDTypes", &si::DeclareImport_LMDTypes},
    {"DeclareImport_LMDHTMLUnit", &si::DeclareImport_LMDHTMLUnit},
    {"DeclareImport_ElXPThemedControl", &si::DeclareImport_ElXPThemedControl},
    {"DeclareImport_ElEdits", &si::DeclareImport_ElEdits},
    {"DeclareImport_ElBtnCtl", &si::DeclareImport_ElBtnCtl},
    {"DeclareImport_ElPopBtn", &si::DeclareImport_ElPopBtn},
    {"DeclareImport_ElCheckCtl", &si::DeclareImport_ElCheckCtl},
    {"DeclareImport_ElCLabel", &si::DeclareImport_ElCLabel},
    {"DeclareImport_ElLabel", &si::DeclareImport_ElLabel},
    {"DeclareImport_ElBtnEdit", &si::DeclareImport_ElBtnEdit},
    {"DeclareImport_ElCombos", &si::DeclareImport_ElCombos},
    {"DeclareImport_ElGroupBox", &si::DeclareImport_ElGroupBox},
    {"DeclareImport_ElCheckItemGrp", &si::DeclareImport_ElCheckItemGrp},
    {"DeclareImport_MyTntDialogs", &si::DeclareImport_MyTntDialogs},
    {"RegisterRuntimeFunctionPrototypes", &scriptlib::RegisterRuntimeFunctionPrototypes},
    {"RegisterDesignFunctionPrototypes", &scriptlib::RegisterDesignFunctionPrototypes},
    {"DeclareDateTimeRoutines", &script::DeclareDateTimeRoutines},
    {"DeclareImport_sysutilsdt", &si::DeclareImport_sysutilsdt},
};

// ORDER: a later binding of a name wins over an earlier one; the plug-ins'
// bindings of the same classes come before these (the engine runs the
// plug-ins first), so these are found first.
const ExecEntry kExecImports[] = {
    {"BindImport_ExtCtrls", &OnImporter<si::BindImport_ExtCtrls>},
    {"BindImport_Dialogs", &OnImporter<si::IFSIR_Dialogs::BindImport_Dialogs>},
    {"BindImport_SelectDir", &OnImporter<si::BindImport_SelectDir>},
    {"BindDllRuntime", &OnExecutor<script::BindDllRuntime>},
    {"ConnectClassImporter", &Connect},
    {"RegisterRuntimeFunctions", &OnExecutor<scriptlib::RegisterRuntimeFunctions>},
    {"RegisterDesignFunctions", &OnExecutor<scriptlib::RegisterDesignFunctions>},
    {"BindDateTimeRoutines", &OnExecutor<script::BindDateTimeRoutines>},
    {"BindImport_LMDUnicodeStrings", &OnImporter<si::BindImport_LMDUnicodeStrings>},
    {"BindImport_ElXPThemedControl", &OnImporter<si::BindImport_ElXPThemedControl>},
    {"BindImport_ElEdits", &OnImporter<si::BindImport_ElEdits>},
    {"BindImport_ElSpin", &OnImporter<si::BindImport_ElSpin>},
    {"BindImport_ElPgCtl", &OnImporter<si::BindImport_ElPgCtl>},
    {"BindImport_ElBtnCtl", &OnImporter<si::BindImport_ElBtnCtl>},
    // Classes only: the unit's routine comes from its plug-in.
    {"BindImport_ElPopBtn", &OnImporter<si::BindImport_ElPopBtn>},
    {"BindImport_ElCheckCtl", &OnImporter<si::BindImport_ElCheckCtl>},
    {"BindImport_ElCLabel", &OnImporter<si::BindImport_ElCLabel>},
    {"BindImport_ElLabel", &OnImporter<si::BindImport_ElLabel>},
    {"BindImport_ElBtnEdit", &OnImporter<si::BindImport_ElBtnEdit>},
    {"BindImport_ElCombos", &OnImporter<si::BindImport_ElCombos>},
    {"BindImport_ElGroupBox", &OnImporter<si::BindImport_ElGroupBox>},
    {"BindImport_ElCheckItemGrp", &OnImporter<si::BindImport_ElCheckItemGrp>},
    {"BindImport_IniFiles", &OnImporter<si::BindImport_IniFiles>},
    {"BindImport_Registry", &OnImporter<si::BindImport_Registry>},
    {"BindImport_MyTntDialogs", &OnImporter<si::BindImport_MyTntDialogs>},
    {"BindImport_XmlStr", &OnImporter<si::BindImport_XmlStr>},
};

}  // namespace

// Delegates to table::AddPlugins. That first has the owner free every plug-in it holds whose
// pointer engine.Plugins no longer contains. It then creates one object per kPlugins row and
// appends it in row order: the engine gets the raw pointer and the owner keeps the object. Because
// the caller empties engine.Plugins first, the drop step frees the whole previous set, so after
// two compiles in a row only the second compile's objects are alive in `owner`. The owner must
// outlive the engine's use of those pointers, since the engine is handed only raw pointers.
void AddDesignerPlugins(Engine& engine, OwnedPlugins& owner) { table::AddPlugins(kPlugins, engine, owner); }

// Runs each kCompileImports row's declare function on the same engine, in row order, with nothing
// between rows. Unlike the task list, this one declares both the run-time and the design function
// prototypes and the El units. It also has compile rows for ExtCtrls and SelectDir, which have no
// plug-in row here. A unit such as LMDUnicodeStrings appears both as a plug-in and as a compile
// row, so it is declared twice per compile.
void DsnCompImport(Engine& engine) { table::Declare(kCompileImports, engine); }

// The sender is ignored. table::Bind calls each kExecImports row with the engine and the importer
// in row order, but the rows take effect at different times. An OnImporter row only registers its
// binder with importer.Defer, to run when a class is first searched. An OnExecutor row runs its
// routine binder on the engine at once. So of these rows, BindDllRuntime,
// RegisterRuntimeFunctions, RegisterDesignFunctions and BindDateTimeRoutines bind during this
// call, while every class binder waits.
void DsnExecImport(classes::TObject*, Engine& engine, TPSRuntimeClassImporter& importer) {
  // The ConnectClassImporter row passes the importer's address to the engine, after BindDllRuntime
  // and before the function registrations. BindImport_Dialogs is a member of IFSIR_Dialogs, not a
  // free function, and OnImporter accepts it because it has the same plain function-pointer shape
  // as the other binders.
  table::Bind(kExecImports, engine, importer);
}

// Each call returns a new vector of the rows' name strings in table order. A name is only the
// row's label: the first plug-in row reports "TIFPS3DllPlugin" though it creates a
// script::TPSDllPlugin, while the task list labels the same type "TPSDllPlugin".
std::vector<std::string> DesignerPluginNames() { return table::NamesOf(kPlugins); }
// Lists the compile rows, from DeclareImport_wintypes to DeclareImport_sysutilsdt, in the order
// DsnCompImport runs them.
std::vector<std::string> DsnCompImportNames() { return table::NamesOf(kCompileImports); }
// Lists the run-time rows in the order DsnExecImport calls them, including the
// ConnectClassImporter row, which binds no class and only connects the importer.
std::vector<std::string> DsnExecImportNames() { return table::NamesOf(kExecImports); }

}  // namespace lists
