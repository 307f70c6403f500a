// Picking a window or a screen point with the mouse, for designed parameter
// forms: a popup button's mouse-down handler calls Begin, the user drags the
// mouse to the target and lets go, and the button's mouse-up handler (called
// by the pick when it sees the button released) calls End for the result.
//
// Every 300 ms, on the main thread (platform/MainThreadQueue.h), the pick
// asks the X server where the pointer is and which buttons are down. While
// the pick button is down the window variant frames the top-level window
// under the pointer (an inverting 5-pixel frame on the screen, drawn twice
// to erase it) and remembers it; the position variant remembers the point.
// One pick runs at a time; the state lives for the process.
#pragma once

#include "classes/Graphics.h"
#include "controls/Controls.h"

#include <cstdint>

namespace controls {
class TElPopupButton;
}

namespace scriptlib {

void BeginWindowSelect(controls::TMouseButton button, controls::TElPopupButton* curButton);
// The window picked, or the previous pick's when nothing new was picked (0
// before the first).
int32_t EndWindowSelect();
void BeginPosSelect(controls::TMouseButton button, controls::TElPopupButton* curButton);
classes::TPoint EndPosSelect();

// What one tick sees of the pointer.
struct TPointerState {
  bool left = false, middle = false, right = false;
  int32_t x = 0, y = 0;      // on the screen
  int32_t window = 0;        // the top-level window under it, 0 for none
};
// One tick of a running pick with that state (the timer's ticks read it
// from the X server); nothing when no pick runs.
void PickTick(const TPointerState& pointer);

}  // namespace scriptlib
