// The function library's rows by family; FunctionRegistration joins them
// into the one table both registration halves read. A family's file defines
// its function here and adds it to the list in FunctionRegistration.cpp.
#pragma once

#include "scriptlib/functions/FunctionRegistration.h"
#include "scriptlib/sync/SftpFunctions.h"

#include <span>

namespace scriptlib {

// Rows whose natives are the shared base's routines.
std::span<const ScriptFunction> SharedBaseFunctions();
// Path, file-time, temporary-file and drive routines.
std::span<const ScriptFunction> FileDriveFunctions();
// Text, number, date, character-set and clipboard routines.
std::span<const ScriptFunction> TextFunctions();
// Section, task and variable lists, running and reloading tasks.
std::span<const ScriptFunction> VarTaskFunctions();
// Message and question boxes, the connection string editor.
std::span<const ScriptFunction> DialogFunctions();
// Comparing two text files, HTML to plain text.
std::span<const ScriptFunction> TextComparisonFunctions();
// Rows of the file checksums.
std::span<const ScriptFunction> ChecksumFunctions();
// Rows of the synchronisation unit's file lists and deletions.
std::span<const ScriptFunction> SyncFunctions();
// System information, folders, services, volume, wake-up, event log, memory release.
std::span<const ScriptFunction> SystemFunctions();
// Printing a file, the default printer, the printers and their descriptions.
std::span<const ScriptFunction> PrintingFunctions();
// Network drives, wake-up packets, syslog, addresses, mail and form posts.
std::span<const ScriptFunction> NetworkFunctions();
// Starting, ending and listing processes.
std::span<const ScriptFunction> ProcessFunctions();
// Windows, the mouse, screen capture, picking a window on the screen.
std::span<const ScriptFunction> WindowFunctions();
// Sending keys and bringing windows to the foreground; the log-on key combination.
std::span<const ScriptFunction> KeySendingFunctions();

}  // namespace scriptlib
