#include "scriptlib/functions/WindowFunctions.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/WindowPick.h"

#include "controls/ElButtons.h"

#include "forall/FileRoutines.h"
#include "forall/Messaging.h"
#include "platform/PollWait.h"
#include "platform/X11Display.h"
#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "scriptlib/functions/FileDriveFunctions.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace scriptlib {

namespace {

// Every routine asks on a connection of its own: a script may run on any
// thread, and a display that went away between two calls then costs one
// failed call, not the process.
class XConn {
 public:
  XConn() : d_(platform::OpenX11Display(&broken_)) {}
  ~XConn() {
    // Closing a broken connection blocks inside Xlib; it is left behind.
    if (d_ && !broken_) XCloseDisplay(d_);
  }
  XConn(const XConn&) = delete;
  XConn& operator=(const XConn&) = delete;
  explicit operator bool() const { return d_ != nullptr; }
  Display* d() const { return d_; }
  Window Root() const { return DefaultRootWindow(d_); }
  Atom A(const char* name) const { return XInternAtom(d_, name, False); }

  // The 32-bit items of a property (CARDINAL, WINDOW ...); empty when unset.
  std::vector<unsigned long> Longs(Window w, const char* name, Atom type = AnyPropertyType) const {
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, A(name), 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
  }

  bool Exists(Window w, XWindowAttributes* attrs = nullptr) const {
    XWindowAttributes a;
    return w != 0 && XGetWindowAttributes(d_, w, attrs ? attrs : &a) != 0;
  }

 private:
  std::atomic<bool> broken_{false};
  Display* d_;
};

// The top-level windows of applications: the window manager's client list,
// or without one the root's children, bottom to top.
std::vector<Window> TopLevelWindows(const XConn& x) {
  std::vector<Window> windows;
  for (unsigned long w : x.Longs(x.Root(), "_NET_CLIENT_LIST", XA_WINDOW)) windows.push_back(Window(w));
  if (!windows.empty()) return windows;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(x.d(), x.Root(), &root, &parent, &children, &n) && children) windows.assign(children, children + n);
  if (children) XFree(children);
  return windows;
}

uint32_t PidOf(const XConn& x, Window w) {
  auto pid = x.Longs(w, "_NET_WM_PID", XA_CARDINAL);
  return pid.empty() ? 0 : uint32_t(pid[0]);
}

// At most `limit` characters, as the system's fixed buffers read them.
WideString Clipped(WideString s, size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}

WideString TitleOf(const XConn& x, Window w) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  WideString title;
  if (XGetWindowProperty(x.d(), w, x.A("_NET_WM_NAME"), 0, 4096, False, x.A("UTF8_STRING"), &actual, &format, &count,
                         &after, &data) == Success &&
      data && format == 8)
    title = rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<char*>(data), count));
  if (data) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(x.d(), w, &name) && name) title = rtl::AnsiToWide(name);
  if (name) XFree(name);
  return title;
}

WideString ClassOf(const XConn& x, Window w) {
  XClassHint hint{};
  WideString name;
  if (XGetClassHint(x.d(), w, &hint)) name = rtl::Utf8ToUtf16(hint.res_class ? hint.res_class : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return name;
}

Window ForegroundWindow(const XConn& x) {
  auto active = x.Longs(x.Root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active.empty() && active[0] != 0) return Window(active[0]);
  // Without a window manager the focus window is the nearest answer.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.d(), &focus, &revert);
  return focus == PointerRoot ? Window(0) : focus;
}

bool ParamsOf(const XConn& x, Window w, WideString& className, WideString& title, WideString& processName,
              uint32_t& pid) {
  if (!x || !x.Exists(w)) return false;
  pid = PidOf(x, w);
  title = Clipped(TitleOf(x, w), 255);
  className = Clipped(ClassOf(x, w), 255);
  processName = pid ? forall::GetProcessNameByPid(pid_t(pid)) : WideString();
  return true;
}

}  // namespace

uint32_t GetPidFromWnd(int32_t wnd) {
  XConn x;
  return x && x.Exists(Window(wnd)) ? PidOf(x, Window(wnd)) : 0;
}

