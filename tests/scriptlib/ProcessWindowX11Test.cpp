// Check: the window routines read titles, classes and processes of an X
// server's windows (an Xvfb of the test's own, without a window manager),
// list them, move them, change their window-manager hints, send them mouse
// clicks (a task script under psrun reaches the window inside another
// program's frame, and is told False when nothing there takes the click),
// and capture the screen to bitmap and JPEG files; without a display, and
// for a window that does not exist, they answer False or 0.
#include "scriptlib/functions/ProcessFunctions.h"
#include "scriptlib/functions/WindowFunctions.h"
#include "scriptlib/functions/WindowPick.h"

#include "rtl/AtomicFile.h"

#include "MissingTool.h"
#include "Psrun.h"
#include "ScopedEnv.h"
#include "TempDirTest.h"
#include "XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

using namespace scriptlib;
using rtl::W;

namespace {

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, so later size
// checks fail rather than crash.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds an unsigned value from `bytes` little-endian bytes at `at`, walking from the last byte
// down so the first byte ends up lowest. For example, bytes 36 00 00 00 give 54. The caller must
// keep at + bytes within the string.
uint32_t LE(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

// Fixture whose tests share one Xvfb server for the whole suite. Each test opens its own Display
// connection and points DISPLAY at that server, so the library's calls and the test's own Xlib
// calls see the same windows.
class X11Windows : public TempDirTest {
 protected:
  // Starts the server once at 320x240, depth 24; the monitor capture test relies on that size. A
  // failed start leaves server_ null, so every test skips in SetUp.
  static void SetUpTestSuite() {
    server_ = std::make_unique<XvfbServer>();
    if (!server_->Start("320x240x24")) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // Skips before TempDirTest::SetUp runs, which is why TearDown calls TempDirTest::TearDown only
    // when a server exists.
    if (!server_) CV_MISSING_TOOL("no Xvfb could be started");
    TempDirTest::SetUp();
    // The library finds the display through DISPLAY, so it must name this server before any
    // library call.
    display_ = std::make_unique<ScopedEnv>("DISPLAY", server_->Display());
    d_ = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    // Closes the test's connection before restoring DISPLAY.
    if (d_) XCloseDisplay(d_);
    display_.reset();
    if (server_) TempDirTest::TearDown();
  }

  // A top-level window of this process with a title and class, mapped
  // unless asked otherwise, in one solid colour.
  Window Make(const char* title, int x, int y, int w, int h, bool map = true, unsigned long colour = 0xFF0000) {
    // Border width 0, so XGetGeometry reports exactly the x, y, w and h given; the SetWindowPos
    // expectations depend on this.
    Window win = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, unsigned(w), unsigned(h), 0, 0, colour);
    if (title) XStoreName(d_, win, title);
    // WindowParams reports the second, class part of this hint ("CvTestClass"), not the instance
    // name.
    XClassHint hint{const_cast<char*>("cvtest"), const_cast<char*>("CvTestClass")};
    XSetClassHint(d_, win, &hint);
    // Xlib takes format-32 property data as an array of long, hence unsigned long here. The
    // _NET_WM_PID property is what lets the window be traced back to this process.
    unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(d_, win, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // Button events reach this test's connection, so the mouse test can read back what the library
    // sent.
    XSelectInput(d_, win, ButtonPressMask | ButtonReleaseMask);
    if (map) XMapWindow(d_, win);
    // Flushes and waits, so the window exists on the server before the library's separate
    // connection looks for it.
    XSync(d_, False);
    return win;
  }

  // Unmaps and destroys every window this test made.
  void DropAll() {
    // Destroys every child of the root, not just those Make returned, so no test can count on a
    // window from an earlier test.
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) XDestroyWindow(d_, children[i]);
    if (children) XFree(children);
    XSync(d_, False);
  }

  // Shared by all tests of the suite and released in TearDownTestSuite.
  static std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<ScopedEnv> display_;
  Display* d_ = nullptr;
};

std::unique_ptr<XvfbServer> X11Windows::server_;

}  // namespace

