// The pattern designer's "Languages" page: the captions and items of the
// designed controls with their translation in the chosen language. A typed
// translation goes into the pattern at once (it is kept even when the
// designer is cancelled) and only while a listed language is chosen.
#pragma once

#include "designer/PatternDesigner.h"

#include <QWidget>

class QComboBox;
class QTableWidget;

namespace designer::ui {

class TPatternLanguagesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TPatternLanguagesPage(TPatternDesigner& model, QWidget* parent = nullptr);

  // The model's languages into the combo, none chosen.
  void Reload();
  // Chooses the language and shows its rows, as the combo does.
  void ChooseLanguage(const QString& language);
  // Shows the model's rows again.
  void Refill();

  QComboBox* LanguageCombo() const { return cbLang_; }
  QTableWidget* Grid() const { return vstLangs_; }

 private:
  TPatternDesigner& model_;  // Not owned.
  QComboBox* cbLang_;
  QTableWidget* vstLangs_;
  bool filling_ = false;
};

}  // namespace designer::ui
