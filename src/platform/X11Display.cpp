#include "platform/X11Display.h"

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// A window that vanished between two requests makes the server send
// BadWindow; the request's own status reports it to the caller.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib's own handler of a lost connection ends the process.
int ReportLostDisplay(Display*) { return 0; }

// Xlib ends the process when a connection breaks (the X server went away),
// unless told to carry on; a lost display then fails the calls made on it.
void CarryOn(Display*, void* broken) {
  if (broken) static_cast<std::atomic<bool>*>(broken)->store(true);
}

}  // namespace

Display* OpenX11Display(std::atomic<bool>* broken) {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(ReportLostDisplay);
  });
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* d = XOpenDisplay(name);
  if (d) XSetIOErrorExitHandler(d, CarryOn, broken);
  return d;
}

}  // namespace platform
