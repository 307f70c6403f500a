/*
 * Script routines for ADO. A connection is opened and stored as a named object variable, SQL text
 * is run against a stored connection block by block, and stored TMyAdoDataset queries are read
 * back as text. TMyAdoDataset owns its query and keeps whatever database object it is given; a
 * connection also becomes the query's connection.
 */
#include "scriptlib/db/MyAdo.h"

#include "forall/TextRoutines.h"
#include "forall/VarManager.h"
#include "scriptlib/ParkedObjects.h"

namespace scriptlib::db {

using rtl::WideString;

TMyAdoDataset::TMyAdoDataset() : query_(std::make_unique<TADOQuery>(nullptr)) {
  // A freed connection must not stay behind as the stored database.
  query_->OnConnectionFreed = [this](classes::TComponent* gone) {
    if (database_ == gone) database_ = nullptr;
  };
}

TMyAdoDataset::~TMyAdoDataset() = default;

void TMyAdoDataset::SetDatabase(classes::TObject* db) {
  database_ = db;
  if (auto* conn = dynamic_cast<TADOConnection*>(db)) {
    query_->SetConnection(conn);
    query_->CommandTimeout = conn->CommandTimeout;
  }
}

void TMyAdoDataset::SetSQL(const WideString& sql) {
  sql_ = sql;
  query_->SetSQL(sql);
}

bool CreateAdoConnect(const WideString& connectionString, const WideString& storeInVar, const WideString& taskHash,
                      bool storeIsGlobal, int32_t commandTimeout, WideString& err) {
  std::unique_ptr<TADOConnection> conn;
  try {
    conn = std::make_unique<TADOConnection>(nullptr);
    conn->LoginPrompt = false;
  } catch (const std::exception& e) {
    err = rtl::Utf8ToUtf16(e.what());
    return false;
  }
  // Errors raised once the connection exists pass through conn->Clean before they reach err.
  try {
    conn->SetConnectionString(connectionString);
    conn->CommandTimeout = commandTimeout;
    conn->Open();
  } catch (const std::exception& e) {
    err = rtl::Utf8ToUtf16(conn->Clean(e.what()));
    return false;
  }
  forall::TOwnedObject owned = ParkedObject(conn.release());
  if (!forall::ObjVarManager().AddObject(storeInVar, kAdoConnectionType, err, taskHash, storeIsGlobal ? 1 : 0, owned))
    return false;  // the refused connection is freed with `owned`
  return true;
}

bool ScriptExecute(const WideString& varName, const WideString& taskHash, const WideString& sql,
                   const WideString& delimiter, bool dontTransaction, WideString& err, WideString& sqlstat) {
  err.clear();
  // Looked up under the connection type and the task hash; a missing entry, or one of another
  // type, fails with a message.
  classes::TObject* obj = ParkedObjectOf(forall::ObjVarManager().GetObVarValue(varName, kAdoConnectionType, taskHash));
  auto* conn = dynamic_cast<TADOConnection*>(obj);
  if (!conn) {
    err = u"Can not find ado connection with name " + varName;
    return false;
  }
  try {
    // With dontTransaction each block stays in effect as it runs, and nothing is rolled back on
    // failure.
    if (!dontTransaction) conn->BeginTrans();
    std::string text = rtl::WideToAnsi(sql);
    std::string delim = rtl::WideToAnsi(delimiter);
    int count = forall::GetStringBlockCountA(text, delim);
    // Blocks are numbered from 1 up to the count.
    for (int i = 1; i <= count; ++i) {
      std::string block = forall::GetStringBlockNA(text, delim, i);
      // sqlstat holds the block being run, so after a failure it names the failing statement.
      sqlstat = rtl::AnsiToWide(block);
      try {
        conn->Execute(sqlstat);
      } catch (const std::exception& e) {
        err = rtl::Utf8ToUtf16(conn->Clean(e.what()));
        // The first failing block stops the rest, and the transaction is rolled back below.
        break;
      }
    }
    if (!err.empty()) {
      if (!dontTransaction) conn->RollbackTrans();
      return false;
    }
    if (!dontTransaction) conn->CommitTrans();
    return true;
  } catch (const std::exception& e) {
    // Reached when starting, committing or rolling back raises. An error already set by a failing
    // block is kept. The rollback is tried only while still connected and inside a transaction,
    // and its own failure is ignored.
    if (err.empty()) err = rtl::Utf8ToUtf16(conn->Clean(e.what()));
    if (!dontTransaction && conn->Connected() && conn->InTransaction()) {
      try {
        conn->RollbackTrans();
      } catch (...) {
      }
    }
    return false;
  }
}

namespace {
TMyAdoDataset* FindAdoDataset(const WideString& varName) {
  // Datasets are looked up with an empty task hash.
  classes::TObject* obj = ParkedObjectOf(forall::ObjVarManager().GetObVarValue(varName, kAdoDatasetType, u""));
  return dynamic_cast<TMyAdoDataset*>(obj);
}
WideString BoolText(bool b) { return b ? u"True" : u"False"; }
}  // namespace

WideString AdoQueryEof(const WideString& varName) {
  TMyAdoDataset* ds = FindAdoDataset(varName);
  // A name with no dataset reads as being at both the end and the start ("True"), and as an empty
  // field value.
  return ds ? BoolText(ds->Eof()) : u"True";
}

WideString AdoQueryBof(const WideString& varName) {
  TMyAdoDataset* ds = FindAdoDataset(varName);
  return ds ? BoolText(ds->Bof()) : u"True";
}

WideString AdoQueryValue(const WideString& varName, const WideString& fieldName) {
  TMyAdoDataset* ds = FindAdoDataset(varName);
  return ds ? ds->FieldValue(fieldName) : WideString();
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TMyAdoDataset)
