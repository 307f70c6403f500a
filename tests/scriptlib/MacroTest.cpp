// Check: macro files are read and written in their 20-byte record form and
// a damaged, oversized or unreadable file is refused before anything plays;
// the engine keeps to its capacity, cuts a recording's pause out of its
// times, loops, and lets go of held keys however playback stops; on an X
// server of the test's own, input sent through XTest is recorded as the
// records it stands for, a file plays back into a window as the events it
// holds, and Ctrl+Break cancels a playback with its keys released.
#include "scriptlib/macro/MacroMagic.h"

#include "controls/Forms.h"
#include "platform/MainThreadQueue.h"

#include "FakeDialogService.h"
#include "InChildProcess.h"
#include "ScopedEnv.h"
#include "XvfbServer.h"

// gtest before Xlib: Xlib's None macro breaks gtest's type lists.
#include <gtest/gtest.h>
#include "MissingTool.h"
#include "platform/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace scriptlib;
namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path dir;
  Folder() {
    std::string templ = (fs::temp_directory_path() / "cv_macro_XXXXXX").string();
    if (::mkdtemp(templ.data())) dir = templ;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Runs the main thread's queue (the engine's timer) until `done` or five
// seconds pass.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    platform::MainQueue().ProcessMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Counts the component's notifications in the order they come.
struct Notes {
  std::string log;
  void Play() { log += "play "; }
  void PlayEnded() { log += "ended "; }
  void PlayCancelled() { log += "cancelled "; }
  void Record() { log += "record "; }
  void RecordEnded() { log += "recorded "; }
  void RecordCancelled() { log += "record-cancelled "; }
  void Attach(TMacroMagic& m) {
    m.OnPlay = TMacroNotification::Bind<&Notes::Play>(this);
    m.OnPlayEnded = TMacroNotification::Bind<&Notes::PlayEnded>(this);
    m.OnPlayCancelled = TMacroNotification::Bind<&Notes::PlayCancelled>(this);
    m.OnRecord = TMacroNotification::Bind<&Notes::Record>(this);
    m.OnRecordEnded = TMacroNotification::Bind<&Notes::RecordEnded>(this);
    m.OnRecordCancelled = TMacroNotification::Bind<&Notes::RecordCancelled>(this);
  }
};

}  // namespace

// ---- the file ---------------------------------------------------------------------------------

TEST(MacroFile, RecordsAreTwentyLittleEndianBytes) {
  const std::vector<TEventMsg> events = {{WM_KEYDOWN, 0x1E41, 1, 0, 0x00400001},
                                         {WM_MOUSEMOVE, 640, 0xFFFFFFFF, 70000, 0}};
  const std::string bytes = EncodeMacro(events);
  const std::string expected(
      "\x00\x01\x00\x00\x41\x1E\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x40\x00"
      "\x00\x02\x00\x00\x80\x02\x00\x00\xFF\xFF\xFF\xFF\x70\x11\x01\x00\x00\x00\x00\x00",
      40);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(DecodeMacro(bytes, "m"), events);
  Folder f;
  WriteMacroFile(f.Path("m.mac"), events);
  EXPECT_EQ(ReadAll(f.Path("m.mac")), expected);
  EXPECT_EQ(ReadMacroFile(f.Path("m.mac")), events);
  WriteMacroFile(f.Path("empty.mac"), {});
  EXPECT_TRUE(ReadMacroFile(f.Path("empty.mac")).empty());
}

TEST(MacroFile, DamagedFilesAreRefusedWithTheirReason) {
  const std::string good = EncodeMacro({{WM_KEYDOWN, 0x41, 1, 0, 0}, {WM_KEYUP, 0x41, 1, 5, 0}});
  std::string unknown = good;
  unknown[20] = 0x12;  // second record: message $112, no key or mouse message
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"truncated", good.substr(0, 33), "its size of 33 bytes is not a whole number of 20-byte records"},
      {"one byte too many", good + "x", "its size of 41 bytes"},
      {"unknown message", unknown, "event 2 has the unknown message code $112"},
      {"zero message", std::string(20, '\0'), "event 1 has the unknown message code $0"},
  };
  Folder f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(f.Path("bad.mac"), c.bytes);
    try {
      ReadMacroFile(f.Path("bad.mac"));
      ADD_FAILURE() << "read";
    } catch (const rtl::EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.mac is damaged"), std::string::npos) << e.what();
    }
  }
}

