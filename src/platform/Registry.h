// Registry: the system registry as this product keeps it on Linux. Each root
// key is one hive file in the export text form (HiveFile.h) in one folder:
//
//   $CORVANTA_REGISTRY_DIR                    when set and not empty, else
//   <settings folder>/registry                 (SettingsFolder.h)
//
// with "HKEY_CURRENT_USER.reg", "HKEY_LOCAL_MACHINE.reg", "HKEY_CLASSES_ROOT.reg",
// "HKEY_USERS.reg" and "HKEY_CURRENT_CONFIG.reg". A missing file is an empty
// root. The folder is made (mode 0700) by the first write.
//
// Locks. Every write reads the hive, changes the tree and replaces the file
// (rtl::WriteFileAtomic) while holding an exclusive flock on "<root>.lock"
// beside it, so two programs writing at once never lose each other's values.
// The lock is on a separate file because a lock on the hive itself would guard
// only the old inode once the rename has replaced it; the lock file is never
// renamed or removed. It is flock, not a POSIX record lock: closing any
// descriptor of a file drops all of a process's record locks on it, and
// another unit could do that behind our back. Readers take the shared lock;
// where the lock file cannot be made (a read-only folder) they read without
// it, which is safe because a hive is only ever replaced whole.
//
// Every operation reads the hive afresh: what another program wrote is seen at
// once, and nothing is cached that could go stale.
//
// The machine root. HKEY_LOCAL_MACHINE is read-only for the product, as it is
// for a user without administrator rights: opening one of its keys with write
// access, creating a key, and every write fail with ERROR_ACCESS_DENIED and
// leave the file untouched. Installers and tests write it through
// RegistryRights::Installer.
//
// Errors. Operations answer the way the system's registry calls do: a Boolean
// result and the Windows code in LastError() (a missing key or value is
// ERROR_FILE_NOT_FOUND, a refused write ERROR_ACCESS_DENIED, a key deleted
// while open ERROR_KEY_DELETED). Two things are not answers but exceptions,
// because carrying on could lose data: a damaged hive file (ERegistryException
// naming the file and the line; it is never written over) and a hive file
// that cannot be read or written (ERegistryException with the system's text).
// The typed reads and writes raise ERegistryException with the class
// library's texts, "Failed to get data for '%s'", "Invalid data type for
// '%s'", "Failed to set data for '%s'", and CreateKey "Failed to create key %s".
//
// Names. Key paths use "\" between names; one leading "\" makes a path
// absolute (from the root), a trailing "\" is ignored. An empty name inside a
// path, or a name holding NUL, CR or LF, is ERROR_BADKEY; a name longer than
// 255 units or a path deeper than 512 keys ERROR_INVALID_PARAMETER. Value
// names holding NUL, CR or LF cannot be written (ERROR_INVALID_PARAMETER):
// the text form has no way to write them.
#pragma once

#include "platform/HiveFile.h"
#include "rtl/StringList.h"
#include "rtl/Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- root keys (the system's handle values) -----------------------------------
using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// ---- access rights ---------------------------------------------------------------
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_CREATE_LINK = 0x0020;
constexpr uint32_t DELETE = 0x00010000;
constexpr uint32_t READ_CONTROL = 0x00020000;
constexpr uint32_t WRITE_DAC = 0x00040000;
constexpr uint32_t WRITE_OWNER = 0x00080000;
constexpr uint32_t STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr uint32_t KEY_READ = 0x00020019;
constexpr uint32_t KEY_WRITE = 0x00020006;
constexpr uint32_t KEY_EXECUTE = KEY_READ;
constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;
// The rights that change something; asking for any of them on a read-only
// root is refused.
constexpr uint32_t kKeyWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                     WRITE_OWNER;


// "HKEY_CURRENT_USER" and the like; empty for a value that is no root key.
std::u16string_view RootKeyName(HKEY root);

// The hive folder, from the environment as described above (no trailing "/").
std::string RegistryFolder();

// Splits a key path (without its leading "\") into names; returns
// ERROR_SUCCESS, ERROR_BADKEY or ERROR_INVALID_PARAMETER as described above.
unsigned SplitKeyPath(std::u16string_view path, std::vector<rtl::WideString>& names);

enum class RegistryRights {
  Product,    // the machine root is read-only
  Installer,  // every root may be written
};

