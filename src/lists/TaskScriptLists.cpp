// The task script lists as tables: adding an import unit is one line.
#include "lists/TaskScriptLists.h"

#include "lists/ListTables.h"

#include "script/ClassesImport.h"
#include "script/ComObjImport.h"
#include "script/DateUtilsImport.h"
#include "script/DllCall.h"
#include "script/GraphicsImport.h"
#include "script/StdImport.h"
#include "scriptimport/IFSI_IniFiles.h"
#include "scriptimport/IFSI_AdRas.h"
#include "scriptimport/IFSI_FTPSyncComp.h"
#include "scriptimport/IFSI_MacroMagic.h"
#include "scriptimport/IFSI_SyncComp.h"
#include "scriptimport/IFSI_XComDrv.h"
#include "scriptimport/IFSI_MyZipper.h"
#include "scriptimport/IFSI_Registry.h"
#include "scriptimport/IFSI_blcksock.h"
#include "scriptimport/IFSI_httpsend.h"
#include "scriptimport/IFSI_mimemess.h"
#include "scriptimport/IFSI_mimepart.h"
#include "scriptimport/IFSI_pingsend.h"
#include "scriptimport/IFSI_pop3send.h"
#include "scriptimport/IFSI_smtpsend.h"
#include "scriptimport/uPSI_SFTPSyncComp.h"
#include "scriptimport/uPSI_ftpsend.h"
#include "scriptimport/ifpi_sysutilsdt.h"
#include "scriptimport/uPSC_wintypes.h"
#include "scriptimport/uPSI_LMDTypes.h"
#include "scriptimport/uPSI_LMDUnicodeStrings.h"
#include "scriptimport/uPSI_XmlStr.h"
#include "scriptimport/uPSI_DBVals.h"
#include "scriptimport/uPSI_FIBDatabase.h"
#include "scriptimport/uPSI_MyAdo.h"
#include "scriptimport/uPSI_MyDatasets.h"
#include "scriptimport/uPSI_pFIBDatabase.h"
#include "scriptimport/uPSI_pFIBProps.h"
#include "scriptimport/uPSI_IB_Services.h"
#include "scriptimport/uPSI_pFIBScript.h"
#include "scriptlib/functions/FunctionRegistration.h"

#include <unordered_set>

