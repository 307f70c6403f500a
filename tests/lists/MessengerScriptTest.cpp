// Check: psrun runs a task script that reaches the instant-message senders
// through the function table: one message goes out through a fake
// messenger server on loopback (over TLS), a refused sign-in and services that cannot
// be reached (no server set, no display for the desktop messenger) come
// back to the script as False with the reason in Res.
#include "FakeMessengerServer.h"
#include "Psrun.h"
#include "ScopedEnv.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <fstream>

using MessengerScript = TaskEngineWithFolder;

TEST_F(MessengerScript, PsrunSendsAndFailsClearly) {
  FakeMessengerServer msn(FakeMessengerServer::SignIn::Accept);
  FakeMessengerServer icq(FakeMessengerServer::SignIn::Refuse, {}, 7, "Bad password");
  std::ofstream(Path("task.pas")) << "const IcqPort = " << icq.Port() << R"(;
var R: string;
begin
  if SendMsnMessage('ann', 'pw', '', 0, False, 'bob', 'hello there', R, '', False, '', '') then
    Writeln('msn sent')
  else
    Writeln('msn: ' + R);
  if not SendICQMessage(1234, 'wrong', 'localhost', IcqPort, '', 0, False, 5678, 'hi', R, '', False, '', '', False) then
    Writeln('icq: ' + R);
  if not SendAimMessage('ann', 'pw', '', 0, False, 'bob', 'hi', R, '', False, '', '') then Writeln('aim: ' + R);
  if not SendSkypeMessage('bob', 'hi', R) then Writeln('skype: ' + R);
end.)";
  ScopedEnv server("CORVANTA_MSN_SERVER", msn.Address());
  ScopedEnv noAim("CORVANTA_AIM_SERVER", nullptr);
  ScopedEnv trust("SSL_CERT_FILE", FakeMessengerServer::TrustFile());
  ScopedEnv noDisplay("DISPLAY", nullptr);
  std::string out;
  EXPECT_TRUE(RunPsrun(Path("task.pas"), out)) << out;
  EXPECT_EQ(out,
            "msn sent\n"
            "icq: Error ERR_LOGIN_BAD_UINORPASSW: Bad password\n"
            "aim: Error: no AIM server is set (CORVANTA_AIM_SERVER); the service's own servers have closed\n"
            "skype: Error: no X display to reach the Skype client on\n");
  EXPECT_EQ(msn.Received(), (std::vector<std::string>{"LOGIN|MSN|ann|pw|0", "STATUS|0", "BUDDIES", "ADD|bob|",
                                                       "SEND|bob|hello there", "LOGOUT"}));
}