TEST(MacroFile, BoundsAndMissingOrOddFiles) {
  Folder f;
  // One record more than a macro holds, as a sparse file: refused by size.
  const std::string big = f.Path("big.mac");
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t((kMacroCapacity + 1) * kMacroRecordSize)), 0);
    ::close(fd);
  }
  EXPECT_THROW(
      {
        try {
          ReadMacroFile(big);
        } catch (const rtl::EInOutError& e) {
          EXPECT_NE(std::string(e.what()).find("more than the 100000"), std::string::npos) << e.what();
          throw;
        }
      },
      rtl::EInOutError);
  // A pipe under the name would block a reader: refused at once.
  ASSERT_EQ(::mkfifo(f.Path("pipe.mac").c_str(), 0600), 0);
  EXPECT_THROW(ReadMacroFile(f.Path("pipe.mac")), rtl::EInOutError);
  try {
    ReadMacroFile(f.Path("none.mac"));
    ADD_FAILURE() << "read";
  } catch (const ENoSuchMacro& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: " + f.Path("none.mac"));
    EXPECT_STREQ(e.ClassName(), "ENoSuchMacro");
  }
}

// ---- the component over a fake display ----------------------------------------------------

namespace {

// What the engine did to the display, and what the display has for it.
struct FakeDisplay {
  std::vector<ObservedInput> queued;
  std::vector<TEventMsg> played;
  bool alive = true;
  int watches = 0, releases = 0, beeps = 0, opened = 0;
  bool pointerWatched = false, hotKeyTaken = false;
};

class FakeInput final : public MacroInput {
 public:
  explicit FakeInput(FakeDisplay& d) : d_(d) { ++d_.opened; }
  void Watch(bool pointerToo, bool hotKey) override {
    ++d_.watches;
    d_.pointerWatched = pointerToo;
    d_.hotKeyTaken = hotKey;
  }
  bool Poll(std::vector<ObservedInput>& out) override {
    out.insert(out.end(), d_.queued.begin(), d_.queued.end());
    d_.queued.clear();
    return d_.alive;
  }
  void CheckPlayable(const std::vector<TEventMsg>&) override {}
  void Play(const TEventMsg& e) override { d_.played.push_back(e); }
  void ReleaseHeld() override { ++d_.releases; }
  void Beep() override { ++d_.beeps; }

 private:
  FakeDisplay& d_;
};

class MacroEngineFake : public ::testing::Test {
 protected:
  void SetUp() override {
    TMacroEngine::Instance().SetInput([this] { return std::make_unique<FakeInput>(display); }, rtl::SystemClock());
  }
  void TearDown() override { TMacroEngine::Instance().SetInput(&OpenX11MacroInput, rtl::SystemClock()); }

  static ObservedInput Key(uint32_t message, uint32_t time, ObservedInput::Kind kind = ObservedInput::Plain) {
    return {kind, {message, 0x41, 1, time, 0}};
  }

  FakeDisplay display;
  Folder folder;
};

}  // namespace

TEST_F(MacroEngineFake, RecordingStopsAtCapacityWithTheWarning) {
  controls::FakeDialogService dialogs;
  for (uint32_t i = 0; i <= kMacroCapacity; ++i) display.queued.push_back(Key(WM_MOUSEMOVE, i));
  TMacroMagic m(nullptr);
  Notes notes;
  notes.Attach(m);
  m.SetMacroName(folder.Path("full.mac"));
  m.StartRecording();
  EXPECT_TRUE(display.pointerWatched && display.hotKeyTaken);
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  EXPECT_EQ(notes.log, "record recorded ");
  EXPECT_EQ(display.beeps, 1);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].Text, u"You have reached the maximum recording capacity !\rRecording has stopped.");
  EXPECT_EQ(fs::file_size(folder.Path("full.mac")), kMacroCapacity * kMacroRecordSize);
}

