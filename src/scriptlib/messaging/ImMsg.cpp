#include "scriptlib/messaging/ImMsg.h"

#include "platform/Deadline.h"
#include "platform/MainThreadQueue.h"
#include "rtl/Clock.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "scriptlib/messaging/TradingSocket.h"
#include "scriptlib/net/BlockSocket.h"
// Last: the X11 headers define names the socket header uses.
#include "scriptlib/messaging/SkypeControl.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace scriptlib {

void ApplyImProxy(TTCPBlockSocket& sock, const ImProxy& proxy) {
  if (!proxy.use || proxy.type.empty()) return;
  std::string type = proxy.type;
  type.erase(0, type.find_first_not_of(' '));
  type.erase(type.find_last_not_of(' ') + 1);
  const std::string port = std::to_string(proxy.port);
  if (type == "HTTP" || type == "HTTPS") {
    sock.HTTPTunnelIP = proxy.host;
    sock.HTTPTunnelPort = port;
    if (proxy.auth) sock.HTTPTunnelUser = proxy.user, sock.HTTPTunnelPass = proxy.password;
    return;
  }
  // SOCKS 5 is the clients' own type when another text is given.
  sock.SocksIP = proxy.host;
  sock.SocksPort = port;
  sock.SocksType = type == "SOCKS4" ? ST_Socks4 : ST_Socks5;
  sock.SocksResolver = proxy.resolve;
  if (proxy.auth) sock.SocksUsername = proxy.user, sock.SocksPassword = proxy.password;
}

namespace {

constexpr size_t kMaxLine = 8192;
constexpr size_t kMaxBuddies = 10000;

unsigned DeadlineMs() {
  const char* v = std::getenv("CORVANTA_IM_DEADLINE_MS");
  int32_t ms = v ? rtl::StrToIntDef(std::string_view(v), 60000) : 60000;
  return ms > 0 ? unsigned(ms) : 60000;
}

void Pump(unsigned sleepMs) {
  rtl::SystemClock().SleepMs(sleepMs);
  platform::MainQueue().ProcessMessages();
}

// The sign-in state and the last error text of one call.
struct TIMDummy {
  uint8_t state = 0;  // 0 waiting, 1 signed in, 2 failed
  std::string text;
};

// One signed-in session with a messenger server.
class ImSession {
 public:
  struct Reply {
    bool ok = false;
    int32_t code = 0;
    std::string text;
  };

  explicit ImSession(const ImProxy& proxy) : deadline_(platform::Deadline::In(DeadlineMs())) {
    ApplyImProxy(sock_, proxy);
    sock_.MaxLineLength = int32_t(kMaxLine);
  }
  ~ImSession() { sock_.CloseSocket(); }

  // False with the socket's error number and text. The sign-in carries
  // the password, so the conversation is always encrypted, with the
  // server's certificate and name checked against the system's roots.
  bool Open(const std::string& host, const std::string& port, Reply& failure) {
    sock_.SetTimeout(int32_t(Remaining()));
    sock_.Connect(host, port);
    if (sock_.LastError() == 0) sock_.SSLDoConnect();
    if (sock_.LastError() == 0) return true;
    failure = Failure();
    return false;
  }

  Reply Request(const std::vector<std::string>& fields) {
    Write(fields);
    std::vector<std::string> answer;
    if (!Read(answer)) return failed_;
    if (answer[0] == "OK") return {true, 0, ""};
    if (answer[0] == "ERR")
      return {false, rtl::StrToIntDef(std::string_view(answer.size() > 1 ? answer[1] : ""), 0),
              answer.size() > 2 ? answer[2] : ""};
    return Unexpected();
  }

  // The buddy list. A list the server would not give whole leaves the
  // conversation out of step, so it ends the call.
  Reply Buddies(std::vector<std::string>& out) {
    Write({"BUDDIES"});
    std::vector<std::string> answer;
    while (Read(answer)) {
      if (answer[0] == "END") return {true, 0, ""};
      if (answer[0] != "BUDDY" || answer.size() < 2) return Unexpected();
      if (out.size() >= kMaxBuddies)
        return {false, sockerr::WSAEPROTOCOL,
                "The server sent more than " + std::to_string(kMaxBuddies) + " buddies"};
      out.push_back(answer[1]);
    }
    return failed_;
  }

  void SignOut() {
    if (sock_.Handle() >= 0) Write({"LOGOUT"});
  }

