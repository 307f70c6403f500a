/*
 * Splits a script into statements at a terminator that SET TERM can change, classifying each by
 * its leading keywords. TFIBSQLParser reports the statements to handlers, and TpFIBScript runs
 * them through a transaction. ExecuteScript picks the transaction, opens the database, executes
 * each statement and commits at the end, rolling back whatever escapes. TFIBScriptStats snapshots
 * the connection's counters before and after a run and keeps the differences. The script follows
 * its database and transaction through free notifications, and stats_.Database mirrors database_.
 */
#include "scriptlib/db/FibScript.h"

#include "scriptlib/db/FibStatement.h"

namespace scriptlib::db {

using namespace fib;


TFIBSQLParser::TFIBSQLParser(classes::TComponent* owner) : classes::TComponent(owner) {}

// A keyword counts only at a word boundary, so "SETTINGS" is not SET. The longer forms are tested
// first: "SET TERM ^" gives stmtTERM, not stmtSET, and "DROP DATABASE" gives stmtDrop before plain
// DROP yields stmtDDL.
TFIBParseKind TFIBSQLParser::KindOf(const std::string& statement) {
  std::string s = Upper(Trim(statement));
  auto starts = [&](const char* w) {
    size_t n = std::strlen(w);
    return s.compare(0, n, w) == 0 && (s.size() == n || !std::isalnum(static_cast<unsigned char>(s[n])));
  };
  if (s.empty()) return stmtEMPTY;
  if (starts("SET TERM")) return stmtTERM;
  if (starts("COMMIT")) return stmtCOMMIT;
  if (starts("ROLLBACK")) return stmtROLLBACK;
  if (starts("CONNECT")) return stmtCONNECT;
  if (starts("CREATE DATABASE") || starts("CREATE SCHEMA")) return stmtCREATE;
  if (starts("DROP DATABASE")) return stmtDrop;
  if (starts("SET")) return stmtSET;
  if (starts("INPUT")) return stmtINPUT;
  if (starts("CREATE") || starts("ALTER") || starts("DROP") || starts("RECREATE") || starts("DECLARE") ||
      starts("GRANT") || starts("REVOKE") || starts("COMMENT"))
    return stmtDDL;
  if (starts("INSERT") || starts("UPDATE") || starts("DELETE") || starts("SELECT") || starts("EXECUTE") ||
      starts("MERGE") || starts("UPDATE OR INSERT") || starts("WITH"))
    return stmtDML;
  return stmtUNK;
}

// Lines are counted from 0. A statement's line is that of its first non-space character after the
// previous terminator. Quoted text is copied whole, comments are dropped, and the terminator is
// matched only outside both.
std::vector<TFIBSQLParser::Statement> TFIBSQLParser::Statements() const {
  std::vector<Statement> out;
  std::string text = script_.Text();
  // An empty Terminator falls back to ";".
  std::string term = Terminator.empty() ? ";" : Terminator;
  std::string cur;
  int32_t line = 0, startLine = 0;
  size_t i = 0;
  // SET TERM changes the terminator for the rest of the scan. With ";" in force, "SET TERM ^ ;" is
  // cut at the ";", the text after its 8 keyword characters trims to "^", and "^" ends later
  // statements until "SET TERM ; ^" restores ";".
  auto flush = [&]() {
    std::string t = Trim(cur);
    cur.clear();
    if (t.empty()) return;
    TFIBParseKind k = KindOf(t);
    if (k == stmtTERM) {
      std::string rest = Trim(t.substr(8));
      // SET TERM with nothing after it is reported as an error and leaves the terminator
      // unchanged.
      if (rest.empty()) {
        out.push_back({stmtERR, t, startLine});
        return;
      }
      term = rest;
    }
    out.push_back({k, t, startLine});
  };
  bool fresh = true;
  while (i < text.size()) {
    char c = text[i];
    if (fresh && !std::isspace(static_cast<unsigned char>(c))) {
      startLine = line;
      fresh = false;
    }
    if (c == '\n') ++line;
    // A quote with no closing partner ends the scan with one error holding the rest of the text.
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      for (;;) {
        if (j >= text.size()) {
          out.push_back({stmtERR, Trim(cur + text.substr(i)), startLine});
          return out;
        }
        if (text[j] == '\n') ++line;
        if (text[j] == c) {
          // A doubled quote, as in 'it''s', stays inside the literal.
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      cur.append(text, i, j - i + 1);
      i = j + 1;
      continue;
    }
    // The comment's newlines still count, so later line numbers stay right. An unclosed comment
    // ends the scan with an error.
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t e = text.find("*/", i + 2);
      if (e == std::string::npos) {
        out.push_back({stmtERR, "unterminated comment", line});
        return out;
      }
      line += int32_t(std::count(text.begin() + long(i), text.begin() + long(e), '\n'));
      i = e + 2;
      continue;
    }
    // The skip stops at the newline, which the next pass then counts.
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      size_t e = text.find('\n', i);
      i = e == std::string::npos ? text.size() : e;
      continue;
    }
    // Because literals and comments were consumed above, a terminator inside them never splits a
    // statement.
    if (text.compare(i, term.size(), term) == 0) {
      flush();
      fresh = true;
      i += term.size();
      continue;
    }
    cur += c;
    ++i;
  }
  // Text after the last terminator still becomes a statement.
  flush();
  return out;
}

