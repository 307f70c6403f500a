// SyncSFTPTreeRem runs on the local tree with the server's tree as its
// argument, as the native method does; the other members are bound as they
// are declared.
#include "scriptimport/uPSI_SFTPSyncComp.h"

#include "scriptimport/RoutineRows.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/sync/SFTPSyncComp.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using WS = const rtl::WideString&;

// Err, Dir, OnlyLastFiles and LastDays reach data members through lambdas. The three filters and
// IncludeSubDirs go through getter and setter methods, so a script assignment to them runs the
// native setter. The remaining properties are plain field bindings.
std::vector<ImportRow> TreeRows() {
  using X = TSFTPFilesTree;
  // CreateRow adds the constructor, so a script can create several trees and pass one as another's
  // compTree or destTree argument.
  return {
      CreateRow<X>(),
      Property("Err", "WideString", 0, [](X* self) { return self->Err; }, [](X* self, WS v) { self->Err = v; }),
      Property("Dir", "WideString", 0, [](X* self) { return self->Dir; }, [](X* self, WS v) { self->Dir = v; }),
      FieldProperty("Host", "string", &X::Host),
      FieldProperty("Port", "string", &X::Port),
      FieldProperty("UserName", "string", &X::UserName),
      FieldProperty("Password", "string", &X::Password),
      FieldProperty("ASCIIMode", "boolean", &X::ASCIIMode),
      FieldProperty("ProxyMethod", "integer", &X::ProxyMethod),
      FieldProperty("ProxyHost", "string", &X::ProxyHost),
      FieldProperty("ProxyPort", "string", &X::ProxyPort),
      FieldProperty("ProxyUser", "string", &X::ProxyUser),
      FieldProperty("ProxyPassword", "string", &X::ProxyPassword),
      FieldProperty("Keyfile", "WideString", &X::Keyfile),
      Property("OnlyLastFiles", "boolean", 0, [](X* self) { return self->OnlyLastFiles; },
               [](X* self, bool v) { self->OnlyLastFiles = v; }),
      Property("LastDays", "integer", 0, [](X* self) { return self->LastDays; },
               [](X* self, int32_t v) { self->LastDays = v; }),
      Property("IncludeFiles", "WideString", 0, [](X* self) { return self->IncludeFiles(); },
               [](X* self, WS v) { self->SetIncludeFiles(v); }),
      Property("ExcludeFiles", "WideString", 0, [](X* self) { return self->ExcludeFiles(); },
               [](X* self, WS v) { self->SetExcludeFiles(v); }),
      Property("ExcludeFolders", "WideString", 0, [](X* self) { return self->ExcludeFolders(); },
               [](X* self, WS v) { self->SetExcludeFolders(v); }),
      Property("IncludeSubDirs", "boolean", 0, [](X* self) { return self->IncludeSubDirs(); },
               [](X* self, bool v) { self->SetIncludeSubDirs(v); }),
      FieldProperty("CheckHash", "boolean", &X::CheckHash),
      FieldProperty("SFTPv2", "boolean", &X::SFTPv2),
      FieldProperty("SFTPv3", "boolean", &X::SFTPv3),
      FieldProperty("SFTPv4", "boolean", &X::SFTPv4),
      FieldProperty("SFTPv5", "boolean", &X::SFTPv5),
      FieldProperty("SFTPv6", "boolean", &X::SFTPv6),
      FieldProperty("LogFile", "WideString", &X::LogFile),
      FieldProperty("StructFile", "WideString", &X::StructFile),
      Direct("Procedure ScanTree( AllowCreateIfNotExists : boolean; compTree : TSFTPFilesTree)",
             [](X* self, bool allowCreate, X* compTree) { self->ScanTree(allowCreate, compTree); }),
      Direct("Function SyncSFTPTreeLoc( destTree : TSFTPFilesTree; InSourceAndDestOptions : TInSourceAndDestOptions; "
             "OnlyInDestOptions : TOnlyInDestOptions; OnlyInSourceOptions : TOnlyInSourceOptions) : boolean",
             [](X* self, X* dest, SetMask sd, SetMask od, SetMask os) {
               // The three sets reach the lambda as SetMask values. Each raw mask is wrapped into
               // the native set type named at the same position in the declaration text, so the
               // parameter order in the text and in the lambda must stay aligned.
               return self->SyncSFTPTreeLoc(dest, TInSourceAndDestOptions(sd.mask), TOnlyInDestOptions(od.mask),
                                            TOnlyInSourceOptions(os.mask));
             }),
      Direct("Function SyncSFTPTreeRem( destTree : TSFTPFilesTree; InSourceAndDestOptions : TInSourceAndDestOptions; "
             "OnlyInDestOptions : TOnlyInDestOptions; OnlyInSourceOptions : TOnlyInSourceOptions) : boolean",
             [](X* self, X* dest, SetMask sd, SetMask od, SetMask os) {
               // Wired exactly like SyncSFTPTreeLoc; only the native method called differs.
               return self->SyncSFTPTreeRem(dest, TInSourceAndDestOptions(sd.mask), TOnlyInDestOptions(od.mask),
                                            TOnlyInSourceOptions(os.mask));
             }),
      Direct("Function SFTPLogin : boolean", [](X* self) { return self->SFTPLogin(); }),
      Direct("Procedure SFTPLogout", [](X* self) { self->SFTPLogout(); }),
  };
}

