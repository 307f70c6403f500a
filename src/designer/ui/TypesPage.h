// The pattern designer's "Types" page: the input and the result record of
// the pattern, one grid each (name, type, default value) with its toolbar.
// Insert adds a field, Enter or a double click edits the focused one and
// Ctrl+Delete deletes it; the result record's "Success" row is shown first
// and can be neither edited nor deleted.
#pragma once

#include "designer/PatternTypes.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;

namespace designer::ui {

class TVarRecForm;

class TTypesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TTypesPage(QWidget* parent = nullptr);

  // "T" + name + "Rec" and "T" + name + "Result" above the two grids.
  void SetRecordCaptions(const QString& input, const QString& result);
  void SetTypes(TPatternTypes types);
  const TPatternTypes& Types() const { return types_; }

  QTableWidget* InputGrid() const { return vstInp_; }
  QTableWidget* ResultGrid() const { return vstRes_; }

  // Shows the field dialog; true for OK. A test answers it.
  std::function<bool(TVarRecForm& dialog)> askField;

  void NewField(bool result);
  void EditField(bool result);
  void DeleteField(bool result);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildRecord(bool result);
  void Refill(bool result);
  std::vector<TRecordField>& Fields(bool result) { return result ? types_.Result : types_.Input; }
  // The field behind the focused row, or -1 (none, or "Success").
  int FocusedField(bool result) const;

  TPatternTypes types_;
  QLabel *lbInp_ = nullptr, *lbRes_ = nullptr;
  QTableWidget *vstInp_ = nullptr, *vstRes_ = nullptr;
};

// The default value as the grid shows it; empty for none.
QString DefaultValueText(const rtl::Variant& value);

}  // namespace designer::ui
