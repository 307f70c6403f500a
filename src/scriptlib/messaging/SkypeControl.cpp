/*
 * Links this program to the desktop messenger over X11 client messages. The constructor opens the
 * display, interns the three atoms, creates a 1x1 window and starts a 20 ms main-queue timer that
 * calls Pump. Attach announces that window to every top-level window. Pump hands each event
 * addressed to that window to Handle, which either records an attach status or gathers 16-byte
 * copy-data pieces in incoming_ until a zero byte, then passes the text to Dispatch. Dispatch
 * splits off the first word and calls the matching On... handler. Commands go out through
 * SendCommand only after an attach reply of 0 has set client_; once broken_ is set, no further X
 * call is made.
 */
#include "scriptlib/messaging/SkypeControl.h"

#include "platform/MainThreadQueue.h"
#include "platform/X11Display.h"
#include "rtl/SysUtils.h"

#include <cstring>
#include <span>

namespace scriptlib {

namespace {

// Searches the table in order and returns the first match. An unknown word also gives 0, so it
// reads as the type's first value (usUnknown, upHandle, cpTimestamp, chName, and so on).
int Index(std::span<const char* const> table, const std::string& word) {
  for (size_t i = 0; i < table.size(); ++i)
    if (word == table[i]) return int(i);
  return 0;
}

// The next blank-delimited word of `rest`, which keeps what follows it
// (blanks after the word dropped).
std::string Token(std::string& rest) {
  // Example: rest "  12 STATUS  DONE" gives start 2, end 4 and word "12", then next 5, so rest
  // becomes "STATUS  DONE". Blanks only, or an empty rest, give "" and leave rest empty.
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return "";
  }
  size_t end = rest.find(' ', start);
  std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t next = end == std::string::npos ? std::string::npos : rest.find_first_not_of(' ', end);
  rest = next == std::string::npos ? "" : rest.substr(next);
  return word;
}

// value is written only on success, so a failed parse leaves the caller's value as it was.
// Anything rtl::TryStrToInt rejects fails, and so does a negative number.
bool NonNegativeInt(const std::string& s, int& value) {
  int32_t v = 0;
  if (!rtl::TryStrToInt(std::string_view(s), v) || v < 0) return false;
  value = v;
  return true;
}

// The kinds of value whose words depend on the protocol version.
enum class Kind { UserStatus, List, Call, Message, Chat, ChatMsg, Profile };

// What each protocol version may send; versions outside 1 to 4 are not
// checked, and neither are the kinds every version sends whole
// (connection status, user property, privilege).
bool Allowed(Kind kind, int protocol, int index) {
  // A failed check only raises NotSupported. Every caller still delivers the event afterwards.
  if (protocol < 1 || protocol > 4) return true;
  switch (kind) {
    case Kind::UserStatus: return !(protocol == 1 && index == usSkypeMe);
    case Kind::List:
      // Protocols 1 and 2 accept search kinds up to MISSEDMESSAGES (index 6). CHATS (7) or
      // CHATMESSAGES (12) gets reported.
      if (protocol <= 2) return index <= stMissedMessages;
      if (index == stMessages) return false;
      // Protocol 3 reports ACTIVECHATS through BOOKMARKEDCHATS (8 to 11) but accepts CHATMESSAGES
      // and MISSEDCHATMESSAGES.
      return protocol == 4 || index < stActiveChats || index > stBookmarkedChats;
    case Kind::Call:
      // These three call properties are reported under every checked version.
      if (index == cpJoinConference || index == cpSeen || index == cpDTMF) return false;
      return protocol == 4 || (index != cpConfParticipant && index != cpConfParticipantsCount);
    case Kind::Message: return protocol <= 2 && index != mpSeen;
    // Protocols 1 and 2 report every chat property.
    case Kind::Chat: return protocol == 4 || (protocol == 3 && index != chChatMessages);
    case Kind::ChatMsg: return protocol >= 3 && index != cmSeen;
    case Kind::Profile: return protocol == 4;
  }
  // Reached only when kind holds a value outside the enumeration.
  return true;
}

}  // namespace