int32_t GetMainAppWndFromPid(uint32_t pid) {
  XConn x;
  if (!x || pid == 0) return 0;
  Window first = 0;
  for (Window w : TopLevelWindows(x)) {
    if (PidOf(x, w) != pid) continue;
    XWindowAttributes a;
    if (x.Exists(w, &a) && a.map_state == IsViewable) return int32_t(w);
    if (!first) first = w;
  }
  return int32_t(first);
}

bool WindowParams(int32_t wnd, WideString& className, WideString& title, WideString& processName, uint32_t& pid) {
  if (wnd == 0) return false;
  XConn x;
  return ParamsOf(x, Window(uint32_t(wnd)), className, title, processName, pid);
}

bool ActiveWindowParams(WideString& className, WideString& title, WideString& processName, uint32_t& pid) {
  XConn x;
  return x && ParamsOf(x, ForegroundWindow(x), className, title, processName, pid);
}

void GetVisibleWindows(classes::TLMDWideStrings& list, bool onlyVisible) {
  list.BeginUpdate();
  list.Clear();
  XConn x;
  if (x) {
    for (Window w : TopLevelWindows(x)) {
      XWindowAttributes a;
      if (!x.Exists(w, &a) || (onlyVisible && a.map_state != IsViewable)) continue;
      WideString title = Clipped(TitleOf(x, w), 256);
      if (!title.empty()) list.AddObject(title, classes::NumberAsObject(uint32_t(w)));
    }
  }
  list.EndUpdate();
  if (auto* strings = dynamic_cast<classes::TLMDWideStringList*>(&list)) strings->Sort();
}

bool winmsg_SendMouse(int32_t wnd, int32_t act, int32_t x, int32_t y) {
  struct Click {
    unsigned button;
    bool press, release, twice;
  };
  Click click;
  switch (act) {
    case 0:
    case 3: click = {Button1, true, true, false}; break;
    case 1:
    case 4: click = {Button1, true, false, false}; break;
    case 2:
    case 5: click = {Button1, false, true, false}; break;
    case 6: click = {Button1, true, true, true}; break;
    case 7: click = {Button3, true, true, true}; break;
    default: return false;
  }
  XConn c;
  const Window w = Window(uint32_t(wnd));
  if (!c || !c.Exists(w)) return false;
  // The message's parameter carries each coordinate in 16 signed bits.
  int px = int16_t(x), py = int16_t(y);
  // A click goes to the deepest window under its point, not to the window it
  // is aimed at: the handle scripts hold is a toolkit's top-level frame, which
  // does not take clicks itself, while the window inside it does.
  Window target = w;
  for (int depth = 0; depth < 64; ++depth) {
    Window child = None;
    int cx = 0, cy = 0;
    if (!XTranslateCoordinates(c.d(), target, target, px, py, &cx, &cy, &child) || child == None) break;
    Window none = None;
    if (!XTranslateCoordinates(c.d(), target, child, px, py, &cx, &cy, &none)) break;
    target = child;
    px = cx;
    py = cy;
  }
  int rootX = px, rootY = py;
  Window unused = 0;
  XTranslateCoordinates(c.d(), target, c.Root(), px, py, &rootX, &rootY, &unused);
  // The server drops an event that no window from the target up to the
  // given one listens for, and still calls the send a success: such a
  // click has nowhere to arrive, and the answer is False.
  const long wanted = (click.press ? ButtonPressMask : 0) | (click.release ? ButtonReleaseMask : 0);
  long heard = 0, blocked = 0;
  for (Window at = target;;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(c.d(), at, &a)) return false;
    heard |= a.all_event_masks & ~blocked;
    blocked |= a.do_not_propagate_mask;
    if (at == w || (heard & wanted) == wanted) break;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(c.d(), at, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    at = parent;
  }
  if ((heard & wanted) != wanted) return false;
  auto send = [&](int type) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = c.d();
    e.xbutton.window = target;
    e.xbutton.root = c.Root();
    e.xbutton.time = CurrentTime;
    e.xbutton.x = px;
    e.xbutton.y = py;
    e.xbutton.x_root = rootX;
    e.xbutton.y_root = rootY;
    e.xbutton.button = click.button;
    e.xbutton.same_screen = True;
    if (type == ButtonRelease) e.xbutton.state = click.button == Button1 ? Button1Mask : Button3Mask;
    long mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
    return XSendEvent(c.d(), target, True, mask, &e) != 0;
  };
  bool sent = true;
  for (int round = 0; round < (click.twice ? 2 : 1); ++round) {
    if (click.press && !send(ButtonPress)) sent = false;
    if (click.release && !send(ButtonRelease)) sent = false;
  }
  XSync(c.d(), False);
  return sent;
}

