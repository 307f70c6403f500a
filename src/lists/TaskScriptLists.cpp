// The task script lists as tables: adding an import unit is one line.
#include "lists/TaskScriptLists.h"

#include "script/ClassesImport.h"
#include "script/ComObjImport.h"
#include "script/DateUtilsImport.h"
#include "script/DllCall.h"
#include "script/GraphicsImport.h"
#include "script/StdImport.h"
#include "scriptimport/uPSI_LMDTypes.h"
#include "scriptimport/uPSI_LMDUnicodeStrings.h"
#include "scriptimport/uPSI_XmlStr.h"
#include "scriptlib/FunctionRegistration.h"

#include <algorithm>

namespace lists {

using script::Engine;
using script::TPSPlugin;
using script::TPSRuntimeClassImporter;

namespace {

template <class P>
std::unique_ptr<TPSPlugin> Make() {
  return std::make_unique<P>();
}

struct PluginEntry {
  const char* name;
  std::unique_ptr<TPSPlugin> (*create)();
};

// ORDER: the engine calls the plug-ins in this order.
const PluginEntry kPlugins[] = {
    {"TPSDllPlugin", &Make<script::TPSDllPlugin>},
    {"TIFPS3CE_Std", &Make<script::TIFPS3CE_Std>},
    {"TIFPS3CE_DateUtils", &Make<script::TIFPS3CE_DateUtils>},
    {"TPSImport_LMDUnicodeStrings", &Make<scriptimport::TPSImport_LMDUnicodeStrings>},
    // 5 TPSCE_AdRas: dial-up connections (not yet built)
    // 6 TPSCE_blcksock: sockets (not yet built)
    // 7 TPSCE_mimepart: MIME parts (not yet built)
    // 8 TPSCE_mimemess: MIME messages (not yet built)
    // 9 TPSCE_smtpsend: SMTP client (not yet built)
    // 10 TPSCE_pop3send: POP3 client (not yet built)
    // 11 TPSCE_pingsend: ping (not yet built)
    // 12 TPSCE_httpsend: HTTP client (not yet built)
    // 13 TPSImport_ftpsend: FTP client (not yet built)
    // 14 TPSCE_MacroMagic: macro recording and playback (not yet built)
    // 15 TPSCE_SyncComp: local folder synchronisation (not yet built)
    // 16 TPSCE_FTPSyncComp: FTP synchronisation (not yet built)
    // 17 TPSImport_SFTPSyncComp: SFTP synchronisation (not yet built)
    // 18 TPSCE_XComDrv: serial port (not yet built)
    // 19 TPSCE_MyZipper: archive object (not yet built)
    // 20 TPSCE_IniFiles: ini files (not yet built)
    // 21 TPSCE_Registry: registry (not yet built)
    {"TPSImport_XmlStr", &Make<scriptimport::TPSImport_XmlStr>},
    // 23 TPSImport_pFIBProps: database property classes (not yet built)
    // 24 TPSImport_FIBDatabase: database connection and transaction (not yet built)
    // 25 TPSImport_pFIBDatabase: database connection and transaction, extended (not yet built)
    // 26 TPSImport_pFIBScript: database scripts (not yet built)
    // 27 TPSImport_IB_Services: database server services (not yet built)
    // 28 TPSImport_MyDatasets: database query object (not yet built)
    // 29 TPSImport_MyAdo: ADO query object (not yet built)
    // 30 TPSImport_DBVals: saved values store (not yet built)
};

struct CompileEntry {
  const char* name;
  void (*declare)(Engine&);
};

// ORDER: later declarations build on earlier ones (the wide string lists
// before the pack's type names).
const CompileEntry kCompileImports[] = {
    // 1 DeclareImport_wintypes: window and handle type aliases (not yet built)
    {"DeclareImport_Graphics", &script::DeclareImport_Graphics},
    {"DeclareImport_LMDUnicodeStrings", &scriptimport::DeclareImport_LMDUnicodeStrings},
    {"DeclareImport_LMDTypes", &scriptimport::DeclareImport_LMDTypes},
    {"RegisterRuntimeFunctionPrototypes", &scriptlib::RegisterRuntimeFunctionPrototypes},
    {"DeclareDateTimeRoutines", &script::DeclareDateTimeRoutines},
    // 7 DeclareImport_sysutilsdt: date and time format constants (not yet built)
    {"DeclareOleObjectFunctions", &script::DeclareOleObjectFunctions},
};

struct ExecEntry {
  const char* name;
  void (*bind)(Engine&, TPSRuntimeClassImporter&);
};

void BindStd(Engine&, TPSRuntimeClassImporter& i) { script::BindImport_Std(i); }
void BindClassesWithStreams(Engine&, TPSRuntimeClassImporter& i) { script::BindImport_Classes(i, true); }
void BindGraphics(Engine&, TPSRuntimeClassImporter& i) { script::BindImport_Graphics(i); }
void BindWideStrings(Engine&, TPSRuntimeClassImporter& i) { scriptimport::BindImport_LMDUnicodeStrings(i); }
void BindXmlStr(Engine&, TPSRuntimeClassImporter& i) { scriptimport::BindImport_XmlStr(i); }
void BindOle(Engine& e, TPSRuntimeClassImporter&) { script::RegisterOleObjectFunctions(e); }
void BindDll(Engine& e, TPSRuntimeClassImporter&) { script::BindDllRuntime(e); }
void Connect(Engine& e, TPSRuntimeClassImporter& i) { e.ConnectClassImporter(&i); }
void BindDates(Engine& e, TPSRuntimeClassImporter&) { script::BindDateTimeRoutines(e); }
void BindFunctionLibrary(Engine& e, TPSRuntimeClassImporter&) { scriptlib::RegisterRuntimeFunctions(e); }

// ORDER: a later binding of a name wins over an earlier one.
const ExecEntry kExecImports[] = {
    {"BindImport_Std", &BindStd},
    {"BindImport_Classes", &BindClassesWithStreams},
    {"BindImport_Graphics", &BindGraphics},
    {"BindImport_LMDUnicodeStrings", &BindWideStrings},
    // 5 BindImport_AdRas (not yet built)
    // 6 BindImport_blcksock (not yet built)
    // 7 BindImport_mimepart (not yet built)
    // 8 BindImport_mimemess (not yet built)
    // 9 BindImport_smtpsend (not yet built)
    // 10 BindImport_pop3send (not yet built)
    // 11 BindImport_pingsend (not yet built)
    // 12 BindImport_httpsend (not yet built)
    // 13 BindImport_ftpsend (not yet built)
    // 14 BindImport_MacroMagic (not yet built)
    // 15 BindImport_SyncComp (not yet built)
    // 16 BindImport_FTPSyncComp (not yet built)
    // 17 BindImport_SFTPSyncComp (not yet built)
    // 18 BindImport_XComDrv (not yet built)
    {"RegisterOleObjectFunctions", &BindOle},
    // 20 BindImport_MyZipper (not yet built)
    // 21 BindImport_IniFiles (not yet built)
    // 22 BindImport_Registry (not yet built)
    {"BindImport_XmlStr", &BindXmlStr},
    {"BindDllRuntime", &BindDll},
    {"ConnectClassImporter", &Connect},
    {"RegisterRuntimeFunctions", &BindFunctionLibrary},
    {"BindDateTimeRoutines", &BindDates},
    // 28 BindImport_pFIBProps (not yet built)
    // 29 BindImport_FIBDatabase (not yet built)
    // 30 BindImport_FIBDatabase_Routines (not yet built)
    // 31 BindImport_pFIBDatabase (not yet built)
    // 32 BindImport_pFIBScript (not yet built)
    // 33 BindImport_IB_Services (not yet built)
    // 34 BindImport_MyDatasets (not yet built)
    // 35 BindImport_MyAdo (not yet built)
    // 36 BindImport_DBVals (not yet built)
};

template <class Table>
std::vector<std::string> NamesOf(const Table& table) {
  std::vector<std::string> v;
  for (const auto& e : table) v.emplace_back(e.name);
  return v;
}

}  // namespace

void AddTaskScriptPlugins(Engine& engine, TaskScriptPlugins& owner) {
  // Plug-ins of an earlier call that the engine no longer lists go now.
  std::erase_if(owner.owned_, [&](const std::unique_ptr<TPSPlugin>& p) {
    return std::find(engine.Plugins.begin(), engine.Plugins.end(), p.get()) == engine.Plugins.end();
  });
  for (const PluginEntry& e : kPlugins) {
    owner.owned_.push_back(e.create());
    engine.Plugins.push_back(owner.owned_.back().get());
  }
}

void RegisterTaskCompileImports(classes::TObject*, Engine& engine) {
  for (const CompileEntry& e : kCompileImports) e.declare(engine);
}

void RegisterTaskExecImports(classes::TObject*, Engine& engine, TPSRuntimeClassImporter& importer) {
  for (const ExecEntry& e : kExecImports) e.bind(engine, importer);
}

std::vector<std::string> TaskScriptPluginNames() { return NamesOf(kPlugins); }
std::vector<std::string> TaskCompileImportNames() { return NamesOf(kCompileImports); }
std::vector<std::string> TaskExecImportNames() { return NamesOf(kExecImports); }

}  // namespace lists
