#include "designer/ui/FunctionsPage.h"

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

#include <algorithm>

namespace designer::ui {

std::string ShownDescription(TFuncRow& row, const std::string& language) {
  auto it = std::find(row.Languages.begin(), row.Languages.end(), language);
  if (it == row.Languages.end()) {
    row.Languages.push_back(language);
    row.Descriptions.emplace_back();
    return {};
  }
  const size_t i = size_t(it - row.Languages.begin());
  return i < row.Descriptions.size() ? row.Descriptions[i] : std::string();
}

void SetDescription(TFuncRow& row, const std::string& language, const std::string& text) {
  auto it = std::find(row.Languages.begin(), row.Languages.end(), language);
  if (it == row.Languages.end()) {
    row.Languages.push_back(language);
    row.Descriptions.push_back(text);
    return;
  }
  const size_t i = size_t(it - row.Languages.begin());
  // The two lists are parallel; a stored catalogue that broke that is mended
  // here rather than written past its end.
  if (row.Descriptions.size() <= i) row.Descriptions.resize(i + 1);
  row.Descriptions[i] = text;
}

TFunctionsPage::TFunctionsPage(QWidget* parent) : QWidget(parent) {
  setObjectName("tsFunctions");
  askFunc = [](TFuncForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  cbFuncLang_ = new QComboBox;
  cbFuncLang_->setObjectName("cbFuncLang");
  cbFuncLang_->setMinimumWidth(160);
  vstFuncs_ = new QTableWidget(0, 4);
  vstFuncs_->setObjectName("vstFuncs");
  vstFuncs_->setHorizontalHeaderLabels({"Function name", "Pas name", "Group", "Description"});
  vstFuncs_->horizontalHeader()->setStretchLastSection(true);
  vstFuncs_->setColumnWidth(0, 220);
  vstFuncs_->setColumnWidth(1, 260);
  vstFuncs_->setColumnWidth(2, 140);
  vstFuncs_->verticalHeader()->setVisible(false);
  vstFuncs_->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstFuncs_->setSelectionMode(QAbstractItemView::SingleSelection);
  vstFuncs_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  connect(cbFuncLang_, &QComboBox::currentTextChanged, this, [this] { Refill(); });
  connect(vstFuncs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!filling_ && item->column() == 3) DescriptionEdited(item->row(), item->text());
  });
  // Moving to another row starts editing its description.
  connect(vstFuncs_, &QTableWidget::currentCellChanged, this, [this](int row, int column, int previousRow, int) {
    if (filling_ || row < 0 || (row == previousRow && column == 3)) return;
    vstFuncs_->setCurrentCell(row, 3);
    vstFuncs_->editItem(vstFuncs_->item(row, 3));
  });
  connect(vstFuncs_, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
    if (column != 3) EditFunc();
  });

  auto* bar = new QToolBar;
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->setIconSize(QSize(16, 16));
  auto add = [&](const QString& text, const char* name, QStyle::StandardPixmap icon, auto slot) {
    QAction* a = bar->addAction(style()->standardIcon(icon), text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
  };
  add("New", "itNew", QStyle::SP_FileIcon, [this] { NewFunc(); });
  add("Edit", "itCor", QStyle::SP_FileDialogDetailedView, [this] { EditFunc(); });
  add("Delete", "itDel", QStyle::SP_TrashIcon, [this] { DeleteFunc(); });

  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("Language"));
  head->addWidget(cbFuncLang_);
  head->addStretch(1);
  head->addWidget(bar);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(vstFuncs_, 1);
}

void TFunctionsPage::SetLanguages(const std::vector<std::string>& languages) {
  {
    QSignalBlocker quiet(cbFuncLang_);
    cbFuncLang_->clear();
    for (const std::string& l : languages) cbFuncLang_->addItem(QFromAnsi(l));
    cbFuncLang_->setCurrentIndex(-1);
  }
  Refill();
}

void TFunctionsPage::SetRows(std::vector<TFuncRow> rows) {
  rows_ = std::move(rows);
  Refill();
}

void TFunctionsPage::Refill() {
  const bool was = filling_;
  filling_ = true;
  const std::string language = AnsiFromQ(cbFuncLang_->currentText());
  const int current = vstFuncs_->currentRow();
  vstFuncs_->setRowCount(int(rows_.size()));
  auto fixed = [](const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
  };
  for (int i = 0; i < int(rows_.size()); ++i) {
    TFuncRow& r = rows_[size_t(i)];
    vstFuncs_->setItem(i, 0, fixed(QString::fromStdU16String(r.FuncName)));
    vstFuncs_->setItem(i, 1, fixed(QFromAnsi(r.PasName)));
    vstFuncs_->setItem(i, 2, fixed(QFromAnsi(r.Group)));
    vstFuncs_->setItem(i, 3, new QTableWidgetItem(QFromAnsi(ShownDescription(r, language))));
  }
  if (!rows_.empty()) vstFuncs_->setCurrentCell(std::clamp(current, 0, int(rows_.size()) - 1), 3);
  filling_ = was;
}

void TFunctionsPage::DescriptionEdited(int row, const QString& text) {
  if (row < 0 || row >= int(rows_.size())) return;
  SetDescription(rows_[size_t(row)], AnsiFromQ(cbFuncLang_->currentText()), AnsiFromQ(text));
}

QStringList TFunctionsPage::GroupNames() const {
  QStringList names;
  if (groups_)
    for (const std::string& g : groups_->Groups()) names << QFromAnsi(g);
  return names;
}

void TFunctionsPage::AddGroup(const std::string& group) {
  if (groups_ && !group.empty()) groups_->Add(group);
}

void TFunctionsPage::NewFunc() {
  TFuncForm dialog(GroupNames(), this);
  if (!askFunc(dialog)) return;
  TFuncRow row;
  row.FuncName = dialog.FuncName().toStdU16String();
  row.PasName = AnsiFromQ(dialog.PasName());
  row.PasType = AnsiFromQ(dialog.PasType());
  row.Group = AnsiFromQ(dialog.Group());
  for (int i = 0; i < cbFuncLang_->count(); ++i) {
    row.Languages.push_back(AnsiFromQ(cbFuncLang_->itemText(i)));
    row.Descriptions.emplace_back();
  }
  AddGroup(row.Group);
  rows_.push_back(std::move(row));
  Refill();
  vstFuncs_->setCurrentCell(int(rows_.size()) - 1, 3);
}

void TFunctionsPage::EditFunc() {
  const int i = vstFuncs_->currentRow();
  if (i < 0 || i >= int(rows_.size())) return;
  TFuncRow& r = rows_[size_t(i)];
  TFuncForm dialog(GroupNames(), this);
  dialog.SetValues(QString::fromStdU16String(r.FuncName), QFromAnsi(r.PasName), QFromAnsi(r.PasType),
                   QFromAnsi(r.Group));
  if (!askFunc(dialog)) return;
  r.FuncName = dialog.FuncName().toStdU16String();
  r.PasName = AnsiFromQ(dialog.PasName());
  r.PasType = AnsiFromQ(dialog.PasType());
  r.Group = AnsiFromQ(dialog.Group());
  AddGroup(r.Group);
  Refill();
}

void TFunctionsPage::DeleteFunc() {
  const int i = vstFuncs_->currentRow();
  if (i < 0 || i >= int(rows_.size())) return;
  rows_.erase(rows_.begin() + i);
  Refill();
}

}  // namespace designer::ui
