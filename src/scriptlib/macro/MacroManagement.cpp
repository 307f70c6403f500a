#include "scriptlib/macro/MacroManagement.h"

#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "platform/MainThreadQueue.h"
#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"
#include "rtl/InputFile.h"
#include "rtl/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace scriptlib {

namespace {

uint32_t Get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

[[noreturn]] void Damaged(const std::string& name, const std::string& why) {
  throw rtl::EInOutError("Macro file " + name + " is damaged: " + why);
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

constexpr unsigned kRecordPollMs = 10;
constexpr unsigned kPlayPollMs = 2;

}  // namespace

bool IsKeyMessage(uint32_t m) { return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP; }

bool IsMouseMessage(uint32_t m) { return m >= WM_MOUSEMOVE && m <= WM_MOUSEHWHEEL; }

std::string EncodeMacro(const std::vector<TEventMsg>& events) {
  std::string out;
  out.reserve(events.size() * kMacroRecordSize);
  for (const TEventMsg& e : events) {
    Put32(out, e.message);
    Put32(out, e.paramL);
    Put32(out, e.paramH);
    Put32(out, e.time);
    Put32(out, e.hwnd);
  }
  return out;
}

std::vector<TEventMsg> DecodeMacro(std::string_view bytes, const std::string& name) {
  if (bytes.size() % kMacroRecordSize != 0)
    Damaged(name, "its size of " + std::to_string(bytes.size()) + " bytes is not a whole number of " +
                      std::to_string(kMacroRecordSize) + "-byte records");
  const size_t count = bytes.size() / kMacroRecordSize;
  if (count > kMacroCapacity)
    throw rtl::EInOutError("Macro file " + name + " holds " + std::to_string(count) + " events, more than the " +
                           std::to_string(kMacroCapacity) + " a macro can hold");
  std::vector<TEventMsg> events(count);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < count; ++i, p += kMacroRecordSize) {
    TEventMsg& e = events[i];
    e = {Get32(p), Get32(p + 4), Get32(p + 8), Get32(p + 12), Get32(p + 16)};
    if (!IsKeyMessage(e.message) && !IsMouseMessage(e.message))
      Damaged(name, "event " + std::to_string(i + 1) + " has the unknown message code $" + Hex(e.message));
  }
  return events;
}

std::vector<TEventMsg> ReadMacroFile(const std::string& name) {
  int err = 0;
  std::optional<rtl::InputFile> file = rtl::InputFile::TryOpen(name, rtl::fmShareDenyNone, err);
  if (!file) {
    if (err == ENOENT || err == ENOTDIR) throw ENoSuchMacro("File not found: " + name);
    if (err == EISDIR || err == rtl::InputFile::kNotRegularFile)
      throw rtl::EInOutError("Macro file " + name + " is not a regular file");
    throw rtl::EInOutError("Cannot open macro file " + name + ". " + rtl::SysErrorMessage(rtl::ErrnoToWinError(err)));
  }
  const uint64_t limit = uint64_t(kMacroCapacity) * kMacroRecordSize;
  if (uint64_t(file->Size()) > limit)
    throw rtl::EInOutError("Macro file " + name + " holds " + std::to_string(file->Size() / kMacroRecordSize) +
                           " events, more than the " + std::to_string(kMacroCapacity) + " a macro can hold");
  std::vector<TEventMsg> events;
  try {
    file->ReadWhole(limit, [&](std::string_view bytes) { events = DecodeMacro(bytes, name); });
  } catch (const rtl::EInOutError&) {
    throw;
  } catch (const rtl::Exception& e) {
    // Grown past the bound or changed while it was read.
    throw rtl::EInOutError("Cannot read macro file " + name + ". " + e.MessageUtf8());
  }
  return events;
}

void WriteMacroFile(const std::string& name, const std::vector<TEventMsg>& events) {
  try {
    rtl::WriteFileAtomic(name, EncodeMacro(events));
  } catch (const rtl::Exception& e) {
    throw rtl::EInOutError(e.MessageUtf8());
  }
}

// ---- the engine -------------------------------------------------------------------------------

TMacroEngine& TMacroEngine::Instance() {
  static TMacroEngine engine;
  return engine;
}

