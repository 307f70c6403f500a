// Check: the sockets, lists and streams a network client makes and frees
// itself cannot be freed by a task script through the client's properties:
// the Free is a catchable error, the client keeps working with them, and
// its own Free still frees them once.
#include "ScriptedTcpPeer.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {
using ClientPartsScript = TaskEngine;
}  // namespace

TEST_F(ClientPartsScript, APartOfAClientCannotBeFreedAndTheClientGoesOn) {
  struct Case {
    const char* make;  // creates C, a client aimed at a port nobody serves
    const char* part;  // what the client owns
    const char* use;   // the client using that part again
  };
  // The FtpList[0] case parses one listing line first so that item 0 exists. Its use parses again
  // and still finds f.txt, showing that the item list survived the refused Free.
  const Case cases[] = {
      {"C := THTTPSend.Create;", "THTTPSend(C).Sock",
       "if not THTTPSend(C).HTTPMethod('GET', 'http://127.0.0.1:1/') then Log('used');"},
      {"C := THTTPSend.Create;", "THTTPSend(C).Sock.SSL",
       "if not THTTPSend(C).HTTPMethod('GET', 'http://127.0.0.1:1/') then Log('used');"},
      {"C := THTTPSend.Create;", "THTTPSend(C).Headers",
       "THTTPSend(C).Headers.Add('X: 1'); THTTPSend(C).Clear; Log('used');"},
      {"C := THTTPSend.Create;", "THTTPSend(C).Cookies", "THTTPSend(C).Cookies.Add('a=1'); Log('used');"},
      {"C := THTTPSend.Create;", "THTTPSend(C).Document",
       "THTTPSend(C).Document.Size := 4; THTTPSend(C).Clear; Log('used');"},
      {"C := TFTPSend.Create; TFTPSend(C).TargetPort := '1';", "TFTPSend(C).Sock",
       "if not TFTPSend(C).Login then Log('used');"},
      {"C := TFTPSend.Create; TFTPSend(C).TargetPort := '1';", "TFTPSend(C).DSock",
       "if not TFTPSend(C).Login then Log('used');"},
      {"C := TFTPSend.Create;", "TFTPSend(C).FullResult", "TFTPSend(C).FullResult.Add('x'); Log('used');"},
      {"C := TFTPSend.Create;", "TFTPSend(C).DataStream", "TFTPSend(C).DataStream.Size := 2; Log('used');"},
      {"C := TFTPSend.Create;", "TFTPSend(C).FtpList", "TFTPSend(C).FtpList.Clear; Log('used');"},
      {"C := TFTPSend.Create;", "TFTPSend(C).FtpList.Lines", "TFTPSend(C).FtpList.Clear; Log('used');"},
      {"C := TFTPSend.Create;", "TFTPSend(C).FtpList.Masks", "TFTPSend(C).FtpList.Masks.Add('x'); Log('used');"},
      {"C := TFTPSend.Create;", "TFTPSend(C).FtpList.UnparsedLines", "TFTPSend(C).FtpList.Clear; Log('used');"},
      {"C := TFTPSend.Create; TFTPSend(C).FtpList.Lines.Add('-rw-r--r-- 1 a b 5 Mar  3  2020 f.txt');"
       " TFTPSend(C).FtpList.ParseLines;",
       "TFTPSend(C).FtpList[0]", "TFTPSend(C).FtpList.ParseLines; if TFTPSend(C).FtpList[0].FileName = 'f.txt' then Log('used');"},
      {"C := TSMTPSend.Create; TSMTPSend(C).TargetPort := '1';", "TSMTPSend(C).Sock",
       "if not TSMTPSend(C).Login then Log('used');"},
      {"C := TSMTPSend.Create;", "TSMTPSend(C).FullResult", "TSMTPSend(C).FullResult.Add('x'); Log('used');"},
      {"C := TSMTPSend.Create;", "TSMTPSend(C).ESMTPcap", "TSMTPSend(C).ESMTPcap.Add('x'); Log('used');"},
      {"C := TPOP3Send.Create; TPOP3Send(C).TargetPort := '1';", "TPOP3Send(C).Sock",
       "if not TPOP3Send(C).Login then Log('used');"},
      {"C := TPOP3Send.Create;", "TPOP3Send(C).FullResult", "TPOP3Send(C).FullResult.Add('x'); Log('used');"},
      {"C := TPINGSend.Create; TPINGSend(C).Timeout := 1000;", "TPINGSend(C).Sock",
       "TPINGSend(C).Ping('127.0.0.1'); Log('used');"},
  };
  // The fixture's log collects across runs, so it is cleared before each case.
  for (const Case& c : cases) {
    log.clear();
    // C is declared as TSynaClient and cast in each case's text, so one script shape serves every
    // client class.
    std::string script = std::string("var C: TSynaClient;\nbegin\n  ") + c.make + "\n  try\n    " + c.part +
                         ".Free;\n    Log('freed');\n  except\n" +
                         "    Log(ExceptionToString(ExceptionType, ExceptionParam));\n  end;\n  " + c.use +
                         "\n  C.Free;\nend.";
    ASSERT_TRUE(Run(script)) << c.part << ": " << engine.RuntimeErrorLine();
    // A 'freed' line here would mean the Free went through.
    EXPECT_EQ(log, (Names{"Cannot free an object owned by another object", "used"})) << c.part;
  }
}

// The socket a script could not free still carries the client's next
// request to a real peer.
TEST_F(ClientPartsScript, AClientWhoseSocketAScriptTriedToFreeStillFetches) {
  // A canned HTTP reply with a 5-byte body, which the peer plays back to the client's request.
  HttpPeer server;
  server.response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  TcpPeer peer(server.Dialogue());
  // The script's try catches the refused H.Sock.Free. The fetch that follows goes over that same
  // socket and yields 200 and the 5-byte document.
  ASSERT_TRUE(Run("const Port = '" + peer.Port() + R"(';
var H: THTTPSend;
begin
  H := THTTPSend.Create;
  try
    H.Sock.Free;
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  if H.HTTPMethod('GET', 'http://127.0.0.1:' + Port + '/') then
    Log(IntToStr(H.ResultCode) + ' ' + IntToStr(H.Document.Size));
  H.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"Cannot free an object owned by another object", "200 5"}));
}