TEST_F(MacroEngineFake, APausedRecordingDropsItsInputAndGoesOnWhereItStopped) {
  TMacroMagic m(nullptr);
  m.SetMacroName(folder.Path("paused.mac"));
  m.StartRecording();
  display.queued = {Key(WM_KEYDOWN, 10), Key(WM_KEYUP, 20)};
  ASSERT_TRUE(PumpUntil([&] { return display.queued.empty(); }));
  m.Pause();
  EXPECT_EQ(m.State(), msPausedRecording);
  display.queued = {Key(WM_KEYDOWN, 500)};
  ASSERT_TRUE(PumpUntil([&] { return display.queued.empty(); }));
  // A name is not taken while the recording runs.
  m.SetMacroName(folder.Path("other.mac"));
  m.Resume();
  EXPECT_EQ(m.State(), msRecording);
  display.queued = {Key(WM_KEYDOWN, 900), Key(WM_KEYUP, 950)};
  ASSERT_TRUE(PumpUntil([&] { return display.queued.empty(); }));
  m.StopRecording();
  EXPECT_EQ(m.State(), msIdle);
  const std::vector<TEventMsg> events = ReadMacroFile(folder.Path("paused.mac"));
  std::vector<uint32_t> times;
  for (const TEventMsg& e : events) times.push_back(e.time);
  EXPECT_EQ(times, (std::vector<uint32_t>{10, 20, 20, 70}));
  EXPECT_FALSE(fs::exists(folder.Path("other.mac")));
}

