// Check: the trading routines talk to a workstation (a fake on loopback that
// answers each message as the test scripts it), report its errors but not
// its notices, give up where they should, and bound what a hostile
// workstation can make them read or how long it can make them wait.
#include "scriptlib/messaging/TradingSocket.h"
#include "scriptlib/messaging/Tws.h"

#include "InChildProcess.h"
#include "LoopbackSocket.h"
#include "ScopedEnv.h"

#include "classes/WideStrings.h"
#include "rtl/Text.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace scriptlib;
using rtl::W;

namespace {

// Splits a received line on tabs and unescapes each piece. It always returns at least one field,
// so `fields[0]` is safe even for an empty line. For example, "A\tB" gives {"A","B"} and "A\t"
// gives {"A",""}.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // When no tab is left, substr takes the rest of the line; otherwise the length `tab - start`
    // stops just before the tab.
    out.push_back(UnescapeTradingField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// A workstation on loopback: each connection greets with READY (unless
// told not to) and hands every message to `answer`, which writes replies
// with Send.
class FakeStation {
 public:
  using Answer = std::function<void(FakeStation&, const std::vector<std::string>&)>;
  // BoundLoopbackSocket fills `port_` with the port it bound, which Port() later hands to the
  // client. The thread is started last, so Run only ever sees a listening socket.
  explicit FakeStation(Answer answer, bool greet = true) : answer_(std::move(answer)), greet_(greet) {
    listener_ = BoundLoopbackSocket(SOCK_STREAM, port_);
    ::listen(listener_, 4);
    thread_ = std::thread([this] { Run(); });
  }
  // Setting `stop_` before the join is what ends Run, whose polls time out every 50 ms to look at
  // the flag, and also ends a running Flood. The listener is closed only once the thread can no
  // longer use it.
  ~FakeStation() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string Port() const { return std::to_string(port_); }
  // False once the client has gone.
  bool Send(const std::string& raw) { return ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL) >= 0; }
  // Writes one message in the framing Run reads back: escaped fields joined by tabs and ended by a
  // newline. For example, {"READY","7"} is sent as "READY\t7\n".
  bool Line(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + EscapeTradingField(fields[i]);
    return Send(line + "\n");
  }
  // Sends `line` again and again until the client goes or the station stops.
  void Flood(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + EscapeTradingField(fields[i]);
    // Repeats whole lines until the block reaches at least 64 KiB, so each send carries many
    // complete messages and no message is split across two blocks.
    std::string block;
    while (block.size() < 65536) block += line + "\n";
    // Stops only when a send fails, which happens once the client has closed, or when the
    // destructor sets `stop_`.
    while (!stop_ && Send(block)) {
    }
  }
  // Returns a copy taken under the lock, because Run appends on the station's thread while the
  // test reads.
  std::vector<std::vector<std::string>> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Public so that answer callbacks can cut their own long loops short when the station is being
  // destroyed.
  std::atomic<bool> stop_{false};

 private:
  // Serves one connection at a time. It buffers bytes until a newline, splits each complete line,
  // records it and then hands it to `answer_`. The answer runs on this thread, so its replies are
  // written before the next message is read.
  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // A timeout or error just loops, which rechecks `stop_` at least every 50 ms.
      if (::poll(&p, 1, 50) <= 0) continue;
      fd_ = ::accept(listener_, nullptr, nullptr);
      if (fd_ < 0) continue;
      std::string pending;
      bool greeted = false;
      while (!stop_) {
        pollfd q{fd_, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // Zero means the client closed and a negative value is an error. Either ends this
        // connection, and the outer loop goes back to accepting.
        if (n <= 0) break;
        // A partial line stays in `pending` until its newline arrives in a later chunk.
        pending.append(chunk, size_t(n));
        size_t lf;
        while ((lf = pending.find('\n')) != std::string::npos) {
          auto fields = Split(pending.substr(0, lf));
          pending.erase(0, lf + 1);
          {
            std::lock_guard lock(mutex_);
            received_.push_back(fields);
          }
          // The READY greeting goes out before `answer_` sees the HELLO, and only for the first
          // HELLO on a connection. A station built with `greet` false never sends it, so the
          // client is left waiting.
          if (fields[0] == "HELLO" && greet_ && !greeted) {
            greeted = true;
            // The tests below expect 7 back from PlaceOrder and as tId in the status, which
            // matches the value sent here.
            Line({"READY", "7"});
          }
          answer_(*this, fields);
        }
      }
      ::close(fd_);
    }
  }
  Answer answer_;
  bool greet_;
  uint16_t port_ = 0;
  // `fd_` is the connection being served. Send and Line write to it from answer callbacks, which
  // run on the station thread.
  int listener_ = -1, fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  // Every message read so far, across all connections, guarded by `mutex_`.
  std::vector<std::vector<std::string>> received_;
};

