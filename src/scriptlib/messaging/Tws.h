// Trading routines for scripts: the order types, placing an order, the
// executed orders and a market-data snapshot, each call over a connection
// of its own to the trading workstation.
#pragma once

#include "scriptlib/ScriptFunction.h"

#include "classes/WideStrings.h"

#include <array>
#include <span>
#include <string>

namespace scriptlib {

inline constexpr std::array<const char*, 19> kOrderTypeWords = {
    "",    "MKT", "LMT", "STP", "STPLMT", "REL",    "VWAP",       "MKTCLS", "LMTCLS", "TRAIL",
    "LOO", "MOO", "OCA", "ISE", "PEGMKT", "VOL", "TRAILLIMIT", "",       "UNKNOWN"};
inline constexpr std::array<const char*, 9> kSecurityTypeWords = {"STK",  "OPT", "FUT",  "IND", "FOP",
                                                                  "CASH", "BAG", "BOND", "ALL"};
inline constexpr std::array<const char*, 6> kActionWords = {"", "BUY", "SELL", "SSHORT", "EXERCISE", "LAPSE"};
inline constexpr std::array<const char*, 3> kRightWords = {"", "PUT", "CALL"};
inline constexpr std::array<const char*, 5> kTimeInForceWords = {"DAY", "GTC", "IOC", "OPG", "GTD"};
inline constexpr std::array<const char*, 6> kOrderStateWords = {"pendsub", "pendcnl", "presub",
                                                                "submtd",  "cncld",   "filld"};
inline constexpr std::array<const char*, 3> kOrderOriginWords = {"Customer", "Firm", "Unknown"};

// The index of `word` in `table` (exact comparison), -1 when absent.
int WordIndex(std::span<const char* const> table, const std::string& word);
// The word at `index`, empty when out of range.
std::string WordAt(std::span<const char* const> table, int index);

// "yyyymm" gives the month letter and the year's last digit; else empty.
std::string ExpiryMonthCode(const std::string& expiry);

void FillOrderTypes(classes::TLMDWideStrings& list);

struct PlaceOrderArgs {
  std::u16string orderType, securityType;
  int32_t orderKind = 0;
  std::u16string symbol, exchange, expiry, quantity, price, aux, currency;
  bool transmit = false;
  std::u16string advGroup, advMethod, advPercentage, advProfile, goodAfterTime, goodTillDate, orderRef, ocaGroup;
};
int32_t PlaceOrder(const PlaceOrderArgs& a, std::u16string& err, std::u16string& orderStatus);

// The outputs of GetOrders in declaration order, TempID to Liquidation.
inline constexpr size_t kOrderOutputs = 35;
bool GetOrders(const std::u16string& securityType, const std::u16string& delim,
               std::array<std::u16string*, kOrderOutputs> outputs, std::u16string& err);

struct MarketData {
  double bid = 0, ask = 0, last = 0;
  int32_t bidSize = 0, askSize = 0, lastSize = 0, volume = 0;
};
bool GetMarketData(const std::u16string& securityType, const std::u16string& symbol, const std::u16string& exchange,
                   const std::u16string& expiry, const std::u16string& quantity, const std::u16string& price,
                   const std::u16string& aux, const std::u16string& currency, std::u16string& err, MarketData& out);

// The rows of the four routines.
std::span<const ScriptFunction> TradingFunctions();

}  // namespace scriptlib
