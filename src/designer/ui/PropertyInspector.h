// The property inspector: a two-column grid (name, value) over the
// published properties of one object, built from its class's property
// table (classes/ClassInfo.h), so every class the surface can hold is
// covered without code of its own.
//
// Each row's editor follows the property's type: a line edit for text and
// numbers, a check box for Boolean, a combo of the names for an
// enumeration, sub-rows of check boxes for a set, a dialog with a plain
// text editor for a string list, a combo of the named colours with the
// colour dialog for TColor, the font dialog for a font; a nested
// persistent object (a font) opens into its own rows. Events are not
// shown. A value is applied to the object as soon as the editor commits
// (Enter, Tab, leaving the row); Esc drops the edit. "Name" renames
// through the design surface, so its checks and ValidateName apply. A value
// the property refuses leaves the object as it was and shows the reason.
#pragma once

#include "classes/Classes.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QColor;
class QFont;
class QTreeWidget;
class QTreeWidgetItem;

namespace designer::ui {

class FormDesigner;
class PropertyDelegate;

class PropertyInspector : public QWidget {
  Q_OBJECT

 public:
  explicit PropertyInspector(QWidget* parent = nullptr);
  ~PropertyInspector() override;

  // The surface that renames and repaints; not owned, may be null.
  void SetDesigner(FormDesigner* designer);
  // The object shown; not owned. nullptr shows nothing. A component freed
  // while shown is dropped.
  void SetObject(classes::TPersistent* object);
  classes::TPersistent* Object() const { return object_; }

  QTreeWidget* Grid() const { return grid_; }
  // The row of a property by its path ("Font.Style.fsBold"), nullptr when
  // not shown; sub-rows are made when their parent is.
  QTreeWidgetItem* Row(const QString& path) const;
  // The value text a row shows.
  QString ValueText(const QString& path) const;

  // Applies `text` to the property at `path` as its editor would
  // (enumeration and colour names, "True"/"False", numbers, a string
  // list's lines separated by line breaks); false, with the reason
  // reported, when the property refuses it.
  bool SetValueText(const QString& path, const QString& text);

  // How a refused value reaches the user; a message box unless replaced.
  std::function<void(const QString& text)> reportError;
  // The dialogs behind the "..." of a row, so a test can answer them; each
  // returns false when the user cancels. By default the colour dialog, the
  // font dialog and a dialog with a plain text editor.
  std::function<bool(QColor& color)> chooseColor;
  std::function<bool(QFont& font)> chooseFont;
  std::function<bool(const QString& title, QString& lines)> editLines;

  // Opens the dialog of a colour, font or string-list row and applies what
  // the user chose; false when the row has none or the user cancelled.
  bool OpenDialog(const QString& path);

 public Q_SLOTS:
  // Reads every shown value again (after the surface moved a control).
  void Refresh();

 Q_SIGNALS:
  // A property of the shown object (or of an object inside it) changed
  // through the inspector.
  void PropertyChanged(const QString& path);

 private:
  friend class PropertyDelegate;
  class Watcher;
  struct RowInfo;

  void Rebuild();
  void FitNameColumn();
  static constexpr int kNameColumnWidth = 140;
  void AddRows(QTreeWidgetItem* parent, classes::TPersistent& object, const QString& prefix, int depth);
  void ShowValue(QTreeWidgetItem* item, const RowInfo& row);
  void ShowAll(QTreeWidgetItem* parent);
  const RowInfo* InfoOf(const QString& path) const;
  // Sets the value and refreshes; reports and returns false on refusal.
  bool Apply(const RowInfo& row, const QString& text);
  // Runs a change of the property at `path` and shows the outcome.
  bool Change(const QString& path, const std::function<void()>& change);
  void RowChanged(QTreeWidgetItem* item, int column);
  void Forget(classes::TComponent* component);

  classes::TPersistent* object_ = nullptr;  // Not owned; watched when a component.
  FormDesigner* designer_ = nullptr;        // Not owned.
  QTreeWidget* grid_ = nullptr;             // Owned by this widget.
  PropertyDelegate* delegate_ = nullptr;    // Owned by this widget.
  std::unique_ptr<Watcher> watcher_;
  std::map<QString, std::unique_ptr<RowInfo>> rows_;  // by path
  bool showing_ = false;                    // values are being written into rows
};

}  // namespace designer::ui
