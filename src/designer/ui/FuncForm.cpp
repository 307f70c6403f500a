/*
 * Builds the "Function" dialog: a name edit, a Pas name edit, an editable Pas type combo with six
 * preset types, and an editable group combo seeded from the caller's list with a button that drops
 * the typed group from it. OK runs btOkClick, which accepts only once the first three fields are
 * filled and otherwise shows an error hint under the first empty one. The getters read whatever is
 * typed, so a caller fills the form with SetValues before exec and reads it back after acceptance.
 */
#include "designer/ui/FuncForm.h"

#include "designer/ui/DesignerWidgets.h"
#include "designer/ui/Hints.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace designer::ui {

TFuncForm::TFuncForm(const QStringList& groups, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Function");
  setObjectName("FuncForm");
  edName_ = new QLineEdit;
  edName_->setObjectName("edName");
  edPasName_ = new QLineEdit;
  edPasName_->setObjectName("edPasName");
  cbPasType_ = new QComboBox;
  cbPasType_->setObjectName("cbPasType");
  cbPasType_->setEditable(true);
  // A typed type stays in the edit line only: currentText returns it, but the list keeps its
  // presets.
  cbPasType_->setInsertPolicy(QComboBox::NoInsert);
  cbPasType_->addItems({"String", "Integer", "LongWord", "Double", "Boolean", "TDateTime"});
  // Index -1 leaves the edit line empty, so a new function starts with no type and btOkClick
  // refuses it until one is chosen or typed.
  cbPasType_->setCurrentIndex(-1);
  cbGroup_ = new QComboBox;
  cbGroup_->setObjectName("cbGroup");
  cbGroup_->setEditable(true);
  cbGroup_->setInsertPolicy(QComboBox::NoInsert);
  cbGroup_->addItems(groups);
  cbGroup_->setCurrentIndex(-1);
  auto* deleteGroup = new QPushButton("Delete");
  deleteGroup->setObjectName("mxFlatButton1");
  // Without this, the button could take the Enter key while it has focus and delete the group
  // instead of submitting the dialog.
  deleteGroup->setAutoDefault(false);
  connect(deleteGroup, &QPushButton::clicked, this, [this] { DeleteGroup(); });

  auto* group = new QHBoxLayout;
  group->addWidget(cbGroup_, 1);
  group->addWidget(deleteGroup);
  auto* form = new QFormLayout;
  form->addRow("Name", edName_);
  form->addRow("Pas name", edPasName_);
  form->addRow("Pas type", cbPasType_);
  form->addRow("Group", group);
  // OK is routed to btOkClick, which calls accept itself only after its checks pass.
  QDialogButtonBox* buttons = NewOkCancelButtons(this, [this] { btOkClick(); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(420);
  edName_->setFocus();
}

QString TFuncForm::FuncName() const { return edName_->text(); }
QString TFuncForm::PasName() const { return edPasName_->text(); }
QString TFuncForm::PasType() const { return cbPasType_->currentText(); }
QString TFuncForm::Group() const { return cbGroup_->currentText(); }

void TFuncForm::SetValues(const QString& name, const QString& pasName, const QString& pasType, const QString& group) {
  edName_->setText(name);
  edPasName_->setText(pasName);
  // setEditText rather than choosing an item, so a type or group that is not in the list is still
  // shown and returned by currentText.
  cbPasType_->setEditText(pasType);
  cbGroup_->setEditText(group);
}

void TFuncForm::btOkClick() {
  // The dialog stays open and the focus moves to the empty editor.
  if (edName_->text().isEmpty()) return ShowErrorHint(edName_, "Func name can not be empty");
  if (edPasName_->text().isEmpty()) return ShowErrorHint(edPasName_, "Pas name can not be empty");
  if (cbPasType_->currentText().isEmpty()) return ShowErrorHint(cbPasType_, "Pas type can not be empty");
  accept();
}

void TFuncForm::DeleteGroup() {
  const QString typed = cbGroup_->currentText();
  // An exact, case-sensitive match, so typing "main" leaves "Main" in the list; with no match
  // (-1), only the edit line is cleared.
  const int i = cbGroup_->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i >= 0) cbGroup_->removeItem(i);
  cbGroup_->setEditText(QString());
}

}  // namespace designer::ui
