// "Select actions tree path": picks a pattern's place in the actions tree.
// The tree below the root "Action nodes" is copied in and fully expanded;
// "OK" closes only when a node is chosen.
#pragma once

#include "designer/DsClasses.h"

#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;

namespace designer::ui {

class TfrmSelPath : public QDialog {
  Q_OBJECT
 public:
  TfrmSelPath(const TDsAT& root, QWidget* parent = nullptr);

  QTreeWidget* Tree() const { return tree_; }
  // The names from the top-level node down to the chosen one joined by
  // "|"; empty when none is chosen.
  std::string GetPath() const;
  void OkClicked();

 private:
  QTreeWidgetItem* ChosenItem() const;

  QTreeWidget* tree_;
};

}  // namespace designer::ui
