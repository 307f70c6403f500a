// The property classes the Firebird components publish, and the pack's
// option enumerations and sets.
#pragma once

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "classes/Events.h"
#include "classes/TypeInfo.h"
#include "scriptlib/db/FibErrors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scriptlib::db {

CV_ENUM(TKindOnOperation, koBefore, koAfter)
CV_ENUM(TTPBMode, tpbDefault, tpbReadCommitted, tpbRepeatableRead)
CV_ENUM(TTransactionAction, TARollback, TARollbackRetaining, TACommit, TACommitRetaining)
CV_ENUM(TTransactionState, tsActive, tsClosed, tsDoRollback, tsDoRollbackRetaining, tsDoCommit, tsDoCommitRetaining)
CV_ENUM(TFBContextSpace, csSystem, csSession, csTransaction)
CV_ENUM(TpFIBTrEventType, tetBeforeStartTransaction, tetAfterStartTransaction, tetBeforeEndTransaction,
        tetAfterEndTransaction, tetBeforeDestroy)
// A transaction's end handler: the transaction, how it ends, and whether
// it is forced.
CV_EVENT(TEndTrEvent, "EndingTR : TFIBTransaction; Action : TTransactionAction; Force : Boolean",
         void(classes::TObject*, TTransactionAction, bool))
CV_ENUM(TOnLostConnectActions, laTerminateApp, laCloseConnect, laIgnore, laWaitRestore)
CV_ENUM(TpPrepareOption, pfSetRequiredFields, pfSetReadOnlyFields, pfImportDefaultValues, psUseBooleanField,
        psUseGuidField, psSQLINT64ToBCD, psApplyRepositary, psGetOrderInfo, psAskRecordCount, psCanEditComputedFields,
        psSetEmptyStrToNull, psSupportUnicodeBlobs, psUseLargeIntField)
CV_SET(TpPrepareOptions, TpPrepareOption)

CV_ENUM(TConditionsStateFlag, csInApply, csInCancel, csInRestorePrimarySQL)
CV_SET(TConditionsState, TConditionsStateFlag)
CV_ENUM(TDesignDBOption, ddoIsDefaultDatabase, ddoStoreConnected, ddoNotSavePassword)
CV_SET(TDesignDBOptions, TDesignDBOption)
CV_ENUM(TFIBUseRepository, urFieldsInfo, urDataSetInfo, urErrorMessagesInfo)
CV_SET(TFIBUseRepositories, TFIBUseRepository)
// The extended connection's handlers for logging in, a restored
// connection and the schema cache; the last two are declared to scripts,
// without meaning for this client.
CV_EVENT(TFIBLoginEvent, "Database : TFIBDatabase; LoginParams : TStrings; var DoConnect : boolean",
         void(classes::TObject*, classes::TStrings*, bool&))
CV_EVENT(TFIBRestoreConnectEvent, "Database : TFIBDatabase", void(classes::TObject*))
CV_EVENT(TpFIBAcceptCacheSchema, "const ObjName : string; var Accept : boolean", void(std::string, bool&))

class TConnectParams : public classes::TPersistent {
  CV_CLASS(TConnectParams, classes::TPersistent)
 public:
  // The owner is only stored and returned by Owner(); this class never deletes it.
  explicit TConnectParams(classes::TComponent* owner = nullptr) : owner_(owner) {}
  // The password is held as plain text in this field.
  std::string UserName, RoleName, Password, CharSet;
  classes::TComponent* Owner() const { return owner_; }

 private:
  // Not owned.
  classes::TComponent* owner_;
};

// "name=value" lines of the connection, as the pack's parameter names
// ("user_name", "password", "lc_ctype", "sql_role_name").
class TDBParams : public classes::TStringList {
  CV_CLASS(TDBParams, classes::TStringList)
 public:
  // The owner is stored and, like TConnectParams' owner, never deleted here.
  explicit TDBParams(classes::TComponent* owner = nullptr) : owner_(owner) {}

 private:
  classes::TComponent* owner_;
};

class TSQLs : public classes::TPersistent {
  CV_CLASS(TSQLs, classes::TPersistent)
 public:
  explicit TSQLs(classes::TComponent* owner = nullptr);
  classes::TComponent* Owner() const { return owner_; }
  // Five separate statement texts, each a list of lines.
  classes::TStringList SelectSQL, UpdateSQL, DeleteSQL, InsertSQL, RefreshSQL;

