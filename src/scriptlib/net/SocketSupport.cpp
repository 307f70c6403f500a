/*
 * Thin, mutually independent wrappers over system socket, signal and OpenSSL calls: address lookup
 * into an AddrInfo that frees its list, integer option reads, the wait that ends a non-blocking
 * connect, SIGPIPE holding, TLS error text and peer-name setup.
 */
#include "scriptlib/net/SocketSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace scriptlib::net {

int Resolve(const std::string& host, const std::string& port, int family, int socktype, AddrInfo& out) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  return ::getaddrinfo(host.c_str(), port.empty() ? nullptr : port.c_str(), &hints, &out.list);
}

int IntOption(int fd, int level, int name) {
  int v = 0;
  socklen_t len = sizeof v;
  if (fd < 0 || ::getsockopt(fd, level, name, &v, &len) != 0) return 0;
  return v;
}

int FinishConnect(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  int ready;
  // poll is retried after a signal. A timeout or poll failure reports ETIMEDOUT, and a ready
  // socket reports its SO_ERROR, which is 0 once connected.
  do ready = ::poll(&p, 1, timeoutMs);
  while (ready < 0 && errno == EINTR);
  int soErr = ETIMEDOUT;
  socklen_t len = sizeof soErr;
  if (ready > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
  return soErr;
}

PipeSignalHeld::PipeSignalHeld() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigpending(&pendingBefore_);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

PipeSignalHeld::~PipeSignalHeld() {
  // A SIGPIPE already pending beforehand is left for delivery; otherwise any raised while held is
  // drained before the old mask returns.
  if (!sigismember(&pendingBefore_, SIGPIPE)) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) > 0) {}
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::string TlsErrorText() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "TLS connection failed";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

void ExpectPeerName(SSL* ssl, const std::string& host) {
  // in6_addr is large enough to hold the parse result of either family.
  in6_addr ip{};
  bool isIp = ::inet_pton(AF_INET, host.c_str(), &ip) == 1 || ::inet_pton(AF_INET6, host.c_str(), &ip) == 1;
  if (isIp) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }
}

}  // namespace scriptlib::net
