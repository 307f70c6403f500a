// Check: at a real X display (an Xvfb this test starts) the connection
// editor's "Build..." opens the builder, titled as itself for the window
// manager whatever the editor's title, which shows the data source the
// string names with the driver's fields off and looking it, walks its fields
// top to bottom with Tab, is worked with mouse presses, moves and releases
// and with keys, says in the window why OK cannot close it yet, keeps its
// buttons in the corner and widens its fields when made larger, and hands
// the string it built back to the editor. The pictures are saved beside the
// test binary.
#include "scriptlib/db/ConnectionBuilder.h"
#include "scriptlib/functions/DialogFunctions.h"

#include "controls/qt/QtControls.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "MissingTool.h"
#include "ScopedEnv.h"
#include "ScreenPicture.h"
#include "TempDirTest.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

// Last: Xlib's macros (None, Bool, Status ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace scriptlib;

namespace {

void Shot(QWidget* window, const char* name) {
  ScreenPictureOf(window).save(QString(CV_SHOTS_DIR "/") + name, "PNG");
}

// A press, a small move and a release, as a hand on a mouse gives them:
// over the widget's middle, or over its left end (where a radio button's
// mark and caption are).
void Click(QWidget* w, bool leftEnd = false) {
  QPoint mid = leftEnd ? QPoint(std::min(10, w->width() / 2), w->height() / 2) : w->rect().center();
  QTest::mouseMove(w, mid - QPoint(3, 0));
  QTest::mouseMove(w, mid);
  QTest::mousePress(w, Qt::LeftButton, {}, mid);
  QTest::mouseRelease(w, Qt::LeftButton, {}, mid);
}

// A text property of a top-level window as a window manager reads it for
// the title bar: WM_NAME (Latin-1 or compound text) or _NET_WM_NAME (UTF-8).
std::string TitleProperty(QWidget* window, const char* property, const char* type) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return "(no display)";
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, window->winId(), XInternAtom(d, property, False), 0, 1024, False,
                         std::string(type) == "STRING" ? XA_STRING : XInternAtom(d, type, False), &actual, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 8)
    text.assign(reinterpret_cast<char*>(data), count);
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return text;
}

class ConnectionDialogs : public TempDirTest {};

}  // namespace

