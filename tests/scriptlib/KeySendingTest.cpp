// Check: a key string becomes the key events, pauses, layout switches and
// messages it stands for (against a system that records them); on an X
// server of the test's own the keys reach the focused window as the
// characters written, and windows are found by title and brought forward.
#include "scriptlib/functions/KeySending.h"
#include "scriptlib/functions/ProcessFunctions.h"
#include "scriptlib/functions/SystemTool.h"
#include "scriptlib/functions/WindowFunctions.h"

#include "controls/Forms.h"

#include "ScopedEnv.h"
#include "XvfbServer.h"

// gtest before Xlib: Xlib's None macro breaks gtest's type lists.
#include "MissingTool.h"
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace scriptlib;

namespace {

// Writes what the walk asks of the system as text: a Send call as
// "[...]" of events ("16d" key 16 down, "36xu" extended key 36 up, "a:d" the
// character a down as itself), "S500" a pause, "L1" a layout switch, "N"
// Num Lock, "M:text" a message, "B1"/"B0" the input block.
class RecordingSystem final : public KeySystem {
 public:
  // EN types as the standard keyboard; RU has "." on the slash key and
  // Cyrillic letters on the letter keys.
  std::vector<std::string> layouts = {"EN", "RU"};
  int active = 0;
  std::string log;

  std::vector<std::string> Layouts() override { return layouts; }
  int ActiveLayout() override { return active; }
  std::optional<KeyScan> ScanChar(char16_t c, int layout) override {
    if (layout >= 0 && layouts[size_t(layout)] == "RU") {
      if (c == u'.') return KeyScan{191, 0};
      if (c == u'я') return KeyScan{'Z', 0};
      return std::nullopt;
    }
    return StandardKeyScan(c);
  }
  void Send(std::span<const KeyInput> events, bool) override {
    Add("[");
    for (size_t i = 0; i < events.size(); ++i) {
      const KeyInput& e = events[i];
      if (i) log += ' ';
      if (e.flags & kKeyUnicode) log += rtl::Utf16ToUtf8(std::u16string(1, char16_t(e.scan))) + ":";
      else log += std::to_string(e.vk) + ((e.flags & kKeyExtended) ? "x" : "");
      log += (e.flags & kKeyUp) ? "u" : "d";
    }
    log += "]";
  }
  void Sleep(uint32_t ms) override { Add("S" + std::to_string(ms)); }
  void SwitchLayout(int layout) override { Add("L" + std::to_string(layout)); }
  void ToggleNumLock() override { Add("N"); }
  void ShowMessage(const WideString& text) override { Add("M:" + rtl::Utf16ToUtf8(text)); }
  void BlockInput(bool block) override { Add(block ? "B1" : "B0"); }

