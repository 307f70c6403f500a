// Check: with the shared base's services a task writes its log lines into
// the task-logs folder under its display name, with its own and its
// section's name in the header (none for a task in no section), and writes
// nothing when DoNotLog is set.
#include "engine/TaskModel.h"

#include "rtl/AtomicFile.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

using namespace engine;

TEST(TaskLog, TheModelsLinesBecomeTaskLogEntries) {
  // An empty registry: the data folder is the program's own folder, whose
  // task-logs folder is removed again when this test made it.
  const auto registry = std::filesystem::temp_directory_path() / ("cv_tasklog_reg_" + std::to_string(::getpid()));
  ScopedEnv noProfiles("CORVANTA_REGISTRY_DIR", registry.string());
  TcvqSectionList list;
  TcvqSection& section = list.AddSection(false);
  section.Name = u"Night & Day";
  TcvqTask& task = section.AddTask(false);
  task.SetName(u"Backup");
  TcvqTask loose(nullptr);
  loose.SetName(u"Loose");
  const std::filesystem::path folder =
      std::filesystem::path(rtl::Utf16ToUtf8(task.LogFileName(false, false))).parent_path();
  const bool hadFolder = std::filesystem::exists(folder);

  const TaskServices saved = Services();
  Services() = DefaultTaskServices();
  const std::string file = rtl::Utf16ToUtf8(task.LogFileName(false, false));
  std::filesystem::remove(file);
  task.DoNotLog = true;
  Services().AppendTaskLog(task, u"quiet");
  EXPECT_FALSE(std::filesystem::exists(file));
  task.DoNotLog = false;
  Services().AppendTaskLog(task, u"StopTask - Exit: done");
  const std::string bytes = rtl::ReadFileBytes(file);
  EXPECT_EQ(bytes.find("<CorvantaTaskLog Task=\"Backup\" Section=\"Night &amp; Day\">"), 43u) << bytes;
  EXPECT_NE(bytes.find("Des=\"StopTask - Exit: done\"/></CorvantaTaskLog>"), std::string::npos) << bytes;
  std::filesystem::remove(file);
  // A task in no section: no "Section" in the header.
  Services().AppendTaskLog(loose, u"alone");
  const std::string looseFile = rtl::Utf16ToUtf8(loose.LogFileName(false, false));
  EXPECT_EQ(rtl::ReadFileBytes(looseFile).find("<CorvantaTaskLog Task=\"Loose\">"), 43u);
  std::filesystem::remove(looseFile);
  if (!hadFolder) std::filesystem::remove(folder);
  std::filesystem::remove_all(registry);
  Services() = saved;
}
