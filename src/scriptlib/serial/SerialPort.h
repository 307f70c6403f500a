// The serial port component (unit XComDrv): TCustomComm holds the whole
// behaviour, TXComm is the class scripts create. Settings are stored in the
// component and applied to the device at once while the port is open (or
// together at EndUpdate); read back on an open port they come from the
// device. No operation raises: failures show only in results.
//
// An event thread waits for device events while the port is open and hands
// them to OnData and OnCommEvent on the main thread, as every component
// thread does: with Synchronize True it waits until the main thread has run
// the handlers, with False it queues them and waits for the next event at
// once (an event that arrives while the port is paused is dropped then, as
// the handlers would not run for it). Handlers may be script code, which
// never runs on another thread.
#pragma once

#include "classes/Classes.h"
#include "classes/Events.h"
#include "classes/TypeInfo.h"
#include "rtl/Clock.h"
#include "scriptlib/serial/SerialDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace scriptlib {

using DWORD = uint32_t;

CV_ENUM(TBaudRate, br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, br57600,
        br115200, br128000, br256000, brCustom)
CV_ENUM(TFlowControl, fcNone, fcRtsCts, fcDtrDsr, fcSoftware, fcCustom)
CV_ENUM(TDataBits, db4, db5, db6, db7, db8)
CV_ENUM(TParity, paNone, paOdd, paEven, paMark, paSpace)
CV_ENUM(TStopBits, sb1, sb1p5, sb2)
CV_ENUM(TCommOption, coAbortOnError, coDiscardNull, coDSRSensitivity, coErrorChar, coParityCheck, coTXContinueOnXOff,
        coLeaveDTROpen)
CV_SET(TCommOptions, TCommOption)
CV_ENUM(TRTSSetting, fsCTSOut, fsRTSEnabled, fsRTSHandshake)
CV_SET(TRTSSettings, TRTSSetting)
CV_ENUM(TDTRSetting, fsDSROut, fsDTREnabled, fsDTRHandshake)
CV_SET(TDTRSettings, TDTRSetting)
CV_ENUM(TXOnXOffSetting, fsInX, fsOutX)
CV_SET(TXOnXOffSettings, TXOnXOffSetting)
CV_ENUM(TDeviceEvent, deChar, deFlag, deOutEmpty, deCTS, deDSR, deRLSD, deBreak, deError, deRing, dePrintError,
        deIn80Full, deProv1, deProv2)
CV_SET(TDeviceEvents, TDeviceEvent)
CV_ENUM(TBreakStatus, brClear, brSet)
CV_ENUM(TLockStte, loSend, loRead)
CV_SET(TLockState, TLockStte)
CV_ENUM(TEventStte, esBefore, esAfter)
CV_SET(TEventState, TEventStte)
CV_ENUM(TCommStats, csCTSHold, csDTRHold, csRLSDHold, csXOffHold, csXOffSent, csEofSent, csWaitingTX)
CV_SET(TCommStatus, TCommStats)

CV_EVENT(TCommEvent, "Sender: TObject; Events: TDeviceEvents", void(classes::TObject* Sender, TDeviceEvents Events))
CV_EVENT(TDataEvent, "Sender: TObject; Received: DWORD", void(classes::TObject* Sender, DWORD Received))

// Rates of TBaudRate br110..br256000.
extern const DWORD BaudRates[15];
// The unit's name tables; nothing in the component reads them.
extern const char* const FlowControlNames[5];
extern const char* const ParityNames[5];
extern const char* const StopBitsNames[3];
extern const char* const ModemReplies[8];

class TCustomComm;

// ---- settings objects ----------------------------------------------------------------

// What the four settings classes share: the port they belong to, and Assign
// that copies another object of the same class and applies it.
class TCommSettings : public classes::TPersistent {
  CV_ABSTRACT_CLASS(TCommSettings, classes::TPersistent)
 public:
  explicit TCommSettings(TCustomComm* comm) : comm_(comm) {}
  TCustomComm* Comm() const { return comm_; }

 protected:
  TCustomComm* comm_;
};

class TCommDataControl : public TCommSettings {
  CV_CLASS(TCommDataControl, TCommSettings)
 public:
  using TCommSettings::TCommSettings;
  TDataBits DataBits() const;
  void SetDataBits(TDataBits v);
  TParity Parity() const;
  void SetParity(TParity v);
  TStopBits StopBits() const;
  void SetStopBits(TStopBits v);
  void Assign(classes::TPersistent* source) override;

 private:
  friend class TCustomComm;
  TDataBits dataBits_ = db8;
  TParity parity_ = paNone;
  TStopBits stopBits_ = sb1;
};