TSkypeControl::TSkypeControl() {
  display_ = platform::OpenX11Display(&broken_);
  // With no display, hooked_ stays false, so Attach, Pump and SendCommand do nothing.
  if (!display_) return;
  discover_ = XInternAtom(display_, "SkypeControlAPIDiscover", False);
  attach_ = XInternAtom(display_, "SkypeControlAPIAttach", False);
  copyData_ = XInternAtom(display_, "SkypeControlAPICopyData", False);
  // XInternAtom returns None (0) on failure. Then no window is made and hooked_ stays false.
  if (!discover_ || !attach_ || !copyData_) return;
  // The window is never mapped. It only serves as the address the client answers to.
  own_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  // Flushes so the window exists on the server before any message names it.
  XFlush(display_);
  hooked_ = own_ != 0 && !broken_;
  // The lambda holds this, which is why the destructor stops the timer first.
  if (hooked_) timer_ = platform::MainQueue().StartTimer(20, [this] { Pump(); });
}

TSkypeControl::~TSkypeControl() {
  // The timer is stopped before the display closes so that Pump cannot run on a closed connection.
  if (timer_) platform::MainQueue().StopTimer(timer_);
  if (!display_) return;
  if (own_ && !broken_) XDestroyWindow(display_, own_);
  XCloseDisplay(display_);
}

void TSkypeControl::Attach(int protocol) {
  // Stored even when not hooked. Handle sends this number in the PROTOCOL command once attach
  // succeeds.
  protocol_ = protocol;
  if (!hooked_ || broken_) return;
  Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned count = 0;
  // If the tree query fails, nothing is sent and no attach reply can arrive.
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == own_) continue;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = children[i];
    e.xclient.message_type = discover_;
    e.xclient.format = 32;
    // Carries our window so the client can answer with an attach message. That answer arrives
    // later through Pump and Handle.
    e.xclient.data.l[0] = long(own_);
    e.xclient.data.l[1] = 0;
    XSendEvent(display_, children[i], False, NoEventMask, &e);
  }
  if (children) XFree(children);
  // Pushes the discover messages out now rather than on the next Pump.
  XFlush(display_);
}

void TSkypeControl::Disconnect() {
  // Local only, so the client is told nothing. Afterwards SendCommand returns true without
  // sending, and Handle ignores copy-data.
  client_ = 0;
  attached_ = false;
}

bool TSkypeControl::SendCommand(const std::string& command) {
  // Nothing to send counts as success.
  if (command.empty() || !attached_) return true;
  if (command.size() > kMaxText || broken_) return false;
  std::string text = command;
  text.push_back('\0');
  // Example: a 40-byte command plus its zero is 41 bytes. It goes as pieces at offsets 0, 16 and
  // 32 carrying 16, 16 and 9 bytes. A 16-byte command needs a second piece holding only the zero.
  for (size_t at = 0; at < text.size(); at += 16) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = client_;
    e.xclient.message_type = copyData_;
    e.xclient.format = 8;
    // Only the low 32 bits of our window id go out, low byte first. Handle reads them back the
    // same way.
    for (int b = 0; b < 4; ++b) e.xclient.data.b[b] = char((own_ >> (8 * b)) & 0xff);
    // The last piece's unused bytes stay zero because e was value-initialized.
    std::memcpy(e.xclient.data.b + 4, text.data() + at, std::min<size_t>(16, text.size() - at));
    if (!XSendEvent(display_, client_, False, NoEventMask, &e)) return false;
  }
  // Waits until the server has processed the pieces, so broken_ and the window check below reflect
  // them.
  XSync(display_, False);
  XWindowAttributes attributes;
  // A client window that no longer answers an attribute query counts as failure.
  return !broken_ && XGetWindowAttributes(display_, client_, &attributes) != 0;
}

void TSkypeControl::Pump() {
  if (!hooked_ || broken_) return;
  // A flood is taken in rounds so the main thread keeps moving.
  for (int n = 0; n < kRound && !broken_ && XPending(display_) > 0; ++n) {
    XEvent e;
    // Events not addressed to our window as client messages are read and dropped.
    XNextEvent(display_, &e);
    if (e.type == ClientMessage && e.xclient.window == own_) Handle(e.xclient);
  }
  // Xlib keeps every event that arrived; a client sending faster than the
  // rounds take them would grow that queue without end, so past kMaxQueued
  // it is dropped whole, with the text it was in the middle of.
  if (!broken_ && XEventsQueued(display_, QueuedAlready) > kMaxQueued) {
    // XSync with True discards every queued event.
    XSync(display_, True);
    // The partial text is cleared too, so a later piece is not joined onto an earlier text's
    // start.
    incoming_.clear();
    overlong_ = false;
  }
}

