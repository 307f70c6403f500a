#include "scriptlib/messaging/TradingSocket.h"

#include "rtl/SysUtils.h"
#include "scriptlib/messaging/Tws.h"

#include <algorithm>
#include <cstdlib>

namespace scriptlib {

namespace {

std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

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

int32_t Int(const std::string& s) { return rtl::StrToIntDef(std::string_view(s), 0); }
double Num(const std::string& s) {
  double v = 0;
  return rtl::TryStrToFloat(std::string_view(s), v) ? v : 0;
}
std::string Bool(bool b) { return b ? "1" : "0"; }

}  // namespace

TradingEndpoint CurrentTradingEndpoint() {
  TradingEndpoint e;
  e.host = Env("CORVANTA_TWS_HOST", e.host);
  e.port = Env("CORVANTA_TWS_PORT", e.port);
  int32_t ms = rtl::StrToIntDef(std::string_view(Env("CORVANTA_TWS_DEADLINE_MS", "")), int32_t(e.deadlineMs));
  if (ms > 0) e.deadlineMs = unsigned(ms);
  return e;
}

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

void ReadOrderField(TradingOrder& o, TradingExecution& x, const std::string& k, const std::string& v) {
  auto word = [&](std::span<const char* const> table) { return std::max(0, WordIndex(table, v)); };
  if (k == "tempid") o.tempId = Int(v);
  else if (k == "permid") o.permId = Int(v);
  else if (k == "action") o.action = word(kActionWords);
  else if (k == "type") o.orderType = word(kOrderTypeWords);
  else if (k == "sectype") o.secType = word(kSecurityTypeWords);
  else if (k == "right") o.right = word(kRightWords);
  else if (k == "tif") o.timeInForce = word(kTimeInForceWords);
  else if (k == "origin") o.origin = std::clamp(Int(v), 0, 2);
  else if (k == "aux") o.auxPrice = Num(v);
  else if (k == "strike") o.strike = Num(v);
  else if (k == "price") o.limitPrice = Num(v);
  else if (k == "quantity") o.quantity = Int(v);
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
  else if (k == "parentid") o.parentId = Int(v);
  else if (k == "displaysize") o.displaySize = Int(v);
  else if (k == "triggermethod") o.triggerMethod = Int(v);
  else if (k == "x.account") x.account = v;
  else if (k == "x.exchange") x.exchange = v;
  else if (k == "x.id") x.execId = v;
  else if (k == "x.time") x.time = v;
  else if (k == "x.side") x.side = word(kActionWords);
  else if (k == "x.price") x.price = Num(v);
  else if (k == "x.shares") x.shares = Int(v);
  else if (k == "x.permid") x.permId = Int(v);
  else if (k == "x.liquidation") x.liquidation = Int(v);
}

TradingSocket::TradingSocket(TradingEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

TradingSocket::~TradingSocket() = default;

void TradingSocket::SetConnected(bool value) {
  if (!value) {
    if (sock_) sock_->CloseSocket();
    sock_.reset();
    connected_ = false;
    return;
  }
  if (connected_) return;
  sock_ = std::make_unique<TTCPBlockSocket>();
  sock_->SetTimeout(10000);
  sock_->Connect(endpoint_.host, endpoint_.port);
  if (sock_->LastError() != 0) {
    sock_.reset();
    // A state event tells a change: retries that fail again add nothing.
    if (failedReported_) return;
    failedReported_ = true;
    Queue([this] {
      if (OnConnectionState) OnConnectionState(TradingConnState::Failed);
    });
    return;
  }
  connected_ = true;
  buffer_.clear();
  Send({"HELLO", std::to_string(ClientId)});
}

void TradingSocket::Send(std::vector<std::string> fields) {
  if (!connected_) {
    Queue([this] {
      if (OnError) OnError(-1, kNotConnected, "Not connected to the workstation at " + endpoint_.host + ":" + endpoint_.port);
    });
    return;
  }
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + EscapeTradingField(fields[i]);
  sock_->SendString(line + "\n");
  if (sock_->LastError() != 0) Lost(kConnectionLost, "Connection to the workstation was lost");
}

void TradingSocket::Lost(int code, const std::string& text) {
  SetConnected(false);
  Queue([this, code, text] {
    if (OnError) OnError(-1, code, text);
  });
}

int32_t TradingSocket::PlaceOrder(const TradingOrder& order) {
  int32_t id = nextId_++;
  std::vector<std::string> fields = {"PLACE", std::to_string(id)};
  for (std::string& f : OrderFields(order)) fields.push_back(std::move(f));
  Send(std::move(fields));
  return id;
}

void TradingSocket::RequestExecutions(int secTypeFilter) {
  Send({"EXECS", WordAt(kSecurityTypeWords, secTypeFilter)});
}

void TradingSocket::RequestMarketData(int32_t id, const TradingOrder& contract) {
  std::vector<std::string> fields = {"MKTDATA", std::to_string(id)};
  for (std::string& f : OrderFields(contract)) fields.push_back(std::move(f));
  Send(std::move(fields));
}

void TradingSocket::CancelMarketData(int32_t id) { Send({"CANCELMKT", std::to_string(id)}); }

void TradingSocket::Poll() {
  while (connected_ && sock_->CanRead(0)) {
    std::string chunk = sock_->RecvPacket(0);
    if (chunk.empty()) {
      Lost(kConnectionLost, "Connection to the workstation was lost");
      break;
    }
    buffer_ += chunk;
    size_t lf;
    while (connected_ && (lf = buffer_.find('\n')) != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      if (line.size() > kMaxLine) {
        Lost(kBadMessage, "The workstation sent a line longer than " + std::to_string(kMaxLine) + " bytes");
        break;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Dispatch(SplitFields(line));
    }
    if (connected_ && buffer_.size() > kMaxLine)
      Lost(kBadMessage, "The workstation sent a line longer than " + std::to_string(kMaxLine) + " bytes");
  }
  while (!pending_.empty()) {
    auto event = std::move(pending_.front());
    pending_.pop_front();
    event();
  }
}

void TradingSocket::Dispatch(const std::vector<std::string>& f) {
  const std::string& kind = f[0];
  auto at = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  if (kind == "READY") {
    nextId_ = std::max(1, Int(at(1)));
    Queue([this] {
      if (OnConnectionState) OnConnectionState(TradingConnState::Ready);
    });
  } else if (kind == "ERROR") {
    int32_t id = Int(at(1)), code = Int(at(2));
    std::string text = at(3);
    Queue([this, id, code, text] {
      if (OnError) OnError(id, code, text);
    });
  } else if (kind == "STATUS") {
    TradingOrder o;
    o.tempId = Int(at(1));
    o.permId = Int(at(2));
    o.filled = Int(at(3));
    o.remaining = Int(at(4));
    int state = std::max(0, WordIndex(kOrderStateWords, at(5)));
    o.fillPrice = Num(at(6));
    Queue([this, o, state] {
      if (OnOrderStatus) OnOrderStatus(o.tempId, o, state);
    });
  } else if (kind == "EXEC") {
    TradingOrder o;
    TradingExecution x;
    for (size_t i = 1; i < f.size(); ++i) {
      size_t eq = f[i].find('=');
      if (eq != std::string::npos) ReadOrderField(o, x, f[i].substr(0, eq), f[i].substr(eq + 1));
    }
    o.executions.push_back(x);
    Queue([this, o] {
      if (OnExecution) OnExecution(o);
    });
  } else if (kind == "TICKPRICE") {
    int32_t id = Int(at(1));
    int type = Int(at(2));
    double price = Num(at(3));
    Queue([this, id, type, price] {
      if (OnTickPrice) OnTickPrice(id, type, price);
    });
  } else if (kind == "TICKSIZE") {
    int32_t id = Int(at(1));
    int type = Int(at(2));
    int32_t size = Int(at(3));
    Queue([this, id, type, size] {
      if (OnTickSize) OnTickSize(id, type, size);
    });
  }
}

}  // namespace scriptlib
