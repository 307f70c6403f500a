// The designer's form-script engine lists as tables: adding an import unit
// is one line.
#include "lists/DesignerLists.h"

#include "lists/ListTables.h"

#include "script/DateUtilsImport.h"
#include "script/DllCall.h"
#include "script/StdImport.h"
#include "scriptimport/ifpi_sysutilsdt.h"
#include "scriptimport/uPSC_wintypes.h"
#include "scriptimport/uPSI_ElBtnCtl.h"
#include "scriptimport/uPSI_ElBtnEdit.h"
#include "scriptimport/uPSI_ElCLabel.h"
#include "scriptimport/uPSI_ElCheckCtl.h"
#include "scriptimport/uPSI_ElCombos.h"
#include "scriptimport/uPSI_ElEdits.h"
#include "scriptimport/uPSI_ElGroupBox.h"
#include "scriptimport/uPSI_ElLabel.h"
#include "scriptimport/uPSI_ElXPThemedControl.h"
#include "scriptimport/uPSI_LMDHTMLUnit.h"
#include "scriptimport/uPSI_LMDTypes.h"
#include "scriptimport/uPSI_LMDUnicodeStrings.h"
#include "scriptlib/FunctionRegistration.h"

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
    // 3 TIFPS3CE_Controls: the class library's control classes (not yet built)
    {"TIFPS3CE_DateUtils", &Make<script::TIFPS3CE_DateUtils>},
    // 5 TIFPS3CE_StdCtrls: the class library's standard controls (not yet built)
    // 6 TIFPS3CE_Forms: forms and the application object (not yet built)
    // 7 TPSCE_Dialogs: dialogs and message boxes (not yet built)
    {"TPSImport_LMDUnicodeStrings", &Make<si::TPSImport_LMDUnicodeStrings>},
    {"TPSImport_LMDTypes", &Make<si::TPSImport_LMDTypes>},
    {"TPSImport_ElXPThemedControl", &Make<si::TPSImport_ElXPThemedControl>},
    {"TPSImport_ElEdits", &Make<si::TPSImport_ElEdits>},
    // 12 TPSImport_ElSpin: spin edits (not yet built)
    // 13 TPSImport_ElPgCtl: page control and tab sheets (not yet built)
    {"TPSImport_LMDHTMLUnit", &Make<si::TPSImport_LMDHTMLUnit>},
    {"TPSImport_ElBtnCtl", &Make<si::TPSImport_ElBtnCtl>},
    // 16 TPSImport_ElPopBtn: graphic, pop-up and speed buttons (not yet built)
    {"TPSImport_ElCheckCtl", &Make<si::TPSImport_ElCheckCtl>},
    {"TPSImport_ElCLabel", &Make<si::TPSImport_ElCLabel>},
    {"TPSImport_ElLabel", &Make<si::TPSImport_ElLabel>},
    {"TPSImport_ElBtnEdit", &Make<si::TPSImport_ElBtnEdit>},
    {"TPSImport_ElCombos", &Make<si::TPSImport_ElCombos>},
    {"TPSImport_ElGroupBox", &Make<si::TPSImport_ElGroupBox>},
    // 23 TPSImport_ElCheckItemGrp: check and radio groups (not yet built)
    // 24 TPSImport_MyTntDialogs: wide file dialogs (not yet built)
    // 25 TPSCE_AdRas: dial-up connections (not yet built)
    // 26 TPSCE_blcksock: sockets (not yet built)
    // 27 TPSCE_mimepart: MIME parts (not yet built)
    // 28 TPSCE_mimemess: MIME messages (not yet built)
    // 29 TPSCE_smtpsend: SMTP client (not yet built)
    // 30 TPSCE_pop3send: POP3 client (not yet built)
    // 31 TPSCE_pingsend: ping (not yet built)
    // 32 TPSCE_httpsend: HTTP client (not yet built)
    // 33 TPSImport_ftpsend: FTP client (not yet built)
    // 34 TPSCE_MacroMagic: macro recording and playback (not yet built)
    // 35 TPSCE_SyncComp: local folder synchronisation (not yet built)
    // 36 TPSCE_MyZipper: archive object (not yet built)
    // 37 TPSCE_IniFiles: ini files (not yet built)
    // 38 TPSCE_Registry: registry (not yet built)
    // 39 TPSImport_XmlStr: the XML attribute bag (not yet built)
};