struct Trading : ::testing::Test {
  // The old ScopedEnv is destroyed before the new one is built, so two of them never hold the port
  // variable at once.
  void Point(const FakeStation& station) {
    port_.reset();
    port_ = std::make_unique<ScopedEnv>("CORVANTA_TWS_PORT", station.Port());
  }
  std::unique_ptr<ScopedEnv> port_;

  // A valid limit order that each test changes in one field. The 200612 expiry gives local symbol
  // ESZ6, `orderKind` 1 is sent as SELL, and the good-till date makes tif GTD.
  PlaceOrderArgs Order() {
    PlaceOrderArgs a;
    a.orderType = u"LMT";
    a.securityType = u"FUT";
    a.orderKind = 1;
    a.symbol = u"ES";
    a.exchange = u"GLOBEX";
    a.expiry = u"200612";
    a.quantity = u"100";
    a.price = u"1400.25";
    a.aux = u"";
    a.currency = u"USD";
    a.transmit = true;
    a.goodTillDate = u"20061231";
    // The tab checks that escaping survives the round trip: the station must read "ref\tone" back
    // unchanged.
    a.orderRef = u"ref\tone";
    return a;
  }
};

std::string Field(const std::vector<std::string>& message, const std::string& key) {
  for (const std::string& f : message)
    if (f.rfind(key + "=", 0) == 0) return f.substr(key.size() + 1);
  return "<none>";
}

// Uses the steady clock, so changes to the wall clock cannot shorten or stretch the timings
// checked.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer keeps freed blocks in quarantine (256 MB by default)
// and adds its shadow memory, so the bound is looser there; the time check
// still catches a flood that never ends.
constexpr size_t kFloodMemoryBound = size_t(512) << 20;
#else
// Without the sanitizer, a flood that grows the peak resident size by 64 MiB or more fails the
// test.
constexpr size_t kFloodMemoryBound = size_t(64) << 20;
#endif

// The process's peak resident size, reset to what it holds now on creation.
class PeakMemory {
 public:
  // On Linux, writing 5 to clear_refs resets the peak resident size (VmHWM) to what the process
  // holds now. The base is read after that reset.
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    base_ = Peak();
  }
  // The min keeps the subtraction from wrapping when the peak reads below the base, for instance 0
  // when VmHWM is not found. With a base of 100 MB and a peak of 130 MB, the growth is 30 MB.
  size_t GrowthBytes() const { return Peak() - std::min(base_, Peak()); }

 private:
  // Reads VmHWM, which /proc reports in kB, and returns it in bytes, or 0 when the line is absent.
  static size_t Peak() {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kb = 0;
    while (status >> key)
      if (key == "VmHWM:" && status >> kb) return kb * 1024;
    return 0;
  }
  size_t base_ = 0;
};

// Runs `body` in a child process killed after `seconds` and refused memory
// past a gigabyte more than it has, so a call that runs away fails the test
// without holding up or starving the machine.
int Bounded(unsigned seconds, const std::function<void()>& body) {
  // The lambda runs in the child; callers expect 0 back from RunInChildProcess. The alarm's
  // default action kills the child once `seconds` pass.
  return RunInChildProcess([&] {
    ::alarm(seconds);
    // The first field of statm is the process's total size in pages. For example, 50000 pages of
    // 4096 bytes is about 195 MiB, so the address-space limit becomes about 1.2 GiB.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = pages * size_t(::sysconf(_SC_PAGESIZE)) + (size_t(1) << 30);
    // Without this limit, a runaway allocation would use up the machine's memory instead of
    // throwing inside `body`.
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    try {
      body();
    } catch (...) {
      // Out of memory, most likely: the child ends here, never running on
      // as a second copy of the test program.
      ::_exit(3);
    }
  });
}

