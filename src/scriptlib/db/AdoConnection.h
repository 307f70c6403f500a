// The ADO-style connection and query scripts use, over unixODBC. A
// connection string of the ADO form that names an ODBC data source or
// driver is translated to the ODBC form; any other string is handed to the
// driver manager as it stands.
//
// The query fetches its rows as it moves (DataSetRows), so reading the
// first rows of a large result costs only those rows, where the driver
// hands rows over as it reads them. Field values are kept as the UTF-8
// text the driver gives and read as wide text, each and all of them
// within bounds.
//
// A password in the connection string never appears in an error text: any
// message from the driver is cleaned of it before it is raised.
#pragma once

#include "classes/Classes.h"
#include "rtl/Text.h"
#include "scriptlib/db/DataSetRows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scriptlib::db {

// "Provider=MSDASQL...;Data Source=x;User ID=u;Password=p" becomes
// "DSN=x;UID=u;PWD=p"; a provider string with "Extended Properties" gives
// those properties (with UID and PWD added from User ID and Password when
// they lack them); "Initial Catalog" becomes DATABASE. Anything else,
// including strings already in the ODBC form, comes back unchanged.
rtl::WideString OdbcConnectionString(const rtl::WideString& connectionString);
// The values of every password key (Password, PWD) of a connection string.
std::vector<rtl::WideString> ConnectionStringSecrets(const rtl::WideString& connectionString);

// key=value pairs of a connection string (values unquoted), in order.
using ConnectionPairs = std::vector<std::pair<rtl::WideString, rtl::WideString>>;
ConnectionPairs ParseConnectionString(std::u16string_view connectionString);
// The pairs in the ODBC form, a value quoted in braces where it needs them.
rtl::WideString OdbcStringOf(const ConnectionPairs& pairs);

// The ODBC drivers and data sources the driver manager knows (at most 1000
// of each), by name.
std::vector<rtl::WideString> OdbcDrivers();
std::vector<rtl::WideString> OdbcDataSources();

class TADOQuery;

class TADOConnection : public classes::TComponent {
  CV_CLASS(TADOConnection, classes::TComponent)
 public:
  explicit TADOConnection(classes::TComponent* owner);
  ~TADOConnection() override;

  const rtl::WideString& ConnectionString() const { return connectionString_; }
  // Raises on an open connection.
  void SetConnectionString(const rtl::WideString& s);
  int32_t CommandTimeout = 30;     // seconds, 0: no limit
  int32_t ConnectionTimeout = 15;  // seconds
  bool LoginPrompt = false;        // never prompted for here

  void Open();
  void Close();
  bool Connected() const { return dbc_ != nullptr; }
  void SetConnected(bool on) { on ? Open() : Close(); }

  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return inTransaction_; }
  // Runs one statement to its end; a result set it returns is not kept.
  void Execute(const rtl::WideString& commandText);

  // The ODBC connection handle (the query's); raises when closed.
  void* Handle() const;
  // Raises EDatabaseError with the driver's diagnostics of the handle,
  // cleaned of this connection's secrets.
  [[noreturn]] void RaiseDiag(int16_t handleType, void* handle, const std::string& what) const;
  std::string Clean(std::string text) const;

 private:
  friend class TADOQuery;
  void EndTrans(bool commit);
  static bool IsSqliteDriver(void* dbc);
  static bool ShouldStream(const unsigned char* out, int outLen, size_t capacity);
  // Reads the rest of the rows of the query still reading, before another
  // statement runs on the connection; never raises (an error waits for
  // that query's next move).
  void FinishReading();
  rtl::WideString connectionString_;
  TADOQuery* reading_ = nullptr;  // the query whose rows the driver still holds
  std::vector<TADOQuery*> open_;  // the queries with a statement on the connection
  void* env_ = nullptr;
  void* dbc_ = nullptr;
  bool inTransaction_ = false;
  bool sqliteDriver_ = false;
};

class TADOQuery : public classes::TComponent, public RowCursor<std::string> {
  CV_CLASS(TADOQuery, classes::TComponent)
 public:
  explicit TADOQuery(classes::TComponent* owner);
  ~TADOQuery() override;

  TADOConnection* Connection() const { return connection_; }
  void SetConnection(TADOConnection* c);
  const rtl::WideString& SQL() const { return sql_; }
  void SetSQL(const rtl::WideString& text);
  int32_t CommandTimeout = 30;

  void Open();
  void Close();
  // The current row's value as text; "" for a null.
  rtl::WideString FieldValue(const rtl::WideString& name) const;

  // Told when the connection is freed, after the query let go of it.
  std::function<void(classes::TComponent*)> OnConnectionFreed;

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 private:
  friend class TADOConnection;
  using Rows = DataSetRows<std::string>;
  bool FetchRow(Rows::RowWriter& row);
  // The end of the rows: the connection is free for other statements.
  bool AtEnd();
  void FetchRest();
  // Frees the statement; when the connection closes under the query, the
  // rows fetched stay and a move past them fails.
  void LoseCursor();
  void BindColumns(const std::vector<size_t>& widths);
  // The column's whole value, read with SQLGetData.
  void ReadCell(size_t column, Rows::RowWriter& row);
  // Column-wise buffers of a block of rows (rowset 0: cells read one by
  // one). Each column holds `rowset` cells of its width, then the length
  // or null mark of each.
  struct BoundRows {
    size_t rowset = 0;
    std::vector<size_t> widths, offsets;
    std::vector<char> data;
    std::vector<long> ind;
    std::vector<unsigned short> status;
    unsigned long fetched = 0;
    size_t next = 0;
  };
  BoundRows bound_;
  TADOConnection* connection_ = nullptr;
  rtl::WideString sql_;
  void* stmt_ = nullptr;
};

}  // namespace scriptlib::db