TEST_F(MacroEngineFake, StopKeysEndAndCancelARecording) {
  const struct {
    ObservedInput::Kind key;
    const char* log;
  } cases[] = {
      {ObservedInput::HotKey, "record recorded "},
      {ObservedInput::CtrlBreak, "record recorded "},
      {ObservedInput::CtrlEsc, "record record-cancelled "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    TMacroMagic m(nullptr);
    Notes notes;
    notes.Attach(m);
    m.SetMacroName(folder.Path("stopped.mac"));
    m.StartRecording();
    display.queued = {Key(WM_KEYDOWN, 1), Key(WM_KEYDOWN, 2, c.key), Key(WM_KEYUP, 3)};
    ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
    EXPECT_EQ(notes.log, c.log);
    // The stop key and what came after it are not recorded.
    EXPECT_EQ(ReadMacroFile(folder.Path("stopped.mac")).size(), 1u);
  }
}

TEST_F(MacroEngineFake, LoopingPlaybackRepeatsUntilCtrlBreakAndReleasesItsKeys) {
  WriteMacroFile(folder.Path("loop.mac"), {{WM_KEYDOWN, 0x10, 1, 0, 0}});
  TMacroMagic m(nullptr);
  Notes notes;
  notes.Attach(m);
  m.LoopPlayback = true;
  m.SetMacroName(folder.Path("loop.mac"));
  m.Play();
  ASSERT_TRUE(PumpUntil([&] { return display.played.size() >= 3; }));
  EXPECT_EQ(m.State(), msPlaying);
  // Break goes down in one round and comes up rounds later: the loop keeps
  // one watch, and what it saw, for the whole playback.
  display.queued = {Key(WM_KEYDOWN, 0, ObservedInput::CtrlBreak)};
  ASSERT_TRUE(PumpUntil([&] { return display.queued.empty(); }));
  const size_t played = display.played.size();
  ASSERT_TRUE(PumpUntil([&] { return display.played.size() >= played + 2; }));
  display.queued = {Key(WM_KEYUP, 0, ObservedInput::BreakUp)};
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  EXPECT_EQ(notes.log.rfind("play ended play ", 0), 0u) << notes.log;
  EXPECT_EQ(notes.log.substr(notes.log.size() - 10), "cancelled ");
  EXPECT_EQ(display.opened, 1);
  EXPECT_EQ(display.watches, 1);
  // Every round ended or cancelled let go of what it held.
  size_t rounds = 0;
  for (size_t at = notes.log.find("ended"); at != std::string::npos; at = notes.log.find("ended", at + 1)) ++rounds;
  EXPECT_EQ(size_t(display.releases), rounds + 1);
}

TEST_F(MacroEngineFake, PlaybackKeepsItsTimesAndGoesOnAtOnceAfterAPause) {
  rtl::FakeClock clock;
  TMacroEngine::Instance().SetInput([this] { return std::make_unique<FakeInput>(display); }, clock);
  WriteMacroFile(folder.Path("timed.mac"),
                 {{WM_KEYDOWN, 0x41, 1, 0, 0}, {WM_KEYUP, 0x41, 1, 1000, 0}, {WM_KEYDOWN, 0x42, 1, 2000, 0}});
  TMacroMagic m(nullptr);
  m.SetMacroName(folder.Path("timed.mac"));
  m.Play();
  ASSERT_TRUE(PumpUntil([&] { return display.played.size() == 1; }));
  clock.SleepMs(999);
  PumpUntil([] { return false; }, 30);
  EXPECT_EQ(display.played.size(), 1u);
  m.Pause();
  EXPECT_EQ(m.State(), msPausedPlayback);
  clock.SleepMs(5000);
  PumpUntil([] { return false; }, 30);
  EXPECT_EQ(display.played.size(), 1u);
  m.Resume();
  EXPECT_EQ(m.State(), msPlaying);
  ASSERT_TRUE(PumpUntil([&] { return display.played.size() == 2; }));
  clock.SleepMs(999);
  PumpUntil([] { return false; }, 30);
  EXPECT_EQ(display.played.size(), 2u);
  clock.SleepMs(1);
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  EXPECT_EQ(display.played.size(), 3u);
}

TEST_F(MacroEngineFake, AHandlerThatFreesItsComponentEndsTheLoop) {
  WriteMacroFile(folder.Path("once.mac"), {{WM_KEYDOWN, 0x41, 1, 0, 0}});
  struct Freer {
    TMacroMagic* m;
    int ended = 0;
    void Ended() {
      ++ended;
      delete m;
    }
  } freer{new TMacroMagic(nullptr)};
  freer.m->OnPlayEnded = TMacroNotification::Bind<&Freer::Ended>(&freer);
  freer.m->LoopPlayback = true;
  freer.m->SetMacroName(folder.Path("once.mac"));
  freer.m->Play();
  ASSERT_TRUE(PumpUntil([&] { return freer.ended == 1; }));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(freer.ended, 1);
  EXPECT_EQ(display.played.size(), 1u);
  EXPECT_FALSE(TMacroEngine::Instance().Playing());
}

TEST_F(MacroEngineFake, AnEmptyMacroEndsAtOnceAndALostDisplayCancels) {
  WriteMacroFile(folder.Path("empty.mac"), {});
  TMacroMagic m(nullptr);
  Notes notes;
  notes.Attach(m);
  m.SetMacroName(folder.Path("empty.mac"));
  m.Play();
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  EXPECT_EQ(notes.log, "play ended ");

  WriteMacroFile(folder.Path("long.mac"), {{WM_KEYDOWN, 0x41, 1, 0, 0}, {WM_KEYUP, 0x41, 1, 60000, 0}});
  m.SetMacroName(folder.Path("long.mac"));
  m.Play();
  ASSERT_TRUE(PumpUntil([&] { return display.played.size() == 1; }));
  display.alive = false;
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  EXPECT_EQ(notes.log, "play ended play cancelled ");
  EXPECT_EQ(display.releases, 2);
}

TEST_F(MacroEngineFake, OneRunAtATimeAndAFreedComponentEndsItsRunQuietly) {
  WriteMacroFile(folder.Path("one.mac"), {{WM_KEYDOWN, 0x41, 1, 60000, 0}});
  Notes notes;
  {
    TMacroMagic first(nullptr);
    notes.Attach(first);
    first.SetMacroName(folder.Path("one.mac"));
    first.Play();
    TMacroMagic second(nullptr);
    second.SetMacroName(folder.Path("one.mac"));
    EXPECT_THROW(second.Play(), rtl::Exception);
    EXPECT_THROW(second.StartRecording(), rtl::Exception);
    EXPECT_EQ(second.State(), msIdle);
  }
  EXPECT_FALSE(TMacroEngine::Instance().Playing());
  EXPECT_EQ(display.releases, 1);
  platform::MainQueue().ProcessMessages();
  EXPECT_EQ(notes.log, "play ");
}

TEST_F(MacroEngineFake, PlayOfAMissingOrDamagedFileRaisesAndStaysIdle) {
  WriteAll(folder.Path("cut.mac"), std::string(30, '\0'));
  TMacroMagic m(nullptr);
  EXPECT_EQ(m.State(), msUnassigned);
  m.Play();  // no name yet: nothing happens
  EXPECT_EQ(display.opened, 0);
  m.SetMacroName(folder.Path("none.mac"));
  EXPECT_THROW(m.Play(), ENoSuchMacro);
  EXPECT_EQ(m.State(), msIdle);
  m.SetMacroName(folder.Path("cut.mac"));
  EXPECT_THROW(m.Play(), rtl::EInOutError);
  EXPECT_EQ(m.State(), msIdle);
  EXPECT_EQ(display.opened, 0);
  EXPECT_FALSE(TMacroEngine::Instance().Playing());
}

// ---- on an X server -------------------------------------------------------------------------

namespace {

class X11Macro : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<XvfbServer>();
    if (!server_->Start("320x240x24")) server_.reset();
  }
  static void TearDownTestSuite() {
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
    if (window_) XDestroyWindow(d_, window_);
    XCloseDisplay(d_);
    display_.reset();
  }

  unsigned Code(KeySym sym) { return XKeysymToKeycode(d_, sym); }
  void Key(KeySym sym, bool down) { XTestFakeKeyEvent(d_, Code(sym), down, CurrentTime); }
  void Tap(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }
  // A key message's first parameter: the code, and the key's scan code.
  uint32_t KeyParam(uint8_t vk, KeySym sym) { return vk | (Code(sym) - 8) << 8; }

  // A plain window over the screen's top left corner with the input focus,
  // listening to keys, buttons and the pointer.
  Window MakeWindow() {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 200, 150, 0, 0, 0);
    XSelectInput(
        d_, window_,
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask);
    XMapRaised(d_, window_);
    XEvent e;
    do XNextEvent(d_, &e);
    while (e.type != MapNotify);
    XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
    XSync(d_, False);
    return window_;
  }

  bool AllKeysUp() {
    char keys[32];
    XQueryKeymap(d_, keys);
    for (char byte : keys)
      if (byte) return false;
    return true;
  }

  static std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<ScopedEnv> display_;
  Display* d_ = nullptr;
  Window window_ = 0;
  Folder folder_;
};

