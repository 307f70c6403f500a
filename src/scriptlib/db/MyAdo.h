// The query object scripts hand between actions (TMyAdoDataset), and the
// routines that make a connection, run an SQL script on it and read a
// stored query by its object-variable name.
#pragma once

#include "classes/Classes.h"
#include "rtl/Text.h"
#include "scriptlib/db/AdoConnection.h"

#include <cstdint>
#include <memory>

namespace scriptlib::db {

// The names the object variables are stored under.
inline constexpr char16_t kAdoConnectionType[] = u"TADOConnection";
inline constexpr char16_t kAdoDatasetType[] = u"TMyAdoDataset";

// Moves of both dataset classes: 0 First, 1 Next, 2 Prior, 3 Close, 4 Last;
// any other code does nothing.
template <class DataSet>
void PerformDataSetOperation(DataSet& ds, int32_t op) {
  switch (op) {
    case 0: ds.First(); break;
    case 1: ds.Next(); break;
    case 2: ds.Prior(); break;
    case 3: ds.Close(); break;
    case 4: ds.Last(); break;
    default: break;
  }
}

class TMyAdoDataset : public classes::TObject {
  CV_CLASS(TMyAdoDataset, classes::TObject)
 public:
  TMyAdoDataset();
  ~TMyAdoDataset() override;

  void PerformOperation(int32_t op) { PerformDataSetOperation(*query_, op); }
  bool Eof() const { return query_->Eof(); }
  bool Bof() const { return query_->Bof(); }
  void Open() { query_->Open(); }
  rtl::WideString FieldValue(const rtl::WideString& fieldName) const { return query_->FieldValue(fieldName); }

  classes::TObject* Database() const { return database_; }
  // Any object is kept; a connection also becomes the query's, with its
  // command time-out.
  void SetDatabase(classes::TObject* db);
  const rtl::WideString& SQL() const { return sql_; }
  void SetSQL(const rtl::WideString& sql);

  TADOQuery& Query() { return *query_; }

 private:
  classes::TObject* database_ = nullptr;
  rtl::WideString sql_;
  std::unique_ptr<TADOQuery> query_;
};

// The routines of the script API; CreateAdoConnect and ScriptExecute never
// raise.
bool CreateAdoConnect(const rtl::WideString& connectionString, const rtl::WideString& storeInVar,
                      const rtl::WideString& taskHash, bool storeIsGlobal, int32_t commandTimeout,
                      rtl::WideString& err);
bool ScriptExecute(const rtl::WideString& varName, const rtl::WideString& taskHash, const rtl::WideString& sql,
                   const rtl::WideString& delimiter, bool dontTransaction, rtl::WideString& err,
                   rtl::WideString& sqlstat);
rtl::WideString AdoQueryEof(const rtl::WideString& varName);
rtl::WideString AdoQueryBof(const rtl::WideString& varName);
rtl::WideString AdoQueryValue(const rtl::WideString& varName, const rtl::WideString& fieldName);

}  // namespace scriptlib::db