TMacroEngine::TMacroEngine() : factory_(&OpenX11MacroInput), clock_(&rtl::SystemClock()) {}

TMacroEngine::~TMacroEngine() {
  // The process is ending (the main-thread queue may be gone already): a
  // playback still running lets go of its keys, nothing more.
  if (!input_) return;
  try {
    input_->ReleaseHeld();
  } catch (...) {
    // A display that went away holds no keys.
  }
}

void TMacroEngine::SetInput(InputFactory factory, rtl::Clock& clock) {
  factory_ = std::move(factory);
  clock_ = &clock;
}

void TMacroEngine::StartRecording(const std::string& name, Callback ended, Callback cancelled, const void* owner) {
  if (recording_ || playing_) throw rtl::Exception(std::string("A macro is already being recorded or played"));
  std::unique_ptr<MacroInput> input = factory_();
  input->Watch(true, true);
  input_ = std::move(input);
  buffer_.clear();
  index_ = 0;
  name_ = name;
  recording_ = true;
  paused_ = resumeRequest_ = rebase_ = false;
  timeShift_ = 0;
  ended_ = std::move(ended);
  cancelled_ = std::move(cancelled);
  owner_ = owner;
  StartTimer(kRecordPollMs);
}

void TMacroEngine::StopRecording() {
  if (!recording_) return;
  std::vector<TEventMsg> events = std::move(buffer_);
  const std::string name = name_;
  Finish();
  WriteMacroFile(name, events);
}

void TMacroEngine::StartPlayback(const std::string& name, Callback ended, Callback cancelled, const void* owner) {
  if (recording_ || playing_) throw rtl::Exception(std::string("A macro is already being recorded or played"));
  paused_ = resumeRequest_ = false;
  std::vector<TEventMsg> events = ReadMacroFile(name);
  // The next round of a looping playback goes on with the round's watch and
  // what it saw, so a Ctrl+Break pressed as one round ends still counts.
  const bool nextRound = carried_ != nullptr;
  std::unique_ptr<MacroInput> input = nextRound ? std::move(carried_) : factory_();
  // Refused before anything is played: a macro is played whole or not.
  input->CheckPlayable(events);
  if (!nextRound) input->Watch(false, false);
  input_ = std::move(input);
  buffer_ = std::move(events);
  index_ = 0;
  name_ = name;
  playing_ = true;
  breakPressed_ = nextRound && carriedBreak_;
  timeBase_ = clock_->NowMs();
  ended_ = std::move(ended);
  cancelled_ = std::move(cancelled);
  owner_ = owner;
  StartTimer(kPlayPollMs);
}

void TMacroEngine::Pause() {
  if ((recording_ || playing_) && !paused_) paused_ = true;
}

void TMacroEngine::Resume() {
  if (!paused_) return;
  if (recording_) {
    paused_ = false;
    rebase_ = true;
  } else if (playing_) {
    resumeRequest_ = true;
  }
}

void TMacroEngine::Abandon(const void* owner) {
  if ((recording_ || playing_) && owner_ == owner) Finish();
}

void TMacroEngine::StartTimer(unsigned intervalMs) {
  timer_ = platform::MainQueue().StartTimer(intervalMs, [this] { Tick(); });
}

void TMacroEngine::Finish() {
  if (timer_) platform::MainQueue().StopTimer(timer_);
  timer_ = 0;
  if (input_) {
    try {
      input_->ReleaseHeld();
    } catch (...) {
      // A display that went away holds no keys.
    }
    input_.reset();
  }
  buffer_.clear();
  buffer_.shrink_to_fit();
  index_ = 0;
  recording_ = playing_ = paused_ = resumeRequest_ = rebase_ = breakPressed_ = false;
  ended_ = nullptr;
  cancelled_ = nullptr;
  owner_ = nullptr;
}

void TMacroEngine::Tick() {
  if (!input_) return;
  std::vector<ObservedInput> seen;
  bool alive = false;
  try {
    alive = input_->Poll(seen);
  } catch (...) {
    controls::Application().HandleException(std::current_exception());
  }
  if (recording_) RecordTick(seen, alive);
  else if (playing_) PlayTick(seen, alive);
}