bool winmsg_SetWindowPos(int32_t wnd, int32_t x, int32_t y, int32_t w, int32_t h) {
  XConn c;
  const Window win = Window(uint32_t(wnd));
  if (!c || !c.Exists(win)) return false;
  const bool move = !(x == -1 && y == -1), size = !(w == -1 && h == -1);
  // X refuses a window of no size; the system takes it as the smallest.
  const unsigned width = unsigned(std::max(w, 1)), height = unsigned(std::max(h, 1));
  if (move && size) XMoveResizeWindow(c.d(), win, x, y, width, height);
  else if (move) XMoveWindow(c.d(), win, x, y);
  else if (size) XResizeWindow(c.d(), win, width, height);
  XRaiseWindow(c.d(), win);
  XSync(c.d(), False);
  return true;
}

bool winmsg_SetWindowMenu(int32_t wnd, int32_t act) {
  // Caption buttons, the window menu and its Close item are the window
  // manager's; the Motif hints are what window managers read to leave them
  // off a window.
  enum : unsigned long {
    kFunctions = 1,
    kDecorations = 2,
    kFuncMinimize = 8,
    kFuncMaximize = 16,
    kFuncClose = 32,
    kFuncExplicit = 2 | 4 | 8 | 16 | 32,
    kDecorMenu = 16,
    kDecorMinimize = 32,
    kDecorMaximize = 64,
    kDecorExplicit = 2 | 4 | 8 | 16 | 32 | 64,
  };
  XConn c;
  const Window win = Window(uint32_t(wnd));
  if (!c || !c.Exists(win)) return false;
  const Atom hintsAtom = c.A("_MOTIF_WM_HINTS");
  auto hints = c.Longs(win, "_MOTIF_WM_HINTS", hintsAtom);
  hints.resize(5, 0);
  // Hints that leave a part unset mean all of it; made explicit, one piece
  // can be taken away.
  if (!(hints[0] & kFunctions) || (hints[1] & 1)) hints[1] = kFuncExplicit;
  if (!(hints[0] & kDecorations) || (hints[2] & 1)) hints[2] = kDecorExplicit;
  hints[0] |= kFunctions | kDecorations;
  auto set = [&](unsigned long& field, unsigned long bit, bool on) { field = on ? field | bit : field & ~bit; };
  switch (act) {
    case 1:
    case 2:
      set(hints[2], kDecorMinimize, act == 1);
      set(hints[1], kFuncMinimize, act == 1);
      break;
    case 3:
    case 4:
      set(hints[2], kDecorMaximize, act == 3);
      set(hints[1], kFuncMaximize, act == 3);
      break;
    case 5:
    case 6: set(hints[2], kDecorMenu, act == 5); break;
    case 7:
    case 8: set(hints[1], kFuncClose, act == 7); break;
    default:
      if (act >= 7) return true;
  }
  XChangeProperty(c.d(), win, hintsAtom, hintsAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints.data()),
                  5);
  XSync(c.d(), False);
  return true;
}

