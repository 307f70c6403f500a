// "Search": finds a text in the form and run scripts of every action
// pattern, or replaces it everywhere.
#pragma once

#include "designer/MainWindowModel.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace designer::ui {

class TSearchForm : public QDialog {
  Q_OBJECT
 public:
  TSearchForm(MainWindowModel& model, QWidget* parent = nullptr);

  QLineEdit* SearchEdit() const { return search_; }
  QLineEdit* ReplaceEdit() const { return replace_; }
  QPlainTextEdit* Results() const { return results_; }
  void StartSearch();
  void StartReplace();

 private:
  MainWindowModel& model_;  // Not owned.
  QLineEdit* search_;
  QLineEdit* replace_;
  QPlainTextEdit* results_;
};

}  // namespace designer::ui