TEST_F(X11Windows, WindowParamsNameTheWindowAndItsProcess) {
  // The en dash in the title tests that a non-ASCII title comes back unchanged.
  Window win = Make("Invoice – draft", 10, 10, 50, 40);
  std::u16string cls, title, process;
  uint32_t pid = 0;
  ASSERT_TRUE(WindowParams(int32_t(win), cls, title, process, pid));
  EXPECT_EQ(title, u"Invoice – draft");
  EXPECT_EQ(cls, u"CvTestClass");
  EXPECT_EQ(pid, uint32_t(::getpid()));
  EXPECT_EQ(std::filesystem::path(rtl::Utf16ToUtf8(process)), std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_EQ(GetPidFromWnd(int32_t(win)), uint32_t(::getpid()));

  // A long title is read into the system's buffer of 255 characters.
  XStoreName(d_, win, std::string(400, 'x').c_str());
  XSync(d_, False);
  ASSERT_TRUE(WindowParams(int32_t(win), cls, title, process, pid));
  // A 400-character title is cut to 255.
  EXPECT_EQ(title.size(), 255u);

  XDestroyWindow(d_, win);
  XSync(d_, False);
  // Both a destroyed window and handle 0 must be refused by every routine, not just by
  // WindowParams.
  for (int32_t gone : {int32_t(win), 0}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(WindowParams(gone, cls, title, process, pid));
    EXPECT_EQ(GetPidFromWnd(gone), 0u);
    EXPECT_FALSE(winmsg_SetWindowPos(gone, 1, 1, 10, 10));
    EXPECT_FALSE(winmsg_SendMouse(gone, 0, 1, 1));
  }
}

TEST_F(X11Windows, TheMainWindowAndTheActiveOne) {
  // The unmapped window has this process's pid as well, yet only the mapped one counts as the main
  // window.
  Window hidden = Make("hidden", 0, 0, 20, 20, false);
  Window shown = Make("shown", 30, 30, 20, 20);
  EXPECT_EQ(GetMainAppWndFromPid(uint32_t(::getpid())), int32_t(shown));
  EXPECT_EQ(GetAppHandle(), int32_t(shown));
  // Pid 1 owns no window on this server, so the answer is 0.
  EXPECT_EQ(GetMainAppWndFromPid(1), 0);
  (void)hidden;

  ASSERT_TRUE(ActivateWindow(int32_t(shown)));
  std::u16string cls, title, process;
  uint32_t pid = 0;
  ASSERT_TRUE(ActiveWindowParams(cls, title, process, pid));
  EXPECT_EQ(title, u"shown");
  EXPECT_EQ(pid, uint32_t(::getpid()));
  DropAll();
}

TEST_F(X11Windows, GetVisibleWindowsListsTitledWindowsSortedWithTheirHandles) {
  // Four windows are made, but the untitled one is never listed. The unmapped "gamma" appears only
  // when the second argument is false, giving 2 entries and then 3. The preset "stale" entry must
  // be cleared each time.
  Window b = Make("beta", 0, 0, 10, 10);
  Window a = Make("alpha", 0, 0, 10, 10);
  Window off = Make("gamma", 0, 0, 10, 10, false);
  Make(nullptr, 0, 0, 10, 10);
  classes::TLMDWideStringList list;
  list.Add(u"stale");
  GetVisibleWindows(list, true);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(0), u"alpha");
  EXPECT_EQ(list.Strings(1), u"beta");
  // Each entry's object holds the window id, checked against the handle from Make.
  EXPECT_EQ(classes::NumberOfObject(list.Objects(0)), uint32_t(a));
  EXPECT_EQ(classes::NumberOfObject(list.Objects(1)), uint32_t(b));
  GetVisibleWindows(list, false);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(2), u"gamma");
  EXPECT_EQ(classes::NumberOfObject(list.Objects(2)), uint32_t(off));
  DropAll();
}