TEST_F(ConnectionDialogs, BuildOpensTheBuilderWhoseStringReachesTheEditor) {
  XvfbServer xvfb;
  if (!xvfb.Start("1024x768x24")) CV_MISSING_TOOL("Xvfb is not installed or could not start");
  // The driver manager's lists come from files of this test.
  std::ofstream(Path("odbcinst.ini")) << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n";
  std::ofstream(Path("odbc.ini")) << "[Sales]\nDriver=SQLite3\nDatabase=" << Path("sales.db") << "\n";
  ScopedEnv sysIni("ODBCSYSINI", Path(""));
  ScopedEnv userIni("ODBCINI", Path("odbc.ini"));
  ScopedEnv display("DISPLAY", xvfb.Display());
  ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  int argc = 1;
  char name[] = "test_scriptlib_x11";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  controls::qt::InstallQtControls();

  rtl::WideString cs = u"Provider=MSDASQL.1;Data Source=Sales;Mode=Read";
  using controls::qt::WidgetOf;
  bool builderDone = false;
  auto atBuilder = [&](db::TConnectionBuildForm& b) {
    QTimer::singleShot(0, [&] {
      QWidget* window = WidgetOf(b);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      EXPECT_TRUE(WaitUntilOnScreen(window));
      Shot(window, "connection_builder.png");
      // Its title bar names the builder, not the editor it was opened from.
      EXPECT_EQ(TitleProperty(window, "_NET_WM_NAME", "UTF8_STRING"), "Connection String");
      EXPECT_EQ(TitleProperty(window, "WM_NAME", "STRING"), "Connection String");
      // The data source named by the string is chosen and the driver's
      // fields are off, and look it.
      EXPECT_EQ(static_cast<QComboBox*>(WidgetOf(*b.DataSource))->currentText(), "Sales");
      EXPECT_FALSE(WidgetOf(*b.Driver)->isEnabled());
      EXPECT_FALSE(WidgetOf(*b.Database)->isEnabled());
      EXPECT_EQ(b.Database->Color(), classes::clBtnFace);

      // Tab walks the fields top to bottom, left to right, and reaches
      // every one the user can type in.
      std::vector<QWidget*> order;
      QWidget* first = QApplication::focusWidget();
      ASSERT_NE(first, nullptr);
      for (QWidget* w = first; order.size() < 20;) {
        order.push_back(w);
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (w == first) break;
      }
      auto place = [&](QWidget* w) {
        QPoint p = w->mapTo(window, QPoint(0, 0));
        return std::pair(p.y(), p.x());
      };
      size_t start = std::min_element(order.begin(), order.end(), [&](QWidget* a, QWidget* c) {
                       return place(a) < place(c);
                     }) - order.begin();
      std::rotate(order.begin(), order.begin() + long(start), order.end());
      for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(place(order[i - 1]), place(order[i])) << i;
      for (controls::TWinControl* field : {static_cast<controls::TWinControl*>(b.DataSource),
                                            static_cast<controls::TWinControl*>(b.UserName),
                                            static_cast<controls::TWinControl*>(b.Password)}) {
        QWidget* w = WidgetOf(*field);
        EXPECT_TRUE(std::any_of(order.begin(), order.end(), [&](QWidget* o) { return o == w || w->isAncestorOf(o); }))
            << field->Name().size();
      }

      // The driver is chosen with the mouse; OK without one says why in
      // the window and leaves it open.
      Click(WidgetOf(*b.UseDriver), true);
      EXPECT_TRUE(WidgetOf(*b.Driver)->isEnabled());
      EXPECT_TRUE(WidgetOf(*b.Database)->isEnabled());
      EXPECT_FALSE(WidgetOf(*b.DataSource)->isEnabled());
      Click(WidgetOf(*b.OkButton));
      EXPECT_TRUE(QTest::qWaitFor([&] { return b.Message->Caption() == u"Choose a driver."; }));
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(b.Message->Caption(), u"Choose a driver.");
      EXPECT_TRUE(WaitUntilOnScreen(window));
      Shot(window, "connection_builder_message.png");

      // The driver is picked from its list with the arrow key; the
      // message goes with that.
      QTest::keyClick(WidgetOf(*b.Driver), Qt::Key_Down);
      EXPECT_EQ(b.Driver->Text(), u"SQLite3");
      EXPECT_EQ(b.Message->Caption(), u"");
      QTest::keyClicks(WidgetOf(*b.Database), QString::fromStdString(Path("a.db")));
      QTest::keyClicks(WidgetOf(*b.UserName), "bob");
      QTest::keyClicks(WidgetOf(*b.Password), "pw");

      // Wider, the fields grow and the buttons keep to the corner.
      QWidget* ok = WidgetOf(*b.OkButton);
      QWidget* database = WidgetOf(*b.Database);
      const int rightGap = window->width() - ok->geometry().right();
      const int bottomGap = window->height() - ok->geometry().bottom();
      const int fieldWidth = database->width();
      window->resize(window->width() + 140, window->height() + 40);
      EXPECT_TRUE(QTest::qWaitFor([&] { return database->width() == fieldWidth + 140; }));
      EXPECT_EQ(window->width() - ok->geometry().right(), rightGap);
      EXPECT_EQ(window->height() - ok->geometry().bottom(), bottomGap);
      EXPECT_EQ(database->width(), fieldWidth + 140);
      EXPECT_TRUE(WaitUntilOnScreen(window));
      Shot(window, "connection_builder_wide.png");

      builderDone = true;
      Click(ok);
    });
  };
  bool edited = EditAdoConnectionString("Connection", cs, [&](TAdoConnEditForm& f) {
    f.BuilderUser = atBuilder;
    QTimer::singleShot(0, [&] {
      QWidget* window = WidgetOf(f);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      EXPECT_TRUE(WaitUntilOnScreen(window));
      Shot(window, "connection_editor.png");
      EXPECT_EQ(TitleProperty(window, "_NET_WM_NAME", "UTF8_STRING"), "Connection");
      Click(WidgetOf(*f.Build));
      EXPECT_TRUE(builderDone);
      EXPECT_EQ(static_cast<QLineEdit*>(WidgetOf(*f.ConnectionString))->text().toStdString(),
                "DRIVER=SQLite3;DATABASE=" + Path("a.db") + ";UID=bob;PWD=pw");
      Click(WidgetOf(*f.OkButton));
    });
  });
  EXPECT_TRUE(edited);
  EXPECT_EQ(rtl::Utf16ToUtf8(cs), "DRIVER=SQLite3;DATABASE=" + Path("a.db") + ";UID=bob;PWD=pw");
  controls::qt::UninstallQtControls();
}
