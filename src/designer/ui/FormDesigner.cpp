// The form design surface.
#include "designer/ui/FormDesigner.h"

#include <QMimeData>

namespace designer::ui {

class FormDesigner::Watcher {};
class FormDesignerOverlay : public QWidget {};

const QString& FormDesigner::ClipboardFormat() {
  static const QString format = QStringLiteral("Extension Library designer components");
  return format;
}

FormDesigner::FormDesigner(QWidget* parent) : QWidget(parent) {}
FormDesigner::~FormDesigner() = default;

void FormDesigner::SetSurface(controls::TWinControl* root) { root_ = root; }
void FormDesigner::SetSelection(const std::vector<controls::TControl*>& controls) { selection_ = controls; }
void FormDesigner::Select(controls::TControl* control, bool) { selection_ = {control}; }
bool FormDesigner::IsSelected(const controls::TControl*) const { return false; }
controls::TControl* FormDesigner::InsertControl(const QString&, controls::TWinControl*, QRect) { return nullptr; }
QString FormDesigner::FreeName(const QString&) const { return {}; }
bool FormDesigner::RenameControl(controls::TControl*, const QString&, QString*) { return false; }
void FormDesigner::MoveSelection(int, int) {}
void FormDesigner::ResizeSelection(int, int) {}
std::unique_ptr<QMimeData> FormDesigner::SelectionMimeData() const { return nullptr; }
std::vector<controls::TControl*> FormDesigner::PasteMimeData(const QMimeData&) { return {}; }
bool FormDesigner::CanPaste() const { return false; }
controls::TControl* FormDesigner::ControlAt(const QPoint&) const { return nullptr; }
QRect FormDesigner::ControlRect(const controls::TControl&) const { return {}; }
void FormDesigner::Cut() {}
void FormDesigner::Copy() {}
void FormDesigner::Paste() {}
void FormDesigner::DeleteSelection() {}
void FormDesigner::Refresh() {}
void FormDesigner::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }
void FormDesigner::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void FormDesigner::SelectionChanged() {}
void FormDesigner::Forget(classes::TComponent*) {}
void FormDesigner::PlaceOverlay() {}

}  // namespace designer::ui
