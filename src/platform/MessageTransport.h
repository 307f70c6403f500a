// MessageTransport: messages between the product's programs, over
// Unix-domain stream sockets in the user's private named-objects folder
// (NamedObjects.h, mode 0700).
//
// Addresses. "MMF:<messenger>|<queue>", as the programs write them. The
// transport name before ":" must be "MMF" (any case). A messenger listens on
// the socket file "messenger.<name>" of the named-objects folder, the name
// escaped as for every named object ("Session\1\mmfX" becomes
// "messenger.Session%5C1%5CmmfX"); the queue travels in the frame and the
// receiving program sorts by it.
//
// Peers. Both ends check who is on the other side (SO_PEERCRED): a listener
// closes a connection from another user id without reading it, and a sender
// refuses a listener of another user id (a socket someone else planted).
// The folder's mode keeps other users out already; the checks hold when a
// socket is reached some other way.
//
// Frame (every integer little-endian; one frame per direction and
// connection: the sender connects, writes one frame, and for a send reads one
// reply frame on the same connection; then both close):
//
//   offset size  field
//   0      4     magic "CVMF"
//   4      2     version, 1
//   6      2     kind: 1 post (no reply), 2 send (reply wanted), 3 reply
//   8      4     code       (a reply repeats the code it answers)
//   12     4     Param1     (signed)
//   16     4     Param2     (signed)
//   20     4     result     (signed; set in a reply, 0 otherwise)
//   24     4     queue name length Q, 0..1024 (bytes)
//   28     4     data length D, 0..16 MiB
//   32     Q     queue name (8-bit text, no terminator)
//   32+Q   D     data (the message's 8-bit text with its terminating zero)
//
// A frame that breaks these limits, or a connection that does not deliver a
// whole frame within the read time limit, is dropped without an answer.
//
// Errors (EMsgError::Code, the codes the product's programs expect):
//    8 transport failed: nobody listens, the peer is refused or went away,
//      or it did not accept or take the message within the time limit
//   13 time-out: no reply within the send's time limit
//  103 the messenger could not be started (its socket could not be made)
//  104 bad address
#pragma once

#include "platform/MainThreadQueue.h"
#include "rtl/Clock.h"
#include "rtl/Exceptions.h"
#include "rtl/UniqueFd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

constexpr int kMsgErrTransportFailed = 8;
constexpr int kMsgErrTimeout = 13;
constexpr int kMsgErrInitFailed = 103;
constexpr int kMsgErrBadAddress = 104;

class EMsgError : public rtl::Exception {
 public:
  EMsgError(int code, std::string messageUtf8) : rtl::Exception(std::move(messageUtf8)), code_(code) {}
  int Code() const { return code_; }
  const char* ClassName() const override { return "EMsgError"; }

 private:
  int code_;
};

struct Message {
  uint32_t code = 0;
  int32_t param1 = 0;
  int32_t param2 = 0;
  std::string data;  // as sent: an 8-bit text with its terminating zero, or empty
  int32_t result = 0;

  // A message whose data is text + its terminating zero (an empty text is the
  // single zero byte).
  static Message WithText(uint32_t code, int32_t param1, int32_t param2, std::string_view text);
  // The data up to its first zero byte.
  std::string Text() const;
};

struct MsgAddress {
  std::string messenger;
  std::string queue;
};
// Splits "MMF:<messenger>|<queue>"; throws EMsgError 104 when it is not one.
MsgAddress ParseMsgAddress(std::string_view address);

// The socket file of a messenger.
std::string MessengerSocketPath(std::string_view messengerName);

// Frame coding, for peers and tests.
enum class FrameKind : uint16_t { Post = 1, Send = 2, Reply = 3 };
constexpr uint32_t kMaxQueueNameBytes = 1024;
constexpr uint32_t kMaxDataBytes = 16u << 20;
std::string EncodeFrame(FrameKind kind, std::string_view queue, const Message& msg);

