// The script routines that list the installation's sections, tasks and
// variables, give a task's hash, start a task through the user-interface
// program and ask the product's programs to reload their tasks.
//
// When the product's own programs run scripts, their main window holds the
// loaded section list and their task window the task being edited; the
// routines read those through ProductWindows(). Nothing in this program
// makes those windows, so the references stay empty here, and the routines
// then load what they need from the section files themselves.
#pragma once

#include "engine/TaskModel.h"
#include "rtl/Clock.h"
#include "rtl/StringList.h"
#include "rtl/Text.h"

#include <functional>
#include <cstdint>
#include <memory>

namespace scriptlib {

using rtl::AnsiString;
using rtl::WideString;

// What the process's windows hold; empty when there are none.
struct ProductWindowRefs {
  engine::TcvqSectionList* mainSections = nullptr;  // the main window's loaded sections
  engine::TcvqTask* editedTask = nullptr;           // the task window's task
  WideString currentSection, currentTask;           // set by a task runner, cleared at shut-down
};
ProductWindowRefs& ProductWindows();

// The section list the routines read: the main window's when it holds one
// (then `owned` stays empty), else a new one that the caller owns through
// `owned`, loaded with every section file of the sections folder when load
// is set.
engine::TcvqSectionList& ScriptSectionList(bool load, std::unique_ptr<engine::TcvqSectionList>& owned,
                                           const WideString& sectionsDir);

// Parallel lists: section name, task name, task hash as decimal text.
void GetTasksList(const engine::TcvqSectionList& list, rtl::TWideStringList& sections, rtl::TWideStringList& tasks,
                  rtl::TWideStringList& hashes);
void GetSectionsList(const engine::TcvqSectionList& list, rtl::TWideStringList& sections);
// The tasks of one section (an empty name is "TASKS"), found without regard
// to case; nothing when there is no such section.
void GetTasksFromSection(const engine::TcvqSectionList& list, const WideString& sectionName,
                         rtl::TWideStringList& tasks, rtl::TWideStringList& hashes);
// The hash of the task of that name in the section file of that name (or its
// backup), 0 when either is missing or a name is empty. A section name that
// is not a plain file name (a separator or a wildcard in it) names no
// section file, so it gives 0 too.
int32_t GetTaskHash(const WideString& sectionsDir, const WideString& sectionName, const WideString& taskName);

// The variables a script of the current task can expect, each name once per
// scope (the item's object: 0 task-local, 1 global), appended to `names`:
// the current task's input fields, its task-local "SetVariable" actions,
// then the global ones of every loaded task. Without a current task nothing
// is added.
void GetVarsList(const engine::TcvqTask* current, const engine::TcvqSectionList* loaded,
                 rtl::TWideStringList& names);

// Asks the program's user-interface messenger to run the task (code 16,
// Param1 the hash). With doWait the text names a new session event and the
// call waits until the user-interface program signals it; it does not wait
// when the message reached no listener, since nobody would ever answer.
// The wait has no time limit, but ends with an error when the messenger no
// longer listens (the user-interface program ended without answering) or
// `stopRequested` says so (the script was asked to stop).
// Raises EOSError with the system's text when the event cannot be made.
void RunTask(int32_t taskHash, bool doWait, rtl::Clock& clock = rtl::SystemClock(),
             const std::function<bool()>& stopRequested = {});
// Code 2 and 23 to the user-interface programs, then code 2 to the service.
void ReloadTasks();

}  // namespace scriptlib
