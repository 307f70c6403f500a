/*
 * Builds and runs the dialog for one record field: a name edit, a type combo whose empty last item
 * means no type, and a stack of value editors from which the chosen type's code picks one. The
 * type text goes through forall::ParamTypeFromName to a code, and that code alone decides which
 * editor shows and how the default is read or written, so the combo's item order need not follow
 * the codes. A user edit in any value editor unchecks "Null", while SetDefaultValue raises
 * filling_ around its own writes. Callers set the type before the default value, since the value
 * goes into the editor of the type chosen at that moment.
 */
#include "designer/ui/VarRecForm.h"

#include "designer/ui/DesignerWidgets.h"
#include "designer/ui/Hints.h"
#include "forall/FuncCatalogue.h"
#include "rtl/DateTime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace designer::ui {

namespace {

// Bounds both number editors symmetrically; SetDefaultValue clamps integer values to the same
// bounds, so 3000000000 shows as 2147000000.
constexpr double kValueLimit = 2147000000;
// TDateTime counts days from here.
const QDate kDayZero(1899, 12, 30);

// Codes compared with the result of forall::ParamTypeFromName; String, Password and any code not
// listed here fall to the text editor.
enum TypeCode { kString = 0, kPassword = 1, kInteger = 2, kLongWord = 3, kDouble = 4, kDate = 5, kBoolean = 6, kInt64 = 7 };

}  // namespace

TVarRecForm::TVarRecForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Record variable");
  setObjectName("VarRecForm");
  edName_ = new QLineEdit;
  edName_->setObjectName("edName");
  cbFieldType_ = new QComboBox;
  cbFieldType_->setObjectName("cbFieldType");
  cbFieldType_->addItems({"String", "Integer", "LongWord", "Double", "Boolean", "TDateTime", "Password", "Int64", ""});
  // Selecting the empty last item makes a new dialog start with no type: no editor shows and
  // GetDefaultValue gives Unassigned.
  cbFieldType_->setCurrentIndex(cbFieldType_->count() - 1);

  lbDefault_ = new QLabel("Default value");
  chNull_ = new QCheckBox("Null");
  chNull_->setObjectName("chNull");
  // A new field starts with no default; only a value edit or SetDefaultValue unchecks it.
  chNull_->setChecked(true);
  edStrWhat_ = new QLineEdit;
  edStrWhat_->setObjectName("edStrWhat");
  edNumWhat_ = new QSpinBox;
  edNumWhat_->setObjectName("edNumWhat");
  edNumWhat_->setRange(-int(kValueLimit), int(kValueLimit));
  edFltWhat_ = new QDoubleSpinBox;
  edFltWhat_->setObjectName("edFltWhat");
  edFltWhat_->setDecimals(3);
  edFltWhat_->setRange(-kValueLimit, kValueLimit);
  edDateWhat_ = new QDateEdit(QDate::currentDate());
  edDateWhat_->setObjectName("edDateWhat");
  edDateWhat_->setCalendarPopup(true);
  edDateWhat_->setDisplayFormat("yyyy-MM-dd");
  cbBoolWhat_ = new QComboBox;
  cbBoolWhat_->setObjectName("cbBoolWhat");
  cbBoolWhat_->addItems({"False", "True"});
  noEditor_ = new QWidget;
  editors_ = new QStackedWidget;
  // noEditor_ is the blank page shown while no type is chosen.
  for (QWidget* w : std::initializer_list<QWidget*>{noEditor_, edStrWhat_, edNumWhat_, edFltWhat_, edDateWhat_,
                                                    cbBoolWhat_})
    editors_->addWidget(w);
  editors_->setCurrentWidget(noEditor_);

  connect(cbFieldType_, &QComboBox::currentIndexChanged, this, [this] { cbFieldTypeChange(); });
  // Connected after the ranges and start values are set, so building the editors fires no
  // ValueEdited.
  connect(edStrWhat_, &QLineEdit::textEdited, this, [this] { ValueEdited(); });
  connect(edNumWhat_, &QSpinBox::valueChanged, this, [this] { ValueEdited(); });
  connect(edFltWhat_, &QDoubleSpinBox::valueChanged, this, [this] { ValueEdited(); });
  connect(edDateWhat_, &QDateEdit::dateChanged, this, [this] { ValueEdited(); });
  connect(cbBoolWhat_, &QComboBox::currentIndexChanged, this, [this] { ValueEdited(); });

  auto* value = new QHBoxLayout;
  value->addWidget(editors_, 1);
  value->addWidget(chNull_);
  auto* form = new QFormLayout;
  form->addRow("Name", edName_);
  form->addRow("Type", cbFieldType_);
  form->addRow(lbDefault_, value);
  QDialogButtonBox* buttons = NewOkCancelButtons(this, [this] { btOkClick(); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addWidget(buttons);
  setMinimumWidth(360);
  edName_->setFocus();
}

void TVarRecForm::SetDefaultShown(bool shown) {
  defaultShown_ = shown;
  lbDefault_->setVisible(shown);
  chNull_->setVisible(shown);
  editors_->setVisible(shown);
}

QString TVarRecForm::FieldName() const { return edName_->text(); }
void TVarRecForm::SetFieldName(const QString& name) { edName_->setText(name); }
QString TVarRecForm::FieldType() const { return cbFieldType_->currentText(); }

void TVarRecForm::SetFieldType(const QString& type) {
  // An exact case-sensitive match comes first, then a case-insensitive one, so "string" picks
  // "String".
  int i = cbFieldType_->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i < 0) i = cbFieldType_->findText(type, Qt::MatchFixedString);
  if (i < 0) {
    // The new type goes before the trailing empty item, which keeps its last place: with 9 items
    // it is inserted at index 8 and the count becomes 10, hence count - 2.
    cbFieldType_->insertItem(cbFieldType_->count() - 1, type);
    i = cbFieldType_->count() - 2;
  }
  cbFieldType_->setCurrentIndex(i);
}

