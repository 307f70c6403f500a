// What a test at a real X display sees of a window: the screen's picture
// of it, and a wait until that picture is what the window draws (its paint
// has reached the server), instead of a fixed sleep before a screenshot.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

inline QImage ScreenPictureOf(QWidget* window) {
  QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  QPoint at = window->mapToGlobal(QPoint(0, 0));
  return shot.copy(QRect(at, window->size())).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether the screen came to show what the window draws within the wait.
inline bool WaitUntilOnScreen(QWidget* window, int timeoutMs = 5000) {
  return QTest::qWaitFor(
      [&] {
        QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return drawn.size() == window->size() && ScreenPictureOf(window) == drawn;
      },
      timeoutMs);
}
