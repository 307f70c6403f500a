/*
 * Helpers shared by the section readers and writers. The file tests convert a wide path to a
 * system path and report false when either the conversion or the system call fails. The number
 * helpers split a day number into whole and fractional parts. The per-event table of trigger
 * attributes is walked through EventFields by both directions.
 */
#include "engine/SectionXml.h"

#include "forall/FileRoutines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace engine::sectionxml {

// Any stat failure, not only a missing file, reads as false.
bool Exists(const WideString& path) {
  std::string sys;
  struct stat st;
  return forall::ToSysPath(path, sys) && ::stat(sys.c_str(), &st) == 0;
}

// True only when unlink succeeded; a missing file gives false like any other failure.
bool DeleteIfExists(const WideString& path) {
  std::string sys;
  return forall::ToSysPath(path, sys) && ::unlink(sys.c_str()) == 0;
}

// Both paths must convert. POSIX rename replaces an existing target.
bool RenameFile(const WideString& from, const WideString& to) {
  std::string sysFrom, sysTo;
  return forall::ToSysPath(from, sysFrom) && forall::ToSysPath(to, sysTo) &&
         ::rename(sysFrom.c_str(), sysTo.c_str()) == 0;
}

// Truncates toward zero: 45000.75 gives 45000 and -1.25 gives -1.
double Whole(double v) { return std::trunc(v); }
// Never negative: 45000.75 gives 0.75 and -1.25 gives 0.25.
double Fraction(double v) { return std::fabs(v - std::trunc(v)); }

