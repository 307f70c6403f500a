/*
 * Keeps each root key's registry as one text file in the registry folder, guarded by a companion
 * lock file: RegistryHive::Load reads and parses it under a shared lock and caches the tree per
 * path in ParsedHives, while RegistryHive::Update rereads, changes and atomically rewrites it
 * under an exclusive lock. TRegistry adds key handles on top: it resolves relative or absolute key
 * paths against the open key's path, checks the access the key was opened with, reads through Load
 * on every call so other processes' writes show, and writes through Update callbacks that report
 * whether anything changed.
 */
#include "platform/Registry.h"

#include "platform/FileLock.h"
#include "platform/SettingsFolder.h"

#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace platform {

using rtl::ERROR_BADKEY;
using rtl::ERROR_KEY_DELETED;
using rtl::ERROR_MORE_DATA;

using rtl::WideString;

// ---- names, folder, messages ------------------------------------------------------

std::u16string_view RootKeyName(HKEY root) {
  // The name also names the hive's files, such as HKEY_CURRENT_USER.reg and
  // HKEY_CURRENT_USER.lock; any other handle gets an empty name.
  switch (root) {
    case HKEY_CLASSES_ROOT: return u"HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return u"HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return u"HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return u"HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return u"HKEY_CURRENT_CONFIG";
    default: return {};
  }
}

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string StripTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string RegistryFolder() {
  std::string dir = EnvOrEmpty("CORVANTA_REGISTRY_DIR");
  // A set CORVANTA_REGISTRY_DIR replaces the settings-based folder; trailing slashes are cut so
  // "/x/reg/" and "/x/reg" give the same hive paths, while "/" stays "/".
  if (!dir.empty()) return StripTrailingSlashes(dir);
  return SettingsFolder() + "/registry";
}

unsigned SplitKeyPath(std::u16string_view path, std::vector<WideString>& names) {
  names.clear();
  // Only one trailing backslash is dropped: "A\B\" splits into A and B, and an empty path gives no
  // names, which callers treat as the base key.
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return rtl::ERROR_SUCCESS;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    std::u16string_view name = path.substr(start, end == std::u16string_view::npos ? end : end - start);
    // Length is checked before validity, so an overlong name reports ERROR_INVALID_PARAMETER even
    // when it would also fail ValidKeyName.
    if (name.size() > kMaxKeyNameLength) return rtl::ERROR_INVALID_PARAMETER;
    if (!ValidKeyName(name)) return ERROR_BADKEY;
    names.emplace_back(name);
    // The count is checked after adding, so a path of exactly kMaxKeyDepth names passes and one
    // more fails.
    if (names.size() > kMaxKeyDepth) return rtl::ERROR_INVALID_PARAMETER;
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return rtl::ERROR_SUCCESS;
}

// ---- RegistryHive ----------------------------------------------------------------------

namespace {

// The hive's lock file (FileLock.h) for the lock's lifetime. Exclusive:
// failure raises. Shared: when the lock cannot be had the hive is read
// unlocked.
class HiveLock {
 public:
  HiveLock(const std::string& path, bool exclusive) {
    int err = lock_.Lock(path, exclusive);
    if (err != 0 && exclusive) throw ERegistryException(FileLock::ErrorText(path, err));
  }

 private:
  FileLock lock_;
};

void MakeFolder(const std::string& dir) {
  struct stat st {};
  // An existing folder returns here, so its mode is only set when this call makes it; a path that
  // exists as a plain file goes on to create_directories, which reports an error.
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories also makes missing parents; only the last folder is then set to 0700.
  if (ec)
    throw ERegistryException("Registry folder \"" + dir + "\" cannot be created. " +
                             rtl::SysErrorMessage(rtl::ErrnoToWinError(ec.value())));
  // The hives are the user's settings; nobody else needs to read them.
  ::chmod(dir.c_str(), 0700);
}

[[noreturn]] void RaiseUnreadable(const std::string& path, const std::string& why) {
  throw ERegistryException("Registry hive \"" + path + "\" cannot be read. " + why);
}

// False when the file is missing; any other failure raises.
bool StatHive(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0) return true;
  // Only ENOENT means "no hive yet"; any other failure, such as a folder that may not be searched,
  // raises, so a hive is never taken as empty because it could not be checked.
  if (errno != ENOENT) RaiseUnreadable(path, rtl::SysErrorMessage(rtl::ErrnoToWinError(errno)));
  return false;
}

std::string ReadHiveBytes(const std::string& path) {
  try {
    // Any rtl::Exception from reading becomes an ERegistryException naming the hive;
    // RaiseUnreadable never returns, so no return is needed after it.
    return rtl::ReadFileBytes(path);
  } catch (const rtl::Exception& e) {
    RaiseUnreadable(path, e.MessageUtf8());
  }
}

