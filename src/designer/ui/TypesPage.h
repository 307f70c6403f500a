// The pattern designer's "Types" page: the input and the result record of
// the pattern, one grid each (name, type, default value) with its toolbar.
// Insert adds a field, Enter or a double click edits the focused one and
// Ctrl+Delete deletes it; the result record's "Success" row is shown first
// and can be neither edited nor deleted. The records live in the model.
#pragma once

#include "designer/PatternDesigner.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;

namespace designer::ui {

class TVarRecForm;

class TTypesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TTypesPage(TPatternDesigner& model, QWidget* parent = nullptr);

  // Shows the model's records again, and the captions above them.
  void Refill();

  QTableWidget* Grid(TTypesGrid grid) const { return grid == TTypesGrid::Input ? vstInp_ : vstRes_; }
  QLabel* Caption(TTypesGrid grid) const { return grid == TTypesGrid::Input ? lbInp_ : lbRes_; }

  // Shows the field dialog; true for OK. A test answers it.
  std::function<bool(TVarRecForm& dialog)> askField;

  void NewField(TTypesGrid grid);
  void EditField(TTypesGrid grid);
  void DeleteField(TTypesGrid grid);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildRecord(TTypesGrid grid);
  void RefillGrid(TTypesGrid grid);

  TPatternDesigner& model_;  // Not owned.
  QLabel *lbInp_ = nullptr, *lbRes_ = nullptr;
  QTableWidget *vstInp_ = nullptr, *vstRes_ = nullptr;
};

// The default value as the grid shows it; empty for none.
QString DefaultValueText(const rtl::Variant& value);

}  // namespace designer::ui