namespace {

using E = TRunByEvent;
// Rows of one event kind sit together in write order. The fifth column is the read default: Method
// 1, FolderMonitorTime 30, CheckFileAccess 1, and 0 for all others. The WindowPrms row has no
// member and is handled by name. The Shutdown row stores through the LogOnOff member, the same one
// the log-on row uses.
const EvField kEventFields[] = {
    {rePStart, u"OneTime", EvKind::Flag, &E::OneTime},
    {reFileSystem, u"Method", EvKind::Int, &E::Method, 1},
    {reFileSystem, u"Folder", EvKind::TextW, &E::Folder},
    {reFileSystem, u"FolderMonitorTime", EvKind::Special, &E::FolderMonitorTime, 30},
    {reFileSystem, u"Filenames", EvKind::TextW, &E::Filenames},
    {reFileSystem, u"Subfolders", EvKind::Special, &E::Subfolders},
    {reFileSystem, u"FileSystemPrms", EvKind::Special, &E::FileSystemPrms},
    {reFileSystem, u"FileCr", EvKind::Special, &E::FileCr},
    {reFileSystem, u"FileWait", EvKind::Special, &E::FileWait},
    {reFileSystem, u"FileCh", EvKind::Special, &E::FileCh},
    {reFileSystem, u"FileDel", EvKind::Special, &E::FileDel},
    {reFileSystem, u"FileWaitTime", EvKind::Special, &E::FileWaitTime},
    {reFileSystem, u"FileWaitType", EvKind::Int, &E::FileWaitType},
    {reFileSystem, u"CheckFileAccess", EvKind::Bool, &E::CheckFileAccess, 1},
    {reWindows, u"WindowTitle", EvKind::TextW, &E::WindowTitle},
    {reWindows, u"WindowPrms", EvKind::Special, {}},
    {reWindows, u"TopLevel", EvKind::Flag, &E::TopLevel},
    {reHotkey, u"Ctrl", EvKind::Special, &E::Ctrl},
    {reHotkey, u"Alt", EvKind::Flag, &E::Alt},
    {reHotkey, u"Shift", EvKind::Flag, &E::Shift},
    {reHotkey, u"Win", EvKind::Flag, &E::Win},
    {reHotkey, u"KeyIndex", EvKind::Int, &E::KeyIndex},
    {reHotkey, u"SendToOther", EvKind::Flag, &E::SendToOther},
    {reHotkey, u"WithWind", EvKind::Flag, &E::WithWind},
    {reHotkey, u"WithCapt", EvKind::Text8, &E::WithCapt},
    {reIdle, u"IdleTime", EvKind::Int, &E::IdleTime},
    {reIdle, u"IdleKind", EvKind::Special, &E::IdleKind},
    {reNTEvent, u"EventSource", EvKind::Text8, &E::EventSource},
    {reNTEvent, u"EventType", EvKind::Text8, &E::EventType},
    {reNTEvent, u"MessageContain", EvKind::Text8, &E::MessageContain},
    {reNTEvent, u"AllEventTypes", EvKind::Flag, &E::AllEventTypes},
    {reNTEvent, u"AllMessages", EvKind::Flag, &E::AllMessages},
    {reComEvent, u"DeviceName", EvKind::Text8, &E::DeviceName},
    {reComEvent, u"BaudRate", EvKind::Int, &E::BaudRate},
    {reSockEvent, u"SocketNumber", EvKind::Text8, &E::SocketNumber},
    {reSockEvent, u"SocketAddress", EvKind::Text8, &E::SocketAddress},
    {reSockEvent, u"SocketFilter", EvKind::Special, &E::SocketFilter},
    {reSockEvent, u"SocketFromXs", EvKind::Flag, &E::SocketFromXs},
    {reKeyword, u"Keyword", EvKind::Text8, &E::Keyword},
    {reLogOnOff, u"LogOnOff", EvKind::Byte, &E::LogOnOff},
    {reLogOnOff, u"LogUser", EvKind::Text8, &E::LogUser},
    {reShutdown, u"Shutdown", EvKind::Byte, &E::LogOnOff},
    {reShutdown, u"ContinueShutdown", EvKind::Flag, &E::ContinueShutdown},
    {reDialup, u"Dialup", EvKind::Byte, &E::Dialup},
    {reDialup, u"DialupConnection", EvKind::Text8, &E::DialupConnection},
    {reHID, u"HID", EvKind::Byte, &E::HID},
    {reHID, u"HIDDevice", EvKind::Text8, &E::HIDDevice},
    {reHID, u"HIDData", EvKind::Text8, &E::HIDData},
    {reProcess, u"ProcessName", EvKind::Text8, &E::ProcessName},
    {reProcess, u"ProcessFullName", EvKind::Flag, &E::ProcessFullName},
    {reProcess, u"OnProcStart", EvKind::Flag, &E::OnProcStart},
    {reProcess, u"OnProcStop", EvKind::Flag, &E::OnProcStop},
    {reProcess, u"OnProcStartStop", EvKind::Flag, &E::OnProcStartStop},
    {reFBEvent, u"FBServerAddr", EvKind::Text8, &E::FBServerAddr},
    {reFBEvent, u"FBDatabase", EvKind::Text8, &E::FBDatabase},
    {reFBEvent, u"FBUserName", EvKind::Text8, &E::FBUserName},
    {reFBEvent, u"FBPassword", EvKind::Special, &E::FBPassword},
    {reFBEvent, u"FBRole", EvKind::Text8, &E::FBRole},
    {reFBEvent, u"FBCharset", EvKind::Text8, &E::FBCharset},
    {reFBEvent, u"FBEventName", EvKind::Text8, &E::FBEventName},
    {reFBEvent, u"FBClientLib", EvKind::Text8, &E::FBClientLib},
    {reFBEvent, u"FBAddParams", EvKind::Text8, &E::FBAddParams},
    {reFBEvent, u"FBCheckConnection", EvKind::Flag, &E::FBCheckConnection},
    {reFBEvent, u"FBCheckEach", EvKind::Int, &E::FBCheckEach},
    {reRemDrive, u"DriveType", EvKind::Byte, &E::DriveType},
};

}  // namespace

// A view over the static table, valid for the whole run of the program.
std::span<const EvField> EventFields() { return kEventFields; }

}  // namespace engine::sectionxml