// Builds the pointer array GetOrders writes through, one pointer per string in `outs`, so `outs`
// must outlive the call.
std::array<std::u16string*, kOrderOutputs> Outputs(std::u16string (&outs)[kOrderOutputs]) {
  std::array<std::u16string*, kOrderOutputs> ptrs;
  for (size_t i = 0; i < kOrderOutputs; ++i) ptrs[i] = &outs[i];
  return ptrs;
}

}  // namespace

// December 2006 is Z6 and January 2007 is F7. A wrong length, month 13, month 00 or a non-digit
// all give no code.
TEST(TradingWords, ExpiryMonthCodesAndOrderTypes) {
  struct Case {
    const char* expiry;
    const char* code;
  } cases[] = {{"200612", "Z6"}, {"200701", "F7"}, {"2006", ""}, {"200613", ""}, {"200600", ""}, {"20061a", ""}};
  for (const Case& c : cases) EXPECT_EQ(ExpiryMonthCode(c.expiry), c.code) << c.expiry;

  classes::TLMDWideStringList list;
  list.Add(u"old");
  // The old entry does not survive: the list holds exactly the 19 filled types, with empty entries
  // at 0 and 17.
  FillOrderTypes(list);
  ASSERT_EQ(list.Count(), 19);
  EXPECT_EQ(list.Strings(0), u"");
  EXPECT_EQ(list.Strings(1), u"MKT");
  EXPECT_EQ(list.Strings(17), u"");
  EXPECT_EQ(list.Strings(18), u"UNKNOWN");
}

TEST_F(Trading, RefusedArgumentsNameTheirFault) {
  // A station that never answers. Each bad argument must be refused before anything is placed.
  FakeStation station([](FakeStation&, const std::vector<std::string>&) {});
  Point(station);
  struct Case {
    std::function<void(PlaceOrderArgs&)> change;
    const char16_t* err;
  } cases[] = {
      {[](PlaceOrderArgs& a) { a.orderType = u"mkt"; }, u"Order Type have not acceptable value"},
      {[](PlaceOrderArgs& a) { a.securityType = u"stk"; }, u"Security Type have not acceptable value"},
      {[](PlaceOrderArgs& a) { a.quantity = u"1.5"; }, u"Quantity is not integer"},
      {[](PlaceOrderArgs& a) { a.price = u"cheap"; }, u"Price is not number"},
      {[](PlaceOrderArgs& a) { a.orderKind = 2; }, u"Order kind have unacceptable value"},
  };
  for (const Case& c : cases) {
    PlaceOrderArgs a = Order();
    c.change(a);
    std::u16string err, status;
    // -1 is the failure result, and `err` names the argument at fault.
    EXPECT_EQ(PlaceOrder(a, err, status), -1);
    EXPECT_EQ(err, c.err);
  }
  // No refused order may have reached the station as a PLACE.
  for (auto& m : station.Received()) EXPECT_NE(m[0], "PLACE");

  std::u16string outs[kOrderOutputs], err;
  std::array<std::u16string*, kOrderOutputs> ptrs;
  for (size_t i = 0; i < kOrderOutputs; ++i) ptrs[i] = &outs[i];
  EXPECT_FALSE(GetOrders(u"XYZ", u";", ptrs, err));
  EXPECT_EQ(err, u"Security Type have not acceptable value");

  MarketData m;
  struct MdCase {
    const char16_t *sec, *quantity, *price, *aux, *err;
  } md[] = {{u"XYZ", u"1", u"1", u"", u"Security Type have not acceptable value"},
            {u"STK", u"1", u"1", u"x", u"Aux have not numeric value = x"},
            {u"STK", u"one", u"1", u"", u"Quantity have not numeric value = one"},
            {u"STK", u"1", u"p", u"Aux/Strike", u"Price have not numeric value = p"}};
  for (const MdCase& c : md) {
    // The "Aux/Strike" case gets past the aux check and fails on the price, so that text is
    // accepted in place of a number.
    EXPECT_FALSE(GetMarketData(c.sec, u"IBM", u"SMART", u"", c.quantity, c.price, c.aux, u"USD", err, m));
    EXPECT_EQ(err, c.err);
  }
}

