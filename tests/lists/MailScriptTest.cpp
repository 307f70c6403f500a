// Check: task scripts reach the mail classes through the MIME units — a
// multipart message built and read back, the enumerations, constants and
// routines, read-only members, and the units attached in the wrong order.
#include "ScriptedMailPeer.h"
#include "TaskEngineFixture.h"

#include "scriptimport/IFSI_mimemess.h"
#include "scriptimport/IFSI_mimepart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;
using MailScript = TaskEngine;

// The script builds a multipart/mixed message from a text part and a binary attachment, encodes
// it, copies the encoded lines into a second message and decodes that one, so every later check
// reads the decoded copy rather than the original. CharsetCode is set twice only to show that both
// constants are declared; the second value is the one in force.
TEST_F(MailScript, BuildsAMultipartMessageAndReadsItBack) {
  ASSERT_TRUE(Run(R"(
var M, R: TMimeMess; Mixed, P: TMimePart; Body: TStringList; S: TStringStream; I: Integer;
begin
  M := TMimeMess.Create;
  M.Header.From := 'me@example.org';
  M.Header.ToList.Add('you@example.org');
  M.Header.Subject := 'Report';
  M.Header.CharsetCode := utf_7MOD;
  M.Header.CharsetCode := UTF_8;
  Mixed := M.AddPartMultipart('mixed', nil);
  Body := TStringList.Create;
  Body.Add('line one');
  M.AddPartText(Body, Mixed);
  S := TStringStream.Create('binary'#0#1'data');
  P := M.AddPartBinary(S, 'x.bin', Mixed);
  Log(P.Primary + '/' + P.Secondary + ' ' + IntToStr(Ord(P.EncodingCode)));
  M.EncodeMessage;
  R := TMimeMess.Create;
  R.Lines.Assign(M.Lines);
  R.DecodeMessage;
  Log(R.Header.Subject + ' ' + R.Header.ToList[0]);
  Log(IntToStr(R.MessagePart.GetSubPartCount));
  P := R.MessagePart.GetSubPart(1);
  P.DecodePart;
  Log(P.FileName + ' ' + IntToStr(P.DecodedLines.Size));
  P := R.MessagePart.GetSubPart(0);
  Log(P.PartBody[0]);
  I := 0;
  Log(NormalizeHeader(R.Lines, I));
  Log(IntToStr(MaxMimeType) + ' ' + IntToStr(Length(GenerateBoundary)));
  P := TMimePart.Create;
  Log(IntToStr(R.MessagePart.MaxSubLevel) + ' ' + IntToStr(P.MaxSubLevel));
  P.Free;
  S.Free; Body.Free; R.Free; M.Free;
end.)")) << engine.RuntimeErrorLine();
  // The script makes exactly eight Log calls; checking the count first keeps the indexed checks
  // below from reading past the end of the log.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0], "application/octet-stream 3");
  EXPECT_EQ(log[1], "Report you@example.org");
  // The decoded multipart holds the text part at index 0 and the attachment at index 1, the order
  // they were added in.
  EXPECT_EQ(log[2], "2");
  // DecodePart fills DecodedLines with the raw attachment bytes: 6 for 'binary', 2 control
  // characters and 4 for 'data' make the 12 expected.
  EXPECT_EQ(log[3], "x.bin 12");
  EXPECT_EQ(log[4], "line one");
  // NormalizeHeader starts reading at line index I, and at I = 0 the first header line of the
  // encoded message is From.
  EXPECT_EQ(log[5], "From: me@example.org");
  EXPECT_EQ(log[6], "25 23");
  // Messages and parts a script makes decompose text from outside: bounded.
  EXPECT_EQ(log[7], "64 64");
}

TEST_F(MailScript, ReadOnlyMembersCannotBeAssigned) {
  EXPECT_NE(CompileErrors("var M: TMimeMess; begin M.Lines := nil; end."), "");
  EXPECT_NE(CompileErrors("var P: TMimePart; begin P.AttachInside := True; end."), "");
  // These two members are writable, so assigning them compiles with no errors. None of the three
  // scripts creates an object, because only compilation is checked here.
  EXPECT_EQ(CompileErrors("var P: TMimePart; begin P.MaxSubLevel := 2; P.TargetCharset := cp1250; end."), "");
}

TEST_F(MailScript, SendsAComposedMessageStepByStepAndInOneCall) {
  ScriptedMailPeer stepwise({"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                             "250 queued\r\n", "221 bye\r\n"});
  ScriptedMailPeer oneCall({"220 ready\r\n", "250-hi\r\n250 AUTH PLAIN\r\n", "250 ok\r\n", "250 ok\r\n",
                            "354 go\r\n", "250 queued\r\n", "221 bye\r\n"});
  // A password goes only over TLS: a server without it gets none.
  ScriptedMailPeer noTls({"220 ready\r\n", "250-hi\r\n250 AUTH PLAIN\r\n", "502 not implemented\r\n"});
  // The peers' ports are spliced into the script as string constants, so the script reaches each
  // peer on loopback.
  ASSERT_TRUE(Run("const P1 = '" + stepwise.Port() + "'; const P2 = '" + oneCall.Port() + "'; const P3 = '" +
                  noTls.Port() + R"(';
var M: TMimeMess; Mixed: TMimePart; Body: TStringList; S: TSMTPSend;
function B(v: Boolean): string; begin if v then Result := 'True' else Result := 'False'; end;
begin
  M := TMimeMess.Create;
  M.Header.From := 'me@example.org';
  M.Header.Subject := 'Files';
  Mixed := M.AddPartMultipart('mixed', nil);
  Body := TStringList.Create;
  Body.Add('see attached');
  M.AddPartText(Body, Mixed);
  M.AddPartBinary(TStringStream.Create('abc'), 'a.txt', Mixed);
  M.EncodeMessage;
  S := TSMTPSend.Create;
  S.TargetHost := '127.0.0.1';
  S.TargetPort := P1;
  S.SystemName := 'me.test';
  if S.Login and S.MailFrom('me@example.org', 0) and S.MailTo('you@example.org') and S.MailData(M.Lines) then
    Log('sent ' + IntToStr(S.ResultCode) + ' ' + S.ResultString);
  Log(B(S.Logout) + ' ' + cSmtpProtocol + ' ' + B(S.Sock is TTCPBlockSocket));
  Log(B(SendToEx('me@example.org', 'you@example.org', 'One call', '127.0.0.1:' + P2, M.Lines, '', '')));
  Log(B(SendToEx('me@example.org', 'you@example.org', 'One call', '127.0.0.1:' + P3, M.Lines, 'me', 'pw')));
  S.Free; Body.Free; M.Free;
end.)")) << engine.RuntimeErrorLine();
  // The stepwise send logs the final DATA reply code and text. The one-call send with empty
  // credentials succeeds, while the one with a user and password fails against the peer that
  // refuses STARTTLS.
  EXPECT_EQ(log, (Names{"sent 250 250 queued", "True smtp True", "True", "False"}));
  const std::string first = stepwise.Received();
  // rfind with a start of 0 is a prefix test: the captured traffic must begin with exactly these
  // commands.
  EXPECT_EQ(first.rfind("EHLO me.test\r\nMAIL FROM:<me@example.org>\r\nRCPT TO:<you@example.org>\r\nDATA\r\n", 0),
            0u)
      << first;
  EXPECT_NE(first.find("Content-Disposition: attachment; filename=a.txt\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\r\nYWJj\r\n"), std::string::npos) << first;
  // With empty credentials no AUTH goes out, even though this peer advertised AUTH PLAIN.
  const std::string second = oneCall.Received();
  EXPECT_EQ(second.find("AUTH"), std::string::npos) << second;
  EXPECT_NE(second.find("\r\nSubject: One call\r\n"), std::string::npos) << second;
  // With credentials set, the client asks for STARTTLS first. The 502 reply ends the session
  // before any AUTH or MAIL FROM is sent.
  const std::string third = noTls.Received();
  EXPECT_EQ(third.find("AUTH"), std::string::npos) << third;
  EXPECT_NE(third.find("STARTTLS\r\n"), std::string::npos) << third;
  EXPECT_EQ(third.find("MAIL FROM"), std::string::npos) << third;
}

TEST_F(MailScript, SmtpResultsAreReadOnly) {
  // ResultCode is read-only, while the TLS and user settings can be assigned.
  EXPECT_NE(CompileErrors("var S: TSMTPSend; begin S.ResultCode := 1; end."), "");
  EXPECT_EQ(CompileErrors("var S: TSMTPSend; begin S.AutoTLS := True; S.FullSSL := False; S.UserName := 'u'; end."), "");
}

TEST_F(MailScript, FetchesAndDecodesAMessageOverPop3) {
  // The replies answer, in order, the greeting, CAPA (refused with -ERR), USER, PASS, STAT with
  // one message of 90 bytes, RETR with a dot-terminated message, and QUIT.
  ScriptedMailPeer peer({"+OK ready\r\n", "-ERR\r\n", "+OK\r\n", "+OK\r\n", "+OK 1 90\r\n",
                         "+OK\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                         "aGVsbG8=\r\n.\r\n",
                         "+OK bye\r\n"});
  ASSERT_TRUE(Run("const Port = '" + peer.Port() + R"(';
var P: TPOP3Send; M: TMimeMess;
begin
  P := TPOP3Send.Create;
  P.TargetHost := '127.0.0.1';
  P.TargetPort := Port;
  P.UserName := 'u';
  P.Password := 'p';
  P.AuthType := POP3AuthLogin;
  if P.Login then Log(IntToStr(P.StatCount) + ' ' + IntToStr(P.StatSize) + ' ' + cPop3Protocol);
  if P.Retr(1) then begin
    M := TMimeMess.Create;
    M.Lines.Assign(P.FullResult);
    M.DecodeMessage;
    M.MessagePart.DecodePart;
    Log(M.Header.Subject + ' ' + IntToStr(M.MessagePart.DecodedLines.Size));
    M.Free;
  end;
  P.Logout;
  P.Free;
end.)")) << engine.RuntimeErrorLine();
  // The subject comes back decoded into UTF-8 bytes, and the base64 body decodes to 5 bytes.
  EXPECT_EQ(log, (Names{"1 90 pop3", "Gr\xC3\xBC\xC3\x9F" "e 5"}));
  EXPECT_EQ(peer.Received(), "CAPA\r\nUSER u\r\nPASS p\r\nSTAT\r\nRETR 1\r\nQUIT\r\n");
  EXPECT_NE(CompileErrors("var P: TPOP3Send; begin P.StatCount := 1; end."), "");
  // Assigning StatCount fails to compile, and so does a call to Top.
  EXPECT_NE(CompileErrors("var P: TPOP3Send; begin P.Top(1); end."), "");
}

// The message unit alone, before the part unit: what names TMimePart or
// TMimeChar is left out, the rest is there.
struct ReversedMimeUnits : ScriptFixture {
  scriptimport::TPSCE_mimemess mess;
  scriptimport::TPSCE_mimepart part;
  void SetUp() override {
    engine.Plugins = {&mess, &part};
    // OnCompile declares only Log, so the two plugins are the only units the scripts see.
    engine.OnCompile = [this](script::Engine& e) { DeclareLog(e); };
  }
};

TEST_F(ReversedMimeUnits, MembersNamingThePartUnitAreMissing) {
  // The header class names neither the part unit's type nor its enum, so it is declared whole and
  // its plain members compile. MessagePart and CharsetCode do name them and are left out.
  EXPECT_EQ(CompileErrors("var H: TMessHeader; begin H := TMessHeader.Create; H.Subject := 'x'; H.Free; end."), "");
  EXPECT_NE(CompileErrors("var M: TMimeMess; begin M := TMimeMess.Create; M.MessagePart.Clear; end."), "");
  EXPECT_NE(CompileErrors("var H: TMessHeader; begin H.CharsetCode := UTF_8; end."), "");
}
