// The main tree's item model: shows MainWindowModel's tree (texts, images
// by kind) in a tree view and turns drops inside the view into the move
// rules' requests. The view never moves rows itself: an accepted move
// changes the headless tree and the model, and the view is rebuilt from it.
#pragma once

#include "designer/MainWindowModel.h"

#include <QAbstractItemModel>
#include <QIcon>

namespace designer::ui {

class MainTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit MainTreeModel(MainWindowModel& model, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  // Applies the move rules; always answers false so the view removes
  // nothing itself. An accepted move is announced by moved().
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  MainTree::Item* ItemOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const MainTree::Item* item) const;
  // Everything may have changed: the view forgets its rows.
  void Rebuild();
  // The item's text or image changed.
  void Refresh(const MainTree::Item* item);
  QIcon ImageIcon(int image) const;

 Q_SIGNALS:
  void moved();

 private:
  // Where a drop at (row, parent) lands: the target item and the mode.
  bool DropTarget(const QMimeData* data, int row, const QModelIndex& parent, MainTree::Item*& dragged,
                  MainTree::Item*& target, TDsDropMode& mode) const;

  MainWindowModel& model_;  // Not owned.
};

}  // namespace designer::ui
