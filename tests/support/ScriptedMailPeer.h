// A mail server played on 127.0.0.1 for one connection: it sends the first
// reply on connect, then one reply for each command line it receives (the
// data after a "354" reply counts as one command, up to its closing ".");
// every byte received is kept for the test to compare.
#pragma once

#include "LoopbackSocket.h"

#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

class ScriptedMailPeer {
 public:
  explicit ScriptedMailPeer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listener_ = BoundLoopbackSocket(SOCK_STREAM, port_);
    ::listen(listener_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedMailPeer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string Port() const { return std::to_string(port_); }
  // Everything received; read after the client is done (joins the peer).
  const std::string& Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return;
    int fd = ::accept(listener_, nullptr, nullptr);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string pending;
    bool data = false;
    for (size_t next = 0; next < replies_.size(); ++next) {
      if (next > 0) {
        const std::string end = data ? "\r\n.\r\n" : "\r\n";
        size_t at;
        while ((at = pending.find(end)) == std::string::npos) {
          char chunk[4096];
          ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
          if (n <= 0) {
            ::close(fd);
            return;
          }
          pending.append(chunk, size_t(n));
          received_.append(chunk, size_t(n));
        }
        pending.erase(0, at + end.size());
      }
      ::send(fd, replies_[next].data(), replies_[next].size(), MSG_NOSIGNAL);
      data = replies_[next].rfind("354", 0) == 0;
    }
    // Whatever else the client sends before it closes.
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) received_.append(chunk, size_t(n));
    ::close(fd);
  }

  std::vector<std::string> replies_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};