std::unique_ptr<RegKeyNode> ReadHive(const std::string& path, std::u16string_view rootName) {
  struct stat st {};
  // A missing file yields an empty tree named after the root, from which Update can build a new
  // hive.
  if (!StatHive(path, st)) return std::make_unique<RegKeyNode>(WideString(rootName));
  return ParseHive(ReadHiveBytes(path), rootName, path);
}

// ---- the parsed hives of this process ----------------------------------------------------
//
// A hive file is only ever replaced by a rename, so a file with the same
// device, inode, size and times as when it was parsed holds the same bytes,
// with one exception: file times advance in coarse steps, so a file written
// within a moment of being read may be replaced by another of the same size,
// time and (reused) inode. While the file's time is that close to when it was
// read, its bytes are compared as well: far cheaper than parsing them.

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// One cache entry: the file's stat identity when it was parsed, the parsed tree shared with
// callers, and, while the file's times are recent, its bytes for a direct comparison.
struct ParsedHive {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  time_t checkedAt = 0;  // wall-clock second the bytes were last known to match
  std::string bytes;     // kept while the file's time is too recent to trust
  std::shared_ptr<const RegKeyNode> tree;

  bool SameFile(const struct stat& st) const {
    // All five fields must match, times to the nanosecond; any difference makes Find miss and the
    // file is parsed again.
    return st.st_dev == dev && st.st_ino == ino && st.st_size == size && st.st_mtim == mtime && st.st_ctim == ctime;
  }
  // Seconds of margin for coarse file times and clock steps.
  static constexpr time_t kRacyWindow = 2;
  // Example: mtime 100 s and checkedAt 102 gives 102 >= 102, so racy; once a check at 103
  // succeeds, the entry is trusted on its stat alone.
  bool Racy() const { return mtime.tv_sec + kRacyWindow >= checkedAt || ctime.tv_sec + kRacyWindow >= checkedAt; }
};

class ParsedHives {
 public:
  // One cache per process, made on first use; a function-local static is initialised once even
  // when threads race to it.
  static ParsedHives& Instance() {
    static ParsedHives hives;
    return hives;
  }

  // The tree for the file at path whose stat is st, if still known.
  std::shared_ptr<const RegKeyNode> Find(const std::string& path, const struct stat& st) {
    std::unique_lock lock(mutex_);
    auto it = hives_.find(path);
    if (it == hives_.end() || !it->second.SameFile(st)) return nullptr;
    ParsedHive& h = it->second;
    // Old enough times let the stat alone decide; the kept bytes are freed because no later check
    // needs them.
    if (!h.Racy()) {
      h.bytes = std::string();
      return h.tree;
    }
    // Tree and bytes are copied out so the file can be read without holding the mutex, which would
    // stall every other lookup during disk reads.
    std::shared_ptr<const RegKeyNode> tree = h.tree;
    std::string known = h.bytes;
    lock.unlock();
    // now is taken before the read, so a change made during the read still lies inside the racy
    // window at the next check.
    time_t now = ::time(nullptr);
    // Different bytes mean the file was replaced unseen; nullptr makes the caller read and parse
    // it again.
    if (ReadHiveBytes(path) != known) return nullptr;
    lock.lock();
    it = hives_.find(path);
    // The entry may have been replaced or forgotten while unlocked, so checkedAt only moves when
    // it still holds the verified tree; that tree is returned either way, having just matched the
    // file.
    if (it != hives_.end() && it->second.tree == tree) it->second.checkedAt = now;
    return tree;
  }

  void Remember(const std::string& path, const struct stat& st, time_t readAt, std::string bytes,
                std::shared_ptr<const RegKeyNode> tree) {
    ParsedHive h;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    h.size = st.st_size;
    h.mtime = st.st_mtim;
    h.ctime = st.st_ctim;
    h.checkedAt = readAt;
    h.tree = std::move(tree);
    // Bytes are kept only while the times are racy, so an entry for an older file holds just its
    // tree.
    if (h.Racy()) h.bytes = std::move(bytes);
    std::lock_guard lock(mutex_);
    hives_[path] = std::move(h);
  }

  void Forget(const std::string& path) {
    // Used when the file is gone or its write failed, so no tree outlives the file it came from.
    std::lock_guard lock(mutex_);
    hives_.erase(path);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, ParsedHive> hives_;
};

}  // namespace

RegistryHive::RegistryHive(HKEY root, RegistryRights rights)
    : root_(root), rights_(rights), name_(RootKeyName(root)) {}

bool RegistryHive::Writable() const {
  // HKEY_LOCAL_MACHINE is writable only with Installer rights; other known roots need no
  // particular rights.
  return Known() && (root_ != HKEY_LOCAL_MACHINE || rights_ == RegistryRights::Installer);
}

// The file is named after the root, e.g. "<folder>/HKEY_CURRENT_USER.reg", and LockPath gives the
// matching ".lock" beside it.
std::string RegistryHive::Path() const { return RegistryFolder() + "/" + rtl::Utf16ToUtf8(name_) + ".reg"; }

std::string RegistryHive::LockPath() const { return RegistryFolder() + "/" + rtl::Utf16ToUtf8(name_) + ".lock"; }

