// The folder tree of the synchronisation unit: TFileNode, a scanned entry,
// and TFilesTree, a local folder scanned with include masks, exclude masks
// and excluded folders, listed, counted and compared (SyncTree, whose
// comparison lives with TSyncComp in SyncComp.cpp).
//
// Paths use "/" as separator; a folder node's Path ends with it. Names are
// compared exactly, as this system's file names are: a.txt and A.txt are two
// files, and taking one for the other would copy over or delete the wrong
// one. Masks and excluded-folder patterns ignore letter case.
//
// Symbolic links are never followed: the scan leaves them out, so nothing
// is copied through one, into one or deleted behind one. A folder that
// cannot be read stops the scan with an error instead of looking empty,
// since an empty-looking source would get its destination deleted.
#pragma once

#include "classes/Classes.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"
#include "rtl/Text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

using rtl::WideString;

enum TFileNodeType : uint8_t { fntDir = 0, fntFile = 1 };

// ---- option sets (bit numbers as scripts see them) ---------------------------------
using TOnlyInSourceOptions = uint8_t;
constexpr TOnlyInSourceOptions osrCopy = 1u << 0;
constexpr TOnlyInSourceOptions osrMove = 1u << 1;

using TOnlyInDestOptions = uint8_t;
constexpr TOnlyInDestOptions odsDel = 1u << 0;

using TInSourceAndDestOptions = uint16_t;
constexpr TInSourceAndDestOptions sdsCopyIfSizesDiffer = 1u << 0;
constexpr TInSourceAndDestOptions sdsCopyIfAttrsDiffer = 1u << 1;
constexpr TInSourceAndDestOptions sdsCopyIfTimesDiffer = 1u << 2;
constexpr TInSourceAndDestOptions sdsDelIfSuccessCopy = 1u << 3;  // remote synchronisation only
constexpr TInSourceAndDestOptions sdsCopyIfNewer = 1u << 4;
constexpr TInSourceAndDestOptions sdsCopyInDifDir = 1u << 5;
constexpr TInSourceAndDestOptions sdsOnlyFiles = 1u << 6;
constexpr TInSourceAndDestOptions sdsCreateFolderOnlyIfFiles = 1u << 7;
constexpr TInSourceAndDestOptions sdsAlwaysOverwrite = 1u << 8;

// A folder the scan could not read; the message names it and says why.
class EFolderScanError : public rtl::EOSError {
 public:
  using rtl::EOSError::EOSError;
};

// ---- TFileNode ---------------------------------------------------------------------
// Times are file times (100 ns ticks since 1601-01-01, UTC); setting one also
// sets its cached local date-time, which comparing and sorting read. The
// date-time setters store the file time made from the date-time unchanged.
class TFileNode : public classes::TObject {
  CV_CLASS(TFileNode, classes::TObject)
 public:
  TFileNode() = default;
  TFileNode(const TFileNode&) = delete;
  TFileNode& operator=(const TFileNode&) = delete;

  TFileNode* AddChild();
  void DeleteChildByNode(TFileNode* child);
  void DeleteChildByIndex(int index);
  void Clear();
  // The first child of that type whose name equals `name` exactly.
  TFileNode* FindChild(std::u16string_view name, TFileNodeType type) const;
  int ChildsCount() const { return int(childs_.size()); }
  TFileNode* Childs(int index) const { return childs_[size_t(index)].get(); }

  int64_t CreationTime() const { return creationTime_; }
  int64_t LastWriteTime() const { return lastWriteTime_; }
  int64_t LastAccessTime() const { return lastAccessTime_; }
  void SetCreationTime(int64_t fileTime);
  void SetLastWriteTime(int64_t fileTime);
  void SetLastAccessTime(int64_t fileTime);
  double CreationDateTime() const { return creationDateTime_; }
  double LastWriteDateTime() const { return lastWriteDateTime_; }
  double LastAccessDateTime() const { return lastAccessDateTime_; }
  void SetCreationDateTime(double dateTime);
  void SetLastWriteDateTime(double dateTime);
  void SetLastAccessDateTime(double dateTime);

  TFileNodeType NodeType = fntDir;
  TFileNode* Parent = nullptr;  // Not owned.
  uint32_t Attributes = 0;
  int64_t Size = 0;
  WideString DisplayName;
  WideString Path;
  int64_t FileCount = 0;
  // The last-write time as the file system keeps it (nanoseconds since
  // 1970), which the file time rounds to 100 ns: the comparison of times
  // reads this one, so a change within 100 ns is still seen.
  int64_t LastWriteNs = 0;
  // Entries of a folder the scan left out (symbolic links, devices, pipes):
  // CountFiles counts them, so a folder holding only those is not empty.
  int64_t OtherEntries = 0;