TEST_F(Trading, PlaceOrderSendsTheOrderAndReportsItsStatus) {
  FakeStation station([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] != "PLACE") return;
    // Code 2104 is a notice: it must leave `err` empty and not fail the order.
    s.Line({"ERROR", "-1", "2104", "Market data farm connection is OK"});
    // The STATUS carries back the id the client put in its PLACE, which is what ties it to this
    // order.
    s.Line({"STATUS", m[1], "991", "40", "60", "submtd", "1400.5"});
  });
  Point(station);
  std::u16string err, status;
  EXPECT_EQ(PlaceOrder(Order(), err, status), 7);
  EXPECT_EQ(err, u"");
  EXPECT_EQ(status, u"tId=7 pId=991 f=40 r=60 stat=submtd p=1400.5");

  std::vector<std::string> placed;
  for (auto& m : station.Received())
    if (m[0] == "PLACE") placed = m;
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(Field(placed, "localsymbol"), "ESZ6");
  // `orderKind` 1 in Order() goes out as a SELL.
  EXPECT_EQ(Field(placed, "action"), "SELL");
  EXPECT_EQ(Field(placed, "type"), "LMT");
  EXPECT_EQ(Field(placed, "sectype"), "FUT");
  EXPECT_EQ(Field(placed, "tif"), "GTD");
  EXPECT_EQ(Field(placed, "quantity"), "100");
  EXPECT_EQ(Field(placed, "price"), "1400.25");
  EXPECT_EQ(Field(placed, "orderref"), "ref\tone");
  // An empty aux goes out as 0.
  EXPECT_EQ(Field(placed, "aux"), "0");
  // The first message on the connection is HELLO with 643.
  EXPECT_EQ(station.Received().front(), (std::vector<std::string>{"HELLO", "643"}));
}

TEST_F(Trading, AuxGoesToStrikeForOptionsAndAuxStrikeLeavesBothZero) {
  FakeStation station([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] == "PLACE") s.Line({"STATUS", m[1], "1", "0", "1", "presub", "0"});
  });
  Point(station);
  struct Case {
    const char16_t *sec, *aux;
    const char *strike, *auxPrice;
  } cases[] = {{u"OPT", u"95.5", "95.5", "0"}, {u"STK", u"2.5", "0", "2.5"}, {u"OPT", u"Aux/Strike", "0", "0"}};
  for (const Case& c : cases) {
    PlaceOrderArgs a = Order();
    a.securityType = c.sec;
    a.aux = c.aux;
    // A four-digit expiry has no month code, so the local symbol is just the symbol.
    a.expiry = u"2006";
    std::u16string err, status;
    // Each pass reuses the same station connection setup; `received.back()` is the PLACE of this
    // pass, since the status reply adds nothing to the station's list.
    ASSERT_GT(PlaceOrder(a, err, status), 0) << rtl::Utf16ToUtf8(err);
    auto received = station.Received();
    const auto& placed = received.back();
    EXPECT_EQ(Field(placed, "strike"), c.strike);
    EXPECT_EQ(Field(placed, "aux"), c.auxPrice);
    EXPECT_EQ(Field(placed, "localsymbol"), "ES");
  }
}

TEST_F(Trading, WorkstationErrorsFailTheCall) {
  // An error on connecting ends the connection wait at once.
  FakeStation refusing(
      [](FakeStation& s, const std::vector<std::string>& m) {
        // With the greeting off, this ERROR is all the client ever gets after HELLO, and it must
        // end the wait for READY at once.
        if (m[0] == "HELLO") s.Line({"ERROR", "-1", "502", "Couldn't connect to TWS"});
      },
      false);
  Point(refusing);
  std::u16string err, status;
  EXPECT_EQ(PlaceOrder(Order(), err, status), -1);
  EXPECT_EQ(err, u"-1 502 Couldn't connect to TWS");

  FakeStation rejecting([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] == "PLACE") {
      s.Line({"ERROR", m[1], "2106", "HMDS data farm connection is OK"});
      // Of the 103 and 200 errors that follow the 2106 notice, the call reports the 200, the last
      // one sent.
      s.Line({"ERROR", m[1], "103", "Duplicate order id"});
      s.Line({"ERROR", m[1], "200", "No security definition has been found"});
    }
  });
  Point(rejecting);
  err.clear();
  EXPECT_EQ(PlaceOrder(Order(), err, status), -1);
  EXPECT_EQ(err, u"7 200 No security definition has been found");
}

