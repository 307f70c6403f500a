/*
 * Speaks the line protocol described in the header over a blocking TCP socket. Outgoing calls
 * build a field list, escape each field, and write the fields as one TAB-joined, LF-ended line.
 * Poll reads incoming bytes into buffer_, cuts out complete lines, splits and unescapes them, and
 * hands them to Dispatch, which parses numbers strictly and calls the matching On handler. The
 * socket's own events (connect failure, not connected, connection lost) are put on pending_ and
 * run by DeliverQueued at the start and end of Poll. Every protocol error goes through Lost, which
 * closes the socket before its error event is queued.
 */
#include "scriptlib/messaging/TradingSocket.h"

#include "rtl/SysUtils.h"
#include "scriptlib/messaging/Tws.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace scriptlib {

namespace {

// An unset variable and one set to the empty string both give the fallback.
std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Always returns at least one field, so Dispatch may read f[0]: an empty line gives one empty
// field, and "a<TAB>b<TAB>" gives "a", "b" and "". Splitting happens before unescaping, so an
// escaped \t inside a field never splits it.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(UnescapeTradingField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// A number the workstation sends: a text that does not read as one (or, for
// an integer, does not fit 32 bits) is refused rather than taken as 0, so a
// script never trades on a price that was never sent.
bool Int(const std::string& s, int32_t& v) { return rtl::TryStrToInt(std::string_view(s), v); }
// Besides text that does not parse, a value that parses to infinity or NaN is also refused by the
// isfinite check.
bool Num(const std::string& s, double& v) { return rtl::TryStrToFloat(std::string_view(s), v) && std::isfinite(v); }
// Writes "1" or "0"; ReadOrderField reads a flag as true only when its text is exactly "1".
std::string Bool(bool b) { return b ? "1" : "0"; }

}  // namespace

TradingEndpoint CurrentTradingEndpoint() {
  TradingEndpoint e;
  e.host = Env("CORVANTA_TWS_HOST", e.host);
  e.port = Env("CORVANTA_TWS_PORT", e.port);
  // Empty or unreadable text falls back to the current deadline, and the check below ignores zero
  // and negatives. So CORVANTA_TWS_DEADLINE_MS=0 keeps 120000 ms, while 5000 gives 5000 ms.
  int32_t ms = rtl::StrToIntDef(std::string_view(Env("CORVANTA_TWS_DEADLINE_MS", "")), int32_t(e.deadlineMs));
  if (ms > 0) e.deadlineMs = unsigned(ms);
  return e;
}

