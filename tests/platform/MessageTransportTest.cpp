// Check: two processes exchange posts and sends through the transport with
// every field intact; a missing listener is error 8, a mute one a time-out
// (13) counted on the injected clock; bad addresses (one too long for a
// socket leaving no descriptor open) and broken frames are
// refused without stopping the listener; a peer that hangs (never accepts,
// never reads) costs a post its short limit and loses the message, and
// silent connections do not delay the messages of others; a messenger name is taken once and
// a stale socket file is replaced; a peer of another user id is not served;
// async sends deliver exactly one callback through the main-thread queue;
// many peers with large frames at once are all served while the messenger
// holds no more than its bound of unfinished frames, and nothing after.
#include "platform/MessageTransport.h"

#include "platform/MainThreadQueue.h"
#include "platform/NamedObjects.h"
#include "ScopedRuntimeDir.h"
#include "rtl/UniqueFd.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// A messenger in a child process. Every message it gets is written to the
// report pipe as one line "queue code p1 p2 text"; a send is answered with
// code * 1000 + Param1, or after muteMs of silence when that is set.
class PeerProcess {
 public:
  PeerProcess(const std::string& name, unsigned muteMs = 0) {
    int ready[2], report[2], quit[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(report), 0);
    EXPECT_EQ(::pipe(quit), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(report[0]);
      ::close(quit[1]);
      int out = report[1];
      Messenger m(name, [out, muteMs](const std::string& queue, const Message& msg) {
        std::string line = queue + " " + std::to_string(msg.code) + " " + std::to_string(msg.param1) + " " +
                           std::to_string(msg.param2) + " " + msg.Text() + "\n";
        (void)!::write(out, line.data(), line.size());
        if (muteMs) std::this_thread::sleep_for(std::chrono::milliseconds(muteMs));
        return int32_t(msg.code * 1000 + msg.param1);
      });
      char ok = 1;
      try {
        m.Activate();
      } catch (...) {
        ok = 0;
      }
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(quit[0], &c, 1);  // until the parent closes its end
      m.Deactivate();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(report[1]);
    ::close(quit[0]);
    report_ = report[0];
    quit_ = quit[1];
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    ::close(ready[0]);
  }
  ~PeerProcess() {
    ::close(quit_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(report_);
  }
  // The next n report lines (waits up to 5 s for them).
  std::vector<std::string> Lines(size_t n) {
    while (lines_.size() < n) {
      pollfd p{report_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      ssize_t got = ::read(report_, buf, sizeof buf);
      if (got <= 0) break;
      pending_.append(buf, size_t(got));
      size_t nl;
      while ((nl = pending_.find('\n')) != std::string::npos) {
        lines_.push_back(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
      }
    }
    return lines_;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  int quit_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
};

int ErrorCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EMsgError& e) {
    return e.Code();
  }
  return 0;
}

sockaddr_un MessengerSockAddr(const std::string& name) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string path = MessengerSocketPath(name);
  std::strcpy(sa.sun_path, path.c_str());
  return sa;
}

// A connection to a messenger that sends nothing (socket flags as given);
// -1 when the connect failed.
int RawConnect(const std::string& name, int flags = 0) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  sockaddr_un sa = MessengerSockAddr(name);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class MessageTransportTest : public ::testing::Test {
 protected:
  ScopedRuntimeDir runtime_;
};

}  // namespace

TEST_F(MessageTransportTest, FrameLayoutIsTheDocumentedOne) {
  Message m = Message::WithText(26, -2, 7, "hi");
  m.result = 5;
  std::string f = EncodeFrame(FrameKind::Send, "quePopups", m);
  std::string expected("CVMF\x01\x00\x02\x00"
                       "\x1a\x00\x00\x00"
                       "\xfe\xff\xff\xff"
                       "\x07\x00\x00\x00"
                       "\x05\x00\x00\x00"
                       "\x09\x00\x00\x00"
                       "\x03\x00\x00\x00"
                       "quePopups"
                       "hi\x00",
                       32 + 9 + 3);
  EXPECT_EQ(f, expected);
  EXPECT_EQ(Message::WithText(4, 0, 0, "").data, std::string(1, '\0'));
  EXPECT_EQ(m.Text(), "hi");
}

TEST_F(MessageTransportTest, AddressesAreParsedOrRefused) {
  MsgAddress a = ParseMsgAddress("mmf:Session\\1\\mmfCorvanta-5|queCorvanta");
  EXPECT_EQ(a.messenger, "Session\\1\\mmfCorvanta-5");
  EXPECT_EQ(a.queue, "queCorvanta");
  for (const char* bad : {"MMF:nobar", "nocolon|q", "TCP:x|q", "MMF:|q", ""})
    EXPECT_EQ(ErrorCodeOf([&] { ParseMsgAddress(bad); }), kMsgErrBadAddress) << bad;
  EXPECT_EQ(MessengerSocketPath("Session\\1\\mmfX"), runtime_.Objects() + "/messenger.Session%5C1%5CmmfX");
  // A name too long for any socket address is refused, and what was opened
  // to reach it is closed again.
  auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = openFiles();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ErrorCodeOf([&] { PostMsg("MMF:" + std::string(150, 'n') + "|q", Message{}); }), kMsgErrBadAddress);
  EXPECT_EQ(openFiles(), before);
}

