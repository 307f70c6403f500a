/*
 * Wraps an owned TpFIBDataSet for scripts. The database and transaction are held only by that
 * dataset and read back from it, and the SQL text is kept beside it. The readers find a stored
 * dataset by its variable name with an empty task hash and answer as text, converting field names
 * and values through ANSI.
 */
#include "scriptlib/db/MyDatasets.h"

#include "forall/VarManager.h"
#include "scriptlib/ParkedObjects.h"

namespace scriptlib::db {

using rtl::WideString;

TMyFIBDataset::TMyFIBDataset() : dataset_(std::make_unique<TpFIBDataSet>(nullptr)) {
  dataset_->CachedUpdates = false;
  dataset_->PrepareOptions.Exclude(pfImportDefaultValues);
}

TMyFIBDataset::~TMyFIBDataset() = default;

// The dataset follows a freed connection or transaction through its own
// notification; what this object keeps is read back from it.
void TMyFIBDataset::SetDatabase(TpFIBDatabase* db) {
  dataset_->SetDatabase(db);
}

void TMyFIBDataset::SetTransaction(TpFIBTransaction* tr) {
  dataset_->SetTransaction(tr);
}

void TMyFIBDataset::SetSQL(const std::string& sql) {
  sql_ = sql;
  dataset_->SelectSQL().SetText(sql);
}

namespace {
TMyFIBDataset* FindFibDataset(const WideString& varName) {
  classes::TObject* obj = ParkedObjectOf(forall::ObjVarManager().GetObVarValue(varName, kFIBDatasetType, u""));
  return dynamic_cast<TMyFIBDataset*>(obj);
}
}  // namespace

WideString FbIbQueryEof(const WideString& varName) {
  TMyFIBDataset* ds = FindFibDataset(varName);
  // A missing dataset reads as "True", as in the ADO readers.
  return !ds || ds->Eof() ? u"True" : u"False";
}

WideString FbIbQueryBof(const WideString& varName) {
  TMyFIBDataset* ds = FindFibDataset(varName);
  return !ds || ds->Bof() ? u"True" : u"False";
}

WideString FbIbQueryValue(const WideString& varName, const WideString& fieldName) {
  TMyFIBDataset* ds = FindFibDataset(varName);
  return ds ? rtl::AnsiToWide(ds->FieldValue(rtl::WideToAnsi(fieldName))) : WideString();
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TMyFIBDataset)