 private:
  void Add(const std::string& s) {
    if (!log.empty()) log += ' ';
    log += s;
  }
};

struct Case {
  const char16_t* keys;
  const char* log;
  bool result = true;
};

void Check(const Case& c, RecordingSystem& system, bool block = false) {
  SCOPED_TRACE(rtl::Utf16ToUtf8(c.keys));
  EXPECT_EQ(SendKeyString(c.keys, false, block, system), c.result);
  EXPECT_EQ(system.log, c.log);
}

TEST(KeyString, WalksIntoTheEventsItStandsFor) {
  const Case cases[] = {
      // Plain characters travel as themselves; a blank as its key.
      {u"abc", "[a:d a:u b:d b:u c:d c:u]"},
      {u"a b", "[a:d a:u 32d 32u b:d b:u]"},
      {u"A", "[16d A:d A:u 16u]"},
      // A held modifier makes characters keys, until the string ends.
      {u"^c", "[17d 67d 67u] [17u]"},
      {u"+(ab)c", "[16d 65d 65u 66d 66u 16u c:d c:u]"},
      {u"%{F4}", "[18d 115d 115u] [18u]"},
      {u"#e", "[91d 69d 69u] [91u]"},
      {u"+{a}", "[16d 16d 65d 65u 16u 16d] [16u]"},
      // CRLF is the Enter key.
      {u"a\r\nb", "[a:d a:u 13d 13u b:d b:u]"},
      // Counts: a repeat, a bad count is one, zero sends nothing.
      {u"{ENTER 3}", "[13d 13u 13d 13u 13d 13u]"},
      {u"{TAB x}", "[9d 9u]"},
      {u"{ENTER 0}", ""},
      {u"{enter}", "[13d 13u]"},
      {u"{z 2}", "[16d 90d 90u 90d 90u 16u]"},
      // Extended keys carry their flag; PRTSC is the print key.
      {u"{HOME}{F5}{DEL}", "[36xd 36xu 116d 116u 46xd 46xu]"},
      {u"{PRTSC}", "[42d 42u]"},
      // Num Lock is toggled once whatever the count.
      {u"{NUMLOCK 3}", "N"},
      // Pauses send what is pending first; without a count one millisecond.
      {u"a{DELAY 500}b", "[a:d a:u] S500 [b:d b:u]"},
      {u"{DELAY}", "S1"},
      {u"{DELAY -5}", "S0"},
      // Doubled characters are typed once.
      {u"++", "[16d +:d +:u 16u]"},
      {u"{{", "[16d {:d {:u 16u]"},
      {u"((", "[16d (:d (:u 16u]"},
      {u"))", "[16d ):d ):u 16u]"},
      {u"(a))", "[a:d a:u]"},
      // A closing brace right after a group types "}" and drops the name.
      {u"{}}", "[16d 221d 221u 16u]"},
      {u"{X}}", "[16d 221d 221u 16u]"},
      // Unknown names are reported and skipped.
      {u"{FOO}x", "M:Invalid Key Name [x:d x:u]"},
      // An unclosed group stops everything pending, and so does a repeat
      // count beyond the 16 bits a count travels in, before it could wrap.
      {u"a{ENTER", "M:No Close", false},
      {u"a{ENTER -1}b", "M:Invalid Key Count", false},
      {u"{ENTER 65536}", "M:Invalid Key Count", false},
      {u"{x -2}", "M:Invalid Key Count", false},
      {u"{FOO -1}x", "M:Invalid Key Name [x:d x:u]"},
      {u"", "", false},
  };
  for (const Case& c : cases) {
    RecordingSystem system;
    Check(c, system);
  }
}

TEST(KeyString, LanguageSwitchMakesTheLayoutLookedUpFirst) {
  const Case cases[] = {
      {u"^.", "[17d 190d 190u] [17u]"},
      {u"{LNG RU}^.", "L1 L1 [17d 191d 191u] [17u]"},
      {u"{lng ru}", "L1 L1"},
      {u"{LNG XX}^.", "[17d 190d 190u] [17u]"},
      // A character only the second layout has comes from it.
      {u"^я", "[17d 90d 90u] [17u]"},
      // Pending keys go out before the switch.
      {u"a{LNG RU}", "[a:d a:u] L1 L1"},
  };
  for (const Case& c : cases) {
    RecordingSystem system;
    Check(c, system);
  }
}

TEST(KeyString, InputBlockEndsBeforeTheFinalReleaseAndOnNoClose) {
  RecordingSystem done;
  Check({u"+a", "B1 [16d 65d 65u] B0 [16u]"}, done, true);
  // A modifier already sent down before a pause is released on "No Close".
  RecordingSystem stopped;
  Check({u"+{DELAY 1}{ENTER", "B1 [16d] S1 M:No Close [16u] B0", false}, stopped, true);
  RecordingSystem badCount;
  Check({u"+{DELAY 1}{TAB 70000}", "B1 [16d] S1 M:Invalid Key Count [16u] B0", false}, badCount, true);
}

TEST(KeyString, TheLargestRepeatCountIsSentWhole) {
  RecordingSystem system;
  EXPECT_TRUE(SendKeyString(u"{ENTER 65535}", false, false, system));
  // One batch of 65,535 downs and ups.
  size_t downs = 0, pos = 0;
  while ((pos = system.log.find("13d", pos)) != std::string::npos) ++downs, ++pos;
  EXPECT_EQ(downs, 65535u);
}

TEST(KeyNames, TableCodes) {
  const std::pair<const char*, int> cases[] = {
      {"BKSP", 8},      {"BREAK", 3}, {"ESCAPE", 27}, {"F16", 127},        {"HELP", 47}, {"NUMPAD_SEPARATOR", 108},
      {"NUMPAD9", 105}, {"PGDN", 34}, {"PGUP", 33},   {"SCROLLLOCK", 145}, {"UP", 38},   {"FOO", 0},
      {"enter", 0},
  };
  for (auto [name, code] : cases) EXPECT_EQ(KeyNameCode(name), code) << name;
}

TEST(KeyNames, VirtualKeysAndKeySymbolsMapBothWays) {
  // Key symbols to codes: either Shift is Shift, the keypad's arrows with
  // Num Lock off are the arrows, the print key is the snapshot key.
  const std::pair<KeySym, int> toCode[] = {
      {XK_a, 'A'},          {XK_A, 'A'},    {XK_Shift_R, 16},  {XK_Control_R, 17}, {XK_KP_Home, 36},
      {XK_Home, 36},        {XK_Print, 44}, {XK_Pause, 19},    {XK_Break, 3},      {XK_F24, 135},
      {XK_apostrophe, 222}, {XK_KP_7, 103}, {XK_KP_Enter, 13}, {XK_Super_R, 92},   {XK_EuroSign, 0},
  };
  for (auto [sym, vk] : toCode) EXPECT_EQ(VirtualKeyOfKeysym(sym), vk) << sym;
  const std::pair<int, KeySym> toSym[] = {{'A', XK_a},   {36, XK_Home}, {44, XK_Print}, {42, XK_Print},
                                          {93, XK_Menu}, {0, NoSymbol}, {255, NoSymbol}};
  for (auto [vk, sym] : toSym) EXPECT_EQ(KeysymOfVirtualKey(uint16_t(vk)), sym) << vk;
}

TEST(KeySending, WithoutADisplayFailsThroughTheExceptionHandler) {
  ScopedEnv noDisplay("DISPLAY", "");
  std::string reported;
  auto previous = controls::Application().SetExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reported = e.what();
    }
  });
  EXPECT_FALSE(SendKeys(u"abc", false, 0, false));
  controls::Application().SetExceptionHandler(std::move(previous));
  EXPECT_NE(reported.find("no display"), std::string::npos) << reported;
  EXPECT_FALSE(SendKeys(u"", false, 0, false));
  EXPECT_FALSE(WindowActivate(0));
}

