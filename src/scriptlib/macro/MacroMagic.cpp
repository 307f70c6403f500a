#include "scriptlib/macro/MacroMagic.h"

namespace scriptlib {

TMacroMagic::TMacroMagic(classes::TComponent* owner) : TComponent(owner) {}

TMacroMagic::~TMacroMagic() {
  alive_.reset();
  TMacroEngine::Instance().Abandon(this);
}

void TMacroMagic::SetMacroName(const std::string& name) {
  if (state_ != msIdle && state_ != msUnassigned) return;
  macroName_ = name;
  state_ = msIdle;
}

void TMacroMagic::Play() {
  if (state_ != msIdle) return;
  TMacroEngine::Callback ended = [this] { DoPlayEnded(); };
  if (LoopPlayback)
    ended = [this, alive = std::weak_ptr<bool>(alive_)] {
      DoPlayEnded();
      // A handler may have freed the component.
      if (!alive.expired()) Play();
    };
  TMacroEngine::Instance().StartPlayback(
      macroName_, std::move(ended), [this] { DoPlayCancelled(); }, this);
  DoPlay();
}

void TMacroMagic::Pause() {
  if (state_ == msPlaying) state_ = msPausedPlayback;
  else if (state_ == msRecording) state_ = msPausedRecording;
  else return;
  TMacroEngine::Instance().Pause();
}

void TMacroMagic::Resume() {
  if (state_ == msPausedPlayback) state_ = msPlaying;
  else if (state_ == msPausedRecording) state_ = msRecording;
  else return;
  TMacroEngine::Instance().Resume();
}

void TMacroMagic::StartRecording() {
  if (state_ != msIdle) return;
  TMacroEngine::Instance().StartRecording(
      macroName_, [this] { DoRecordEnded(); }, [this] { DoRecordCancelled(); }, this);
  DoRecord();
}

void TMacroMagic::StopRecording() {
  if (state_ != msRecording) return;
  try {
    TMacroEngine::Instance().StopRecording();
  } catch (...) {
    DoRecordCancelled();
    throw;
  }
  DoRecordEnded();
}

void TMacroMagic::DoPlay() {
  state_ = msPlaying;
  OnPlay();
}

void TMacroMagic::DoPlayEnded() {
  state_ = msIdle;
  OnPlayEnded();
}

void TMacroMagic::DoPlayCancelled() {
  state_ = msIdle;
  try {
    OnPlayCancelled();
  } catch (...) {
    // A cancelled playback ends quietly, whatever its handler does.
  }
}

void TMacroMagic::DoRecord() {
  state_ = msRecording;
  OnRecord();
}

void TMacroMagic::DoRecordEnded() {
  state_ = msIdle;
  OnRecordEnded();
}

void TMacroMagic::DoRecordCancelled() {
  state_ = msIdle;
  OnRecordCancelled();
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TMacroMagic)