TEST_F(Trading, WithoutAWorkstationTheCallFailsWithTheReason) {
  uint16_t port = 0;
  // Binding and then closing the socket yields a loopback port with nothing listening, so the
  // connection is refused.
  int closed = BoundLoopbackSocket(SOCK_STREAM, port);
  ::close(closed);
  ScopedEnv nowhere("CORVANTA_TWS_PORT", std::to_string(port));
  std::u16string err, status;
  EXPECT_EQ(PlaceOrder(Order(), err, status), -1);
  // The connection failure is noted, then cleared with the text before the
  // order goes out; what stays is why the order could not be sent.
  EXPECT_EQ(err, W("-1 504 Not connected to the workstation at 127.0.0.1:" + std::to_string(port)));
}

TEST_F(Trading, UntransmittedOrderWithoutStatusReturnsAfterAboutASecond) {
  FakeStation station([](FakeStation&, const std::vector<std::string>&) {});
  Point(station);
  PlaceOrderArgs a = Order();
  a.transmit = false;
  std::u16string err, status = u"stale";
  auto start = std::chrono::steady_clock::now();
  // Without `transmit`, the call returns the order id after about a second with no status, and
  // clears the "stale" text it was given.
  EXPECT_EQ(PlaceOrder(a, err, status), 7);
  EXPECT_GE(Seconds(start), 1.0);
  EXPECT_EQ(status, u"");
  EXPECT_EQ(err, u"");
}

TEST_F(Trading, GetOrdersJoinsEachExecutionWithTheDelimiter) {
  FakeStation station([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] != "EXECS") return;
    // `origin` 0 is shown as Customer and 1 as Firm; a missing `transmit` or `hidden` reads as
    // False.
    s.Line({"EXEC", "tempid=3", "action=BUY", "type=LMT", "sectype=STK", "symbol=IBM", "quantity=10",
            "x.account=DU1", "x.price=80.5", "x.id=e1", "x.side=BUY", "x.shares=10", "x.permid=31", "origin=0",
            "transmit=1", "tif=DAY"});
    s.Line({"EXEC", "tempid=4", "action=SELL", "type=MKT", "sectype=STK", "symbol=MSFT", "quantity=5",
            "x.account=DU1", "x.price=25", "x.id=e2", "x.side=SELL", "x.shares=5", "x.permid=41", "origin=1",
            "hidden=1", "tif=GTC"});
    // The same execution reported again is not a second order.
    s.Line({"EXEC", "tempid=3", "symbol=IBM", "x.id=e3", "x.account=DU1", "x.price=81", "x.side=BUY"});
  });
  Point(station);
  std::u16string outs[kOrderOutputs], err;
  std::array<std::u16string*, kOrderOutputs> ptrs;
  for (size_t i = 0; i < kOrderOutputs; ++i) ptrs[i] = &outs[i];
  ASSERT_TRUE(GetOrders(u"STK", u";", ptrs, err)) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(outs[0], u"3;3;4");         // TempID
  EXPECT_EQ(outs[2], u"BUY;BUY;SELL");  // Action
  EXPECT_EQ(outs[11], u"Customer;Customer;Firm");
  EXPECT_EQ(outs[12], u"LMT;LMT;MKT");
  EXPECT_EQ(outs[14], u"80.5;81;25");  // Price, from the execution
  EXPECT_EQ(outs[18], u"IBM;IBM;MSFT");
  EXPECT_EQ(outs[19], u"DAY;DAY;GTC");
  EXPECT_EQ(outs[20], u"True;True;False");
  EXPECT_EQ(outs[27], u"False;False;True");  // Hidden
  EXPECT_EQ(outs[29], u"e1;e3;e2");
  EXPECT_EQ(outs[32], u"10;0;5");  // Volume
  auto received = station.Received();
  // The request names the security type it was given.
  EXPECT_EQ(received.back(), (std::vector<std::string>{"EXECS", "STK"}));
}

