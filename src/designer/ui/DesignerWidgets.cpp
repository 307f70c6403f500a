#include "designer/ui/DesignerWidgets.h"

#include "designer/ui/Hints.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QSpacerItem>
#include <QToolBar>

#include <algorithm>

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

namespace {

// Sizes the kept column whenever the room or its title changes; the
// shrinking column stretches over what is left.
class TitleKeeper : public QObject {
 public:
  TitleKeeper(QTableWidget* grid, int shrinking, int keeping)
      : QObject(grid), grid_(grid), shrinking_(shrinking), keeping_(keeping) {
    grid->viewport()->installEventFilter(this);
    connect(grid->model(), &QAbstractItemModel::headerDataChanged, this, [this] { Apply(); });
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
      if (column != shrinking_ && column != keeping_) Apply();
    });
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) Apply();
    return false;
  }

 private:
  void Apply() {
    QHeaderView* header = grid_->horizontalHeader();
    int room = grid_->viewport()->width();
    for (int c = 0; c < header->count(); ++c)
      if (c != shrinking_ && c != keeping_ && !header->isSectionHidden(c)) room -= header->sectionSize(c);
    header->resizeSection(keeping_, std::max(header->sectionSizeHint(keeping_), room / 2));
  }

  QTableWidget* grid_;
  int shrinking_;
  int keeping_;
};

}  // namespace

void ShareWidthKeepingTitle(QTableWidget* grid, int shrinking, int keeping) {
  QHeaderView* header = grid->horizontalHeader();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(shrinking, QHeaderView::Stretch);
  header->setSectionResizeMode(keeping, QHeaderView::Interactive);
  new TitleKeeper(grid, shrinking, keeping);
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

bool AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  // The box sizes itself to its text and buttons and leaves little room for
  // the title, so a window manager shortens the title of a short question.
  // Title bars draw their text bold, beside the window's icon and three
  // buttons that with their spacing take about seven text lines' width; a
  // strut as wide as all that holds the box open.
  QFont bold = box.font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  const int width = fm.horizontalAdvance(title) + 7 * fm.height();
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  return box.exec() == QMessageBox::Yes;
}

}  // namespace designer::ui
