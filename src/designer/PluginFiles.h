// The plug-in files and the actions-tree file: what they hold, how the model
// (DsClasses.h) is read from them at start-up and written back by "Save".
// The product's own programs read both files, so the layout is binding.
// Both are XML documents saved in the binary form (forall/BinaryXml.h,
// options 0); the readers take XML text as well.
//
// Plug-in file <dir>/<Name>.cvpm:
//
//   "TaskPlugin"  attributes "Version" = "1.9.0" (not examined when read),
//                 "Description" (RTF text)
//     "FuncStruct"   the designer-wide function groups ("Group0", "Group1",
//                    ... each with "Name"); every plug-in file carries all
//     "ActionsDefs"  one "Task" per action pattern, in order
//
//   "Task" attributes, in this order:
//     "Name"         text     pattern name
//     "FormHash"     integer  StringHash of the Form bytes
//     "FormE64Hash"  integer  StringHash of the Base64 text of the Form bytes
//     "FormE64"      text     Base64 of the Form bytes
//     "IconE64"      text     Base64 of the Icon bytes
//     "FormScript", "RunScript", "HelpContext", "Path", "Types", "ACats"  text
//     "ShInTray"     integer  1 or 0
//     "Kind"         text     "SysLevel", "MiddleLevel" or "RunLevel"
//   then, for a Middle level pattern with functions, "Funcs" with one "Func"
//   per function (forall/FuncCatalogue.h). Text attributes are the model's
//   8-bit strings widened; the hashes are for the product's runtime and are
//   never read here.
//
//   Older files are read too: "Form" and "Icon" holding the bytes
//   themselves, and a child "LanguagesE64" or "Languages" of "Task" with old
//   translations: one child element per language whose attributes are
//   control keys and captions, and a child "Name" whose attributes are
//   languages and translated pattern names (Base64 under "LanguagesE64").
//   They are never written.
//
// Actions-tree file <dir>/AT.cvpma:
//
//   "TaskAT"  attribute "Version" = "1.9.0"
//     "ActionsTree"  the children of the tree root (the root itself is not
//                    written) as nested "ActionNode" elements, in order
//   "ActionNode" attributes "Name", "IconE64", then its child nodes. Older
//   files: "Icon" with the bytes, and "LanguagesE64"/"Languages" children
//   whose attributes are languages and translated node names.
//
// Safety. Every file is written whole through rtl::WriteFileAtomic, so a
// failed save leaves the old file. "Save" writes every file first and only
// then deletes the files of old plug-in names, and never one that a plug-in
// of the set is called by now, so plug-ins that swap names lose nothing. A
// file that could not be read is remembered (LoadError) and never written
// over. Flags are cleared only once their file is written.
#pragma once

#include "designer/DsClasses.h"
#include "rtl/Exceptions.h"

#include <string>
#include <vector>

namespace designer {

inline constexpr char kPluginFileExt[] = ".cvpm";
inline constexpr char kActionsTreeFileName[] = "AT.cvpma";
inline constexpr char kFileVersion[] = "1.9.0";
inline constexpr char kActionsTreeRootName[] = "Action nodes";

// A ".cvpm" file that reads as a document of another kind.
class ENotAPluginFile : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// <dir>/<name>.cvpm
std::string PluginFilePath(const std::string& dir, const std::string& name);

// The names (without ".cvpm") of the plug-in files in dir, in name order;
// empty when dir cannot be listed.
std::vector<std::string> ListPluginFiles(const std::string& dir);

// "SysLevel", "MiddleLevel", "RunLevel" and back; an unknown text is level 0.
const char* LevelName(uint8_t kind);
uint8_t LevelFromName(const std::string& name);

}  // namespace designer