TEST_F(MessageTransportTest, TwoProcessesExchangeEveryMessageCode) {
  PeerProcess peer("Session\\1\\mmfCorvanUI-77");
  const std::string address = "MMF:Session\\1\\mmfCorvanUI-77|queCorvanUI77";
  const struct {
    uint32_t code;
    int32_t p1, p2;
    const char* text;
  } posts[] = {{2, 0, 0, ""}, {4, 0, 0, ""}, {16, -123456, 0, "Corvantaruntask{A}"},
               {20, 3000, 2, "tray text \xe4"}, {23, 0, 0, ""}, {26, 4, 0, "E64AAAA"}};
  for (const auto& p : posts) PostMsg(address, Message::WithText(p.code, p.p1, p.p2, p.text));
  EXPECT_EQ(SendMsg(address, Message::WithText(25, 9, 0, "info"), 1000), 25 * 1000 + 9);

  auto lines = peer.Lines(7);
  ASSERT_EQ(lines.size(), 7u);
  for (size_t i = 0; i < 6; ++i) {
    std::string expected = "queCorvanUI77 " + std::to_string(posts[i].code) + " " + std::to_string(posts[i].p1) +
                           " " + std::to_string(posts[i].p2) + " " + posts[i].text;
    EXPECT_EQ(lines[i], expected);
  }
  EXPECT_EQ(lines[6], "queCorvanUI77 25 9 0 info");
}

TEST_F(MessageTransportTest, LongTextAndLongFolderStillTravel) {
  // A runtime folder deep enough that the socket path passes sun_path.
  std::string deep = runtime_.Path() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  std::filesystem::create_directories(deep);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  PeerProcess peer("mmfLong");
  std::string text(200000, 'x');
  PostMsg("MMF:mmfLong|q", Message::WithText(20, 1, 2, text));
  auto lines = peer.Lines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "q 20 1 2 " + text);
}

TEST_F(MessageTransportTest, AbsentAndMutePeers) {
  rtl::FakeClock clock;
  EXPECT_EQ(ErrorCodeOf([&] { PostMsg("MMF:nobody|q", Message{}, clock); }), kMsgErrTransportFailed);
  EXPECT_EQ(ErrorCodeOf([&] { SendMsg("MMF:nobody|q", Message{}, 1000, clock); }), kMsgErrTransportFailed);

  PeerProcess mute("mmfMute", 400);
  EXPECT_EQ(ErrorCodeOf([&] { SendMsg("MMF:mmfMute|q", Message::WithText(25, 0, 0, ""), 1000, clock); }),
            kMsgErrTimeout);
  EXPECT_GE(clock.NowMs(), 1000u);  // the time-out was counted on the fake clock
  EXPECT_LT(clock.NowMs(), 1010u);
}

// What a hung program leaves under a messenger's name: a socket that never
// accepts, its queue of waiting connections full, or one whose connections
// are let in and never read. The caller gets its thread back at the limit
// and the message is lost (error 8); a send is bounded by its own time-out.
TEST_F(MessageTransportTest, HungPeersDoNotHoldTheSender) {
  const std::string small = "hi", big(1 << 20, 'x');
  const struct {
    const char* what;
    bool queueFull;
    bool send;
    const std::string& text;
    uint32_t limitMs;
  } cases[] = {{"post, never accepts", true, false, small, kPostLimitMs},
               {"post of 1 MB, never reads", false, false, big, kPostLimitMs},
               {"send, never accepts", true, true, small, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "mmfHung";
    rtl::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un sa = MessengerSockAddr(name);
    ::unlink(sa.sun_path);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener.Get(), 4), 0);
    std::vector<rtl::UniqueFd> waiting;
    while (c.queueFull && waiting.size() < 100) {
      int fd = RawConnect(name, SOCK_NONBLOCK);
      if (fd < 0) break;
      waiting.emplace_back(fd);
    }
    ASSERT_TRUE(!c.queueFull || waiting.size() < 100);
    rtl::FakeClock clock;
    Message m = Message::WithText(20, 0, 0, c.text);
    int code = ErrorCodeOf([&] {
      if (c.send)
        SendMsg("MMF:" + name + "|q", m, c.limitMs, clock);
      else
        PostMsg("MMF:" + name + "|q", m, clock);
    });
    EXPECT_EQ(code, kMsgErrTransportFailed);
    EXPECT_GE(clock.NowMs(), c.limitMs);
    EXPECT_LE(clock.NowMs(), c.limitMs + 5);
  }
}

