// A task of the task model as the subject of the task-log writers
// (forall/XmlLogs.h): its log file (named by its display name in the
// task-logs folder), its name, its section's name and its DoNotLog setting.
#pragma once

#include "engine/TaskModel.h"
#include "forall/XmlLogs.h"

namespace engine {

class TaskLogTarget : public forall::TaskLogSubject {
 public:
  // Not owned.
  explicit TaskLogTarget(const TcvqTask& task) : task_(task) {}

  WideString TaskLogFileName() const override;  // the folder is made when missing
  WideString TaskLogTaskName() const override { return task_.Name; }
  std::optional<WideString> TaskLogSectionName() const override;
  bool DoNotLog() const override { return task_.DoNotLog; }

 private:
  const TcvqTask& task_;
};

// Makes the task model's log lines (Services().AppendTaskLog) task-log
// entries; a program calls it at start-up.
void InstallTaskLogWriter();

}  // namespace engine
