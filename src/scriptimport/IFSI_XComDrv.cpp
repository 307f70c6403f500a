// Script strings are 8-bit and so are the port's bytes: texts pass through
// unchanged, byte for byte.
#include "scriptimport/IFSI_XComDrv.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptimport/ControlRows.h"
#include "scriptlib/serial/SerialPort.h"

namespace scriptimport {

namespace {

using namespace script;
using scriptlib::TCustomComm;
using scriptlib::TXComm;
using S = const std::string&;

// Rows of TCustomComm: status values as read-only rows, Paused through an accessor pair, and the
// port operations as methods. OpenDevice and CloseDevice are Virtual rows, while the rest call the
// member from a lambda.
std::vector<ImportRow> CustomCommRows() {
  using C = TCustomComm;
  return {
      CV_READ_ROW(C, CommStatus, "TCommStatus"),
      CV_READ_ROW(C, Locked, "TLockState"),
      CV_READ_ROW(C, MaxBaud, "TBaudRate"),
      CV_READ_ROW(C, InCount, "DWORD"),
      CV_READ_ROW(C, OutCount, "DWORD"),
      CV_READ_ROW(C, Opened, "boolean"),
      CV_READ_ROW(C, PauseCount, "integer"),
      CV_READ_ROW(C, TotalReceived, "DWORD"),
      CV_READ_ROW(C, TotalSent, "DWORD"),
      CV_ACCESSOR_ROW(C, Paused, "boolean"),
      Virtual("Function OpenDevice : boolean", &C::OpenDevice),
      Virtual("Procedure CloseDevice", &C::CloseDevice),
      Direct("Procedure BeginUpdate", [](C* self) { self->BeginUpdate(); }),
      Direct("Function EndUpdate : Boolean", [](C* self) { return self->EndUpdate(); }),
      Direct("Procedure ToggleBreak( Status : TBreakStatus)", [](C* self, scriptlib::TBreakStatus s) { self->ToggleBreak(s); }),
      Direct("Procedure ToggleDTR( Status : TBreakStatus)", [](C* self, scriptlib::TBreakStatus s) { self->ToggleDTR(s); }),
      Direct("Procedure ToggleRTS( Status : TBreakStatus)", [](C* self, scriptlib::TBreakStatus s) { self->ToggleRTS(s); }),
      Direct("Procedure ToggleXonXoff( Status : TBreakStatus)",
             [](C* self, scriptlib::TBreakStatus s) { self->ToggleXonXoff(s); }),
      Direct("Function PurgeIn : boolean", [](C* self) { return self->PurgeIn(); }),
      Direct("Function PurgeOut : boolean", [](C* self) { return self->PurgeOut(); }),
      Direct("Function SendByte( const Value : byte) : boolean", [](C* self, uint8_t v) { return self->SendByte(v); }),
      Direct("Function SendString( const Value : string; IsHex: boolean; var Res: string) : boolean",
             [](C* self, S value, bool isHex, std::string& res) { return self->SendString(value, isHex, res); }),
      Direct("Function ReadByte( var Value : byte) : boolean", [](C* self, uint8_t& v) { return self->ReadByte(v); }),
      // The component's two read-string overloads, one name each.
      Direct("Function ReadString( var Value : string) : boolean;",
             [](C* self, std::string& v) { return self->ReadString(v); }),
      Direct("Function ReadStringLen( var Value : string; Len : integer) : boolean;",
             [](C* self, std::string& v, int32_t len) { return self->ReadString(v, len); }),
      Direct("Function WaitForString( const Value : array of string; Timeout : DWORD) : integer",
             [](C* self, const std::vector<std::string>& value, uint32_t timeout) {
               // The script's open array arrives as a vector. The span is only a view over that
               // vector, so the strings are not copied again for the native call.
               return self->WaitForString(std::span<const std::string>(value), timeout);
             }),
  };
}

// Rows of TXComm, which the unit declares with TCustomComm as parent, so the base class's rows are
// not repeated here.
std::vector<ImportRow> XCommRows() {
  using X = TXComm;
  // Buffers, DataControl, EventChars and Timeouts are object properties. Their getters hand the
  // script the pointer the component returns, and their setters pass the script's object pointer
  // to the native setter.
  return {
      CV_ACCESSOR_ROW(X, BaudRate, "TBaudRate"),
      Property("Buffers", "TCommBuffers", 0, [](X* self) { return self->Buffers(); },
               [](X* self, scriptlib::TCommBuffers* v) { self->SetBuffers(v); }),
      CV_ACCESSOR_ROW(X, BaudValue, "DWORD"),
      CV_ACCESSOR_ROW(X, RTSSettings, "TRTSSettings"),
      Property("DataControl", "TCommDataControl", 0, [](X* self) { return self->DataControl(); },
               [](X* self, scriptlib::TCommDataControl* v) { self->SetDataControl(v); }),
      Property("DeviceName", "string", 0, [](X* self) { return self->DeviceName(); },
               [](X* self, S v) { self->SetDeviceName(v); }),
      CV_ACCESSOR_ROW(X, DTRSettings, "TDTRSettings"),
      Property("EventChars", "TCommEventChars", 0, [](X* self) { return self->EventChars(); },
               [](X* self, scriptlib::TCommEventChars* v) { self->SetEventChars(v); }),
      CV_ACCESSOR_ROW(X, FlowControl, "TFlowControl"),
      CV_ACCESSOR_ROW(X, MonitorEvents, "TDeviceEvents"),
      CV_ACCESSOR_ROW(X, Options, "TCommOptions"),
      CV_ACCESSOR_ROW(X, Synchronize, "boolean"),
      Property("Timeouts", "TCommTimeoutsEx", 0, [](X* self) { return self->Timeouts(); },
               [](X* self, scriptlib::TCommTimeoutsEx* v) { self->SetTimeouts(v); }),
      CV_ACCESSOR_ROW(X, XOnXOffSettings, "TXOnXOffSettings"),
      // A handler of a set parameter goes through the published property.
      PublishedProperty("OnCommEvent", "TCommEvent", 0),
      CV_FIELD_ROW(X, OnData, "TDataEvent"),
      CV_FIELD_ROW(X, OnRead, "TNotifyEvent"),
      CV_FIELD_ROW(X, OnSend, "TNotifyEvent"),
  };
}

const ImportUnit& Unit() {
  // Built once and shared by the declare and bind functions. TCustomComm is listed before TXComm,
  // which names it as parent.
  static const ImportUnit unit{{
      {"TCustomComm", "TComponent", &TCustomComm::StaticClassInfo, &CustomCommRows},
      {"TXComm", "TCustomComm", &TXComm::StaticClassInfo, &XCommRows},
  }};
  return unit;
}

}  // namespace

void DeclareImport_XComDrv(Engine& engine) {
  // DWord is an alias of LongWord. The types and rows below spell it DWORD.
  engine.DeclareType("DWord", "LongWord");
  engine.DeclareType("TDeviceEvent",
                     "( deChar, deFlag, deOutEmpty, deCTS, deDSR, deRLSD, deBreak, deError, deRing, dePrintError, "
                     "deIn80Full, deProv1, deProv2 )");
  engine.DeclareType("TDeviceEvents", "set of TDeviceEvent");
  // The event types come before DeclareImportUnit because the OnCommEvent and OnData rows name
  // them. A TCommEvent handler receives the events as a TDeviceEvents set.
  engine.DeclareType("TCommEvent", "Procedure ( Sender : TObject; Events : TDeviceEvents)");
  engine.DeclareType("TDataEvent", "Procedure ( Sender : TObject; Received : DWORD)");
  // MaxBaud and BaudRate rows use this type. Its members keep their declared order, with brCustom
  // last.
  engine.DeclareType("TBaudRate",
                     "( br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, "
                     "br57600, br115200, br128000, br256000, brCustom )");
  engine.DeclareType("TFlowControl", "( fcNone, fcRtsCts, fcDtrDsr, fcSoftware, fcCustom )");
  engine.DeclareType("TRTSSetting", "( fsCTSOut, fsRTSEnabled, fsRTSHandshake )");
  engine.DeclareType("TRTSSettings", "set of TRTSSetting");
  engine.DeclareType("TDTRSetting", "( fsDSROut, fsDTREnabled, fsDTRHandshake )");
  engine.DeclareType("TDTRSettings", "set of TDTRSetting");
  engine.DeclareType("TXOnXOffSetting", "( fsInX, fsOutX )");
  engine.DeclareType("TXOnXOffSettings", "set of TXOnXOffSetting");
  engine.DeclareType("TDataBits", "( db4, db5, db6, db7, db8 )");
  engine.DeclareType("TStopBits", "( sb1, sb1p5, sb2 )");
  engine.DeclareType("TParity", "( paNone, paOdd, paEven, paMark, paSpace )");
  engine.DeclareType("TCommOption",
                     "( coAbortOnError, coDiscardNull, coDSRSensitivity, coErrorChar, coParityCheck, "
                     "coTXContinueOnXOff, coLeaveDTROpen )");
  engine.DeclareType("TCommOptions", "set of TCommOption");
  // Parameter type of the four Toggle methods: brClear or brSet.
  engine.DeclareType("TBreakStatus", "( brClear, brSet )");
  // Element type of the TLockState set that the Locked row reads. TEventStte and TEventState pair
  // up the same way.
  engine.DeclareType("TLockStte", "( loSend, loRead )");
  engine.DeclareType("TLockState", "set of TLockStte");
  engine.DeclareType("TEventStte", "( esBefore, esAfter )");
  engine.DeclareType("TEventState", "set of TEventStte");
  // Element type of TCommStatus, the set that the CommStatus row returns.
  engine.DeclareType("TCommStats",
                     "( csCTSHold, csDTRHold, csRLSDHold, csXOffHold, csXOffSent, csEofSent, csWaitingTX )");
  engine.DeclareType("TCommStatus", "set of TCommStats");
  // Classes are declared last, after every type their rows mention.
  DeclareImportUnit(engine, Unit());
}

// Runtime binding from the same Unit table the declarations used.
void BindImport_XComDrv(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
