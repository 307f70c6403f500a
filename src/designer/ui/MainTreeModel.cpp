/*
 * Shows MainWindowModel's tree as a one-column Qt item model: each valid index carries its
 * MainTree::Item pointer as the internal pointer, and the invalid index stands for the tree's top
 * item. Texts, icons, tool tips and drag and drop flags come from MainWindowModel. A drag packs
 * the process id, this model's address and the item's address. DropTarget unpacks them into a
 * dragged item, a target and a TDsDropMode, and dropMimeData passes these to MainWindowModel::Move
 * inside a model reset. Rebuild and Refresh let the owner report a whole-tree change or a change
 * to one item.
 */
#include "designer/ui/MainTreeModel.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>
#include <QTimer>

#include <unistd.h>

namespace designer::ui {

namespace {

const char kMime[] = "application/x-corvanta-main-tree-item";

// Narrow text goes through rtl::AnsiToWide to UTF-16 before it becomes a QString.
QString Q(const std::string& s) { return QString::fromStdU16String(rtl::AnsiToWide(s)); }

}  // namespace

MainTreeModel::MainTreeModel(MainWindowModel& model, QObject* parent) : QAbstractItemModel(parent), model_(model) {}

MainTree::Item* MainTreeModel::ItemOf(const QModelIndex& index) const {
  // The invalid index maps to the top item, so index, rowCount and DropTarget treat the root like
  // any other parent.
  return index.isValid() ? static_cast<MainTree::Item*>(index.internalPointer()) : model_.Tree().Top();
}

QModelIndex MainTreeModel::IndexOf(const MainTree::Item* item) const {
  // The top item and items without a parent have no row of their own, so they map to the invalid
  // index; this is why parent() of a top-level child is the root.
  if (!item || item == model_.Tree().Top() || !item->parent) return {};
  // Row() is the item's position under its parent, and column 0 is the only column.
  return createIndex(item->Row(), 0, const_cast<MainTree::Item*>(item));
}

QModelIndex MainTreeModel::index(int row, int column, const QModelIndex& parent) const {
  MainTree::Item* p = ItemOf(parent);
  // Out-of-range requests give an invalid index; for example, row 3 under a parent with 3
  // children.
  if (column != 0 || row < 0 || row >= int(p->children.size())) return {};
  return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex MainTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(ItemOf(child)->parent);
}

int MainTreeModel::rowCount(const QModelIndex& parent) const {
  // Following Qt's tree convention, only column 0 has children.
  if (parent.column() > 0) return 0;
  return int(ItemOf(parent)->children.size());
}

int MainTreeModel::columnCount(const QModelIndex&) const { return 1; }

// Turns MainWindowModel::ImageOf codes into style icons; any other code gives a null icon, so no
// image is shown.
QIcon MainTreeModel::ImageIcon(int image) const {
  QStyle* s = QApplication::style();
  switch (image) {
    case 0: return s->standardIcon(QStyle::SP_FileDialogDetailedView);  // Options
    case 10: return s->standardIcon(QStyle::SP_FileDialogInfoView);     // Languages
    case 1: return s->standardIcon(QStyle::SP_DirIcon);                 // Plugins and a plug-in
    case 4: return s->standardIcon(QStyle::SP_DirLinkIcon);             // actions-tree nodes
    case 7: return s->standardIcon(QStyle::SP_MediaPlay);               // Run level
    case 8: return s->standardIcon(QStyle::SP_FileDialogContentsView);  // Middle level
    case 9: return s->standardIcon(QStyle::SP_ComputerIcon);            // Sys level
    default: return {};
  }
}

QVariant MainTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const MainTree::Item* item = ItemOf(index);
  switch (role) {
    case Qt::DisplayRole: return Q(model_.TextOf(item));
    case Qt::DecorationRole: return ImageIcon(model_.ImageOf(item));
    case Qt::ToolTipRole:
      // Only items whose data is a TDsNode get a tool tip, which is the caption of their level
      // kind.
      if (auto* p = dynamic_cast<const TDsNode*>(item->data)) return QString::fromLatin1(LevelCaption(p->Kind()));
      return {};
    default: return {};
  }
}

