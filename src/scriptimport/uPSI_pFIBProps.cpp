/*
 * Registers the database components' property classes with the script engine. Each Rows function
 * pairs one class's script declarations with native accessors, and Unit builds the five class
 * groups once. DeclareImport_pFIBProps declares the enum and set types between those groups, so
 * each type exists before the group that names it. BindImport_pFIBProps and ListMembers_pFIBProps
 * then walk the same groups in the same order. TConditions is declared as a bare class before
 * TCondition, whose constructor takes one, and it gets its default property only after its full
 * declaration.
 */
#include "scriptimport/uPSI_pFIBProps.h"

#include "scriptimport/DatabaseUnits.h"
#include "scriptimport/DbRows.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib::db;
using scriptimport::db::Missing;
using scriptimport::db::MissingReadOnly;
using S = const std::string&;
using classes::TStrings;

// A TStrings property kept in a string-list member: reading gives the
// list, writing copies the lines over.
template <class C>
ImportRow ListRow(const char* name, classes::TStringList C::*list) {
  // Reading returns a pointer to the member list itself, so a script editing the returned list
  // edits the component's list. Writing only copies the lines in with Assign, so the member object
  // is never replaced.
  return Property(
      name, "TStrings", 0, [list](C* self) -> TStrings* { return &(self->*list); },
      [list](C* self, TStrings* v) { (self->*list).Assign(v); });
}

// A row for the Owner property: it reads the class's Owner() and has no setter.
template <class C>
ImportRow OwnerRow() {
  return Property("Owner", "TComponent", 1, [](C* self) { return self->Owner(); }, nullptr);
}

// The five SQL texts all go through ListRow, so each can be read as a live list or written as a
// copy of another list.
std::vector<ImportRow> SQLsRows() {
  using C = TSQLs;
  return {
      Ctor("Constructor Create( Owner : TComponent)", [](classes::TComponent* o) { return new TSQLs(o); }),
      OwnerRow<C>(),
      ListRow("SelectSQL", &C::SelectSQL),
      ListRow("UpdateSQL", &C::UpdateSQL),
      ListRow("DeleteSQL", &C::DeleteSQL),
      ListRow("InsertSQL", &C::InsertSQL),
      ListRow("RefreshSQL", &C::RefreshSQL),
  };
}

// Only plain string fields; unlike TSQLs, this class exposes no Owner row.
std::vector<ImportRow> FormatFieldsRows() {
  using C = TFormatFields;
  return {
      Ctor("Constructor Create( aOwner : TComponent)", [](classes::TComponent* o) { return new TFormatFields(o); }),
      FieldProperty("DateTimeDisplayFormat", "string", &C::DateTimeDisplayFormat),
      FieldProperty("NumericDisplayFormat", "string", &C::NumericDisplayFormat),
      FieldProperty("NumericEditFormat", "string", &C::NumericEditFormat),
      FieldProperty("DisplayFormatDate", "string", &C::DisplayFormatDate),
      FieldProperty("DisplayFormatTime", "string", &C::DisplayFormatTime),
  };
}