std::shared_ptr<const RegKeyNode> RegistryHive::Load() const {
  // An unknown root reads as an empty, unnamed tree without touching any file.
  if (!Known()) return std::make_unique<RegKeyNode>(WideString());
  std::string path = Path();
  struct stat st {};
  // Without the folder there is nothing to read; the lock is not even tried, so reading never
  // needs the folder to exist.
  if (::stat(RegistryFolder().c_str(), &st) != 0) return std::make_unique<RegKeyNode>(WideString(name_));
  // The shared lock makes this stat and read wait while an Update holds the exclusive lock.
  HiveLock lock(LockPath(), false);
  ParsedHives& hives = ParsedHives::Instance();
  if (!StatHive(path, st)) {
    // A vanished hive drops its entry, so a later file that reuses the inode cannot match the old
    // tree.
    hives.Forget(path);
    return std::make_unique<RegKeyNode>(WideString(name_));
  }
  // On a miss the file is read and parsed afresh, and the result is shared by later Loads until
  // the file changes.
  if (auto tree = hives.Find(path, st)) return tree;
  // Times are taken before the read, so a change during it counts as recent.
  time_t readAt = ::time(nullptr);
  std::string bytes = ReadHiveBytes(path);
  std::shared_ptr<const RegKeyNode> tree = ParseHive(bytes, name_, path);
  // Remember keeps the stat taken before the read; if the file was replaced in between, the next
  // Find's stat differs and the file is parsed again.
  hives.Remember(path, st, readAt, std::move(bytes), tree);
  return tree;
}

unsigned RegistryHive::Update(const Change& change) {
  // Checked before anything is made, so a root that may not be written never gets a folder or lock
  // file from this call.
  if (!Writable()) return rtl::ERROR_ACCESS_DENIED;
  MakeFolder(RegistryFolder());
  std::string path = Path();
  // Under the exclusive lock the hive is read from the file, not the cache, so the change applies
  // to the latest content and to a private, mutable tree.
  HiveLock lock(LockPath(), true);
  std::unique_ptr<RegKeyNode> root = ReadHive(path, name_);
  bool changed = false;
  // The callback edits the tree and sets changed; an error code, or no change, returns here with
  // the file untouched.
  unsigned code = change(*root, changed);
  if (code != rtl::ERROR_SUCCESS || !changed) return code;
  ParsedHives& hives = ParsedHives::Instance();
  std::string bytes = FormatHive(*root);
  // Taken before writing, so the new entry's racy window covers the write itself.
  time_t writtenAt = ::time(nullptr);
  try {
    rtl::WriteFileAtomic(path, bytes);
  } catch (const rtl::Exception& e) {
    // After a failed write the file's content is unknown, so the cached tree is dropped before
    // raising.
    hives.Forget(path);
    throw ERegistryException("Registry hive \"" + path + "\" cannot be written. " + e.MessageUtf8());
  }
  // Still under the exclusive lock: the file is the one just written.
  struct stat st {};
  // The tree just written becomes the cache entry, so the next Load in this process needs no
  // parse; if the file cannot be found its entry is dropped instead.
  if (StatHive(path, st))
    hives.Remember(path, st, writtenAt, std::move(bytes), std::shared_ptr<const RegKeyNode>(std::move(root)));
  else
    hives.Forget(path);
  return rtl::ERROR_SUCCESS;
}

// ---- TRegistry ----------------------------------------------------------------------------

namespace {

// Handles start at 1 because currentKey_ 0 means no key is open; each open takes a new value,
// shared by all TRegistry objects.
std::atomic<HKEY> gNextKeyHandle{1};

std::string Utf8(std::u16string_view s) { return rtl::Utf16ToUtf8(s); }

[[noreturn]] void ReadError(std::u16string_view name) {
  throw ERegistryException("Invalid data type for '" + Utf8(name) + "'");
}
[[noreturn]] void GetDataError(std::u16string_view name) {
  throw ERegistryException("Failed to get data for '" + Utf8(name) + "'");
}

// Types other than these four map to rdUnknown, which ReadBinaryData still accepts.
TRegDataType DataTypeOf(uint32_t type) {
  switch (type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    default: return rdUnknown;
  }
}

// An empty key is relative: it names the open key itself, or the root when none is open.
bool IsRelative(std::u16string_view key) { return key.empty() || key.front() != u'\\'; }

}  // namespace

TRegistry::TRegistry(uint32_t access, RegistryRights rights) : access_(access), rights_(rights) {}

// Stores code as the last error and answers whether it was success, so callers can end with return
// Fail(code).
bool TRegistry::Fail(unsigned code) {
  lastError_ = code;
  return code == rtl::ERROR_SUCCESS;
}

void TRegistry::SetRootKey(HKEY root) {
  // The same root keeps the open key; a different root closes it, since its path belongs to the
  // old hive.
  if (root == root_) return;
  root_ = root;
  CloseKey();
}