// Peers that connect and stay silent are read beside the others: a real
// message behind twenty of them is answered within its own time-out.
TEST_F(MessageTransportTest, SilentPeersDelayNobody) {
  PeerProcess peer("mmfBusy");
  std::vector<rtl::UniqueFd> silent;
  for (int i = 0; i < 20; ++i) {
    int fd = RawConnect("mmfBusy");
    ASSERT_GE(fd, 0);
    silent.emplace_back(fd);
  }
  EXPECT_EQ(SendMsg("MMF:mmfBusy|q", Message::WithText(2, 5, 0, "real"), 1000), 2005);
  EXPECT_EQ(peer.Lines(1), std::vector<std::string>{"q 2 5 0 real"});
}

TEST_F(MessageTransportTest, BrokenFramesAreDroppedAndTheListenerGoesOn) {
  PeerProcess peer("mmfSturdy");
  auto rawSend = [&](const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string path = MessengerSocketPath("mmfSturdy");
    std::strcpy(sa.sun_path, path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    (void)!::write(fd, bytes.data(), bytes.size());
    char c;
    // The listener closes without answering (a reset when bytes were left
    // unread).
    EXPECT_LE(::read(fd, &c, 1), 0);
    ::close(fd);
  };
  std::string good = EncodeFrame(FrameKind::Send, "q", Message::WithText(2, 0, 0, ""));
  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string hugeData = good;
  hugeData[28] = '\xff';
  hugeData[29] = '\xff';
  hugeData[30] = '\xff';
  hugeData[31] = '\x7f';
  std::string replyKind = EncodeFrame(FrameKind::Reply, "q", Message{});
  for (const std::string& bad : {badMagic, hugeData, replyKind, good.substr(0, 20)}) rawSend(bad);
  EXPECT_EQ(SendMsg("MMF:mmfSturdy|q", Message::WithText(3, 4, 0, ""), 1000), 3004);
  auto lines = peer.Lines(1);
  EXPECT_EQ(lines, std::vector<std::string>{"q 3 4 0 "});
}

TEST_F(MessageTransportTest, NameIsTakenOnceAndStaleSocketsAreReplaced) {
  {
    PeerProcess live("mmfOnce");
    Messenger second("mmfOnce", nullptr);
    EXPECT_EQ(ErrorCodeOf([&] { second.Activate(); }), kMsgErrInitFailed);
  }
  // A socket file nobody listens on, as a killed program leaves it.
  std::string path = MessengerSocketPath("mmfStale");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strcpy(sa.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ::close(fd);
  Messenger m("mmfStale", [](const std::string&, const Message& msg) { return int32_t(msg.param2); });
  m.Activate();
  EXPECT_EQ(SendMsg("MMF:mmfStale|q", Message::WithText(1, 0, 42, ""), 1000), 42);
  m.Deactivate();
  EXPECT_FALSE(std::filesystem::exists(path));

  // A listener that accepts nobody and has no room for one more connection
  // still runs: the name is refused without waiting for room.
  std::string busyPath = MessengerSocketPath("mmfBusy");
  rtl::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  std::strcpy(sa.sun_path, busyPath.c_str());
  ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener.Get(), 0), 0);
  std::vector<rtl::UniqueFd> waiting;
  for (int k = 0; k < 64; ++k) {
    rtl::UniqueFd c(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(c.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) break;
    waiting.push_back(std::move(c));
  }
  ASSERT_LT(waiting.size(), 64u) << "the backlog never filled";
  EXPECT_TRUE(MessengerListens("MMF:mmfBusy|q"));
  Messenger busy("mmfBusy", nullptr);
  EXPECT_EQ(ErrorCodeOf([&] { busy.Activate(); }), kMsgErrInitFailed);
  EXPECT_TRUE(std::filesystem::exists(busyPath));
  ::unlink(busyPath.c_str());
}

TEST_F(MessageTransportTest, AsyncSendsCallBackThroughTheQueue) {
  PeerProcess peer("mmfPeer");
  PeerProcess mute("mmfSlow", 400);
  PlainMainThreadQueue queue;
  // Replies and errors on real time, with room to spare; the time-out on a
  // fake clock, on which it comes at once.
  rtl::FakeClock fake;
  Messenger own("mmfOwn", nullptr, &queue);
  Messenger ownFake("mmfOwnFake", nullptr, &queue, fake);
  own.Activate();
  ownFake.Activate();
  std::vector<std::string> got;
  auto callbacks = [&](const std::string& tag) {
    return Messenger::Callbacks{
        [&got, tag](const Message& r) { got.push_back(tag + " reply " + std::to_string(r.result)); },
        [&got, tag](int code) { got.push_back(tag + " error " + std::to_string(code)); },
        [&got, tag] { got.push_back(tag + " timeout"); }};
  };
  own.SendAsync("MMF:mmfPeer|q", Message::WithText(25, 7, 0, ""), 10000, callbacks("a"));
  own.SendAsync("MMF:nobody|q", Message::WithText(25, 0, 0, ""), 10000, callbacks("b"));
  own.Deactivate();  // finishes the queued sends
  ownFake.SendAsync("MMF:mmfSlow|q", Message::WithText(25, 0, 0, ""), 1000, callbacks("c"));
  ownFake.Deactivate();
  EXPECT_TRUE(got.empty());  // nothing runs before the main thread processes
  queue.ProcessMessages();
  EXPECT_EQ(got, (std::vector<std::string>{"a reply 25007", "b error 8", "c timeout"}));
}

TEST_F(MessageTransportTest, PeerOfAnotherUserIsNotServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user id";
  int calls = 0;
  Messenger m("mmfGuarded", [&](const std::string&, const Message&) {
    ++calls;
    return 1;
  });
  m.Activate();
  // Let the child past the file permissions, as a socket reached some other
  // way would be, so that only the peer check stands in its way.
  std::string path = MessengerSocketPath("mmfGuarded");
  ASSERT_EQ(::chmod(runtime_.Path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(runtime_.Objects().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  auto childSends = [&](uid_t uid) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(uid) != 0) ::_exit(90);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un sa{};
      sa.sun_family = AF_UNIX;
      std::strcpy(sa.sun_path, path.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) ::_exit(91);
      std::string f = EncodeFrame(FrameKind::Send, "q", Message::WithText(2, 0, 0, ""));
      (void)!::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
      char buf[64];
      ssize_t n = ::read(fd, buf, sizeof buf);
      ::_exit(n > 0 ? 0 : 1);  // 0: answered, 1: refused
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status;
  };
  EXPECT_EQ(childSends(65534), 1);
  EXPECT_EQ(calls, 0);
  // The same child that stays root is answered, so the refusal above was the
  // user id and nothing else.
  EXPECT_EQ(childSends(0), 0);
  EXPECT_EQ(calls, 1);
}

// Sixteen peers send 3 MiB frames at once, more than the messenger holds at
// a time: the frames that do not fit wait in their sockets until others are
// served, every frame arrives whole and is answered, and once all are
// served the messenger holds nothing. Its clock stands still, so no peer's
// read limit runs out however slowly a loaded machine goes.
TEST_F(MessageTransportTest, LargeFramesOfManyPeersStayWithinTheBound) {
  constexpr int kPeers = 16;
  constexpr size_t kBytes = 3u << 20;
  static_assert(kPeers * kBytes > Messenger::kMaxBufferedBytes);
  auto fill = [](uint32_t code) { return char('a' + code % 26); };
  rtl::FakeClock still;
  std::mutex mutex;
  std::vector<std::string> got;
  Messenger messenger(
      "mmfBulk",
      [&](const std::string&, const Message& msg) {
        const bool whole = msg.data.size() == kBytes && msg.data.find_first_not_of(fill(msg.code)) == std::string::npos;
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(std::to_string(msg.code) + (whole ? " whole" : " damaged"));
        return int32_t(msg.code + 1000);
      },
      nullptr, still);
  messenger.Activate();

  std::latch start(kPeers);
  std::vector<int32_t> results(kPeers, 0);
  std::vector<std::thread> peers;
  for (int i = 0; i < kPeers; ++i)
    peers.emplace_back([&, i] {
      Message msg;
      msg.code = uint32_t(i);
      msg.data.assign(kBytes, fill(msg.code));
      start.arrive_and_wait();
      try {
        results[size_t(i)] = SendMsg("MMF:mmfBulk|q", msg, 120000);
      } catch (const EMsgError& e) {
        results[size_t(i)] = -e.Code();
      }
    });
  for (std::thread& t : peers) t.join();

  std::vector<int32_t> answered;
  std::vector<std::string> served;
  for (int i = 0; i < kPeers; ++i) {
    answered.push_back(i + 1000);
    served.push_back(std::to_string(i) + " whole");
  }
  EXPECT_EQ(results, answered);
  std::sort(got.begin(), got.end(), [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(got, served);
  EXPECT_LE(messenger.PeakBufferedBytes(), Messenger::kMaxBufferedBytes);
  EXPECT_GE(messenger.PeakBufferedBytes(), kBytes);
  // The last frame's bytes are let go right after its answer is written.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (messenger.BufferedBytes() != 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(messenger.BufferedBytes(), 0u);
}
