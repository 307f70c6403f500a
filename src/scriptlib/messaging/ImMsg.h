// Instant-message senders for scripts: each call signs in, sends one
// message, signs out, and reports success or why it failed.
//
// The four socket messengers talk to a messenger server through one small
// line protocol over TLS (the server's certificate and name checked; CRLF
// lines, TAB-separated fields escaped as in the trading client's wire
// form):
//   LOGIN <service> <user> <password> <invisible 0|1>  -> OK | ERR <code> <text>
//   BUDDIES -> BUDDY <id> ... END;  ADD <id> <group> -> OK;  STATUS <n> -> OK
//   SEND <to> <text> -> OK | ERR <code> <text>;  LOGOUT
// Each exchange is bounded (line length, number of buddies) and the whole
// call by CORVANTA_IM_DEADLINE_MS (default 60000). The MSN and AIM servers
// come from CORVANTA_MSN_SERVER and CORVANTA_AIM_SERVER ("host:port"); no
// server is built in, since the services the senders were made for have
// closed.
#pragma once

#include "scriptlib/ScriptFunction.h"

#include <span>
#include <string>

namespace scriptlib {

struct ImProxy {
  bool use = false;
  std::string host;
  int32_t port = 0;
  std::string type;
  bool auth = false;
  std::string user, password;
  bool resolve = true;
};

bool SendICQMessage(int32_t uin, const std::string& password, const std::string& server, int32_t port,
                    const ImProxy& proxy, int32_t toUin, const std::string& mess, std::string& res);
bool SendYahooMessage(const std::string& host, int32_t port, const std::string& user, const std::string& password,
                      const ImProxy& proxy, bool notVisible, const std::string& toBuddy, const std::string& mess,
                      std::string& res);
bool SendMsnMessage(const std::string& user, const std::string& password, const ImProxy& proxy,
                    const std::string& toBuddy, const std::string& mess, std::string& res);
bool SendAimMessage(const std::string& user, const std::string& password, const ImProxy& proxy,
                    const std::string& toBuddy, const std::string& mess, std::string& res);
bool SendSkypeMessage(const std::string& toBuddy, const std::string& mess, std::string& res);

// Puts the proxy settings on a messenger's socket.
void ApplyImProxy(class TTCPBlockSocket& sock, const ImProxy& proxy);

std::span<const ScriptFunction> MessengerFunctions();

}  // namespace scriptlib
