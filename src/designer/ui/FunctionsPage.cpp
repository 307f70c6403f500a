/*
 * Shows the model's function rows for the chosen language in a four-column grid where only
 * Description is editable, and writes each edited description straight back to the model. New,
 * Edit and Delete go through TFuncForm, with askFunc as the place the dialog is shown. Every
 * change goes to the model first, and then Refill rebuilds the grid from it. filling_ is raised
 * while the combo or grid is refilled, so that the signals those refills fire do not write back
 * into the model.
 */
#include "designer/ui/FunctionsPage.h"

#include "designer/ui/DesignerWidgets.h"
#include "designer/ui/FuncForm.h"
#include "designer/ui/QtText.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace designer::ui {

namespace {

constexpr int kDescriptionColumn = 3;

}  // namespace

TFunctionsPage::TFunctionsPage(TPatternDesigner& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("tsFunctions");
  // By default the dialog runs modally, and true means OK; replacing askFunc lets the dialog be
  // answered without exec.
  askFunc = [](TFuncForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  cbFuncLang_ = new QComboBox;
  cbFuncLang_->setObjectName("cbFuncLang");
  cbFuncLang_->setMinimumWidth(160);
  vstFuncs_ = NewRowGrid("vstFuncs", {"Function name", "Pas name", "Group", "Description"}, true);
  vstFuncs_->setColumnWidth(0, 220);
  vstFuncs_->setColumnWidth(1, 260);
  vstFuncs_->setColumnWidth(2, 140);
  // Reload's clear and addItem also fire this signal, but with filling_ raised they are ignored.
  connect(cbFuncLang_, &QComboBox::currentTextChanged, this, [this](const QString& language) {
    if (filling_) return;
    model_.SetFuncLanguage(AnsiFromQ(language));
    Refill();
  });
  connect(vstFuncs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // A grid row number is a model row index, because Refill writes the rows in model order.
    if (!filling_ && item->column() == kDescriptionColumn)
      model_.SetFuncDescription(item->row(), AnsiFromQ(item->text()));
  });
  EditColumnOnRowChange(vstFuncs_, kDescriptionColumn, [this] { return filling_; });
  // A double click on Description is left to in-place editing; any other column opens the dialog
  // for the current row.
  connect(vstFuncs_, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
    if (column != kDescriptionColumn) EditFunc();
  });

  QToolBar* bar = NewCommandBar();
  AddCommand(bar, "New", "itNew", QStyle::SP_FileIcon, [this] { NewFunc(); });
  AddCommand(bar, "Edit", "itCor", QStyle::SP_FileDialogDetailedView, [this] { EditFunc(); });
  AddCommand(bar, "Delete", "itDel", QStyle::SP_TrashIcon, [this] { DeleteFunc(); });

  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("Language"));
  head->addWidget(cbFuncLang_);
  head->addStretch(1);
  head->addWidget(bar);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(vstFuncs_, 1);
}

void TFunctionsPage::Reload() {
  {
    // The flag is saved and restored rather than cleared, so a Reload that runs inside another
    // refill leaves the flag raised for it.
    const bool was = filling_;
    filling_ = true;
    cbFuncLang_->clear();
    for (const std::string& l : model_.Languages()) cbFuncLang_->addItem(QFromAnsi(l));
    cbFuncLang_->setCurrentIndex(-1);
    filling_ = was;
  }
  // The model gets the same empty choice the combo now shows, and the rows are shown for it.
  model_.SetFuncLanguage(std::string());
  Refill();
}

void TFunctionsPage::Refill() {
  const bool was = filling_;
  filling_ = true;
  const std::vector<TFuncRow>& rows = model_.Functions();
  // The current row is remembered so that the cursor stays on the same row number. Example: row 5
  // with 3 rows left ends on row 2; no current row (-1) ends on row 0.
  const int current = vstFuncs_->currentRow();
  vstFuncs_->setRowCount(int(rows.size()));
  auto fixed = [](const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Name, Pas name and Group can change only through the dialog; the Description item keeps the
    // default, editable flags.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
  };
  for (int i = 0; i < int(rows.size()); ++i) {
    vstFuncs_->setItem(i, 0, fixed(QString::fromStdU16String(rows[size_t(i)].FuncName)));
    vstFuncs_->setItem(i, 1, fixed(QFromAnsi(rows[size_t(i)].PasName)));
    vstFuncs_->setItem(i, 2, fixed(QFromAnsi(rows[size_t(i)].Group)));
    vstFuncs_->setItem(i, kDescriptionColumn, new QTableWidgetItem(QFromAnsi(model_.FuncDescription(i))));
  }
  if (!rows.empty()) vstFuncs_->setCurrentCell(std::clamp(current, 0, int(rows.size()) - 1), kDescriptionColumn);
  filling_ = was;
}

QStringList TFunctionsPage::GroupNames() const {
  QStringList names;
  // Without a Set the dialog offers no groups.
  if (model_.Set())
    for (const std::string& g : model_.Set()->FuncStruct().Groups()) names << QFromAnsi(g);
  return names;
}

TFuncRow TFunctionsPage::ValuesOf(const TFuncForm& dialog) {
  TFuncRow row;
  row.FuncName = dialog.FuncName().toStdU16String();
  row.PasName = AnsiFromQ(dialog.PasName());
  row.PasType = AnsiFromQ(dialog.PasType());
  row.Group = AnsiFromQ(dialog.Group());
  return row;
}

void TFunctionsPage::NewFunc() {
  TFuncForm dialog(GroupNames(), this);
  if (!askFunc(dialog)) return;
  model_.NewFunction(ValuesOf(dialog));
  Refill();
  // Refill has put the cursor back on the old row number; it is then moved to the last row.
  vstFuncs_->setCurrentCell(vstFuncs_->rowCount() - 1, kDescriptionColumn);
}

void TFunctionsPage::EditFunc() {
  const int i = vstFuncs_->currentRow();
  // Nothing happens when there is no current row (-1) or the index is past the model's rows.
  if (i < 0 || i >= int(model_.Functions().size())) return;
  const TFuncRow& r = model_.Functions()[size_t(i)];
  TFuncForm dialog(GroupNames(), this);
  dialog.SetValues(QString::fromStdU16String(r.FuncName), QFromAnsi(r.PasName), QFromAnsi(r.PasType),
                   QFromAnsi(r.Group));
  if (!askFunc(dialog)) return;
  // The index i was taken before the modal dialog, and the grid cannot change while the dialog is
  // open.
  model_.EditFunction(i, ValuesOf(dialog));
  Refill();
}

void TFunctionsPage::DeleteFunc() {
  const int i = vstFuncs_->currentRow();
  if (i < 0 || i >= int(model_.Functions().size())) return;
  model_.DeleteFunction(i);
  Refill();
}

}  // namespace designer::ui
