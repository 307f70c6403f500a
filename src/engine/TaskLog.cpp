// The task model's side of the task-log writers.
#include "engine/TaskLog.h"

#include "rtl/Text.h"

namespace engine {

WideString TaskLogTarget::TaskLogFileName() const { return task_.LogFileName(false, true); }

std::optional<WideString> TaskLogTarget::TaskLogSectionName() const {
  if (const TcvqSection* section = task_.Section()) return section->Name;
  return std::nullopt;
}

// Replaces the AppendTaskLog hook that DefaultTaskServices installs. Each line is converted to
// ANSI and written through a TaskLogTarget made for that one call.
void InstallTaskLogWriter() {
  Services().AppendTaskLog = [](const TcvqTask& task, const WideString& line) {
    TaskLogTarget target(task);
    forall::WriteTaskLog(rtl::WideToAnsi(line), &target);
  };
}

}  // namespace engine
