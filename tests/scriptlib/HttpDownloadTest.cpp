// Check: the one-call download streams the body into the caller's stream
// as it arrives, in pieces, from the stream's position; one that breaks
// off part way takes back what it wrote; a body over 4 GiB arrives whole;
// byte counts past the Integer range stay at its largest value; a body
// over the memory limit streams into a file whole but is refused into
// memory; a server that sends without end is cut off at the transfer's
// upper end; a body longer or shorter than its length fails.
#include "scriptlib/net/HttpSend.h"

#include "ScriptedTcpPeer.h"
#include "TempTree.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

using namespace scriptlib;

namespace {

// A stream that keeps nothing: it counts, checks each byte against the
// pattern the peer sends (byte i of the body is i % 251) and notes the
// largest single write.
struct CountingNative : rtl::TStream {
  int64_t size = 0, position = 0, largestWrite = 0, wrong = 0;
  int64_t bodyStart = 0;
  bool checkBytes = true;
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (checkBytes)
      for (int64_t k = 0; k < count; ++k)
        if (static_cast<const unsigned char*>(buffer)[k] != (position + k - bodyStart) % 251) ++wrong;
    largestWrite = std::max(largestWrite, count);
    position += count;
    size = std::max(size, position);
    return count;
  }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    position = origin == rtl::soFromBeginning ? offset : origin == rtl::soFromCurrent ? position + offset : size + offset;
    return position;
  }
  int64_t Size() override { return size; }
  void SetSize(int64_t s) override {
    size = s;
    position = std::min(position, s);
  }
};

struct CountingStream : classes::TStream {
  CountingNative native;
  CountingStream() : classes::TStream(native) {}
};

// Answers one request with a body of `length` pattern bytes, of which it
// sends `sent` before it closes.
std::function<void(PeerConnection&)> PatternBody(int64_t length, int64_t sent) {
  return [length, sent](PeerConnection& c) {
    std::string line;
    while (c.ReadLine(line) && !line.empty()) {}
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
    std::string block(251 * 1024, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i % 251);
    for (int64_t done = 0; done < sent;) {
      ssize_t n = ::send(c.fd, block.data(), size_t(std::min<int64_t>(int64_t(block.size()), sent - done)), MSG_NOSIGNAL);
      if (n <= 0) return;
      done += n;
    }
  };
}

// Sends `head`, then pattern bytes as fast as the client takes them, until
// the client goes away (true) or a minute has passed.
bool SendsWithoutEnd(PeerConnection& c, const std::string& head) {
  std::string line;
  while (c.ReadLine(line) && !line.empty()) {}
  // The first bytes past the head go with it, so they are there as soon
  // as the head is.
  const std::string block(32 * 1024, 'e');
  c.Send(head + block);
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until)
    if (::send(c.fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return true;
  return false;
}

struct RaisedLimit {
  int64_t before = OneCallBodyLimit();
  explicit RaisedLimit(int64_t to) { SetOneCallBodyLimit(to); }
  ~RaisedLimit() { SetOneCallBodyLimit(before); }
};

}  // namespace

TEST(HttpDownload, TheBodyStreamsIntoTheTargetFromItsPosition) {
  constexpr int64_t kLength = 8 << 20;
  TcpPeer peer(PatternBody(kLength, kLength));
  CountingStream into;
  into.native.checkBytes = false;
  into.Write("abc", 3);
  into.native.largestWrite = 0;
  into.native.bodyStart = 3;
  into.native.checkBytes = true;
  ASSERT_TRUE(HttpGetBinary("http://127.0.0.1:" + peer.Port() + "/", &into));
  EXPECT_EQ(into.Size(), 3 + kLength);
  EXPECT_EQ(into.native.wrong, 0);
  // In pieces as they came, never the whole body at once.
  EXPECT_LT(into.native.largestWrite, kLength / 8);
}

TEST(HttpDownload, ABodyThatBreaksOffTakesBackWhatItWrote) {
  TcpPeer peer(PatternBody(8 << 20, 1 << 20));
  classes::TMemoryStream into;
  into.Write("abc", 3);
  EXPECT_FALSE(HttpGetBinary("http://127.0.0.1:" + peer.Port() + "/", &into));
  EXPECT_EQ(into.Size(), 3);
  EXPECT_EQ(into.Position(), 3);
}

