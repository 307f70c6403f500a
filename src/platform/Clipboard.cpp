/*
 * Puts text on the X11 CLIPBOARD and reads it back. Writing goes to one long-lived Server whose
 * own thread owns the selection and answers other clients' requests, sending large answers in INCR
 * pieces. Other threads reach that thread only through Post, which queues a job and wakes the loop
 * through a pipe. Reading opens a short-lived connection, asks the current owner to convert the
 * selection to UTF8_STRING, and collects the answer, following an INCR transfer when one comes.
 * Each wait for the other side's answer is limited to kAnswerTimeoutMs.
 */
#include "platform/Clipboard.h"

#include "platform/Deadline.h"
#include "platform/X11Display.h"

#include "rtl/Text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// How long a reader waits for the owner's next answer.
constexpr int kAnswerTimeoutMs = 3000;

Display* OpenDisplay(std::atomic<bool>* broken = nullptr) { return OpenX11Display(broken); }

// Interned once per connection; `property` is the name under which each side has selection data
// stored on its window.
struct Atoms {
  Atom clipboard, targets, utf8, text, incr, property;
  explicit Atoms(Display* d)
      : clipboard(XInternAtom(d, "CLIPBOARD", False)),
        targets(XInternAtom(d, "TARGETS", False)),
        utf8(XInternAtom(d, "UTF8_STRING", False)),
        text(XInternAtom(d, "TEXT", False)),
        incr(XInternAtom(d, "INCR", False)),
        property(XInternAtom(d, "CORVANTA_CLIPBOARD", False)) {}
};

// Largest property one request may carry, with room for the request header.
size_t ChunkLimit(Display* d) {
  // XExtendedMaxRequestSize is 0 without big requests, and both sizes are in 4-byte words: 65535
  // words gives 262140 - 256 = 261884 bytes, and larger servers are held to 1 MiB.
  long words = XExtendedMaxRequestSize(d);
  if (words == 0) words = XMaxRequestSize(d);
  return std::min<size_t>(size_t(words) * 4 - 256, 1 << 20);
}

Window MakeWindow(Display* d) {
  // An unmapped 1x1 window serves only to own the selection or receive properties;
  // PropertyChangeMask lets ServerTime and the INCR reader see property events.
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  return w;
}

// Waits until an event arrives on the connection; false on timeout.
bool WaitForEvent(Display* d, int timeoutMs) {
  // Events Xlib has already read sit in its queue, not on the socket, so they are checked before
  // polling.
  if (XPending(d)) return true;
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  const Deadline end = Deadline::In(uint32_t(std::max(timeoutMs, 0)));
  while (!XPending(d)) {
    if (end.Passed()) return false;
    int r = poll(&p, 1, int(end.SliceMs(unsigned(timeoutMs))));
    // A poll failure other than EINTR is reported like a timeout.
    if (r < 0 && errno != EINTR) return false;
  }
  return true;
}

// ---- the serving side --------------------------------------------------------------

class Server {
 public:
  static Server* Get() {
    static std::mutex lock;
    static std::unique_ptr<Server> server;
    // The lock makes concurrent first calls create a single server. With DISPLAY unset or empty
    // there is none, and writing fails.
    std::lock_guard<std::mutex> hold(lock);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    // A server whose display went away gives way to a new connection.
    if (server && server->broken_) server.reset();
    if (!server) {
      // The flag lives on the heap so the address handed to OpenX11Display stays fixed when it
      // moves into the Server.
      auto broken = std::make_unique<std::atomic<bool>>(false);
      Display* d = OpenDisplay(broken.get());
      if (!d) return nullptr;
      server.reset(new Server(d, std::move(broken)));
    }
    return server.get();
  }

  ~Server() {
    // stop_ is set by a job, so it is written and read on the loop thread alone; the join comes
    // before the display is closed.
    Post([this] { stop_ = true; });
    thread_.join();
    // Closing a broken connection waits forever inside Xlib; the little it
    // holds is left behind instead.
    if (!broken_) XCloseDisplay(d_);
    close(wake_[0]);
    close(wake_[1]);
  }

