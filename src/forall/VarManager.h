// VarManager: the process-wide stores of named variables that outlive one
// action. TVarManager holds task-local variables (one run of a task, by its
// task execution GUID) and global ones, optionally persistent in
// "Variables.ini" of the data folder; TObjVarManager holds live objects that
// scripts park under a name and a type name.
//
// Names are upper-cased, ASCII letters only, directly on the UTF-16 text (so
// other letters keep their case whatever the 8-bit code page); type names
// and GUIDs compare exactly. Look-ups go through a hash index, never a scan
// of the list.
//
// Match rule for (name N, scope S, GUID G): the item's name is N and either
// S is 1 and the item is global, or S is 0, the item is local and its GUID
// is G. The object manager's look-ups and removals also let an empty G match
// any local item (of that name and type); its creation check does not.
//
// Variables.ini: section "Variables", key = the upper-cased name, value =
// the text, written by rtl::IniFile (atomically replaced). Every
// load-change-save holds an exclusive flock on "Variables.ini.lock" beside
// it (a file never replaced), so two programs changing variables at once
// never lose each other's values, and the in-process lock for the whole
// operation. A name that the ini form cannot hold as it stands (a line
// break, "=", a leading "[", ";" or "#", leading or trailing blanks) or a
// value with a line break is refused with EIniFileException before anything changes: written anyway,
// it would add or hide other keys and sections.
#pragma once

#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace forall {

using rtl::WideString;

// "STRING" 0, "INTEGER" 1, "DOUBLE" 2, "BOOLEAN" 3, "TDATETIME" 4,
// "PASSWORD" 5; exact names, any other gives 0; a code outside 0..5 gives "".
int32_t VarTypeFromName(std::u16string_view name);
WideString VarTypeToName(int32_t code);

struct TVarItem {
  WideString Name;  // upper-cased
  WideString Value;
  uint8_t IsGlobal = 0;
  WideString TaskExecGuid;
  bool StoreInFile = false;
  int32_t VarType = 0;
};

class TVarManager {
 public:
  explicit TVarManager(WideString iniFileName, rtl::Clock& clock = rtl::SystemClock());

  // None (and nothing done) for a name that is blank after trimming.
  // Returns a copy of the item as it stands after the change.
  std::optional<TVarItem> SetVariable(const WideString& name, const WideString& value, uint8_t scope,
                                      const WideString& guid, bool storeInFile, int32_t varType);
  std::optional<TVarItem> FindVariable(const WideString& name, uint8_t scope, const WideString& guid);

  // The script getters: the run's local item first, else the global one,
  // else "". The typed ones raise rtl::EConvertError "Error while conversion
  // variable <name>\r\n<message>" when the text does not convert.
  WideString GetVarValue(const WideString& name, const WideString& guid);
  int64_t GetVarValueInt(const WideString& name, const WideString& guid);
  double GetVarValueDbl(const WideString& name, const WideString& guid);
  bool GetVarValueBool(const WideString& name, const WideString& guid);
  rtl::TDateTime GetVarValueDate(const WideString& name, const WideString& guid);

  const WideString& IniFileName() const { return iniFileName_; }

 private:
  static WideString Key(const WideString& upperName, uint8_t scope, const WideString& guid);
  TVarItem* FindLocked(const WideString& upperName, uint8_t scope, const WideString& guid);
  std::optional<TVarItem> SetLocked(const WideString& name, const WideString& value, uint8_t scope,
                                    const WideString& guid, bool storeInFile, int32_t varType);
  void Persist(const TVarItem& item);

  WideString iniFileName_;
  rtl::Clock& clock_;
  std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<TVarItem>> items_;
  std::unordered_map<WideString, TVarItem*> index_;
};

// An object parked by a script; the deleter frees it (its failures are
// ignored).
using TOwnedObject = std::unique_ptr<void, std::function<void(void*)>>;

struct TObjVarItem {
  WideString Name;  // upper-cased
  WideString TypeName;
  TOwnedObject Obj;
  uint8_t IsGlobal = 0;
  WideString TaskExecGuid;
};

class TObjVarManager {
 public:
  ~TObjVarManager();

  // Adds the object, which the manager then owns; when an item of that name
  // and type matches already, sets errorText to "Variable <NAME> of type
  // <type> already exists, can not create it again", leaves the object with
  // the caller and returns false.
  bool AddObject(const WideString& name, const WideString& typeName, WideString& errorText, const WideString& guid,
                 uint8_t scope, TOwnedObject& obj);
  // The object or nullptr.
  void* FindObject(const WideString& name, const WideString& typeName, const WideString& guid, uint8_t scope);
  // The script getter: the local item first (empty GUID: any local item),
  // else the global one.
  void* GetObVarValue(const WideString& name, const WideString& typeName, const WideString& guid);
  // Removes the first matching item and frees its object.
  void RemoveObject(const WideString& name, const WideString& typeName, const WideString& guid, uint8_t scope);
  // Frees every object it holds.
  void Clear();

 private:
  std::vector<std::unique_ptr<TObjVarItem>>::iterator Find(const WideString& upperName, const WideString& typeName,
                                                           const WideString& guid, uint8_t scope, bool anyLocal);
  std::mutex mutex_;
  // Items by name and type (the key), in the order they were added.
  std::unordered_map<WideString, std::vector<std::unique_ptr<TObjVarItem>>> items_;
};

// ASCII-only upper case straight on the wide text.
WideString UpperCaseVarName(std::u16string_view name);

// The process's managers, made by InitVarManagers at start-up (the
// variables file in GetOwnDir) and freed by FreeVarManagers at shut-down.
void InitVarManagers();
void FreeVarManagers();
TVarManager& VarManager();
TObjVarManager& ObjVarManager();

}  // namespace forall
