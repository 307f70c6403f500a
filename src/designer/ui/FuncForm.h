// "Function": one entry of a Middle level pattern's function catalogue,
// its name, the name and result type the scripts use, and its group.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace designer::ui {

class TFuncForm : public QDialog {
  Q_OBJECT
 public:
  // groups: the designer-wide group names, offered in the group combo.
  explicit TFuncForm(const QStringList& groups, QWidget* parent = nullptr);

  QLineEdit* NameEdit() const { return edName_; }
  QLineEdit* PasNameEdit() const { return edPasName_; }
  QComboBox* PasTypeCombo() const { return cbPasType_; }
  QComboBox* GroupCombo() const { return cbGroup_; }

  QString FuncName() const;
  QString PasName() const;
  QString PasType() const;
  QString Group() const;
  void SetValues(const QString& name, const QString& pasName, const QString& pasType, const QString& group);

  // OK: refuses an empty name, Pas name or Pas type, in that order, with
  // the hint under its editor.
  void btOkClick();
  // "Delete": the typed group leaves this combo's list (the designer-wide
  // list keeps it).
  void DeleteGroup();

 private:
  QLineEdit* edName_;
  QLineEdit* edPasName_;
  QComboBox* cbPasType_;
  QComboBox* cbGroup_;
};

}  // namespace designer::ui