 private:
  // At least 1: a time-out of 0 would wait without end.
  unsigned Remaining() const { return unsigned(std::max<uint64_t>(1, deadline_.LeftMs().value_or(1))); }
  // What the socket's last error means for the caller. A read that timed
  // out inside TLS is a TLS error to the socket, so the deadline decides.
  Reply Failure() {
    const int error = sock_.LastError();
    if (error == sockerr::WSAETIMEDOUT || Remaining() <= 1)
      return {false, sockerr::WSAETIMEDOUT, "The server did not answer in time"};
    if (error == sockerr::WSAENOBUFS)
      return {false, error, "The server sent a line longer than " + std::to_string(kMaxLine) + " bytes"};
    if (error == sockerr::WSAESSL) return {false, error, "TLS: " + sock_.SSL()->LastErrorDesc()};
    return {false, error, sock_.LastErrorDesc()};
  }
  static Reply Unexpected() { return {false, sockerr::WSAEPROTOCOL, "The server sent an unexpected answer"}; }
  void Write(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + EscapeTradingField(fields[i]);
    sock_.SendString(line + "\r\n");
  }
  bool Read(std::vector<std::string>& fields) {
    std::string line = sock_.RecvTerminated(int32_t(Remaining()), "\r\n");
    if (sock_.LastError() != 0) {
      failed_ = Failure();
      return false;
    }
    fields.clear();
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(UnescapeTradingField(line.substr(start, tab == std::string::npos ? tab : tab - start)));
      if (tab == std::string::npos) return true;
      start = tab + 1;
    }
  }

  TTCPBlockSocket sock_;
  const platform::Deadline deadline_;
  Reply failed_;
};

// A message as the clients take it: widened from the 8-bit text, sent as UTF-8.
std::string WireText(const std::string& mess) { return rtl::Utf16ToUtf8(rtl::AnsiToWide(mess)); }

const char* const kIcqErrorKinds[] = {"ERR_SOCKET",   "ERR_INTERNAL",    "ERR_WARNING", "ERR_PROXY",
                                      "ERR_PROTOCOL", "ERR_CONNTIMEOUT", "ERR_LOGIN",   "ERR_LOGIN_BAD_UINORPASSW"};

// The server's own error codes are the kinds; a failure of the connection
// itself is a socket error or, when the server was silent, a time-out.
std::string IcqError(const ImSession::Reply& r) {
  int kind = r.code == sockerr::WSAETIMEDOUT ? 5 : r.code >= 10000 ? 0 : r.code >= 0 && r.code < 8 ? r.code : 1;
  return std::string("Error ") + kIcqErrorKinds[kind] + ": " + r.text;
}

// The Yahoo, MSN and AIM clients report an error by its code; its text is
// kept so a failed sign-in says why.
std::string CodeError(const ImSession::Reply& r) {
  return "Error code " + std::to_string(r.code) + (r.text.empty() ? "" : ": " + r.text);
}

bool SplitServer(const char* variable, const char* service, std::string& host, std::string& port, std::string& res) {
  const char* v = std::getenv(variable);
  std::string server = v ? v : "";
  size_t colon = server.rfind(':');
  if (server.empty() || colon == std::string::npos || colon == 0) {
    res = std::string("Error: no ") + service + " server is set (" + variable +
          "); the service's own servers have closed";
    return false;
  }
  host = server.substr(0, colon);
  port = server.substr(colon + 1);
  return true;
}

// Sign-in common to Yahoo, MSN and AIM: the sink's state afterwards.
void SignIn(ImSession& session, const std::string& host, const std::string& port, const char* service,
            const std::string& user, const std::string& password, bool invisible, TIMDummy& sink) {
  ImSession::Reply r;
  if (!session.Open(host, port, r)) {
    sink = {2, CodeError(r)};
    return;
  }
  r = session.Request({"LOGIN", service, user, password, invisible ? "1" : "0"});
  sink = r.ok ? TIMDummy{1, ""} : TIMDummy{2, CodeError(r)};
}

// Adds the buddy to the contact list unless the list holds it already;
// `added` says whether it was added.
ImSession::Reply AddMissingBuddy(ImSession& session, const std::string& buddy, const std::string& group,
                                 bool& added) {
  std::vector<std::string> buddies;
  ImSession::Reply r = session.Buddies(buddies);
  added = r.ok && std::find(buddies.begin(), buddies.end(), buddy) == buddies.end();
  if (added) r = session.Request({"ADD", buddy, group});
  return r;
}

// Signs out whatever came of the steps before, and turns a refused step
// into the script's error text.
bool SignOutAfter(ImSession& session, const ImSession::Reply& r, std::string& res) {
  session.SignOut();
  if (!r.ok) {
    res = CodeError(r);
    return false;
  }
  return true;
}

}  // namespace

