// Declared and native signatures differ in three places: Size is a 32-bit
// integer for scripts (the low half of the 64-bit size; a written value is
// sign-extended), FindChild takes an 8-bit name (widened for the native
// method) and SyncTree takes only the option sets.
#include "scriptimport/IFSI_SyncComp.h"

#include "scriptimport/RoutineRows.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/sync/SyncComp.h"

#include "classes/RecordFields.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using WS = const rtl::WideString&;

// A file time as scripts see it: the two 32-bit halves.
struct TFileTime {
  // Low 32 bits of the 64-bit file time. The field order here matches the TFileTime record that
  // DeclareImport_SyncComp declares for scripts.
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};
// Ties the two fields, in this order, to the script record. A TFileTime returned by a getter or
// passed to a setter is then carried across field by field, so these fields and the declared
// record must stay aligned.
CV_RECORD(TFileTime, dwLowDateTime, dwHighDateTime)

TFileTime Halves(int64_t fileTime) {
  // Both halves are taken through uint64_t so the bit pattern survives. 0x0000000100000002 gives
  // low 2 and high 1, and -1 gives 0xFFFFFFFF for both halves.
  return {uint32_t(uint64_t(fileTime)), uint32_t(uint64_t(fileTime) >> 32)};
}
// Reverses Halves: the high half is shifted up by 32 and OR-ed with the low half. Whole(Halves(x))
// == x for every x, negative ones included, so a time read and written back unchanged keeps its
// value.
int64_t Whole(const TFileTime& t) { return int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime); }

// Rows of the script class TFileNode. Each Direct row pairs a declared script signature with a
// lambda that calls the native member on self.
std::vector<ImportRow> NodeRows() {
  using X = TFileNode;
  return {
      CreateRow<X>(),
      Direct("Function AddChild : TFileNode", [](X* self) { return self->AddChild(); }),
      Direct("Procedure DeleteChildByNode( ChildNode : TFileNode);",
             [](X* self, X* child) { self->DeleteChildByNode(child); }),
      Direct("Procedure DeleteChildByIndex( Index : integer);", [](X* self, int32_t i) { self->DeleteChildByIndex(i); }),
      Direct("Procedure Clear", [](X* self) { self->Clear(); }),
      Direct("Function FindChild( ADisplayName : string; ANodeType : TFileNodeType) : TFileNode",
             [](X* self, const std::string& name, TFileNodeType type) {
               // The script's 8-bit name is widened with rtl::AnsiToWide before the native lookup
               // by display name and node type.
               return self->FindChild(rtl::AnsiToWide(name), type);
             }),
      FieldProperty("NodeType", "TFileNodeType", &X::NodeType),
      FieldProperty("Parent", "TFileNode", &X::Parent),
      Property("Childs", "TFileNode integer", 1,
               [](X* self, int32_t i) {
                 // The index is checked against ChildsCount before Childs is called. With 5
                 // children, an index of 5 or -1 raises EListError "List index out of bounds (5)"
                 // or "(-1)".
                 if (i < 0 || i >= self->ChildsCount())
                   throw rtl::EListError("List index out of bounds (" + std::to_string(i) + ")");
                 // Only reached with 0 <= i < ChildsCount. The nullptr after this getter leaves
                 // Childs with no setter, as it does for ChildsCount.
                 return self->Childs(i);
               },
               nullptr),
      Property("ChildsCount", "integer", 1, [](X* self) { return int32_t(self->ChildsCount()); }, nullptr),
      FieldProperty("DisplayName", "WideString", &X::DisplayName),
      Property("Size", "integer", 0, [](X* self) { return int32_t(uint32_t(uint64_t(self->Size))); },
               [](X* self, int32_t v) { self->Size = int64_t(v); }),
      Property("CreationTime", "TFileTime", 0, [](X* self) { return Halves(self->CreationTime()); },
               [](X* self, TFileTime t) { self->SetCreationTime(Whole(t)); }),
      Property("LastWriteTime", "TFileTime", 0, [](X* self) { return Halves(self->LastWriteTime()); },
               [](X* self, TFileTime t) { self->SetLastWriteTime(Whole(t)); }),
      Property("LastAccessTime", "TFileTime", 0, [](X* self) { return Halves(self->LastAccessTime()); },
               [](X* self, TFileTime t) { self->SetLastAccessTime(Whole(t)); }),
      Property("Attributes", "integer", 0, [](X* self) { return int32_t(self->Attributes); },
               [](X* self, int32_t v) { self->Attributes = uint32_t(v); }),
      FieldProperty("Path", "WideString", &X::Path),
  };
}