// Sending needs no messenger of one's own: it connects to the target.
// Post: the frame is handed over and the call returns; a peer that does not
// accept the connection or take the whole frame within kPostLimitMs loses
// the message (EMsgError 8), so a hung program never holds the sender.
// Throws EMsgError.
constexpr uint32_t kPostLimitMs = 1000;
void PostMsg(std::string_view address, const Message& msg, rtl::Clock& clock = rtl::SystemClock());
// Whether a messenger still listens at the address: false once nobody
// does (its program ended, leaving its socket file or none), true while one
// does, even one too busy to accept now. A look connects and closes at once,
// which the listener drops as an empty connection.
bool MessengerListens(std::string_view address);
// Send: connecting, writing and the reply together take at most timeoutMs;
// returns the reply's result. A peer that does not take the message in
// time is error 8, one that takes it and does not answer in time 13.
int32_t SendMsg(std::string_view address, const Message& msg, unsigned timeoutMs,
                rtl::Clock& clock = rtl::SystemClock());

// A program's messenger: it listens under its name, reads the connections of
// up to kMaxConnections peers side by side (each within kReadLimitMs), hands
// every message that arrives to its handler on the messenger's receiver
// thread, one at a time in the order they complete (a slow handler delays
// the next message, and a sender's time-out counts that delay), and carries
// out sends with callbacks on its sender thread, delivering the callbacks through
// the main-thread queue.
class Messenger {
 public:
  // Called on the receiver thread with the queue name and the message; for a
  // send, the value returned is the reply's result.
  using Handler = std::function<int32_t(const std::string& queue, const Message& msg)>;
  struct Callbacks {
    std::function<void(const Message& reply)> onReply;
    std::function<void(int code)> onError;
    std::function<void()> onTimeout;
  };

  Messenger(std::string name, Handler handler, MainThreadQueue* callbacksTo = nullptr,
            rtl::Clock& clock = rtl::SystemClock());
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  const std::string& Name() const { return name_; }
  // Starts listening; throws EMsgError 103 when the socket cannot be made
  // (among others when another live messenger has the name).
  void Activate();
  // Stops listening and finishes the queued sends (their callbacks are
  // still posted); safe to call twice.
  void Deactivate();
  bool Active() const { return active_; }

  // Queues a send and returns at once; exactly one callback follows, posted
  // to the main-thread queue (MainQueue() when none was given).
  void SendAsync(std::string address, Message msg, unsigned timeoutMs, Callbacks callbacks);

  // How long a connecting peer may take to deliver its frame.
  static constexpr unsigned kReadLimitMs = 1000;
  // Connections read at once; more wait to be accepted.
  static constexpr size_t kMaxConnections = 64;
  // The bytes all unfinished frames together may hold: room for two of the
  // largest. A frame that does not fit beside the others is not read until
  // it does.
  static constexpr size_t kMaxFrameBytes = 32 + kMaxQueueNameBytes + kMaxDataBytes;
  static constexpr size_t kMaxBufferedBytes = 2 * kMaxFrameBytes;
  // What unfinished frames hold now (each admitted frame counts whole), and
  // the most they held since the messenger was made.
  size_t BufferedBytes() const { return buffered_; }
  size_t PeakBufferedBytes() const { return peakBuffered_; }

 private:
  void ReceiveLoop();
  void SendLoop();

  std::string name_;
  Handler handler_;
  MainThreadQueue* callbacksTo_;
  rtl::Clock& clock_;
  std::atomic<bool> active_{false};
  std::atomic<size_t> buffered_{0}, peakBuffered_{0};
  rtl::UniqueFd listenFd_;
  unsigned long boundIno_ = 0;  // the socket file's inode, to remove only our own
  int wakeFds_[2] = {-1, -1};
  std::thread receiver_;
  std::thread sender_;
  struct Job {
    std::string address;
    Message msg;
    unsigned timeoutMs;
    Callbacks callbacks;
  };
  std::mutex jobsMutex_;
  std::condition_variable jobsCv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
};

}  // namespace platform