// Backslash is escaped as well as TAB, CR and LF, so UnescapeTradingField can tell an escape from
// a literal backslash. No raw TAB or LF reaches the wire to break the line or field framing.
std::string EscapeTradingField(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeTradingField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

// Writes word-valued fields back as their table words through WordAt; ids, origin and the fill
// fields are not written. The adv*, goodaftertime and goodtilldate keys are written here but not
// read by ReadOrderField, which in turn reads keys such as openclose and the x. keys that are not
// written here.
std::vector<std::string> OrderFields(const TradingOrder& o) {
  auto kv = [](const char* k, const std::string& v) { return std::string(k) + "=" + v; };
  return {kv("action", WordAt(kActionWords, o.action)),
          kv("type", WordAt(kOrderTypeWords, o.orderType)),
          kv("sectype", WordAt(kSecurityTypeWords, o.secType)),
          kv("right", WordAt(kRightWords, o.right)),
          kv("tif", WordAt(kTimeInForceWords, o.timeInForce)),
          kv("aux", rtl::FloatToStr(o.auxPrice)),
          kv("strike", rtl::FloatToStr(o.strike)),
          kv("price", rtl::FloatToStr(o.limitPrice)),
          kv("quantity", std::to_string(o.quantity)),
          kv("symbol", o.symbol),
          kv("localsymbol", o.localSymbol),
          kv("currency", o.currency),
          kv("exchange", o.exchange),
          kv("expiry", o.expiry),
          kv("ocagroup", o.ocaGroup),
          kv("orderref", o.orderRef),
          kv("advgroup", o.advGroup),
          kv("advmethod", o.advMethod),
          kv("advpercentage", o.advPercentage),
          kv("advprofile", o.advProfile),
          kv("goodaftertime", o.goodAfterTime),
          kv("goodtilldate", o.goodTillDate),
          kv("transmit", Bool(o.transmit))};
}

// Unknown keys are ignored and return true, as do text and word fields; only number fields can
// return false. A word not in its table becomes index 0 through max(0, -1), so action=HOLD reads
// as the empty action word.
bool ReadOrderField(TradingOrder& o, TradingExecution& x, const std::string& k, const std::string& v) {
  auto word = [&](std::span<const char* const> table) { return std::max(0, WordIndex(table, v)); };
  if (k == "tempid") return Int(v, o.tempId);
  if (k == "permid") return Int(v, o.permId);
  if (k == "action") o.action = word(kActionWords);
  else if (k == "type") o.orderType = word(kOrderTypeWords);
  else if (k == "sectype") o.secType = word(kSecurityTypeWords);
  else if (k == "right") o.right = word(kRightWords);
  else if (k == "tif") o.timeInForce = word(kTimeInForceWords);
  else if (k == "origin") {
    if (!Int(v, o.origin)) return false;
    // Keeps origin a valid index into the three kOrderOriginWords: 7 becomes 2 and -1 becomes 0.
    o.origin = std::clamp(o.origin, 0, 2);
  } else if (k == "aux") return Num(v, o.auxPrice);
  else if (k == "strike") return Num(v, o.strike);
  else if (k == "price") return Num(v, o.limitPrice);
  else if (k == "quantity") return Int(v, o.quantity);
  else if (k == "symbol") o.symbol = v;
  else if (k == "localsymbol") o.localSymbol = v;
  else if (k == "currency") o.currency = v;
  else if (k == "exchange") o.exchange = v;
  else if (k == "expiry") o.expiry = v;
  else if (k == "ocagroup") o.ocaGroup = v;
  else if (k == "orderref") o.orderRef = v;
  else if (k == "openclose") o.openClose = v;
  else if (k == "primaryexchange") o.primaryExchange = v;
  else if (k == "transmit") o.transmit = v == "1";
  else if (k == "blockorder") o.blockOrder = v == "1";
  else if (k == "sweeptofill") o.sweepToFill = v == "1";
  else if (k == "extendedhours") o.extendedHours = v == "1";
  else if (k == "hidden") o.hidden = v == "1";
  else if (k == "parentid") return Int(v, o.parentId);
  else if (k == "displaysize") return Int(v, o.displaySize);
  else if (k == "triggermethod") return Int(v, o.triggerMethod);
  else if (k == "x.account") x.account = v;
  else if (k == "x.exchange") x.exchange = v;
  else if (k == "x.id") x.execId = v;
  else if (k == "x.time") x.time = v;
  else if (k == "x.side") x.side = word(kActionWords);
  else if (k == "x.price") return Num(v, x.price);
  else if (k == "x.shares") return Int(v, x.shares);
  else if (k == "x.permid") return Int(v, x.permId);
  else if (k == "x.liquidation") return Int(v, x.liquidation);
  return true;
}

TradingSocket::TradingSocket(TradingEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

TradingSocket::~TradingSocket() = default;

void TradingSocket::Queue(std::function<void()> event) {
  // Once kMaxQueued (8) events wait, further ones are dropped until DeliverQueued empties the
  // queue, so repeated failing calls between polls cannot grow it.
  if (pending_.size() < kMaxQueued) pending_.push_back(std::move(event));
}

void TradingSocket::SetConnected(bool value) {
  // Disconnecting closes and frees the socket but leaves buffer_ and the counters alone; they are
  // reset on the next successful connect.
  if (!value) {
    if (sock_) sock_->CloseSocket();
    sock_.reset();
    connected_ = false;
    return;
  }
  if (connected_) return;
  // A result of 0 means the deadline has passed: no socket is created, and the check below tests
  // left == 0 before it touches sock_.
  const unsigned left = LeftMs();
  if (left > 0) {
    sock_ = std::make_unique<TTCPBlockSocket>();
    sock_->SetTimeout(int32_t(left));
    sock_->Connect(endpoint_.host, endpoint_.port);
  }
  if (left == 0 || sock_->LastError() != 0) {
    sock_.reset();
    // A state event tells a change: retries that fail again add nothing.
    if (failedReported_) return;
    failedReported_ = true;
    // The handler runs later from Poll, not inside SetConnected, so the caller sees the failure at
    // a known point.
    Queue([this] {
      if (OnConnectionState) OnConnectionState(TradingConnState::Failed);
    });
    return;
  }
  // A fresh connection starts with an empty read buffer and fresh order and execution counts, so
  // kMaxOrders and kMaxExecutions apply per connection.
  connected_ = true;
  buffer_.clear();
  head_ = 0;
  reportedOrders_.clear();
  executions_ = 0;
  // HELLO is the first line the workstation sees; its READY reply sets nextId_.
  Send({"HELLO", std::to_string(ClientId)});
}

void TradingSocket::Send(std::vector<std::string> fields) {
  // Calls made while disconnected send nothing and report error 504 with temp id -1 at the next
  // Poll.
  if (!connected_) {
    Queue([this] {
      if (OnError) OnError(-1, kNotConnected, "Not connected to the workstation at " + endpoint_.host + ":" + endpoint_.port);
    });
    return;
  }
  std::string line;
  // Example: the fields PLACE, 3 and symbol=A<TAB>B become PLACE<TAB>3<TAB>symbol=A\tB, with the
  // inner TAB escaped.
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + EscapeTradingField(fields[i]);
  // A workstation that stops reading holds a send no longer than the call.
  sock_->SetSendTimeout(int32_t(std::max(1u, LeftMs())));
  sock_->SendString(line + "\n");
  // A failed write ends the connection; the caller learns of it only through the queued error
  // event.
  if (sock_->LastError() != 0) Lost(kConnectionLost, "Connection to the workstation was lost");
}

void TradingSocket::Lost(int code, const std::string& text) {
  // Closing first means Connected() is already false when the error handler runs. Any send that
  // handler makes then queues a not-connected error instead of writing.
  SetConnected(false);
  Queue([this, code, text] {
    if (OnError) OnError(-1, code, text);
  });
}

int32_t TradingSocket::PlaceOrder(const TradingOrder& order) {
  // The id is taken before sending, so it is used up even when the send only queues a
  // not-connected error.
  int32_t id = nextId_++;
  std::vector<std::string> fields = {"PLACE", std::to_string(id)};
  for (std::string& f : OrderFields(order)) fields.push_back(std::move(f));
  Send(std::move(fields));
  return id;
}

void TradingSocket::RequestExecutions(int secTypeFilter) {
  // A filter outside kSecurityTypeWords is sent as an empty word, since WordAt gives "" for an
  // out-of-range index.
  Send({"EXECS", WordAt(kSecurityTypeWords, secTypeFilter)});
}

void TradingSocket::RequestMarketData(int32_t id, const TradingOrder& contract) {
  std::vector<std::string> fields = {"MKTDATA", std::to_string(id)};
  for (std::string& f : OrderFields(contract)) fields.push_back(std::move(f));
  Send(std::move(fields));
}

void TradingSocket::CancelMarketData(int32_t id) { Send({"CANCELMKT", std::to_string(id)}); }

void TradingSocket::DeliverQueued() {
  while (!pending_.empty()) {
    // The event is moved out and popped before it runs. A handler that queues another event, such
    // as a failed send, has it delivered in this same loop.
    auto event = std::move(pending_.front());
    pending_.pop_front();
    event();
  }
}

bool TradingSocket::Poll(const platform::Deadline& until, const std::function<bool()>& enough) {
  auto stop = [&] { return (enough && enough()) || until.Passed(); };
  // Delivers events queued by calls made since the last Poll, such as a failed connect.
  DeliverQueued();
  // A handler may end the connection (a send that failed), so the socket is
  // looked at again after every event.
  while (connected_ && !stop()) {
    size_t lf = buffer_.find('\n', head_);
    if (lf == std::string::npos) {
      // Lines are taken from the front by moving head_; the bytes before it
      // go only when more are read, so a chunk of short lines costs one copy.
      buffer_.erase(0, head_);
      head_ = 0;
      // There is no LF in the unread bytes and they already exceed kMaxLine. With kMaxLine 65536,
      // a 70000-byte partial line is refused here without reading more.
      if (buffer_.size() > kMaxLine) {
        Lost(kBadMessage, "The workstation sent a line longer than " + std::to_string(kMaxLine) + " bytes");
        break;
      }
      // Poll reads only what is already waiting; with nothing to read, the loop ends instead of
      // waiting.
      if (!sock_->CanRead(0)) break;
      std::string chunk = sock_->RecvPacket(0);
      // A readable socket that yields no bytes is treated as the workstation having closed the
      // connection.
      if (chunk.empty()) {
        Lost(kConnectionLost, "Connection to the workstation was lost");
        break;
      }
      buffer_ += chunk;
      continue;
    }
    // One read can bring a long complete line at once, so complete lines are measured against
    // kMaxLine too.
    if (lf - head_ > kMaxLine) {
      Lost(kBadMessage, "The workstation sent a line longer than " + std::to_string(kMaxLine) + " bytes");
      break;
    }
    std::string line = buffer_.substr(head_, lf - head_);
    head_ = lf + 1;
    // A CR before the LF is dropped, so CRLF-ended lines parse the same as LF-ended ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Dispatch(SplitFields(line))) break;
  }
  DeliverQueued();
  // True when a whole line is still buffered or the socket has more, as when enough() stopped the
  // loop with lines pending.
  return connected_ && (buffer_.find('\n', head_) != std::string::npos || sock_->CanRead(0));
}

bool TradingSocket::Dispatch(const std::vector<std::string>& f) {
  const std::string& kind = f[0];
  // A missing field reads as empty text and goes through the same number check as any other.
  auto at = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  auto refused = [&](const std::string& field) {
    // The offending text is cut to 64 characters, so the error message stays short however long
    // the field was.
    Lost(kBadMessage, "The workstation sent " + kind + " with \"" + field.substr(0, 64) + "\" where a number belongs");
    return false;
  };
  if (kind == "READY") {
    int32_t next = 0;
    if (!Int(at(1), next)) return refused(at(1));
    // READY with 0 or a negative id still leaves nextId_ at 1.
    nextId_ = std::max(1, next);
    if (OnConnectionState) OnConnectionState(TradingConnState::Ready);
  } else if (kind == "ERROR") {
    int32_t id = 0, code = 0;
    if (!Int(at(1), id)) return refused(at(1));
    if (!Int(at(2), code)) return refused(at(2));
    if (OnError) OnError(id, code, at(3));
  } else if (kind == "STATUS") {
    TradingOrder o;
    if (!Int(at(1), o.tempId)) return refused(at(1));
    if (!Int(at(2), o.permId)) return refused(at(2));
    if (!Int(at(3), o.filled)) return refused(at(3));
    if (!Int(at(4), o.remaining)) return refused(at(4));
    // A state word not in kOrderStateWords counts as index 0 rather than being refused.
    int state = std::max(0, WordIndex(kOrderStateWords, at(5)));
    if (!Num(at(6), o.fillPrice)) return refused(at(6));
    if (OnOrderStatus) OnOrderStatus(o.tempId, o, state);
  } else if (kind == "EXEC") {
    TradingOrder o;
    TradingExecution x;
    for (size_t i = 1; i < f.size(); ++i) {
      size_t eq = f[i].find('=');
      // Fields without '=' are skipped; a number field that does not read ends the connection.
      if (eq != std::string::npos && !ReadOrderField(o, x, f[i].substr(0, eq), f[i].substr(eq + 1)))
        return refused(f[i]);
    }
    // Counts distinct temp ids: repeated executions of one order add to executions_ but not to the
    // order count.
    reportedOrders_.insert(o.tempId);
    // Both limits are checked before the handler runs, so the execution that crosses one is never
    // delivered.
    if (reportedOrders_.size() > kMaxOrders || ++executions_ > kMaxExecutions) {
      Lost(kBadMessage, "The workstation reported more than " +
                            (reportedOrders_.size() > kMaxOrders ? std::to_string(kMaxOrders) + " orders"
                                                                 : std::to_string(kMaxExecutions) + " executions"));
      return false;
    }
    // Each EXEC message carries one execution, so the order handed to OnExecution has exactly one
    // entry in executions.
    o.executions.push_back(x);
    if (OnExecution) OnExecution(o);
  } else if (kind == "TICKPRICE") {
    int32_t id = 0, type = 0;
    double price = 0;
    if (!Int(at(1), id)) return refused(at(1));
    if (!Int(at(2), type)) return refused(at(2));
    if (!Num(at(3), price)) return refused(at(3));
    if (OnTickPrice) OnTickPrice(id, type, price);
  } else if (kind == "TICKSIZE") {
    int32_t id = 0, type = 0, size = 0;
    if (!Int(at(1), id)) return refused(at(1));
    if (!Int(at(2), type)) return refused(at(2));
    if (!Int(at(3), size)) return refused(at(3));
    if (OnTickSize) OnTickSize(id, type, size);
  }
  return true;
}

}  // namespace scriptlib
