// The process-wide macro engine: it records the keyboard and pointer input
// of the whole display into a macro file and plays such files back, one
// recording or playback at a time.
//
// The engine works while the main thread processes messages (a timer of
// the main-thread queue), so its callbacks, and the component events behind
// them, run on the main thread. What it needs of the display comes through
// a MacroInput: the X server's records input through the RECORD extension
// and plays it through XTest.
//
// A macro file is a sequence of 20-byte records without a header, little
// endian: message code, first and second parameter, milliseconds since the
// recording started, window. Keys are the key messages with the
// virtual-key code in the low byte of the first parameter and the scan
// code in the next byte, and the repeat count (1) in the second, whose top
// bit marks an extended key; pointer events are the mouse messages with
// the screen position in the two parameters. The window is the one with
// the input focus for keys and 0 for pointer events. Wheel turns and the side
// buttons are not recorded: the record has no place for which way or which
// button; a file that holds them moves the pointer to their place.
#pragma once

#include "rtl/Clock.h"
#include "rtl/Exceptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

RTL_EXCEPTION_CLASS(ENoSuchMacro, rtl::Exception)

struct TEventMsg {
  uint32_t message = 0;
  uint32_t paramL = 0;
  uint32_t paramH = 0;
  uint32_t time = 0;
  uint32_t hwnd = 0;
  bool operator==(const TEventMsg&) const = default;
};

enum : uint32_t {
  WM_KEYDOWN = 0x100,
  WM_KEYUP = 0x101,
  WM_SYSKEYDOWN = 0x104,
  WM_SYSKEYUP = 0x105,
  WM_MOUSEMOVE = 0x200,
  WM_LBUTTONDOWN = 0x201,
  WM_LBUTTONUP = 0x202,
  WM_LBUTTONDBLCLK = 0x203,
  WM_RBUTTONDOWN = 0x204,
  WM_RBUTTONUP = 0x205,
  WM_RBUTTONDBLCLK = 0x206,
  WM_MBUTTONDOWN = 0x207,
  WM_MBUTTONUP = 0x208,
  WM_MBUTTONDBLCLK = 0x209,
  WM_MOUSEWHEEL = 0x20A,
  WM_XBUTTONDOWN = 0x20B,
  WM_XBUTTONUP = 0x20C,
  WM_XBUTTONDBLCLK = 0x20D,
  WM_MOUSEHWHEEL = 0x20E,
};

constexpr size_t kMacroRecordSize = 20;
// A recording stops at this many events, and a longer file is refused.
constexpr size_t kMacroCapacity = 100000;
constexpr uint32_t kExtendedKeyFlag = 0x8000;

bool IsKeyMessage(uint32_t message);
bool IsMouseMessage(uint32_t message);

std::string EncodeMacro(const std::vector<TEventMsg>& events);
// Refuses (EInOutError) a size that is not a whole number of records, more
// than kMacroCapacity records and an event whose message is neither a key
// nor a mouse message: a damaged file is never played in part.
std::vector<TEventMsg> DecodeMacro(std::string_view bytes, const std::string& name);
// ENoSuchMacro "File not found: " + name when there is no such file;
// EInOutError when it is no regular file (a pipe or device would block),
// cannot be read or is damaged (DecodeMacro).
std::vector<TEventMsg> ReadMacroFile(const std::string& name);
// Replaces the file whole (EInOutError when it cannot be written).
void WriteMacroFile(const std::string& name, const std::vector<TEventMsg>& events);

// An input event as the display reports it while the engine watches.
struct ObservedInput {
  enum Kind : uint8_t {
    Plain,      // an event to record
    CtrlBreak,  // Break (Pause) pressed with Ctrl: the stop key
    BreakUp,    // Break (Pause) released
    HotKey,     // Ctrl+Alt+F12 pressed: the stop hot key
    CtrlEsc,    // Ctrl+Esc pressed: the journal is cancelled
  };
  Kind kind = Plain;
  TEventMsg msg;  // time: milliseconds since watching started
};

// What the engine needs of the display.
class MacroInput {
 public:
  virtual ~MacroInput() = default;
  // Starts watching the display's input: keys only, or keys and pointer;
  // with `hotKey` the stop hot key is taken from the other programs.
  virtual void Watch(bool pointerToo, bool hotKey) = 0;
  // Appends what arrived since the last call; false when the display went
  // away.
  virtual bool Poll(std::vector<ObservedInput>& out) = 0;
  // Throws EInOutError naming the first event the display cannot play.
  virtual void CheckPlayable(const std::vector<TEventMsg>& events) = 0;
  virtual void Play(const TEventMsg& event) = 0;
  // Lets go of every key and button that playing left pressed.
  virtual void ReleaseHeld() = 0;
  virtual void Beep() = 0;
};

// The X server DISPLAY names; throws when there is none or it lacks the
// RECORD or XTest extension.
std::unique_ptr<MacroInput> OpenX11MacroInput();

class TMacroEngine {
 public:
  using Callback = std::function<void()>;
  using InputFactory = std::function<std::unique_ptr<MacroInput>()>;

  static TMacroEngine& Instance();
  TMacroEngine();
  ~TMacroEngine();

  // The display and the clock playback is timed by (tests put fakes here).
  void SetInput(InputFactory factory, rtl::Clock& clock);

  // `owner` is whoever may abandon the run later. Starting while a
  // recording or playback runs raises an error.
  void StartRecording(const std::string& name, Callback ended, Callback cancelled, const void* owner);
  // Ends the recording and writes the file; nothing when not recording.
  void StopRecording();
  void StartPlayback(const std::string& name, Callback ended, Callback cancelled, const void* owner);
  void Pause();
  void Resume();
  // Ends the owner's run without its callbacks and without writing a file.
  void Abandon(const void* owner);

  bool Recording() const { return recording_; }
  bool Playing() const { return playing_; }
  bool Paused() const { return paused_; }

 private:
  void Tick();
  void RecordTick(std::vector<ObservedInput>& seen, bool alive);
  void PlayTick(std::vector<ObservedInput>& seen, bool alive);
  void StartTimer(unsigned intervalMs);
  // Ends the run: timer and watch stopped, held keys let go, buffer freed.
  void Finish();
  // Stops a recording from the input; writes the file and calls `then`,
  // or the cancelled callback when the file cannot be written.
  void StopRecordingWith(const Callback& then);

  InputFactory factory_;
  rtl::Clock* clock_;
  std::unique_ptr<MacroInput> input_;
  // The watch of a round that ended, while its callback may start the next.
  std::unique_ptr<MacroInput> carried_;
  bool carriedBreak_ = false;
  std::vector<TEventMsg> buffer_;
  size_t index_ = 0;
  std::string name_;
  bool recording_ = false, playing_ = false, paused_ = false, resumeRequest_ = false;
  // A recording resumed: times go on from the last event's, so the pause
  // is cut out rather than replayed as a rush.
  bool rebase_ = false;
  int64_t timeShift_ = 0;
  bool breakPressed_ = false;
  uint64_t timeBase_ = 0;
  int timer_ = 0;
  Callback ended_, cancelled_;
  const void* owner_ = nullptr;
};

}  // namespace scriptlib