TEST_F(X11Windows, SetWindowPosMovesAndSizesOnlyWhatIsGiven) {
  Window win = Make("pos", 5, 6, 30, 20);
  const struct {
    int x, y, w, h;
    int ex, ey, ew, eh;
  } cases[] = {
      {40, 50, 60, 70, 40, 50, 60, 70},
      {-1, -1, 80, 90, 40, 50, 80, 90},
      {7, 8, -1, -1, 7, 8, 80, 90},
      {-1, -1, -1, -1, 7, 8, 80, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w));
    ASSERT_TRUE(winmsg_SetWindowPos(int32_t(win), c.x, c.y, c.w, c.h));
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    ASSERT_TRUE(XGetGeometry(d_, win, &root, &x, &y, &w, &h, &border, &depth));
    EXPECT_EQ(std::make_tuple(x, y, int(w), int(h)), std::make_tuple(c.ex, c.ey, c.ew, c.eh));
  }
  // Z order: the window moved last comes to the top.
  Window other = Make("other", 0, 0, 10, 10);
  ASSERT_TRUE(winmsg_SetWindowPos(int32_t(win), -1, -1, -1, -1));
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  // XQueryTree lists children from bottom to top of the stacking order, so the topmost window is
  // the last one.
  XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(children[n - 1], win);
  XFree(children);
  (void)other;
  DropAll();
}

TEST_F(X11Windows, SendMouseSendsTheButtonMessagesOfEachAct) {
  Window win = Make("mouse", 0, 0, 100, 100);
  const struct {
    int act;
    bool result;
    std::vector<std::pair<int, unsigned>> events;  // type, button
  } cases[] = {
      {0, true, {{ButtonPress, Button1}, {ButtonRelease, Button1}}},
      {3, true, {{ButtonPress, Button1}, {ButtonRelease, Button1}}},
      {1, true, {{ButtonPress, Button1}}},
      {4, true, {{ButtonPress, Button1}}},
      {2, true, {{ButtonRelease, Button1}}},
      {5, true, {{ButtonRelease, Button1}}},
      {6, true, {{ButtonPress, Button1}, {ButtonRelease, Button1}, {ButtonPress, Button1}, {ButtonRelease, Button1}}},
      {7, true, {{ButtonPress, Button3}, {ButtonRelease, Button3}, {ButtonPress, Button3}, {ButtonRelease, Button3}}},
      {9, false, {}},
      {-1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.act);
    EXPECT_EQ(winmsg_SendMouse(int32_t(win), c.act, 12, 34), c.result);
    XSync(d_, False);
    std::vector<std::pair<int, unsigned>> got;
    // Drains all pending events after each case, so the next case starts from an empty queue.
    // Events other than button events are skipped.
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type != ButtonPress && e.type != ButtonRelease) continue;
      got.emplace_back(e.type, e.xbutton.button);
      EXPECT_EQ(e.xbutton.x, 12);
      EXPECT_EQ(e.xbutton.y, 34);
    }
    EXPECT_EQ(got, c.events);
  }
  DropAll();
}

TEST_F(X11Windows, PsrunClicksTheWindowUnderThePointInsideAnApplicationsFrame) {
  // Removes windows left by earlier tests, so the frame is the only top-level window with this pid
  // and GetMainAppWndFromPid in the script returns it.
  DropAll();
  // As a toolkit builds it: a top-level frame that takes no clicks, and the
  // window inside it at (10, 5) that records them.
  Window frame = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 20, 20, 120, 90, 0, 0, 0x0000FF);
  unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(d_, frame, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  Window inner = XCreateSimpleWindow(d_, frame, 10, 5, 60, 40, 0, 0, 0x00FF00);
  XSelectInput(d_, inner, ButtonPressMask | ButtonReleaseMask);
  // Maps the inner window first, so it is shown as soon as the frame is mapped.
  XMapWindow(d_, inner);
  XMapWindow(d_, frame);
  XSync(d_, False);

  std::ofstream(Path("click.pas")) << "const Pid = " << ::getpid() << R"(;
var H: HWND;
procedure Click(X, Y: Integer);
begin
  if winmsg_SendMouse(H, 0, X, Y) then Writeln('True') else Writeln('False');
end;
begin
  H := GetMainAppWndFromPid(Pid);
  Click(30, 25);
  Click(100, 80);
end.)";
  std::string out;
  ASSERT_TRUE(RunPsrun(Path("click.pas"), out)) << out;
  // Inside the inner window the click arrives there; outside it only the
  // frame is under the point, which takes none.
  EXPECT_EQ(out, "True\nFalse\n");

  XSync(d_, False);
  std::vector<std::tuple<Window, int, int, int>> got;  // window, type, x, y
  while (XPending(d_)) {
    XEvent e;
    XNextEvent(d_, &e);
    if (e.type == ButtonPress || e.type == ButtonRelease)
      got.emplace_back(e.xbutton.window, e.type, e.xbutton.x, e.xbutton.y);
  }
  EXPECT_EQ(got, (std::vector<std::tuple<Window, int, int, int>>{{inner, ButtonPress, 20, 20},
                                                                  {inner, ButtonRelease, 20, 20}}));
  DropAll();
}