int TVarRecForm::CodeOfChosenType() const {
  const QString type = cbFieldType_->currentText();
  // The empty item means no type and is not passed to ParamTypeFromName.
  if (type.isEmpty()) return -1;
  return forall::ParamTypeFromName(type.toStdU16String());
}

QWidget* TVarRecForm::ValueEditor() const {
  switch (CodeOfChosenType()) {
    case -1: return nullptr;
    case kInteger:
    case kLongWord:
    case kInt64: return edNumWhat_;
    case kDouble: return edFltWhat_;
    case kDate: return edDateWhat_;
    case kBoolean: return cbBoolWhat_;
    default: return edStrWhat_;
  }
}

void TVarRecForm::cbFieldTypeChange() {
  QWidget* editor = ValueEditor();
  editors_->setCurrentWidget(editor ? editor : noEditor_);
}

void TVarRecForm::ValueEdited() {
  // Writes made under filling_ leave "Null" alone; an edit by the user means a value was given.
  if (!filling_) chNull_->setChecked(false);
}

rtl::Variant TVarRecForm::GetDefaultValue() const {
  const int code = CodeOfChosenType();
  if (code < 0 || chNull_->isChecked()) return {};
  switch (code) {
    case kInteger:
    case kLongWord:
    // All three integer types give a 32-bit integer, read from the spin box whose range is
    // ±kValueLimit.
    case kInt64: return rtl::Variant(int32_t(edNumWhat_->value()));
    case kDouble: return rtl::Variant(edFltWhat_->value());
    // Whole days since kDayZero: 1900-01-01 gives 2.
    case kDate: return rtl::Variant::FromDate(double(kDayZero.daysTo(edDateWhat_->date())));
    case kBoolean: return rtl::Variant(cbBoolWhat_->currentIndex() == 1);
    default: return rtl::Variant(edStrWhat_->text().toStdU16String());
  }
}

void TVarRecForm::SetDefaultValue(const rtl::Variant& value) {
  if (value.IsEmpty() || value.IsNull()) {
    chNull_->setChecked(true);
    return;
  }
  // Keeps the change signals of the spin boxes, date edit and combo, which also fire on writes
  // made in code, from reaching ValueEdited while the stored value is filled in.
  filling_ = true;
  try {
    switch (CodeOfChosenType()) {
      // With no type chosen the value goes nowhere, yet "Null" is still unchecked below.
      case -1: break;
      case kInteger:
      case kLongWord:
      case kInt64: edNumWhat_->setValue(int(std::clamp<int64_t>(value.ToInt64(), -int64_t(kValueLimit), int64_t(kValueLimit)))); break;
      case kDouble: edFltWhat_->setValue(value.ToDouble()); break;
      // floor drops the time of day: 2.75 becomes day 2, which is 1900-01-01.
      case kDate: edDateWhat_->setDate(kDayZero.addDays(qint64(std::floor(value.ToDouble())))); break;
      case kBoolean: cbBoolWhat_->setCurrentIndex(value.ToBool() ? 1 : 0); break;
      default: edStrWhat_->setText(QString::fromStdU16String(value.ToWide())); break;
    }
  } catch (const std::exception&) {
    // A stored text this system cannot read as the type's value: the editor
    // keeps its own value and the user sees that one.
  }
  filling_ = false;
  // "Null" is unchecked once, after the writes, and also when the conversion threw.
  chNull_->setChecked(false);
}

void TVarRecForm::btOkClick() {
  // The name is checked before the type, so only the first problem gets a hint, and the dialog
  // stays open until both are filled.
  if (edName_->text().isEmpty()) {
    ShowErrorHint(edName_, "Can not be empty");
    return;
  }
  if (cbFieldType_->currentText().isEmpty()) {
    ShowErrorHint(cbFieldType_, "Can not be empty");
    return;
  }
  accept();
}

}  // namespace designer::ui