void TMacroEngine::StopRecordingWith(const Callback& then) {
  const Callback cancelled = cancelled_;
  const Callback done = then;
  std::vector<TEventMsg> events = std::move(buffer_);
  const std::string name = name_;
  Finish();
  try {
    WriteMacroFile(name, events);
  } catch (...) {
    // A recording that was not kept is no recording that ended.
    controls::Application().HandleException(std::current_exception());
    if (cancelled) cancelled();
    return;
  }
  if (done) done();
}

void TMacroEngine::RecordTick(std::vector<ObservedInput>& seen, bool alive) {
  for (const ObservedInput& in : seen) {
    switch (in.kind) {
      case ObservedInput::HotKey:
      case ObservedInput::CtrlBreak: StopRecordingWith(ended_); return;
      case ObservedInput::CtrlEsc:
        input_->Beep();
        StopRecordingWith(cancelled_);
        return;
      case ObservedInput::BreakUp:
      case ObservedInput::Plain: break;
    }
    if (paused_) continue;
    if (buffer_.size() >= kMacroCapacity) {
      input_->Beep();
      const Callback ended = ended_;
      StopRecordingWith([ended] {
        controls::MessageDlg("You have reached the maximum recording capacity !\rRecording has stopped.",
                             controls::mtWarning, controls::TMsgDlgButtons{controls::mbOK}, 0);
        if (ended) ended();
      });
      return;
    }
    TEventMsg m = in.msg;
    if (rebase_) {
      timeShift_ = int64_t(buffer_.empty() ? 0 : buffer_.back().time) - int64_t(m.time);
      rebase_ = false;
    }
    m.time = uint32_t(std::max<int64_t>(0, int64_t(m.time) + timeShift_));
    buffer_.push_back(m);
  }
  if (!alive) {
    // The display went away: the journal is cancelled.
    StopRecordingWith(cancelled_);
  }
}

void TMacroEngine::PlayTick(std::vector<ObservedInput>& seen, bool alive) {
  auto end = [this](bool cancelled) {
    const Callback callback = cancelled ? cancelled_ : ended_;
    if (cancelled) {
      Finish();
      if (callback) callback();
      return;
    }
    // A round that ended hands its watch to the round its callback may
    // start; one nobody took is closed after the callback.
    const bool breakPressed = breakPressed_;
    std::unique_ptr<MacroInput> input = std::move(input_);
    Finish();
    if (input) {
      try {
        input->ReleaseHeld();
      } catch (...) {
        // A display that went away holds no keys.
      }
    }
    carried_ = std::move(input);
    carriedBreak_ = breakPressed;
    try {
      if (callback) callback();
    } catch (...) {
      carried_.reset();
      throw;
    }
    carried_.reset();
  };
  for (const ObservedInput& in : seen) {
    if (in.kind == ObservedInput::CtrlEsc) {
      input_->Beep();
      end(true);
      return;
    }
    if (in.kind == ObservedInput::CtrlBreak) breakPressed_ = true;
    // Ctrl+Break counts once let go, as a key pressed since the last look
    // that is not down now.
    if (in.kind == ObservedInput::BreakUp && breakPressed_) {
      end(true);
      return;
    }
  }
  if (!alive) {
    // Ended as cancelled, and said why: the keys it held went with the
    // display.
    try {
      throw rtl::Exception(std::string("Macro: the display went away during playback"));
    } catch (...) {
      controls::Application().HandleException(std::current_exception());
    }
    end(true);
    return;
  }
  const uint64_t now = clock_->NowMs();
  if (resumeRequest_) {
    resumeRequest_ = paused_ = false;
    if (index_ < buffer_.size()) timeBase_ = now - buffer_[index_].time;
  }
  if (paused_) return;
  try {
    while (index_ < buffer_.size() && timeBase_ + buffer_[index_].time <= now) {
      input_->Play(buffer_[index_]);
      ++index_;
    }
  } catch (...) {
    controls::Application().HandleException(std::current_exception());
    end(true);
    return;
  }
  if (index_ >= buffer_.size()) end(false);
}

}  // namespace scriptlib
