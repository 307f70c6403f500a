// Check: the messenger control finds a client window on its X display
// (an Xvfb of the test's own) by the discover message, reports each attach
// answer by its event, sends commands in pieces only once attached and
// turns the replies into typed events, checking them against the protocol
// version; and it stays within its bounds when the client sends too long a
// text, an endless stream of pieces, or pieces in another window's name.
// gtest first: the X11 headers define macros (None, Bool) that its names use.
#include <gtest/gtest.h>

#include "scriptlib/messaging/SkypeControl.h"

#include "platform/MainThreadQueue.h"
#include "rtl/Clock.h"

#include "FakeSkypeClient.h"
#include "MissingTool.h"
#include "ScopedEnv.h"
#include "XvfbServer.h"

#include <functional>
#include <memory>

using namespace scriptlib;

namespace {

// Processes the main thread's messages until `done` or five seconds pass.
bool WaitFor(const std::function<bool()>& done, unsigned ms = 5000) {
  // The done check runs before the first clock read, so a condition that already holds returns
  // true at once, even with ms of 0; otherwise each round pumps the queue and then sleeps 5 ms, so
  // a wait can overrun ms by one round.
  uint64_t start = rtl::SystemClock().NowMs();
  while (!done()) {
    if (rtl::SystemClock().NowMs() - start > ms) return false;
    // Callbacks that go through the main thread's queue run here, on the test's own thread,
    // between two checks of done.
    platform::MainQueue().ProcessMessages();
    rtl::SystemClock().SleepMs(5);
  }
  return true;
}

// Lets the main thread run for a while; for checks that nothing happens.
void Settle(unsigned ms = 300) { WaitFor([] { return false; }, ms); }

class SkypeX11 : public ::testing::Test {
 protected:
  // One Xvfb serves the whole suite; a failed start leaves server_ empty, and SetUp then calls
  // CV_MISSING_TOOL in every test instead of each test failing on its own.
  static void SetUpTestSuite() {
    server_ = std::make_unique<XvfbServer>();
    if (!server_->Start("64x64x24")) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_) CV_MISSING_TOOL("no Xvfb could be started");
    // Kept in a member so that DISPLAY points at the suite's server for the whole test, including
    // while TSkypeControl is constructed and looks for a display.
    display_ = std::make_unique<ScopedEnv>("DISPLAY", server_->Display());
  }

  // A control attached to `fake`, with its attach commands already read.
  std::unique_ptr<TSkypeControl> Attached(FakeSkypeClient& fake) {
    auto control = std::make_unique<TSkypeControl>();
    // With a display set, the control must come up hooked; the reply tests without DISPLAY expect
    // the opposite.
    EXPECT_TRUE(control->Hooked());
    control->Attach(4);
    // The two commands are the NAME and PROTOCOL lines sent on attaching, so callers count their
    // own commands from 2.
    EXPECT_TRUE(WaitFor([&] { return control->Attached() && fake.Commands().size() == 2; }));
    return control;
  }

  // Defined at namespace scope below; shared by all tests of the fixture and reset in
  // TearDownTestSuite.
  static std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<ScopedEnv> display_;
};

std::unique_ptr<XvfbServer> SkypeX11::server_;

}  // namespace

TEST_F(SkypeX11, DiscoversAttachesAndIntroducesItself) {
  FakeSkypeClient fake(FakeSkypeClient::Answer::Accept);
  ASSERT_TRUE(fake.Up());
  TSkypeControl control;
  ASSERT_TRUE(control.Hooked());
  // IdentName reaches the client as the "NAME Tester" command, and the number given to Attach
  // reaches it as "PROTOCOL 3".
  control.IdentName = "Tester";
  int success = 0;
  control.OnAttachSuccess = [&] { ++success; };
  control.Attach(3);
  ASSERT_TRUE(WaitFor([&] { return fake.Commands().size() == 2; }));
  // The fake records the window that sent the discover message; it must be the control's own
  // window.
  EXPECT_EQ(fake.Controller(), control.OwnWindow());
  EXPECT_EQ(fake.Discovers(), 1);
  EXPECT_EQ(fake.Commands(), (std::vector<std::string>{"NAME Tester", "PROTOCOL 3"}));
  EXPECT_TRUE(control.Attached());
  EXPECT_EQ(success, 1);
  EXPECT_EQ(control.Protocol(), 3);

  control.Disconnect();
  EXPECT_FALSE(control.Attached());
  // A disconnected control still reports success for a command, but the fake's count stays at 2,
  // so nothing goes out.
  EXPECT_TRUE(control.SendCommand("PING"));
  Settle(100);
  EXPECT_EQ(fake.Commands().size(), 2u) << "a disconnected control sends nothing";
}

