// The macro component scripts use: a macro file's name, looping, a state
// and six notifications around the process-wide engine of
// MacroManagement.h. Each operation acts only in the states it belongs to;
// in any other it does nothing.
#pragma once

#include "scriptlib/macro/MacroManagement.h"

#include "classes/Classes.h"
#include "classes/TypeInfo.h"

#include <memory>
#include <string>

namespace scriptlib {

CV_ENUM(TMacroState, msRecording, msPlaying, msPausedPlayback, msPausedRecording, msIdle, msUnassigned)
CV_EVENT(TMacroNotification, "", void())

class TMacroMagic : public classes::TComponent {
  CV_CLASS(TMacroMagic, classes::TComponent)
 public:
  explicit TMacroMagic(classes::TComponent* owner);
  // A recording or playback of this component ends with it, unwritten and
  // without its notifications.
  ~TMacroMagic() override;

  const std::string& MacroName() const { return macroName_; }
  // Taken only while idle or unassigned.
  void SetMacroName(const std::string& name);
  TMacroState State() const { return state_; }
  bool LoopPlayback = false;
  TMacroNotification OnPlay, OnPlayEnded, OnPlayCancelled, OnRecord, OnRecordEnded, OnRecordCancelled;

  // ENoSuchMacro for a missing file, EInOutError for one that cannot be
  // read or is damaged; the state stays idle then.
  void Play();
  void Pause();
  void Resume();
  void StartRecording();
  // Writes the file; when that fails the recording counts as cancelled and
  // the error is raised.
  void StopRecording();

 protected:
  void DoPlay();
  void DoPlayEnded();
  void DoPlayCancelled();
  void DoRecord();
  void DoRecordEnded();
  void DoRecordCancelled();

 private:
  std::string macroName_;
  TMacroState state_ = msUnassigned;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace scriptlib
