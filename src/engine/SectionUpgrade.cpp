/*
 * Brings action parameters, action and plug-in names and cron lines read from section files of
 * older versions up to the current form. Version strings are split into numeric parts and compared
 * part by part. UpgradeActionParams walks kRows in order and applies every row whose plug-in and
 * action match and whose version bound is not older than the file's version, so a file from an
 * early version collects the changes of every later row. Each row's function edits the action's
 * inputs through shared helpers that add a missing input or retype a numeric one as text.
 */
#include "engine/SectionUpgrade.h"

#include "forall/FuncCatalogue.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace engine {

namespace {

// Keyed by the stored action name; a name not found is already current.
const std::unordered_map<std::string, std::string>& RenamedActions() {
  static const std::unordered_map<std::string, std::string> names = {
      {"TileAllWindows", "MinimizeAllWindows"},
      {"RunnedProcessCount", "LaunchedProcessCount"},
      {"FindWindow", "FindWindows"},
      {"Record", "PlayMacro"},
      {"GetInfoCD", "GetDriveInfo"},
      {"TWSGetOrders", "TWSGetExecutions"},
      {"DateTimeMath2", "DateTimeMathD"},
      {"MathOperationsWithVar", "MathOperationWithVar"},
      {"MessageBox", "ShowMessageExt"},
  };
  return names;
}

// s must be strictly longer than tail: "X_MessageBox" matches "_MessageBox", but the bare
// "_MessageBox" does not.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Sets an input when it is missing or its text is empty.
void AddParam(TcvqAction& a, const char16_t* name, const char16_t* type, const rtl::Variant& value) {
  int at = a.InputIndex(name);
  if (at >= 0 && !ValueText(a.InputValues.Get(at)).empty()) return;
  a.SetParam(name, type, value);
}

// Acts only when the input exists and its upper-cased type equals fromType, so fromType is passed
// upper-case and an input already retyped to STRING is skipped. DOUBLE goes through FloatToStrW
// and every other type through IntToStrW of the 64-bit value, so an INTEGER 5 becomes "5" typed
// STRING. A value that fails to convert keeps its plain text.
void ToString(TcvqAction& a, const char16_t* name, const char16_t* fromType) {
  int at = a.InputIndex(name);
  if (at < 0 || rtl::WideUpperCase(a.InputTypes[size_t(at)]) != fromType) return;
  rtl::Variant v = a.InputValues.Get(at);
  WideString text;
  try {
    text = std::u16string_view(fromType) == u"DOUBLE" ? rtl::FloatToStrW(v.ToDouble()) : rtl::IntToStrW(v.ToInt64());
  } catch (const std::exception&) {
    text = ValueText(v);
  }
  a.InputValues.Put(at, rtl::Variant(text));
  a.InputTypes[size_t(at)] = u"STRING";
}

WideString InputText(const TcvqAction& a, const char16_t* name) {
  int at = a.InputIndex(name);
  return at < 0 ? WideString() : ValueText(a.InputValues.Get(at));
}

// A row applies when the file version is at most version, so a file of "1.79" gets the "1.79" rows
// and every later one, the "1.9.x" rows included.
struct Row {
  const char* version;
  const char* plugin;
  const char* action;
  void (*apply)(TcvqAction&);
};

void AddIncludeSubfolders(TcvqAction& a) { AddParam(a, u"IncludeSubfolders", u"BOOLEAN", rtl::Variant(u"True")); }
void AddSendInto(TcvqAction& a) {
  // SendInto is 0 when ProgName is missing or empty and 2 otherwise; a non-empty SendInto is kept.
  AddParam(a, u"SendInto", u"INTEGER", rtl::Variant(int32_t(InputText(a, u"ProgName").empty() ? 0 : 2)));
}
// Splits at the first dot: TaskName "Daily.Backup" becomes SectionName "Daily" and TaskName
// "Backup". Without a dot TaskName stays and SectionName is set empty. A non-empty SectionName
// means nothing changes.
void SplitTaskName(TcvqAction& a) {
  int sectionAt = a.InputIndex(u"SectionName");
  if (sectionAt >= 0 && !ValueText(a.InputValues.Get(sectionAt)).empty()) return;
  WideString taskName = InputText(a, u"TaskName");
  size_t dot = taskName.find(u'.');
  WideString section;
  if (dot != WideString::npos) {
    section = taskName.substr(0, dot);
    int taskAt = a.InputIndex(u"TaskName");
    a.InputValues.Put(taskAt, rtl::Variant(taskName.substr(dot + 1)));
  }
  a.SetParam(u"SectionName", u"STRING", rtl::Variant(section));
}

// ORDER: rows run in this order.
const Row kRows[] = {
    {"1.67", "Zip", "Backup", [](TcvqAction& a) { AddParam(a, u"CompressLevel", u"INTEGER", rtl::Variant(int32_t(3))); }},
    {"1.71", "Mail", "SendMail", [](TcvqAction& a) { AddParam(a, u"Importance", u"INTEGER", rtl::Variant(int32_t(2))); }},
    {"1.79", "FileSystem", "Synchronize", &AddIncludeSubfolders},
    {"1.79", "FileSystem", "Copy", &AddIncludeSubfolders},
    {"1.79", "FileSystem", "Move", &AddIncludeSubfolders},
    {"1.79", "FTP", "FtpSyncDownload", &AddIncludeSubfolders},
    {"1.79", "FTP", "FtpSyncUpload", &AddIncludeSubfolders},
    {"1.84", "Audio", "SetVolume", [](TcvqAction& a) { ToString(a, u"Level", u"INTEGER"); }},
    {"1.84", "Devices", "SerialPortWriteEx", [](TcvqAction& a) { ToString(a, u"PauseTime", u"LONGWORD"); }},
    {"1.84", "Dialup", "Connect", [](TcvqAction& a) { ToString(a, u"RepeatCount", u"INTEGER"); }},
    {"1.84", "FTP", "FtpSyncDownload", [](TcvqAction& a) { ToString(a, u"LastDays", u"INTEGER"); }},
    {"1.84", "ICQ", "SendICQMessage",
     [](TcvqAction& a) {
       ToString(a, u"ICQPort", u"INTEGER");
       ToString(a, u"ProxyPort", u"INTEGER");
     }},
    {"1.84", "Mail", "SendMail", [](TcvqAction& a) { ToString(a, u"FromPort", u"INTEGER"); }},
    {"1.84", "Messages", "SysLogMessage", [](TcvqAction& a) { ToString(a, u"Facility", u"INTEGER"); }},
    {"1.84", "Messages", "NTEventLogMessage", [](TcvqAction& a) { ToString(a, u"EventID", u"INTEGER"); }},
    {"1.84", "Popups", "PopupMessage", [](TcvqAction& a) { ToString(a, u"Timeout", u"INTEGER"); }},
    {"1.84", "Processes", "TerminateProcess", [](TcvqAction& a) { ToString(a, u"WaitTime", u"DOUBLE"); }},
    {"1.84", "Text", "GetSubString",
     [](TcvqAction& a) {
       ToString(a, u"StartPos", u"INTEGER");
       ToString(a, u"Count", u"INTEGER");
     }},
    {"1.84", "Window", "ScreenShot",
     [](TcvqAction& a) {
       for (const char16_t* n : {u"Left", u"Right", u"Top", u"Bottom"}) ToString(a, n, u"INTEGER");
     }},
    {"1.84", "Corvanta", "Pause",
     [](TcvqAction& a) {
       for (const char16_t* n : {u"PauseMins", u"PauseSecs", u"PauseMillisecs"}) ToString(a, n, u"INTEGER");
     }},
    {"1.84", "ZipArc", "DeleteOldBackups", [](TcvqAction& a) { ToString(a, u"LeaveLastDays", u"INTEGER"); }},
    {"1.85", "Processes", "SendKey", &AddSendInto},
    {"1.85", "Processes", "SendText", &AddSendInto},
    {"1.87", "Corvanta", "SetVariable",
     [](TcvqAction& a) {
       AddParam(a, u"Tp", u"INTEGER", rtl::Variant(int32_t(0)));
       AddParam(a, u"TpStr", u"STRING", rtl::Variant(u"String"));
     }},
    {"1.87", "WinampControl", "WinampCommand", [](TcvqAction& a) { ToString(a, u"Balance_Volume_Track", u"INTEGER"); }},
    {"1.9.0", "Messages", "NTEventLogMessage",
     [](TcvqAction& a) {
       // EventLog 1 gives "Security" and 2 gives "System"; any other number, a missing input or
       // one that does not convert gives "Application". EventLog itself is left in place.
       int at = a.InputIndex(u"EventLog");
       int32_t log = 0;
       if (at >= 0) {
         try {
           log = a.InputValues.Get(at).ToInt32();
         } catch (const std::exception&) {
           log = 0;
         }
       }
       const char16_t* text = log == 1 ? u"Security" : log == 2 ? u"System" : u"Application";
       AddParam(a, u"EventLogStr", u"STRING", rtl::Variant(text));
     }},
    {"1.9.1", "Corvanta", "EnableTask", &SplitTaskName},
    {"1.9.1", "Corvanta", "DisableTask", &SplitTaskName},
    {"1.9.1", "Corvanta", "RunTask", &SplitTaskName},
};

// The parts of a version as numbers (a part's leading digits; none reads
// as 0), in the layout CompareVersions describes.
std::vector<uint32_t> VersionParts(std::string_view v) {
  std::vector<std::string_view> texts;
  for (size_t start = 0;;) {
    size_t dot = v.find('.', start);
    texts.push_back(v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  auto number = [](std::string_view t) {
    uint32_t n = 0;
    for (char c : t) {
      if (c < '0' || c > '9') break;
      // With n capped at 100000000, n * 10 + 9 stays at most 1000000009, below 2^32.
      n = n > 100000000u ? n : n * 10 + uint32_t(c - '0');  // saturates: no version part is that long
    }
    return n;
  };
  std::vector<uint32_t> parts;
  // "1.84" gives [1, 8, 4], "1.9" gives [1, 9] and "1.10" gives [1, 1, 0]. Any other count of
  // parts reads each part whole, as in "1.9.0" giving [1, 9, 0].
  if (texts.size() == 2) {
    parts.push_back(number(texts[0]));
    for (char c : texts[1]) {
      if (c < '0' || c > '9') break;
      parts.push_back(uint32_t(c - '0'));
    }
  } else {
    for (std::string_view t : texts) parts.push_back(number(t));
  }
  return parts;
}

}  // namespace

// "1.84" against "1.9.0" compares [1, 8, 4] with [1, 9, 0]: 8 < 9 at the second part gives -1.
// "1.9" and "1.9.0" are equal, because the missing part counts as 0.
int CompareVersions(std::string_view a, std::string_view b) {
  std::vector<uint32_t> pa = VersionParts(a), pb = VersionParts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    uint32_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

AnsiString CurrentActionName(const AnsiString& stored) {
  auto it = RenamedActions().find(stored);
  return it == RenamedActions().end() ? stored : it->second;
}

AnsiString CurrentPluginName(const AnsiString& stored) {
  if (stored == "System") return "Corvanta";
  if (stored == "ICQ") return "InstantMessengers";
  // Two plug-ins were once named after their author; only the endings are
  // known.
  if (EndsWith(stored, "_MathOpersWithVar")) return "Math";
  if (EndsWith(stored, "_MessageBox")) return "Messages";
  return stored;
}

// An action without a Node is left untouched. Every matching row applies, in table order: a
// SendMail action from a "1.70" file first gets Importance 2, then has FromPort turned to text.
void UpgradeActionParams(TcvqAction& action, std::string_view fileVersion) {
  if (!action.Node) return;
  for (const Row& row : kRows)
    if (VersionAtMost(fileVersion, row.version) && action.Node->PluginName == row.plugin &&
        action.Node->ActionName == row.action)
      row.apply(action);
}

// Pieces split at every single blank, so two blanks in a row give an empty piece. Unless a piece
// is "*", each comma item of pieces 4 and 5 goes up by one: "0 30 12 * 0,6 3" becomes "0 30 12 *
// 1,7 4". Pieces past the sixth are kept.
AnsiString NormalizeOldCron(const AnsiString& line) {
  std::vector<AnsiString> pieces;
  size_t start = 0;
  for (;;) {
    size_t blank = line.find(' ', start);
    if (blank == AnsiString::npos) {
      if (start < line.size()) pieces.push_back(line.substr(start));
      break;
    }
    pieces.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  if (pieces.size() < 6) throw rtl::Exception("Invalid cron line: " + line);
  for (size_t p = 4; p <= 5; ++p) {
    if (pieces[p] == "*") continue;
    AnsiString joined;
    size_t from = 0;
    for (;;) {
      size_t comma = pieces[p].find(',', from);
      AnsiString item = pieces[p].substr(from, comma == AnsiString::npos ? AnsiString::npos : comma - from);
      int32_t value = 0;
      if (!rtl::TryStrToInt(item, value)) throw rtl::Exception("'" + item + "' is not a valid integer value");
      if (!joined.empty()) joined += ",";
      joined += rtl::IntToStr(value + 1);
      if (comma == AnsiString::npos) break;
      from = comma + 1;
    }
    pieces[p] = joined;
  }
  AnsiString out;
  // Every piece gets a leading blank, and Trim drops the one before the first piece.
  for (const auto& piece : pieces) out += " " + piece;
  return rtl::Trim(out);
}

}  // namespace engine
