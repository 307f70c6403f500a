// System functions of scripts: the system's version and standard folders,
// the computer's and user's names, services, keyboard languages, a mixer
// volume, a wake-up alarm, a file's version number, multi-string registry
// values, event-log entries and handing free memory back to the system.
//
// Each asks the Linux facility a user of this system would expect: the
// version from uname and /etc/os-release, the folders from the XDG user
// folders, services from systemctl, keyboard layouts from the X keyboard
// settings, the volume from ALSA's amixer, the wake-up alarm from rtcwake,
// event-log entries from the system log socket (the journal reads it). The
// tools run through RunTool (SystemTool.h), never through a shell.
//
// What the system has no counterpart for fails with RaiseNotOnThisSystem;
// nothing reports a success it did not have.
#pragma once

#include "classes/ClassesUnit.h"
#include "platform/Registry.h"
#include "rtl/Text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

using rtl::AnsiString;
using rtl::WideString;

// ---- version ----------------------------------------------------------------------------
// The platform code is 2, the family the scripts' checks call modern; the
// numbers are the kernel's release ("6.1.0-18-amd64" gives 6, 1, 0). There
// are no service packs, so the text is empty.
struct TSystemVersion {
  int32_t Platform = 2;
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = 0;
  AnsiString CSDVersion;
};
TSystemVersion VersionOfRelease(std::string_view kernelRelease);
// Read once, at first use, as the class library reads it at start-up.
const TSystemVersion& SystemVersion();
bool IsWinXP_UP(const TSystemVersion& version);
bool IsWinNT(int32_t platform);
// A value of an os-release file (KEY=value, the value optionally quoted as
// in a shell); empty when the key is missing.
std::string OsReleaseValue(std::string_view osRelease, std::string_view key);
// The distribution's PRETTY_NAME, else the kernel's name and release.
AnsiString WindowsVersionString();
// The distribution's VARIANT ("Server Edition" ...); empty when it names none.
AnsiString NProductTypeString();

// ---- folders and names ------------------------------------------------------------------
// Folders are given without a trailing "/", as the system's are without "\".
// The folder part of the system folder without its last separator
// ("/usr/bin" gives "/usr").
AnsiString WindowsFolderOf(std::string_view systemFolder);
// A folder of the XDG user folders file (user-dirs.dirs, lines such as
// XDG_DESKTOP_DIR="$HOME/Desktop"); fallback when the file does not set it.
std::string XdgUserDir(std::string_view userDirs, std::string_view key, std::string_view home,
                       std::string_view fallback);
AnsiString ProgramFilesFolder();
AnsiString WindowsSystemFolder();
AnsiString WindowsTempFolder();
AnsiString DesktopFolder();
AnsiString PersonalFolder();
AnsiString InternetCacheFolder();
// The computer's host name and the DNS domain it names (the part after its
// first "."), else the NIS domain; empty when there is none.
AnsiString LocalComputerName();
AnsiString LocalUserName();
AnsiString DomainName();

// ---- services -----------------------------------------------------------------------------
// The service units of a "systemctl list-units" listing (unit, load, active,
// sub state, description): names without ".service", descriptions as they
// stand.
void ParseServiceUnits(std::string_view listing, std::vector<std::string>& names,
                       std::vector<std::string>& displayNames);
// This computer's services (CompName empty or this computer's name, with or
// without a leading "\\"); another computer's cannot be reached and raises.
// A failing listing raises with systemctl's text.
void GetServicesList(classes::TStrings& srvNames, classes::TStrings& srvDisplayNames, const AnsiString& compName);

// ---- keyboard languages -------------------------------------------------------------------
// The two-letter codes the key-sending LNG group takes for X keyboard
// layouts ("us,ru" gives EN and RU): the language's code where the layout is
// named after a country, else the layout name's first two letters; sorted,
// each once.
std::vector<std::string> LanguageCodesOfLayouts(std::string_view layouts);
// The layouts of the running X session (setxkbmap -query), else the
// system's keyboard settings (/etc/default/keyboard); empty when neither
// names any.
std::string KeyboardLayouts();
void GetLocalesList(classes::TStrings& list);

// ---- volume --------------------------------------------------------------------------------
// The amixer control of a DeviceType of the mixer (0 speakers ... 8
// telephone); null outside 0..8.
const char* MixerControlOfDeviceType(int32_t deviceType);
// Sets the control to Level percent of its range (clamped to 0..100) through
// amixer. ErrStr gets the texts of the mixer calls: "Does not specified
// device type", "Mixer is not available" (no amixer), "SetControlDetails
// Error"; a card or a control that does not exist fails with ErrStr as it
// was.
bool SetVolume(int32_t deviceType, int32_t level, WideString& errStr);

// ---- wake-up --------------------------------------------------------------------------------
// The rtcwake arguments that set the real-time clock's alarm without
// suspending: WakeMode 1 takes DT as a local date and time, any other mode
// as a span of days from now (1/1440 is a minute).
std::vector<std::string> WakeUpArgs(int32_t wakeMode, double dt);
// Sets the alarm; true once it is set. The clock holds one alarm, so a later
// call replaces an earlier one; setting it needs the rights rtcwake needs.
bool DoWakeUp(int32_t wakeMode, double dt);

// ---- file version ---------------------------------------------------------------------------
// "major.minor.release.build" of the fixed version information a program
// file of the other system carries; empty for a file without one (every
// native program).
WideString GetFileVersion(std::u16string_view fileName);

// ---- registry -------------------------------------------------------------------------------
// The REG_MULTI_SZ value under Subkey of the root key, its strings joined
// with CRLF. A key that cannot be opened gives "". A missing value raises
// ERegistryException "Cannot Read MULTI_SZ Value", another type "MULTI_STRING
// expected".
AnsiString RegistryReadMULTI_SZ(platform::HKEY root, std::u16string_view subkey, std::u16string_view varName);
// The root key of a script's TRegistry object. The registry import owns that
// class, so it hands this unit the way to read it; unset, or for an object
// of another class, the call raises.
using TScriptRegistryRoot = bool (*)(classes::TObject* reg, platform::HKEY& root);
void SetScriptRegistryRoot(TScriptRegistryRoot rootOf);
// The root key of the script's object; nil raises the engine's nil-object
// error, an object the registry import does not know its invalid-cast error.
platform::HKEY RootKeyOfScriptRegistry(classes::TObject* reg);

// ---- event log ------------------------------------------------------------------------------
// Writes one entry to the system log through its socket (the journal reads
// /dev/log): EventLog is the entry's identifier, EventType (success, error,
// warning, information, audit success, audit failure) its priority, the
// category, the event ID and the strings its text. Raises when the log
// cannot be reached.
void AddNTEventEntry(const AnsiString& eventLog, uint8_t eventType, uint32_t eventCategory, uint32_t eventId,
                     const std::vector<AnsiString>& strings, const std::string& logSocket = "/dev/log");

// ---- memory release ------------------------------------------------------------------------------
// The installed physical memory in megabytes.
int64_t TotalPhysicalMemoryMB();

// Linux keeps other programs' memory to itself, so what a program can do is
// hand the free memory of its own heap back to the system. Nothing happens
// when the installed memory is not above memoryLimit megabytes or another
// release is under way. True when memory went back to the system.
bool DefragMemory(int32_t memoryLimit);

}  // namespace scriptlib