// KeyFieldList hands out the live list but has no setter, while ParamsToFieldsLinks can also be
// written through ListRow. The three Modified members are MissingReadOnly rows, each given the
// class name N.
std::vector<ImportRow> AutoUpdateRows() {
  using C = TAutoUpdateOptions;
  constexpr const char* N = "TAutoUpdateOptions";
  return {
      Ctor("Constructor Create( Owner : TComponent)", [](classes::TComponent* o) { return new TAutoUpdateOptions(o); }),
      OwnerRow<C>(),
      FieldProperty("SelectGenID", "boolean", &C::SelectGenID),
      FieldProperty("GenBeforePost", "boolean", &C::GenBeforePost),
      Property("KeyFieldList", "TStrings", 1, [](C* self) -> TStrings* { return &self->KeyFieldList; }, nullptr),
      FieldProperty("WhereCondition", "string", &C::WhereCondition),
      MissingReadOnly<C, std::string>(N, "ModifiedTableName", "string"),
      MissingReadOnly<C, std::string>(N, "AliasModifiedTable", "string"),
      MissingReadOnly<C, bool>(N, "ModifiedTableHaveAlias", "boolean"),
      FieldProperty("ReadySelectSQL", "string", &C::ReadySelectSQL),
      FieldProperty("UpdateTableName", "string", &C::UpdateTableName),
      FieldProperty("KeyFields", "string", &C::KeyFields),
      FieldProperty("AutoReWriteSqls", "boolean", &C::AutoReWriteSqls),
      FieldProperty("CanChangeSQLs", "boolean", &C::CanChangeSQLs),
      FieldProperty("GeneratorName", "string", &C::GeneratorName),
      FieldProperty("UpdateOnlyModifiedFields", "boolean", &C::UpdateOnlyModifiedFields),
      FieldProperty("WhenGetGenID", "TWhenGetGenID", &C::WhenGetGenID),
      FieldProperty("GeneratorStep", "integer", &C::GeneratorStep),
      ListRow("ParamsToFieldsLinks", &C::ParamsToFieldsLinks),
      FieldProperty("AutoParamsToFields", "boolean", &C::AutoParamsToFields),
      FieldProperty("SeparateBlobUpdate", "boolean", &C::SeparateBlobUpdate),
  };
}

// The four login strings are plain fields, read and written as stored; Password included.
std::vector<ImportRow> ConnectParamsRows() {
  using C = TConnectParams;
  return {
      Ctor("Constructor Create( Owner : TComponent)", [](classes::TComponent* o) { return new TConnectParams(o); }),
      FieldProperty("UserName", "string", &C::UserName),
      FieldProperty("RoleName", "string", &C::RoleName),
      FieldProperty("Password", "string", &C::Password),
      FieldProperty("CharSet", "string", &C::CharSet),
  };
}

// These are the same four fields that the database's CacheSchemaOptions setter copies across one
// by one.
std::vector<ImportRow> CacheSchemaRows() {
  using C = TCacheSchemaOptions;
  return {
      CreateRow<C>(),
      FieldProperty("LocalCacheFile", "string", &C::LocalCacheFile),
      FieldProperty("AutoSaveToFile", "boolean", &C::AutoSaveToFile),
      FieldProperty("AutoLoadFromFile", "boolean", &C::AutoLoadFromFile),
      FieldProperty("ValidateAfterLoad", "boolean", &C::ValidateAfterLoad),
  };
}

// Only the constructor is listed; everything else comes from TStringList, which Unit names as this
// class's parent.
std::vector<ImportRow> DBParamsRows() {
  return {Ctor("Constructor Create( AOwner : TComponent)", [](classes::TComponent* o) { return new TDBParams(o); })};
}

// SwapDirectory is a read-only view of the same SwapDir field that the SwapDir property reads and
// writes.
std::vector<ImportRow> BlobSwapRows() {
  using C = TBlobSwapSupport;
  return {
      CreateRow<C>(),
      Property("SwapDirectory", "string", 1, [](C* self) { return self->SwapDir; }, nullptr),
      FieldProperty("Active", "boolean", &C::Active),
      FieldProperty("SwapDir", "string", &C::SwapDir),
      FieldProperty("MinBlobSizeToSwap", "integer", &C::MinBlobSizeToSwap),
  };
}

// A condition is created with the TConditions list it belongs to as its owner.
std::vector<ImportRow> ConditionRows() {
  using C = TCondition;
  return {
      Ctor("Constructor Create( AOwner : TConditions)", [](TConditions* o) { return new TCondition(o); }),
      FieldProperty("Enabled", "boolean", &C::Enabled),
      FieldProperty("Name", "string", &C::Name),
      FieldProperty("Value", "string", &C::Value),
  };
}

