// Check: under a real X server (an Xvfb this test starts) a test form with
// one control of each class shows every widget at its control's Left, Top,
// Width and Height, and the screen picture shows them drawn. The picture is
// saved beside the test binary as controls_screenshot.png.
#include "controls/qt/QtControls.h"

#include "controls/ElButtons.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ElGroups.h"
#include "controls/ElPgCtl.h"
#include "controls/ElSpin.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "MissingTool.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "XvfbServer.h"

#include <algorithm>

using namespace controls;

namespace {

// Pairs a control with the rectangle it was put at, in its parent's coordinates, for the geometry
// and drawing checks after the form is shown.
struct Placed {
  TControl* control;
  QRect bounds;
};

// Creates a T owned by the form, puts it in the given parent at the given bounds, sets the caption
// when one is given, and records it in placed. Returns the typed pointer so the caller can go on
// setting up that control's own properties.
template <class T>
T* Put(TForm& form, TWinControl* parent, std::vector<Placed>& placed, int l, int t, int w, int h,
       const char16_t* caption = nullptr) {
  auto* c = new T(&form);
  // Every control at the bounds given: a label does not size itself here.
  if constexpr (std::is_base_of_v<TCustomLabel, T>) c->SetAutoSize(false);
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  if (caption != nullptr) c->SetCaption(caption);
  // The rectangle stays relative to the parent, which is what QWidget::geometry reports, so the
  // two can be compared directly.
  placed.push_back({c, QRect(l, t, w, h)});
  return c;
}

// The paint box's picture: a square in its middle.
struct PaintSquare {
  // Must be set before OnPaint is bound, since Paint dereferences it without a check.
  TPaintBox* box = nullptr;
  void Paint(classes::TObject*) {
    box->Canvas()->Brush()->SetColor(classes::clNavy);
    // In a 40x40 box this fills a 20x20 square from 10,10 to 30,30, leaving a border of background
    // on every side.
    box->Canvas()->FillRect({10, 10, 30, 30});
  }
};

}  // namespace