  bool Offer(std::string utf8) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, owned = false;
    // The job captures Offer's locals by reference, which holds because Offer blocks until the job
    // has signalled `done`.
    Post([&] {
      owned = TakeSelection(std::move(utf8));
      std::lock_guard<std::mutex> hold(m);
      done = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return done; });
    return owned;
  }

 private:
  struct Transfer {
    Atom type;
    std::string data;
    size_t offset = 0;
  };

  // broken_ refers into brokenFlag_, which is declared before it and so already initialised.
  Server(Display* d, std::unique_ptr<std::atomic<bool>> broken)
      : d_(d), brokenFlag_(std::move(broken)), broken_(*brokenFlag_), atoms_(d), window_(MakeWindow(d)),
        chunk_(ChunkLimit(d)) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    XFlush(d_);
    thread_ = std::thread([this] { Loop(); });
  }

  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> hold(jobsLock_);
      jobs_.push_back(std::move(job));
    }
    // The pipe is non-blocking: when it is full the write fails, but a wake byte is already
    // pending then.
    char c = 0;
    (void)!write(wake_[1], &c, 1);
  }

  void Loop() {
    while (!stop_) {
      // A broken connection is not watched any more; jobs still run, and fail.
      pollfd p[2] = {{wake_[0], POLLIN, 0}, {ConnectionNumber(d_), POLLIN, 0}};
      // The order matters: wait, drain the wake bytes, run queued jobs, then handle every pending
      // event, then flush the replies.
      if (broken_ || !XPending(d_)) poll(p, broken_ ? 1 : 2, -1);
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
      std::vector<std::function<void()>> jobs;
      {
        std::lock_guard<std::mutex> hold(jobsLock_);
        jobs.swap(jobs_);
      }
      for (auto& job : jobs) job();
      while (!broken_ && XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        Handle(e);
      }
      XFlush(d_);
    }
  }

  // A timestamp from the server, as taking a selection should carry one:
  // the time of a change to our own window.
  Time ServerTime() {
    // Appending zero bytes changes nothing but still makes the server send a PropertyNotify
    // carrying its time. After a timeout or a broken connection, CurrentTime is used instead.
    XChangeProperty(d_, window_, atoms_.property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d_);
    XEvent e{};
    while (!broken_) {
      if (XCheckWindowEvent(d_, window_, PropertyChangeMask, &e)) return e.xproperty.time;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      if (poll(&p, 1, kAnswerTimeoutMs) <= 0) break;
      XEventsQueued(d_, QueuedAfterReading);
    }
    return CurrentTime;
  }

  bool TakeSelection(std::string utf8) {
    if (broken_) return false;
    text_ = std::move(utf8);
    XSetSelectionOwner(d_, atoms_.clipboard, window_, ServerTime());
    // The owner is read back from the server, because XSetSelectionOwner reports no failure.
    owned_ = !broken_ && XGetSelectionOwner(d_, atoms_.clipboard) == window_;
    XFlush(d_);
    return owned_;
  }

  void Handle(XEvent& e) {
    if (e.type == SelectionClear && e.xselectionclear.selection == atoms_.clipboard) {
      // A clear can still be queued from an owner change that happened
      // before we took the selection again; only the server knows whether
      // we lost it since.
      if (owned_ && XGetSelectionOwner(d_, atoms_.clipboard) == window_) return;
      owned_ = false;
      text_.clear();
    } else if (e.type == SelectionRequest) {
      // Each SelectionRequest gets exactly one SelectionNotify. Deletions of a requestor's
      // property drive INCR transfers in progress.
      Answer(e.xselectionrequest);
    } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
      Continue(e.xproperty.window, e.xproperty.atom);
    } else if (e.type == DestroyNotify) {
      // A requestor that went away mid-transfer takes no more pieces.
      Window gone = e.xdestroywindow.window;
      std::erase_if(transfers_, [gone](const auto& t) { return t.first.first == gone; });
    }
  }

  void Answer(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    // Old clients name no property; the target's name serves then.
    Atom property = r.property == None ? r.target : r.property;
    // A reply whose property stays None refuses the request: nothing owned, empty text, or a
    // target other than those listed in `offered`.
    reply.property = None;
    if (owned_ && r.selection == atoms_.clipboard && !text_.empty()) {
      if (r.target == atoms_.targets) {
        // The count passed below must match the four atoms here.
        Atom offered[] = {atoms_.targets, atoms_.utf8, atoms_.text, XA_STRING};
        XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 4);
        reply.property = property;
      } else if (r.target == atoms_.utf8 || r.target == atoms_.text) {
        Send(r.requestor, property, atoms_.utf8, text_);
        reply.property = property;
      } else if (r.target == XA_STRING) {
        Send(r.requestor, property, XA_STRING, Latin1(text_));
        reply.property = property;
      }
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  void Send(Window to, Atom property, Atom type, std::string data) {
    // A sketch of the large case: with chunk_ 261884, 1,000,000 bytes go out as an INCR property
    // holding the size, then pieces of 261884, 261884, 261884 and 214348 bytes, then an empty
    // piece.
    if (data.size() <= chunk_) {
      XChangeProperty(d_, to, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
      return;
    }
    // Too large for one request: the requestor takes it piece by piece,
    // deleting the property each time it has read one.
    XSelectInput(d_, to, PropertyChangeMask | StructureNotifyMask);
    long size = long(data.size());
    XChangeProperty(d_, to, property, atoms_.incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
    // Transfers are keyed by requestor and property, so one window can take several under
    // different properties. A new request on the same pair replaces the old one.
    transfers_[{to, property}] = Transfer{type, std::move(data)};
  }

  void Continue(Window w, Atom property) {
    // Each deletion by the requestor, starting with its deletion of the INCR property, sends the
    // next piece.
    auto it = transfers_.find({w, property});
    if (it == transfers_.end()) return;
    Transfer& t = it->second;
    size_t n = std::min(chunk_, t.data.size() - t.offset);
    XChangeProperty(d_, w, property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data.data() + t.offset), int(n));
    t.offset += n;
    // The empty piece after the last one ends the transfer.
    if (n == 0) {
      transfers_.erase(it);
      XSelectInput(d_, w, NoEventMask);
    }
  }

  // Code points below 0x100 become their single Latin-1 byte; each other character becomes "?".
  static std::string Latin1(const std::string& utf8) {
    std::u16string wide = rtl::Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
      char16_t c = wide[i];
      out += c < 0x100 ? char(c) : '?';
      // A pair of surrogates is one character, so one "?".
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) ++i;
    }
    return out;
  }

  Display* d_;
  std::unique_ptr<std::atomic<bool>> brokenFlag_;
  std::atomic<bool>& broken_;
  Atoms atoms_;
  Window window_;
  size_t chunk_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex jobsLock_;
  std::vector<std::function<void()>> jobs_;
  bool stop_ = false;
  bool owned_ = false;
  std::string text_;
  std::map<std::pair<Window, Atom>, Transfer> transfers_;
};