// Lookup and removal go by condition name, and Condition is indexed by integer.
// DeclareImport_pFIBProps makes Condition the default property, so `Conds[0]` reaches it. The
// exchange-string members and the apply members are missing. State therefore always reads as an
// empty set.
std::vector<ImportRow> ConditionsRows() {
  using C = TConditions;
  constexpr const char* N = "TConditions";
  return {
      Ctor("Constructor Create( AOwner : TComponent)", [](classes::TComponent* o) { return new TConditions(o); }),
      Missing<C, void(TStrings*)>(N, "Procedure WriteToExchangeStrings( Dest : TStrings)"),
      Missing<C, std::string()>(N, "Function ExchangeString : string"),
      Missing<C, void(TStrings*)>(N, "Procedure ReadFromExchangeStrings( Source : TStrings)"),
      Missing<C, void(S)>(N, "Procedure ReadFromExchangeString( const Source : string)"),
      Direct("Function AddCondition( const Name, Condition : string; Enabled : boolean) : TCondition",
             [](C* self, S name, S cond, bool enabled) { return self->AddCondition(name, cond, enabled); }),
      Direct("Function FindCondition( const Name : string) : TCondition",
             [](C* self, S name) { return self->FindCondition(name); }),
      Direct("Function ByName( const Name : string) : TCondition", [](C* self, S name) { return self->ByName(name); }),
      Direct("Procedure Remove( const Name : string)", [](C* self, S name) { self->Remove(name); }),
      // Applying needs the dataset the conditions belong to.
      Missing<C, void()>(N, "Procedure Apply"),
      Missing<C, void()>(N, "Procedure CancelApply"),
      Missing<C, void()>(N, "Procedure RestorePrimarySQL"),
      Property("EnabledText", "string", 1, [](C* self) { return self->EnabledText(); }, nullptr),
      MissingReadOnly<C, bool>(N, "Applied", "boolean"),
      Property("Condition", "TCondition integer", 1, [](C* self, int32_t i) { return self->Condition(i); }, nullptr),
      db::MissingProperty<C, std::string>(N, "PrimarySQL", "string", 0),
      // Its flags are set only while Apply or CancelApply runs.
      Property("State", "TConditionsState", 1, [](C*) { return TConditionsState{}; }, nullptr),
  };
}

// Five separate groups, so that DeclareImport_pFIBProps can declare types between them before the
// classes that name those types.
struct Parts {
  ImportUnit sqls, autoUpdate, blob, condition, conditions;
};

// Built once, on the first call, and shared by Declare, Bind and ListMembers. TDBParams and
// TConditions declare TStringList as their parent, and TCondition declares TObject.
const Parts& Unit() {
  static const Parts p{
      {{{"TSQLs", "TPersistent", &TSQLs::StaticClassInfo, &SQLsRows},
        {"TFormatFields", "TPersistent", &TFormatFields::StaticClassInfo, &FormatFieldsRows}}},
      {{{"TAutoUpdateOptions", "TPersistent", &TAutoUpdateOptions::StaticClassInfo, &AutoUpdateRows},
        {"TConnectParams", "TPersistent", &TConnectParams::StaticClassInfo, &ConnectParamsRows},
        {"TCacheSchemaOptions", "TPersistent", &TCacheSchemaOptions::StaticClassInfo, &CacheSchemaRows},
        {"TDBParams", "TStringList", &TDBParams::StaticClassInfo, &DBParamsRows}}},
      {{{"TBlobSwapSupport", "TPersistent", &TBlobSwapSupport::StaticClassInfo, &BlobSwapRows}}},
      {{{"TCondition", "TObject", &TCondition::StaticClassInfo, &ConditionRows}}},
      {{{"TConditions", "TStringList", &TConditions::StaticClassInfo, &ConditionsRows}}},
  };
  return p;
}

}  // namespace