void TRegistry::CloseKey() {
  currentKey_ = 0;
  currentPath_.clear();
  openPath_.clear();
  openAccess_ = 0;
}

unsigned TRegistry::Resolve(std::u16string_view key, Target& target) const {
  bool relative = IsRelative(key);
  if (!relative) key.remove_prefix(1);
  std::vector<WideString> names;
  unsigned code = SplitKeyPath(key, names);
  if (code != rtl::ERROR_SUCCESS) return code;
  target.fromOpenKey = relative && currentKey_ != 0;
  // Example: with [Software, App] open, "Sub\Leaf" resolves to [Software, App, Sub, Leaf] from the
  // open key, while "\Sub" resolves to [Sub] from the root.
  target.path = target.fromOpenKey ? openPath_ : std::vector<WideString>();
  target.path.insert(target.path.end(), names.begin(), names.end());
  // SplitKeyPath limits only the new names; the open key's path added in front can pass the limit,
  // hence this check.
  if (target.path.size() > kMaxKeyDepth) return rtl::ERROR_INVALID_PARAMETER;
  return rtl::ERROR_SUCCESS;
}

// Opens (or makes) the key the way the system's open and create calls do:
// write rights on a read-only root are refused whether or not the key exists,
// and making a key below the open one needs the right to make subkeys there.
unsigned TRegistry::OpenPath(const Target& target, uint32_t access, bool create) {
  RegistryHive hive(root_, rights_);
  if (!hive.Known()) return rtl::ERROR_INVALID_HANDLE;
  // Write rights on a root that cannot be written fail before the key is looked at, so the answer
  // does not depend on whether the key exists.
  if ((access & kKeyWriteRights) != 0 && !hive.Writable()) return rtl::ERROR_ACCESS_DENIED;
  // baseDepth counts the leading names that come from the open key; those must already exist and
  // are never made here.
  size_t baseDepth = target.fromOpenKey ? openPath_.size() : 0;
  if (!create) {
    auto root = hive.Load();
    // A relative open whose base key was deleted meanwhile reports ERROR_KEY_DELETED rather than
    // not found.
    if (target.fromOpenKey && !root->Find(openPath_)) return ERROR_KEY_DELETED;
    return root->Find(target.path) ? rtl::ERROR_SUCCESS : rtl::ERROR_FILE_NOT_FOUND;
  }
  if (target.fromOpenKey && (openAccess_ & KEY_CREATE_SUB_KEY) == 0) return rtl::ERROR_ACCESS_DENIED;
  if (!hive.Writable()) {
    // Asked with read rights only: an existing key opens, a missing one
    // cannot be made.
    return hive.Load()->Find(target.path) ? rtl::ERROR_SUCCESS : rtl::ERROR_ACCESS_DENIED;
  }
  // Walks the path and makes missing keys; changed stays false when every key exists, so opening
  // an existing key writes nothing.
  return hive.Update([&](RegKeyNode& root, bool& changed) -> unsigned {
    RegKeyNode* k = &root;
    for (size_t i = 0; i < target.path.size(); ++i) {
      RegKeyNode* next = k->FindSubKey(target.path[i]);
      if (!next) {
        // A missing name within the open key's own path means that key was deleted after it was
        // opened.
        if (i < baseDepth) return ERROR_KEY_DELETED;
        next = &k->SubKey(target.path[i]);
        changed = true;
      }
      k = next;
    }
    return rtl::ERROR_SUCCESS;
  });
}

void TRegistry::ChangeKey(std::u16string_view key, const Target& target, uint32_t access) {
  // The shown path drops an absolute key's leading backslash and appends a relative one to the
  // current path: "Software\App" plus "Sub" gives "Software\App\Sub".
  WideString shown(IsRelative(key) ? key : key.substr(1));
  if (target.fromOpenKey) shown = currentPath_ + u'\\' + shown;
  // The old handle, path and access are cleared first, then replaced by the new key's.
  CloseKey();
  currentKey_ = gNextKeyHandle++;
  currentPath_ = std::move(shown);
  openPath_ = target.path;
  openAccess_ = access;
}

bool TRegistry::OpenKey(std::u16string_view key, bool canCreate) {
  Target target;
  unsigned code = Resolve(key, target);
  // An empty key opens the base key itself, as the system's open call does.
  bool create = canCreate && !(IsRelative(key) ? key : key.substr(1)).empty();
  // OpenKey("", true) and OpenKey("\", true) only open the base key; on failure the previously
  // open key stays open.
  if (code == rtl::ERROR_SUCCESS) code = OpenPath(target, access_, create);
  if (code == rtl::ERROR_SUCCESS) ChangeKey(key, target, access_);
  return Fail(code);
}

bool TRegistry::OpenKeyReadOnly(std::u16string_view key) {
  Target target;
  unsigned code = Resolve(key, target);
  // KEY_READ has no write rights, so this works on a root this object may not write, and never
  // makes the key.
  if (code == rtl::ERROR_SUCCESS) code = OpenPath(target, KEY_READ, false);
  if (code == rtl::ERROR_SUCCESS) ChangeKey(key, target, KEY_READ);
  return Fail(code);
}

