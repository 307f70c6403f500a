// What every socket user of the library shares: name resolution, the end
// of a connect, the broken-pipe guard around TLS writes, and the client
// side of TLS with the peer's certificate checked.
#pragma once

#include <netdb.h>
#include <openssl/ssl.h>

#include <string>

namespace scriptlib::net {

struct AddrInfo {
  addrinfo* list = nullptr;
  AddrInfo() = default;
  AddrInfo(const AddrInfo&) = delete;
  AddrInfo& operator=(const AddrInfo&) = delete;
  ~AddrInfo() {
    if (list) ::freeaddrinfo(list);
  }
};

// getaddrinfo's code (0 on success); an empty port asks for none.
int Resolve(const std::string& host, const std::string& port, int family, int socktype, AddrInfo& out);

// An integer socket option of `fd`; 0 when there is no socket or it cannot
// be read.
int IntOption(int fd, int level, int name);

// Waits for the end of a non-blocking connect; 0 or the errno it ended with.
int FinishConnect(int fd, int timeoutMs);

// A write to a peer that has gone must fail, not end the process; TLS
// writes go through the library, which cannot pass MSG_NOSIGNAL, so the
// signal is held for the call and a pending one taken back.
class PipeSignalHeld {
 public:
  PipeSignalHeld();
  ~PipeSignalHeld();
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t old_{};
  sigset_t pendingBefore_{};
};

// The library's oldest queued error as text (clearing the queue).
std::string TlsErrorText();

// Asks the handshake of `ssl` to check that the peer's certificate names
// `host` (a name, or an IP address matched against the certificate's
// addresses) and sends the name for servers that host several.
void ExpectPeerName(SSL* ssl, const std::string& host);

}  // namespace scriptlib::net
