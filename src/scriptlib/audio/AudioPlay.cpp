// PlayAudio over the process's one wave player, CurPlaySound over the
// system's simple player, and their rows of the function table.
#include "scriptlib/audio/AudioPlay.h"

#include "scriptlib/audio/WavePlayer.h"

#include "forall/GeneralLogHook.h"
#include "platform/ChildProcess.h"
#include "platform/MainThreadQueue.h"
#include "platform/Deadline.h"
#include "platform/PollWait.h"
#include "rtl/Text.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace scriptlib {

namespace {

// ----------------------------------------------------------------- PlayAudio

// The process's player and the stream it plays; freed at shut-down.
struct ProcessPlayer {
  std::unique_ptr<TWavePlayer> player;
  std::unique_ptr<rtl::TFileStream> stream;

  void Free() {
    if (player) player->Stop();
    player.reset();
    stream.reset();
  }
  ~ProcessPlayer() {
    try {
      Free();
    } catch (...) {
    }
  }
};

ProcessPlayer& ThePlayer() {
  static ProcessPlayer p;
  return p;
}

void LogPlayFailure(const std::u16string& fileName, const std::string& why) {
  forall::WriteGeneralLogEntry(u"PlayAudio error", rtl::Utf8ToUtf16(why) + u": " + fileName);
}

// -------------------------------------------------------------- CurPlaySound

// A sound server (PulseAudio, or PipeWire in its place) answers on its
// socket in the runtime folder, or where PULSE_SERVER says.
bool SoundServerRuns() {
  if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/pulse/native").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The player in a process group of its own, its output discarded.
platform::ChildSpec PlayerSpec(const std::vector<std::string>& command) {
  platform::ChildSpec spec;
  spec.program = command[0];
  spec.args = command;
  return spec;
}

// The simple sound call plays WAV files only, and the players' exit
// status does not tell: aplay plays any other file as raw samples.
bool IsPlayableWav(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  try {
    rtl::TFileStream stream(file, rtl::fmOpenRead | rtl::fmShareDenyNone);
    WaveData wave;
    std::string error;
    return ReadWavFormat(stream, wave, error) == FormatRead::Found;
  } catch (const std::exception&) {
    return false;
  }
}

// The sound CurPlaySound started in the background: one at a time, played
// again and again when looping, ended by the next call or at shut-down.
class BackgroundSound {
 public:
  ~BackgroundSound() { End(); }

  bool Playing() { return playing_; }

  // The player's first run starts here, so a player that cannot start
  // fails the call.
  bool Start(const std::vector<std::string>& command, bool loop) {
    End();
    const platform::ChildSpec spec = PlayerSpec(command);
    pid_t pid = StartPlayer(spec);
    if (pid <= 0) return false;
    end_ = false;
    playing_ = true;
    watcher_ = std::thread([this, spec, loop, pid] { Watch(spec, loop, pid); });
    return true;
  }

  void End() {
    if (!watcher_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      end_ = true;
    }
    ended_.notify_all();
    watcher_.join();
  }

 private:
  // The player, its group's leader, is reaped only here (ChildExited), so
  // while this thread has not seen it end its group cannot go to other
  // processes and the signal reaches the player and what it started.
  void Watch(const platform::ChildSpec& spec, bool loop, pid_t pid) {
    std::unique_lock lock(mutex_);
    auto started = std::chrono::steady_clock::now();
    while (pid > 0) {
      if (end_) {
        ::kill(-pid, SIGTERM);
        platform::ReapInBackground(pid);
        break;
      }
      if (platform::ChildExited(pid)) {
        if (!loop) break;
        // A player that fails at once is not started more than ten
        // times a second.
        ended_.wait_until(lock, started + std::chrono::milliseconds(100), [&] { return end_; });
        if (end_) break;
        started = std::chrono::steady_clock::now();
        pid = StartPlayer(spec);
        continue;
      }
      ended_.wait_for(lock, std::chrono::milliseconds(20));
    }
    playing_ = false;
  }

  // The player's pid, reaped by the caller; 0 when it could not start.
  static pid_t StartPlayer(const platform::ChildSpec& spec) {
    platform::Child child;
    if (child.Start(spec) != 0) return 0;
    return child.Release();
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  bool end_ = false;
  std::atomic<bool> playing_{false};
  std::thread watcher_;
};

BackgroundSound& TheBackgroundSound() {
  static BackgroundSound sound;
  return sound;
}

using W = const std::u16string&;

std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"function PlayAudio(FileName: WideString): boolean;", Native([](W fileName) { return PlayAudio(fileName); })},
      {"function CurPlaySound(Sound: WideString; fdwSound: DWORD): boolean;",
       Native([](W sound, uint32_t flags) { return CurPlaySound(sound, flags); })},
  };
  return kRows;
}

}  // namespace

bool PlayAudio(const std::u16string& fileName) {
  ProcessPlayer& p = ThePlayer();
  p.Free();
  const std::string path = rtl::Utf16ToUtf8(fileName);
  // A pipe would block the open and a device never end: only files play.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    LogPlayFailure(fileName, "not a regular file");
    return false;
  }
  p.player = std::make_unique<TWavePlayer>();
  p.stream = std::make_unique<rtl::TFileStream>(path, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  p.player->Stream = p.stream.get();
  const bool result = p.player->Play();
  if (!result) LogPlayFailure(fileName, p.player->ErrorText());
  (void)platform::PollUntil(
      [&] {
        if (p.player->PlayState() != TWavePlayer::psPlaying) return 1;
        platform::MainQueue().ProcessMessages();
        return 0;
      },
      platform::Deadline::kEndless, rtl::SystemClock(), {}, 50);
  p.Free();
  return result;
}

std::vector<std::string> SimplePlayerCommand(const std::string& file) {
  // "--": a file name that starts with "-" is still a file.
  if (SoundServerRuns() && !platform::ProgramInPath("paplay").empty()) return {"paplay", "--", file};
  return {"aplay", "-q", "--", file};
}

bool CurPlaySound(const std::u16string& sound, uint32_t flags) {
  BackgroundSound& background = TheBackgroundSound();
  if (sound.empty()) {
    background.End();
    return true;
  }
  if ((flags & SND_MEMORY) || ((flags & SND_LOOP) && !(flags & SND_ASYNC))) return false;
  if ((flags & SND_NOSTOP) && background.Playing()) return false;
  background.End();
  const std::string file = rtl::Utf16ToUtf8(sound);
  if (!IsPlayableWav(file)) return false;
  const std::vector<std::string> command = SimplePlayerCommand(file);
  if (flags & SND_ASYNC) return background.Start(command, (flags & SND_LOOP) != 0);
  const platform::ChildResult run = platform::RunChild(PlayerSpec(command));
  return run.exited && run.exitCode == 0;
}

std::span<const ScriptFunction> AudioFunctions() { return Rows(); }

}  // namespace scriptlib