bool SendICQMessage(int32_t uin, const std::string& password, const std::string& server, int32_t port,
                    const ImProxy& proxy, int32_t toUin, const std::string& mess, std::string& res) {
  if (server.empty()) {
    res = "Error ERR_SOCKET: no ICQ server is given; the service's own servers have closed";
    return false;
  }
  ImSession session(proxy);
  TIMDummy sink;
  ImSession::Reply r;
  if (!session.Open(server, std::to_string(port), r)) {
    sink = {2, IcqError(r)};
  } else {
    r = session.Request({"LOGIN", "ICQ", std::to_string(uin), password, "0"});
    sink = r.ok ? TIMDummy{1, ""} : TIMDummy{2, IcqError(r)};
  }
  if (sink.state == 2) {
    res = sink.text;
    return false;
  }
  const std::string remembered = sink.text;
  r = session.Request({"SEND", std::to_string(toUin), mess});
  if (!r.ok) sink = {2, IcqError(r)};
  Pump(50);
  bool ok = true;
  if (remembered.empty() && !sink.text.empty()) {
    res = sink.text;
    ok = false;
  }
  session.Request({"STATUS", "-1"});
  session.SignOut();
  return ok;
}

bool SendYahooMessage(const std::string& host, int32_t port, const std::string& user, const std::string& password,
                      const ImProxy& proxy, bool notVisible, const std::string& toBuddy, const std::string& mess,
                      std::string& res) {
  if (host.empty()) {
    res = "Error: no Yahoo server is given; the service's own servers have closed";
    return false;
  }
  ImSession session(proxy);
  TIMDummy sink;
  SignIn(session, host, std::to_string(port), "YAHOO", user, password, notVisible, sink);
  if (sink.state != 1) {
    res = sink.text;
    return false;
  }
  bool added = false;
  ImSession::Reply r = AddMissingBuddy(session, toBuddy, "Friends", added);
  if (r.ok) r = session.Request({"SEND", toBuddy, WireText(mess)});
  return SignOutAfter(session, r, res);
}

bool SendMsnMessage(const std::string& user, const std::string& password, const ImProxy& proxy,
                    const std::string& toBuddy, const std::string& mess, std::string& res) {
  std::string host, port;
  if (!SplitServer("CORVANTA_MSN_SERVER", "MSN", host, port, res)) return false;
  ImSession session(proxy);
  TIMDummy sink;
  SignIn(session, host, port, "MSN", user, password, false, sink);
  if (sink.state != 1) {
    res = sink.text;
    return false;
  }
  ImSession::Reply r = session.Request({"STATUS", "0"});
  bool added = false;
  if (r.ok) r = AddMissingBuddy(session, toBuddy, "", added);
  if (r.ok) r = session.Request({"SEND", toBuddy, WireText(mess)});
  return SignOutAfter(session, r, res);
}

bool SendAimMessage(const std::string& user, const std::string& password, const ImProxy& proxy,
                    const std::string& toBuddy, const std::string& mess, std::string& res) {
  std::string host, port;
  if (!SplitServer("CORVANTA_AIM_SERVER", "AIM", host, port, res)) return false;
  ImSession session(proxy);
  TIMDummy sink;
  SignIn(session, host, port, "AIM", user, password, false, sink);
  if (sink.state != 1) {
    res = sink.text;
    return false;
  }
  ImSession::Reply r = session.Request({"STATUS", "1"});
  bool added = false;
  if (r.ok) r = AddMissingBuddy(session, toBuddy, "", added);
  // A buddy just added is not reachable at once.
  for (int i = 0; added && r.ok && i < 20; ++i) Pump(50);
  if (r.ok) {
    r = session.Request({"SEND", toBuddy, WireText(mess)});
    platform::MainQueue().ProcessMessages();
    Pump(100);
  }
  return SignOutAfter(session, r, res);
}

