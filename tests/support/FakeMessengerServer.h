// A messenger server on loopback for the instant-message senders: it speaks
// their line form (CRLF lines, TAB-separated escaped fields) over TLS with a
// self-signed certificate for "localhost" (trusted by pointing SSL_CERT_FILE
// at TrustFile()), signs in, refuses or stays silent as told, and keeps
// every line it received.
#pragma once

#include "scriptlib/messaging/TradingSocket.h"

#include "LoopbackSocket.h"
#include "SelfSignedCert.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdlib.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeMessengerServer {
 public:
  // Plain: no TLS at all, the server answers in clear.
  enum class SignIn { Accept, Refuse, Silent, Overlong, EndlessBuddies, Plain };

  // A refused sign-in answers ERR with this code and text.
  FakeMessengerServer(SignIn signIn, std::vector<std::string> buddies = {}, int refuseCode = 7,
                      std::string refuseText = "Wrong password")
      : signIn_(signIn), buddies_(std::move(buddies)), refuseCode_(refuseCode), refuseText_(std::move(refuseText)) {
    // A client that hangs up on a long answer must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    listener_ = BoundLoopbackSocket(SOCK_STREAM, port_);
    ::listen(listener_, 4);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeMessengerServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string Port() const { return std::to_string(port_); }
  // The name the certificate is for.
  std::string Address() const { return "localhost:" + Port(); }
  // A PEM file holding the certificate every fake server offers.
  static const std::string& TrustFile() { return Shared().file; }
  // Every line received, its fields joined by "|", once the client has
  // closed its connection (or five seconds passed).
  std::vector<std::string> Received() {
    std::unique_lock lock(mutex_);
    closedCv_.wait_for(lock, std::chrono::seconds(5), [this] { return closed_ > 0; });
    return received_;
  }

 private:
  void Line(int fd, const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + scriptlib::EscapeTradingField(fields[i]);
    Raw(fd, line + "\r\n");
  }
  void Raw(int fd, const std::string& bytes) {
    if (ssl_)
      SSL_write(ssl_, bytes.data(), int(bytes.size()));
    else
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // One certificate and its PEM file for the whole test program.
  struct Certificate {
    SelfSignedCert cert;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    std::string file;
    Certificate() {
      SSL_CTX_use_certificate(ctx, cert.cert);
      SSL_CTX_use_PrivateKey(ctx, cert.key);
      std::string templ = "/tmp/cv_messenger_cert_XXXXXX";
      int fd = ::mkstemp(templ.data());
      FILE* out = ::fdopen(fd, "w");
      PEM_write_X509(out, cert.cert);
      ::fclose(out);
      file = templ;
    }
    ~Certificate() {
      SSL_CTX_free(ctx);
      ::unlink(file.c_str());
    }
  };
  static Certificate& Shared() {
    static Certificate certificate;
    return certificate;
  }

  void Answer(int fd, const std::vector<std::string>& f) {
    const std::string& verb = f[0];
    if (verb == "LOGIN") {
      switch (signIn_) {
        case SignIn::Accept:
        case SignIn::Plain:
        case SignIn::EndlessBuddies: return Line(fd, {"OK"});
        case SignIn::Refuse: return Line(fd, {"ERR", std::to_string(refuseCode_), refuseText_});
        case SignIn::Silent: return;
        case SignIn::Overlong: return Raw(fd, std::string(100000, 'A'));
      }
    }
    if (verb == "BUDDIES") {
      if (signIn_ == SignIn::EndlessBuddies) {
        std::string many;
        for (int i = 0; i < 20000; ++i) many += "BUDDY\tb" + std::to_string(i) + "\r\n";
        return Raw(fd, many);
      }
      for (const std::string& b : buddies_) Line(fd, {"BUDDY", b});
      return Line(fd, {"END"});
    }
    if (verb == "LOGOUT") return;
    Line(fd, {"OK"});
  }

  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      bool open = true;
      if (signIn_ == SignIn::Plain) Raw(fd, "OK server ready\r\n");  // a greeting in clear
      if (signIn_ != SignIn::Plain) {
        ssl_ = SSL_new(Shared().ctx);
        SSL_set_fd(ssl_, fd);
        open = SSL_accept(ssl_) == 1;
      }
      std::string pending;
      while (open && !stop_) {
        if (!ssl_ || SSL_pending(ssl_) == 0) {
          pollfd q{fd, POLLIN, 0};
          if (::poll(&q, 1, 50) <= 0) continue;
        }
        char chunk[4096];
        ssize_t n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        pending.append(chunk, size_t(n));
        size_t end;
        while ((end = pending.find("\r\n")) != std::string::npos) {
          std::vector<std::string> fields;
          std::string line = pending.substr(0, end), joined;
          pending.erase(0, end + 2);
          size_t start = 0;
          for (;;) {
            size_t tab = line.find('\t', start);
            fields.push_back(scriptlib::UnescapeTradingField(
                line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
            joined += (start ? "|" : "") + fields.back();
            if (tab == std::string::npos) break;
            start = tab + 1;
          }
          {
            std::lock_guard lock(mutex_);
            received_.push_back(joined);
          }
          Answer(fd, fields);
        }
      }
      if (ssl_) SSL_free(ssl_);
      ssl_ = nullptr;
      ::close(fd);
      std::lock_guard lock(mutex_);
      ++closed_;
      closedCv_.notify_all();
    }
  }

  SignIn signIn_;
  std::vector<std::string> buddies_;
  int refuseCode_;
  std::string refuseText_;
  uint16_t port_ = 0;
  int listener_ = -1;
  SSL* ssl_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  int closed_ = 0;
  std::condition_variable closedCv_;
};