std::unique_ptr<XvfbServer> X11Macro::server_;

struct Seen {
  int type;
  unsigned detail;
  int x, y;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.type << "," << s.detail << "," << s.x << "," << s.y << "}";
}

}  // namespace

TEST_F(X11Macro, InputSentThroughXTestIsRecordedAsItsRecords) {
  TMacroMagic m(nullptr);
  Notes notes;
  notes.Attach(m);
  m.SetMacroName(folder_.Path("rec.mac"));
  m.StartRecording();
  ASSERT_EQ(m.State(), msRecording);
  XTestFakeMotionEvent(d_, -1, 10, 20, CurrentTime);
  XTestFakeButtonEvent(d_, 1, True, CurrentTime);
  XTestFakeButtonEvent(d_, 1, False, CurrentTime);
  XTestFakeButtonEvent(d_, 3, True, CurrentTime);
  XTestFakeButtonEvent(d_, 3, False, CurrentTime);
  // Wheel turns are left out.
  XTestFakeButtonEvent(d_, 4, True, CurrentTime);
  XTestFakeButtonEvent(d_, 4, False, CurrentTime);
  XSync(d_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Tap(XK_a);
  Key(XK_Shift_L, true);
  Tap(XK_b);
  Key(XK_Shift_L, false);
  Tap(XK_Home);
  Key(XK_Alt_L, true);
  Tap(XK_x);
  Key(XK_Alt_L, false);
  // Ctrl+Alt+F12 stops the recording; the F12 is not recorded.
  Key(XK_Control_L, true);
  Key(XK_Alt_L, true);
  Tap(XK_F12);
  Key(XK_Alt_L, false);
  Key(XK_Control_L, false);
  XSync(d_, False);
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  EXPECT_EQ(notes.log, "record recorded ");

  const std::vector<TEventMsg> events = ReadMacroFile(folder_.Path("rec.mac"));
  struct Expected {
    uint32_t message, paramL, paramH;
  };
  const Expected expected[] = {
      {WM_MOUSEMOVE, 10, 20},
      {WM_LBUTTONDOWN, 10, 20},
      {WM_LBUTTONUP, 10, 20},
      {WM_RBUTTONDOWN, 10, 20},
      {WM_RBUTTONUP, 10, 20},
      {WM_KEYDOWN, KeyParam('A', XK_a), 1},
      {WM_KEYUP, KeyParam('A', XK_a), 1},
      {WM_KEYDOWN, KeyParam(16, XK_Shift_L), 1},
      {WM_KEYDOWN, KeyParam('B', XK_b), 1},
      {WM_KEYUP, KeyParam('B', XK_b), 1},
      {WM_KEYUP, KeyParam(16, XK_Shift_L), 1},
      {WM_KEYDOWN, KeyParam(36, XK_Home), 1 | kExtendedKeyFlag},
      {WM_KEYUP, KeyParam(36, XK_Home), 1 | kExtendedKeyFlag},
      {WM_SYSKEYDOWN, KeyParam(18, XK_Alt_L), 1},
      {WM_SYSKEYDOWN, KeyParam('X', XK_x), 1},
      {WM_SYSKEYUP, KeyParam('X', XK_x), 1},
      {WM_SYSKEYUP, KeyParam(18, XK_Alt_L), 1},
      {WM_KEYDOWN, KeyParam(17, XK_Control_L), 1},
      {WM_KEYDOWN, KeyParam(18, XK_Alt_L), 1},
  };
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].message, expected[i].message);
    EXPECT_EQ(events[i].paramL, expected[i].paramL);
    EXPECT_EQ(events[i].paramH, expected[i].paramH);
    if (i > 0) {
      EXPECT_GE(events[i].time, events[i - 1].time);
    }
  }
  // The pause before the keys is kept in the times.
  EXPECT_GE(events[5].time - events[4].time, 250u);
  EXPECT_EQ(fs::file_size(folder_.Path("rec.mac")), events.size() * kMacroRecordSize);
  EXPECT_TRUE(AllKeysUp());
}