// Each answer other than Accept must fire exactly its own event, leave the control unattached and
// draw no commands from it.
TEST_F(SkypeX11, EachAttachAnswerHasItsEvent) {
  struct Case {
    FakeSkypeClient::Answer answer;
    const char* event;
  } cases[] = {
      {FakeSkypeClient::Answer::Pending, "pending"},
      {FakeSkypeClient::Answer::Refuse, "refused"},
      {FakeSkypeClient::Answer::NotAvailable, "not available"},
      {FakeSkypeClient::Answer::AvailableOnly, "available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    FakeSkypeClient fake(c.answer);
    ASSERT_TRUE(fake.Up());
    TSkypeControl control;
    std::vector<std::string> events;
    control.OnAttachSuccess = [&] { events.push_back("success"); };
    control.OnAttachPending = [&] { events.push_back("pending"); };
    control.OnAttachRefused = [&] { events.push_back("refused"); };
    control.OnAPINotAvailable = [&] { events.push_back("not available"); };
    control.OnAPIAvailable = [&] { events.push_back("available"); };
    control.Attach(4);
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    // Extra wait after the first event, so that a second event arriving late would still show up
    // in the comparison.
    Settle(100);
    EXPECT_EQ(events, std::vector<std::string>{c.event});
    EXPECT_FALSE(control.Attached());
    EXPECT_TRUE(fake.Commands().empty());
  }
}

TEST_F(SkypeX11, AutoReAttachDiscoversAgainWhenTheClientBecomesAvailable) {
  FakeSkypeClient fake(FakeSkypeClient::Answer::AvailableOnly);
  ASSERT_TRUE(fake.Up());
  TSkypeControl control;
  control.AutoReAttach = true;
  // AutoReAttach makes every "available" answer start a new discover, so the count keeps rising
  // without the test calling Attach again.
  control.Attach(2);
  // Every discover is answered "available", which discovers again.
  ASSERT_TRUE(WaitFor([&] { return fake.Discovers() >= 3; }));
  // The expected value is 4 although Attach was given 2.
  EXPECT_EQ(control.Protocol(), 4);
}

TEST_F(SkypeX11, CommandAndItsReplyAsATypedEvent) {
  // The responder maps each command the fake receives to the replies it sends back; a command it
  // does not know gets no reply.
  FakeSkypeClient fake(FakeSkypeClient::Answer::Accept, [](const std::string& command) -> std::vector<std::string> {
    // The double space inside the name must survive into the event's data.
    if (command == "GET USER bob FULLNAME") return {"USER bob FULLNAME Bob  the Builder"};
    if (command == "PING") return {"PONG"};
    return {};
  });
  ASSERT_TRUE(fake.Up());
  auto control = Attached(fake);
  std::vector<std::string> raw;
  std::string user, data;
  // Starts at upHandle so that the change to upFullname shows the event really fired.
  TSkypeUserProperty property = upHandle;
  int pongs = 0;
  control->OnCopyData = [&](const std::string& text) { raw.push_back(text); };
  control->OnUserInfo = [&](const std::string& u, TSkypeUserProperty p, const std::string& d) {
    user = u, property = p, data = d;
  };
  control->OnPong = [&] { ++pongs; };
  EXPECT_TRUE(control->SendCommand("GET USER bob FULLNAME"));
  EXPECT_TRUE(control->SendCommand("PING"));
  // Waiting for the pong is enough only because the replies are expected in the order of the
  // commands, the user reply first.
  ASSERT_TRUE(WaitFor([&] { return pongs == 1; }));
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(property, upFullname);
  EXPECT_EQ(data, "Bob  the Builder");
  EXPECT_EQ(raw, (std::vector<std::string>{"USER bob FULLNAME Bob  the Builder", "PONG"}));
  // A command of 40 bytes travels in three pieces and arrives whole.
  std::string longer = "MESSAGE bob " + std::string(28, 'x');
  EXPECT_TRUE(control->SendIM("bob", std::string(28, 'x')));
  // Five commands: the two from attaching, GET USER, PING and the message.
  ASSERT_TRUE(WaitFor([&] { return fake.Commands().size() == 5; }));
  EXPECT_EQ(fake.Commands().back(), longer);
}

TEST_F(SkypeX11, CommandsTooLongOrToAVanishedClientFail) {
  FakeSkypeClient fake(FakeSkypeClient::Answer::Accept);
  ASSERT_TRUE(fake.Up());
  auto control = Attached(fake);
  // The empty command reports success but is not counted by the fake below.
  EXPECT_TRUE(control->SendCommand(""));
  // Exactly kMaxText bytes is still accepted; one byte more is refused before sending.
  EXPECT_TRUE(control->SendCommand(std::string(TSkypeControl::kMaxText, 'a')));
  EXPECT_FALSE(control->SendCommand(std::string(TSkypeControl::kMaxText + 1, 'a')));
  // Three: the two from attaching plus the kMaxText one.
  ASSERT_TRUE(WaitFor([&] { return fake.Commands().size() == 3; }));
  Settle(100);
  EXPECT_EQ(fake.Commands().size(), 3u) << "neither the empty nor the overlong command was sent";
  fake.Vanish();
  // Unlike a disconnected control, which still returns true, a client that is gone makes
  // SendCommand fail.
  EXPECT_FALSE(control->SendCommand("PING"));
}

TEST_F(SkypeX11, RepliesBeyondTheBoundsAreDropped) {
  FakeSkypeClient fake(FakeSkypeClient::Answer::Accept);
  ASSERT_TRUE(fake.Up());
  auto control = Attached(fake);
  std::vector<std::string> raw;
  int pongs = 0;
  control->OnCopyData = [&](const std::string& text) { raw.push_back(text); };
  control->OnPong = [&] { ++pongs; };

  // Too long a text, then pieces in another window's name, then an endless
  // stream of pieces that never ends its text, sent while the control is
  // not reading; after each, a good reply still gets through.
  fake.Send("PONG " + std::string(TSkypeControl::kMaxText, 'x'));
  fake.Send("PONG");
  ASSERT_TRUE(WaitFor([&] { return pongs == 1; }));
  // Pieces under a window id one higher than the fake's, ending in the NUL that would close a
  // text; the control must ignore them and still take the next PONG.
  fake.SendPieces("PONG" + std::string(1, '\0'), fake.Id() + 1);
  fake.Send("PONG");
  ASSERT_TRUE(WaitFor([&] { return pongs == 2; }));
  // kMaxQueued times 16 times 3 bytes of 'y' with no end, meant to overrun the control's queue of
  // pieces.
  fake.SendPieces(std::string(size_t(TSkypeControl::kMaxQueued) * 16 * 3, 'y'));
  // A good reply that arrives while the flood is dropped goes with it, so
  // it is sent again until one gets through; the empty text ends whatever
  // was left half-read.
  for (int attempt = 0; attempt < 40 && pongs < 3; ++attempt) {
    // Each attempt waits at most 500 ms, so the loop gives up after 40 of them, about 20 seconds.
    fake.Send("");
    fake.Send("PONG");
    WaitFor([&] { return pongs >= 3; }, 500);
  }
  // Exactly three: a flood fragment must never be taken for a pong.
  EXPECT_EQ(pongs, 3);
  // Whatever the control passes on, flood fragments included, stays within kMaxText.
  for (const std::string& text : raw) EXPECT_LE(text.size(), TSkypeControl::kMaxText);
  EXPECT_EQ(raw.back(), "PONG");
}

// ---- reply dispatch, without a display ----------------------------------------------------

namespace {

// Every event of a control written down as one line.
struct Recorder {
  // One entry per event in firing order, so the tests compare both which events fired and their
  // order.
  std::vector<std::string> lines;
  void Hook(TSkypeControl& c) {
    // Every callback copies this lambda and so points at this Recorder; it must outlive any
    // dispatch on the control it is hooked into.
    auto add = [this](std::string s) { lines.push_back(std::move(s)); };
    // Enum and code values are written as plain numbers, so the cases below compare numbers and
    // not names.
    auto n = [](int v) { return std::to_string(v); };
    c.OnError = [=](int code, const std::string& d) { add("error " + n(code) + " [" + d + "]"); };
    c.OnUserStatus = [=](TSkypeUserStatus s) { add("userstatus " + n(s)); };
    c.OnUserInfo = [=](const std::string& u, TSkypeUserProperty p, const std::string& d) {
      add("user " + u + " " + n(p) + " [" + d + "]");
    };
    c.OnName = [=](const std::string& s) { add("name [" + s + "]"); };
    c.OnProtocol = [=](int p) { add("protocol " + n(p)); };
    c.OnPong = [=] { add("pong"); };
    c.OnCallInfo = [=](int id, TSkypeCallProperty p, const std::string& d) {
      add("call " + n(id) + " " + n(p) + " [" + d + "]");
    };
    c.OnMessageInfo = [=](int id, TSkypeMessageProperty p, const std::string& d) {
      add("message " + n(id) + " " + n(p) + " [" + d + "]");
    };
    c.OnChatMsgInfo = [=](int id, TSkypeChatMsgProperty p, const std::string& d) {
      add("chatmsg " + n(id) + " " + n(p) + " [" + d + "]");
    };
    c.OnConnStatus = [=](TSkypeConnStatus s) { add("connstatus " + n(s)); };
    c.OnCurrentUserHandle = [=](const std::string& s) { add("me " + s); };
    // The list arrives by value; each entry is wrapped in angle brackets, so the separators and
    // spaces it dropped are visible.
    c.OnSearchResult = [=](TSkypeSearchType t, std::vector<std::string> list) {
      std::string s = "list " + n(t);
      for (const auto& e : list) s += " <" + e + ">";
      add(s);
    };
    c.OnCallHistoryChanged = [=] { add("callhistory"); };
    c.OnIMHistoryChanged = [=] { add("imhistory"); };
    c.OnAudioInInfo = [=](const std::string& s) { add("in [" + s + "]"); };
    c.OnAudioOutInfo = [=](const std::string& s) { add("out [" + s + "]"); };
    c.OnMuteInfo = [=](bool m) { add(m ? "muted" : "unmuted"); };
    c.OnPrivilegeInfo = [=](TSkypePrivilege p, bool g) { add("privilege " + n(p) + (g ? " granted" : " denied")); };
    c.OnProfileInfo = [=](TSkypeProfile p, const std::string& d) { add("profile " + n(p) + " " + d); };
    c.OnVersionInfo = [=](const std::string& s) { add("version " + s); };
    c.OnChatInfo = [=](const std::string& name, TSkypeChatProperty p, const std::string& d) {
      add("chat " + name + " " + n(p) + " [" + d + "]");
    };
    c.OnNotSupportedError = [=](const std::string& s) { add("unsupported: " + s); };
  }
};

}  // namespace

TEST(SkypeReplies, EachReplyGivesItsTypedEvent) {
  // Without DISPLAY the control cannot hook a window, so Dispatch is driven directly and no X
  // server is needed.
  ScopedEnv noDisplay("DISPLAY", nullptr);
  // protocol goes to Attach and sets the version that replies are checked against; events lists
  // the Recorder lines in order, and an empty list means the reply is parsed but fires no typed
  // event, as for an ERROR without a number, a code of 0, a CALL id that is not a positive number,
  // a word in lower case or an unknown word; a property newer than the protocol gives the
  // unsupported line before the typed event.
  struct Case {
    int protocol;
    std::string reply;
    std::vector<std::string> events;
  } cases[] = {
      {4, "ERROR 7 Invalid", {"error 7 [Invalid]"}},
      {4, "ERROR  9   bad  command ", {"error 9 [bad  command ]"}},
      {4, "ERROR Invalid", {}},
      {4, "ERROR 0 none", {}},
      {4, "CALL x STATUS RINGING", {}},
      {4, "CALL -3 STATUS RINGING", {}},
      {4, "CALL 12 STATUS RINGING", {"call 12 8 [RINGING]"}},
      {4, "CALL 12 NOSUCH x", {"call 12 0 [x]"}},
      {2, "CALL 5 CONF_PARTICIPANTS_COUNT 3",
       {"unsupported: Received call property \"CONF_PARTICIPANTS_COUNT\" should not have been reveived (Protocol 2)",
        "call 5 6 [3]"}},
      {4, "CALL 5 CONF_PARTICIPANTS_COUNT 3", {"call 5 6 [3]"}},
      {1, "USERSTATUS SKYPEME",
       {"unsupported: Received Userstatus \"SKYPEME\" should not have been reveived (Protocol 1)",
        "userstatus 8"}},
      {2, "USERSTATUS SKYPEME", {"userstatus 8"}},
      {4, "USERSTATUS", {}},
      {4, "USERSTATUS WHATEVER", {"userstatus 0"}},
      {4, "FRIENDS alice, bob,carol", {"list 1 <alice> <bob> <carol>"}},
      {4, "USERS", {"list 0"}},
      {4, "MESSAGES 1, 2",
       {"unsupported: Search result of type \"MESSAGES\" should not have been received (Protocol 4)",
        "list 5 <1> <2>"}},
      {3, "CHATS #a/$b;1 #c", {"list 7 <#a/$b;1> <#c>"}},
      {4, "USER bob DISPLAYNAME Bobby B", {"user bob 17 [Bobby B]"}},
      {4, "USER", {}},
      {4, "NAME  the rest ", {"name [the rest ]"}},
      {4, "PROTOCOL 3", {"protocol 3"}},
      {4, "PROTOCOL x", {"protocol 1"}},
      {4, "PONG", {"pong"}},
      {2, "MESSAGE 4 BODY hi there", {"message 4 8 [hi there]"}},
      {3, "MESSAGE 4 BODY hi",
       {"unsupported: Received message property \"BODY\" should not have been reveived (Protocol 3)",
        "message 4 8 [hi]"}},
      {4, "CONNSTATUS ONLINE", {"connstatus 3"}},
      {4, "CONNSTATUS", {}},
      {4, "CURRENTUSERHANDLE me", {"me me"}},
      {4, "CURRENTUSERHANDLE", {}},
      {4, "CALLHISTORYCHANGED", {"callhistory"}},
      {4, "IMHISTORYCHANGED", {"imhistory"}},
      {4, "AUDIO_IN Mic one", {"in [Mic]"}},
      {4, "AUDIO_OUT", {"out []"}},
      {4, "MUTE ON", {"muted"}},
      {4, "MUTE OFF", {"unmuted"}},
      {4, "MUTE", {}},
      {4, "PRIVILEGE SKYPEOUT TRUE", {"privilege 0 granted"}},
      {4, "PRIVILEGE SKYPEOUT", {}},
      {4, "PROFILE PSTN_BALANCE_CURRENCY EUR", {"profile 1 EUR"}},
      {3, "PROFILE PSTN_BALANCE 10",
       {"unsupported: Received profile info \"PSTN_BALANCE\" should not have been reveived (Protocol 3)",
        "profile 0 10"}},
      {4, "SKYPEVERSION 1.4.0", {"version 1.4.0"}},
      {4, "CHAT #x TOPIC Our topic", {"chat #x 6 [Our topic]"}},
      {3, "CHAT #x CHATMESSAGES 1 2",
       {"unsupported: Received chat property \"CHATMESSAGES\" should not have been reveived (Protocol 3)",
        "chat #x 7 [1 2]"}},
      {4, "CHATMESSAGE 9 SEEN TRUE",
       {"unsupported: Received chatmessage property \"SEEN\" should not have been reveived (Protocol 4)",
        "chatmsg 9 9 [TRUE]"}},
      {4, "CHATMESSAGE 9 BODY hello", {"chatmsg 9 7 [hello]"}},
      {4, "error 7 lower-case words are not replies", {}},
      {4, "SOMETHINGELSE 1 2", {}},
      {7, "USERSTATUS SKYPEME", {"userstatus 8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    TSkypeControl control;
    EXPECT_FALSE(control.Hooked());
    // Attach on an unhooked control still records the protocol that the unsupported checks quote,
    // as in "(Protocol 2)".
    control.Attach(c.protocol);
    Recorder r;
    r.Hook(control);
    std::string raw;
    // Set after Hook, so this callback is the one that receives the raw text of every reply, known
    // or not.
    control.OnCopyData = [&](const std::string& text) { raw = text; };
    control.Dispatch(c.reply);
    // The raw text is handed over unchanged for every case, including those that fire no typed
    // event.
    EXPECT_EQ(raw, c.reply);
    EXPECT_EQ(r.lines, c.events);
  }
}
