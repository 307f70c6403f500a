// The library's rows whose natives are the synchronisation unit's file-list
// and deletion routines (SyncComp.h).
#include "scriptlib/functions/FunctionFamilies.h"

#include "scriptlib/sync/SyncComp.h"

#include "classes/WideStrings.h"

#include <vector>

namespace scriptlib {

namespace {

using std::u16string;
using W = const std::u16string&;
using classes::TLMDWideStringList;
using classes::TLMDWideStrings;

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"procedure GetFilesList(const Dir, IncludeFiles, ExcludeFiles: WideString; Files: TLMDWideStringList; "
       "IncludeSubDirs: boolean; SortMode: integer);",
       Native([](W dir, W include, W exclude, TLMDWideStringList* files, bool subDirs, int32_t sortMode) {
         // Required turns the script's list pointer into the reference AppendLines writes to,
         // before the directory is read; the names are gathered in a local rtl list and handed to
         // AppendLines only after GetFilesList has returned.
         TLMDWideStrings& to = Required(files);
         rtl::TWideStringList names;
         GetFilesList(dir, include, exclude, names, subDirs, sortMode);
         AppendLines(to, names);
       })},
      {"procedure GetDirsList(const Dir: WideString; Dirs: TLMDWideStringList; DontIncludeSubDirs: boolean);",
       Native([](W dir, TLMDWideStringList* dirs, bool dontIncludeSubDirs) {
         // Same pattern as the file list; DontIncludeSubDirs reaches GetDirsList as the script
         // gave it, not inverted.
         TLMDWideStrings& to = Required(dirs);
         rtl::TWideStringList names;
         GetDirsList(dir, names, dontIncludeSubDirs);
         AppendLines(to, names);
       })},
      {"function DeleteFileFolder(const fls: WideString; UseRecycleBin: boolean; var ErrDescr: WideString): boolean;",
       Native([](W fls, bool recycle, u16string& err) { return DeleteFileFolder(fls, recycle, err); })},
      {"function DeleteEmptyFolders(const Dir: WideString; var ErrDescr: WideString): boolean;",
       Native([](W dir, u16string& err) { return DeleteEmptyFolders(dir, err); })},
      {"procedure GetFileFromDir(const Dir, IncludeFiles, ExcludeFiles: WideString; ByWhatAttr, FirstLast: byte; "
       "var Fullname, Filename: WideString; DontIncludeSubDirs: boolean);",
       Native([](W dir, W include, W exclude, uint8_t byWhat, uint8_t firstLast, u16string& fullname,
                 u16string& filename, bool dontIncludeSubDirs) {
         // Fullname and Filename are script var parameters bound as references, so what
         // GetFileFromDir writes into them lands in the script's variables; nothing is returned.
         GetFileFromDir(dir, include, exclude, byWhat, firstLast, fullname, filename, dontIncludeSubDirs);
       })},
      {"procedure GetTopDirsList(const DirName: WideString; Dirs: TLMDWideStringList);",
       Native([](W dirName, TLMDWideStringList* dirs) {
         // Same gather-then-append pattern as the other two list natives, with only the folder
         // name as input.
         TLMDWideStrings& to = Required(dirs);
         rtl::TWideStringList names;
         GetTopDirsList(dirName, names);
         AppendLines(to, names);
       })},
  };
  // The array is built once, at the first call, and the returned span refers to it for the rest of
  // the program.
  return kRows;
}

}  // namespace

// Each call hands out the same static rows, so callers may keep the span.
std::span<const ScriptFunction> SyncFunctions() { return Rows(); }

}  // namespace scriptlib