TEST_F(X11Macro, AFilePlaysBackIntoAWindowAsTheEventsItHolds) {
  const Window w = MakeWindow();
  WriteMacroFile(folder_.Path("play.mac"), {
                                               {WM_MOUSEMOVE, 30, 40, 0, 0},
                                               {WM_LBUTTONDOWN, 30, 40, 50, 0},
                                               {WM_LBUTTONUP, 30, 40, 100, 0},
                                               {WM_MOUSEMOVE, 60, 70, 150, 0},
                                               {WM_KEYDOWN, KeyParam('Q', XK_q), 1, 200, 0},
                                               {WM_KEYUP, KeyParam('Q', XK_q), 1, 250, 0},
                                               {WM_KEYDOWN, 0xDE, 1, 300, 0},  // the quote key
                                               {WM_KEYUP, 0xDE, 1, 300, 0},
                                           });
  TMacroMagic m(nullptr);
  Notes notes;
  notes.Attach(m);
  m.SetMacroName(folder_.Path("play.mac"));
  const auto start = std::chrono::steady_clock::now();
  m.Play();
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(notes.log, "play ended ");

  std::vector<Seen> seen;
  XSync(d_, False);
  while (XPending(d_)) {
    XEvent e;
    XNextEvent(d_, &e);
    if (e.xany.window != w) continue;
    if (e.type == KeyPress || e.type == KeyRelease) seen.push_back({e.type, e.xkey.keycode, 0, 0});
    else if (e.type == ButtonPress || e.type == ButtonRelease)
      seen.push_back({e.type, e.xbutton.button, e.xbutton.x, e.xbutton.y});
    else if (e.type == MotionNotify) seen.push_back({e.type, 0, e.xmotion.x, e.xmotion.y});
  }
  const std::vector<Seen> expected = {
      {MotionNotify, 0, 30, 40},
      {ButtonPress, 1, 30, 40},
      {ButtonRelease, 1, 30, 40},
      {MotionNotify, 0, 60, 70},
      {KeyPress, Code(XK_q), 0, 0},
      {KeyRelease, Code(XK_q), 0, 0},
      {KeyPress, Code(XK_apostrophe), 0, 0},
      {KeyRelease, Code(XK_apostrophe), 0, 0},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(AllKeysUp());
}

TEST_F(X11Macro, CtrlBreakCancelsPlaybackAndHeldKeysAreReleased) {
  MakeWindow();
  // Shift and a button go down and the macro then waits a minute.
  WriteMacroFile(folder_.Path("held.mac"), {
                                               {WM_KEYDOWN, KeyParam(16, XK_Shift_L), 1, 0, 0},
                                               {WM_LBUTTONDOWN, 20, 20, 0, 0},
                                               {WM_KEYUP, KeyParam(16, XK_Shift_L), 1, 60000, 0},
                                           });
  TMacroMagic m(nullptr);
  Notes notes;
  notes.Attach(m);
  m.SetMacroName(folder_.Path("held.mac"));
  m.Play();
  ASSERT_TRUE(PumpUntil([&] { return !AllKeysUp(); }));
  Key(XK_Control_L, true);
  Tap(XK_Pause);
  Key(XK_Control_L, false);
  XSync(d_, False);
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  EXPECT_EQ(notes.log, "play cancelled ");
  EXPECT_TRUE(AllKeysUp());
  Window root, child;
  int rx, ry, x, y;
  unsigned mask = 0;
  XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &x, &y, &mask);
  EXPECT_EQ(mask & (Button1Mask | ShiftMask), 0u);
}