// One root's hive file with its lock.
class RegistryHive {
 public:
  explicit RegistryHive(HKEY root, RegistryRights rights = RegistryRights::Product);

  HKEY Root() const { return root_; }
  // False for a value that is no root key; every operation then fails.
  bool Known() const { return !name_.empty(); }
  bool Writable() const;
  std::string Path() const;
  std::string LockPath() const;

  // The tree as it is on disk, an empty root when the file does not exist;
  // read under the shared lock. A hive this process has already read and
  // that has not changed since is not parsed again: the tree is shared.
  std::shared_ptr<const RegKeyNode> Load() const;

  // Under the exclusive lock: reads the tree, calls change, and when change
  // returns ERROR_SUCCESS having set changed, replaces the file. Returns
  // change's code, or ERROR_ACCESS_DENIED without calling it when the hive is
  // not writable.
  using Change = std::function<unsigned(RegKeyNode& root, bool& changed)>;
  unsigned Update(const Change& change);

 private:
  HKEY root_;
  RegistryRights rights_;
  std::u16string_view name_;
};

// The data types TRegistry reports; every other stored type is rdUnknown.
enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The class library's registry object: a root key, at most one open key, and
// typed reads and writes of the open key's values.
class TRegistry {
 public:
  // Root HKEY_CURRENT_USER, the given access for the keys it opens.
  TRegistry() : TRegistry(KEY_ALL_ACCESS) {}
  explicit TRegistry(uint32_t access, RegistryRights rights = RegistryRights::Product);

  HKEY RootKey() const { return root_; }
  // A different root closes the open key.
  void SetRootKey(HKEY root);
  uint32_t Access() const { return access_; }
  void SetAccess(uint32_t access) { access_ = access; }
  // A handle value for the open key; 0 when none is open.
  HKEY CurrentKey() const { return currentKey_; }
  // The path of the open key as it was asked for (relative paths appended to
  // the previous one with "\"); empty when none is open.
  const rtl::WideString& CurrentPath() const { return currentPath_; }
  // The code of the last registry call this object made.
  unsigned LastError() const { return lastError_; }

  // ---- keys ------------------------------------------------------------------------
  // A key path without a leading "\" is relative to the open key, if any.
  void CloseKey();
  // Opens the key with Access(), making it (and the keys on its way) first
  // when canCreate; the opened key becomes the open key.
  bool OpenKey(std::u16string_view key, bool canCreate);
  // Opens an existing key with KEY_READ; writes through it are refused.
  bool OpenKeyReadOnly(std::u16string_view key);
  // Makes the key; raises ERegistryException "Failed to create key %s" when
  // that fails. The open key stays as it was.
  bool CreateKey(std::u16string_view key);
  // Deletes the key with everything below it, in one write.
  bool DeleteKey(std::u16string_view key);
  bool KeyExists(std::u16string_view key);
  bool HasSubKeys();
  // Replace the list's content with the open key's subkey or value names, in
  // their stored order and case (the default value's name is empty); the list
  // stays empty when no key is open.
  void GetKeyNames(rtl::TWideStringList& list);
  void GetValueNames(rtl::TWideStringList& list);
  // Copies the key, with everything below it, to a new name (both relative to
  // the open key, if any) and, with deleteOld, removes the original, all in
  // one write. Nothing happens when the old key is missing or the new name
  // already exists; a new name inside the old key is refused
  // (ERROR_INVALID_PARAMETER), since the move would copy the key into itself.
  void MoveKey(std::u16string_view oldName, std::u16string_view newName, bool deleteOld);
  // Hive files of their own loaded under, saved from or restored into a key:
  // the system reserves these to holders of the backup and restore
  // privileges, which this product never holds, so each fails with
  // ERROR_PRIVILEGE_NOT_HELD and changes nothing.
  bool LoadKey(std::u16string_view key, std::u16string_view fileName);
  bool UnLoadKey(std::u16string_view key);
  bool SaveKey(std::u16string_view key, std::u16string_view fileName);
  bool RestoreKey(std::u16string_view key, std::u16string_view fileName);
  bool ReplaceKey(std::u16string_view key, std::u16string_view fileName, std::u16string_view backUpFileName);
  // The registry of another computer by name: only this one's is reachable
  // (an empty name, or this host's name with or without leading "\\");
  // another fails with ERROR_BAD_NETPATH.
  bool RegistryConnect(std::u16string_view uncName);