namespace lists {

using script::Engine;
using script::TPSPlugin;
using script::TPSRuntimeClassImporter;

namespace {

using table::CompileEntry;
using table::ExecEntry;
using table::Make;
using table::PluginEntry;

// ORDER: the engine calls the plug-ins in this order.
const PluginEntry kPlugins[] = {
    {"TPSDllPlugin", &Make<script::TPSDllPlugin>},
    {"TIFPS3CE_Std", &Make<script::TIFPS3CE_Std>},
    {"TIFPS3CE_DateUtils", &Make<script::TIFPS3CE_DateUtils>},
    {"TPSImport_LMDUnicodeStrings", &Make<scriptimport::TPSImport_LMDUnicodeStrings>},
    {"TPSCE_AdRas", &Make<scriptimport::TPSCE_AdRas>},
    {"TPSCE_blcksock", &Make<scriptimport::TPSCE_blcksock>},
    {"TPSCE_mimepart", &Make<scriptimport::TPSCE_mimepart>},
    {"TPSCE_mimemess", &Make<scriptimport::TPSCE_mimemess>},
    {"TPSCE_smtpsend", &Make<scriptimport::TPSCE_smtpsend>},
    {"TPSCE_pop3send", &Make<scriptimport::TPSCE_pop3send>},
    {"TPSCE_pingsend", &Make<scriptimport::TPSCE_pingsend>},
    {"TPSCE_httpsend", &Make<scriptimport::TPSCE_httpsend>},
    {"TPSImport_ftpsend", &Make<scriptimport::TPSImport_ftpsend>},
    {"TPSCE_MacroMagic", &Make<scriptimport::TPSCE_MacroMagic>},
    {"TPSCE_SyncComp", &Make<scriptimport::TPSCE_SyncComp>},
    {"TPSCE_FTPSyncComp", &Make<scriptimport::TPSCE_FTPSyncComp>},
    {"TPSImport_SFTPSyncComp", &Make<scriptimport::TPSImport_SFTPSyncComp>},
    {"TPSCE_XComDrv", &Make<scriptimport::TPSCE_XComDrv>},
    {"TPSCE_MyZipper", &Make<scriptimport::TPSCE_MyZipper>},
    {"TPSCE_IniFiles", &Make<scriptimport::TPSCE_IniFiles>},
    {"TPSCE_Registry", &Make<scriptimport::TPSCE_Registry>},
    {"TPSImport_XmlStr", &Make<scriptimport::TPSImport_XmlStr>},
    {"TPSImport_pFIBProps", &Make<scriptimport::TPSImport_pFIBProps>},
    {"TPSImport_FIBDatabase", &Make<scriptimport::TPSImport_FIBDatabase>},
    {"TPSImport_pFIBDatabase", &Make<scriptimport::TPSImport_pFIBDatabase>},
    {"TPSImport_pFIBScript", &Make<scriptimport::TPSImport_pFIBScript>},
    {"TPSImport_IB_Services", &Make<scriptimport::TPSImport_IB_Services>},
    {"TPSImport_MyDatasets", &Make<scriptimport::TPSImport_MyDatasets>},
    {"TPSImport_MyAdo", &Make<scriptimport::TPSImport_MyAdo>},
    {"TPSImport_DBVals", &Make<scriptimport::TPSImport_DBVals>},
};

// ORDER: later declarations build on earlier ones (the wide string lists
// before the pack's type names).
const CompileEntry kCompileImports[] = {
    {"DeclareImport_wintypes", &scriptimport::DeclareImport_wintypes},
    {"DeclareImport_Graphics", &script::DeclareImport_Graphics},
    {"DeclareImport_LMDUnicodeStrings", &scriptimport::DeclareImport_LMDUnicodeStrings},
    {"DeclareImport_LMDTypes", &scriptimport::DeclareImport_LMDTypes},
    {"RegisterRuntimeFunctionPrototypes", &scriptlib::RegisterRuntimeFunctionPrototypes},
    {"DeclareDateTimeRoutines", &script::DeclareDateTimeRoutines},
    {"DeclareImport_sysutilsdt", &scriptimport::DeclareImport_sysutilsdt},
    {"DeclareOleObjectFunctions", &script::DeclareOleObjectFunctions},
};

// The Classes run-time row must call its binder with true as a second argument, which OnImporter's
// one-parameter shape cannot express, so this row defers a captureless lambda instead. The unary +
// turns the lambda into a plain function pointer of the same type the OnImporter rows hand to
// Defer. Like those rows, it binds nothing until the importer runs its deferred binders.
void BindClassesWithStreams(Engine&, TPSRuntimeClassImporter& importer) {
  importer.Defer(+[](TPSRuntimeClassImporter& i) { script::BindImport_Classes(i, true); });
}
using table::Connect;
using table::OnExecutor;
using table::OnImporter;

// ORDER: a later binding of a name wins over an earlier one.
const ExecEntry kExecImports[] = {
    {"BindImport_Std", &OnImporter<script::BindImport_Std>},
    {"BindImport_Classes", &BindClassesWithStreams},
    {"BindImport_Graphics", &OnImporter<script::BindImport_Graphics>},
    {"BindImport_LMDUnicodeStrings", &OnImporter<scriptimport::BindImport_LMDUnicodeStrings>},
    {"BindImport_AdRas", &OnImporter<scriptimport::BindImport_AdRas>},
    {"BindImport_blcksock", &OnImporter<scriptimport::BindImport_blcksock>},
    {"BindImport_mimepart", &OnImporter<scriptimport::BindImport_mimepart>},
    {"BindImport_mimemess", &OnImporter<scriptimport::BindImport_mimemess>},
    {"BindImport_smtpsend", &OnImporter<scriptimport::BindImport_smtpsend>},
    {"BindImport_pop3send", &OnImporter<scriptimport::BindImport_pop3send>},
    {"BindImport_pingsend", &OnImporter<scriptimport::BindImport_pingsend>},
    {"BindImport_httpsend", &OnImporter<scriptimport::BindImport_httpsend>},
    {"BindImport_ftpsend", &OnImporter<scriptimport::BindImport_ftpsend>},
    {"BindImport_MacroMagic", &OnImporter<scriptimport::BindImport_MacroMagic>},
    {"BindImport_SyncComp", &OnImporter<scriptimport::BindImport_SyncComp>},
    {"BindImport_FTPSyncComp", &OnImporter<scriptimport::BindImport_FTPSyncComp>},
    {"BindImport_SFTPSyncComp", &OnImporter<scriptimport::BindImport_SFTPSyncComp>},
    {"BindImport_XComDrv", &OnImporter<scriptimport::BindImport_XComDrv>},
    {"RegisterOleObjectFunctions", &OnExecutor<script::RegisterOleObjectFunctions>},
    {"BindImport_MyZipper", &OnImporter<scriptimport::BindImport_MyZipper>},
    {"BindImport_IniFiles", &OnImporter<scriptimport::BindImport_IniFiles>},
    {"BindImport_Registry", &OnImporter<scriptimport::BindImport_Registry>},
    {"BindImport_XmlStr", &OnImporter<scriptimport::BindImport_XmlStr>},
    {"BindDllRuntime", &OnExecutor<script::BindDllRuntime>},
    {"ConnectClassImporter", &Connect},
    {"RegisterRuntimeFunctions", &OnExecutor<scriptlib::RegisterRuntimeFunctions>},
    {"BindDateTimeRoutines", &OnExecutor<script::BindDateTimeRoutines>},
    {"BindImport_pFIBProps", &OnImporter<scriptimport::BindImport_pFIBProps>},
    {"BindImport_FIBDatabase", &OnImporter<scriptimport::BindImport_FIBDatabase>},
    {"BindImport_FIBDatabase_Routines", &OnExecutor<scriptimport::BindImport_FIBDatabase_Routines>},
    {"BindImport_pFIBDatabase", &OnImporter<scriptimport::BindImport_pFIBDatabase>},
    {"BindImport_pFIBScript", &OnImporter<scriptimport::BindImport_pFIBScript>},
    {"BindImport_IB_Services", &OnImporter<scriptimport::BindImport_IB_Services>},
    {"BindImport_MyDatasets", &OnImporter<scriptimport::BindImport_MyDatasets>},
    {"BindImport_MyAdo", &OnImporter<scriptimport::BindImport_MyAdo>},
    {"BindImport_DBVals", &OnImporter<scriptimport::BindImport_DBVals>},
};

}  // namespace

// Keeps only the plug-ins the engine still lists. The engine's current pointers go into a hash
// set, and every owned plug-in whose address is missing is erased, which destroys it. With
// engine.Plugins empty, every owned plug-in is freed. A plug-in still listed survives, so the
// engine is not left pointing at a freed object.
void OwnedPlugins::DropUnlisted(const Engine& engine) {
  std::unordered_set<const TPSPlugin*> listed(engine.Plugins.begin(), engine.Plugins.end());
  std::erase_if(owned_, [&](const std::unique_ptr<TPSPlugin>& p) { return !listed.count(p.get()); });
}

// The raw pointer is read for the engine's list before the unique_ptr is moved into owned_,
// because after the move the local is empty. Engine and owner then name the same object, and only
// the owner deletes it.
void OwnedPlugins::Append(Engine& engine, std::unique_ptr<TPSPlugin> plugin) {
  engine.Plugins.push_back(plugin.get());
  owned_.push_back(std::move(plugin));
}

// The same walk as the designer's list, over the task plug-ins. TaskCompilerLists gives it a fresh
// owner for each AddPlugins call, and TaskScriptDeclarations gives it a scratch engine and owner.
void AddTaskScriptPlugins(Engine& engine, TaskScriptPlugins& owner) { table::AddPlugins(kPlugins, engine, owner); }

// The sender is ignored. Runs each compile row in order. The task list declares only the run-time
// function prototypes, not the design ones, and adds the Graphics and OLE object declarations that
// the designer list lacks. The same call runs on every compile and once on the scratch engine in
// TaskScriptDeclarations.
void RegisterTaskCompileImports(classes::TObject*, Engine& engine) { table::Declare(kCompileImports, engine); }

// The sender is ignored. OnImporter rows only defer their class binders to the importer, while
// OnExecutor rows bind routines during this call. FIBDatabase has both kinds: its classes wait
// behind BindImport_FIBDatabase, while BindImport_FIBDatabase_Routines binds its routines at once.
// The database rows come after the ConnectClassImporter row, which passes the importer's address
// to the engine.
void RegisterTaskExecImports(classes::TObject*, Engine& engine, TPSRuntimeClassImporter& importer) {
  table::Bind(kExecImports, engine, importer);
}

// Builds the declaration set on the first call and hands every caller the same shared pointer. The
// language guarantees the static is initialized once even with concurrent callers, and if building
// throws, the next call tries again.
std::shared_ptr<const script::DeclarationSet> TaskScriptDeclarations() {
  // The lists are fixed tables, so what they declare is the same for every
  // compile of the process.
  static const std::shared_ptr<const script::DeclarationSet> set = [] {
    // The scratch engine and owner exist only inside this initializer; they give
    // DeclarationSet::Make the same plug-in list a real compile gets.
    Engine scratch;
    TaskScriptPlugins owner;
    AddTaskScriptPlugins(scratch, owner);
    // Make receives the plug-in list and a callback that runs the compile rows with a null sender,
    // as CompileImports does on each compile.
    return script::DeclarationSet::Make(scratch.Plugins, [](Engine& e) { RegisterTaskCompileImports(nullptr, e); });
  }();
  return set;
}

// Each name list is a new vector of row labels in table order; the run-time list includes the
// BindClassesWithStreams row under the label "BindImport_Classes".
std::vector<std::string> TaskScriptPluginNames() { return table::NamesOf(kPlugins); }
std::vector<std::string> TaskCompileImportNames() { return table::NamesOf(kCompileImports); }
std::vector<std::string> TaskExecImportNames() { return table::NamesOf(kExecImports); }

}  // namespace lists