// ---- the reading side --------------------------------------------------------------

// Reads and deletes the property; false when it is gone.
bool TakeProperty(Display* d, Window w, Atom property, Atom& type, std::string& data) {
  data.clear();
  long offset = 0;
  for (;;) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(d, w, property, offset, 1 << 16, False, AnyPropertyType, &actual, &format, &count,
                           &after, &bytes) != Success)
      return false;
    if (actual == None) {
      if (bytes) XFree(bytes);
      return false;
    }
    type = actual;
    // Xlib returns 32-bit items as longs, so they take sizeof(long) bytes each in `bytes`.
    size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
    if (bytes) {
      data.append(reinterpret_cast<char*>(bytes), count * unit);
      XFree(bytes);
    }
    if (after == 0) break;
    offset += long(count * unit / 4);
  }
  // During an INCR read, this deletion is what asks the owner for the next piece.
  XDeleteProperty(d, w, property);
  XFlush(d);
  return true;
}

std::u16string ReadOn(Display* d, const std::atomic<bool>& broken) {
  Atoms atoms(d);
  Window w = MakeWindow(d);
  // CurrentTime asks for the selection as it is when the server handles the request.
  XConvertSelection(d, atoms.clipboard, atoms.utf8, atoms.property, w, CurrentTime);
  XFlush(d);
  XEvent e;
  for (;;) {
    if (broken || !WaitForEvent(d, kAnswerTimeoutMs)) return u"";
    XNextEvent(d, &e);
    // Events other than the answer to this window are dropped.
    if (e.type == SelectionNotify && e.xselection.requestor == w) break;
  }
  // A property of None means the owner refused or there was none.
  if (e.xselection.property == None) return u"";
  Atom type = None;
  std::string data;
  if (!TakeProperty(d, w, atoms.property, type, data)) return u"";
  if (type == atoms.incr) {
    // Each deletion asks the owner for the next piece; an empty one ends.
    data.clear();
    std::string piece;
    for (;;) {
      if (broken || !WaitForEvent(d, kAnswerTimeoutMs)) return u"";
      XNextEvent(d, &e);
      // Our own deletions produce PropertyDelete events on the same property; only new values
      // carry a piece.
      if (e.type != PropertyNotify || e.xproperty.atom != atoms.property || e.xproperty.state != PropertyNewValue)
        continue;
      if (!TakeProperty(d, w, atoms.property, type, piece)) continue;
      if (piece.empty()) break;
      data += piece;
    }
  }
  // After an INCR transfer, `type` is that of the last piece read, so any type other than
  // UTF8_STRING yields empty text.
  if (type != atoms.utf8) return u"";
  return rtl::Utf8ToUtf16(data);
}

}  // namespace

// nullopt only when no display opens. A refusal, a timeout or text that is not UTF-8 yields an
// empty string.
std::optional<std::u16string> ReadClipboardText() {
  std::atomic<bool> broken{false};
  Display* d = OpenDisplay(&broken);
  if (!d) return std::nullopt;
  std::u16string text = ReadOn(d, broken);
  // Like Server's destructor, a broken connection is left open, because closing it would block
  // inside Xlib.
  if (!broken) XCloseDisplay(d);
  return text;
}

bool WriteClipboardText(std::u16string_view text) {
  Server* server = Server::Get();
  // False when there is no display or the server could not take the selection.
  return server && server->Offer(rtl::Utf16ToUtf8(text));
}

}  // namespace platform
