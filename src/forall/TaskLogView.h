// The reading side of task logs: a task's log turned into the rows that the
// user interface's task-log view shows, without any widget. The view keeps
// the rows of the task it shows; the user interface installs a display hook
// to draw them and registers the view's ShowTaskLog as the writers' show hook
// (XmlLogs.h), handing it to the main thread.
//
// Rows. Every child element of the log's root is one row, in file order:
//   time   "DtTm", or in older logs "Dt" and "Tm" joined by a blank
//   text   "Des"
//   value  "Vl" of a "LogNd" element
// An "LNd" element is no row itself: its children become rows under the
// row before it, read the same way. Where "utf8" is "1", "Vl" and "Des" hold
// UTF-8 bytes one per character and are decoded.
// Images: a "LogNd" row and every row under an "LNd" take the image of the
// action type named by their text (1 for an unknown type); other rows 5 when
// the text contains "Finish", 4 when it is "Start", else 0.
#pragma once

#include "forall/XmlLogs.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace forall {

struct TaskLogRow {
  WideString time;
  WideString text;
  WideString value;
  int image = 0;
  std::vector<TaskLogRow> children;
};

class TaskLogView {
 public:
  // The image of an action type by name, from the action-type registry;
  // none for a type it does not know.
  using ActionImageLookup = std::function<std::optional<int>(std::u16string_view actionTypeName)>;
  // Called after the rows changed: from `firstNewRow` on they are new (0:
  // rebuilt).
  using DisplayHook = std::function<void(const TaskLogView& view, size_t firstNewRow)>;

  void SetActionImageLookup(ActionImageLookup lookup) { imageLookup_ = std::move(lookup); }
  void SetDisplayHook(DisplayHook hook) { display_ = std::move(hook); }

  // 1 when the registry is absent or does not know the type.
  int GetActionImageIndex(std::u16string_view actionTypeName) const;

  // Loads the task's log. Shown again with the first row's time unchanged,
  // only the rows beyond those already shown are added; otherwise the rows
  // are rebuilt. A log that cannot be read shows no rows.
  void ShowTaskLog(const TaskLogSubject& task);
  const std::vector<TaskLogRow>& Rows() const { return rows_; }

 private:
  bool Read(const WideString& fileName, std::vector<TaskLogRow>& rows) const;

  ActionImageLookup imageLookup_;
  DisplayHook display_;
  WideString shownFile_;
  std::vector<TaskLogRow> rows_;
};

}  // namespace forall