 private:
  std::vector<std::unique_ptr<TFileNode>> childs_;  // Owned, in the order added.
  int64_t creationTime_ = 0, lastWriteTime_ = 0, lastAccessTime_ = 0;
  double creationDateTime_ = 0, lastWriteDateTime_ = 0, lastAccessDateTime_ = 0;
};

// ---- TFilesTree --------------------------------------------------------------------
class TFilesTree : public classes::TObject {
  CV_CLASS(TFilesTree, classes::TObject)
 public:
  TFilesTree();
  TFilesTree(const TFilesTree&) = delete;
  TFilesTree& operator=(const TFilesTree&) = delete;

  TFileNode& Root() { return *root_; }

  WideString Dir;
  bool IncludeSubDirs = true;
  TOnlyInSourceOptions OnlyInSourceOptions = 0;
  TOnlyInDestOptions OnlyInDestOptions = 0;
  TInSourceAndDestOptions InSourceAndDestOptions = 0;

  // Masks separated by ";", each trimmed. An empty piece is dropped: it would
  // match every name, so "*.tmp;;*.bak" as exclude masks would exclude all.
  const WideString& IncludeFiles() const { return includeText_; }
  const WideString& ExcludeFiles() const { return excludeText_; }
  void SetIncludeFiles(std::u16string_view text);
  void SetExcludeFiles(std::u16string_view text);
  const std::vector<WideString>& IncludeMasks() const { return include_; }
  const std::vector<WideString>& ExcludeMasks() const { return exclude_; }
  // Lines separated by CRLF (or LF), entries by ";"; trimmed, empty ones
  // dropped, a trailing "/" removed.
  void SetExcludeDirs(std::u16string_view text);
  const std::vector<WideString>& ExcludeDirList() const { return excludeDirs_; }

  // Rebuilds the tree from Dir (nothing when Dir is empty). A folder that
  // does not exist gives no entries; one that exists but cannot be read
  // raises EFolderScanError and leaves the tree empty.
  void ScanTree();

  // True when an excluded-folder pattern ("*", "?", letter case ignored)
  // matches the whole path (given without a trailing "/").
  bool IsExcludedDir(std::u16string_view path) const;

  // Files below node (its FileCount and every folder's below it set).
  int64_t CountFiles(TFileNode* node);
  // File nodes below node (the root when null) in collecting order: a
  // folder's files, then its sub-folders' when recurse. An empty Path of a
  // file node is set to its folder's path.
  void CollectFiles(std::vector<TFileNode*>& list, TFileNode* node, std::u16string_view path, bool recurse);
  // Full names of the collected files appended to list, sorted by
  // SortMode: 1/2 name, 3/4 creation, 5/6 size, 7/8 last write, 9/10 last
  // access, odd ascending, even descending; any other mode keeps the
  // collecting order. Equal keys keep their collecting order.
  void ListFiles(rtl::TWideStringList& list, TFileNode* node, std::u16string_view path, bool recurse,
                 int sortMode);
  // Folder paths (with trailing "/") in pre-order; the root itself is not
  // listed when node is null.
  void ListFolders(rtl::TWideStringList& list, TFileNode* node, std::u16string_view path,
                   bool dontIncludeSubDirs);
  // Scans Dir and deletes every folder below it whose subtree holds no file,
  // and Dir itself when it holds none. A folder that cannot be read deletes
  // nothing: false with the reason in errDescr.
  bool DeleteEmptyFolders(WideString& errDescr);

  // Synchronises this tree's folder (the destination) from srcTree; difNode
  // is the differences tree's root or null. Defined in SyncComp.cpp.
  bool SyncTree(TFilesTree& srcTree, TFileNode* difNode, bool fillVarFiles, WideString& errorDescription,
                WideString& newFiles, WideString& changedFiles, WideString& deletedFiles);

 private:
  void ScanFolder(std::u16string_view path, TFileNode* node, bool subDirs);

  std::unique_ptr<TFileNode> root_;  // Owned, for the tree's life.
  WideString includeText_, excludeText_;
  std::vector<WideString> include_, exclude_, excludeDirs_;
};


}  // namespace scriptlib
