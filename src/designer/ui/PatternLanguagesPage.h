// The pattern designer's "Languages" page: the captions and items of the
// designed controls with their translation in the chosen language. A typed
// translation goes into the pattern at once (it is kept even when the
// designer is cancelled) and only while a listed language is chosen.
#pragma once

#include "designer/DsClasses.h"
#include "designer/Translations.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QTableWidget;

namespace designer::ui {

class TPatternLanguagesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TPatternLanguagesPage(QWidget* parent = nullptr);

  void SetLanguages(const std::vector<std::string>& languages);
  // The pattern's translations (not owned) and the designed controls in the
  // order the designer lists them.
  void SetSource(TDsLangs* langs, std::function<std::vector<TDsFormControl>()> controls);

  QComboBox* LanguageCombo() const { return cbLang_; }
  QTableWidget* Grid() const { return vstLangs_; }
  const std::vector<TDsCaptionRow>& Rows() const { return rows_; }

  // Refills the grid for the chosen language, as choosing one does.
  void Refill();

 private:
  bool Listed(const QString& language) const;
  void TranslationEdited(int row, const QString& text);

  TDsLangs* langs_ = nullptr;  // Not owned.
  std::function<std::vector<TDsFormControl>()> controls_;
  std::vector<TDsCaptionRow> rows_;
  QComboBox* cbLang_;
  QTableWidget* vstLangs_;
  bool filling_ = false;
};

}  // namespace designer::ui