// The limit is the product's own, not raised: a file is bounded by the
// transfer's deadline and the disk, memory by the limit.
TEST(HttpDownload, ABodyOverTheMemoryLimitStreamsIntoAFileButNotIntoMemory) {
  const int64_t kLength = OneCallBodyLimit() + 4099;
  TempTree dir;
  {
    TcpPeer peer(PatternBody(kLength, kLength));
    classes::TFileStream into(dir.Path("download.bin"), rtl::fmCreate);
    ASSERT_TRUE(HttpGetBinary("http://127.0.0.1:" + peer.Port() + "/", &into));
  }
  const std::string got = dir.Read("download.bin");
  ASSERT_EQ(int64_t(got.size()), kLength);
  int64_t firstWrong = -1;
  for (int64_t i = 0; i < kLength && firstWrong < 0; ++i)
    if (static_cast<unsigned char>(got[size_t(i)]) != i % 251) firstWrong = i;
  EXPECT_EQ(firstWrong, -1);

  TcpPeer peer(PatternBody(kLength, kLength));
  classes::TMemoryStream memory;
  EXPECT_FALSE(HttpGetBinary("http://127.0.0.1:" + peer.Port() + "/", &memory));
  EXPECT_EQ(memory.Size(), 0);
}

TEST(HttpDownload, ABodyOverFourGigabytesArrivesWhole) {
  const int64_t kLength = (int64_t(4) << 30) + 17;
  RaisedLimit raised(kLength);
  TcpPeer peer(PatternBody(kLength, kLength));
  CountingStream into;
  into.native.checkBytes = false;
  ASSERT_TRUE(HttpGetBinary("http://127.0.0.1:" + peer.Port() + "/", &into));
  EXPECT_EQ(into.Size(), kLength);
}

// The socket's byte count past the Integer range stays at its largest
// value instead of overflowing.
TEST(HttpDownload, TheReceivedByteCountStopsAtItsLargestValue) {
  const int64_t kLength = (int64_t(2) << 30) + 4096;
  TcpPeer peer(PatternBody(kLength, kLength));
  CountingStream into;
  into.native.checkBytes = false;
  THTTPSend http;
  http.MaxBodySize = kLength;
  http.BodyTarget = &into;
  ASSERT_TRUE(http.HTTPMethod("GET", "http://127.0.0.1:" + peer.Port() + "/"));
  EXPECT_EQ(into.Size(), kLength);
  EXPECT_EQ(http.Sock()->RecvCounter(), INT32_MAX);
  EXPECT_EQ(http.DownloadSize, INT32_MAX);
}

// However fast a server pours out a body into a file, the transfer ends at
// its upper end (a time-out of 100 ms allows two seconds) with a time-out
// error, with or without a length announced.
TEST(HttpDownload, AServerThatSendsWithoutEndIsCutOff) {
  for (const char* head : {"HTTP/1.0 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n"}) {
    SCOPED_TRACE(head);
    std::atomic<bool> cutOff{false};
    TcpPeer peer([&](PeerConnection& c) { cutOff = SendsWithoutEnd(c, head); });
    CountingStream into;
    into.native.checkBytes = false;
    THTTPSend http;
    // As the one-call download sets it up for a file (a stream that keeps
    // nothing, so the disk is spared), with a short time-out.
    http.MaxBodySize = INT64_MAX;
    http.BodyTarget = &into;
    http.Timeout = 100;
    EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:" + peer.Port() + "/"));
    EXPECT_EQ(http.Sock()->LastError(), sockerr::WSAETIMEDOUT);
    peer.Join();
    EXPECT_TRUE(cutOff);
  }
}

TEST(HttpDownload, ABodyThatIsNotAsLongAsAnnouncedFails) {
  const struct {
    const char* what;
    std::string answer;
    bool endless, ok;
  } cases[] = {
      {"as long", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, true},
      {"shorter", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", false, false},
      {"longer", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello, and more", false, false},
      {"longer without end", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, false},
  };
  TempTree dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TcpPeer peer([&](PeerConnection& conn) {
      if (c.endless) {
        SendsWithoutEnd(conn, c.answer);
        return;
      }
      std::string line;
      while (conn.ReadLine(line) && !line.empty()) {}
      conn.Send(c.answer);
    });
    {
      classes::TFileStream into(dir.Path("got.bin"), rtl::fmCreate);
      EXPECT_EQ(HttpGetBinary("http://127.0.0.1:" + peer.Port() + "/", &into), c.ok);
    }
    EXPECT_EQ(dir.Read("got.bin"), c.ok ? "hello" : "");
  }
}