bool TRegistry::CreateKey(std::u16string_view key) {
  Target target;
  unsigned code = Resolve(key, target);
  // An empty path, the root or the open key itself, is only checked for existence, not made; the
  // open key never changes here.
  if (code == rtl::ERROR_SUCCESS) code = OpenPath(target, access_, !target.path.empty());
  // Fail has stored the code before the exception, so the last error still tells why.
  if (!Fail(code)) throw ERegistryException("Failed to create key " + Utf8(key));
  return true;
}

bool TRegistry::DeleteKey(std::u16string_view key) {
  Target target;
  unsigned code = Resolve(key, target);
  if (code != rtl::ERROR_SUCCESS) return Fail(code);
  RegistryHive hive(root_, rights_);
  if (!hive.Known()) return Fail(rtl::ERROR_INVALID_HANDLE);
  // The root, or the open key itself through an empty relative path, is not
  // a subkey that can be deleted.
  if (target.path.empty() || target.path.size() == (target.fromOpenKey ? openPath_.size() : 0))
    return Fail(rtl::ERROR_ACCESS_DENIED);
  // The path is not empty here, so end() - 1 is valid and parent names the key holding the one to
  // delete.
  std::vector<WideString> parent(target.path.begin(), target.path.end() - 1);
  code = hive.Update([&](RegKeyNode& root, bool& changed) -> unsigned {
    // Checked again under the exclusive lock, as the open key may have been deleted since Resolve.
    if (target.fromOpenKey && !root.Find(openPath_)) return ERROR_KEY_DELETED;
    RegKeyNode* p = root.Find(parent);
    // A missing parent and a missing child both report ERROR_FILE_NOT_FOUND.
    if (!p || !p->RemoveSubKey(target.path.back())) return rtl::ERROR_FILE_NOT_FOUND;
    changed = true;
    return rtl::ERROR_SUCCESS;
  });
  return Fail(code);
}

bool TRegistry::KeyExists(std::u16string_view key) {
  Target target;
  unsigned code = Resolve(key, target);
  // Only read rights are asked, so existence can be tested on a root this object may not write,
  // and the open key stays as it is.
  if (code == rtl::ERROR_SUCCESS) code = OpenPath(target, STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, false);
  return Fail(code);
}

unsigned TRegistry::ReadOpenKey(uint32_t access, std::shared_ptr<const RegKeyNode>& root,
                                const RegKeyNode*& key) const {
  // An access of 0 passes for any open key, which HasSubKeys relies on.
  if (currentKey_ == 0) return rtl::ERROR_INVALID_HANDLE;
  if ((openAccess_ & access) != access) return rtl::ERROR_ACCESS_DENIED;
  // The hive is loaded on every call so other processes' writes show; root goes back to the caller
  // because key points into that tree and is valid only while root is held.
  root = RegistryHive(root_, rights_).Load();
  key = root->Find(openPath_);
  return key ? rtl::ERROR_SUCCESS : ERROR_KEY_DELETED;
}

bool TRegistry::HasSubKeys() {
  std::shared_ptr<const RegKeyNode> root;
  const RegKeyNode* k = nullptr;
  if (unsigned code = ReadOpenKey(0, root, k); code != rtl::ERROR_SUCCESS) return Fail(code);
  // Success is stored before answering, clearing any earlier error.
  Fail(rtl::ERROR_SUCCESS);
  return !k->SubKeys().empty();
}

void TRegistry::GetKeyNames(rtl::TWideStringList& list) {
  list.Clear();
  std::shared_ptr<const RegKeyNode> root;
  const RegKeyNode* k = nullptr;
  if (unsigned code = ReadOpenKey(KEY_ENUMERATE_SUB_KEYS, root, k); code != rtl::ERROR_SUCCESS)
    return void(Fail(code));
  for (const auto& sub : k->SubKeys()) list.Add(sub->Name());
  Fail(rtl::ERROR_SUCCESS);
}

void TRegistry::GetValueNames(rtl::TWideStringList& list) {
  list.Clear();
  std::shared_ptr<const RegKeyNode> root;
  const RegKeyNode* k = nullptr;
  if (unsigned code = ReadOpenKey(KEY_QUERY_VALUE, root, k); code != rtl::ERROR_SUCCESS) return void(Fail(code));
  for (const auto& v : k->Values()) list.Add(v.name);
  Fail(rtl::ERROR_SUCCESS);
}

// ---- values --------------------------------------------------------------------------------

unsigned TRegistry::QueryValue(std::u16string_view name, RegValue& value) {
  std::shared_ptr<const RegKeyNode> root;
  const RegKeyNode* k = nullptr;
  unsigned code = ReadOpenKey(KEY_QUERY_VALUE, root, k);
  if (code == rtl::ERROR_SUCCESS) {
    // The value is copied out, so it stays valid after the tree is released.
    if (const RegValue* v = k->FindValue(name)) value = *v;
    else code = rtl::ERROR_FILE_NOT_FOUND;
  }
  Fail(code);
  return code;
}

