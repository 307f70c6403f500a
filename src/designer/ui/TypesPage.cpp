#include "designer/ui/TypesPage.h"

#include "designer/ui/VarRecForm.h"
#include "designer/ui/QtText.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace designer::ui {

namespace {

QString Q(const std::string& s) { return QFromAnsi(s); }
std::string A(const QString& s) { return AnsiFromQ(s); }

}  // namespace

QString DefaultValueText(const rtl::Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return {};
  try {
    return QString::fromStdU16String(value.ToWide());
  } catch (const std::exception&) {
    return {};
  }
}

TTypesPage::TTypesPage(QWidget* parent) : QWidget(parent) {
  setObjectName("tsTypes");
  askField = [](TVarRecForm& dialog) { return dialog.exec() == QDialog::Accepted; };
  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(BuildRecord(false));
  split->addWidget(BuildRecord(true));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);
  Refill(false);
  Refill(true);
}

QWidget* TTypesPage::BuildRecord(bool result) {
  auto* box = new QWidget;
  auto* caption = new QLabel(result ? "TResultRec" : "TInputRec");
  QFont f = caption->font();
  f.setBold(true);
  caption->setFont(f);
  auto* grid = new QTableWidget(0, 3);
  grid->setObjectName(result ? "vstRes" : "vstInp");
  grid->setHorizontalHeaderLabels({"Name", "Type", "Default value"});
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  grid->setColumnWidth(0, 200);
  grid->setColumnWidth(1, 140);
  grid->verticalHeader()->setVisible(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->installEventFilter(this);
  connect(grid, &QTableWidget::cellDoubleClicked, this, [this, result] { EditField(result); });

  auto* bar = new QToolBar;
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->setIconSize(QSize(16, 16));
  auto add = [&](const QString& text, const char* name, QStyle::StandardPixmap icon, auto slot) {
    QAction* a = bar->addAction(style()->standardIcon(icon), text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
  };
  add("New", result ? "TBItem15" : "TBItem12", QStyle::SP_FileIcon, [this, result] { NewField(result); });
  add("Edit", result ? "TBItem16" : "TBItem13", QStyle::SP_FileDialogDetailedView, [this, result] { EditField(result); });
  add("Delete", result ? "TBItem17" : "TBItem14", QStyle::SP_TrashIcon, [this, result] { DeleteField(result); });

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

void TTypesPage::SetRecordCaptions(const QString& input, const QString& result) {
  lbInp_->setText(input);
  lbRes_->setText(result);
}

void TTypesPage::SetTypes(TPatternTypes types) {
  types_ = std::move(types);
  Refill(false);
  Refill(true);
}

void TTypesPage::Refill(bool result) {
  QTableWidget* grid = result ? vstRes_ : vstInp_;
  const int current = grid->currentRow();
  const std::vector<TRecordField> rows = result ? types_.ResultRows() : types_.Input;
  grid->setRowCount(int(rows.size()));
  for (int i = 0; i < int(rows.size()); ++i) {
    grid->setItem(i, 0, new QTableWidgetItem(Q(rows[size_t(i)].Name)));
    grid->setItem(i, 1, new QTableWidgetItem(Q(rows[size_t(i)].Type)));
    grid->setItem(i, 2, new QTableWidgetItem(DefaultValueText(rows[size_t(i)].Def)));
  }
  if (grid->rowCount() > 0) grid->setCurrentCell(std::clamp(current, 0, grid->rowCount() - 1), 0);
}

int TTypesPage::FocusedField(bool result) const {
  const int row = (result ? vstRes_ : vstInp_)->currentRow();
  // The result grid's first row is "Success", which is no stored field.
  const int field = result ? row - 1 : row;
  const size_t count = result ? types_.Result.size() : types_.Input.size();
  return field >= 0 && size_t(field) < count ? field : -1;
}

void TTypesPage::NewField(bool result) {
  TVarRecForm dialog(this);
  dialog.SetDefaultShown(!result);
  if (!askField(dialog)) return;
  Fields(result).push_back({A(dialog.FieldName()), A(dialog.FieldType()), dialog.GetDefaultValue()});
  Refill(result);
  QTableWidget* grid = result ? vstRes_ : vstInp_;
  grid->setCurrentCell(grid->rowCount() - 1, 0);
}

void TTypesPage::EditField(bool result) {
  const int field = FocusedField(result);
  if (field < 0) return;
  TRecordField& f = Fields(result)[size_t(field)];
  TVarRecForm dialog(this);
  dialog.SetDefaultShown(!result);
  dialog.SetFieldName(Q(f.Name));
  dialog.SetFieldType(Q(f.Type));
  dialog.SetDefaultValue(f.Def);
  if (!askField(dialog)) return;
  f = {A(dialog.FieldName()), A(dialog.FieldType()), dialog.GetDefaultValue()};
  Refill(result);
}

void TTypesPage::DeleteField(bool result) {
  const int field = FocusedField(result);
  if (field < 0) return;
  Fields(result).erase(Fields(result).begin() + field);
  Refill(result);
}

bool TTypesPage::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == vstInp_ || watched == vstRes_) && event->type() == QEvent::KeyPress) {
    const bool result = watched == vstRes_;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
      NewField(result);
      return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier)) {
      EditField(result);
      return true;
    }
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
      DeleteField(result);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace designer::ui
