// The pattern designer's "Functions" page (Middle level patterns): the
// pattern's function catalogue with the description of each function in
// the language chosen above the grid, edited in place; New, Edit and Delete
// through the "Function" dialog. The rows live in the model; group names
// typed in the dialog join the designer-wide list at once.
#pragma once

#include "designer/PatternDesigner.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QTableWidget;

namespace designer::ui {

class TFuncForm;

class TFunctionsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TFunctionsPage(TPatternDesigner& model, QWidget* parent = nullptr);

  // The model's languages into the combo (none chosen) and its rows again.
  void Reload();
  // Shows the rows for the chosen language, as a language change does.
  void Refill();

  QComboBox* LanguageCombo() const { return cbFuncLang_; }
  QTableWidget* Grid() const { return vstFuncs_; }

  std::function<bool(TFuncForm& dialog)> askFunc;

  void NewFunc();
  void EditFunc();
  void DeleteFunc();

 private:
  QStringList GroupNames() const;
  static TFuncRow ValuesOf(const TFuncForm& dialog);

  TPatternDesigner& model_;  // Not owned.
  QComboBox* cbFuncLang_;
  QTableWidget* vstFuncs_;
  bool filling_ = false;
};

}  // namespace designer::ui
