#include "designer/ui/SelPathForm.h"

#include "designer/MainWindowModel.h"

#include "rtl/Text.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace designer::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdU16String(rtl::AnsiToWide(s)); }

void CopyChildren(const TDsAT& from, QTreeWidgetItem* into, QTreeWidget* tree) {
  for (int i = 0; i < from.Count(); ++i) {
    const TDsAT* c = from.Child(i);
    auto* item = into ? new QTreeWidgetItem(into) : new QTreeWidgetItem(tree);
    item->setText(0, Q(c->Name()));
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(c)));
    CopyChildren(*c, item, tree);
  }
}

}  // namespace

TfrmSelPath::TfrmSelPath(const TDsAT& root, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select actions tree path");
  setObjectName("frmSelPath");
  resize(360, 420);
  tree_ = new QTreeWidget;
  tree_->setObjectName("VST");
  tree_->setHeaderHidden(true);
  CopyChildren(root, nullptr, tree_);
  tree_->expandAll();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // OK closes only with a node chosen, so it is handled here, not by the box.
  connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &TfrmSelPath::OkClicked);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, &TfrmSelPath::OkClicked);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addWidget(buttons);
}

// The tree gives its first node the keyboard's dotted frame when it gets
// the focus, without choosing it: only a node the user chose counts.
QTreeWidgetItem* TfrmSelPath::ChosenItem() const {
  QTreeWidgetItem* item = tree_->currentItem();
  return item && item->isSelected() ? item : nullptr;
}

void TfrmSelPath::OkClicked() {
  if (ChosenItem()) accept();
}

std::string TfrmSelPath::GetPath() const {
  QTreeWidgetItem* item = ChosenItem();
  if (!item) return {};
  return ActionsTreePath(reinterpret_cast<const TDsAT*>(item->data(0, Qt::UserRole).value<quintptr>()));
}

}  // namespace designer::ui