TEST_F(X11Macro, AKeyTheKeyboardLacksRefusesTheWholeMacro) {
  MakeWindow();
  WriteMacroFile(folder_.Path("odd.mac"), {{WM_MOUSEMOVE, 5, 5, 0, 0}, {WM_KEYDOWN, 0xFF, 1, 10, 0}});
  TMacroMagic m(nullptr);
  m.SetMacroName(folder_.Path("odd.mac"));
  try {
    m.Play();
    ADD_FAILURE() << "played";
  } catch (const rtl::EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("event 2"), std::string::npos) << e.what();
  }
  EXPECT_EQ(m.State(), msIdle);
  PumpUntil([] { return false; }, 50);
  XSync(d_, False);
  int motions = 0;
  while (XPending(d_)) {
    XEvent e;
    XNextEvent(d_, &e);
    motions += e.type == MotionNotify;
  }
  EXPECT_EQ(motions, 0);
}

TEST_F(X11Macro, CtrlAltF12StopsARecordingWhicheverKeyIsLetGoFirst) {
  // The server keeps the F12 press of the chord to itself (a console
  // switch); only its release is seen, with or without Ctrl and Alt down.
  const struct {
    const char* name;
    std::vector<KeySym> releases;
  } cases[] = {
      {"F12 first", {XK_F12, XK_Alt_L, XK_Control_L}},
      {"Ctrl and Alt first", {XK_Control_L, XK_Alt_L, XK_F12}},
      {"Alt, F12, Ctrl", {XK_Alt_L, XK_F12, XK_Control_L}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMacroMagic m(nullptr);
    Notes notes;
    notes.Attach(m);
    m.SetMacroName(folder_.Path("chord.mac"));
    m.StartRecording();
    // F12 alone, and Ctrl with F12, are keys like others.
    Tap(XK_F12);
    Key(XK_Control_L, true);
    Tap(XK_F12);
    Key(XK_Control_L, false);
    XSync(d_, False);
    PumpUntil([] { return false; }, 200);
    ASSERT_EQ(m.State(), msRecording);
    Key(XK_Control_L, true);
    Key(XK_Alt_L, true);
    Key(XK_F12, true);
    for (KeySym k : c.releases) Key(k, false);
    XSync(d_, False);
    ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
    EXPECT_EQ(notes.log, "record recorded ");
    const std::vector<TEventMsg> events = ReadMacroFile(folder_.Path("chord.mac"));
    ASSERT_GE(events.size(), 8u);
    EXPECT_EQ(events[0].paramL & 0xFF, 123u);  // the lone F12
    EXPECT_TRUE(AllKeysUp());
  }
}

TEST_F(X11Macro, ALostDisplayEndsPlaybackWithAnErrorAndNeverTheProcess) {
  // The display's input directly: keys held, then the server goes; letting
  // them go writes to a dead connection.
  const int status = RunInChildProcess([] {
    XvfbServer own;
    ASSERT_TRUE(own.Start("320x240x24"));
    ScopedEnv display("DISPLAY", own.Display());
    std::unique_ptr<MacroInput> input = OpenX11MacroInput();
    input->Watch(false, false);
    Display* d = XOpenDisplay(own.Display().c_str());
    ASSERT_NE(d, nullptr);
    input->Play({WM_KEYDOWN, 16 | (XKeysymToKeycode(d, XK_Shift_L) - 8u) << 8, 1, 0, 0});
    XCloseDisplay(d);
    own.Stop();
    input->ReleaseHeld();
    EXPECT_THROW(input->Play({WM_KEYUP, 16, 1, 0, 0}), rtl::Exception);
    std::vector<ObservedInput> seen;
    EXPECT_FALSE(input->Poll(seen));
    input.reset();
  });
  EXPECT_EQ(status, 0);

  // Through the component: the playback is cancelled and says why.
  XvfbServer own;
  ASSERT_TRUE(own.Start("320x240x24"));
  ScopedEnv display("DISPLAY", own.Display());
  std::atomic<bool> gone{false};
  Display* d = platform::OpenX11Display(&gone);
  ASSERT_NE(d, nullptr);
  WriteMacroFile(folder_.Path("held.mac"), {{WM_KEYDOWN, 16 | (XKeysymToKeycode(d, XK_Shift_L) - 8u) << 8, 1, 0, 0},
                                            {WM_KEYUP, 16, 1, 60000, 0}});
  std::vector<std::string> errors;
  auto before = controls::Application().SetExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const rtl::Exception& x) {
      errors.push_back(x.MessageUtf8());
    }
  });
  TMacroMagic m(nullptr);
  Notes notes;
  notes.Attach(m);
  m.SetMacroName(folder_.Path("held.mac"));
  m.Play();
  auto shiftDown = [&] {
    char keys[32];
    XQueryKeymap(d, keys);
    const unsigned k = XKeysymToKeycode(d, XK_Shift_L);
    return ((keys[k / 8] >> (k % 8)) & 1) != 0;
  };
  ASSERT_TRUE(PumpUntil(shiftDown));
  own.Stop();
  ASSERT_TRUE(PumpUntil([&] { return m.State() == msIdle; }));
  controls::Application().SetExceptionHandler(before);
  EXPECT_EQ(notes.log, "play cancelled ");
  EXPECT_EQ(errors, (std::vector<std::string>{"Macro: the display went away during playback"}));
  // The test's own connection went with the server; Xlib would block
  // closing it.
}
