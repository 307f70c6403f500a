// The dial-up component scripts use: TApdCustomRasDialer (dial, watch and
// hang up a connection, its phone-book entry and statistics),
// TApdRasDialer, and the interface of a status display,
// TApdAbstractRasStatus (no concrete display exists). The system side is
// RasBackend.h.
//
// Dial events: an asynchronous dial reports each state from the dialling
// thread through the main-thread queue, so status, error, connect and
// disconnect handlers run on the main thread while it processes messages,
// never after the component is gone. The dialogs of the dial-up service
// (dial, monitor, phone book, entry editor) do not exist here: those
// operations answer -1, the code of a dialog that is not available.
#pragma once

#include "scriptlib/dialup/RasBackend.h"

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "classes/RecordFields.h"
#include "classes/TypeInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace scriptlib {

CV_ENUM(TApdRasDialMode, dmSync, dmAsync)
CV_ENUM(TApdRasSpeakerMode, smDefault, smSpeakerOn, smSpeakerOff)
CV_ENUM(TApdRasCompressionMode, cmDefault, cmCompressionOn, cmCompressionOff)
CV_ENUM(TApdRasDialOption, doPrefixSuffix, doPausedStates, doDisableConnectedUI, doDisableReconnectUI, doNoUser,
        doPauseOnScript)
CV_SET(TApdRasDialOptions, TApdRasDialOption)
CV_EVENT(TApdRasStatusEvent, "Sender: TObject; Status: Integer", void(classes::TObject* Sender, int32_t Status))
CV_EVENT(TApdRasErrorEvent, "Sender: TObject; Error: Integer", void(classes::TObject* Sender, int32_t Error))

struct TRasStatistics {
  uint32_t dwSize = 0, dwBytesXmited = 0, dwBytesRcved = 0, dwFramesXmited = 0, dwFramesRcved = 0, dwCrcErr = 0,
           dwTimeoutErr = 0, dwAlignmentErr = 0, dwHardwareOverrunErr = 0, dwFramingErr = 0, dwBufferOverrunErr = 0,
           dwCompressionRatioIn = 0, dwCompressionRatioOut = 0, dwBps = 0, dwConnectDuration = 0;
};
CV_RECORD(TRasStatistics, dwSize, dwBytesXmited, dwBytesRcved, dwFramesXmited, dwFramesRcved, dwCrcErr, dwTimeoutErr,
          dwAlignmentErr, dwHardwareOverrunErr, dwFramingErr, dwBufferOverrunErr, dwCompressionRatioIn,
          dwCompressionRatioOut, dwBps, dwConnectDuration)

class TApdCustomRasDialer;

class TApdAbstractRasStatus : public classes::TComponent {
  CV_ABSTRACT_CLASS(TApdAbstractRasStatus, classes::TComponent)
 public:
  explicit TApdAbstractRasStatus(classes::TComponent* owner);
  ~TApdAbstractRasStatus() override;

  virtual void UpdateDisplay(const std::string& statusMsg) = 0;
  virtual void CreateDisplay(const std::string& entryName) = 0;
  virtual void DestroyDisplay() = 0;

  bool Ctl3D() const { return ctl3D_; }
  virtual void SetCtl3D(bool value) { ctl3D_ = value; }
  TApdCustomRasDialer* RasDialer = nullptr;  // Not owned.

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 private:
  bool ctl3D_ = true;
};

class TApdCustomRasDialer : public classes::TComponent {
  CV_CLASS(TApdCustomRasDialer, classes::TComponent)
 public:
  explicit TApdCustomRasDialer(classes::TComponent* owner);
  ~TApdCustomRasDialer() override;

  std::string CallBackNumber, Domain, Password, Phonebook, PhoneNumber, UserName;
  const std::string& EntryName() const { return entryName_; }
  // Outside design mode, also loads the entry's dial parameters.
  void SetEntryName(const std::string& name);
  TApdRasDialMode DialMode = dmAsync;
  TApdRasDialOptions DialOptions;
  TApdRasSpeakerMode SpeakerMode = smDefault;
  TApdRasCompressionMode CompressionMode = cmDefault;
  bool HangupOnDestroy = true;
  TApdAbstractRasStatus* StatusDisplay = nullptr;  // Not owned.
  classes::TNotifyEvent OnConnected, OnDisconnected;
  TApdRasStatusEvent OnDialStatus;
  TApdRasErrorEvent OnDialError;

  int32_t Dial();
  int32_t DialDlg();
  void Hangup();
  int32_t CreatePhonebookEntry();
  int32_t EditPhonebookEntry();
  int32_t DeletePhonebookEntry();
  int32_t ValidateEntryName(const std::string& entryName);
  int32_t GetDialParameters();
  int32_t SetDialParameters();
  int32_t GetConnectionStatistics(TRasStatistics& statistics);
  int32_t ClearConnectionStatistics();
  std::string GetErrorText(int32_t error);
  std::string GetStatusText(int32_t status);
  int32_t ListConnections(classes::TStrings* list);
  int32_t ListEntries(classes::TStrings* list);
  int32_t MonitorDlg();
  int32_t PhonebookDlg();

  uintptr_t Connection();
  int32_t ConnectState();
  std::string DeviceType();
  std::string DeviceName();
  uint32_t PlatformID() const { return 2; }  // the NT line: phone-book paths are used
  bool IsRasAvailable() const;
  const std::string& ClientIP() const { return clientIP_; }
  const std::string& ServerIP() const { return serverIP_; }

  // The dial-extension flags of the options and modes.
  uint32_t ExtensionFlags() const;

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 private:
  void DialEvent(int state, int error);
  void StopTimer();
  int Status(int& state, std::string& type, std::string& name);

  std::string entryName_, clientIP_, serverIP_;
  uintptr_t handle_ = 0;
  int timer_ = 0;
  // Cleared when the component goes: events still queued for it are dropped.
  std::shared_ptr<TApdCustomRasDialer*> self_;
};

class TApdRasDialer : public TApdCustomRasDialer {
  CV_CLASS(TApdRasDialer, TApdCustomRasDialer)
 public:
  using TApdCustomRasDialer::TApdCustomRasDialer;
};

}  // namespace scriptlib