TEST_F(Trading, MarketDataCompleteAndIncompleteSnapshots) {
  FakeStation full([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] != "MKTDATA") return;
    // Code 2119 is a notice, so it does not fail the call, and `err` ends up cleared from "stale".
    s.Line({"ERROR", "500", "2119", "Market data farm is connecting"});
    // Price tick types 1, 2 and 4 fill bid, ask and last; size types 0, 3, 5 and 8 fill bid size,
    // ask size, last size and volume.
    for (auto [type, price] : {std::pair{"1", "10.5"}, {"2", "10.75"}, {"4", "10.6"}})
      s.Line({"TICKPRICE", m[1], type, price});
    for (auto [type, size] : {std::pair{"0", "100"}, {"3", "200"}, {"5", "300"}, {"8", "123456"}})
      s.Line({"TICKSIZE", m[1], type, size});
  });
  Point(full);
  std::u16string err = u"stale";
  MarketData m;
  ASSERT_TRUE(GetMarketData(u"STK", u"IBM", u"SMART", u"", u"1", u"0", u"", u"USD", err, m))
      << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(err, u"");
  EXPECT_DOUBLE_EQ(m.bid, 10.5);
  EXPECT_DOUBLE_EQ(m.ask, 10.75);
  EXPECT_DOUBLE_EQ(m.last, 10.6);
  EXPECT_EQ(m.bidSize, 100);
  EXPECT_EQ(m.askSize, 200);
  EXPECT_EQ(m.lastSize, 300);
  EXPECT_EQ(m.volume, 123456);
  // The cancel is the call's last word: the station may read it after the
  // call has returned.
  bool cancelled = false;
  // Polls up to 200 times, 10 ms apart (about 2 s), for the CANCELMKT that may arrive after the
  // call returns.
  for (int tries = 0; !cancelled && tries < 200; ++tries) {
    if (tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto& r : full.Received()) cancelled |= r[0] == "CANCELMKT" && r[1] == "500";
  }
  EXPECT_TRUE(cancelled);
  for (auto& r : full.Received())
    if (r[0] == "MKTDATA") {
      EXPECT_EQ(Field(r, "localsymbol"), "IBM");
      // The request and its cancel use the same ticker id, 500.
      EXPECT_EQ(r[1], "500");
    }

  FakeStation partial([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] != "MKTDATA") return;
    s.Line({"TICKPRICE", m[1], "1", "10.5"});
    s.Line({"TICKPRICE", m[1], "2", "10.75"});
  });
  Point(partial);
  auto start = std::chrono::steady_clock::now();
  MarketData none;
  // With only bid and ask ever sent, the snapshot never completes. The call waits at least 10 s
  // and then fails with an empty `err`.
  EXPECT_FALSE(GetMarketData(u"STK", u"IBM", u"SMART", u"200612", u"1", u"0", u"", u"USD", err, none));
  EXPECT_GE(Seconds(start), 10.0);
  EXPECT_EQ(err, u"");
  for (auto& r : partial.Received())
    if (r[0] == "MKTDATA") {
      // With an expiry given for a stock, the request carries an empty local symbol.
      EXPECT_EQ(Field(r, "localsymbol"), "");
    }
}

