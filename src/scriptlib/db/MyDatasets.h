// The Firebird query object scripts hand between actions (TMyFIBDataset)
// and the routines that read a stored one by its object-variable name.
#pragma once

#include "scriptlib/db/FibClient.h"
#include "scriptlib/db/MyAdo.h"

namespace scriptlib::db {

inline constexpr char16_t kFIBDatasetType[] = u"TMyFIBDataset";

class TMyFIBDataset : public classes::TObject {
  CV_CLASS(TMyFIBDataset, classes::TObject)
 public:
  // The owned dataset: no owner, cached updates off, default values not
  // imported.
  TMyFIBDataset();
  ~TMyFIBDataset() override;

  void PerformOperation(int32_t op) { PerformDataSetOperation(*dataset_, op); }
  bool Eof() const { return dataset_->Eof(); }
  bool Bof() const { return dataset_->Bof(); }
  void Open() { dataset_->Open(); }
  std::string FieldValue(const std::string& fieldName) const { return dataset_->FieldValue(fieldName); }

  TpFIBDatabase* Database() const { return static_cast<TpFIBDatabase*>(dataset_->Database()); }
  void SetDatabase(TpFIBDatabase* db);
  TpFIBTransaction* Transaction() const { return static_cast<TpFIBTransaction*>(dataset_->Transaction()); }
  void SetTransaction(TpFIBTransaction* tr);
  const std::string& SQL() const { return sql_; }
  void SetSQL(const std::string& sql);

  TpFIBDataSet& DataSet() { return *dataset_; }

 private:
  std::string sql_;
  std::unique_ptr<TpFIBDataSet> dataset_;
};

rtl::WideString FbIbQueryEof(const rtl::WideString& varName);
rtl::WideString FbIbQueryBof(const rtl::WideString& varName);
rtl::WideString FbIbQueryValue(const rtl::WideString& varName, const rtl::WideString& fieldName);

}  // namespace scriptlib::db
