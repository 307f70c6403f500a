/*
 * Registers the SQL-script runner, its statement parser and its statistics with the script engine.
 * Each Rows function pairs script declarations with native calls, and Unit holds the three classes
 * once for declaring, binding and listing. DeclareImport_pFIBScript first declares TpFIBScript as
 * a bare TObject descendant, because the TFIBScriptParamCheck event type names it as its Sender.
 * It then declares the parse-kind enum and the event types before the unit whose OnParse, OnError
 * and similar fields use them.
 */
#include "scriptimport/uPSI_pFIBScript.h"

#include "scriptimport/DatabaseUnits.h"
#include "scriptimport/DbRows.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib::db;
using S = const std::string&;
using classes::TStrings;

// Script can be read as the parser's own list, and writing it copies lines into that list with
// Assign. CurrentLine, CurrentTokens and Finished have no setters.
std::vector<ImportRow> ParserRows() {
  using C = TFIBSQLParser;
  return {
      Direct("Procedure Parse", [](C* s) { s->Parse(); }),
      Property("CurrentLine", "Integer", 1, [](C* s) { return s->CurrentLine(); }, nullptr),
      Property("CurrentTokens", "TStrings", 1, [](C* s) -> TStrings* { return s->CurrentTokens(); }, nullptr),
      Property("Finished", "Boolean", 1, [](C* s) { return s->Finished(); }, nullptr),
      FieldProperty("Paused", "Boolean", &C::Paused),
      Property("Script", "TStrings", 0, [](C* s) -> TStrings* { return s->Script(); },
               [](C* s, TStrings* v) { s->Script()->Assign(v); }),
      FieldProperty("Terminator", "string", &C::Terminator),
      FieldProperty("OnParse", "TFIBSQLParseStmt", &C::OnParse),
      FieldProperty("OnError", "TFIBSQLParseError", &C::OnError),
  };
}

// Database stores the pointer straight in the statistics object's field and reads it back cast to
// TpFIBDatabase. The eight counters are read-only fields.
std::vector<ImportRow> StatsRows() {
  using C = TFIBScriptStats;
  return {
      Direct("Procedure Start", [](C* s) { s->Start(); }),
      Direct("Procedure Clear", [](C* s) { s->Clear(); }),
      Direct("Procedure Stop", [](C* s) { s->Stop(); }),
      Property("Database", "TpFIBDatabase", 0, [](C* s) { return static_cast<TpFIBDatabase*>(s->Database); },
               [](C* s, TpFIBDatabase* d) { s->Database = d; }),
      ReadOnlyField("Buffers", "int64", &C::Buffers),
      ReadOnlyField("Reads", "int64", &C::Reads),
      ReadOnlyField("Writes", "int64", &C::Writes),
      ReadOnlyField("SeqReads", "int64", &C::SeqReads),
      ReadOnlyField("Fetches", "int64", &C::Fetches),
      ReadOnlyField("ReadIdx", "int64", &C::ReadIdx),
      ReadOnlyField("DeltaMem", "int64", &C::DeltaMem),
      ReadOnlyField("StartingMem", "int64", &C::StartingMem),
  };
}

// Unlike the statistics object, the script sets its database, transaction and terminator through
// SetDatabase, SetTransaction and SetTerminator rather than by assigning fields. The getters cast
// to the pFIB classes that scripts declare.
std::vector<ImportRow> ScriptRows() {
  using C = TpFIBScript;
  return {
      Direct("Function ValidateScript : Boolean", [](C* s) { return s->ValidateScript(); }),
      Direct("Procedure ExecuteScript", [](C* s) { s->ExecuteScript(); }),
      FieldProperty("Paused", "Boolean", &C::Paused),
      Property("Stats", "TFIBScriptStats", 1, [](C* s) { return s->Stats(); }, nullptr),
      Property("CurrentTokens", "TStrings", 1, [](C* s) -> TStrings* { return s->CurrentTokens(); }, nullptr),
      Property("Validating", "Boolean", 1, [](C* s) { return s->Validating(); }, nullptr),
      FieldProperty("AutoDDL", "Boolean", &C::AutoDDL),
      Property("Database", "TpFIBDatabase", 0, [](C* s) { return static_cast<TpFIBDatabase*>(s->Database()); },
               [](C* s, TpFIBDatabase* d) { s->SetDatabase(d); }),
      Property("Transaction", "TpFIBTransaction", 0,
               [](C* s) { return static_cast<TpFIBTransaction*>(s->Transaction()); },
               [](C* s, TpFIBTransaction* t) { s->SetTransaction(t); }),
      Property("Terminator", "string", 0, [](C* s) { return s->Terminator(); }, [](C* s, S t) { s->SetTerminator(t); }),
      Property("Script", "TStrings", 0, [](C* s) -> TStrings* { return s->Script(); },
               [](C* s, TStrings* v) { s->Script()->Assign(v); }),
      FieldProperty("Statistics", "boolean", &C::Statistics),
      FieldProperty("OnParse", "TFIBSQLParseStmt", &C::OnParse),
      FieldProperty("OnParseError", "TFIBSQLParseError", &C::OnParseError),
      FieldProperty("OnExecuteError", "TFIBSQLExecuteError", &C::OnExecuteError),
      FieldProperty("OnParamCheck", "TFIBScriptParamCheck", &C::OnParamCheck),
  };
}

// Built once, on the first call. The parser and the script take TComponent as their parent, and
// the statistics class takes TObject.
const ImportUnit& Unit() {
  static const ImportUnit u{{
      {"TFIBSQLParser", "TComponent", &TFIBSQLParser::StaticClassInfo, &ParserRows},
      {"TFIBScriptStats", "TObject", &TFIBScriptStats::StaticClassInfo, &StatsRows},
      {"TpFIBScript", "TComponent", &TpFIBScript::StaticClassInfo, &ScriptRows},
  }};
  return u;
}

}  // namespace

// The bare declaration must come before TFIBScriptParamCheck, which names TpFIBScript; the unit
// below completes the class.
void DeclareImport_pFIBScript(Engine& engine) {
  engine.DeclareClass(engine.LookupClass("TOBJECT"), "TpFIBScript");
  // The kind enum precedes TFIBSQLParseStmt, whose AKind parameter has this type.
  engine.DeclareType("TFIBParseKind",
                     "( stmtDDL, stmtDML, stmtSET, stmtCONNECT, stmtDrop, stmtCREATE, stmtINPUT, stmtUNK, stmtEMPTY, "
                     "stmtTERM, stmtERR, stmtCOMMIT, stmtROLLBACK )");
  engine.DeclareType("TFIBSQLParseError",
                     "Procedure ( Sender : TObject; Error : string; SQLText : string; LineIndex : Integer)");
  engine.DeclareType("TFIBSQLExecuteError",
                     "Procedure ( Sender : TObject; Error : string; SQLText : string; LineIndex : Integer; var Ignore "
                     ": Boolean)");
  engine.DeclareType("TFIBSQLParseStmt", "Procedure ( Sender : TObject; AKind : TFIBParseKind; SQLText : string)");
  engine.DeclareType("TFIBScriptParamCheck", "Procedure ( Sender : TpFIBScript; var Pause : Boolean)");
  DeclareImportUnit(engine, Unit());
}

// Binds the same unit that DeclareImport_pFIBScript declared.
void BindImport_pFIBScript(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

// Appends a pointer to each of the unit's three class entries.
void ListMembers_pFIBScript(DatabaseMembers& out) {
  for (const ImportUnit* unit : {&Unit()})
    for (const auto& c : unit->classes) out.classes.push_back(&c);
}

}  // namespace scriptimport
