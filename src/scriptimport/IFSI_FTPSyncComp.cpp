/*
 * Exposes the FTP folder synchroniser to scripts as one class, TFTPSyncComp, derived from TOBJECT.
 * A single static table feeds both the compile-time declaration and the run-time binding.
 * DeclareImport_FTPSyncComp declares TSyncDirection before the class, because the SyncDirection
 * property names it. The three option properties name set types that this unit does not declare,
 * so those types must already be known to the engine.
 */
#include "scriptimport/IFSI_FTPSyncComp.h"

#include "scriptimport/RoutineRows.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/sync/FTPSyncComp.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;

// CreateRow gives scripts a constructor, and StartSync is bound directly. The three option sets
// use SetFieldProperty, and every other setting uses FieldProperty.
std::vector<ImportRow> Rows() {
  using X = TFTPSyncComp;
  return {
      CreateRow<X>(),
      Direct("Function StartSync : boolean", [](X* self) { return self->StartSync(); }),
      FieldProperty("FtpDir", "WideString", &X::FtpDir),
      FieldProperty("LocDir", "WideString", &X::LocDir),
      FieldProperty("FtpHost", "string", &X::FtpHost),
      FieldProperty("FtpPort", "string", &X::FtpPort),
      FieldProperty("FtpUserName", "string", &X::FtpUserName),
      FieldProperty("FtpPassword", "string", &X::FtpPassword),
      FieldProperty("FtpBinaryMode", "boolean", &X::FtpBinaryMode),
      FieldProperty("FtpPassiveMode", "boolean", &X::FtpPassiveMode),
      FieldProperty("FtpForceOldPort", "boolean", &X::FtpForceOldPort),
      FieldProperty("FtpFullSSL", "boolean", &X::FtpFullSSL),
      FieldProperty("FtpFWMode", "integer", &X::FtpFWMode),
      FieldProperty("FtpFWHost", "string", &X::FtpFWHost),
      FieldProperty("FtpFWPort", "string", &X::FtpFWPort),
      FieldProperty("FtpFWUsername", "string", &X::FtpFWUsername),
      FieldProperty("FtpFWPassword", "string", &X::FtpFWPassword),
      FieldProperty("IncludeFiles", "WideString", &X::IncludeFiles),
      FieldProperty("ExcludeFiles", "WideString", &X::ExcludeFiles),
      FieldProperty("ExcludeFolders", "WideString", &X::ExcludeFolders),
      FieldProperty("OnlyLastFiles", "boolean", &X::OnlyLastFiles),
      FieldProperty("LastDays", "integer", &X::LastDays),
      SetFieldProperty("OnlyInSourceOptions", "TOnlyInSourceOptions", &X::OnlyInSourceOptions),
      SetFieldProperty("OnlyInDestOptions", "TOnlyInDestOptions", &X::OnlyInDestOptions),
      SetFieldProperty("InSourceAndDestOptions", "TInSourceAndDestOptions", &X::InSourceAndDestOptions),
      FieldProperty("SyncDirection", "TSyncDirection", &X::SyncDirection),
      FieldProperty("IncludeSubDirs", "boolean", &X::IncludeSubDirs),
      FieldProperty("CheckXCRC", "boolean", &X::CheckXCRC),
      FieldProperty("ErrorDescription", "WideString", &X::ErrorDescription),
      FieldProperty("LogFile", "WideString", &X::LogFile),
      FieldProperty("StructFile", "WideString", &X::StructFile),
  };
}

// The one-entry table is built on first use and shared by declaration and binding.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{{"TFTPSyncComp", "TOBJECT", &TFTPSyncComp::StaticClassInfo, &Rows}}};
  return unit;
}

}  // namespace

void DeclareImport_FTPSyncComp(Engine& engine) {
  // Declared first because the SyncDirection row below names it.
  engine.DeclareType("TSyncDirection", "( sdFtpToLoc, sdLocToFtp )");
  DeclareImportUnit(engine, Unit());
}

// Binds the native members of the same single table entry.
void BindImport_FTPSyncComp(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
