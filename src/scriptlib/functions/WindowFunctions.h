// Window functions of scripts: reading and changing windows, sending mouse
// clicks and capturing the screen.
//
// Windows are the X server's (DISPLAY) top-level client windows: a window
// handle is an X window id, a window's process is its _NET_WM_PID, and the
// foreground window the window manager's _NET_ACTIVE_WINDOW. Without a
// display the window routines answer False, 0 or nothing, as they do for an
// invalid window.
#pragma once

#include "classes/WideStrings.h"
#include "rtl/Text.h"

#include <cstdint>
#include <vector>

namespace scriptlib {

using rtl::WideString;

uint32_t GetPidFromWnd(int32_t wnd);
// The process's top-level window, the first visible one when it has any;
// 0 when none.
int32_t GetMainAppWndFromPid(uint32_t pid);
bool WindowParams(int32_t wnd, WideString& className, WideString& title, WideString& processName, uint32_t& pid);
bool ActiveWindowParams(WideString& className, WideString& title, WideString& processName, uint32_t& pid);
// Top-level windows with a title, the handle as each item's object; only
// the mapped ones with OnlyVisible. A string list is sorted by title.
void GetVisibleWindows(classes::TLMDWideStrings& list, bool onlyVisible);
bool winmsg_SendMouse(int32_t wnd, int32_t act, int32_t x, int32_t y);
bool winmsg_SetWindowPos(int32_t wnd, int32_t x, int32_t y, int32_t w, int32_t h);
bool winmsg_SetWindowMenu(int32_t wnd, int32_t act);
bool GetMousePos(int32_t& x, int32_t& y);
// Asks the window manager to bring the window to the front and focus it.
bool ActivateWindow(int32_t wnd);
// The top-level windows, topmost first, each with its title and class name
// (at most 255 characters each).
struct TopLevelWindow {
  int32_t handle = 0;
  WideString title, className;
};
std::vector<TopLevelWindow> TopLevelWindowsTopFirst();
// The window manager's active window, else the focus window; 0 when none.
int32_t ForegroundWindowHandle();
// Maps a minimized (iconic) window again and waits, at most `timeoutMs`,
// until it is shown. False for a window that does not exist.
bool RestoreWindow(int32_t wnd, int timeoutMs);

// Saves a screen region as ".bmp" or ".jpg" (another extension writes
// nothing and still gives True); see the rows for the region's choice.
bool CaptureRegion(int32_t left, int32_t top, int32_t right, int32_t bottom, WideString& fileName, bool isActiveWin,
                   bool isIncrement, int32_t winHandle, int32_t blackWhite, int32_t monitorIdx);

}  // namespace scriptlib
