// Check: a window or point pick follows the pick button alone, keeps the
// last window framed while the button is down, hands the release to the
// form's button as a mouse-up without sender at (0, 0), returns the
// previous pick when nothing new was picked, ticks every 300 ms on the main
// thread, and ends by itself when the form's button is gone.
#include "scriptlib/functions/WindowPick.h"

#include "controls/ElButtons.h"
#include "platform/MainThreadQueue.h"
#include "rtl/Clock.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <vector>

using namespace scriptlib;
using controls::TMouseButton;

namespace {

// A form's popup button whose mouse-up handler ends the pick, as a form
// script's does.
struct PickForm : classes::TObject {
  controls::TElPopupButton* button = new controls::TElPopupButton(nullptr);
  bool windowPick = true;
  std::vector<std::string> calls;
  int32_t window = -1;
  classes::TPoint point{-1, -1};

  PickForm() { button->OnMouseUp = controls::TMouseEvent::Bind<&PickForm::MouseUp>(this); }
  ~PickForm() override { delete button; }

  void MouseUp(classes::TObject* sender, TMouseButton b, controls::TShiftState shift, int32_t x, int32_t y) {
    calls.push_back(std::string(sender ? "sender" : "nil") + " " + std::to_string(int(b)) + " " +
                    std::to_string(shift.Mask()) + " " + std::to_string(x) + "," + std::to_string(y));
    if (windowPick) window = EndWindowSelect();
    else point = EndPosSelect();
  }
};

TPointerState Down(bool left, bool middle, bool right, int32_t x, int32_t y, int32_t window) {
  return {left, middle, right, x, y, window};
}

}  // namespace

TEST(WindowPick, PicksFollowThePickButtonAndKeepThePreviousPick) {
  // No display: the frame is not drawn, and the state is all that counts.
  ScopedEnv noDisplay("DISPLAY", nullptr);
  PickForm form;

  // Released at the first tick: the form's button hears of it.
  BeginWindowSelect(controls::mbLeft, form.button);
  PickTick({});
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0], "nil 0 0 0,0");

  // The window under the pointer while the pick button is down; another
  // button down alone counts as the pick button's release.
  BeginWindowSelect(controls::mbLeft, form.button);
  PickTick(Down(true, false, false, 1, 1, 222));
  PickTick(Down(true, false, false, 2, 2, 333));
  EXPECT_EQ(form.calls.size(), 1u);
  PickTick(Down(false, false, false, 9, 9, 444));
  EXPECT_EQ(form.window, 333);

  // Nothing new picked: the previous pick again.
  BeginWindowSelect(controls::mbLeft, form.button);
  PickTick({});
  EXPECT_EQ(form.window, 333);
  EXPECT_EQ(EndWindowSelect(), 333);

  // A point pick with the middle button.
  form.windowPick = false;
  BeginPosSelect(controls::mbMiddle, form.button);
  PickTick(Down(true, true, false, 5, 6, 1));
  PickTick(Down(false, true, false, 7, 8, 1));
  PickTick(Down(true, false, false, 0, 0, 0));
  EXPECT_EQ(form.point, (classes::TPoint{7, 8}));
  EXPECT_EQ(form.calls.back(), "nil 2 0 0,0");

  // After End no tick changes anything.
  PickTick(Down(false, true, false, 50, 60, 1));
  EXPECT_EQ(EndPosSelect(), (classes::TPoint{7, 8}));
}

TEST(WindowPick, TicksRunOnTheMainQueueEvery300MsUntilTheFormsButtonIsGone) {
  ScopedEnv noDisplay("DISPLAY", nullptr);
  rtl::FakeClock clock;
  platform::PlainMainThreadQueue queue(clock);
  platform::InstallMainThreadQueue(&queue);
  {
    PickForm form;
    BeginWindowSelect(controls::mbLeft, form.button);
    clock.SleepMs(299);
    queue.ProcessMessages();
    EXPECT_TRUE(form.calls.empty());
    clock.SleepMs(1);
    queue.ProcessMessages();
    // Without a display no button is down: the first tick ends the pick.
    EXPECT_EQ(form.calls.size(), 1u);

    BeginWindowSelect(controls::mbLeft, form.button);
    delete form.button;
    form.button = nullptr;
    clock.SleepMs(300);
    queue.ProcessMessages();
    clock.SleepMs(300);
    queue.ProcessMessages();
    EXPECT_EQ(form.calls.size(), 1u);
  }
  // The pick stopped its timer: a tick now would find no form to call.
  clock.SleepMs(600);
  queue.ProcessMessages();
  platform::InstallMainThreadQueue(nullptr);
}
