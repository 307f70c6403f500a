/*
 * Makes the dial-up components usable from scripts, first as declarations for the compiler and
 * then as native bindings at run time. One static table drives both halves. Unit() lists three
 * classes, each with its parent, its class info and the function that yields its member rows.
 * DeclareImport_AdRas first declares the record, enum, set and event types that those rows name,
 * then declares the classes from the table. BindImport_AdRas walks the same table, so the compiled
 * names and the bound members come from identical rows. TApdRasDialer adds no rows and gets its
 * members only from TApdCustomRasDialer.
 */
#include "scriptimport/IFSI_AdRas.h"

#include "scriptimport/RoutineRows.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/dialup/AdRas.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using S = const std::string&;

// Fields the script may read and write are bound straight to the data member through
// FieldProperty. EntryName goes through its getter and SetEntryName instead. Every Property row
// that passes 1 has a nullptr writer, while the one that passes 0 has one. The two DeclaredOnly
// rows give a declaration with no native member behind it.
std::vector<ImportRow> DialerRows() {
  using X = TApdCustomRasDialer;
  // Connection is narrowed to uint32_t to match THandle, which the declare step aliases to
  // LongWord. ConnectState is narrowed to int32_t for the script's Integer. All the other
  // read-only rows return the getter's value as it is.
  return {
      FieldProperty("CallBackNumber", "string", &X::CallBackNumber),
      FieldProperty("CompressionMode", "TApdRasCompressionMode", &X::CompressionMode),
      FieldProperty("DialMode", "TApdRasDialMode", &X::DialMode),
      FieldProperty("DialOptions", "TApdRasDialOptions", &X::DialOptions),
      FieldProperty("Domain", "string", &X::Domain),
      Property("EntryName", "string", 0, [](X* self) { return self->EntryName(); },
               [](X* self, S v) { self->SetEntryName(v); }),
      FieldProperty("HangupOnDestroy", "Boolean", &X::HangupOnDestroy),
      FieldProperty("Password", "string", &X::Password),
      FieldProperty("Phonebook", "string", &X::Phonebook),
      FieldProperty("PhoneNumber", "string", &X::PhoneNumber),
      FieldProperty("SpeakerMode", "TApdRasSpeakerMode", &X::SpeakerMode),
      FieldProperty("StatusDisplay", "TApdAbstractRasStatus", &X::StatusDisplay),
      FieldProperty("UserName", "string", &X::UserName),
      FieldProperty("OnConnected", "TNotifyEvent", &X::OnConnected),
      FieldProperty("OnDialStatus", "TApdRasStatusEvent", &X::OnDialStatus),
      FieldProperty("OnDialError", "TApdRasErrorEvent", &X::OnDialError),
      FieldProperty("OnDisconnected", "TNotifyEvent", &X::OnDisconnected),
      Property("Connection", "THandle", 1, [](X* self) { return uint32_t(self->Connection()); }, nullptr),
      Property("ConnectState", "Integer", 1, [](X* self) { return int32_t(self->ConnectState()); }, nullptr),
      Property("DeviceName", "string", 1, [](X* self) { return self->DeviceName(); }, nullptr),
      Property("DeviceType", "string", 1, [](X* self) { return self->DeviceType(); }, nullptr),
      Property("PlatformID", "DWord", 1, [](X* self) { return self->PlatformID(); }, nullptr),
      Property("IsRasAvailable", "Boolean", 1, [](X* self) { return self->IsRasAvailable(); }, nullptr),
      Property("ClientIP", "string", 1, [](X* self) { return self->ClientIP(); }, nullptr),
      Property("ServerIP", "string", 1, [](X* self) { return self->ServerIP(); }, nullptr),
      DeclaredOnly("Function AddPhonebookEntry( PBEntryName : string; RasEntry : TRasEntry; TapiConfigRec : "
                   "TTapiConfigRec) : Integer"),
      PlainMember("Function CreatePhonebookEntry : Integer", &X::CreatePhonebookEntry),
      PlainMember("Function DeletePhonebookEntry : Integer", &X::DeletePhonebookEntry),
      PlainMember("Function Dial : Integer", &X::Dial),
      PlainMember("Function DialDlg : Integer", &X::DialDlg),
      PlainMember("Function EditPhonebookEntry : Integer", &X::EditPhonebookEntry),
      PlainMember("Function ClearConnectionStatistics : Integer", &X::ClearConnectionStatistics),
      PlainMember("Function GetConnectionStatistics( var Statistics : TRasStatistics) : Integer",
                  &X::GetConnectionStatistics),
      PlainMember("Function GetErrorText( Error : Integer) : string", &X::GetErrorText),
      DeclaredOnly("Function GetPhonebookEntry( PBEntryName : string; var RasEntry : TRasEntry; var TapiConfigRec : "
                   "TTapiConfigRec) : Integer"),
      PlainMember("Function GetStatusText( Status : Integer) : string", &X::GetStatusText),
      PlainMember("Procedure Hangup", &X::Hangup),
      PlainMember("Function ListConnections( List : TStrings) : Integer", &X::ListConnections),
      PlainMember("Function ListEntries( List : TStrings) : Integer", &X::ListEntries),
      PlainMember("Function MonitorDlg : Integer", &X::MonitorDlg),
      PlainMember("Function PhonebookDlg : Integer", &X::PhonebookDlg),
      PlainMember("Function GetDialParameters : Integer", &X::GetDialParameters),
      PlainMember("Function SetDialParameters : Integer", &X::SetDialParameters),
      PlainMember("Function ValidateEntryName( EntryName : string) : Integer", &X::ValidateEntryName),
  };
}

