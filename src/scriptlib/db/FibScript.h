// The Firebird SQL-script runner, its statement parser and its statistics.
#pragma once

#include "scriptlib/db/FibDatabase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scriptlib::db {

CV_ENUM(TFIBParseKind, stmtDDL, stmtDML, stmtSET, stmtCONNECT, stmtDrop, stmtCREATE, stmtINPUT, stmtUNK, stmtEMPTY,
        stmtTERM, stmtERR, stmtCOMMIT, stmtROLLBACK)

class TpFIBScript;

CV_EVENT(TFIBSQLParseError, "Sender : TObject; Error : string; SQLText : string; LineIndex : Integer",
         void(classes::TObject*, std::string, std::string, int32_t))
CV_EVENT(TFIBSQLExecuteError, "Sender : TObject; Error : string; SQLText : string; LineIndex : Integer; var Ignore : Boolean",
         void(classes::TObject*, std::string, std::string, int32_t, bool&))
CV_EVENT(TFIBSQLParseStmt, "Sender : TObject; AKind : TFIBParseKind; SQLText : string",
         void(classes::TObject*, TFIBParseKind, std::string))
CV_EVENT(TFIBScriptParamCheck, "Sender : TpFIBScript; var Pause : Boolean", void(classes::TObject*, bool&))

// Splits a script into statements at its terminator (changed by
// "SET TERM"), outside quotes and comments.
class TFIBSQLParser : public classes::TComponent {
  CV_CLASS(TFIBSQLParser, classes::TComponent)
 public:
  explicit TFIBSQLParser(classes::TComponent* owner);
  struct Statement {
    TFIBParseKind kind;
    std::string text;
    int32_t line;  // from 0
  };
  // Every statement in order; a parse error (an unterminated quote or
  // comment) comes as stmtERR.
  std::vector<Statement> Statements() const;
  void Parse();
  classes::TStringList* Script() { return &script_; }
  std::string Terminator = ";";
  bool Paused = false;
  bool Finished() const { return finished_; }
  int32_t CurrentLine() const { return currentLine_; }
  classes::TStringList* CurrentTokens() { return &tokens_; }
  TFIBSQLParseStmt OnParse;
  TFIBSQLParseError OnError;

  static TFIBParseKind KindOf(const std::string& statement);

 private:
  classes::TStringList script_, tokens_;
  bool finished_ = false;
  int32_t currentLine_ = 0;
};

class TFIBScriptStats : public classes::TObject {
  CV_CLASS(TFIBScriptStats, classes::TObject)
 public:
  TFIBDatabase* Database = nullptr;
  void Start();
  void Stop();
  void Clear();
  int64_t Buffers = 0, Reads = 0, Writes = 0, SeqReads = 0, Fetches = 0, ReadIdx = 0, DeltaMem = 0, StartingMem = 0;
  // Reads, writes, fetches, memory, buffers, sequential and indexed reads.
  static constexpr int kCounters = 7;

 private:
  int64_t start_[kCounters] = {};
};

class TpFIBScript : public classes::TComponent {
  CV_CLASS(TpFIBScript, classes::TComponent)
 public:
  explicit TpFIBScript(classes::TComponent* owner);
  ~TpFIBScript() override;

  TFIBDatabase* Database() const { return database_; }
  void SetDatabase(TFIBDatabase* db);
  TFIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TFIBTransaction* tr);
  classes::TStringList* Script() { return parser_.Script(); }
  std::string Terminator() const { return parser_.Terminator; }
  void SetTerminator(const std::string& t) { parser_.Terminator = t; }
  bool AutoDDL = true, Statistics = true, Paused = false;
  bool Validating() const { return validating_; }
  TFIBScriptStats* Stats() { return &stats_; }
  classes::TStringList* CurrentTokens() { return parser_.CurrentTokens(); }
  TFIBSQLParseStmt OnParse;
  TFIBSQLParseError OnParseError;
  TFIBSQLExecuteError OnExecuteError;
  TFIBScriptParamCheck OnParamCheck;

  // True when every statement reads; a statement that does not is handed
  // to OnParseError.
  bool ValidateScript();
  // Runs the statements in order in the transaction (started when needed,
  // committed at the end and, with AutoDDL, after each DDL statement). A
  // failing statement goes to OnExecuteError; unless it sets Ignore the
  // transaction is rolled back and the error raised.
  void ExecuteScript();

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 private:
  template <class Ensure>
  void RunStatements(TFIBTransaction& tr, Ensure& ensure);
  TFIBSQLParser parser_;
  TFIBDatabase* database_ = nullptr;
  TFIBTransaction* transaction_ = nullptr;
  TFIBScriptStats stats_;
  bool validating_ = false;
};

}  // namespace scriptlib::db
