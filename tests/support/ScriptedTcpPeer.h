// A scripted TCP peer on loopback for tests that check the bytes a client
// puts on the wire: the dialogue runs on a thread of its own and sees every
// byte the client sent.
#pragma once

#include "LoopbackSocket.h"
#include "SelfSignedCert.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

// One side of a TCP conversation: what arrived is kept whole, lines are
// read from it, and the conversation can switch to TLS with a certificate
// no client trusts.
struct PeerConnection {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string received;
  std::string pending;

  bool Fill() {
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    received.append(chunk, size_t(n));
    pending.append(chunk, size_t(n));
    return true;
  }
  bool ReadLine(std::string& line) {
    for (;;) {
      size_t lf = pending.find("\r\n");
      if (lf != std::string::npos) {
        line = pending.substr(0, lf);
        pending.erase(0, lf + 2);
        return true;
      }
      if (!Fill()) return false;
    }
  }
  bool ReadExactly(size_t n, std::string& out) {
    while (pending.size() < n)
      if (!Fill()) return false;
    out = pending.substr(0, n);
    pending.erase(0, n);
    return true;
  }
  void Send(const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
  // Offers a self-signed certificate for "localhost"; false when the client
  // broke the handshake off.
  bool AcceptTls();
};

// Listens on loopback and runs `dialogue` on the first connection, on a
// thread of its own; the destructor waits for the dialogue to end.
class TcpPeer {
 public:
  explicit TcpPeer(std::function<void(PeerConnection&)> dialogue) {
    listener_ = BoundLoopbackSocket(SOCK_STREAM, port_);
    ::listen(listener_, 1);
    thread_ = std::thread([this, dialogue] {
      connection_.fd = ::accept(listener_, nullptr, nullptr);
      if (connection_.fd < 0) return;
      timeval tv{10, 0};
      ::setsockopt(connection_.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      dialogue(connection_);
      ::shutdown(connection_.fd, SHUT_RDWR);
      // What the client still sends (its closing of TLS) is not waited for.
      ::close(connection_.fd);
    });
  }
  ~TcpPeer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  std::string Port() const { return std::to_string(port_); }
  // Everything the client sent; joins first.
  const std::string& Received() {
    Join();
    return connection_.received;
  }

 private:
  uint16_t port_ = 0;
  int listener_ = -1;
  PeerConnection connection_;
  std::thread thread_;
};

inline bool PeerConnection::AcceptTls() {
  SelfSignedCert own;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, own.cert);
  SSL_CTX_use_PrivateKey(ctx, own.key);
  ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  bool ok = SSL_accept(ssl) == 1;
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return ok;
}

// Reads one request (head and Content-Length body) and answers `response`.
struct HttpPeer {
  std::string response;
  std::string head, body;
  std::function<void(PeerConnection&)> Dialogue() {
    return [this](PeerConnection& c) {
      std::string line;
      size_t length = 0;
      while (c.ReadLine(line) && !line.empty()) {
        head += line + "\r\n";
        if (line.rfind("Content-Length: ", 0) == 0) length = std::stoul(line.substr(16));
      }
      c.ReadExactly(length, body);
      c.Send(response);
    };
  }
};