 private:
  // Not owned.
  classes::TComponent* owner_;
};

class TFormatFields : public classes::TPersistent {
  CV_CLASS(TFormatFields, classes::TPersistent)
 public:
  // The owner argument is accepted and discarded; this class keeps no owner.
  explicit TFormatFields(classes::TComponent* = nullptr) {}
  std::string DateTimeDisplayFormat, NumericDisplayFormat, NumericEditFormat, DisplayFormatDate, DisplayFormatTime;
};

// The choices for WhenGetGenID below, which defaults to wgNever.
CV_ENUM(TWhenGetGenID, wgNever, wgOnNewRecord, wgBeforePost)

class TAutoUpdateOptions : public classes::TPersistent {
  CV_CLASS(TAutoUpdateOptions, classes::TPersistent)
 public:
  // The owner is stored, returned by Owner() and not deleted by this class.
  explicit TAutoUpdateOptions(classes::TComponent* owner = nullptr) : owner_(owner) {}
  classes::TComponent* Owner() const { return owner_; }
  // Every flag starts off, so a new options object asks for no automatic behaviour.
  bool SelectGenID = false, GenBeforePost = false, AutoReWriteSqls = false, CanChangeSQLs = false,
       UpdateOnlyModifiedFields = false, AutoParamsToFields = false, SeparateBlobUpdate = false;
  classes::TStringList KeyFieldList, ParamsToFieldsLinks;
  std::string WhereCondition, UpdateTableName, KeyFields, GeneratorName, ReadySelectSQL;
  TWhenGetGenID WhenGetGenID = wgNever;
  // Starts at 1 rather than 0, unlike the other numeric fields in these classes.
  int32_t GeneratorStep = 1;

 private:
  classes::TComponent* owner_;
};

class TCacheSchemaOptions : public classes::TPersistent {
  CV_CLASS(TCacheSchemaOptions, classes::TPersistent)
 public:
  std::string LocalCacheFile;
  // ValidateAfterLoad is the only option here that starts on.
  bool AutoSaveToFile = false, AutoLoadFromFile = false, ValidateAfterLoad = true;
};

class TBlobSwapSupport : public classes::TPersistent {
  CV_CLASS(TBlobSwapSupport, classes::TPersistent)
 public:
  // Starts inactive, with an empty directory and a zero threshold.
  bool Active = false;
  std::string SwapDir;
  int32_t MinBlobSizeToSwap = 0;
};

// Declared ahead because TCondition holds a pointer back to its collection.
class TConditions;

class TCondition : public classes::TObject {
  CV_CLASS(TCondition, classes::TObject)
 public:
  // A condition starts enabled; AddCondition sets Enabled from its argument.
  explicit TCondition(TConditions* owner = nullptr) : owner_(owner) {}
  bool Enabled = true;
  std::string Name, Value;

 private:
  // Points back to the collection and does not own it.
  TConditions* owner_;
};

// Named WHERE conditions a dataset can apply to its select text; here they
// are kept and listed, and applying them to a text is the dataset's.
class TConditions : public classes::TStringList {
  CV_CLASS(TConditions, classes::TStringList)
 public:
  explicit TConditions(classes::TComponent* owner = nullptr) : owner_(owner) {}
  // Declared here and defaulted in FibProps.cpp, where TCondition is complete for the unique_ptr
  // members.
  ~TConditions() override;
  TCondition* AddCondition(const std::string& name, const std::string& condition, bool enabled);
  // Matches names case-insensitively and returns null when absent.
  TCondition* FindCondition(const std::string& name) const;
  TCondition* ByName(const std::string& name) const;  // raises when absent
  // An absent name is ignored without raising.
  void Remove(const std::string& name);
  // Raises EListError for an index outside the string list.
  TCondition* Condition(int32_t index) const;
  // The enabled conditions joined with " and ", each in parentheses.
  std::string EnabledText() const;

 private:
  classes::TComponent* owner_;
  // Owns the conditions. AddCondition appends to this vector and to the string list together, and
  // Remove erases from both.
  std::vector<std::unique_ptr<TCondition>> items_;
};

}  // namespace scriptlib::db
