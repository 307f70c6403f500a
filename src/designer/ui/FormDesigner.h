// The form design surface: shows a headless work panel and the controls on
// it through their Qt peers, and lets the user arrange them. The widgets of
// the controls never see the mouse: a transparent layer on top takes every
// press, so a click selects instead of typing into an edit or pressing a
// button.
//
// The headless controls are the truth: the surface only ever changes a
// control's Left/Top/Width/Height, Parent and Name through the control
// itself, and the peers follow. Nothing here knows of patterns; whoever
// embeds the surface answers its signals (which class to insert, whether a
// name is acceptable, what goes with a deleted control).
//
// Positions and sizes are snapped to a 4 x 4 grid, whose dots are drawn on
// the free areas of the panel and of the containers on it (panels, group
// boxes, tab sheets). The clipboard carries the selected controls as one
// form stream ("TPF0") whose root record holds them, under the format name
// below; pasting reads them back with free names, offset from the
// originals.
//
// Division: FormDesigner (selection, insertion, editing commands, the
// signals); its overlay (painting and mouse input) lives in the .cpp.
#pragma once

#include "controls/Controls.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;

namespace designer::ui {

class FormDesignerOverlay;

class FormDesigner : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGridSize = 4;
  // The clipboard format of copied controls.
  static const QString& ClipboardFormat();

  explicit FormDesigner(QWidget* parent = nullptr);
  ~FormDesigner() override;

  // The panel the form is drawn on (its Left/Top place it on the surface);
  // not owned. Designed controls are owned by it, so that it streams them.
  // nullptr detaches. The surface shows the panel through its peer, so the
  // Qt widget set must be installed (controls::qt::InstallQtControls).
  void SetSurface(controls::TWinControl* root);
  controls::TWinControl* Surface() const { return root_; }

  // The selected controls, in the order they were selected; never the
  // surface panel itself.
  const std::vector<controls::TControl*>& Selection() const { return selection_; }
  void SetSelection(const std::vector<controls::TControl*>& controls);
  void Select(controls::TControl* control, bool add = false);
  void ClearSelection() { SetSelection({}); }
  bool IsSelected(const controls::TControl* control) const;

  // Makes a control of the registered class `className` with a free name,
  // inside `parent` (the surface panel when null; a page control's active
  // page when it is a page control), at `bounds` (snapped; an empty size
  // takes the class's own), selects it and emits ControlInserted. A tab
  // sheet goes onto the page control `parent` is or lies in. Raises
  // rtl::Exception for an unknown class, one that is no control, and a tab
  // sheet with no page control to go on.
  controls::TControl* InsertControl(const QString& className, controls::TWinControl* parent, QRect bounds);
  // The class name without its "T" followed by the smallest number >= 1
  // that no component on the surface has ("ElEdit1", "ElEdit2", ...).
  QString FreeName(const QString& className) const;

  // Renames through ValidateName. Refuses (false, with the reason in
  // `error`) an invalid identifier, a name another component on the
  // surface has, and a name the handlers of ValidateName refuse.
  bool RenameControl(controls::TControl* control, const QString& newName, QString* error = nullptr);

  // Moves (dx, dy) or resizes (dw, dh) every selected control, snapped to
  // the grid; what the arrow keys do.
  void MoveSelection(int dx, int dy);
  void ResizeSelection(int dw, int dh);

  // The selected controls as clipboard data (nullptr when none is
  // selected), and controls made from such data; what Copy and Paste use.
  std::unique_ptr<QMimeData> SelectionMimeData() const;
  std::vector<controls::TControl*> PasteMimeData(const QMimeData& data);
  bool CanPaste() const;

  // The control whose area holds `point` (surface coordinates), the
  // deepest one; the surface panel when no control is there, nullptr
  // outside the panel.
  controls::TControl* ControlAt(const QPoint& point) const;
  // A control's rectangle in surface coordinates.
  QRect ControlRect(const controls::TControl& control) const;

  // How errors reach the user (a paste of damaged data, an insert that
  // fails); a message box unless replaced.
  std::function<void(const QString& text)> reportError;

 public Q_SLOTS:
  void Cut();
  void Copy();
  void Paste();
  void DeleteSelection();
  // Shows the model again after it changed behind the surface's back
  // (controls added or removed by the caller): peers, handles, grid.
  void Refresh();

 Q_SIGNALS:
  // Before an insertion: a handler sets `className` to the class to insert
  // (it comes in empty); left empty, the click selects instead.
  void ControlInserting(QString& className);
  void ControlInserted(controls::TControl* control);
  // Controls made by a paste: every one, those inside others too, parents
  // first (they are selected; ControlInserted is not emitted for them).
  void ControlsPasted(const std::vector<controls::TControl*>& controls);
  void ChangeSelection();
  // A control is about to get a new name; a handler may refuse it.
  void ValidateName(controls::TControl* control, const QString& oldName, const QString& newName, bool& accept);
  // A double click on the surface (the selection is already made).
  void DblClick();
  // A control is about to be freed (also each control inside a freed one).
  void BeforeDelete(controls::TControl* control);
  // Something on the surface changed (moved, resized, inserted, deleted,
  // pasted, renamed).
  void Modified();
  // The surface got or lost the keyboard focus (the editing commands
  // apply to it only while it has it).
  void FocusChanged(bool hasFocus);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class FormDesignerOverlay;
  class Watcher;

  void SelectionChanged();
  void Forget(classes::TComponent* component);
  void PlaceOverlay();

  controls::TWinControl* root_ = nullptr;  // Not owned.
  std::vector<controls::TControl*> selection_;  // Not owned; watched.
  std::unique_ptr<Watcher> watcher_;
  FormDesignerOverlay* overlay_ = nullptr;  // Owned by this widget.
};

}  // namespace designer::ui