void TSkypeControl::Handle(const XClientMessageEvent& e) {
  // Attach statuses are taken from any window; only copy-data checks its sender.
  if (e.message_type == attach_ && e.format == 32) {
    switch (e.data.l[1]) {
      case 0:
        client_ = Window(e.data.l[0]);
        attached_ = true;
        // NAME is sent before PROTOCOL, and both are sent before OnAttachSuccess runs.
        SendCommand("NAME " + IdentName);
        SendCommand("PROTOCOL " + std::to_string(protocol_));
        if (OnAttachSuccess) OnAttachSuccess();
        break;
      case 1:
        if (OnAttachPending) OnAttachPending();
        break;
      case 2:
        if (OnAttachRefused) OnAttachRefused();
        break;
      case 3:
        if (OnAPINotAvailable) OnAPINotAvailable();
        break;
      case kAvailable:
        // Rediscovers with protocol 4, which replaces any protocol passed to an earlier Attach.
        if (AutoReAttach) Attach(4);
        if (OnAPIAvailable) OnAPIAvailable();
        break;
      default: break;
    }
    return;
  }
  if (e.message_type != copyData_ || e.format != 8 || !attached_) return;
  Window sender = 0;
  // Each byte is cast to uint8_t so that a byte of 0x80 or above does not sign-extend into the
  // higher bits.
  for (int b = 0; b < 4; ++b) sender |= Window(uint8_t(e.data.b[b])) << (8 * b);
  if (sender != client_) return;
  for (int i = 4; i < 20; ++i) {
    char c = e.data.b[i];
    // The zero ends the text. Any bytes after it in this piece are ignored.
    if (c == '\0') {
      // Moved out and then cleared, since a moved-from string's contents are not specified.
      std::string reply = std::move(incoming_);
      bool drop = overlong_;
      incoming_.clear();
      overlong_ = false;
      if (!drop) Dispatch(reply);
      return;
    }
    // Past 1023 bytes the rest is discarded and the whole text is dropped at its zero.
    if (incoming_.size() >= kMaxText) overlong_ = true;
    else incoming_.push_back(c);
  }
}

void TSkypeControl::NotSupported(const char* opening, const std::string& word, const char* middle) {
  // Example: NotSupported("Search result of type ", "CHATS", " should not have been received
  // (Protocol ") under protocol 2 gives: Search result of type "CHATS" should not have been
  // received (Protocol 2).
  if (OnNotSupportedError)
    OnNotSupportedError(std::string(opening) + "\"" + word + "\"" + middle + std::to_string(protocol_) + ")");
}

