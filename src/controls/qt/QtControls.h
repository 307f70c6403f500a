// The Qt side of the controls: a widget set that gives each shown control
// a Qt widget (its peer) and keeps the two in step, runs modal loops and
// reaches the clipboard, and the Qt dialog service.
//
// Direction of the traffic: a control's setters tell its peer what changed
// (TControlPeer::Changed) and the peer copies the values into the widget
// with its own signals blocked; the widget's user signals call the
// control's user routines (UserSetText, Toggle, Click, UserSelect, ...),
// which decide and, through Changed, show the result. So the control stays
// the one owner of the state and a refused change (read-only, a limit)
// snaps the widget back.
#pragma once

#include "controls/Controls.h"

#include <functional>

class QWidget;

namespace controls::qt {

// Installs the Qt widget set and the Qt dialog service; a QApplication
// must exist. Safe to call more than once.
void InstallQtControls();
// Puts everything back to headless.
void UninstallQtControls();

// The widget of a shown control (nullptr when it has none).
QWidget* WidgetOf(const TControl& control);

// Runs control code that a Qt signal or event reached (a click, typing, a
// timer tick) and hands whatever it raises, a script handler's error
// above all, to Application().HandleException: an exception unwinding
// through Qt's event dispatch ends the process.
void CallFromQt(const std::function<void()>& call) noexcept;

}  // namespace controls::qt
