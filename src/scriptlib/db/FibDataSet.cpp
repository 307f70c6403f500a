/*
 * Runs the dataset's select text as a statement on its database and transaction, and feeds the
 * result columns to a row store through a fetch callback. Open first closes any earlier state,
 * uses the assigned transaction or else the database's default, and starts that transaction only
 * if it is not already running, recording this in startedTransaction_. Close drops rows, cursor
 * and attachment, and commits only a transaction this dataset started.
 */
#include "scriptlib/db/FibDataSet.h"

#include "scriptlib/db/FibStatement.h"

namespace scriptlib::db {

using namespace fib;


struct TpFIBDataSet::Cursor {
  Cursor(TFIBDatabase& db, TFIBTransaction& tr) : stmt(db, tr) {}
  Statement stmt;
};

// Dropping the cursor here makes the row callback throw instead of using a freed statement.
void TpFIBDataSet::Attachment::CloseHandle() { ds.cursor_.reset(); }

TpFIBDataSet::TpFIBDataSet(classes::TComponent* owner) : classes::TComponent(owner), sqls_(this) {}

TpFIBDataSet::~TpFIBDataSet() {
  // A destructor must not throw, so errors from closing are swallowed; the setters afterwards
  // remove the free notifications.
  try {
    Close();
  } catch (...) {
  }
  SetDatabase(nullptr);
  SetTransaction(nullptr);
}

void TpFIBDataSet::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  if (operation != classes::opRemove) return;
  if (component == database_ || component == transaction_) {
    // No commit here, since the component is being removed; startedTransaction_ is only cleared.
    rows_.Close();
    cursor_.reset();
    attachment_.SetTransaction(nullptr);
    startedTransaction_ = false;
    if (component == database_) database_ = nullptr;
    if (component == transaction_) transaction_ = nullptr;
  }
}

void TpFIBDataSet::SetDatabase(TFIBDatabase* db) {
  if (db == database_) return;
  Close();
  if (database_) RemoveFreeNotification(database_);
  database_ = db;
  if (db) FreeNotification(db);
}

void TpFIBDataSet::SetTransaction(TFIBTransaction* tr) {
  if (tr == transaction_) return;
  Close();
  if (transaction_) RemoveFreeNotification(transaction_);
  transaction_ = tr;
  if (tr) FreeNotification(tr);
}

void TpFIBDataSet::Open() {
  Close();
  if (!database_) throw EDatabaseError("Database not assigned");
  TFIBTransaction* tr = transaction_ ? transaction_ : database_->DefaultTransaction();
  if (!tr) throw EDatabaseError("Transaction not assigned");
  if (!tr->DefaultDatabase()) tr->SetDefaultDatabase(database_);
  database_->Open();
  // A transaction that was already running is left to its owner; Close never commits it.
  startedTransaction_ = !tr->InTransaction();
  if (startedTransaction_) tr->StartTransaction();
  try {
    cursor_ = std::make_unique<Cursor>(*database_, *tr);
    cursor_->stmt.Prepare(sqls_.SelectSQL.Text());
    cursor_->stmt.Execute();
    attachment_.SetTransaction(tr);
    std::vector<std::string> names;
    for (int i = 0; i < cursor_->stmt.Columns(); ++i) names.push_back(cursor_->stmt.Name(i));
    // The statement has already executed when a zero-column result is rejected.
    if (names.empty()) throw EDatabaseError("The statement does not return a result set");
    rows_.Open(std::move(names),
               [this](DataSetRows<std::string>::RowWriter& row) {
                 if (!cursor_) throw EDatabaseError("The query's statement was closed");
                 if (!cursor_->stmt.Fetch()) return false;
                 for (int i = 0; i < cursor_->stmt.Columns(); ++i) {
                   std::optional<std::string> text = cursor_->stmt.Text(i, Limits.maxCellBytes);
                   // A missing text from the statement becomes a null cell.
                   text ? row.Text(*text) : row.Null();
                 }
                 return true;
               },
               Limits);
  } catch (...) {
    // Close undoes a partial open, including committing a transaction started above.
    Close();
    throw;
  }
}

void TpFIBDataSet::Close() {
  rows_.Close();
  cursor_.reset();
  attachment_.SetTransaction(nullptr);
  if (startedTransaction_) {
    startedTransaction_ = false;
    TFIBTransaction* tr = transaction_ ? transaction_ : (database_ ? database_->DefaultTransaction() : nullptr);
    if (tr && tr->InTransaction()) tr->Commit();
  }
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TpFIBDataSet)