// ---- on an X server -------------------------------------------------------------------------

class X11Keys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<XvfbServer>();
    if (!server_->Start("320x240x24")) server_.reset();
    // The server resets, refusing connections a while, each time its last
    // client leaves; one connection held for the suite keeps it up.
    if (server_) keeper_ = XOpenDisplay(server_->Display().c_str());
  }
  static void TearDownTestSuite() {
    if (keeper_) XCloseDisplay(keeper_);
    keeper_ = nullptr;
    server_.reset();
  }

  void SetUp() override {
    if (!server_) CV_MISSING_TOOL("no Xvfb could be started");
    display_ = std::make_unique<ScopedEnv>("DISPLAY", server_->Display());
    d_ = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    if (!d_) return;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) XDestroyWindow(d_, children[i]);
    if (children) XFree(children);
    XCloseDisplay(d_);
    display_.reset();
  }

  Window Make(const char* title, const char* cls = "CvKeys") {
    Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 100, 80, 0, 0, 0);
    XStoreName(d_, w, title);
    XClassHint hint{const_cast<char*>("cvkeys"), const_cast<char*>(cls)};
    XSetClassHint(d_, w, &hint);
    XSelectInput(d_, w, StructureNotifyMask);
    XMapRaised(d_, w);
    XSync(d_, False);
    return w;
  }

  // The key symbols of the key presses the window gets while `send` runs,
  // modifiers left out, read as a client reads them: on a connection of
  // its own, at once.
  std::vector<KeySym> TypedDuring(Window w, size_t expected, const std::function<void()>& send) {
    std::vector<KeySym> typed;
    std::promise<void> listening;
    std::thread reader([&] {
      Display* d = XOpenDisplay(server_->Display().c_str());
      if (!d) {
        listening.set_value();
        return;
      }
      XSelectInput(d, w, KeyPressMask);
      XSync(d, False);
      listening.set_value();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (typed.size() < expected && std::chrono::steady_clock::now() < deadline) {
        if (!XPending(d)) {
          pollfd p{ConnectionNumber(d), POLLIN, 0};
          ::poll(&p, 1, 20);
          continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress) continue;
        // The key's symbols asked of the server as the event arrives
        // (Xlib's own cache of the keyboard may lag behind a spare key's
        // binding); the shifted one when Shift is down and the key has it.
        int perKey = 0;
        KeySym* syms = XGetKeyboardMapping(d, KeyCode(e.xkey.keycode), 1, &perKey);
        KeySym sym = NoSymbol;
        if (syms && perKey > 0)
          sym = (e.xkey.state & ShiftMask) && perKey > 1 && syms[1] != NoSymbol ? syms[1] : syms[0];
        if (syms) XFree(syms);
        if (!IsModifierKey(sym)) typed.push_back(sym);
      }
      XCloseDisplay(d);
    });
    listening.get_future().wait();
    send();
    reader.join();
    return typed;
  }

  static std::unique_ptr<XvfbServer> server_;
  static Display* keeper_;
  std::unique_ptr<ScopedEnv> display_;
  Display* d_ = nullptr;
};

std::unique_ptr<XvfbServer> X11Keys::server_;
Display* X11Keys::keeper_ = nullptr;