TEST_F(Trading, HostileWorkstationIsCutOff) {
  // A line without end is refused once it passes the limit.
  FakeStation flooding([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] != "PLACE") return;
    std::string block(8192, 'x');
    // Sends more than `kMaxLine` bytes plus one block without any newline. The `stop_` check lets
    // the destructor end the loop.
    for (size_t sent = 0; sent <= TradingSocket::kMaxLine + block.size() && !s.stop_; sent += block.size())
      s.Send(block);
  });
  Point(flooding);
  std::u16string err, status;
  EXPECT_EQ(PlaceOrder(Order(), err, status), -1);
  EXPECT_NE(err.find(u"longer than 65536 bytes"), std::u16string::npos) << rtl::Utf16ToUtf8(err);

  // One that never greets, or keeps executions coming, meets the deadline.
  ScopedEnv deadline("CORVANTA_TWS_DEADLINE_MS", "1500");
  FakeStation silent([](FakeStation&, const std::vector<std::string>&) {}, false);
  Point(silent);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PlaceOrder(Order(), err, status), -1);
  EXPECT_LT(Seconds(start), 10.0);
  EXPECT_EQ(err, u"The workstation did not answer within 1 seconds");

  FakeStation dripping([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] != "EXECS") return;
    for (int i = 0; i < 100 && !s.stop_; ++i) {
      s.Line({"EXEC", "tempid=" + std::to_string(i), "x.id=e"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  Point(dripping);
  std::u16string outs[kOrderOutputs];
  std::array<std::u16string*, kOrderOutputs> ptrs;
  for (size_t i = 0; i < kOrderOutputs; ++i) ptrs[i] = &outs[i];
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(GetOrders(u"ALL", u",", ptrs, err));
  EXPECT_LT(Seconds(start), 8.0);
  EXPECT_EQ(err, u"The workstation did not answer within 1 seconds");
}

TEST_F(Trading, AFloodThatNeverEndsMeetsTheDeadlineInBoundedMemory) {
  // Ticks that never make a full snapshot end at the deadline, holding none
  // of them; executions that never stop (one order's) end at their bound.
  const struct {
    const char* request;
    std::vector<std::string> flood;
    const char* deadline_ms;
    double within_seconds;
    const char16_t* err;
  } cases[] = {
      {"MKTDATA", {"TICKPRICE", "500", "1", "10.5"}, "2000", 5.0,
       u"The workstation did not answer within 2 seconds"},
      // The bound must be what ends it, so the deadline is far enough away
      // that a slow machine (or a sanitizer build) still reaches the bound.
      {"EXECS", {"EXEC", "tempid=1", "x.id=e"}, "20000", 20.0,
       u"-1 510 The workstation reported more than 100000 executions"},
  };
  // Each case runs in a Bounded child, so a flood that never stops or grows without limit fails
  // the test instead of hanging or exhausting the machine.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Bounded(30,
                      [&] {
                        // The deadline is set inside the child, so it applies to this call and to
                        // nothing that runs after.
                        ScopedEnv deadline("CORVANTA_TWS_DEADLINE_MS", c.deadline_ms);
                        FakeStation station([&](FakeStation& s, const std::vector<std::string>& m) {
                          if (m[0] == c.request) s.Flood(c.flood);
                        });
                        Point(station);
                        std::u16string err, outs[kOrderOutputs];
                        MarketData data;
                        // The peak is reset after the station is up and just before the call, so
                        // GrowthBytes counts only what the flood makes the call hold.
                        PeakMemory memory;
                        auto start = std::chrono::steady_clock::now();
                        bool ok = std::string(c.request) == "EXECS"
                                      ? GetOrders(u"ALL", u",", Outputs(outs), err)
                                      : GetMarketData(u"STK", u"IBM", u"SMART", u"", u"1", u"0", u"", u"USD", err, data);
                        EXPECT_FALSE(ok);
                        EXPECT_LT(Seconds(start), c.within_seconds);
                        EXPECT_LT(memory.GrowthBytes(), kFloodMemoryBound);
                        EXPECT_EQ(err, c.err);
                      }),
              0);
  }
}

TEST_F(Trading, ConnectAttemptsStayWithinTheDeadline) {
  // A listener whose queue is full takes no connection: every attempt waits
  // until it gives up.
  uint16_t port = 0;
  int listener = BoundLoopbackSocket(SOCK_STREAM, port);
  // A backlog of 0 plus the three pending connects below fill the queue, so further connection
  // attempts to this port hang.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, so each connect returns at once instead of blocking the test.
    queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ConnectLoopback(queued.back(), port);
  }
  ScopedEnv nowhere("CORVANTA_TWS_PORT", std::to_string(port));
  EXPECT_EQ(Bounded(40,
                    [&] {
                      ScopedEnv deadline("CORVANTA_TWS_DEADLINE_MS", "2500");
                      std::u16string err, status;
                      auto start = std::chrono::steady_clock::now();
                      EXPECT_EQ(PlaceOrder(Order(), err, status), -1);
                      // With a 2.5 s deadline, all connection attempts together must finish in
                      // under 5 s.
                      EXPECT_LT(Seconds(start), 5.0);
                      EXPECT_NE(err, u"");
                      EXPECT_EQ(status, u"");
                    }),
            0);
  for (int fd : queued) ::close(fd);
  ::close(listener);
}

TEST_F(Trading, ABurstOfStatusesEndsWithTheFirstAnswer) {
  EXPECT_EQ(Bounded(60,
                    [&] {
                      ScopedEnv deadline("CORVANTA_TWS_DEADLINE_MS", "4000");
                      FakeStation station([](FakeStation& s, const std::vector<std::string>& m) {
                        if (m[0] != "PLACE") return;
                        // Up to 2000 statuses arrive at once. The call must take the first (pId
                        // 100) and return without reading the rest.
                        for (int i = 0; i < 2000 && !s.stop_; ++i)
                          s.Line({"STATUS", m[1], std::to_string(100 + i), "0", "1", "presub", "0"});
                      });
                      Point(station);
                      std::u16string err, status;
                      auto start = std::chrono::steady_clock::now();
                      EXPECT_EQ(PlaceOrder(Order(), err, status), 7);
                      EXPECT_LT(Seconds(start), 4.0);
                      EXPECT_EQ(err, u"");
                      EXPECT_EQ(status, u"tId=7 pId=100 f=0 r=1 stat=presub p=0");
                    }),
            0);
}