class TCommBuffers : public TCommSettings {
  CV_CLASS(TCommBuffers, TCommSettings)
 public:
  using TCommSettings::TCommSettings;
  // On an open port, the size the device reports (the stored one when it
  // reports none).
  uint16_t InputSize() const;
  uint16_t OutputSize() const;
  // Clamped to 128..4096.
  void SetInputSize(uint16_t v);
  void SetOutputSize(uint16_t v);
  uint16_t InputTimeout() const { return inputTimeout_; }
  void SetInputTimeout(uint16_t v) { inputTimeout_ = v; }
  uint16_t OutputTimeout() const { return outputTimeout_; }
  void SetOutputTimeout(uint16_t v) { outputTimeout_ = v; }
  void Assign(classes::TPersistent* source) override;

 private:
  friend class TCustomComm;
  uint16_t inputSize_ = 2048, outputSize_ = 2048;
  uint16_t inputTimeout_ = 500, outputTimeout_ = 500;
};

class TCommEventChars : public TCommSettings {
  CV_CLASS(TCommEventChars, TCommSettings)
 public:
  using TCommSettings::TCommSettings;
  char XonChar() const;
  char XoffChar() const;
  char EofChar() const;
  char ErrorChar() const;
  char EventChar() const;
  void SetXonChar(char c);
  void SetXoffChar(char c);
  void SetEofChar(char c);
  void SetErrorChar(char c);
  void SetEventChar(char c);
  void Assign(classes::TPersistent* source) override;

 private:
  friend class TCustomComm;
  void Set(char TCommEventChars::*field, char c);
  char xon_ = 17, xoff_ = 19, eof_ = 0, error_ = 0, event_ = 10;
};

class TCommTimeoutsEx : public TCommSettings {
  CV_CLASS(TCommTimeoutsEx, TCommSettings)
 public:
  using TCommSettings::TCommSettings;
  DWORD ReadInterval() const { return v_[0]; }
  DWORD ReadMultiplier() const { return v_[1]; }
  DWORD ReadConstant() const { return v_[2]; }
  DWORD WriteMultiplier() const { return v_[3]; }
  DWORD WriteConstant() const { return v_[4]; }
  void SetReadInterval(DWORD v) { Set(0, v); }
  void SetReadMultiplier(DWORD v) { Set(1, v); }
  void SetReadConstant(DWORD v) { Set(2, v); }
  void SetWriteMultiplier(DWORD v) { Set(3, v); }
  void SetWriteConstant(DWORD v) { Set(4, v); }
  void Assign(classes::TPersistent* source) override;

 private:
  void Set(int i, DWORD v);
  DWORD v_[5] = {1, 0, 1, 0, 1};
};

// ---- the port -----------------------------------------------------------------------------

class TCustomComm : public classes::TComponent {
  CV_CLASS(TCustomComm, classes::TComponent)
 public:
  explicit TCustomComm(classes::TComponent* owner);
  ~TCustomComm() override;

  virtual bool OpenDevice();
  virtual void CloseDevice();
  void BeginUpdate();
  bool EndUpdate();
  void ToggleBreak(TBreakStatus status);
  void ToggleDTR(TBreakStatus status);
  void ToggleRTS(TBreakStatus status);
  void ToggleXonXoff(TBreakStatus status);
  bool PurgeIn();
  bool PurgeOut();
  DWORD Write(const void* buffer, DWORD count, DWORD timeout);
  DWORD Write(const void* buffer, DWORD count);
  DWORD Read(void* buffer, DWORD count, DWORD timeout);
  DWORD Read(void* buffer, DWORD count);
  bool SendByte(uint8_t value);
  bool SendString(const std::string& value, bool isHex, std::string& res);
  bool ReadByte(uint8_t& value);
  bool ReadString(std::string& value);
  bool ReadString(std::string& value, int len);  // ReadStringLen
  int WaitForString(std::span<const std::string> value, DWORD timeout);

  TCommStatus CommStatus();
  virtual TLockState Locked() const;
  TBaudRate MaxBaud() const;
  DWORD InCount();
  DWORD OutCount();
  bool Opened() const { return device_.IsOpen(); }
  bool Paused() const;
  void SetPaused(bool paused);
  int32_t PauseCount() const { return pauseCount_.load(); }
  DWORD TotalReceived();
  DWORD TotalSent() const { return totalSent_; }