bool GetMousePos(int32_t& x, int32_t& y) {
  XConn c;
  if (!c) return false;
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(c.d(), c.Root(), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  x = rx;
  y = ry;
  return true;
}

bool ActivateWindow(int32_t wnd) {
  XConn c;
  const Window w = Window(uint32_t(wnd));
  XWindowAttributes a;
  if (!c || !c.Exists(w, &a)) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = c.A("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // asked for by the user's tool, as a pager does
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(c.d(), c.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  // Without a window manager nobody answers that request.
  XRaiseWindow(c.d(), w);
  if (a.map_state == IsViewable) XSetInputFocus(c.d(), w, RevertToParent, CurrentTime);
  XSync(c.d(), False);
  return true;
}

std::vector<TopLevelWindow> TopLevelWindowsTopFirst() {
  std::vector<TopLevelWindow> result;
  XConn c;
  if (!c) return result;
  // The window manager's stacking list, else the root's children; both run
  // bottom to top.
  std::vector<Window> windows;
  for (unsigned long w : c.Longs(c.Root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) windows.push_back(Window(w));
  if (windows.empty()) windows = TopLevelWindows(c);
  result.reserve(windows.size());
  for (auto w = windows.rbegin(); w != windows.rend(); ++w)
    if (c.Exists(*w)) result.push_back({int32_t(*w), Clipped(TitleOf(c, *w), 255), Clipped(ClassOf(c, *w), 255)});
  return result;
}

int32_t ForegroundWindowHandle() {
  XConn c;
  return c ? int32_t(ForegroundWindow(c)) : 0;
}

bool RestoreWindow(int32_t wnd, int timeoutMs) {
  XConn c;
  const Window w = Window(uint32_t(wnd));
  XWindowAttributes a;
  if (!c || !c.Exists(w, &a)) return false;
  auto state = c.Longs(w, "WM_STATE");
  const bool iconic = !state.empty() && state[0] == IconicState;
  if (!iconic) return true;
  XMapWindow(c.d(), w);
  XSync(c.d(), False);
  // The window manager maps it when it gets round to it; a bounded wait
  // keeps a window that never comes back from stopping the script.
  (void)platform::PollUntil([&] { return c.Exists(w, &a) && a.map_state == IsViewable ? 1 : 0; },
                            uint32_t(std::max(timeoutMs, 0)), rtl::SystemClock(), {}, 10);
  return true;
}

// ---- screen capture -----------------------------------------------------------------------------

namespace {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

Rect WindowRect(const XConn& c, Window w) {
  XWindowAttributes a;
  if (!c.Exists(w, &a)) return {};
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(c.d(), w, c.Root(), 0, 0, &x, &y, &child);
  return {x, y, x + a.width, y + a.height};
}

// The monitors as the X server's RandR extension lists them; the whole
// screen when it cannot.
std::vector<Rect> Monitors(const XConn& c) {
  std::vector<Rect> monitors;
  int event = 0, error = 0, count = 0;
  if (!XRRQueryExtension(c.d(), &event, &error)) return monitors;
  XRRMonitorInfo* info = XRRGetMonitors(c.d(), c.Root(), True, &count);
  for (int i = 0; info && i < count; ++i)
    monitors.push_back({info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height});
  if (info) XRRFreeMonitors(info);
  return monitors;
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first, three bytes a pixel
};

Pixels Grab(const XConn& c, Rect r) {
  const int sw = DisplayWidth(c.d(), DefaultScreen(c.d())), sh = DisplayHeight(c.d(), DefaultScreen(c.d()));
  Pixels p;
  p.width = std::max(r.Width(), 0);
  p.height = std::max(r.Height(), 0);
  p.rgb.assign(size_t(p.width) * p.height * 3, 0);
  // The part off the screen stays black, as a copy from the screen leaves it.
  Rect on{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, sw), std::min(r.bottom, sh)};
  if (on.Width() <= 0 || on.Height() <= 0) return p;
  XImage* image =
      XGetImage(c.d(), c.Root(), on.left, on.top, unsigned(on.Width()), unsigned(on.Height()), AllPlanes, ZPixmap);
  if (!image) return p;
  auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / max);
  };
  for (int y = 0; y < on.Height(); ++y)
    for (int x = 0; x < on.Width(); ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      uint8_t* out = &p.rgb[(size_t(y + on.top - r.top) * p.width + (x + on.left - r.left)) * 3];
      out[0] = channel(pixel, image->red_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->blue_mask);
    }
  XDestroyImage(image);
  return p;
}

uint8_t Grey(const uint8_t* rgb) { return uint8_t((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000); }

void PutLE(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A Windows bitmap file of `bits` per pixel: 4 (sixteen greys), 16 (5-5-5),
// 24 or 32; rows bottom up, each padded to four bytes.
std::string Bitmap(const Pixels& p, int bits) {
  const uint32_t stride = ((uint32_t(p.width) * bits + 31) / 32) * 4;
  const uint32_t palette = bits == 4 ? 16 * 4 : 0;
  const uint32_t offset = 14 + 40 + palette, size = offset + stride * uint32_t(p.height);
  std::string s;
  s.reserve(size);
  s += "BM";
  PutLE(s, size, 4);
  PutLE(s, 0, 4);
  PutLE(s, offset, 4);
  PutLE(s, 40, 4);
  PutLE(s, uint32_t(p.width), 4);
  PutLE(s, uint32_t(p.height), 4);
  PutLE(s, 1, 2);
  PutLE(s, uint32_t(bits), 2);
  PutLE(s, 0, 4);  // no compression
  PutLE(s, stride * uint32_t(p.height), 4);
  PutLE(s, 3780, 4);  // 96 dots an inch
  PutLE(s, 3780, 4);
  PutLE(s, bits == 4 ? 16 : 0, 4);
  PutLE(s, 0, 4);
  for (uint32_t i = 0; bits == 4 && i < 16; ++i) PutLE(s, i * 17 * 0x010101u, 4);
  for (int y = p.height - 1; y >= 0; --y) {
    const size_t start = s.size();
    const uint8_t* row = &p.rgb[size_t(y) * p.width * 3];
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = row + x * 3;
      switch (bits) {
        case 4: {
          uint8_t level = Grey(px) / 17;
          if (x % 2 == 0) s += char(level << 4);
          else s.back() = char(uint8_t(s.back()) | level);
          break;
        }
        case 16: PutLE(s, uint32_t((px[0] >> 3) << 10 | (px[1] >> 3) << 5 | (px[2] >> 3)), 2); break;
        default:
          s += char(px[2]);
          s += char(px[1]);
          s += char(px[0]);
          if (bits == 32) s += '\0';
      }
    }
    while (s.size() - start < stride) s += '\0';
  }
  return s;
}

std::string Jpeg(const Pixels& p, bool grey) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  // The library's own error exit ends the process; a script gets an exception.
  errors.error_exit = [](j_common_ptr common) {
    char text[JMSG_LENGTH_MAX];
    (*common->err->format_message)(common, text);
    throw rtl::Exception(std::string("JPEG error: ") + text);
  };
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  struct Done {
    jpeg_compress_struct& info;
    unsigned char*& buffer;
    ~Done() {
      jpeg_destroy_compress(&info);
      free(buffer);
    }
  } done{info, buffer};
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(p.width);
  info.image_height = JDIMENSION(p.height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 75, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(p.width) * 3);
  while (info.next_scanline < info.image_height) {
    const uint8_t* source = &p.rgb[size_t(info.next_scanline) * p.width * 3];
    if (grey)
      for (int x = 0; x < p.width; ++x) row[size_t(x)] = Grey(source + x * 3);
    else std::memcpy(row.data(), source, row.size());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return std::string(reinterpret_cast<char*>(buffer), size);
}

}  // namespace

bool CaptureRegion(int32_t left, int32_t top, int32_t right, int32_t bottom, WideString& fileName, bool isActiveWin,
                   bool isIncrement, int32_t winHandle, int32_t blackWhite, int32_t monitorIdx) {
  (void)winHandle;
  if (fileName.empty()) return false;
  XConn c;
  if (!c) throw rtl::Exception(std::string("CaptureRegion: there is no display to capture"));
  const int screen = DefaultScreen(c.d());
  const bool given = left != 0 || top != 0 || right != 0 || bottom != 0;
  Rect region;
  if (given) region = {left, top, right, bottom};
  else if (isActiveWin) region = WindowRect(c, ForegroundWindow(c));
  else region = {0, 0, DisplayWidth(c.d(), screen), DisplayHeight(c.d(), screen)};
  if (monitorIdx != 0 && !given && !isActiveWin) {
    std::vector<Rect> monitors = Monitors(c);
    if (monitorIdx >= 1 && size_t(monitorIdx) <= monitors.size()) region = monitors[size_t(monitorIdx) - 1];
  }
  const Pixels pixels = Grab(c, region);
  const int depth = DefaultDepth(c.d(), screen);
  int bits = 32;
  if (blackWhite != 0) bits = 4;
  else if (depth == 1 || depth == 4 || depth == 8 || depth == 15 || depth == 16) bits = 16;
  else if (depth == 24) bits = 24;

  if (isIncrement) fileName = forall::GenIncrementFilename(fileName);
  const WideString ext = rtl::AsciiLowerCase(ExtractFileExt(fileName));
  std::string path;
  if (!forall::ToSysPath(fileName, path)) throw rtl::Exception(u"Cannot create file \"" + fileName + u"\".");
  // An empty region makes no image; there is nothing to write.
  if (pixels.width == 0 || pixels.height == 0) return true;
  if (ext == u".bmp") rtl::WriteFileAtomic(path, Bitmap(pixels, bits));
  else if (ext == u".jpg") rtl::WriteFileAtomic(path, Jpeg(pixels, blackWhite != 0));
  return true;
}

namespace {

using std::u16string;
using W = const std::u16string&;
using classes::TLMDWideStrings;

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"function GetPidFromWnd(Wnd: HWND): DWORD;", Native([](int32_t wnd) { return GetPidFromWnd(wnd); })},
      {"function GetMainAppWndFromPid(PID: DWORD): HWND;",
       Native([](uint32_t pid) { return GetMainAppWndFromPid(pid); })},
      {"function ActiveWindowParams(var WindowClassName, WindowTitle, ProcessName: WideString; var PID: DWORD): "
       "boolean;",
       Native([](u16string& cls, u16string& title, u16string& process, uint32_t& pid) {
         return ActiveWindowParams(cls, title, process, pid);
       })},
      {"function WindowParams(Wnd: THandle; var WindowClassName, WindowTitle, ProcessName: WideString; var PID: "
       "DWORD): boolean;",
       Native([](uint32_t wnd, u16string& cls, u16string& title, u16string& process, uint32_t& pid) {
         return WindowParams(int32_t(wnd), cls, title, process, pid);
       })},
      {"procedure GetVisibleWindows(List: TLMDWideStrings; OnlyVisible: boolean);",
       Native([](TLMDWideStrings* list, bool onlyVisible) { GetVisibleWindows(Required(list), onlyVisible); })},
      {"function winmsg_SendMouse(h: hwnd; act: integer; x: integer; y: integer): boolean;",
       Native([](int32_t wnd, int32_t act, int32_t x, int32_t y) { return winmsg_SendMouse(wnd, act, x, y); })},
      {"function winmsg_SetWindowPos( Handle: HWND; x, y, w, h: Integer ): Boolean;",
       Native([](int32_t wnd, int32_t x, int32_t y, int32_t w, int32_t h) {
         return winmsg_SetWindowPos(wnd, x, y, w, h);
       })},
      {"function winmsg_SetWindowMenu( Handle: HWND; Act: Integer ): Boolean;",
       Native([](int32_t wnd, int32_t act) { return winmsg_SetWindowMenu(wnd, act); })},
      {"function GetMousePos(var x,y: longint): boolean;",
       Native([](int32_t& x, int32_t& y) { return GetMousePos(x, y); })},
      {"function CaptureRegion(const Left,Top,Right,Bottom: integer; var Filename: WideString; IsActiveWin, "
       "IsIncrement: boolean; WinHandle: Integer; BlackWhite, MonitorIdx: integer): boolean;",
       Native([](int32_t left, int32_t top, int32_t right, int32_t bottom, u16string& fileName, bool activeWin,
                 bool increment, int32_t winHandle, int32_t blackWhite, int32_t monitorIdx) {
         return CaptureRegion(left, top, right, bottom, fileName, activeWin, increment, winHandle, blackWhite,
                              monitorIdx);
       })},
      {"procedure BeginWindowSelect(Button : TMouseButton; CurButton: TElPopupButton);",
       Native([](controls::TMouseButton button, controls::TElPopupButton* curButton) {
         BeginWindowSelect(button, curButton);
       }),
       true},
      {"function EndWindowSelect: HWND;", Native([] { return EndWindowSelect(); }), true},
      {"procedure BeginPosSelect(Button : TMouseButton; CurButton: TElPopupButton);",
       Native([](controls::TMouseButton button, controls::TElPopupButton* curButton) {
         BeginPosSelect(button, curButton);
       }),
       true},
      {"function EndPosSelect: TPoint;", Native([] { return EndPosSelect(); }), true},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> WindowFunctions() { return Rows(); }

}  // namespace scriptlib
