#include "designer/ui/DesignerWidgets.h"

#include "designer/ui/Hints.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>

namespace designer::ui {

QTableWidget* NewRowGrid(const char* name, const QStringList& headers, bool editable) {
  auto* grid = new QTableWidget(0, int(headers.size()));
  grid->setObjectName(name);
  grid->setHorizontalHeaderLabels(headers);
  grid->horizontalHeader()->setStretchLastSection(true);
  // A narrow column cuts its title at the end, not at both ends.
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->verticalHeader()->setVisible(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(editable ? QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                                       QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                 : QAbstractItemView::NoEditTriggers);
  return grid;
}

void EditColumnOnRowChange(QTableWidget* grid, int column, const std::function<bool()>& quiet) {
  QObject::connect(grid, &QTableWidget::currentCellChanged, grid,
                   [grid, column, quiet](int row, int currentColumn, int previousRow, int) {
                     if (quiet() || row < 0 || (row == previousRow && currentColumn == column)) return;
                     grid->setCurrentCell(row, column);
                     // A grid that edits on every change of the current
                     // cell has opened the editor already; a second edit
                     // would only fail (and say so on stderr).
                     if (grid->editTriggers() & QAbstractItemView::CurrentChanged) return;
                     QTableWidgetItem* item = grid->item(row, column);
                     if (item && (item->flags() & Qt::ItemIsEditable)) grid->editItem(item);
                   });
}

QToolBar* NewCommandBar() {
  auto* bar = new QToolBar;
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->setIconSize(QSize(16, 16));
  return bar;
}

void AddCommand(QToolBar* bar, const QString& text, const char* name, QStyle::StandardPixmap icon,
                const std::function<void()>& run) {
  QAction* a = bar->addAction(bar->style()->standardIcon(icon), text);
  a->setObjectName(name);
  QObject::connect(a, &QAction::triggered, bar, [run] { run(); });
}

void RunReportingErrors(const std::function<void()>& handler, const std::function<void(const QString&)>& report) {
  try {
    handler();
  } catch (const ESilentAbort&) {
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
  }
}

QDialogButtonBox* NewOkCancelButtons(QDialog* dialog, const std::function<void()>& ok) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btOk");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [ok] { ok(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace designer::ui
