// The Firebird dataset: a select whose rows are fetched as it moves.
#pragma once

#include "scriptlib/db/DataSetRows.h"
#include "scriptlib/db/FibDatabase.h"

#include <memory>

namespace scriptlib::db {

// A select over a connection: rows are fetched as the dataset moves, each
// value kept as 8-bit text.
class TpFIBDataSet : public classes::TComponent, public RowCursor<std::string> {
  CV_CLASS(TpFIBDataSet, classes::TComponent)
 public:
  explicit TpFIBDataSet(classes::TComponent* owner);
  ~TpFIBDataSet() override;

  TFIBDatabase* Database() const { return database_; }
  void SetDatabase(TFIBDatabase* db);
  TFIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TFIBTransaction* tr);
  classes::TStrings& SelectSQL() { return sqls_.SelectSQL; }
  bool CachedUpdates = false;
  TpPrepareOptions PrepareOptions{pfSetRequiredFields, pfSetReadOnlyFields, pfImportDefaultValues};

  void Open();
  void Close();
  std::string FieldValue(const std::string& name) const { return CellText(name); }

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 private:
  struct Cursor;
  // Linked to the transaction while a statement is open, so the
  // transaction can free it; the rows fetched stay.
  struct Attachment : TFIBBase {
    explicit Attachment(TpFIBDataSet& ds) : ds(ds) {}
    void CloseHandle() override;
    TpFIBDataSet& ds;
  };
  TFIBDatabase* database_ = nullptr;
  TFIBTransaction* transaction_ = nullptr;
  TSQLs sqls_;
  std::unique_ptr<Cursor> cursor_;
  Attachment attachment_{*this};
  bool startedTransaction_ = false;
};

}  // namespace scriptlib::db
