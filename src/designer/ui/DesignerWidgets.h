// Small pieces the designer's pages and dialogs build alike: a grid of rows
// (one selected row, no row numbers), the column a row's editing goes to
// when the focus moves to that row, a command bar of text-and-icon buttons,
// the OK/Cancel row of a dialog whose OK checks before it closes, and a
// Yes/No question.
#pragma once

#include <QStringList>
#include <QStyle>

#include <functional>

class QDialog;
class QDialogButtonBox;
class QTableWidget;
class QWidget;
class QToolBar;

namespace designer::ui {

// A grid of whole-row selection; `editable` lets cells be edited in place
// (by typing, F2, a double click or moving to them).
QTableWidget* NewRowGrid(const char* name, const QStringList& headers, bool editable);

// Columns `shrinking` and `keeping` share the width the grid's other columns
// leave, except that `keeping` never gets narrower than its title needs:
// however narrow the grid, the title stays whole and `shrinking` gives way.
void ShareWidthKeepingTitle(QTableWidget* grid, int shrinking, int keeping);

// Moving to another row starts editing its cell in `column`, when that cell
// can be edited; nothing happens while `quiet` says the grid is being filled.
void EditColumnOnRowChange(QTableWidget* grid, int column, const std::function<bool()>& quiet);

// A bar of buttons with a text beside a small icon.
QToolBar* NewCommandBar();
void AddCommand(QToolBar* bar, const QString& text, const char* name, QStyle::StandardPixmap icon,
                const std::function<void()>& run);

// Runs a handler at a slot boundary: what it raises reaches the user through
// `report`; a silent abort (the hint said it) is dropped.
void RunReportingErrors(const std::function<void()>& handler, const std::function<void(const QString&)>& report);

// OK (named "btOk", running `ok`, which closes the dialog when it accepts)
// and Cancel (closing without OK).
QDialogButtonBox* NewOkCancelButtons(QDialog* dialog, const std::function<void()>& ok);

// Asks `text` with Yes and No in a box titled `title`; true for Yes. The box
// is wide enough for a window manager's title bar to show the whole title.
bool AskYesNo(QWidget* parent, const QString& title, const QString& text);

}  // namespace designer::ui
