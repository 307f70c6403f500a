// The property inspector.
#include "designer/ui/PropertyInspector.h"

#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace designer::ui {

class PropertyInspector::Watcher {};
class PropertyDelegate : public QStyledItemDelegate {};

PropertyInspector::PropertyInspector(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTreeWidget(this);
  layout->addWidget(grid_);
}
PropertyInspector::~PropertyInspector() = default;

void PropertyInspector::SetDesigner(FormDesigner* designer) { designer_ = designer; }
void PropertyInspector::SetObject(classes::TPersistent* object) { object_ = object; }
QTreeWidgetItem* PropertyInspector::Row(const QString&) const { return nullptr; }
QString PropertyInspector::ValueText(const QString&) const { return {}; }
bool PropertyInspector::SetValueText(const QString&, const QString&) { return false; }
void PropertyInspector::Refresh() {}
void PropertyInspector::Rebuild() {}
void PropertyInspector::AddRows(QTreeWidgetItem*, classes::TPersistent&, const QString&, int) {}
void PropertyInspector::ShowValue(QTreeWidgetItem*) {}
void PropertyInspector::Applied(const QString&) {}
void PropertyInspector::RowChanged(QTreeWidgetItem*, int) {}
void PropertyInspector::EditStringList(QTreeWidgetItem*) {}
void PropertyInspector::EditFont(QTreeWidgetItem*) {}
void PropertyInspector::EditColor(QTreeWidgetItem*) {}
void PropertyInspector::Forget(classes::TComponent*) {}

}  // namespace designer::ui