TEST(ControlsScreenshotTest, EveryControlClassAtItsBounds) {
  XvfbServer xvfb;
  if (!xvfb.Start("800x600x24")) CV_MISSING_TOOL("Xvfb is not installed or could not start");
  // Both variables must be set before the QApplication is built, so that its xcb connection goes
  // to the started Xvfb and not to any display the environment already had.
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // QApplication keeps a reference to argc, so these live outside the block that holds the
  // application.
  int argc = 1;
  char name[] = "test_controls_x11";
  char* argv[] = {name, nullptr};
  {
    // The application lives in its own block so that it outlasts the form and UninstallQtControls,
    // and is destroyed only after both.
    QApplication app(argc, argv);
    qt::InstallQtControls();
    std::vector<Placed> placed;
    {
      // The form is destroyed at the end of this inner block, before the controls are uninstalled.
      TForm form(nullptr);
      form.SetCaption(u"Test form");
      form.SetBounds(0, 0, 660, 560);
      // Column 1: the class library's controls.
      Put<TLabel>(form, &form, placed, 10, 10, 190, 16, u"TLabel");
      Put<TEdit>(form, &form, placed, 10, 30, 190, 21)->SetText(u"TEdit");
      Put<TMemo>(form, &form, placed, 10, 58, 190, 50)->SetText(u"TMemo\r\nsecond line");
      Put<TButton>(form, &form, placed, 10, 115, 90, 25, u"TButton");
      Put<TCheckBox>(form, &form, placed, 10, 147, 190, 17, u"TCheckBox")->SetChecked(true);
      Put<TRadioButton>(form, &form, placed, 10, 170, 190, 17, u"TRadioButton")->SetChecked(true);
      auto* combo = Put<TComboBox>(form, &form, placed, 10, 194, 190, 21);
      combo->Items()->Add("TComboBox");
      combo->SetItemIndex(0);
      Put<TGroupBox>(form, &form, placed, 10, 222, 190, 50, u"TGroupBox");
      Put<TBevel>(form, &form, placed, 10, 280, 190, 30);
      auto* panel = Put<TPanel>(form, &form, placed, 10, 318, 190, 40, u"TPanel");
      panel->SetBorderStyle(1);
      auto* radioGroup = Put<TRadioGroup>(form, &form, placed, 10, 366, 190, 80, u"TRadioGroup");
      radioGroup->Items()->Add("first");
      radioGroup->Items()->Add("second");
      radioGroup->SetItemIndex(1);
      // Column 2: the pack's edits and buttons.
      Put<TElLabel>(form, &form, placed, 220, 10, 190, 16, u"TElLabel");
      Put<TElEdit>(form, &form, placed, 220, 30, 190, 21)->SetText(u"TElEdit");
      Put<TElMemo>(form, &form, placed, 220, 58, 190, 50)->SetText(u"TElMemo\r\nsecond line");
      Put<TElSpinEdit>(form, &form, placed, 220, 115, 90, 21)->SetValue(42);
      Put<TElFloatSpinEdit>(form, &form, placed, 320, 115, 90, 21)->SetValue(3.25);
      auto* buttonEdit = Put<TElButtonEdit>(form, &form, placed, 220, 143, 190, 21);
      buttonEdit->SetText(u"TElButtonEdit");
      buttonEdit->AltButtonVisible = true;
      buttonEdit->SetAltButtonCaption(u"Alt");
      auto* elCombo = Put<TElComboBox>(form, &form, placed, 220, 171, 190, 21);
      elCombo->Items()->Add(u"TElComboBox");
      elCombo->SetItemIndex(0);
      elCombo->AltButtonVisible = true;
      elCombo->SetAltButtonCaption(u"Go");
      Put<TElPopupButton>(form, &form, placed, 220, 199, 120, 25, u"TElPopupButton");
      Put<TElGraphicButton>(form, &form, placed, 220, 231, 120, 25, u"TElGraphicButton");
      Put<TElSpeedButton>(form, &form, placed, 350, 231, 60, 25, u"Speed");
      Put<TElCheckBox>(form, &form, placed, 220, 263, 190, 17, u"TElCheckBox")->SetChecked(true);
      Put<TElRadioButton>(form, &form, placed, 220, 286, 190, 17, u"TElRadioButton")->SetChecked(true);
      Put<TElGroupBox>(form, &form, placed, 220, 310, 190, 50, u"TElGroupBox");
      // Column 3: groups and pages.
      auto* elRadios = Put<TElRadioGroup>(form, &form, placed, 430, 10, 210, 80, u"TElRadioGroup");
      elRadios->Items()->Add(u"alpha");
      elRadios->Items()->Add(u"beta");
      elRadios->SetItemIndex(0);
      auto* elChecks = Put<TElCheckGroup>(form, &form, placed, 430, 98, 210, 80, u"TElCheckGroup");
      elChecks->Items()->Add(u"one");
      elChecks->Items()->Add(u"two");
      // Index 1 is "two", the second item added.
      elChecks->SetChecked(1, true);
      auto* pages = Put<TElPageControl>(form, &form, placed, 430, 186, 210, 150);
      // Tab sheets are not put through Put: the page control sets their bounds, so they are left
      // out of the geometry checks.
      auto* sheet1 = new TElTabSheet(&form);
      sheet1->SetParent(pages);
      sheet1->SetCaption(u"TElTabSheet");
      auto* sheet2 = new TElTabSheet(&form);
      sheet2->SetParent(pages);
      sheet2->SetCaption(u"Second");
      // Bounds here are inside the first sheet, not the form.
      Put<TLabel>(form, sheet1, placed, 8, 8, 150, 16, u"on the first page");
      // Below the columns: lists, bars, drawn controls, header and notebook.
      auto* list = Put<TListBox>(form, &form, placed, 10, 454, 190, 56);
      list->Items()->Add("TListBox");
      list->Items()->Add("second");
      list->SetItemIndex(0);
      Put<TScrollBar>(form, &form, placed, 10, 516, 190, 17)->SetPosition(40);
      Put<TShape>(form, &form, placed, 220, 368, 50, 40)->Brush()->SetColor(classes::clRed);
      auto* picture = Put<TImage>(form, &form, placed, 280, 368, 40, 40);
      // A 16x16 bitmap in a 40x40 image leaves part of the image unfilled.
      picture->Picture()->Bitmap()->SetSize(16, 16);
      picture->Canvas()->Brush()->SetColor(classes::clLime);
      picture->Canvas()->FillRect({0, 0, 16, 16});
      PaintSquare painter;
      painter.box = Put<TPaintBox>(form, &form, placed, 330, 368, 40, 40);
      painter.box->OnPaint = classes::TNotifyEvent::Bind<&PaintSquare::Paint>(&painter);
      Put<THeader>(form, &form, placed, 220, 416, 190, 20)->Sections()->SetText("THeader\r\nSecond");
      auto* book = Put<TNotebook>(form, &form, placed, 220, 444, 190, 60);
      book->Pages()->SetText("One\r\nTwo");
      // The label's parent is the notebook's first page, so its bounds are relative to that page.
      Put<TLabel>(form, book->PageControls()[0], placed, 8, 8, 150, 16, u"TNotebook's first page");

      // Geometry is checked only after the window is exposed, once the widgets have been laid out
      // on the server.
      form.Show();
      QWidget* window = qt::WidgetOf(form);
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

      // Each widget must be visible and sit exactly at the rectangle Put recorded for it.
      for (const Placed& p : placed) {
        SCOPED_TRACE(p.control->ClassName());
        QWidget* w = qt::WidgetOf(*p.control);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->geometry(), p.bounds);
      }
      // The window's size must equal the form's 660x560 bounds.
      EXPECT_EQ(window->size(), QSize(660, 560));

      // Each control's area in the picture holds more than one colour: it
      // was drawn, not left as the form's background. The drawing reaches
      // the server after the window is shown, so the picture is taken again
      // until it does or the wait ends.
      const QPoint origin = window->mapToGlobal(QPoint(0, 0));
      // Maps the widget's top-left through the window to screen coordinates and scans every second
      // pixel in each direction, stopping at the first one that differs from the top-left pixel. A
      // 40x40 paint box gives 20x20 = 400 samples.
      auto drawn = [&](const QImage& image, const Placed& p) {
        // Skipped, since its thin frame line can fall between the sampled pixels.
        if (p.control->InheritsFrom(TBevel::StaticClassInfo())) return true;  // a thin frame line
        QWidget* w = qt::WidgetOf(*p.control);
        // The grab covers the whole screen, so the window's global origin must be added to
        // window-relative positions.
        QRect area(w->mapTo(window, QPoint(0, 0)) + origin, w->size());
        QRgb first = image.pixel(area.topLeft());
        for (int y = area.top(); y <= area.bottom(); y += 2) {
          for (int x = area.left(); x <= area.right(); x += 2)
            if (image.pixel(x, y) != first) return true;
        }
        return false;
      };
      QPixmap shot;
      QImage image;
      // Retries until every control counts as drawn or the wait times out. The returned result is
      // ignored here; the loop below reports each control that failed.
      QTest::qWaitFor([&] {
        // Window id 0 grabs the whole root window of the screen.
        shot = QGuiApplication::primaryScreen()->grabWindow(0);
        image = shot.toImage();
        return std::all_of(placed.begin(), placed.end(), [&](const Placed& p) { return drawn(image, p); });
      });
      ASSERT_FALSE(shot.isNull());
      // Saved before the per-control checks, so the picture exists even when one of them fails.
      ASSERT_TRUE(shot.save(QStringLiteral(CV_SCREENSHOT_PATH), "PNG"));
      for (const Placed& p : placed) {
        SCOPED_TRACE(p.control->ClassName());
        // Repeats the check on the last image taken, so each failing control is named in its own
        // trace.
        EXPECT_TRUE(drawn(image, p));
      }
    }
    // Runs after the form's destruction and before the application's.
    qt::UninstallQtControls();
  }
}