  // ---- settings (published by TXComm) ----
  TBaudRate BaudRate();
  void SetBaudRate(TBaudRate v);
  DWORD BaudValue();
  void SetBaudValue(DWORD v);
  TCommBuffers* Buffers() const { return buffers_.get(); }
  void SetBuffers(TCommBuffers* v) { buffers_->Assign(v); }
  TCommDataControl* DataControl() const { return dataControl_.get(); }
  void SetDataControl(TCommDataControl* v) { dataControl_->Assign(v); }
  TCommEventChars* EventChars() const { return eventChars_.get(); }
  void SetEventChars(TCommEventChars* v) { eventChars_->Assign(v); }
  TCommTimeoutsEx* Timeouts() const { return timeouts_.get(); }
  void SetTimeouts(TCommTimeoutsEx* v) { timeouts_->Assign(v); }
  const std::string& DeviceName() const { return deviceName_; }
  void SetDeviceName(const std::string& v);
  TRTSSettings RTSSettings();
  void SetRTSSettings(TRTSSettings v);
  TDTRSettings DTRSettings();
  void SetDTRSettings(TDTRSettings v);
  TXOnXOffSettings XOnXOffSettings();
  void SetXOnXOffSettings(TXOnXOffSettings v);
  TFlowControl FlowControl() const { return flowControl_; }
  void SetFlowControl(TFlowControl v);
  TCommOptions Options();
  void SetOptions(TCommOptions v);
  TDeviceEvents MonitorEvents() const { return monitorEvents_; }
  void SetMonitorEvents(TDeviceEvents v) { monitorEvents_ = v; }
  bool Synchronize() const { return synchronize_.load(); }
  void SetSynchronize(bool v) { synchronize_ = v; }

  TCommEvent OnCommEvent;
  TDataEvent OnData;
  classes::TNotifyEvent OnRead;
  classes::TNotifyEvent OnSend;

  // Time-outs take their clock from here; tests give a fake one.
  void SetClock(rtl::Clock& clock) { clock_ = &clock; }

 protected:
  virtual void DoCommEvent(TDeviceEvents events);
  virtual void DoData(DWORD received);

 private:
  friend class TCommDataControl;
  friend class TCommBuffers;
  friend class TCommEventChars;
  friend class TCommTimeoutsEx;

  bool Applying() const { return device_.IsOpen() && !updating_; }
  bool ApplyControlBlock();
  bool ApplyBuffers();
  bool ApplyTimeouts() { return device_.IsOpen(); }  // no device setting here (SerialDevice.h)
  void DeriveFlowSettings();
  TDTRSettings AdjustDTR(TDTRSettings v);
  void DispatchEvents(uint32_t mask);
  void CallBusy(TLockStte direction, const classes::TNotifyEvent& handler);
  void StopEventThread();

  serial::SerialDevice device_;
  std::string deviceName_ = "COM2";
  TBaudRate baudRate_ = br9600;
  DWORD baudValue_ = 9600;
  TFlowControl flowControl_ = fcNone;
  TRTSSettings rts_;
  TDTRSettings dtr_;
  TXOnXOffSettings xonxoff_;
  TCommOptions options_;
  TDeviceEvents monitorEvents_{deChar, deFlag, deOutEmpty};
  // Read by the event thread for every event while the script may set it.
  std::atomic<bool> synchronize_{true};
  std::unique_ptr<TCommDataControl> dataControl_;
  std::unique_ptr<TCommBuffers> buffers_;
  std::unique_ptr<TCommEventChars> eventChars_;
  std::unique_ptr<TCommTimeoutsEx> timeouts_;

  struct EventThread;
  std::unique_ptr<EventThread> thread_;
  // Queued events find the component gone through this.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::atomic<uint32_t> busy_{0};  // TLockState mask
  std::atomic<int32_t> pauseCount_{0};
  std::atomic<DWORD> receivedBase_{0};
  DWORD totalSent_ = 0;
  bool updating_ = false;
  std::atomic<bool> closing_{false};  // the event thread is being stopped
  rtl::Clock* clock_;
};

class TXComm : public TCustomComm {
  CV_CLASS(TXComm, TCustomComm)
 public:
  using TCustomComm::TCustomComm;

 private:
  // Scripts reach the settings through the import unit's helpers; the
  // events are published too, so a handler whose parameters the helpers
  // cannot carry (OnCommEvent's set) is assigned through this table.
  CV_PUBLISHED(p) {
    p.Property("OnCommEvent", &ThisClass::OnCommEvent, &ThisClass::OnCommEvent);
    p.Property("OnData", &ThisClass::OnData, &ThisClass::OnData);
    p.Property("OnRead", &ThisClass::OnRead, &ThisClass::OnRead);
    p.Property("OnSend", &ThisClass::OnSend, &ThisClass::OnSend);
  }
};

}  // namespace scriptlib
