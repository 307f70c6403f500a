/*
 * Edits a pattern's input and result records as two grids on a vertical splitter, each with New,
 * Edit and Delete commands, double-click and keys. Every change goes through a TVarRecForm
 * answered by askField and is handed to the model. The grid is then refilled from the model's
 * rows, so the grids show only the model's state.
 */
#include "designer/ui/TypesPage.h"

#include "designer/ui/DesignerWidgets.h"
#include "designer/ui/QtText.h"
#include "designer/ui/VarRecForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace designer::ui {

QString DefaultValueText(const rtl::Variant& value) {
  // Empty and null defaults show as blank cells, as does a value whose conversion throws.
  if (value.IsEmpty() || value.IsNull()) return {};
  try {
    return QString::fromStdU16String(value.ToWide());
  } catch (const std::exception&) {
    return {};
  }
}

TTypesPage::TTypesPage(TPatternDesigner& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("tsTypes");
  // By default the field dialog runs modally; the member can be replaced, so another answer can be
  // given.
  askField = [](TVarRecForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(BuildRecord(TTypesGrid::Input));
  split->addWidget(BuildRecord(TTypesGrid::Result));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);
  // Refill needs both records built, as it writes their captions.
  Refill();
}

QWidget* TTypesPage::BuildRecord(TTypesGrid which) {
  const bool result = which == TTypesGrid::Result;
  auto* box = new QWidget;
  auto* caption = new QLabel;
  caption->setObjectName(result ? "lbRes" : "lbInp");
  QFont f = caption->font();
  f.setBold(true);
  caption->setFont(f);
  QTableWidget* grid = NewRowGrid(result ? "vstRes" : "vstInp", {"Name", "Type", "Default value"}, false);
  grid->setColumnWidth(0, 200);
  grid->setColumnWidth(1, 140);
  // Keys on the grid reach eventFilter first.
  grid->installEventFilter(this);
  // which is captured by value, so each grid's commands act on that grid.
  connect(grid, &QTableWidget::cellDoubleClicked, this, [this, which] { EditField(which); });

  QToolBar* bar = NewCommandBar();
  AddCommand(bar, "New", result ? "TBItem15" : "TBItem12", QStyle::SP_FileIcon, [this, which] { NewField(which); });
  AddCommand(bar, "Edit", result ? "TBItem16" : "TBItem13", QStyle::SP_FileDialogDetailedView,
             [this, which] { EditField(which); });
  AddCommand(bar, "Delete", result ? "TBItem17" : "TBItem14", QStyle::SP_TrashIcon,
             [this, which] { DeleteField(which); });

  auto* head = new QHBoxLayout;
  head->addWidget(caption);
  head->addStretch(1);
  head->addWidget(bar);
  auto* layout = new QVBoxLayout(box);
  layout->addLayout(head);
  layout->addWidget(grid, 1);
  (result ? lbRes_ : lbInp_) = caption;
  (result ? vstRes_ : vstInp_) = grid;
  return box;
}

void TTypesPage::Refill() {
  lbInp_->setText(QFromAnsi(model_.InputRecordCaption()));
  lbRes_->setText(QFromAnsi(model_.ResultRecordCaption()));
  RefillGrid(TTypesGrid::Input);
  RefillGrid(TTypesGrid::Result);
}

void TTypesPage::RefillGrid(TTypesGrid which) {
  QTableWidget* grid = Grid(which);
  // The current row is kept across the refill and clamped to the new count: row 5 of now 3 rows
  // becomes 2, and no current row (-1) becomes 0.
  const int current = grid->currentRow();
  const std::vector<TRecordField> rows = model_.GridRows(which);
  grid->setRowCount(int(rows.size()));
  for (int i = 0; i < int(rows.size()); ++i) {
    grid->setItem(i, 0, new QTableWidgetItem(QFromAnsi(rows[size_t(i)].Name)));
    grid->setItem(i, 1, new QTableWidgetItem(QFromAnsi(rows[size_t(i)].Type)));
    grid->setItem(i, 2, new QTableWidgetItem(DefaultValueText(rows[size_t(i)].Def)));
  }
  if (grid->rowCount() > 0) grid->setCurrentCell(std::clamp(current, 0, grid->rowCount() - 1), 0);
}

void TTypesPage::NewField(TTypesGrid which) {
  TVarRecForm dialog(this);
  // The default value is offered only for the input record.
  dialog.SetDefaultShown(which == TTypesGrid::Input);
  if (!askField(dialog)) return;
  model_.AddField(which, {AnsiFromQ(dialog.FieldName()), AnsiFromQ(dialog.FieldType()), dialog.GetDefaultValue()});
  RefillGrid(which);
  // After adding, the last row becomes current.
  Grid(which)->setCurrentCell(Grid(which)->rowCount() - 1, 0);
}

void TTypesPage::EditField(TTypesGrid which) {
  const int row = Grid(which)->currentRow();
  // The model decides which rows can be edited; the lookup into GridRows below rests on this
  // check.
  if (!model_.IsRowEditable(which, row)) return;
  const TRecordField f = model_.GridRows(which)[size_t(row)];
  TVarRecForm dialog(this);
  dialog.SetDefaultShown(which == TTypesGrid::Input);
  dialog.SetFieldName(QFromAnsi(f.Name));
  dialog.SetFieldType(QFromAnsi(f.Type));
  dialog.SetDefaultValue(f.Def);
  if (!askField(dialog)) return;
  model_.EditField(which, row, {AnsiFromQ(dialog.FieldName()), AnsiFromQ(dialog.FieldType()), dialog.GetDefaultValue()});
  RefillGrid(which);
}

void TTypesPage::DeleteField(TTypesGrid which) {
  // The grid is refilled only when the model reports a deletion.
  if (model_.DeleteField(which, Grid(which)->currentRow())) RefillGrid(which);
}

bool TTypesPage::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == vstInp_ || watched == vstRes_) && event->type() == QEvent::KeyPress) {
    const TTypesGrid which = watched == vstRes_ ? TTypesGrid::Result : TTypesGrid::Input;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad keys carry the keypad flag; dropping it lets keypad Enter, Insert and Delete count as
    // well.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    // Insert adds, Enter edits and Ctrl+Delete deletes; returning true keeps the grid from
    // handling the key too.
    if (key->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
      NewField(which);
      return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
      EditField(which);
      return true;
    }
    if (key->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
      DeleteField(which);
      return true;
    }
  }
  // Other events and objects are handled as usual.
  return QWidget::eventFilter(watched, event);
}

}  // namespace designer::ui
