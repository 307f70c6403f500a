// A stand-in for the desktop messenger client on an X display: a top-level
// window that answers the discover message as told, collects the commands
// sent to it in pieces, and can answer each command with replies of its
// own or send raw pieces. It runs on a thread of its own with its own
// connection, so the code under test can wait on the main thread.
#pragma once

#include "platform/X11Display.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeSkypeClient {
 public:
  // How the discover message is answered (the attach status sent back).
  enum class Answer { Accept, Pending, Refuse, NotAvailable, AvailableOnly, Silent };
  using Replies = std::function<std::vector<std::string>(const std::string& command)>;

  explicit FakeSkypeClient(Answer answer, Replies replies = {}) : answer_(answer), replies_(std::move(replies)) {
    // A server that has just started can turn a connection away for a
    // moment (its listen queue full); it is tried again.
    for (int attempt = 0; attempt < 50 && !d_; ++attempt) {
      if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      d_ = platform::OpenX11Display();
    }
    if (!d_) return;
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    discover_ = XInternAtom(d_, "SkypeControlAPIDiscover", False);
    attach_ = XInternAtom(d_, "SkypeControlAPIAttach", False);
    copyData_ = XInternAtom(d_, "SkypeControlAPICopyData", False);
    XSync(d_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeSkypeClient() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) {
      if (win_) XDestroyWindow(d_, win_);
      XCloseDisplay(d_);
    }
  }
  FakeSkypeClient(const FakeSkypeClient&) = delete;
  FakeSkypeClient& operator=(const FakeSkypeClient&) = delete;

  bool Up() const { return d_ && win_; }
  Window Id() const { return win_; }
  // The window named by the last discover message.
  Window Controller() {
    std::lock_guard lock(mutex_);
    return controller_;
  }
  int Discovers() {
    std::lock_guard lock(mutex_);
    return discovers_;
  }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  // The window goes away, as when the client ends.
  void Vanish() {
    std::lock_guard lock(mutex_);
    XDestroyWindow(d_, win_);
    XSync(d_, False);
    win_ = 0;
  }

  // A reply: the text and its ending zero byte.
  void Send(const std::string& text) { SendPieces(text + std::string(1, '\0')); }
  // Exactly these bytes, 16 to a piece, marked as sent from `from`
  // (the client's own window unless given).
  void SendPieces(const std::string& bytes, Window from = 0) {
    std::lock_guard lock(mutex_);
    SendPiecesLocked(bytes, from ? from : win_);
    XFlush(d_);
  }

 private:
  void SendPiecesLocked(const std::string& bytes, Window from) {
    for (size_t at = 0; at < bytes.size(); at += 16) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = controller_;
      e.xclient.message_type = copyData_;
      e.xclient.format = 8;
      for (int b = 0; b < 4; ++b) e.xclient.data.b[b] = char((from >> (8 * b)) & 0xff);
      std::memcpy(e.xclient.data.b + 4, bytes.data() + at, std::min<size_t>(16, bytes.size() - at));
      XSendEvent(d_, controller_, False, NoEventMask, &e);
    }
  }
  void SendAttachLocked(long status) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = controller_;
    e.xclient.message_type = attach_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(win_);
    e.xclient.data.l[1] = status;
    XSendEvent(d_, controller_, False, NoEventMask, &e);
    XFlush(d_);
  }
  void Run() {
    while (!stop_) {
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 20);
      std::lock_guard lock(mutex_);
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type != ClientMessage || !win_ || e.xclient.window != win_) continue;
        if (e.xclient.message_type == discover_ && e.xclient.format == 32) Discovered(Window(e.xclient.data.l[0]));
        if (e.xclient.message_type == copyData_ && e.xclient.format == 8) Piece(e.xclient);
      }
    }
  }
  void Discovered(Window controller) {
    controller_ = controller;
    ++discovers_;
    static const long kStatus[] = {0, 1, 2, 3, 0x8001};
    if (answer_ != Answer::Silent) SendAttachLocked(kStatus[int(answer_)]);
  }
  void Piece(const XClientMessageEvent& e) {
    for (int i = 4; i < 20; ++i) {
      if (e.data.b[i] != '\0') {
        pending_.push_back(e.data.b[i]);
        continue;
      }
      commands_.push_back(pending_);
      if (replies_)
        for (const std::string& reply : replies_(pending_)) SendPiecesLocked(reply + std::string(1, '\0'), win_);
      XFlush(d_);
      pending_.clear();
      return;
    }
  }

  Answer answer_;
  Replies replies_;
  Display* d_ = nullptr;
  Window win_ = 0, controller_ = 0;
  Atom discover_ = 0, attach_ = 0, copyData_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  int discovers_ = 0;
  std::string pending_;
  std::vector<std::string> commands_;
};
