// Saved values: a set of strings kept in the table "values" (id, value) of
// a database file, for scripts that remember what they have seen between
// runs. The file is SQLite; the table, its columns and indexes keep the
// names and meaning scripts rely on. Several programs may share a file:
// a statement waits for another writer (up to BusyTimeoutMs) before it
// fails.
#pragma once

#include "classes/Classes.h"

#include <cstdint>
#include <string>

struct sqlite3;

namespace scriptlib::db {

// A statement as scripts write it for the table values, in the form the
// engine takes: the table's name quoted, an alias after it in a delete or
// an update given its AS.
std::string SavedValuesSql(const std::string& sql);

class TDBVals : public classes::TObject {
  CV_CLASS(TDBVals, classes::TObject)
 public:
  TDBVals() = default;
  ~TDBVals() override;

  const std::string& Database() const { return database_; }
  void SetDatabase(const std::string& fileName);

  // Opens the file, making it when it does not exist and the table and its
  // indexes when they are not there.
  void Connect();
  // Closes the file and compacts it in place; true when that worked. The
  // next operation opens it again.
  bool Commit();
  void Rollback() {}
  void AddValue(const std::string& vl);
  void DelValue(const std::string& vl);
  bool ValueExist(const std::string& vl);
  // A statement of the script's own, run as given.
  void ExecSQL(const std::string& sql);
  // Deletes every row whose value is none of the texts vls holds split by
  // delim (compared exactly); nothing when vls is empty.
  void DelNotValues(const std::string& vls, const std::string& delim);

  bool Connected() const { return db_ != nullptr; }
  static constexpr int BusyTimeoutMs = 10000;

 private:
  sqlite3* Db();
  void MakeTable();
  void Close();
  [[noreturn]] void Raise(const std::string& what) const;
  std::string database_;
  sqlite3* db_ = nullptr;
};

}  // namespace scriptlib::db
