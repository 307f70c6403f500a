// A messenger server on loopback for the instant-message senders: it speaks
// their line form (CRLF lines, TAB-separated escaped fields), signs in,
// refuses or stays silent as told, and keeps every line it received.
#pragma once

#include "scriptlib/messaging/TradingSocket.h"

#include "LoopbackSocket.h"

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
  enum class SignIn { Accept, Refuse, Silent, Overlong, EndlessBuddies };

  // A refused sign-in answers ERR with this code and text.
  FakeMessengerServer(SignIn signIn, std::vector<std::string> buddies = {}, int refuseCode = 7,
                      std::string refuseText = "Wrong password")
      : signIn_(signIn), buddies_(std::move(buddies)), refuseCode_(refuseCode), refuseText_(std::move(refuseText)) {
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
  std::string Address() const { return "127.0.0.1:" + Port(); }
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
  void Raw(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  void Answer(int fd, const std::vector<std::string>& f) {
    const std::string& verb = f[0];
    if (verb == "LOGIN") {
      switch (signIn_) {
        case SignIn::Accept:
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
      std::string pending;
      while (!stop_) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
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
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  int closed_ = 0;
  std::condition_variable closedCv_;
};
