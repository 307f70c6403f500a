// Check: in the designer, with Qt's message box and the Qt main-thread
// queue, a question box nobody answers closes itself with its default
// button once its time-out has passed. The application object comes from
// the test environment of PluginsFormTest.cpp.
#include "scriptlib/functions/DialogFunctions.h"

#include "controls/qt/QtControls.h"
#include "designer/ui/QtMainThreadQueue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

struct QtDialogs {
  designer::ui::QtMainThreadQueue queue;
  QtDialogs() {
    controls::qt::InstallQtControls();
    platform::InstallMainThreadQueue(&queue);
  }
  ~QtDialogs() {
    platform::InstallMainThreadQueue(nullptr);
    controls::qt::UninstallQtControls();
  }
};

}  // namespace

TEST(TimedMessageBox, AnUnansweredQuestionTakesItsDefaultWhenItsTimeOutPasses) {
  QtDialogs qt;
  // The box really is up while the script waits: its caption is seen.
  QString seen;
  QTimer::singleShot(300, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) seen = w->windowTitle();
  });
  bool cancel = true;
  EXPECT_FALSE(scriptlib::AskMess(u"Delete the old logs?", 1, 1, cancel, "Clean-up"));
  EXPECT_FALSE(cancel);
  EXPECT_EQ(seen, QStringLiteral("Clean-up"));
  EXPECT_TRUE(scriptlib::AskMess(u"Keep the new ones?", 1, 0, cancel, "Clean-up"));
}