TEST_F(X11Windows, SetWindowMenuChangesTheWindowManagersHints) {
  Window win = Make("menu", 0, 0, 10, 10);
  const Atom hintsAtom = XInternAtom(d_, "_MOTIF_WM_HINTS", False);
  // Reads five longs of the hints property. A missing property is padded to five zeros so indexing
  // never goes out of range.
  auto hints = [&] {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> v;
    if (XGetWindowProperty(d_, win, hintsAtom, 0, 5, False, hintsAtom, &type, &format, &count, &after, &data) ==
            Success &&
        data)
      v.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    v.resize(5, 0);
    return v;
  };
  // functions: minimize 8, maximize 16, close 32; decorations: menu 16,
  // minimize 32, maximize 64.
  const struct {
    int act;
    unsigned long functions, decorations;
  } steps[] = {
      {2, 2 | 4 | 16 | 32, 2 | 4 | 8 | 16 | 64},
      {4, 2 | 4 | 32, 2 | 4 | 8 | 16},
      {6, 2 | 4 | 32, 2 | 4 | 8},
      {8, 2 | 4, 2 | 4 | 8},
      {1, 2 | 4 | 8, 2 | 4 | 8 | 32},
      {7, 2 | 4 | 8 | 32, 2 | 4 | 8 | 32},
      {5, 2 | 4 | 8 | 32, 2 | 4 | 8 | 16 | 32},
      {3, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32 | 64},
      {0, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32 | 64},
      {9, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32 | 64},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.act);
    EXPECT_TRUE(winmsg_SetWindowMenu(int32_t(win), s.act));
    auto h = hints();
    EXPECT_EQ(h[0], 3u);
    EXPECT_EQ(h[1], s.functions);
    EXPECT_EQ(h[2], s.decorations);
  }
  DropAll();
}

TEST_F(X11Windows, GetMousePosIsTheCursorOnTheScreen) {
  // Warps the pointer to root coordinates (33, 44), which GetMousePos must report as screen
  // coordinates.
  XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, 33, 44);
  XSync(d_, False);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(GetMousePos(x, y));
  EXPECT_EQ(x, 33);
  EXPECT_EQ(y, 44);
}