// ORDER: later declarations build on earlier ones (the Windows types
// first, the pack's base classes before the controls).
const CompileEntry kCompileImports[] = {
    {"DeclareImport_wintypes", &si::DeclareImport_wintypes},
    // 2 DeclareImport_ExtCtrls: the class library's extra controls (not yet built)
    // 3 DeclareImport_SelectDir: the folder-browse dialog (not yet built)
    {"DeclareImport_LMDUnicodeStrings", &si::DeclareImport_LMDUnicodeStrings},
    {"DeclareImport_LMDTypes", &si::DeclareImport_LMDTypes},
    {"DeclareImport_LMDHTMLUnit", &si::DeclareImport_LMDHTMLUnit},
    {"DeclareImport_ElXPThemedControl", &si::DeclareImport_ElXPThemedControl},
    {"DeclareImport_ElEdits", &si::DeclareImport_ElEdits},
    {"DeclareImport_ElBtnCtl", &si::DeclareImport_ElBtnCtl},
    // 10 DeclareImport_ElPopBtn: graphic, pop-up and speed buttons (not yet built)
    {"DeclareImport_ElCheckCtl", &si::DeclareImport_ElCheckCtl},
    {"DeclareImport_ElCLabel", &si::DeclareImport_ElCLabel},
    {"DeclareImport_ElLabel", &si::DeclareImport_ElLabel},
    {"DeclareImport_ElBtnEdit", &si::DeclareImport_ElBtnEdit},
    {"DeclareImport_ElCombos", &si::DeclareImport_ElCombos},
    {"DeclareImport_ElGroupBox", &si::DeclareImport_ElGroupBox},
    // 17 DeclareImport_ElCheckItemGrp: check and radio groups (not yet built)
    // 18 DeclareImport_MyTntDialogs: wide file dialogs (not yet built)
    {"RegisterRuntimeFunctionPrototypes", &scriptlib::RegisterRuntimeFunctionPrototypes},
    {"RegisterDesignFunctionPrototypes", &scriptlib::RegisterDesignFunctionPrototypes},
    {"DeclareDateTimeRoutines", &script::DeclareDateTimeRoutines},
    {"DeclareImport_sysutilsdt", &si::DeclareImport_sysutilsdt},
};

// ORDER: a later binding of a name wins over an earlier one; the plug-ins'
// bindings of the same classes come before these (the engine runs the
// plug-ins first), so these are found first.
const ExecEntry kExecImports[] = {
    // 1 BindImport_ExtCtrls: the class library's extra controls (not yet built)
    // 2 BindImport_Dialogs: the dialog classes, without the message boxes (not yet built)
    // 3 BindImport_SelectDir: the folder-browse dialog (not yet built)
    {"BindDllRuntime", &OnExecutor<script::BindDllRuntime>},
    {"ConnectClassImporter", &Connect},
    {"RegisterRuntimeFunctions", &OnExecutor<scriptlib::RegisterRuntimeFunctions>},
    {"RegisterDesignFunctions", &OnExecutor<scriptlib::RegisterDesignFunctions>},
    {"BindDateTimeRoutines", &OnExecutor<script::BindDateTimeRoutines>},
    {"BindImport_LMDUnicodeStrings", &OnImporter<si::BindImport_LMDUnicodeStrings>},
    {"BindImport_ElXPThemedControl", &OnImporter<si::BindImport_ElXPThemedControl>},
    {"BindImport_ElEdits", &OnImporter<si::BindImport_ElEdits>},
    // 12 BindImport_ElSpin: spin edits (not yet built)
    // 13 BindImport_ElPgCtl: page control and tab sheets (not yet built)
    {"BindImport_ElBtnCtl", &OnImporter<si::BindImport_ElBtnCtl>},
    // 15 BindImport_ElPopBtn: graphic, pop-up and speed buttons, classes only (not yet built)
    {"BindImport_ElCheckCtl", &OnImporter<si::BindImport_ElCheckCtl>},
    {"BindImport_ElCLabel", &OnImporter<si::BindImport_ElCLabel>},
    {"BindImport_ElLabel", &OnImporter<si::BindImport_ElLabel>},
    {"BindImport_ElBtnEdit", &OnImporter<si::BindImport_ElBtnEdit>},
    {"BindImport_ElCombos", &OnImporter<si::BindImport_ElCombos>},
    {"BindImport_ElGroupBox", &OnImporter<si::BindImport_ElGroupBox>},
    // 22 BindImport_ElCheckItemGrp: check and radio groups (not yet built)
    // 23 BindImport_IniFiles: ini-file classes (not yet built)
    // 24 BindImport_Registry: registry classes (not yet built)
    // 25 BindImport_MyTntDialogs: wide file dialogs (not yet built)
    // 26 BindImport_XmlStr: the attribute bag (not yet built)
};

}  // namespace

void AddDesignerPlugins(Engine& engine, OwnedPlugins& owner) { table::AddPlugins(kPlugins, engine, owner); }

void DsnCompImport(Engine& engine) { table::Declare(kCompileImports, engine); }

void DsnExecImport(classes::TObject*, Engine& engine, TPSRuntimeClassImporter& importer) {
  table::Bind(kExecImports, engine, importer);
}

std::vector<std::string> DesignerPluginNames() { return table::NamesOf(kPlugins); }
std::vector<std::string> DsnCompImportNames() { return table::NamesOf(kCompileImports); }
std::vector<std::string> DsnExecImportNames() { return table::NamesOf(kExecImports); }

}  // namespace lists
