// The socket client of a trading workstation: connect, place an order,
// request executions and market-data snapshots, and the events they bring
// back (connection state, error, order status, execution, tick price and
// size). Events are delivered on the caller's thread by Poll, which a
// waiting caller runs once per pass together with the message queue; each
// event is delivered as its line is read, so a workstation that never stops
// sending costs no memory and cannot keep Poll past the end it is given.
//
// Wire form, both directions: one message a line ending in LF, fields
// separated by TAB; in a field, backslash, TAB, CR and LF are written as
// \\, \t, \r and \n. The first field names the message; orders and
// executions travel as key=value fields.
//   client: HELLO <client id> | PLACE <temp id> <order> | EXECS <security
//           type> | MKTDATA <id> <order> | CANCELMKT <id>
//   station: READY <next temp id> | ERROR <temp id> <code> <text> |
//           STATUS <temp id> <perm id> <filled> <remaining> <state word>
//           <fill price> | EXEC <order and execution> |
//           TICKPRICE <id> <type> <price> | TICKSIZE <id> <type> <size>
// A line longer than kMaxLine, more than kMaxOrders reported orders, more
// than kMaxExecutions executions, or a number field that does not read as a
// finite number (an integer field also as a 32-bit integer) ends the
// connection with an error event.
#pragma once

#include "platform/Deadline.h"
#include "scriptlib/net/BlockSocket.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace scriptlib {

struct TradingExecution {
  std::string account, exchange, execId, time;
  int side = 0;  // action index
  double price = 0;
  int32_t shares = 0, permId = 0, liquidation = 0;
};

// Word-valued fields hold the index into their table (Tws.h).
struct TradingOrder {
  int32_t tempId = 0, permId = 0;
  int action = 0, orderType = 0, secType = 0, right = 0, timeInForce = 0, origin = 0;
  double auxPrice = 0, strike = 0, limitPrice = 0;
  int32_t quantity = 0;
  std::string symbol, localSymbol, currency, exchange, expiry, ocaGroup, orderRef, openClose, primaryExchange;
  std::string advGroup, advMethod, advPercentage, advProfile, goodAfterTime, goodTillDate;
  bool transmit = false, blockOrder = false, sweepToFill = false, extendedHours = false, hidden = false;
  int32_t parentId = 0, displaySize = 0, triggerMethod = 0;
  int32_t filled = 0, remaining = 0;
  double fillPrice = 0;
  std::vector<TradingExecution> executions;
};

enum class TradingConnState { Ready, Failed };

struct TradingEndpoint {
  std::string host = "127.0.0.1";
  std::string port = "7496";
  // The longest a call waits for the workstation in all.
  unsigned deadlineMs = 120000;
};
// The defaults, overridden by CORVANTA_TWS_HOST, CORVANTA_TWS_PORT and
// CORVANTA_TWS_DEADLINE_MS.
TradingEndpoint CurrentTradingEndpoint();

// Order fields as key=value texts and back; the tables give the words.
std::vector<std::string> OrderFields(const TradingOrder& order);
// False when a number field's value does not read as its number.
bool ReadOrderField(TradingOrder& order, TradingExecution& exec, const std::string& key, const std::string& value);

class TradingSocket {
 public:
  static constexpr size_t kMaxLine = 65536;
  static constexpr size_t kMaxOrders = 10000;
  static constexpr size_t kMaxExecutions = 100000;
  // The longest one connect attempt waits, within the deadline.
  static constexpr unsigned kConnectTimeoutMs = 10000;
  static constexpr int kNotConnected = 504;
  static constexpr int kConnectionLost = 509;
  static constexpr int kBadMessage = 510;

  explicit TradingSocket(TradingEndpoint endpoint = CurrentTradingEndpoint());
  ~TradingSocket();

  int32_t ClientId = 0;
  std::function<void(TradingConnState)> OnConnectionState;
  std::function<void(int32_t tempId, int32_t code, const std::string& message)> OnError;
  std::function<void(int32_t tempId, const TradingOrder& order, int state)> OnOrderStatus;
  std::function<void(const TradingOrder& order)> OnExecution;
  std::function<void(int32_t id, int type, double price)> OnTickPrice;
  std::function<void(int32_t id, int type, int32_t size)> OnTickSize;

  bool Connected() const { return connected_; }
  // A connect attempt fails at once when the deadline has passed.
  void SetConnected(bool value);
  // The end that every connect attempt and send keeps; an attempt waits
  // kConnectTimeoutMs at most.
  void SetDeadline(const platform::Deadline& deadline) { deadline_ = deadline; }
  TradingOrder DefaultOrder;
  // The temporary id given to the order.
  int32_t PlaceOrder(const TradingOrder& order);
  void RequestExecutions(int secTypeFilter);
  void RequestMarketData(int32_t id, const TradingOrder& contract);
  void CancelMarketData(int32_t id);
  // Delivers the events that arrived, each as its line is read, without
  // waiting for more: until nothing is left to read, `until` has passed, or
  // `enough` says the caller has its answer. True when it stopped with data
  // still waiting.
  bool Poll(const platform::Deadline& until, const std::function<bool()>& enough = {});

 private:
  void Send(std::vector<std::string> fields);
  void Lost(int code, const std::string& text);
  // False with the connection ended when the message is refused.
  bool Dispatch(const std::vector<std::string>& fields);
  void DeliverQueued();
  // The socket's own events (failure, not connected, lost): a few per call,
  // and no more than kMaxQueued whatever the caller does.
  void Queue(std::function<void()> event);
  unsigned LeftMs() const { return deadline_.SliceMs(kConnectTimeoutMs); }

  static constexpr size_t kMaxQueued = 8;

  TradingEndpoint endpoint_;
  std::unique_ptr<TTCPBlockSocket> sock_;
  bool connected_ = false;
  int32_t nextId_ = 1;
  std::string buffer_;
  size_t head_ = 0;  // where the unread part of buffer_ starts
  std::deque<std::function<void()>> pending_;
  bool failedReported_ = false;
  platform::Deadline deadline_;
  std::unordered_set<int32_t> reportedOrders_;
  size_t executions_ = 0;
};

// Field escaping of the wire form.
std::string EscapeTradingField(const std::string& s);
std::string UnescapeTradingField(const std::string& s);

}  // namespace scriptlib