TEST_F(X11Keys, KeysReachTheFocusedWindowAsWritten) {
  Window w = Make("typing target");
  XSetInputFocus(d_, w, RevertToParent, CurrentTime);
  XSync(d_, False);
  // ☺, ☻ and 😀 are on no key of the keyboard; each goes through a spare
  // key of its own, 😀 from its two UTF-16 halves. The closing pause keeps
  // the spare keys bound while a busy machine's reader catches up.
  const std::vector<KeySym> expected = {
      XK_a, XK_B, XK_1, KeySym(0x0100263A), KeySym(0x0100263B), KeySym(0x0101F600), XK_Return, XK_X, XK_Home};
  bool sent = false;
  const std::vector<KeySym> typed =
      TypedDuring(w, expected.size(), [&] { sent = SendKeys(u"aB1☺☻😀{ENTER}+x^{HOME}{DELAY 1000}", true, 0, false); });
  EXPECT_TRUE(sent);
  EXPECT_EQ(typed, expected);

  // The spare keys are given back, and no key is left pressed.
  Display* fresh = XOpenDisplay(server_->Display().c_str());
  ASSERT_NE(fresh, nullptr);
  for (KeySym sym : {0x0100263A, 0x0100263B, 0x0101F600}) EXPECT_EQ(XKeysymToKeycode(fresh, sym), 0) << sym;
  char keys[32];
  XQueryKeymap(fresh, keys);
  for (char byte : keys) EXPECT_EQ(byte, 0);
  XCloseDisplay(fresh);
}

TEST_F(X11Keys, NumLockTogglesOnceWhateverTheCount) {
  const unsigned mask = XkbKeysymToModifiers(d_, XK_Num_Lock);
  if (!mask) GTEST_SKIP() << "the server's keyboard has no Num Lock";
  auto locked = [&] {
    XkbStateRec state{};
    XkbGetState(d_, XkbUseCoreKbd, &state);
    return (state.locked_mods & mask) != 0;
  };
  const bool before = locked();
  ASSERT_TRUE(SendKeys(u"{NUMLOCK 3}", false, 0, false));
  EXPECT_EQ(locked(), !before);
  ASSERT_TRUE(SendKeys(u"{numlock}", false, 0, false));
  EXPECT_EQ(locked(), before);
}

TEST_F(X11Keys, LanguageGroupSwitchesTheServersLayout) {
  auto setLayouts = [&](const char* layouts) {
    return RunTool("setxkbmap", {"-display", server_->Display(), "-layout", layouts}).Succeeded();
  };
  if (!setLayouts("us,ru")) CV_MISSING_TOOL("setxkbmap cannot set the server's layouts");
  auto group = [&] {
    XkbStateRec state{};
    XkbGetState(d_, XkbUseCoreKbd, &state);
    return int(state.group);
  };
  EXPECT_EQ(group(), 0);
  ASSERT_TRUE(SendKeys(u"{LNG RU}", false, 0, false));
  EXPECT_EQ(group(), 1);
  ASSERT_TRUE(SendKeys(u"{LNG XX}", false, 0, false));
  EXPECT_EQ(group(), 1);
  ASSERT_TRUE(SendKeys(u"{LNG EN}", false, 0, false));
  EXPECT_EQ(group(), 0);
  EXPECT_TRUE(setLayouts("us"));
}

TEST_F(X11Keys, ActivationFindsTheTopmostMatchingWindow) {
  Window lower = Make("First - Notepad");
  Window upper = Make("Second - NOTEPAD", "Editor");
  Make("Notepad settings");
  ASSERT_TRUE(AppActivate(u"*notepad", u""));
  EXPECT_EQ(ForegroundWindowHandle(), int32_t(upper));

  XRaiseWindow(d_, lower);
  XSync(d_, False);
  ASSERT_TRUE(AppActivate(u"*Notepad", u""));
  EXPECT_EQ(ForegroundWindowHandle(), int32_t(lower));
  // The class narrows the choice.
  ASSERT_TRUE(AppActivate(u"*Notepad", u"edit*"));
  EXPECT_EQ(ForegroundWindowHandle(), int32_t(upper));

  EXPECT_FALSE(AppActivate(u"*Wordpad", u""));
  EXPECT_FALSE(AppActivate(u"*Notepad", u"Viewer"));

  EXPECT_TRUE(WindowActivate(int32_t(lower)));
  EXPECT_EQ(ForegroundWindowHandle(), int32_t(lower));
  EXPECT_TRUE(SetForegroundWindow98(int32_t(upper)));
  EXPECT_EQ(ForegroundWindowHandle(), int32_t(upper));

  // A minimized window is shown again before it is brought forward.
  XUnmapWindow(d_, lower);
  const Atom wmState = XInternAtom(d_, "WM_STATE", False);
  long iconic[2] = {IconicState, None};
  XChangeProperty(d_, lower, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(iconic), 2);
  XSync(d_, False);
  EXPECT_TRUE(WindowActivate(int32_t(lower)));
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(d_, lower, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(ForegroundWindowHandle(), int32_t(lower));

  XDestroyWindow(d_, lower);
  XSync(d_, False);
  EXPECT_FALSE(WindowActivate(int32_t(lower)));
  EXPECT_FALSE(SetForegroundWindow98(int32_t(lower)));
}

}  // namespace