void TSkypeControl::Dispatch(const std::string& reply) {
  // The raw text goes out first, including replies whose word nothing below recognizes.
  if (OnCopyData) OnCopyData(reply);
  std::string rest = reply;
  const std::string word = Token(rest);
  // "CALL", "MESSAGE" and "CHATMESSAGE": id, property, value.
  auto idProperty = [&]<typename Property>(std::span<const char* const> table, Kind kind, const char* opening,
                                           const std::function<void(int, Property, const std::string&)>& event) {
    int id = 0;
    // A missing, non-numeric or negative id drops the reply without any event. Example: "CALL 15
    // STATUS INPROGRESS" gives id 15, STATUS at index 8 (cpStatus) and data "INPROGRESS".
    if (!NonNegativeInt(Token(rest), id)) return;
    std::string property = Token(rest);
    int index = Index(table, property);
    if (!Allowed(kind, protocol_, index)) NotSupported(opening, property);
    if (event) event(id, Property(index), rest);
  };
  if (word == "ERROR") {
    int32_t code = rtl::StrToIntDef(std::string_view(Token(rest)), 0);
    // A code of 0, or one that is not a number, is ignored. The rest of the line is the
    // description.
    if (code > 0 && OnError) OnError(code, rest);
  } else if (word == "USERSTATUS") {
    std::string status = Token(rest);
    if (status.empty()) return;
    // An unrecognized status reaches the handler as usUnknown.
    int index = Index(kSkypeUserStatusWords, status);
    if (!Allowed(Kind::UserStatus, protocol_, index)) NotSupported("Received Userstatus ", status);
    if (OnUserStatus) OnUserStatus(TSkypeUserStatus(index));
  } else if (word == "USER") {
    std::string handle = Token(rest);
    if (handle.empty()) return;
    std::string property = Token(rest);
    if (OnUserInfo) OnUserInfo(handle, TSkypeUserProperty(Index(kSkypeUserPropertyWords, property)), rest);
  } else if (word == "NAME") {
    if (OnName) OnName(rest);
  } else if (word == "PROTOCOL") {
    // Replaces the protocol that later Allowed checks use. A reply without a number sets it to 1.
    protocol_ = rtl::StrToIntDef(std::string_view(Token(rest)), 1);
    if (OnProtocol) OnProtocol(protocol_);
  } else if (word == "PONG") {
    if (OnPong) OnPong();
  } else if (word == "CALL") {
    idProperty(kSkypeCallPropertyWords, Kind::Call, "Received call property ", OnCallInfo);
  } else if (word == "MESSAGE") {
    idProperty(kSkypeMessagePropertyWords, Kind::Message, "Received message property ", OnMessageInfo);
  } else if (word == "CHATMESSAGE") {
    idProperty(kSkypeChatMsgPropertyWords, Kind::ChatMsg, "Received chatmessage property ", OnChatMsgInfo);
  } else if (word == "CONNSTATUS") {
    std::string status = Token(rest);
    if (!status.empty() && OnConnStatus) OnConnStatus(TSkypeConnStatus(Index(kSkypeConnStatusWords, status)));
  } else if (word == "CURRENTUSERHANDLE") {
    std::string handle = Token(rest);
    if (!handle.empty() && OnCurrentUserHandle) OnCurrentUserHandle(handle);
  } else if (word == "USERS" || word == "FRIENDS" || word == "CALLS" || word == "MISSEDCALLS" ||
             word == "MESSAGES" || word == "MISSEDMESSAGES" || word == "CHATS" || word == "CHATMESSAGES") {
    std::vector<std::string> list;
    std::string part;
    // The appended blank flushes the last part. Blanks and commas both split, and empty parts are
    // dropped, so "alice, bob" becomes {"alice", "bob"}.
    for (char c : rest + " ") {
      if (c == ' ' || c == ',') {
        if (!part.empty()) list.push_back(part);
        part.clear();
      } else {
        part.push_back(c);
      }
    }
    // Only the eight words tested above reach this point.
    int index = Index(kSkypeSearchWords, word);
    if (!Allowed(Kind::List, protocol_, index))
      NotSupported("Search result of type ", word, " should not have been received (Protocol ");
    if (OnSearchResult) OnSearchResult(TSkypeSearchType(index), std::move(list));
  } else if (word == "CALLHISTORYCHANGED") {
    if (OnCallHistoryChanged) OnCallHistoryChanged();
  } else if (word == "IMHISTORYCHANGED") {
    if (OnIMHistoryChanged) OnIMHistoryChanged();
  } else if (word == "AUDIO_IN" || word == "AUDIO_OUT") {
    // A reference to whichever handler matches. An empty device name is still delivered.
    auto& event = word == "AUDIO_IN" ? OnAudioInInfo : OnAudioOutInfo;
    std::string device = Token(rest);
    if (event) event(device);
  } else if (word == "MUTE") {
    std::string value = Token(rest);
    // Only "ON" means muted; any other word gives false.
    if (!value.empty() && OnMuteInfo) OnMuteInfo(value == "ON");
  } else if (word == "PRIVILEGE") {
    std::string privilege = Token(rest);
    if (privilege.empty()) return;
    std::string value = Token(rest);
    // Only "TRUE" grants; an unknown privilege word maps to spSkypeOut.
    if (!value.empty() && OnPrivilegeInfo) OnPrivilegeInfo(TSkypePrivilege(Index(kSkypePrivilegeWords, privilege)), value == "TRUE");
  } else if (word == "PROFILE") {
    std::string profile = Token(rest);
    if (profile.empty()) return;
    std::string value = Token(rest);
    if (value.empty()) return;
    int index = Index(kSkypeProfileWords, profile);
    if (!Allowed(Kind::Profile, protocol_, index)) NotSupported("Received profile info ", profile);
    if (OnProfileInfo) OnProfileInfo(TSkypeProfile(index), value);
  } else if (word == "SKYPEVERSION") {
    std::string version = Token(rest);
    if (!version.empty() && OnVersionInfo) OnVersionInfo(version);
  } else if (word == "CHAT") {
    std::string name = Token(rest);
    // The chat name is not parsed as a number, unlike the ids in idProperty.
    if (name.empty()) return;
    std::string property = Token(rest);
    int index = Index(kSkypeChatPropertyWords, property);
    if (!Allowed(Kind::Chat, protocol_, index)) NotSupported("Received chat property ", property);
    if (OnChatInfo) OnChatInfo(name, TSkypeChatProperty(index), rest);
  }
}

}  // namespace scriptlib
