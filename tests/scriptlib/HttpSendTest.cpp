// Check: the HTTP client's requests byte for byte as a loopback server
// reads them (request line, headers, body, cookies sent back, one
// connection kept for a second request), its reading of sized, chunked and
// closing responses into Headers, Document, ResultCode and ResultString,
// the requests it refuses to send, a server whose certificate is not
// trusted, and the one-call transfers (a non-2xx answer is a failure).
#include "scriptlib/net/HttpSend.h"

#include "ScriptedTcpPeer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace scriptlib;

namespace {

std::string DocumentOf(THTTPSend& h) {
  std::string bytes(size_t(h.Document()->Size()), '\0');
  h.Document()->SetPosition(0);
  h.Document()->Read(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

std::string Url(const TcpPeer& peer, const std::string& path) { return "http://127.0.0.1:" + peer.Port() + path; }

}  // namespace

TEST(HttpSend, GetSendsTheRequestAndReadsASizedAnswer) {
  HttpPeer http;
  const std::string body("bin\0ary\r\n", 9);
  http.response = "HTTP/1.1 201 Created Fine\r\nContent-Length: 9\r\nSet-Cookie: sid=42; Path=/\r\nX-A:  b \r\n\r\n" + body;
  TcpPeer peer(http.Dialogue());
  THTTPSend h;
  h.KeepAlive = false;
  h.Headers()->Add("X-Trace: 7");
  ASSERT_TRUE(h.HTTPMethod("GET", Url(peer, "/a/b?c=d e")) == false);  // a blank would split the request line
  ASSERT_TRUE(h.HTTPMethod("GET", Url(peer, "/a/b?c=d")));
  EXPECT_EQ(peer.Received(),
            "GET /a/b?c=d HTTP/1.0\r\nHost: 127.0.0.1:" + peer.Port() +
                "\r\nUser-Agent: Mozilla/4.0 (compatible)\r\nConnection: close\r\nX-Trace: 7\r\n\r\n");
  EXPECT_EQ(h.ResultCode, 201);
  EXPECT_EQ(h.ResultString, "Created Fine");
  EXPECT_EQ(DocumentOf(h), body);
  EXPECT_EQ(h.DownloadSize, 9);
  EXPECT_EQ(h.Headers()->Text(), "Content-Length: 9\r\nSet-Cookie: sid=42; Path=/\r\nX-A:  b \r\n");
  EXPECT_EQ(h.Cookies()->Text(), "sid=42\r\n");
}

TEST(HttpSend, PostSendsTheDocumentAndReadsAChunkedAnswer) {
  HttpPeer http;
  http.response = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\n2\r\n\r\n\r\n0\r\n\r\n";
  TcpPeer peer(http.Dialogue());
  THTTPSend h;
  h.KeepAlive = false;
  h.Protocol = "1.1";
  h.MimeType = "application/json";
  h.UserName = "ann";
  h.Password = "pw";
  h.RangeStart = 5;
  h.Document()->Write("{\"k\":1}", 7);
  ASSERT_TRUE(h.HTTPMethod("POST", Url(peer, "")));
  EXPECT_EQ(peer.Received(), "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + peer.Port() +
                                 "\r\nUser-Agent: Mozilla/4.0 (compatible)\r\nConnection: close\r\n"
                                 "Range: bytes=5-\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"
                                 "Authorization: Basic YW5uOnB3\r\n\r\n{\"k\":1}");
  EXPECT_EQ(h.ResultCode, 200);
  EXPECT_EQ(DocumentOf(h), "abc\r\n");
  EXPECT_EQ(h.Headers()->Text(), "Transfer-Encoding: chunked\r\n");
}

TEST(HttpSend, KeepsTheConnectionAndSendsCookiesBack) {
  std::string second;
  TcpPeer peer([&](PeerConnection& c) {
    std::string line;
    while (c.ReadLine(line) && !line.empty()) {}
    c.Send("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2; HttpOnly\r\nContent-Length: 2\r\n\r\nhi");
    while (c.ReadLine(line) && !line.empty()) second += line + "\n";
    c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone");
  });
  THTTPSend h;
  h.Protocol = "1.1";
  ASSERT_TRUE(h.HTTPMethod("GET", Url(peer, "/1")));
  EXPECT_EQ(DocumentOf(h), "hi");
  h.Headers()->Clear();
  h.Document()->Clear();
  ASSERT_TRUE(h.HTTPMethod("GET", Url(peer, "/2")));
  EXPECT_EQ(h.ResultCode, 404);
  EXPECT_EQ(DocumentOf(h), "gone");
  peer.Join();
  EXPECT_EQ(second, "GET /2 HTTP/1.1\nHost: 127.0.0.1:" + peer.Port() +
                        "\nUser-Agent: Mozilla/4.0 (compatible)\nConnection: keep-alive\nCookie: a=1; b=2\n");
}

TEST(HttpSend, RefusesRequestsThatWouldNotStayOneRequest) {
  struct Case {
    const char* method;
    std::string url;
    std::string header;
  };
  const Case cases[] = {
      {"GET", "http://127.0.0.1:1/x\r\nHost: evil", ""},
      {"GET", "http://user:secret@127.0.0.1:1/", ""},
      {"GET", "ftp://127.0.0.1:1/", ""},
      {"GET", "http://127.0.0.1:notaport/", ""},
      {"GET / HTTP/1.0\r\n", "http://127.0.0.1:1/", ""},
      {"", "http://127.0.0.1:1/", ""},
      {"GET", "http://127.0.0.1:1/", "X: a\r\nY: b"},
  };
  for (const Case& c : cases) {
    THTTPSend h;
    if (!c.header.empty()) h.Headers()->Add(c.header);
    EXPECT_FALSE(h.HTTPMethod(c.method, c.url)) << c.url;
    EXPECT_EQ(h.ResultCode, 500) << c.url;
  }
}

TEST(HttpSend, NoServerOrAnUntrustedOneIsAFailure) {
  uint16_t port = 0;
  int closed = BoundLoopbackSocket(SOCK_STREAM, port);
  ::close(closed);
  THTTPSend refused;
  EXPECT_FALSE(refused.HTTPMethod("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(refused.DownloadSize, 0);

  bool handshake = true;
  TcpPeer tls([&](PeerConnection& c) { handshake = c.AcceptTls(); });
  THTTPSend h;
  EXPECT_FALSE(h.HTTPMethod("GET", "https://localhost:" + tls.Port() + "/"));
  tls.Join();
  EXPECT_FALSE(handshake);
  EXPECT_EQ(tls.Received().find("GET"), std::string::npos);
}

TEST(HttpSend, OneCallTransfers) {
  {
    HttpPeer http;
    http.response = "HTTP/1.0 200 OK\r\n\r\nline 1\r\nline 2";
    TcpPeer peer(http.Dialogue());
    classes::TStringList lines;
    EXPECT_TRUE(HttpGetText(Url(peer, "/t"), &lines));
    EXPECT_EQ(lines.Text(), "line 1\r\nline 2\r\n");
  }
  {
    HttpPeer http;
    http.response = "HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nnop";
    TcpPeer peer(http.Dialogue());
    classes::TStringList lines;
    lines.Add("kept");
    EXPECT_FALSE(HttpGetText(Url(peer, "/t"), &lines));
    EXPECT_EQ(lines.Text(), "kept\r\n");
  }
  {
    HttpPeer http;
    http.response = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nreply";
    TcpPeer peer(http.Dialogue());
    classes::TMemoryStream data;
    EXPECT_TRUE(HttpPostURL(Url(peer, "/f"), "a=1&b=2", &data));
    EXPECT_EQ(http.body, "a=1&b=2");
    EXPECT_NE(http.head.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_EQ(data.Size(), 5);
  }
  {
    HttpPeer http;
    http.response = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nnew";
    TcpPeer peer(http.Dialogue());
    classes::TMemoryStream data;
    data.Write("old data", 8);
    EXPECT_TRUE(HttpPostBinary(Url(peer, "/b"), &data));
    EXPECT_EQ(http.body, "old data");
    std::string now(size_t(data.Size()), '\0');
    data.SetPosition(0);
    data.Read(now.data(), int64_t(now.size()));
    EXPECT_EQ(now, "new");
  }
}