// Ctl3D is reached through a getter and setter pair. Position is a published name with no accessor
// behind it. RasDialer exposes the back link to the dialer as a plain field.
std::vector<ImportRow> StatusRows() {
  using X = TApdAbstractRasStatus;
  return {
      DeclaredOnly("Procedure CreateDisplay( const EntryName : string)"),
      DeclaredOnly("Procedure DestroyDisplay"),
      DeclaredOnly("Procedure UpdateDisplay( const StatusMsg : string)"),
      Property("Ctl3D", "Boolean", 0, [](X* self) { return self->Ctl3D(); }, [](X* self, bool v) { self->SetCtl3D(v); }),
      PublishedProperty("Position", "TPosition", 0),
      FieldProperty("RasDialer", "TApdCustomRasDialer", &X::RasDialer),
  };
}

// The function-local static is built on the first call and then shared by DeclareImport_AdRas and
// BindImport_AdRas, so both see the same rows in the same order. TApdRasDialer's empty row
// function means it adds nothing to what it inherits from TApdCustomRasDialer.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TApdCustomRasDialer", "TComponent", &TApdCustomRasDialer::StaticClassInfo, &DialerRows},
      {"TApdAbstractRasStatus", "TComponent", &TApdAbstractRasStatus::StaticClassInfo, &StatusRows},
      {"TApdRasDialer", "TApdCustomRasDialer", &TApdRasDialer::StaticClassInfo, {}},
  }};
  return unit;
}

}  // namespace

// Order matters here: a type must exist before any class row whose property or parameter names it.
// That is why every DeclareType comes before DeclareImportUnit.
void DeclareImport_AdRas(Engine& engine) {
  // This is the record behind GetConnectionStatistics' var parameter. It holds fifteen Longword
  // counters, from dwSize through dwConnectDuration.
  engine.DeclareType("TRASSTATISTICS",
                     "record dwSize : Longword; dwBytesXmited : Longword; dwBytesRcved : Longword; dwFramesXmited : "
                     "Longword; dwFramesRcved : Longword; dwCrcErr : Longword; dwTimeoutErr : Longword; "
                     "dwAlignmentErr : Longword; dwHardwareOverrunErr : Longword; dwFramingErr : Longword; "
                     "dwBufferOverrunErr : Longword; dwCompressionRatioIn : Longword; dwCompressionRatioOut : "
                     "Longword; dwBps : Longword; dwConnectDuration : Longword; end");
  // DialMode, SpeakerMode and CompressionMode name the enums on this line and the next two, so all
  // three must precede the class declarations.
  engine.DeclareType("TApdRasDialMode", "( dmSync, dmAsync )");
  engine.DeclareType("TApdRasSpeakerMode", "( smDefault, smSpeakerOn, smSpeakerOff )");
  engine.DeclareType("TApdRasCompressionMode", "( cmDefault, cmCompressionOn, cmCompressionOff )");
  engine.DeclareType("TApdRasDialOption", "( doPrefixSuffix, doPausedStates, doDisableConnectedUI, "
                                          "doDisableReconnectUI, doNoUser, doPauseOnScript )");
  // DialOptions holds any combination of the six TApdRasDialOption values.
  engine.DeclareType("TApdRasDialOptions", "set of TApdRasDialOption");
  // These are the procedure types of OnDialStatus and OnDialError. Both pass the sender and a
  // single Integer code.
  engine.DeclareType("TApdRasStatusEvent", "Procedure ( Sender : TObject; Status : Integer)");
  engine.DeclareType("TApdRasErrorEvent", "Procedure ( Sender : TObject; Error : Integer)");
  // The dialer's row comes before the status row in the table, yet its StatusDisplay property
  // names TApdAbstractRasStatus. The class is therefore declared ahead of time here, as a TObject
  // descendant.
  engine.DeclareClass(engine.LookupClass("TOBJECT"), "TApdAbstractRasStatus");
  // `Connection` is a THandle, and the Windows types come after this unit
  // in the task engine's list: the same type is declared here first (the
  // later declaration of it changes nothing).
  engine.DeclareTypeCopy("THandle", "LongWord");
  // Declares TApdCustomRasDialer, TApdAbstractRasStatus and TApdRasDialer in table order, each
  // under its listed parent.
  DeclareImportUnit(engine, Unit());
}

// Binds the native members for the same three table entries. The plug-in defers this call through
// the importer rather than running it directly.
void BindImport_AdRas(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
