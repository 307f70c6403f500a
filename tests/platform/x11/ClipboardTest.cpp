// Check: the clipboard over X11 selections under an Xvfb of the test's own:
// a text put there by our serving connection is read by another connection
// (ours and a plain Xlib client), in UTF-8 and Latin-1, a large one piece
// by piece; an empty text clears it; once another client took the
// selection over we no longer answer for it; without a display, or once it
// went away, both fail and the process carries on.
#include "platform/Clipboard.h"

#include "rtl/Text.h"

#include "ScopedEnv.h"
#include "XvfbServer.h"
#include "MissingTool.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace {

XvfbServer& Server() {
  static XvfbServer server;
  return server;
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Server().Display().empty() && !Server().Start()) CV_MISSING_TOOL("no Xvfb");
    ::setenv("DISPLAY", Server().Display().c_str(), 1);
  }
};

// A plain client of its own: converts the selection to a target and reads
// the answer, or takes the selection.
class OtherClient {
 public:
  OtherClient() : d_(XOpenDisplay(std::getenv("DISPLAY"))) {
    if (d_) w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~OtherClient() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // The answer's type name and bytes; false when the owner refused.
  bool Convert(const char* target, std::string& type, std::string& bytes) {
    Atom clip = XInternAtom(d_, "CLIPBOARD", False), prop = XInternAtom(d_, "OTHER_PROP", False);
    XConvertSelection(d_, clip, XInternAtom(d_, target, False), prop, w_, CurrentTime);
    XFlush(d_);
    XEvent e;
    for (;;) {
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      if (!XPending(d_) && poll(&p, 1, 5000) <= 0) return false;
      XNextEvent(d_, &e);
      if (e.type == SelectionNotify) break;
    }
    if (e.xselection.property == None) return false;
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, w_, prop, 0, 1 << 20, True, AnyPropertyType, &actual, &format, &count, &after, &data);
    char* name = XGetAtomName(d_, actual);
    type = name ? name : "";
    if (name) XFree(name);
    size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
    bytes.assign(reinterpret_cast<char*>(data), count * unit);
    if (data) XFree(data);
    return true;
  }

  void TakeSelection() {
    XSetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD", False), w_, CurrentTime);
    XSync(d_, False);
  }

 private:
  Display* d_;
  Window w_ = 0;
};

}  // namespace

TEST(ClipboardWithoutDisplay, BothFail) {
  ScopedEnv none("DISPLAY", nullptr);
  EXPECT_EQ(platform::ReadClipboardText(), std::nullopt);
  EXPECT_FALSE(platform::WriteClipboardText(u"x"));
}

TEST_F(Clipboard, ATextWePutThereIsReadByAnotherConnection) {
  const std::u16string text = rtl::W("héllo wörld ✓ 😀\r\nline two");
  ASSERT_TRUE(platform::WriteClipboardText(text));
  EXPECT_EQ(platform::ReadClipboardText(), text);
  // A plain client gets it in each form it may ask for.
  OtherClient other;
  ASSERT_TRUE(other.ok());
  std::string type, bytes;
  ASSERT_TRUE(other.Convert("UTF8_STRING", type, bytes));
  EXPECT_EQ(type, "UTF8_STRING");
  EXPECT_EQ(bytes, rtl::Utf16ToUtf8(text));
  ASSERT_TRUE(other.Convert("STRING", type, bytes));
  EXPECT_EQ(type, "STRING");
  EXPECT_EQ(bytes, "h\xE9llo w\xF6rld ? ?\r\nline two");
  ASSERT_TRUE(other.Convert("TARGETS", type, bytes));
  EXPECT_EQ(type, "ATOM");
  EXPECT_EQ(bytes.size(), 4 * sizeof(long));
  EXPECT_FALSE(other.Convert("image/png", type, bytes));
  // A new text replaces the old one.
  ASSERT_TRUE(platform::WriteClipboardText(u"second"));
  EXPECT_EQ(platform::ReadClipboardText(), u"second");
}

TEST_F(Clipboard, ALargeTextGoesAcrossPieceByPiece) {
  std::u16string text;
  for (int i = 0; text.size() < 3'000'000; ++i) text += rtl::W("line " + std::to_string(i) + " ü\n");
  ASSERT_TRUE(platform::WriteClipboardText(text));
  EXPECT_EQ(platform::ReadClipboardText(), text);
}

TEST_F(Clipboard, AnEmptyTextClearsTheClipboard) {
  ASSERT_TRUE(platform::WriteClipboardText(u"abc"));
  ASSERT_TRUE(platform::WriteClipboardText(u""));
  EXPECT_EQ(platform::ReadClipboardText(), u"");
  OtherClient other;
  std::string type, bytes;
  EXPECT_FALSE(other.Convert("UTF8_STRING", type, bytes));
}

TEST_F(Clipboard, AnotherOwnerTakesOver) {
  ASSERT_TRUE(platform::WriteClipboardText(u"ours"));
  {
    OtherClient other;
    ASSERT_TRUE(other.ok());
    other.TakeSelection();
  }
  // The other owner is gone, and we do not answer for the selection.
  EXPECT_EQ(platform::ReadClipboardText(), u"");
  ASSERT_TRUE(platform::WriteClipboardText(u"ours again"));
  EXPECT_EQ(platform::ReadClipboardText(), u"ours again");
}

TEST_F(Clipboard, ALostDisplayFailsTheCallsAndANewOneServesAgain) {
  ASSERT_TRUE(platform::WriteClipboardText(u"before"));
  Server().Stop();
  // Other tests start servers of their own side by side, and one may take
  // the freed display number at once: a call that opens a connection would
  // then find a live server there. With no display named, none can.
  ::setenv("DISPLAY", "", 1);
  // The serving connection breaks; the process carries on.
  EXPECT_EQ(platform::ReadClipboardText(), std::nullopt);
  for (int i = 0; i < 50 && platform::WriteClipboardText(u"lost"); ++i) ::usleep(20000);
  EXPECT_FALSE(platform::WriteClipboardText(u"lost"));
  XvfbServer next;
  ASSERT_TRUE(next.Start());
  ::setenv("DISPLAY", next.Display().c_str(), 1);
  ASSERT_TRUE(platform::WriteClipboardText(u"after"));
  EXPECT_EQ(platform::ReadClipboardText(), u"after");
}