// The option enums and sets come first. The remaining types are each declared just before the
// first group whose rows name them.
void DeclareImport_pFIBProps(Engine& engine) {
  engine.DeclareType("TKindOnOperation", "( koBefore, koAfter )");
  engine.DeclareType("TpFIBExistObject", "( eoYes, eoNo, eoUnknown )");
  engine.DeclareType("TpPrepareOption",
                     "( pfSetRequiredFields, pfSetReadOnlyFields, pfImportDefaultValues, psUseBooleanField, "
                     "psUseGuidField, psSQLINT64ToBCD, psApplyRepositary, psGetOrderInfo, psAskRecordCount, "
                     "psCanEditComputedFields, psSetEmptyStrToNull, psSupportUnicodeBlobs, psUseLargeIntField )");
  engine.DeclareType("TpPrepareOptions", "set of TpPrepareOption");
  engine.DeclareType("TpFIBDsOption",
                     "( poTrimCharFields, poRefreshAfterPost, poRefreshDeletedRecord, poStartTransaction, "
                     "poAutoFormatFields, poProtectedEdit, poKeepSorting, poPersistentSorting, poVisibleRecno, "
                     "poNoForceIsNull, poFetchAll, poFreeHandlesAfterClose, poCacheCalcFields, poRefreshAfterDelete )");
  engine.DeclareType("TpFIBDsOptions", "set of TpFIBDsOption");
  engine.DeclareType("TpFIBQueryOption",
                     "( qoStartTransaction, qoAutoCommit, qoTrimCharFields, qoNoForceIsNull, qoFreeHandleAfterExecute )");
  engine.DeclareType("TpFIBQueryOptions", "set of TpFIBQueryOption");
  engine.DeclareType("TDetailCondition",
                     "( dcForceOpen, dcIgnoreMasterClose, dcForceMasterRefresh, dcWaitEndMasterScroll )");
  engine.DeclareType("TDetailConditions", "set of TDetailCondition");
  engine.DeclareType("TFieldOriginRule",
                     "( forNoRule, forTableAndFieldName, forClientFieldName, forTableAliasAndFieldName )");
  const Parts& u = Unit();
  DeclareImportUnit(engine, u.sqls);
  // Declared before the autoUpdate group because its WhenGetGenID field has this type.
  engine.DeclareType("TWhenGetGenID", "( wgNever, wgOnNewRecord, wgBeforePost )");
  DeclareImportUnit(engine, u.autoUpdate);
  engine.DeclareType("TTransactionAction1", "( TARollback1, TARollbackRetaining1, TACommit1, TACommitRetaining1 )");
  engine.DeclareType("TTPBMode", "( tpbDefault, tpbReadCommitted, tpbRepeatableRead )");
  DeclareImportUnit(engine, u.blob);
  // The condition's constructor names the list class, declared fully last.
  engine.DeclareClass(engine.LookupClass("TOBJECT"), "TConditions");
  DeclareImportUnit(engine, u.condition);
  // Declared before the conditions group because its State property has the set type.
  engine.DeclareType("TConditionsStateFlag", "( csInApply, csInCancel, csInRestorePrimarySQL )");
  engine.DeclareType("TConditionsState", "set of TConditionsStateFlag");
  DeclareImportUnit(engine, u.conditions);
  // Set only after TConditions is fully declared by the line above. The class is looked up by its
  // upper-case name, as TOBJECT is.
  engine.LookupClass("TCONDITIONS")->DeclareDefaultProperty("Condition");
}

// Binds the five groups in the order they were declared.
void BindImport_pFIBProps(TPSRuntimeClassImporter& importer) {
  const Parts& u = Unit();
  for (const ImportUnit* part : {&u.sqls, &u.autoUpdate, &u.blob, &u.condition, &u.conditions})
    BindImportUnit(importer, *part);
}

// Appends pointers to every class entry of the five groups; they stay valid because Unit's result
// is static.
void ListMembers_pFIBProps(DatabaseMembers& out) {
  const Parts& u = Unit();
  for (const ImportUnit* unit : {&u.sqls, &u.autoUpdate, &u.blob, &u.condition, &u.conditions})
    for (const auto& c : unit->classes) out.classes.push_back(&c);
}

}  // namespace scriptimport
