// "Record variable": one field of a pattern's input or result record, its
// name, its type and, for input fields, its default value in the editor
// that fits the type (or "Null" for none).
#pragma once

#include "rtl/Variant.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;

namespace designer::ui {

class TVarRecForm : public QDialog {
  Q_OBJECT
 public:
  explicit TVarRecForm(QWidget* parent = nullptr);

  // Result fields have no default: the label, the editors and "Null" go.
  void SetDefaultShown(bool shown);

  QString FieldName() const;
  void SetFieldName(const QString& name);
  // The type text as chosen; empty for none.
  QString FieldType() const;
  // Shows the type's editor; a type that is not in the list is added, so
  // a stored type is never lost by opening the dialog.
  void SetFieldType(const QString& type);

  // Unassigned for no type or "Null"; else the value of the type's editor.
  rtl::Variant GetDefaultValue() const;
  // An assigned value unchecks "Null" and goes into the editor shown; an
  // unassigned one checks "Null".
  void SetDefaultValue(const rtl::Variant& value);

  QLineEdit* NameEdit() const { return edName_; }
  QComboBox* TypeCombo() const { return cbFieldType_; }
  QCheckBox* NullBox() const { return chNull_; }
  // The editor for the chosen type, or nullptr for none.
  QWidget* ValueEditor() const;

  // OK: an empty name or type is refused with the hint under its editor.
  void btOkClick();

 private:
  void cbFieldTypeChange();
  void ValueEdited();
  int CodeOfChosenType() const;  // -1 for the empty type

  QLineEdit* edName_;
  QComboBox* cbFieldType_;
  QLabel* lbDefault_;
  QCheckBox* chNull_;
  QStackedWidget* editors_;
  QLineEdit* edStrWhat_;
  QSpinBox* edNumWhat_;
  QDoubleSpinBox* edFltWhat_;
  QDateEdit* edDateWhat_;
  QComboBox* cbBoolWhat_;
  QWidget* noEditor_;
  bool defaultShown_ = true;
  bool filling_ = false;
};

}  // namespace designer::ui