// Rows of TFilesTree: scanning, tree-to-tree synchronisation and the folder and filter settings.
// IncludeFiles and ExcludeFiles go through getter and setter calls, while Dir and IncludeSubDirs
// are bound to the fields directly.
std::vector<ImportRow> TreeRows() {
  using X = TFilesTree;
  return {
      CreateRow<X>(),
      Direct("Procedure ScanTree", [](X* self) { self->ScanTree(); }),
      Direct("function SyncTree( srcTree : TFilesTree; InSourceAndDestOptions : TInSourceAndDestOptions; "
             "OnlyInDestOptions : TOnlyInDestOptions; OnlyInSourceOptions : TOnlyInSourceOptions):boolean",
             [](X* self, X* src, SetMask sd, SetMask od, SetMask os) {
               // A nil source tree goes to bind::NilObject before any option is assigned and
               // before *src is dereferenced.
               if (!src) bind::NilObject();
               // The three option sets are stored on this tree, the one SyncTree runs on, and stay
               // set after the call. Each script set arrives as a SetMask whose mask is cast to
               // the native set type.
               self->InSourceAndDestOptions = TInSourceAndDestOptions(sd.mask);
               self->OnlyInDestOptions = TOnlyInDestOptions(od.mask);
               self->OnlyInSourceOptions = TOnlyInSourceOptions(os.mask);
               // These receive the error text and the added, changed and deleted lists. They are
               // locals, so the script gets only the Boolean result.
               WideString err, added, changed, deleted;
               return self->SyncTree(*src, nullptr, false, err, added, changed, deleted);
             }),
      FieldProperty("Dir", "WideString", &X::Dir),
      Property("IncludeFiles", "WideString", 0, [](X* self) { return self->IncludeFiles(); },
               [](X* self, WS v) { self->SetIncludeFiles(v); }),
      Property("ExcludeFiles", "WideString", 0, [](X* self) { return self->ExcludeFiles(); },
               [](X* self, WS v) { self->SetExcludeFiles(v); }),
      FieldProperty("IncludeSubDirs", "boolean", &X::IncludeSubDirs),
  };
}

// Rows of TSyncComp. Everything except StartSync is a field exposed directly, and the three option
// sets use SetFieldProperty rows rather than FieldProperty.
std::vector<ImportRow> SyncRows() {
  using X = TSyncComp;
  return {
      CreateRow<X>(),
      Direct("function StartSync: boolean", [](X* self) { return self->StartSync(); }),
      FieldProperty("SourceDir", "WideString", &X::SourceDir),
      FieldProperty("DestDir", "WideString", &X::DestDir),
      FieldProperty("DifDir", "WideString", &X::DifDir),
      FieldProperty("IncludeFiles", "WideString", &X::IncludeFiles),
      FieldProperty("ExcludeFiles", "WideString", &X::ExcludeFiles),
      FieldProperty("IncludeSubDirs", "boolean", &X::IncludeSubDirs),
      FieldProperty("FillVarFiles", "boolean", &X::FillVarFiles),
      FieldProperty("CreateDestDir", "boolean", &X::CreateDestDir),
      FieldProperty("ErrorDescription", "WideString", &X::ErrorDescription),
      FieldProperty("NewFiles", "WideString", &X::NewFiles),
      FieldProperty("ChangedFiles", "WideString", &X::ChangedFiles),
      FieldProperty("DeletedFiles", "WideString", &X::DeletedFiles),
      FieldProperty("ExcludeDirs", "WideString", &X::ExcludeDirs),
      SetFieldProperty("OnlyInSourceOptions", "TOnlyInSourceOptions", &X::OnlyInSourceOptions),
      SetFieldProperty("OnlyInDestOptions", "TOnlyInDestOptions", &X::OnlyInDestOptions),
      SetFieldProperty("InSourceAndDestOptions", "TInSourceAndDestOptions", &X::InSourceAndDestOptions),
  };
}

const ImportUnit& Unit() {
  // Built once, on first call, and shared by DeclareImport_SyncComp and BindImport_SyncComp, so
  // the compile-time declarations and the runtime bindings come from one table. Each entry gives
  // the script name, the parent class name, the native class info and the row builder.
  static const ImportUnit unit = {{
      {"TFileNode", "TOBJECT", &TFileNode::StaticClassInfo, &NodeRows},
      {"TFilesTree", "TOBJECT", &TFilesTree::StaticClassInfo, &TreeRows},
      {"TSyncComp", "TOBJECT", &TSyncComp::StaticClassInfo, &SyncRows},
  }};
  return unit;
}

}  // namespace

void DeclareImport_SyncComp(Engine& engine) {
  // The types are declared before DeclareImportUnit because the class rows name TFileTime,
  // TFileNodeType and the three option sets.
  engine.DeclareType("TFileTime", "record dwLowDateTime : Longword; dwHighDateTime : Longword; end;");
  engine.DeclareType("TFileNodeType", "( fntDir, fntFile )");
  engine.DeclareType("TOnlyInSourceOption", "( osrCopy, osrMove )");
  // Each set type is declared right after the enum it is a set of.
  engine.DeclareType("TOnlyInSourceOptions", "set of TOnlyInSourceOption");
  engine.DeclareType("TOnlyInDestOption", "( odsDel )");
  engine.DeclareType("TOnlyInDestOptions", "set of TOnlyInDestOption");
  engine.DeclareType("TInSourceAndDestOption",
                     "( sdsCopyIfSizesDiffer, sdsCopyIfAttrsDiffer, sdsCopyIfTimesDiffer, sdsDelIfSuccessCopy, "
                     "sdsCopyIfNewer, sdsCopyInDifDir, sdsOnlyFiles, sdsCreateFolderOnlyIfFiles, sdsAlwaysOverwrite )");
  engine.DeclareType("TInSourceAndDestOptions", "set of TInSourceAndDestOption");
  DeclareImportUnit(engine, Unit());
}

// Binds the runtime side from the same Unit table the declarations used.
void BindImport_SyncComp(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