unsigned TRegistry::ChangeOpenKey(unsigned nameCheck, const KeyChange& change) {
  unsigned code = rtl::ERROR_SUCCESS;
  // Checks run in this order: no open key, then no KEY_SET_VALUE right, then a bad name, so a bad
  // name on an unopened key reports ERROR_INVALID_HANDLE.
  if (currentKey_ == 0) {
    code = rtl::ERROR_INVALID_HANDLE;
  } else if ((openAccess_ & KEY_SET_VALUE) == 0) {
    code = rtl::ERROR_ACCESS_DENIED;
  } else if (nameCheck != rtl::ERROR_SUCCESS) {
    code = nameCheck;
  } else {
    code = RegistryHive(root_, rights_).Update([&](RegKeyNode& root, bool& changed) -> unsigned {
      // The open key is looked up again in the freshly read tree; if another writer deleted it,
      // nothing is written.
      RegKeyNode* k = root.Find(openPath_);
      if (!k) return ERROR_KEY_DELETED;
      return change(*k, changed);
    });
  }
  Fail(code);
  return code;
}

unsigned TRegistry::SetValue(std::u16string_view name, uint32_t type, std::string data) {
  // The name's error is only reported after ChangeOpenKey's handle and rights checks pass.
  unsigned nameCheck = ValidValueName(name) ? rtl::ERROR_SUCCESS : rtl::ERROR_INVALID_PARAMETER;
  return ChangeOpenKey(nameCheck, [&](RegKeyNode& k, bool& changed) -> unsigned {
    const RegValue* old = k.FindValue(name);
    // An unchanged value leaves the file as it is.
    if (old && old->type == type && old->data == data) return rtl::ERROR_SUCCESS;
    k.SetValue(name, type, std::move(data));
    changed = true;
    return rtl::ERROR_SUCCESS;
  });
}

void TRegistry::PutData(std::u16string_view name, uint32_t type, std::string data) {
  // Any failure code becomes an exception; the code stays as the last error.
  if (SetValue(name, type, std::move(data)) != rtl::ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + Utf8(name) + "'");
}

bool TRegistry::ValueExists(std::u16string_view name) {
  RegValue v;
  return QueryValue(name, v) == rtl::ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(std::u16string_view name) {
  return ChangeOpenKey(rtl::ERROR_SUCCESS, [&](RegKeyNode& k, bool& changed) -> unsigned {
    if (!k.RemoveValue(name)) return rtl::ERROR_FILE_NOT_FOUND;
    changed = true;
    return rtl::ERROR_SUCCESS;
  }) == rtl::ERROR_SUCCESS;
}

TRegDataType TRegistry::GetDataType(std::u16string_view name) {
  RegValue v;
  return QueryValue(name, v) == rtl::ERROR_SUCCESS ? DataTypeOf(v.type) : rdUnknown;
}

int TRegistry::GetDataSize(std::u16string_view name) {
  RegValue v;
  // -1 tells a missing value from an empty one, whose size is 0.
  return QueryValue(name, v) == rtl::ERROR_SUCCESS ? int(v.data.size()) : -1;
}

bool TRegistry::GetDataInfo(std::u16string_view name, TRegDataType& type, int& size) {
  RegValue v;
  bool ok = QueryValue(name, v) == rtl::ERROR_SUCCESS;
  type = ok ? DataTypeOf(v.type) : rdUnknown;
  size = ok ? int(v.data.size()) : 0;
  return ok;
}

bool TRegistry::GetKeyInfo(KeyInfo& info) {
  info = {};
  std::shared_ptr<const RegKeyNode> root;
  const RegKeyNode* k = nullptr;
  if (unsigned code = ReadOpenKey(KEY_QUERY_VALUE, root, k); code != rtl::ERROR_SUCCESS) return Fail(code);
  info.NumSubKeys = int(k->SubKeys().size());
  for (const auto& sub : k->SubKeys()) info.MaxSubKeyLen = std::max(info.MaxSubKeyLen, int(sub->Name().size()));
  info.NumValues = int(k->Values().size());
  for (const auto& v : k->Values()) {
    info.MaxValueLen = std::max(info.MaxValueLen, int(v.name.size()));
    info.MaxDataLen = std::max(info.MaxDataLen, int(v.data.size()));
  }
  Fail(rtl::ERROR_SUCCESS);
  return true;
}

WideString TRegistry::ReadString(std::u16string_view name) {
  RegValue v;
  // A missing value and empty data both read as an empty string without a type check; non-empty
  // data of another type raises.
  if (QueryValue(name, v) != rtl::ERROR_SUCCESS || v.data.empty()) return WideString();
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) ReadError(name);
  return DataString(v.data);
}

// Expand strings come back unexpanded, read exactly as ReadString reads them.
WideString TRegistry::ReadExpandString(std::u16string_view name) { return ReadString(name); }

