// The run-time function library's table and its two registration halves.
#include "scriptlib/functions/FunctionRegistration.h"

#include "script/SysRoutines.h"
#include "scriptlib/audio/AudioPlay.h"
#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/messaging/ImMsg.h"
#include "scriptlib/messaging/Tws.h"
#include "scriptlib/mime/MimeCharsets.h"

#include <initializer_list>
#include <vector>

namespace scriptlib {

namespace {

// The families' rows, one family after another in the order of this list.
const std::vector<ScriptFunction>& Table() {
  static const std::vector<ScriptFunction> kTable = [] {
    std::vector<ScriptFunction> all;
    for (std::span<const ScriptFunction> family : {
             SharedBaseFunctions(),
             FileDriveFunctions(),
             TextFunctions(),
             VarTaskFunctions(),
             DialogFunctions(),
             TextComparisonFunctions(),
             ChecksumFunctions(),
             SyncFunctions(),
             SystemFunctions(),
             AudioFunctions(),
             PrintingFunctions(),
             NetworkFunctions(),
             SftpFunctions(),
             ProcessFunctions(),
             WindowFunctions(),
             KeySendingFunctions(),
             TradingFunctions(),
             MessengerFunctions(),
         })
      all.insert(all.end(), family.begin(), family.end());
    return all;
  }();
  return kTable;
}

}  // namespace

std::span<const ScriptFunction> ScriptFunctionTable() { return Table(); }

void DeclareFunctions(script::Engine& engine, std::span<const ScriptFunction> table, bool designOnly) {
  for (const ScriptFunction& f : table)
    if (f.designOnly == designOnly) engine.DeclareRoutine(f.declaration);
}

void BindFunctions(script::Engine& engine, std::span<const ScriptFunction> table, bool designOnly) {
  for (const ScriptFunction& f : table)
    if (f.designOnly == designOnly) engine.BindRoutine(script::TableRoutineName(f.declaration), f.native);
}

void RegisterRuntimeFunctionPrototypes(script::Engine& engine) {
  engine.DeclareType(kTerminateAppResultType, kTerminateAppResultValues);
  engine.DeclareConstant(kServiceExeNameConstant, "string", rtl::Variant::FromAnsi(kServiceExeName));
  // The mail import declares the same enumeration; the engine takes a
  // second declaration of an equal enumeration as the same type, so the
  // text routines that name it compile whether that import ran first or not.
  engine.DeclareType(kMimeCharType, MimeCharTypeText());
  DeclareFunctions(engine, Table(), false);
}

void RegisterDesignFunctionPrototypes(script::Engine& engine) { DeclareFunctions(engine, Table(), true); }

void RegisterRuntimeFunctions(script::Engine& engine) { BindFunctions(engine, Table(), false); }

void RegisterDesignFunctions(script::Engine& engine) { BindFunctions(engine, Table(), true); }

}  // namespace scriptlib