  // ---- values ----------------------------------------------------------------------
  bool ValueExists(std::u16string_view name);
  bool DeleteValue(std::u16string_view name);
  TRegDataType GetDataType(std::u16string_view name);
  // The stored size in bytes (a string's includes its NUL); -1 when the
  // value cannot be read.
  int GetDataSize(std::u16string_view name);
  // The type and stored size of a value in one look-up; false, with
  // rdUnknown and 0, when it cannot be read.
  bool GetDataInfo(std::u16string_view name, TRegDataType& type, int& size);
  // What the open key holds: its subkeys and values, the longest subkey
  // and value names (UTF-16 units, without a NUL) and the longest data
  // (bytes); false, all zero, when no key is open or it cannot be read.
  struct KeyInfo {
    int NumSubKeys = 0;
    int MaxSubKeyLen = 0;
    int NumValues = 0;
    int MaxValueLen = 0;
    int MaxDataLen = 0;
  };
  bool GetKeyInfo(KeyInfo& info);

  // A missing value reads as ""; any type but REG_SZ and REG_EXPAND_SZ
  // raises "Invalid data type". The text ends at the first NUL. No
  // environment variables are expanded.
  rtl::WideString ReadString(std::u16string_view name);
  rtl::WideString ReadExpandString(std::u16string_view name);
  // REG_DWORD (shorter data is padded with zero bytes).
  int32_t ReadInteger(std::u16string_view name);
  bool ReadBool(std::u16string_view name);
  // REG_BINARY of exactly 8 bytes, a Double.
  double ReadFloat(std::u16string_view name);
  // Copies a REG_BINARY value or one of a type TRegistry does not name (such
  // as REG_QWORD or REG_MULTI_SZ) into the buffer and returns its size; 0 when
  // the value is missing; raises "Invalid data type" for another type or when
  // the buffer is too small.
  int ReadBinaryData(std::u16string_view name, void* buffer, int bufSize);
  // REG_BINARY of exactly 8 bytes, a currency amount in ten-thousandths.
  int64_t ReadCurrency(std::u16string_view name);
  // Copies the value under the new name and removes the old one, in one
  // write; nothing happens when the old value is missing or the new name is
  // taken.
  void RenameValue(std::u16string_view oldName, std::u16string_view newName);

  void WriteString(std::u16string_view name, std::u16string_view value);
  void WriteExpandString(std::u16string_view name, std::u16string_view value);
  void WriteInteger(std::u16string_view name, int32_t value);
  void WriteBool(std::u16string_view name, bool value);
  void WriteFloat(std::u16string_view name, double value);
  void WriteBinaryData(std::u16string_view name, const void* buffer, int bufSize);
  void WriteCurrency(std::u16string_view name, int64_t value);

 private:
  struct Target {
    std::vector<rtl::WideString> path;  // from the root
    bool fromOpenKey = false;
  };
  bool Fail(unsigned code);
  unsigned Resolve(std::u16string_view key, Target& target) const;
  unsigned OpenPath(const Target& target, uint32_t access, bool create);
  void ChangeKey(std::u16string_view key, const Target& target, uint32_t access);
  // The open key as the hive holds it now, when the key was opened with
  // the access asked for (0: any); root keeps the node alive. The error
  // code, or ERROR_SUCCESS with key set; the last error is left to the caller.
  unsigned ReadOpenKey(uint32_t access, std::shared_ptr<const RegKeyNode>& root, const RegKeyNode*& key) const;
  unsigned QueryValue(std::u16string_view name, RegValue& value);
  unsigned SetValue(std::u16string_view name, uint32_t type, std::string data);
  // Changes the open key's values under the hive's lock: needs KEY_SET_VALUE
  // on the open key; nameCheck is the code of the caller's name check.
  using KeyChange = std::function<unsigned(RegKeyNode& key, bool& changed)>;
  unsigned ChangeOpenKey(unsigned nameCheck, const KeyChange& change);
  void PutData(std::u16string_view name, uint32_t type, std::string data);

  HKEY root_ = HKEY_CURRENT_USER;
  uint32_t access_;
  RegistryRights rights_;
  HKEY currentKey_ = 0;
  rtl::WideString currentPath_;
  std::vector<rtl::WideString> openPath_;
  uint32_t openAccess_ = 0;
  unsigned lastError_ = 0;
};

}  // namespace platform
