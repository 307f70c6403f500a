// X11Display: a connection to the X server DISPLAY names, made safe for a
// program that is not a plain X client: a protocol error on a window that
// went away, or a server that went away, fails the call on that connection
// instead of ending the process as Xlib's own handlers do.
#pragma once

#include <X11/Xlib.h>

#include <atomic>

namespace platform {

// A new connection, or nullptr when DISPLAY is unset or cannot be reached.
// A broken connection sets *broken; the caller closes the connection.
Display* OpenX11Display(std::atomic<bool>* broken = nullptr);

}  // namespace platform
