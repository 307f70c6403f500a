/*
 * Keeps the process's script variables in two managers. TVarManager holds text variables under an
 * upper-cased name and a scope: 0 is local to a task execution GUID and 1 is global. Globals
 * marked StoreInFile are written to an ini file under a file lock and re-read from it, so other
 * programs see them. TObjVarManager owns object variables through their deleters and groups them
 * by name and type name. The typed getters all go through GetVarValue, which tries the local
 * variable before the global one, then convert the text and raise EConvertError naming the
 * variable.
 */
#include "forall/VarManager.h"

#include "forall/IniRetry.h"
#include "forall/ProductInfo.h"
#include "platform/FileLock.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/IniFile.h"
#include "rtl/SysUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace forall {

namespace {

constexpr char16_t kSection[] = u"Variables";
constexpr char16_t kHeaderComment[] = u";Automatically generated file. DO NOT MODIFY!!!";

// The array index is the type code, from STRING as 0 to PASSWORD as 5; VarTypeFromName and
// VarTypeToName map between the two.
const char16_t* const kVarTypeNames[] = {u"STRING", u"INTEGER", u"DOUBLE", u"BOOLEAN", u"TDATETIME", u"PASSWORD"};

// Every control character and the space count as blank.
bool IsBlank(char16_t c) { return c <= u' '; }

// Only a regular file counts; a directory of that name, or a failing stat, gives false.
bool FileExists(const WideString& name) {
  struct stat st {};
  return ::stat(rtl::Utf16ToUtf8(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The ini form holds the text as it stands.
bool IniKeyOk(const WideString& key) {
  // Reading the file would trim blanks at either end, take a leading '[' as a section header and
  // take ';' or '#' as a comment, so such keys would not read back.
  if (key.empty() || IsBlank(key.front()) || IsBlank(key.back())) return false;
  if (key.front() == u'[' || key.front() == u';' || key.front() == u'#') return false;
  for (char16_t c : key)
    if (c == u'=' || c == u'\r' || c == u'\n') return false;
  return true;
}
// A line break would start a line of its own.
bool IniValueOk(const WideString& value) {
  for (char16_t c : value)
    if (c == u'\r' || c == u'\n') return false;
  return true;
}

// Blanks around an ini value are trimmed on reading, so a value with blanks
// at an end is written between double quotes, which reading takes off again
// (as the system's own ini reader does); a value that is itself quoted is
// quoted once more so that it reads back as it was.
WideString ToIniValue(const WideString& value) {
  // For example, ` a` is written as `" a"`, and `"a"` is written as `""a""`, which FromIniValue
  // turns back into `"a"`.
  bool quoted = value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
  if (value.empty() || !(IsBlank(value.front()) || IsBlank(value.back()) || quoted)) return value;
  return u'"' + value + u'"';
}
WideString FromIniValue(const WideString& text) {
  // Only one enclosing pair is taken off, so quoting done by ToIniValue is undone exactly once.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') return text.substr(1, text.size() - 2);
  return text;
}

[[noreturn]] void RaiseConversion(const WideString& name, const std::string& message) {
  throw rtl::EConvertError("Error while conversion variable " + rtl::Utf16ToUtf8(name) + "\r\n" + message);
}

// The text converted by tryParse, or the conversion error naming the
// variable, with errorText filled with the text.
template <class T, class TryParse>
T Converted(const WideString& name, const WideString& text, std::string_view errorText, TryParse tryParse) {
  // The value-initialised v is returned only when tryParse succeeds; otherwise RaiseConversion
  // throws.
  T v{};
  if (!tryParse(text, v)) RaiseConversion(name, rtl::ErrorFmt(errorText, rtl::Utf16ToUtf8(text)));
  return v;
}

// Process-wide singletons, created by InitVarManagers and destroyed by FreeVarManagers.
std::unique_ptr<TVarManager> gVars;
std::unique_ptr<TObjVarManager> gObjVars;

}  // namespace

int32_t VarTypeFromName(std::u16string_view name) {
  // The match is exact and case-sensitive; an unknown name gives 0, the STRING code.
  for (int32_t i = 0; i < 6; ++i)
    if (name == kVarTypeNames[i]) return i;
  return 0;
}

WideString VarTypeToName(int32_t code) { return code >= 0 && code < 6 ? kVarTypeNames[code] : u""; }

// Only the ASCII letters a to z are changed; every other character is kept as it is.
WideString UpperCaseVarName(std::u16string_view name) {
  WideString r(name);
  for (char16_t& c : r)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return r;
}

// ---- TVarManager ---------------------------------------------------------------------------

TVarManager::TVarManager(WideString iniFileName, rtl::Clock& clock)
    : iniFileName_(std::move(iniFileName)), clock_(clock) {}

// The character after the name keeps the scopes apart. Global "X" gives the key "X\x01", and local
// "X" with GUID g gives "X\0g", so the two never collide in index_.
WideString TVarManager::Key(const WideString& upperName, uint8_t scope, const WideString& guid) {
  return scope == 1 ? upperName + u'\x01' : upperName + u'\0' + guid;
}

TVarItem* TVarManager::FindLocked(const WideString& upperName, uint8_t scope, const WideString& guid) {
  // Only scopes 0 and 1 are ever put in index_, so any other scope is not looked up.
  if (scope > 1) return nullptr;
  auto it = index_.find(Key(upperName, scope, guid));
  return it == index_.end() ? nullptr : it->second;
}

void TVarManager::Persist(const TVarItem& item) {
  // Held over the load, change and save: another program's change in
  // between would be lost.
  platform::FileLock fileLock;
  fileLock.LockOrRaise(platform::FileLock::LockPathFor(rtl::Utf16ToUtf8(iniFileName_)), true,
                       platform::FileLock::kDefaultWaitMs, clock_);
  // The file is loaded fresh on every save, so values written by other programs since the last
  // save are kept; only this one key changes.
  rtl::IniFile ini;
  // A new file starts with the header comment line.
  if (FileExists(iniFileName_))
    LoadIniFileRetry(ini, iniFileName_, clock_);
  else
    ini.LoadFromText(WideString(kHeaderComment) + u"\r\n");
  ini.WriteString(kSection, item.Name, ToIniValue(item.Value));
  // Values may be passwords (type "PASSWORD"): for the owner's eyes only.
  if (!SaveIniFileRetry(ini, iniFileName_, 0600, clock_))
    throw rtl::EFCreateError("Cannot create file \"" + rtl::Utf16ToUtf8(iniFileName_) + "\". " +
                             rtl::SysErrorMessage(rtl::GetLastError()));
}

// The caller must hold mutex_. The lock is recursive so that FindVariable can call this while
// holding it. The result is a copy of the item, or nullopt for a name that trims to empty.
std::optional<TVarItem> TVarManager::SetLocked(const WideString& name, const WideString& value, uint8_t scope,
                                               const WideString& guid, bool storeInFile, int32_t varType) {
  if (rtl::Trim(name).empty()) return std::nullopt;
  WideString upper = UpperCaseVarName(name);
  TVarItem* item = FindLocked(upper, scope, guid);
  // Once an item is persistent it stays persistent, even when a later call passes storeInFile
  // false.
  bool persistent = storeInFile || (item && item->StoreInFile);
  // The check runs before any item is created or changed, so a rejected name or value leaves both
  // memory and the file untouched.
  if (persistent && (!IniKeyOk(upper) || !IniValueOk(value)))
    throw rtl::EIniFileException("The variable " + rtl::Utf16ToUtf8(upper) +
                                 " can not be stored in the variables file: its name or value would change the file");
  // varType is used only when the item is new; an existing item keeps its type.
  if (!item) {
    auto fresh = std::make_unique<TVarItem>();
    fresh->Name = upper;
    fresh->IsGlobal = scope;
    fresh->TaskExecGuid = guid;
    fresh->VarType = varType;
    item = fresh.get();
    // An item of another scope (2, say) is kept but can never match.
    if (scope <= 1) index_[Key(upper, scope, guid)] = item;
    items_.push_back(std::move(fresh));
  }
  if (storeInFile) item->StoreInFile = true;
  item->Value = value;
  // The value in memory is set before Persist runs, so if saving raises, the item keeps the new
  // value.
  if (item->StoreInFile) Persist(*item);
  return *item;
}

std::optional<TVarItem> TVarManager::SetVariable(const WideString& name, const WideString& value, uint8_t scope,
                                                 const WideString& guid, bool storeInFile, int32_t varType) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return SetLocked(name, value, scope, guid, storeInFile, varType);
}

std::optional<TVarItem> TVarManager::FindVariable(const WideString& name, uint8_t scope, const WideString& guid) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WideString upper = UpperCaseVarName(name);
  TVarItem* item = FindLocked(upper, scope, guid);
  if (item) {
    // Another program may have changed a persistent global.
    if (item->IsGlobal == 1 && item->StoreInFile && FileExists(iniFileName_)) {
      rtl::IniFile ini;
      LoadIniFileRetry(ini, iniFileName_, clock_);
      // When the key has gone from the file, the value in memory stays as it was.
      if (ini.ValueExists(kSection, item->Name)) item->Value = FromIniValue(ini.ReadString(kSection, item->Name, u""));
    }
    return *item;
  }
  // A global not yet in memory is read from the file and adopted through SetLocked as a persistent
  // global, so later look-ups find it in memory.
  if (scope != 1 || !FileExists(iniFileName_)) return std::nullopt;
  rtl::IniFile ini;
  LoadIniFileRetry(ini, iniFileName_, clock_);
  if (!ini.ValueExists(kSection, name)) return std::nullopt;
  return SetLocked(name, FromIniValue(ini.ReadString(kSection, name, u"")), 1, u"", true, 0);
}

// The local variable of this GUID wins over the global one; when neither exists, the result is the
// empty text.
WideString TVarManager::GetVarValue(const WideString& name, const WideString& guid) {
  if (auto local = FindVariable(name, 0, guid)) return local->Value;
  if (auto global = FindVariable(name, 1, u"")) return global->Value;
  return u"";
}

int64_t TVarManager::GetVarValueInt(const WideString& name, const WideString& guid) {
  return Converted<int64_t>(name, GetVarValue(name, guid), rtl::SysConst::SInvalidInteger,
                            [](const WideString& t, int64_t& v) { return rtl::TryStrToInt64(t, v); });
}

double TVarManager::GetVarValueDbl(const WideString& name, const WideString& guid) {
  WideString text = GetVarValue(name, guid);
  // Both '.' and ',' become the current decimal separator, so "1.5" and "1,5" read the same in any
  // locale.
  for (char16_t& c : text)
    if (c == u'.' || c == u',') c = rtl::FormatSettings.DecimalSeparator;
  return Converted<double>(name, text, rtl::SysConst::SInvalidFloat,
                           [](const WideString& t, double& v) { return rtl::TryStrToFloat(t, v); });
}

bool TVarManager::GetVarValueBool(const WideString& name, const WideString& guid) {
  WideString text = GetVarValue(name, guid);
  // An empty or missing variable reads as false.
  if (text.empty()) return false;
  WideString word = rtl::WideLowerCase(text);
  // The first letter is upper-cased and the rest lower-cased, so "TRUE", "true" and "tRuE" all
  // become "True".
  word[0] = rtl::WideUpperCase(word.substr(0, 1))[0];
  if (word == u"True") return true;
  if (word == u"False") return false;
  double number = 0;
  // Any other text must be a number: "0" gives false and "2.5" gives true.
  if (rtl::TryStrToFloat(word, number)) return number != 0;
  RaiseConversion(name, "'" + rtl::Utf16ToUtf8(word) + "' is not a valid boolean value");
}

rtl::TDateTime TVarManager::GetVarValueDate(const WideString& name, const WideString& guid) {
  return Converted<rtl::TDateTime>(name, GetVarValue(name, guid), rtl::SysConst::SInvalidDateTime,
                                   [](const WideString& t, rtl::TDateTime& v) { return rtl::TryStrToDateTime(t, v); });
}

// ---- TObjVarManager --------------------------------------------------------------------------

namespace {
// One list holds every scope and GUID of a name and type pair; Find picks the entry within it.
WideString ObjKey(const WideString& upperName, const WideString& typeName) { return upperName + u'\0' + typeName; }
}  // namespace

TObjVarManager::~TObjVarManager() { Clear(); }

// Returns the first matching entry. For scope 1 that is any global. For scope 0 it is a local with
// this GUID, or, when anyLocal is set and the GUID is empty, the first local of any execution.
std::vector<std::unique_ptr<TObjVarItem>>::iterator TObjVarManager::Find(const WideString& upperName,
                                                                          const WideString& typeName,
                                                                          const WideString& guid, uint8_t scope,
                                                                          bool anyLocal) {
  // operator[] inserts an empty list for an unknown key. Callers index the same key, so the end()
  // they compare against belongs to this list.
  auto& list = items_[ObjKey(upperName, typeName)];
  for (auto it = list.begin(); it != list.end(); ++it) {
    const TObjVarItem& item = **it;
    if (scope == 1 && item.IsGlobal == 1) return it;
    if (scope == 0 && item.IsGlobal == 0 && (item.TaskExecGuid == guid || (anyLocal && guid.empty()))) return it;
  }
  return list.end();
}

bool TObjVarManager::AddObject(const WideString& name, const WideString& typeName, WideString& errorText,
                               const WideString& guid, uint8_t scope, TOwnedObject& obj) {
  std::lock_guard<std::mutex> lock(mutex_);
  WideString upper = UpperCaseVarName(name);
  auto& list = items_[ObjKey(upper, typeName)];
  // With anyLocal false, a local counts as a duplicate only when it has the same GUID.
  if (Find(upper, typeName, guid, scope, false) != list.end()) {
    errorText = u"Variable " + upper + u" of type " + typeName + u" already exists, can not create it again";
    return false;
  }
  auto item = std::make_unique<TObjVarItem>();
  item->Name = upper;
  item->TypeName = typeName;
  // A failing destructor must not end the program from inside a reset.
  auto free = obj.get_deleter();
  // release leaves the caller's obj empty, so the item becomes the only owner; the wrapper keeps
  // the original deleter.
  item->Obj = TOwnedObject(obj.release(), [free](void* p) {
    try {
      // A null deleter frees nothing.
      if (free) free(p);
    } catch (...) {
    }
  });
  item->IsGlobal = scope;
  item->TaskExecGuid = guid;
  list.push_back(std::move(item));
  return true;
}

void* TObjVarManager::FindObject(const WideString& name, const WideString& typeName, const WideString& guid,
                                 uint8_t scope) {
  std::lock_guard<std::mutex> lock(mutex_);
  WideString upper = UpperCaseVarName(name);
  auto it = Find(upper, typeName, guid, scope, true);
  return it == items_[ObjKey(upper, typeName)].end() ? nullptr : (*it)->Obj.get();
}

void* TObjVarManager::GetObVarValue(const WideString& name, const WideString& typeName, const WideString& guid) {
  // The local object of this GUID wins over the global one.
  if (void* local = FindObject(name, typeName, guid, 0)) return local;
  return FindObject(name, typeName, guid, 1);
}

void TObjVarManager::RemoveObject(const WideString& name, const WideString& typeName, const WideString& guid,
                                  uint8_t scope) {
  std::unique_ptr<TObjVarItem> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    WideString upper = UpperCaseVarName(name);
    auto& list = items_[ObjKey(upper, typeName)];
    auto it = Find(upper, typeName, guid, scope, true);
    if (it == list.end()) return;
    // The item is moved out and erased while the lock is held; it is destroyed only after the lock
    // is released.
    removed = std::move(*it);
    list.erase(it);
  }
  // Freed outside the lock: an object's destructor may well use the manager.
  removed.reset();
}

void TObjVarManager::Clear() {
  // The whole map is swapped out under the lock and destroyed after it is released. As in
  // RemoveObject, objects' destructors therefore run without the mutex held.
  std::unordered_map<WideString, std::vector<std::unique_ptr<TObjVarItem>>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.swap(items_);
  }
  all.clear();
}

// ---- the process's managers -------------------------------------------------------------------

void InitVarManagers() {
  // The variables file is Variables.ini in GetOwnDir(); a manager that already exists is kept.
  if (!gVars) gVars = std::make_unique<TVarManager>(GetOwnDir() + u"Variables.ini");
  if (!gObjVars) gObjVars = std::make_unique<TObjVarManager>();
}

void FreeVarManagers() {
  // The object manager is freed before the variable manager.
  gObjVars.reset();
  gVars.reset();
}

// The manager is created on first use if InitVarManagers has not run yet.
TVarManager& VarManager() {
  if (!gVars) InitVarManagers();
  return *gVars;
}

TObjVarManager& ObjVarManager() {
  if (!gObjVars) InitVarManagers();
  return *gObjVars;
}

}  // namespace forall
