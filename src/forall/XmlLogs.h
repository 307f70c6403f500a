// XML logs: the general log "Corvanta.cvlg" in the data folder, one task log
// per task, and logs at paths the callers choose. Each is an XML text file
// that grows in place: a new entry and the closing root tag are written over
// the old closing tag, so a log is never read to be extended and stays a
// well-formed document after every entry. Logging never disturbs its caller:
// an entry that cannot be written is dropped without a message, and no
// writer raises.
//
// File layout (bytes):
//   <?xml version="1.0" encoding="iso-8859-1"?>       no line break after it
//   <CorvantaLog>                                      general and file logs
//   <CorvantaTaskLog Task="t" Section="s">             task logs ("Section"
//                                                      only for a task in one)
//   entries, each "\r\n<" name { " " attr "=\"" value "\"" } "/>"
//   </CorvantaLog> (14 bytes) or </CorvantaTaskLog> (18 bytes), nothing after
//
// Entries:
//   WriteLogEntry        LogNode  DtTm Sbj Des
//   WriteLogEntryToFile  LogNode  DtTm Des
//   WriteTaskLog         LogNode  DtTm Des
//   WriteTaskLogValue    LogNd    DtTm Vl Des utf8="1"  (Vl and Des: the
//                                 UTF-8 bytes of wide texts, one character
//                                 per byte)
// "DtTm" is the local time as "%.4d-%.2d-%.2dT%.2d-%.2d-%.2d" ("-" between
// the time parts too).
//
// Text. The files are written in the encoding they declare, ISO-8859-1: an
// 8-bit text is read in the process code page, every character that
// ISO-8859-1 holds is one byte, any other becomes a character reference
// ("&#8364;"), so nothing is lost whatever the code page. In values '"', '&',
// '<' and '>' become "&quot;", "&amp;", "&lt;" and "&gt;"; tab, line feed and
// carriage return become character references (so they survive attribute
// normalisation); other control characters, which XML cannot hold, become
// "?".
//
// The tail. An existing file normally ends with its closing tag; blanks and
// line breaks after it (an editor's) are dropped. A log of ours whose end is
// torn (a writer killed mid-entry: the last entry or the closing tag cut
// short) is cut back to its last whole entry, or to its header when it has
// none, before the entry and a closing tag are written; the readers keep
// every whole entry before such an end. Any other file that lacks the tag
// (shorter than it, or not one of our logs) loses nothing: the entry and a
// closing tag are appended at the end. An empty file gets its header first.
//
// Concurrency. Writers may run on any thread and in several programs at once.
// A writer holds an exclusive flock on the file while it writes (the file
// is changed in place, never renamed, so the lock is on the file itself);
// one that finds it held waits for it up to a second, so writers that meet
// keep every entry, and loses the entry only when the holder keeps it longer
// (a hung program).
#pragma once

#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/Text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace forall {

using rtl::AnsiString;
using rtl::WideString;

// What the task writers need of a task; the task model implements it.
class TaskLogSubject {
 public:
  virtual ~TaskLogSubject() = default;
  virtual WideString TaskLogFileName() const = 0;  // full path of the task's log
  virtual WideString TaskLogTaskName() const = 0;
  virtual std::optional<WideString> TaskLogSectionName() const = 0;  // none: in no section
  virtual bool DoNotLog() const = 0;
};

// The name of the general log, in the data folder.
inline constexpr char16_t kGeneralLogName[] = u"Corvanta.cvlg";

// "&" "<" ">" and '"' replaced by "&amp;", "&lt;", "&gt;" and "&quot;".
AnsiString XmlEscape(std::string_view text);
// The entry time stamp of `time`.
WideString LogTimeStamp(rtl::TDateTime time);
// The size of an open file, or -1.
int64_t GetFileSize64(int fd);

// The writer a program installs for the core's general-log entries
// (GeneralLogHook.h): WriteLogEntry into "Corvanta.cvlg" of the data folder.
std::function<void(const WideString& subject, const WideString& description)> GeneralLogFileWriter();

// Where a log of ours with a torn end is cut: the offset just past its last
// whole entry (or past its root's start tag when no entry is whole); -1 when
// the bytes do not begin as a log whose root closes with `closing`, or no
// entry starts within `tail`. `head` is the file's start, `tail` the file
// from offset tailAt to its end (the two may overlap).
int64_t TornLogCut(std::string_view head, std::string_view tail, int64_t tailAt, std::string_view closing);
// The closing tags of the general and file logs and of the task logs.
std::string_view GeneralLogClosing();
std::string_view TaskLogClosing();

// An entry in the data folder's file `fileName` (callers: kGeneralLogName).
void WriteLogEntry(std::u16string_view fileName, std::string_view subject, std::string_view description);
void WriteLogEntryToFile(std::u16string_view path, std::string_view description);
// Nothing for an absent task or one whose DoNotLog is set.
void WriteTaskLog(std::string_view description, const TaskLogSubject* task);
void WriteTaskLogValue(std::u16string_view value, std::u16string_view description, const TaskLogSubject* task);

// The clock the writers' wait for a busy log runs on; rtl::SystemClock()
// unless a test sets another.
void SetLogWaitClock(rtl::Clock& clock);

// The task-log view of the user interface, when one is registered: after
// every task-log entry written it is asked to show the task again. Called
// on the writer's thread; the view hands the work to the main thread itself.
using TaskLogShowHook = std::function<void(const TaskLogSubject& task)>;
void SetTaskLogShowHook(TaskLogShowHook hook);

}  // namespace forall