Qt::ItemFlags MainTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const MainTree::Item* item = ItemOf(index);
  if (model_.CanDrag(item)) f |= Qt::ItemIsDragEnabled;
  // A draggable item also gets the drop flag, so the view offers drops on it; canDropMimeData
  // decides case by case whether the drop is allowed.
  if (model_.CanDropOnto(item) || model_.CanDrag(item)) f |= Qt::ItemIsDropEnabled;
  return f;
}

QStringList MainTreeModel::mimeTypes() const { return {kMime}; }

QMimeData* MainTreeModel::mimeData(const QModelIndexList& indexes) const {
  // Only a single, draggable item yields drag data; returning null cancels the drag.
  if (indexes.size() != 1 || !model_.CanDrag(ItemOf(indexes.front()))) return nullptr;
  auto* data = new QMimeData;
  // The process and this model, so a drop accepts only drags from this tree.
  QByteArray bytes = QByteArray::number(qulonglong(::getpid())) + " " + QByteArray::number(quintptr(this)) + " " +
                     QByteArray::number(quintptr(ItemOf(indexes.front())));
  // The payload is three decimal numbers separated by spaces: pid, model address, item address.
  data->setData(kMime, bytes);
  return data;
}

bool MainTreeModel::DropTarget(const QMimeData* data, int row, const QModelIndex& parent, MainTree::Item*& dragged,
                               MainTree::Item*& target, TDsDropMode& mode) const {
  if (!data || !data->hasFormat(kMime)) return false;
  // Every field must match this process and this model; data from another process or another model
  // instance is refused.
  QList<QByteArray> parts = data->data(kMime).split(' ');
  if (parts.size() != 3 || parts[0].toULongLong() != qulonglong(::getpid()) ||
      parts[1].toULongLong() != qulonglong(quintptr(this)))
    return false;
  dragged = reinterpret_cast<MainTree::Item*>(quintptr(parts[2].toULongLong()));
  // The dragged item must still be in the tree (a rebuild may have dropped it).
  if (!model_.Tree().Find(dragged->data) || model_.Tree().Find(dragged->data) != dragged) return false;
  MainTree::Item* p = ItemOf(parent);
  // Qt passes row -1 for a drop onto the parent item itself; a drop onto the invisible root is
  // refused.
  if (row < 0) {
    if (!parent.isValid()) return false;
    target = p;
    mode = TDsDropMode::Onto;
  } else if (row < int(p->children.size())) {
    target = p->children[size_t(row)].get();
    mode = TDsDropMode::Above;
  } else if (!p->children.empty()) {
    target = p->children.back().get();
    mode = TDsDropMode::Below;
  } else {
    return false;
  }
  // An item cannot be dropped onto, above or below itself.
  return target != dragged;
}

bool MainTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const {
  MainTree::Item *dragged = nullptr, *target = nullptr;
  TDsDropMode mode;
  if (!DropTarget(data, row, parent, dragged, target, mode)) return false;
  // Above and Below are accepted once decoded; Onto also needs CanDropOnto on the target.
  return mode != TDsDropMode::Onto || model_.CanDropOnto(target);
}

bool MainTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) {
  MainTree::Item *dragged = nullptr, *target = nullptr;
  TDsDropMode mode;
  if (!DropTarget(data, row, parent, dragged, target, mode)) return false;
  if (mode == TDsDropMode::Onto && !model_.CanDropOnto(target)) return false;
  // The view is inside its drop handling: the rows change after it returns.
  beginResetModel();
  bool moved = model_.Move(dragged, target, mode);
  endResetModel();
  // A zero-delay timer makes listeners of moved run only after the view has left its drop
  // handling.
  if (moved) QTimer::singleShot(0, this, &MainTreeModel::moved);
  return false;
}

void MainTreeModel::Rebuild() {
  // Nothing happens between begin and end: the tree has already changed elsewhere, so the view
  // drops every index and asks again.
  beginResetModel();
  endResetModel();
}

void MainTreeModel::Refresh(const MainTree::Item* item) {
  QModelIndex i = IndexOf(item);
  // The top item and items that are not shown give an invalid index, and then no signal is sent.
  if (i.isValid()) Q_EMIT dataChanged(i, i);
}

}  // namespace designer::ui
