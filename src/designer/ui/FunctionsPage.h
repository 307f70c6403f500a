// The pattern designer's "Functions" page (Middle level patterns): the
// pattern's function catalogue with the description of each function in
// the language chosen above the grid, edited in place; New, Edit and Delete
// through the "Function" dialog. Group names typed there join the
// designer-wide group list at once (they stay even when the designer is
// cancelled).
#pragma once

#include "designer/PatternTypes.h"
#include "forall/FuncCatalogue.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QTableWidget;

namespace designer::ui {

class TFuncForm;

class TFunctionsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TFunctionsPage(QWidget* parent = nullptr);

  // The designer-wide group list. Not owned.
  void SetGroups(forall::TDsFuncStruct* groups) { groups_ = groups; }
  void SetLanguages(const std::vector<std::string>& languages);
  void SetRows(std::vector<TFuncRow> rows);
  const std::vector<TFuncRow>& Rows() const { return rows_; }

  QComboBox* LanguageCombo() const { return cbFuncLang_; }
  QTableWidget* Grid() const { return vstFuncs_; }

  std::function<bool(TFuncForm& dialog)> askFunc;

  void NewFunc();
  void EditFunc();
  void DeleteFunc();

 private:
  void Refill();
  void DescriptionEdited(int row, const QString& text);
  void AddGroup(const std::string& group);
  QStringList GroupNames() const;

  std::vector<TFuncRow> rows_;
  forall::TDsFuncStruct* groups_ = nullptr;  // Not owned.
  QComboBox* cbFuncLang_;
  QTableWidget* vstFuncs_;
  bool filling_ = false;
};

// The row's description in the language; a row without that language gets
// an empty entry for it, and the result is empty.
std::string ShownDescription(TFuncRow& row, const std::string& language);
// Sets the row's description in the language, appending the language when
// the row has none.
void SetDescription(TFuncRow& row, const std::string& language, const std::string& text);

}  // namespace designer::ui