int32_t TRegistry::ReadInteger(std::u16string_view name) {
  RegValue v;
  if (QueryValue(name, v) != rtl::ERROR_SUCCESS) GetDataError(name);
  // The size test comes before the type test, so more than four bytes of any type stores
  // ERROR_MORE_DATA and raises a data error rather than a type error.
  if (v.data.size() > 4) {
    Fail(ERROR_MORE_DATA);
    GetDataError(name);
  }
  if (v.type != REG_DWORD) ReadError(name);
  uint32_t x = 0;
  // Bytes are assembled little-endian from the last down: data 01 02 gives 0x0201 = 513, and fewer
  // than four bytes are zero-extended.
  for (size_t i = v.data.size(); i-- > 0;) x = (x << 8) | static_cast<unsigned char>(v.data[i]);
  return int32_t(x);
}

bool TRegistry::ReadBool(std::u16string_view name) { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(std::u16string_view name) {
  RegValue v;
  if (QueryValue(name, v) != rtl::ERROR_SUCCESS) GetDataError(name);
  // Over eight bytes is "more data"; otherwise the value must be REG_BINARY of exactly eight
  // bytes, copied in native layout as WriteFloat stores it.
  if (v.data.size() > sizeof(double)) {
    Fail(ERROR_MORE_DATA);
    GetDataError(name);
  }
  if (v.type != REG_BINARY || v.data.size() != sizeof(double)) ReadError(name);
  double d;
  std::memcpy(&d, v.data.data(), sizeof d);
  return d;
}

int TRegistry::ReadBinaryData(std::u16string_view name, void* buffer, int bufSize) {
  RegValue v;
  if (QueryValue(name, v) != rtl::ERROR_SUCCESS) return 0;
  TRegDataType t = DataTypeOf(v.type);
  // String and integer values raise, as does data larger than bufSize rather than being cut; a
  // missing value returns 0 without raising.
  if ((t != rdBinary && t != rdUnknown) || bufSize < 0 || v.data.size() > size_t(bufSize)) ReadError(name);
  if (!v.data.empty()) std::memcpy(buffer, v.data.data(), v.data.size());
  return int(v.data.size());
}

void TRegistry::WriteString(std::u16string_view name, std::u16string_view value) {
  PutData(name, REG_SZ, StringData(value));
}

void TRegistry::WriteExpandString(std::u16string_view name, std::u16string_view value) {
  PutData(name, REG_EXPAND_SZ, StringData(value));
}

void TRegistry::WriteInteger(std::u16string_view name, int32_t value) {
  // The cast keeps the bits, so -1 is stored as 0xFFFFFFFF and ReadInteger gives -1 back.
  PutData(name, REG_DWORD, DwordData(uint32_t(value)));
}

void TRegistry::WriteBool(std::u16string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(std::u16string_view name, double value) {
  std::string data(sizeof value, '\0');
  std::memcpy(data.data(), &value, sizeof value);
  PutData(name, REG_BINARY, std::move(data));
}

void TRegistry::WriteBinaryData(std::u16string_view name, const void* buffer, int bufSize) {
  // A negative size is refused before any hive is touched, with ERROR_INVALID_PARAMETER as the
  // last error.
  if (bufSize < 0) {
    Fail(rtl::ERROR_INVALID_PARAMETER);
    throw ERegistryException("Failed to set data for '" + Utf8(name) + "'");
  }
  PutData(name, REG_BINARY, std::string(static_cast<const char*>(buffer), size_t(bufSize)));
}

}  // namespace platform

// ---- TRegistry: moves, renames, currency, hive files, remote registries ------------------

namespace platform {

namespace {

// Copies every value, then makes or reuses each subkey by name and recurses, so the whole subtree
// is copied.
void CopyKeyContent(const RegKeyNode& from, RegKeyNode& to) {
  for (const RegValue& v : from.Values()) to.SetValue(v.name, v.type, v.data);
  for (const auto& sub : from.SubKeys()) CopyKeyContent(*sub, to.SubKey(sub->Name()));
}

}  // namespace

void TRegistry::MoveKey(std::u16string_view oldName, std::u16string_view newName, bool deleteOld) {
  Target from, to;
  unsigned code = Resolve(oldName, from);
  if (code == rtl::ERROR_SUCCESS) code = Resolve(newName, to);
  if (code != rtl::ERROR_SUCCESS) return void(Fail(code));
  RegistryHive hive(root_, rights_);
  if (!hive.Known()) return void(Fail(rtl::ERROR_INVALID_HANDLE));
  // The hive's root can be neither moved nor used as a target.
  if (from.path.empty() || to.path.empty()) return void(Fail(rtl::ERROR_ACCESS_DENIED));
  code = hive.Update([&](RegKeyNode& root, bool& changed) -> unsigned {
    RegKeyNode* source = root.Find(from.path);
    if (!source) return rtl::ERROR_FILE_NOT_FOUND;
    // Walk the new name as far as it exists: meeting the source on the way
    // means the copy would land inside what it copies.
    RegKeyNode* at = &root;
    for (const rtl::WideString& name : to.path) {
      // Example: moving [A] to [A, B] meets at == A before the second name and fails, as the copy
      // would land inside A.
      if (at == source) return rtl::ERROR_INVALID_PARAMETER;
      at = at->FindSubKey(name);
      if (!at) break;
    }
    if (at) return rtl::ERROR_SUCCESS;  // the new name is taken
    // Copied through a detached node so that the target's creation cannot
    // change the source while it is read.
    RegKeyNode copy(to.path.back());
    CopyKeyContent(*source, copy);
    if (deleteOld) {
      std::vector<rtl::WideString> parent(from.path.begin(), from.path.end() - 1);
      // The parent exists because source was found below it.
      root.Find(parent)->RemoveSubKey(from.path.back());
    }
    // Make creates the whole new path, which the detached copy then fills.
    CopyKeyContent(copy, root.Make(to.path));
    changed = true;
    return rtl::ERROR_SUCCESS;
  });
  Fail(code);
}

void TRegistry::RenameValue(std::u16string_view oldName, std::u16string_view newName) {
  unsigned nameCheck = ValidValueName(newName) ? rtl::ERROR_SUCCESS : rtl::ERROR_INVALID_PARAMETER;
  ChangeOpenKey(nameCheck, [&](RegKeyNode& k, bool& changed) -> unsigned {
    const RegValue* v = k.FindValue(oldName);
    if (!v) return rtl::ERROR_FILE_NOT_FOUND;
    // Checked before removing, so a rename onto an existing name, the old name included, changes
    // nothing.
    if (k.FindValue(newName)) return rtl::ERROR_ALREADY_EXISTS;
    // The value is copied first because v points into k and is no longer valid once RemoveValue
    // runs.
    RegValue moved = *v;
    k.RemoveValue(oldName);
    k.SetValue(newName, moved.type, std::move(moved.data));
    changed = true;
    return rtl::ERROR_SUCCESS;
  });
}

int64_t TRegistry::ReadCurrency(std::u16string_view name) {
  RegValue v;
  if (QueryValue(name, v) != rtl::ERROR_SUCCESS) GetDataError(name);
  // Currency is eight raw REG_BINARY bytes in native order, as WriteCurrency writes them; any
  // other type or size raises.
  if (v.type != REG_BINARY || v.data.size() != sizeof(int64_t)) ReadError(name);
  int64_t value;
  std::memcpy(&value, v.data.data(), sizeof value);
  return value;
}

void TRegistry::WriteCurrency(std::u16string_view name, int64_t value) {
  std::string data(sizeof value, '\0');
  std::memcpy(data.data(), &value, sizeof value);
  PutData(name, REG_BINARY, std::move(data));
}

// Loading, unloading, saving, restoring and replacing hive files are always refused with
// ERROR_PRIVILEGE_NOT_HELD.
bool TRegistry::LoadKey(std::u16string_view, std::u16string_view) { return Fail(rtl::ERROR_PRIVILEGE_NOT_HELD); }
bool TRegistry::UnLoadKey(std::u16string_view) { return Fail(rtl::ERROR_PRIVILEGE_NOT_HELD); }
bool TRegistry::SaveKey(std::u16string_view, std::u16string_view) { return Fail(rtl::ERROR_PRIVILEGE_NOT_HELD); }
bool TRegistry::RestoreKey(std::u16string_view, std::u16string_view) { return Fail(rtl::ERROR_PRIVILEGE_NOT_HELD); }
bool TRegistry::ReplaceKey(std::u16string_view, std::u16string_view, std::u16string_view) {
  return Fail(rtl::ERROR_PRIVILEGE_NOT_HELD);
}

bool TRegistry::RegistryConnect(std::u16string_view uncName) {
  std::u16string_view name = uncName;
  while (!name.empty() && name.front() == u'\\') name.remove_prefix(1);
  // Leading backslashes are dropped, so "\\HOST" and "HOST" compare alike; an empty name means the
  // local registry.
  if (name.empty()) return Fail(rtl::ERROR_SUCCESS);
  char host[256] = {};
  // One byte is held back so host stays NUL-terminated even when the name fills the buffer.
  if (gethostname(host, sizeof host - 1) != 0) return Fail(rtl::ERROR_BAD_NETPATH);
  rtl::WideString own = rtl::Utf8ToUtf16(host);
  // ASCII letters compare without case, so "myhost" matches "MYHOST"; any other name fails with
  // ERROR_BAD_NETPATH, and a match keeps using the local hives.
  bool same = own.size() == name.size() &&
              std::equal(own.begin(), own.end(), name.begin(), [](char16_t a, char16_t b) {
                auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
                return fold(a) == fold(b);
              });
  return Fail(same ? rtl::ERROR_SUCCESS : rtl::ERROR_BAD_NETPATH);
}

}  // namespace platform