// currentLine_ is set before each handler runs. If a handler raises, finished_ stays false.
void TFIBSQLParser::Parse() {
  // A handler may not free the parser it is told by.
  classes::TObjectPin pin{classes::TPinReason::Event, {this}};
  finished_ = false;
  for (const Statement& s : Statements()) {
    currentLine_ = s.line;
    if (s.kind == stmtERR) {
      if (OnError.Assigned()) OnError(this, std::string("Parse error"), s.text, s.line);
      continue;
    }
    if (OnParse.Assigned()) OnParse(this, s.kind, s.text);
  }
  finished_ = true;
}

namespace {
// Reads, writes, fetches and current memory of the connection; false when
// it is not connected or the client refuses.
bool ReadCounters(TFIBDatabase* db, int64_t out[TFIBScriptStats::kCounters]) {
  // The counters are read only on a live connection.
  if (!db || !db->Connected()) return false;
  Status st;
  const char items[] = {isc_info_reads,      isc_info_writes,         isc_info_fetches,       isc_info_current_memory,
                        isc_info_num_buffers, isc_info_read_seq_count, isc_info_read_idx_count, isc_info_end};
  // The two read counts come per table (its id and its count); a reply
  // larger than this bound is cut short by the client and not read.
  std::vector<char> res(size_t(1) << 16);
  // The cast follows the connection's handle value as returned by Handle().
  isc_db_handle h = isc_db_handle(db->Handle());
  if (Fib().isc_database_info(st, &h, short(sizeof items), items, short(res.size() - 1), res.data())) return false;
  // The counters are zeroed only once the client has answered.
  std::fill(out, out + TFIBScriptStats::kCounters, 0);
  const char* p = res.data();
  const char* end = res.data() + res.size();
  // Each reply cluster is one item byte, a 2-byte little-endian length and then the data, so at
  // least 3 bytes must remain.
  while (p + 3 <= end && uint8_t(*p) != isc_info_end) {
    const uint8_t item = uint8_t(*p);
    // A truncated reply fails the whole read, so no partial counters are used.
    if (item == isc_info_truncated) return false;
    short len = short(Fib().isc_vax_integer(p + 1, 2));
    const char* data = p + 3;
    if (len < 0 || data + len > end) return false;
    auto number = [&](const char* at, short n) {
      // Values longer than 8 bytes are read from their first 8 bytes.
      return Fib().isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(at), std::min<short>(n, 8));
    };
    auto perTable = [&] {
      int64_t sum = 0;
      // Entries are 6 bytes each: a 2-byte table id, then a 4-byte count. A length of 12 sums the
      // counts at offsets 2 and 8.
      for (short at = 0; at + 6 <= len; at += 6) sum += number(data + at + 2, 4);
      return sum;
    };
    switch (item) {
      case isc_info_reads: out[0] = number(data, len); break;
      case isc_info_writes: out[1] = number(data, len); break;
      case isc_info_fetches: out[2] = number(data, len); break;
      case isc_info_current_memory: out[3] = number(data, len); break;
      case isc_info_num_buffers: out[4] = number(data, len); break;
      case isc_info_read_seq_count: out[5] = perTable(); break;
      case isc_info_read_idx_count: out[6] = perTable(); break;
      default: break;
    }
    p = data + len;
  }
  return true;
}
}  // namespace

// If the counters cannot be read, every value stays at zero from Clear.
void TFIBScriptStats::Start() {
  Clear();
  if (ReadCounters(Database, start_)) {
    StartingMem = start_[3];
    Buffers = start_[4];
  }
}

// Most values become differences from the start snapshot, but Buffers is the current count. A
// failed read keeps the earlier values.
void TFIBScriptStats::Stop() {
  int64_t now[kCounters] = {};
  if (!ReadCounters(Database, now)) return;
  Reads = now[0] - start_[0];
  Writes = now[1] - start_[1];
  Fetches = now[2] - start_[2];
  DeltaMem = now[3] - start_[3];
  Buffers = now[4];
  SeqReads = now[5] - start_[5];
  ReadIdx = now[6] - start_[6];
}

void TFIBScriptStats::Clear() {
  Buffers = Reads = Writes = SeqReads = Fetches = ReadIdx = DeltaMem = StartingMem = 0;
  std::fill(std::begin(start_), std::end(start_), 0);
}

TpFIBScript::TpFIBScript(classes::TComponent* owner) : classes::TComponent(owner), parser_(nullptr) {}

