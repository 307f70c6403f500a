// Check: task scripts reach the HTTP client through its unit — the class
// with its socket and lists, the unit's constant, and the one-call
// routines called without any script object.
#include "ScriptedTcpPeer.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {
using HttpScript = TaskEngine;
}  // namespace

// Two scripted peers serve one request each: the first answers the THTTPSend GET with a sized body
// and a cookie, and the second answers HttpGetText.
TEST_F(HttpScript, ClientClassAndOneCallRoutines) {
  HttpPeer first;
  first.response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nSet-Cookie: s=9\r\n\r\nhello";
  TcpPeer one(first.Dialogue());
  HttpPeer second;
  // An HTTP/1.0 reply with no Content-Length, so the body is read to the end; its two
  // CRLF-separated lines give HttpGetText's list a Count of 2 and an L[1] of 'second'.
  second.response = "HTTP/1.0 200 OK\r\n\r\nfirst\r\nsecond";
  TcpPeer two(second.Dialogue());
  ASSERT_TRUE(Run("const P1 = '" + one.Port() + "'; P2 = '" + two.Port() + R"(';
var H: THTTPSend; L: TStringList; E: TTransferEncoding;
begin
  Log(cHttpProtocol);
  H := THTTPSend.Create;
  H.KeepAlive := False;
  H.UserAgent := 'probe';
  H.Headers.Add('X-Script: yes');
  if H.HTTPMethod('GET', 'http://127.0.0.1:' + P1 + '/s') then Log('ok');
  Log(IntToStr(H.ResultCode) + ' ' + H.ResultString + ' ' + IntToStr(H.DownloadSize));
  Log(H.Cookies.Text);
  if H.Sock is TTCPBlockSocket then Log('sock');
  Log(IntToStr(H.Document.Size));
  H.Free;
  L := TStringList.Create;
  if HttpGetText('http://127.0.0.1:' + P2 + '/t', L) then Log(IntToStr(L.Count) + ' ' + L[1]);
  if not HttpGetText('http://127.0.0.1:1/x'#13#10, L) then Log('refused');
  L.Free;
  E := TE_CHUNKED;
  Log(IntToStr(Ord(E)));
end.)")) << engine.RuntimeErrorLine();
  // The cookie line is the Cookies list's Text, each item ending in CRLF, and the final "2" is
  // Ord(TE_CHUNKED), that value's place in the enumeration.
  EXPECT_EQ(log, (Names{"80", "ok", "200 OK 5", "s=9\r\n", "sock", "5", "2 second", "refused", "2"}));
  // The first peer keeps the request head it received, so the script's user agent and extra header
  // are checked as separate CRLF-ended lines.
  EXPECT_NE(first.head.find("User-Agent: probe\r\n"), std::string::npos);
  EXPECT_NE(first.head.find("X-Script: yes\r\n"), std::string::npos);
}
