// What the archive engines share: the files an add call collects, the
// failure of one item, the settings an engine is made with, and the rules
// that keep an extraction inside its target folder.
//
// Archives come from outside: an entry's name decides where its bytes land,
// so every name is checked before anything is created, and every count and
// length an archive states is checked against the bytes that are really
// there before anything is allocated for it.
#pragma once

#include "rtl/Exceptions.h"
#include "rtl/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib::archive {

// The steps an item can fail in; each engine words them its own way.
enum class ItemStep { Adding, Extracting };
// What went wrong with an item, in the extractor's coarse classes.
enum class ItemErrorClass { Archive, InOut, FileCreate, FileOpen };

// One item's failure: the step, the item's name and what happened.
class ArchiveItemError : public rtl::Exception {
 public:
  ArchiveItemError(ItemStep step, ItemErrorClass cls, std::string item, const std::string& detail)
      : rtl::Exception(detail), step(step), errorClass(cls), item(std::move(item)) {}
  ItemStep step;
  ItemErrorClass errorClass;
  std::string item;
};

// An archive that cannot be read as what its name says.
class EArchiveError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const override { return "EAbException"; }
};

// The settings an engine takes when it is made; later changes of the
// object's settings do not reach it.
struct EngineSettings {
  std::string archive;   // path
  std::string password;  // 8-bit; empty: none
  // 0 store, 1..4 fastest..strongest, anything else the engine's default.
  uint8_t compressionLevel = 0;
  bool stripPath = false;    // store file names only
  bool stripBaseDir = true;  // store paths below the base folder
  bool recurse = true;
  bool replace = true;   // an entry of the same name is replaced; else kept
  bool freshen = false;  // only entries already in the archive are updated
};

// A file to add: where it is, and the name it gets in the archive ("/"
// separated, relative).
struct AddItem {
  std::string diskPath;
  std::string storedName;
};

// The files FileMask names (relative masks are below baseDir; the last
// part may hold * and ?), descending into subfolders with `recurse`.
// Hidden and system files only when searchAttr lets them in; folders and
// symbolic links to folders are not entered twice. Sorted by stored name.
// A folder that cannot be read raises ArchiveItemError (FileOpen).
std::vector<AddItem> CollectFiles(const std::string& baseDir, const std::string& fileMask, int searchAttr,
                                  const EngineSettings& settings);

// The zlib deflate level for a compression level, or -1 for "store".
int DeflateLevel(uint8_t compressionLevel);

// The path an entry named `entryName` is extracted to below `folder`, its
// parent folders made. Throws a message for a name that would leave the
// folder (absolute, drive-qualified, "..") or whose path passes through a
// symbolic link. `isDir`: the entry is a folder, which is made itself.
std::string PrepareTarget(const std::string& folder, std::string_view entryName, bool isDir);
// The folders of one extraction, each opened once: the target folder is
// opened when the extraction starts, every folder below it relative to its
// parent without following a link, so a path is checked once, when its
// folder is first reached, and nothing made later can move it elsewhere.
// The open folders are those on the way to the last entry, as archives
// keep the entries of a folder together.
class TargetTree {
 public:
  // `folder` exists; it may be reached through links of the script's choice.
  explicit TargetTree(std::string folder);
  TargetTree(const TargetTree&) = delete;
  TargetTree& operator=(const TargetTree&) = delete;

  // Where a file entry goes: its open folder (made as needed) and its name
  // in it. Throws a message for a name that would leave the folder or pass
  // through a link or a file.
  struct Place {
    int dir;
    std::string name;
  };
  Place File(std::string_view entryName);
  // A folder entry: the folder made, with those on its way.
  void Folder(std::string_view entryName);
  // The target folder, to sync or to name.
  int Root() const { return root_.Get(); }
  const std::string& Path() const { return folder_; }
  // The path of `name` in the folder `File` gave last, for messages.
  std::string PathOf(const std::string& name) const;

 private:
  int Descend(const std::vector<std::string>& parts, size_t count);

  std::string folder_;
  rtl::UniqueFd root_;
  // The folders open below the target, outermost first.
  std::vector<std::pair<std::string, rtl::UniqueFd>> open_;
};

// A symbolic link entry: made when its target stays inside `folder`,
// resolved from the link's own folder and through the links already there
// ("d/esc" -> "up/.." leaves the folder when "d/up" is a link to ".."),
// refused otherwise.
void MakeSafeSymlink(const std::string& folder, std::string_view entryName, std::string_view linkTarget);
// Whether the link at `entryName` below `folder` still leads inside it,
// through whatever links stand there now: a link made later can change
// where an earlier one leads, so an extraction asks again at its end. A
// name that is no link (any more) stays inside.
bool LinkStaysInside(const std::string& folder, std::string_view entryName);

// An archive kind's engine. Files are added to a pending list and the
// archive is written by Save, whole, to a temporary file renamed over the
// old one: a failure on the way leaves the old archive as it was.
class ArchiveEngine {
 public:
  explicit ArchiveEngine(EngineSettings settings) : settings_(std::move(settings)) {}
  virtual ~ArchiveEngine() = default;
  const EngineSettings& Settings() const { return settings_; }

  void Add(const std::vector<AddItem>& items) {
    pending_.insert(pending_.end(), items.begin(), items.end());
    added_ = true;
  }
  // Writes the archive when files were added, or when Add ran (even with
  // no file) and the archive does not exist yet: then it is made empty.
  virtual void Save() = 0;
  // Every entry into folder (which exists); `extracted` hears each file's
  // stored name once its content is in place.
  virtual void ExtractAll(const std::string& folder, const std::function<void(const std::string&)>& extracted) = 0;

 protected:
  // The pending files that go in, with the names of the archive's entries
  // they replace: a file whose name is taken is skipped unless replacing,
  // and with freshen only taken names go in. The last of equal names wins.
  std::vector<AddItem> TakePending(const std::function<bool(const std::string&)>& inArchive);

  bool ArchiveExists() const;
  bool NeedsWrite() const { return !pending_.empty() || (added_ && !ArchiveExists()); }

  EngineSettings settings_;
  std::vector<AddItem> pending_;
  bool added_ = false;
};

// The permission bits (no set-id or sticky bits) of an extracted file, as
// the process's umask lets them.
void SetFileMode(const std::string& path, uint32_t mode);

// Reads exactly `size` bytes at `offset` of an open file, or throws
// EArchiveError.
void ReadAt(int fd, uint64_t offset, void* buffer, size_t size, const std::string& archive);

}  // namespace scriptlib::archive
