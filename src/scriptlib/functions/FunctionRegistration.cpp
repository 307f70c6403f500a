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

// The families, in the order of this list. Walked family by family: a
// copy of all the rows in one list would copy every row's native (a
// std::function), and that calls into each native's own code all over the
// program, at every start of every process.
const std::vector<std::span<const ScriptFunction>>& Families() {
  static const std::vector<std::span<const ScriptFunction>> kFamilies = {
      SharedBaseFunctions(),     FileDriveFunctions(), TextFunctions(),      VarTaskFunctions(), DialogFunctions(),
      TextComparisonFunctions(), ChecksumFunctions(),  SyncFunctions(),      SystemFunctions(),  AudioFunctions(),
      PrintingFunctions(),       NetworkFunctions(),   SftpFunctions(),      ProcessFunctions(), WindowFunctions(),
      KeySendingFunctions(),     TradingFunctions(),   MessengerFunctions(),
  };
  return kFamilies;
}

// Each row of the table in order.
template <class Visit>
void ForEachFunction(Visit visit) {
  for (std::span<const ScriptFunction> family : Families())
    for (const ScriptFunction& f : family) visit(f);
}

}  // namespace

std::span<const ScriptFunction> ScriptFunctionTable() {
  static const std::vector<ScriptFunction> kTable = [] {
    std::vector<ScriptFunction> all;
    ForEachFunction([&](const ScriptFunction& f) { all.push_back(f); });
    return all;
  }();
  return kTable;
}

void DeclareFunctions(script::Engine& engine, std::span<const ScriptFunction> table, bool designOnly) {
  for (const ScriptFunction& f : table)
    if (f.designOnly == designOnly) engine.DeferRoutine(f.declaration);
}

void BindFunctions(script::Engine& engine, std::span<const ScriptFunction> table, bool designOnly) {
  for (const ScriptFunction& f : table)
    if (f.designOnly == designOnly) engine.BindRoutine(script::DeclaredRoutineName(f.declaration), f.native);
}

void RegisterRuntimeFunctionPrototypes(script::Engine& engine) {
  engine.DeclareType(kTerminateAppResultType, kTerminateAppResultValues);
  engine.DeclareConstant(kServiceExeNameConstant, "string", rtl::Variant::FromAnsi(kServiceExeName));
  // The mail import declares the same enumeration; the engine takes a
  // second declaration of an equal enumeration as the same type, so the
  // text routines that name it compile whether that import ran first or not.
  engine.DeclareType(kMimeCharType, MimeCharTypeText());
  for (std::span<const ScriptFunction> family : Families()) DeclareFunctions(engine, family, false);
}

void RegisterDesignFunctionPrototypes(script::Engine& engine) {
  for (std::span<const ScriptFunction> family : Families()) DeclareFunctions(engine, family, true);
}

namespace {

// The library's rows of one kind as one binding table, made once, when a
// loaded script first looks a name up: every compile's run-time set-up
// binds the whole library.
template <bool Design>
script::BindingTable::Rows MakeBindings() {
  script::BindingTable::Rows t;
  ForEachFunction([&](const ScriptFunction& f) {
    if (f.designOnly == Design) t.insert_or_assign(script::DeclaredRoutineName(f.declaration), f.native);
  });
  return t;
}

const script::BindingTable& Bindings(bool designOnly) {
  static const script::BindingTable runtime(&MakeBindings<false>), design(&MakeBindings<true>);
  return designOnly ? design : runtime;
}

}  // namespace

void RegisterRuntimeFunctions(script::Engine& engine) { engine.BindTable(Bindings(false)); }

void RegisterDesignFunctions(script::Engine& engine) { engine.BindTable(Bindings(true)); }

}  // namespace scriptlib