// Clearing both links also drops their free notifications.
TpFIBScript::~TpFIBScript() {
  SetDatabase(nullptr);
  SetTransaction(nullptr);
}

// A freed database or transaction is forgotten, so no dangling pointer is used later; the
// statistics lose the database too.
void TpFIBScript::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  if (operation != classes::opRemove) return;
  if (component == database_) {
    database_ = nullptr;
    stats_.Database = nullptr;
  }
  if (component == transaction_) transaction_ = nullptr;
}

// The old database's notification is removed before the pointer is replaced.
void TpFIBScript::SetDatabase(TFIBDatabase* db) {
  if (database_) RemoveFreeNotification(database_);
  database_ = db;
  stats_.Database = db;
  if (db) FreeNotification(db);
}

void TpFIBScript::SetTransaction(TFIBTransaction* tr) {
  if (transaction_) RemoveFreeNotification(transaction_);
  transaction_ = tr;
  if (tr) FreeNotification(tr);
}

// Returns false if any statement fails to parse, reporting each one in turn. A raising handler
// leaves validating_ true.
bool TpFIBScript::ValidateScript() {
  classes::TObjectPin pin{classes::TPinReason::Event, {this}};
  validating_ = true;
  bool ok = true;
  for (const auto& s : parser_.Statements()) {
    if (s.kind != stmtERR) continue;
    ok = false;
    if (OnParseError.Assigned()) OnParseError(this, std::string("Parse error"), s.text, s.line);
  }
  validating_ = false;
  return ok;
}

// With no transaction of its own, the script uses the database's default transaction and gives
// that transaction this database if it has none.
void TpFIBScript::ExecuteScript() {
  if (!database_) throw EDatabaseError("Database not assigned");
  TFIBTransaction* tr = transaction_ ? transaction_ : database_->DefaultTransaction();
  if (!tr) throw EDatabaseError("Transaction not assigned");
  if (!tr->DefaultDatabase()) tr->SetDefaultDatabase(database_);
  // The handlers run between statements, which go on through these.
  classes::TObjectPin pin{classes::TPinReason::Event, {this, database_, tr}};
  database_->Open();
  if (Statistics) stats_.Start();
  auto ensure = [&] {
    // Called before each executed statement, so a new transaction starts after a COMMIT or
    // ROLLBACK in the script.
    if (!tr->InTransaction()) tr->StartTransaction();
  };
  // Whatever stops the script (a failing statement not ignored, or a
  // handler that raises) rolls its transaction back before it is raised,
  // so the script's next Commit cannot keep half of it.
  try {
    RunStatements(*tr, ensure);
  } catch (...) {
    // EndQuietly runs before the rethrow, and the statistics are still stopped.
    tr->EndQuietly();
    if (Statistics) stats_.Stop();
    throw;
  }
  // Commits what remains open, including the part run before OnParamCheck stopped the script.
  if (tr->InTransaction()) tr->Commit();
  if (Statistics) stats_.Stop();
}

template <class Ensure>
void TpFIBScript::RunStatements(TFIBTransaction& trRef, Ensure& ensure) {
  TFIBTransaction* tr = &trRef;
  for (const auto& s : parser_.Statements()) {
    if (OnParse.Assigned()) OnParse(this, s.kind, s.text);
    if (OnParamCheck.Assigned()) {
      bool pause = false;
      OnParamCheck(this, pause);
      // Stops the run; the remaining statements are skipped.
      if (pause) break;
    }
    try {
      switch (s.kind) {
        case stmtEMPTY:
        case stmtTERM: break;
        case stmtCOMMIT:
          if (tr->InTransaction()) tr->Commit();
          break;
        case stmtROLLBACK:
          if (tr->InTransaction()) tr->Rollback();
          break;
        // Parse errors go through OnExecuteError like failures from the database.
        case stmtERR: throw EDatabaseError("Parse error");
        case stmtCONNECT:
        case stmtCREATE:
        case stmtDrop:
        case stmtINPUT:
          // The message names the statement's first word.
          throw EDatabaseError("The statement " + FoldFieldName(s.text.substr(0, s.text.find(' '))) +
                               " is not run by a script here; use the database component");
        default:
          ensure();
          tr->ExecSQLImmediate(s.text);
          // With AutoDDL, each DDL statement is committed at once. The next statement then starts
          // a fresh transaction through ensure.
          if (s.kind == stmtDDL && AutoDDL) tr->Commit();
      }
    } catch (const EDatabaseError& e) {
      bool ignore = false;
      if (OnExecuteError.Assigned()) OnExecuteError(this, std::string(e.what()), s.text, s.line, ignore);
      // When a handler sets ignore, the run goes on with the next statement.
      if (!ignore) throw;
    }
  }
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TFIBSQLParser)
CV_CLASS_INFO(scriptlib::db::TFIBScriptStats)
CV_CLASS_INFO(scriptlib::db::TpFIBScript)