// Every option here is a direct field binding, including Err, which the tree exposes through a
// lambda instead. The three option sets use SetFieldProperty so each field is read and written as
// a set. SyncDirection names the enum declared just before this unit.
std::vector<ImportRow> SyncRows() {
  using X = TSFTPSyncComp;
  return {
      CreateRow<X>(),
      Direct("Function StartSync : boolean", [](X* self) { return self->StartSync(); }),
      FieldProperty("SFTPDir", "WideString", &X::SFTPDir),
      FieldProperty("LocDir", "WideString", &X::LocDir),
      FieldProperty("Host", "string", &X::Host),
      FieldProperty("Port", "string", &X::Port),
      FieldProperty("UserName", "string", &X::UserName),
      FieldProperty("Password", "string", &X::Password),
      FieldProperty("ASCIIMode", "boolean", &X::ASCIIMode),
      FieldProperty("ProxyMethod", "integer", &X::ProxyMethod),
      FieldProperty("ProxyHost", "string", &X::ProxyHost),
      FieldProperty("ProxyPort", "string", &X::ProxyPort),
      FieldProperty("ProxyUser", "string", &X::ProxyUser),
      FieldProperty("ProxyPassword", "string", &X::ProxyPassword),
      FieldProperty("Keyfile", "WideString", &X::Keyfile),
      FieldProperty("OnlyLastFiles", "boolean", &X::OnlyLastFiles),
      FieldProperty("LastDays", "integer", &X::LastDays),
      FieldProperty("IncludeFiles", "WideString", &X::IncludeFiles),
      FieldProperty("ExcludeFiles", "WideString", &X::ExcludeFiles),
      FieldProperty("ExcludeFolders", "WideString", &X::ExcludeFolders),
      SetFieldProperty("OnlyInSourceOptions", "TOnlyInSourceOptions", &X::OnlyInSourceOptions),
      SetFieldProperty("OnlyInDestOptions", "TOnlyInDestOptions", &X::OnlyInDestOptions),
      SetFieldProperty("InSourceAndDestOptions", "TInSourceAndDestOptions", &X::InSourceAndDestOptions),
      FieldProperty("SyncDirection", "TSyncDirection", &X::SyncDirection),
      FieldProperty("IncludeSubDirs", "boolean", &X::IncludeSubDirs),
      FieldProperty("CheckHash", "boolean", &X::CheckHash),
      FieldProperty("SFTPv2", "boolean", &X::SFTPv2),
      FieldProperty("SFTPv3", "boolean", &X::SFTPv3),
      FieldProperty("SFTPv4", "boolean", &X::SFTPv4),
      FieldProperty("SFTPv5", "boolean", &X::SFTPv5),
      FieldProperty("SFTPv6", "boolean", &X::SFTPv6),
      FieldProperty("Err", "WideString", &X::Err),
      FieldProperty("LogFile", "WideString", &X::LogFile),
      FieldProperty("StructFile", "WideString", &X::StructFile),
  };
}

// Declared in two parts: this unit's TSyncDirection comes between the tree
// and the component.
const ImportUnit& TreeUnit() {
  // Built once on first call; declaring and binding both use this one object.
  static const ImportUnit unit = {{{"TSFTPFilesTree", "TOBJECT", &TSFTPFilesTree::StaticClassInfo, &TreeRows}}};
  return unit;
}
const ImportUnit& SyncUnit() {
  static const ImportUnit unit = {{{"TSFTPSyncComp", "TOBJECT", &TSFTPSyncComp::StaticClassInfo, &SyncRows}}};
  return unit;
}

}  // namespace

// Order matters here. The constant and the tree class come first, then TSyncDirection, which the
// component's SyncDirection property names, and only then the component itself.
void DeclareImport_SFTPSyncComp(Engine& engine) {
  // A LongInt constant with the value 5; it has no runtime binding.
  engine.DeclareConstant("MaxCnt", "LongInt", rtl::Variant(int32_t(5)));
  DeclareImportUnit(engine, TreeUnit());
  // Pascal enumerations number from zero, so sdSFTPToLoc is 0 and sdLocToSFTP is 1.
  engine.DeclareType("TSyncDirection", "( sdSFTPToLoc, sdLocToSFTP )");
  DeclareImportUnit(engine, SyncUnit());
}

// Only the two class units need runtime binding, tree first as in declaration. The constant and
// the enum type have no runtime step here.
void BindImport_SFTPSyncComp(TPSRuntimeClassImporter& importer) {
  BindImportUnit(importer, TreeUnit());
  BindImportUnit(importer, SyncUnit());
}

}  // namespace scriptimport