TEST_F(Trading, ANumberThatDoesNotReadFailsTheCall) {
  const struct {
    // The values are too large for a double, not a number, trailing garbage, infinite, too large
    // for a signed 64-bit integer, and empty.
    const char *kind, *type, *value;
  } cases[] = {{"TICKPRICE", "1", "1e999"},   {"TICKPRICE", "2", "nan"},
               {"TICKPRICE", "4", "12abc"},   {"TICKPRICE", "1", "inf"},
               {"TICKSIZE", "0", "12345678901234567890"}, {"TICKSIZE", "8", "12abc"},
               {"TICKSIZE", "3", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.value);
    FakeStation station([&](FakeStation& s, const std::vector<std::string>& m) {
      if (m[0] != "MKTDATA") return;
      for (auto [type, price] : {std::pair{"1", "10.5"}, {"2", "10.75"}, {"4", "10.6"}})
        s.Line({"TICKPRICE", m[1], type, std::string(c.kind) == "TICKPRICE" && std::string(c.type) == type ? c.value : price});
      for (auto [type, size] : {std::pair{"0", "100"}, {"3", "200"}, {"5", "300"}, {"8", "123456"}})
        s.Line({"TICKSIZE", m[1], type, std::string(c.kind) == "TICKSIZE" && std::string(c.type) == type ? c.value : size});
    });
    Point(station);
    std::u16string err;
    MarketData data;
    // The -1 sentinel checks that a failed call leaves the result untouched.
    data.bid = -1;
    EXPECT_FALSE(GetMarketData(u"STK", u"IBM", u"SMART", u"", u"1", u"0", u"", u"USD", err, data));
    EXPECT_EQ(err, W("-1 510 The workstation sent " + std::string(c.kind) + " with \"" + c.value +
                     "\" where a number belongs"));
    EXPECT_EQ(data.bid, -1);
  }

  FakeStation status([](FakeStation& s, const std::vector<std::string>& m) {
    // A status with a price that does not read fails PlaceOrder and leaves the status empty.
    if (m[0] == "PLACE") s.Line({"STATUS", m[1], "991", "40", "60", "filld", "nan"});
  });
  Point(status);
  std::u16string err, orderStatus;
  EXPECT_EQ(PlaceOrder(Order(), err, orderStatus), -1);
  EXPECT_EQ(err, u"-1 510 The workstation sent STATUS with \"nan\" where a number belongs");
  EXPECT_EQ(orderStatus, u"");
}

TEST_F(Trading, GetOrdersFitsAShortDeadlineAndEndsPastTheOrderBound) {
  ScopedEnv deadline("CORVANTA_TWS_DEADLINE_MS", "3000");
  FakeStation two([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] != "EXECS") return;
    s.Line({"EXEC", "tempid=3", "symbol=IBM", "x.id=e1", "x.price=80.5"});
    s.Line({"EXEC", "tempid=4", "symbol=MSFT", "x.id=e2", "x.price=25"});
  });
  Point(two);
  std::u16string outs[kOrderOutputs], err;
  ASSERT_TRUE(GetOrders(u"STK", u";", Outputs(outs), err)) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(outs[0], u"3;4");
  EXPECT_EQ(outs[14], u"80.5;25");
  EXPECT_EQ(err, u"");

  FakeStation many([](FakeStation& s, const std::vector<std::string>& m) {
    if (m[0] != "EXECS") return;
    std::string block;
    // The loop runs from 0 up to `kMaxOrders` inclusive, which is one order more than the bound,
    // and all of them go out in a single send.
    for (size_t i = 0; i <= TradingSocket::kMaxOrders; ++i)
      block += "EXEC\ttempid=" + std::to_string(i) + "\tx.id=e" + std::to_string(i) + "\n";
    s.Send(block);
  });
  Point(many);
  std::u16string more[kOrderOutputs];
  EXPECT_FALSE(GetOrders(u"ALL", u",", Outputs(more), err));
  EXPECT_EQ(err, u"-1 510 The workstation reported more than 10000 orders");
  // When the bound is passed, no output is filled at all.
  EXPECT_EQ(more[0], u"");
}