bool SendSkypeMessage(const std::string& toBuddy, const std::string& mess, std::string& res) {
  const std::string text = WireText(mess);
  // The client takes a command of kMaxText bytes at most: a longer one is
  // refused before anything is sent, saying so.
  const size_t length = TSkypeControl::IMCommand(toBuddy, text).size();
  if (length > TSkypeControl::kMaxText) {
    res = "Error: the message is too long for the Skype client (" + std::to_string(length) +
          " bytes with the recipient, at most " + std::to_string(TSkypeControl::kMaxText) + ")";
    return false;
  }
  TSkypeControl skype;
  TIMDummy sink;
  if (!skype.Hooked()) {
    res = "Error: no X display to reach the Skype client on";
    return false;
  }
  skype.IdentName = "Corvanta";
  skype.OnError = [&](int code, const std::string& description) {
    sink = {2, "Error " + std::to_string(code) + ": " + description};
  };
  skype.OnAPINotAvailable = [&] { sink = {2, "Error: User is not logged in"}; };
  skype.OnAPIAvailable = [&] { sink.state = 1; };
  skype.OnAttachRefused = [&] { sink = {2, "Error: Skype attach refused"}; };
  skype.OnAttachSuccess = [&] { sink.state = 1; };
  skype.Attach(4);
  platform::MainQueue().ProcessMessages();
  const platform::Deadline deadline = platform::Deadline::In(DeadlineMs());
  while (sink.state == 0) {
    if (deadline.Passed()) {
      sink = {2, "Error: no Skype client answered"};
      break;
    }
    Pump(50);
  }
  if (sink.state == 2) {
    res = sink.text;
    return false;
  }
  // A client that only said it became available never attached: nothing
  // would reach it, so this is a failure, not a message sent.
  if (!skype.Attached()) {
    res = "Error: the Skype client became available but did not attach";
    return false;
  }
  const bool sent = skype.SendIM(toBuddy, text);
  skype.Disconnect();
  if (!sent) res = "Error: the Skype client did not take the message";
  return sent;
}

namespace {

using A = const std::string&;

std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"function SendYahooMessage(Host: string; Port: integer; UserName, Password, ProxyHost: string;  ProxyPort: "
       "integer; UseProxy, NotVisible: boolean; ToBuddy, Mess: string; var Res: string; ProxyType: string; "
       "ProxyAuth: boolean; ProxyUser, ProxyPassword: string): Boolean;",
       Native([](A host, int32_t port, A user, A password, A proxyHost, int32_t proxyPort, bool useProxy,
                 bool notVisible, A to, A mess, std::string& res, A proxyType, bool proxyAuth, A proxyUser,
                 A proxyPassword) {
         ImProxy p{useProxy, proxyHost, proxyPort, proxyType, proxyAuth, proxyUser, proxyPassword, true};
         return SendYahooMessage(host, port, user, password, p, notVisible, to, mess, res);
       })},
      {"function SendMsnMessage(UserName, Password, ProxyHost: string;  ProxyPort: integer; UseProxy: boolean; "
       "ToBuddy, Mess: string; var Res: string; ProxyType: string; ProxyAuth: boolean; ProxyUser, ProxyPassword: "
       "string): Boolean;",
       Native([](A user, A password, A proxyHost, int32_t proxyPort, bool useProxy, A to, A mess, std::string& res,
                 A proxyType, bool proxyAuth, A proxyUser, A proxyPassword) {
         ImProxy p{useProxy, proxyHost, proxyPort, proxyType, proxyAuth, proxyUser, proxyPassword, true};
         return SendMsnMessage(user, password, p, to, mess, res);
       })},
      {"function SendAimMessage(UserName, Password, ProxyHost: string;  ProxyPort: integer; UseProxy: boolean; "
       "ToBuddy, Mess: string; var Res: string; ProxyType: string; ProxyAuth: boolean; ProxyUser, ProxyPassword: "
       "string): Boolean;",
       Native([](A user, A password, A proxyHost, int32_t proxyPort, bool useProxy, A to, A mess, std::string& res,
                 A proxyType, bool proxyAuth, A proxyUser, A proxyPassword) {
         ImProxy p{useProxy, proxyHost, proxyPort, proxyType, proxyAuth, proxyUser, proxyPassword, true};
         return SendAimMessage(user, password, p, to, mess, res);
       })},
      {"function SendICQMessage(UIN: integer; Password, ICQServer: string; ICQPort: integer; ProxyHost: string; "
       "ProxyPort: integer; UseProxy: boolean; ToUIN: integer; Mess: string;  var Res: string; ProxyType: string; "
       "ProxyAuth: boolean; ProxyUser, ProxyPassword: string;  ProxyResolve: boolean): boolean;",
       Native([](int32_t uin, A password, A server, int32_t port, A proxyHost, int32_t proxyPort, bool useProxy,
                 int32_t toUin, A mess, std::string& res, A proxyType, bool proxyAuth, A proxyUser, A proxyPassword,
                 bool proxyResolve) {
         ImProxy p{useProxy, proxyHost, proxyPort, proxyType, proxyAuth, proxyUser, proxyPassword, proxyResolve};
         return SendICQMessage(uin, password, server, port, p, toUin, mess, res);
       })},
      {"function SendSkypeMessage(ToBuddy, Mess: string; var Res: string): boolean;",
       Native([](A to, A mess, std::string& res) { return SendSkypeMessage(to, mess, res); })},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> MessengerFunctions() { return Rows(); }

}  // namespace scriptlib
