// The client of the desktop messenger's command interface: it discovers and
// attaches to the running client, sends it text commands and turns its text
// replies into typed events. Only the instant-message sender uses it.
//
// The exchange runs over X11 client messages between an unmapped window of
// ours and the client's window:
//   "SkypeControlAPIDiscover" (format 32): l[0] = our window, l[1] = 0; sent
//       to every top-level window.
//   "SkypeControlAPIAttach" (format 32): l[0] = the client's window, l[1] =
//       0 attached, 1 pending, 2 refused, 3 not available, 0x8001 available.
//   "SkypeControlAPICopyData" (format 8): bytes 0-3 the sender's window (low
//       byte first), bytes 4-19 the next piece of the text; a zero byte ends
//       the text. A text is at most kMaxText bytes; a longer one is dropped.
//       Pieces from any window but the attached client's are ignored.
// Replies are read when the main thread processes its messages (a timer of
// the main-thread queue drains the connection).
#pragma once

#include "scriptlib/messaging/SkypeControlConst.h"

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace scriptlib {

class TSkypeControl {
 public:
  static constexpr size_t kMaxText = 1023;
  static constexpr long kAvailable = 0x8001;
  // Events handled per pass of the main thread, and the most left waiting.
  static constexpr int kRound = 1000;
  static constexpr int kMaxQueued = 10000;

  TSkypeControl();
  ~TSkypeControl();
  TSkypeControl(const TSkypeControl&) = delete;
  TSkypeControl& operator=(const TSkypeControl&) = delete;

  std::string IdentName = "Corvanta";
  bool AutoReAttach = false;

  bool Hooked() const { return hooked_; }
  bool Attached() const { return attached_; }
  int Protocol() const { return protocol_; }
  Window OwnWindow() const { return own_; }

  void Attach(int protocol);
  void Disconnect();
  // False when the command is refused (longer than kMaxText) or the
  // client's window is gone; an empty command or no attach sends nothing.
  bool SendCommand(const std::string& command);
  bool SendIM(const std::string& handle, const std::string& text) { return SendCommand(IMCommand(handle, text)); }
  static std::string IMCommand(const std::string& handle, const std::string& text) {
    return "MESSAGE " + handle + " " + text;
  }
  // Reads what the client sent; the main-thread queue's timer calls it.
  void Pump();

  std::function<void()> OnAttachSuccess, OnAttachPending, OnAttachRefused, OnAPINotAvailable, OnAPIAvailable;
  std::function<void(int code, const std::string& description)> OnError;
  std::function<void(TSkypeUserStatus)> OnUserStatus;
  std::function<void(const std::string& user, TSkypeUserProperty, const std::string& data)> OnUserInfo;
  std::function<void(const std::string&)> OnName;
  std::function<void(int)> OnProtocol;
  std::function<void()> OnPong, OnCallHistoryChanged, OnIMHistoryChanged;
  std::function<void(int callId, TSkypeCallProperty, const std::string& data)> OnCallInfo;
  std::function<void(int messageId, TSkypeMessageProperty, const std::string& data)> OnMessageInfo;
  std::function<void(int chatMsgId, TSkypeChatMsgProperty, const std::string& data)> OnChatMsgInfo;
  std::function<void(TSkypeConnStatus)> OnConnStatus;
  std::function<void(const std::string&)> OnCurrentUserHandle, OnAudioInInfo, OnAudioOutInfo, OnVersionInfo;
  // The handler takes the list over.
  std::function<void(TSkypeSearchType, std::vector<std::string>)> OnSearchResult;
  std::function<void(bool muted)> OnMuteInfo;
  std::function<void(TSkypePrivilege, bool granted)> OnPrivilegeInfo;
  std::function<void(TSkypeProfile, const std::string& data)> OnProfileInfo;
  std::function<void(const std::string& chat, TSkypeChatProperty, const std::string& data)> OnChatInfo;
  std::function<void(const std::string& message)> OnNotSupportedError;
  std::function<void(const std::string& raw)> OnCopyData;

  // A reply text as if the client had sent it.
  void Dispatch(const std::string& reply);

 private:
  void Handle(const XClientMessageEvent& e);
  void NotSupported(const char* opening, const std::string& word, const char* middle = " should not have been reveived (Protocol ");

  Display* display_ = nullptr;
  std::atomic<bool> broken_{false};
  Window own_ = 0, client_ = 0;
  Atom discover_ = 0, attach_ = 0, copyData_ = 0;
  bool hooked_ = false, attached_ = false;
  int protocol_ = -1;
  int timer_ = 0;
  std::string incoming_;
  bool overlong_ = false;
};

}  // namespace scriptlib