TEST_F(X11Windows, CaptureRegionWritesBitmapsAndJpegs) {
  Make("red", 0, 0, 40, 30, true, 0xFF0000);
  Make("blue", 40, 0, 40, 30, true, 0x0000FF);

  // A region across both windows, as a 24-bit bitmap: rows bottom up, BGR.
  std::u16string name = W(Path("shot.BMP"));
  // The region is given by corners: 30..50 by 0..10 makes 20x10 pixels. Column 0 is screen x 30,
  // which is red, and column 19 is x 49, which is blue.
  ASSERT_TRUE(CaptureRegion(30, 0, 50, 10, name, false, false, 0, 0, 0));
  std::string bmp = ReadAll(Path("shot.BMP"));
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Standard BMP header fields: the file size is at offset 2, pixel data offset at 10, width at
  // 18, height at 22 and bits per pixel at 28.
  EXPECT_EQ(LE(bmp, 2, 4), bmp.size());
  EXPECT_EQ(LE(bmp, 18, 4), 20u);
  EXPECT_EQ(LE(bmp, 22, 4), 10u);
  EXPECT_EQ(LE(bmp, 28, 2), 24u);
  // The stride is 20 pixels × 3 bytes = 60, already a multiple of 4, so rows carry no padding.
  // That is why the file size is the pixel offset plus 600.
  const size_t pixels = LE(bmp, 10, 4), stride = 60;
  EXPECT_EQ(bmp.substr(pixels, 3), std::string("\x00\x00\xFF", 3));           // red at the left
  EXPECT_EQ(bmp.substr(pixels + 19 * 3, 3), std::string("\xFF\x00\x00", 3));  // blue at the right
  EXPECT_EQ(bmp.size(), pixels + stride * 10);

  // Black and white: sixteen greys, four bits a pixel.
  ASSERT_TRUE(CaptureRegion(0, 0, 3, 2, name, false, false, 0, 1, 0));
  bmp = ReadAll(Path("shot.BMP"));
  EXPECT_EQ(LE(bmp, 28, 2), 4u);
  // Offset 46 holds the number of palette colours: 16 for the grey mode.
  EXPECT_EQ(LE(bmp, 46, 4), 16u);

  // The whole screen as a JPEG, under the next free name.
  rtl::WriteFileAtomic(Path("screen.jpg"), "old");
  name = W(Path("screen.jpg"));
  ASSERT_TRUE(CaptureRegion(0, 0, 0, 0, name, false, true, 0, 0, 0));
  EXPECT_EQ(name, W(Path("screen1.jpg")));
  const std::string jpg = ReadAll(Path("screen1.jpg"));
  ASSERT_GT(jpg.size(), 4u);
  // Every JPEG file starts with the FF D8 start-of-image marker.
  EXPECT_EQ(jpg.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(ReadAll(Path("screen.jpg")), "old");

  // Another extension writes nothing and still succeeds; no name fails.
  name = W(Path("shot.png"));
  EXPECT_TRUE(CaptureRegion(0, 0, 10, 10, name, false, false, 0, 0, 0));
  EXPECT_FALSE(std::filesystem::exists(Path("shot.png")));
  name.clear();
  EXPECT_FALSE(CaptureRegion(0, 0, 10, 10, name, false, false, 0, 0, 0));

  // The first monitor is the whole screen of this server.
  name = W(Path("monitor.bmp"));
  // The last argument 1 picks the first monitor, so the bitmap must be the full 320x240 the server
  // was started with.
  ASSERT_TRUE(CaptureRegion(0, 0, 0, 0, name, false, false, 0, 0, 1));
  bmp = ReadAll(Path("monitor.bmp"));
  EXPECT_EQ(LE(bmp, 18, 4), 320u);
  EXPECT_EQ(LE(bmp, 22, 4), 240u);
  DropAll();
}

TEST_F(X11Windows, AWindowPickFramesTheWindowUnderThePointerAndErasesTheFrame) {
  Window win = Make("target", 20, 20, 60, 40, true, 0x00FF00);
  // Reads one pixel of the root window at a screen point, or gives 0 if it cannot be read.
  auto pixel = [&](int x, int y) {
    XImage* image = XGetImage(d_, DefaultRootWindow(d_), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = image ? XGetPixel(image, 0, 0) : 0;
    if (image) XDestroyImage(image);
    return p;
  };
  // (21, 21) lies just inside the window's edge, where the frame is drawn, and (50, 40) lies in
  // its middle, which the frame must leave untouched. Both are sampled before the pick starts.
  const unsigned long edge = pixel(21, 21), middle = pixel(50, 40);
  BeginWindowSelect(controls::mbLeft, nullptr);
  PickTick({true, false, false, 50, 40, int32_t(win)});
  EXPECT_NE(pixel(21, 21), edge);
  EXPECT_EQ(pixel(50, 40), middle);
  EXPECT_EQ(EndWindowSelect(), int32_t(win));
  // Ending the pick returns the framed window and restores the pixels under the frame.
  EXPECT_EQ(pixel(21, 21), edge);
  DropAll();
}

TEST(WindowsWithoutDisplay, AnswerFalseOrNothing) {
  // With DISPLAY unset, no X server can be reached. Queries answer false, 0 or an emptied list,
  // but CaptureRegion throws rtl::Exception instead of returning false.
  ScopedEnv noDisplay("DISPLAY", nullptr);
  std::u16string cls, title, process;
  uint32_t pid = 0;
  int32_t x = 0, y = 0;
  EXPECT_FALSE(ActiveWindowParams(cls, title, process, pid));
  EXPECT_FALSE(WindowParams(1, cls, title, process, pid));
  EXPECT_FALSE(GetMousePos(x, y));
  EXPECT_EQ(GetMainAppWndFromPid(uint32_t(::getpid())), 0);
  classes::TLMDWideStringList list;
  list.Add(u"stale");
  GetVisibleWindows(list, false);
  EXPECT_EQ(list.Count(), 0);
  std::u16string name = u"/nonexistent/x.bmp";
  EXPECT_THROW(CaptureRegion(0, 0, 1, 1, name, false, false, 0, 0, 0), rtl::Exception);
}
