// The wave-out device over ALSA, with libmpg123 for MPEG audio.
//
// Divisions: the libraries (loaded on first open); the sample format a
// format block asks for; the device: its thread, which writes buffers to
// ALSA and gives them back once played, and the calls of its owner.
#include "platform/WaveOut.h"

#include "platform/Deadline.h"
#include "platform/MainThreadQueue.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// ---------------------------------------------------------------- libraries

#define CV_STRINGIFY2(x) #x
#define CV_STRINGIFY(x) CV_STRINGIFY2(x)

#define CV_ALSA_FUNCTIONS(X)                                                                                         \
  X(snd_pcm_open) X(snd_pcm_close) X(snd_pcm_set_params) X(snd_pcm_writei) X(snd_pcm_recover) X(snd_pcm_wait)     \
  X(snd_pcm_delay) X(snd_pcm_state) X(snd_pcm_drop) X(snd_pcm_drain) X(snd_pcm_prepare) X(snd_pcm_start)         \
  X(snd_pcm_pause) X(snd_pcm_nonblock) X(snd_strerror)

// The names go through the header's macros (mpg123_param is mpg123_param2),
// so the symbol looked up is the one the header declares.
#define CV_MPG123_FUNCTIONS(X)                                                                                      \
  X(mpg123_init) X(mpg123_new) X(mpg123_delete) X(mpg123_param) X(mpg123_format_none) X(mpg123_format)             \
  X(mpg123_open_feed) X(mpg123_feed) X(mpg123_read) X(mpg123_close) X(mpg123_plain_strerror)

#define CV_MEMBER(f) decltype(&::f) f = nullptr;
#define CV_RESOLVE(f)                                                                            \
  if (!(api.f = reinterpret_cast<decltype(&::f)>(::dlsym(handle, CV_STRINGIFY(f))))) {           \
    failure = std::string(name) + " lacks " CV_STRINGIFY(f);                                     \
    return;                                                                                      \
  }

struct AlsaApi {
  CV_ALSA_FUNCTIONS(CV_MEMBER)
};
struct Mpg123Api {
  CV_MPG123_FUNCTIONS(CV_MEMBER)
};

// A library loaded once for the process and never unloaded (ALSA keeps
// its configuration and plug-ins for the process too).
template <class Api>
struct LoadedLibrary {
  Api api;
  std::string failure;  // empty when every function was found
};

const LoadedLibrary<AlsaApi>& Alsa() {
  static const LoadedLibrary<AlsaApi> lib = [] {
    LoadedLibrary<AlsaApi> l;
    const char* name = "libasound.so.2";
    [&](AlsaApi& api, std::string& failure) {
      void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        failure = ::dlerror();
        return;
      }
      CV_ALSA_FUNCTIONS(CV_RESOLVE)
    }(l.api, l.failure);
    return l;
  }();
  return lib;
}

const LoadedLibrary<Mpg123Api>& Mpg123() {
  static const LoadedLibrary<Mpg123Api> lib = [] {
    LoadedLibrary<Mpg123Api> l;
    const char* name = "libmpg123.so.0";
    [&](Mpg123Api& api, std::string& failure) {
      void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        failure = ::dlerror();
        return;
      }
      CV_MPG123_FUNCTIONS(CV_RESOLVE)
      api.mpg123_init();
    }(l.api, l.failure);
    return l;
  }();
  return lib;
}

// ------------------------------------------------------------ sample format

struct SampleFormat {
  snd_pcm_format_t alsa = SND_PCM_FORMAT_UNKNOWN;
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned frameBytes = 0;  // of what reaches ALSA
  bool mpeg = false;        // the buffers carry MPEG audio to decode first
};

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// What ALSA is opened with for a format block, or WAVERR_BADFORMAT where
// the wave mapper would find no converter either.
unsigned SampleFormatOf(const WaveFormat& f, SampleFormat& out) {
  if (f.channels == 0 || f.channels > 32 || f.samplesPerSec == 0 || f.samplesPerSec > 768000) return WAVERR_BADFORMAT;
  out.channels = f.channels;
  out.rate = f.samplesPerSec;
  if (f.formatTag == WAVE_FORMAT_MPEGLAYER3) {
    if (f.channels > 2) return WAVERR_BADFORMAT;
    out.mpeg = true;
    out.alsa = SND_PCM_FORMAT_S16_LE;
    out.frameBytes = 2u * f.channels;
    return MMSYSERR_NOERROR;
  }
  uint16_t tag = f.formatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // The sub-format's first two bytes are the tag it stands for.
    if (f.extra.size() < 22) return WAVERR_BADFORMAT;
    tag = Le16(f.extra, 6);
  }
  if (f.bitsPerSample == 0 || f.bitsPerSample % 8 != 0 || f.blockAlign != f.channels * (f.bitsPerSample / 8))
    return WAVERR_BADFORMAT;
  if (tag == WAVE_FORMAT_PCM) {
    switch (f.bitsPerSample) {
      case 8: out.alsa = SND_PCM_FORMAT_U8; break;
      case 16: out.alsa = SND_PCM_FORMAT_S16_LE; break;
      case 24: out.alsa = SND_PCM_FORMAT_S24_3LE; break;
      case 32: out.alsa = SND_PCM_FORMAT_S32_LE; break;
      default: return WAVERR_BADFORMAT;
    }
  } else if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f.bitsPerSample == 32)
      out.alsa = SND_PCM_FORMAT_FLOAT_LE;
    else if (f.bitsPerSample == 64)
      out.alsa = SND_PCM_FORMAT_FLOAT64_LE;
    else
      return WAVERR_BADFORMAT;
  } else {
    return WAVERR_BADFORMAT;
  }
  out.frameBytes = f.blockAlign;
  return MMSYSERR_NOERROR;
}

unsigned OpenErrorOf(int alsaError) {
  switch (-alsaError) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return MMSYSERR_NODRIVER;
    case EBUSY: return MMSYSERR_ALLOCATED;
    case ENOMEM: return MMSYSERR_NOMEM;
    default: return MMSYSERR_ERROR;
  }
}

// How much sound ALSA holds ahead of what plays.
constexpr unsigned kLatencyUs = 100000;
// A device that takes no frame for this long is taken as gone: its
// buffers come back unplayed so that nobody waits on it for ever.
constexpr unsigned kStallMs = 5000;
// ALSA is fed at most this many frames at a time, so that a command
// (reset, pause, close) waits for no more than one such piece.
constexpr snd_pcm_uframes_t kPieceFrames = 1024;
// The decoded sound of one buffer of MPEG audio is bounded: a buffer is a
// sixty-fourth of a second of the stream, and no frame expands a few bytes
// into more than 1152 samples of two channels.
constexpr size_t kMaxDecodedPerBuffer = 8u << 20;

// ------------------------------------------------------------------ device

class AlsaWaveOut final : public WaveOut {
 public:
  AlsaWaveOut(snd_pcm_t* pcm, mpg123_handle* decoder, const SampleFormat& format, DoneCall done,
              MainThreadQueue& queue)
      : pcm_(pcm), decoder_(decoder), format_(format), done_(std::move(done)), queue_(queue) {
    thread_ = std::thread([this] { Run(); });
  }

  ~AlsaWaveOut() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    const AlsaApi& alsa = Alsa().api;
    alsa.snd_pcm_drop(pcm_);
    alsa.snd_pcm_close(pcm_);
    if (decoder_) {
      const Mpg123Api& mpg = Mpg123().api;
      mpg.mpg123_close(decoder_);
      mpg.mpg123_delete(decoder_);
    }
  }

  unsigned Prepare(WaveHeader& h) override {
    std::lock_guard lock(mutex_);
    if (h.flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h.flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }

  unsigned Unprepare(WaveHeader& h) override {
    std::lock_guard lock(mutex_);
    if (h.flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h.flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }

  unsigned Write(WaveHeader& h) override {
    {
      std::lock_guard lock(mutex_);
      if (!(h.flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
      if (h.flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
      h.flags = (h.flags | WHDR_INQUEUE) & ~WHDR_DONE;
      queued_.push_back({&h, h.data, h.bufferLength});
    }
    wake_.notify_all();
    return MMSYSERR_NOERROR;
  }

  unsigned Reset() override { return Command(Cmd::Reset); }
  unsigned Pause() override { return Command(Cmd::Pause); }
  unsigned Restart() override { return Command(Cmd::Restart); }

  unsigned Close() override {
    std::lock_guard lock(mutex_);
    if (!queued_.empty() || !writtenUnplayed_.empty()) return WAVERR_STILLPLAYING;
    return closed_ ? MMSYSERR_INVALHANDLE : (closed_ = true, MMSYSERR_NOERROR);
  }

  size_t HeldBuffers() override {
    std::lock_guard lock(mutex_);
    return queued_.size() + writtenUnplayed_.size();
  }

 private:
  enum class Cmd { None, Reset, Pause, Restart };

  struct Queued {
    WaveHeader* header;
    const uint8_t* data;  // the header's block and length when it was written
    uint32_t length;
  };
  struct Written {
    WaveHeader* header;
    uint64_t endFrame;  // the frame count written once its last frame was
  };

  // The device's thread carries out a command between two pieces it
  // writes; the caller waits for the answer.
  unsigned Command(Cmd cmd) {
    std::unique_lock lock(mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    command_ = cmd;
    wake_.notify_all();
    answered_.wait(lock, [&] { return command_ == Cmd::None; });
    return answer_;
  }

  // Marks the header given back and posts its done call; under the lock.
  void GiveBack(WaveHeader* h) {
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    queue_.Post([done = done_, user = h->user] { done(user); });
  }

  void GiveBackAll() {
    for (Written& w : writtenUnplayed_) GiveBack(w.header);
    writtenUnplayed_.clear();
    for (Queued& q : queued_) GiveBack(q.header);
    queued_.clear();
    offset_ = 0;
  }

  // Under the lock: gives back the buffers ALSA has played to their end.
  void GiveBackPlayed() {
    if (writtenUnplayed_.empty()) return;
    const AlsaApi& alsa = Alsa().api;
    uint64_t played = framesWritten_;
    snd_pcm_sframes_t delay = 0;
    // Stopped by an underrun, ALSA has played all it had.
    if (alsa.snd_pcm_state(pcm_) != SND_PCM_STATE_XRUN && alsa.snd_pcm_delay(pcm_, &delay) == 0 && delay > 0)
      played -= std::min<uint64_t>(uint64_t(delay), played);
    while (!writtenUnplayed_.empty() && writtenUnplayed_.front().endFrame <= played) {
      GiveBack(writtenUnplayed_.front().header);
      writtenUnplayed_.pop_front();
    }
  }

  void Carry(Cmd cmd) {
    const AlsaApi& alsa = Alsa().api;
    int err = 0;
    switch (cmd) {
      case Cmd::Reset: {
        GiveBackPlayed();
        // Nothing left unplayed: drain loses nothing and hands on what a
        // plug-in holds back (the file plug-in writes whole periods).
        if (queued_.empty() && writtenUnplayed_.empty() && alsa.snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
          alsa.snd_pcm_nonblock(pcm_, 0);
          alsa.snd_pcm_drain(pcm_);
          alsa.snd_pcm_nonblock(pcm_, 1);
        } else if (alsa.snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && queued_.empty() &&
                   writtenUnplayed_.empty()) {
          // Never started (less than ALSA's start threshold was written).
        } else {
          err = alsa.snd_pcm_drop(pcm_);
        }
        GiveBackAll();
        framesWritten_ = 0;
        if (int e = alsa.snd_pcm_prepare(pcm_); e < 0 && err == 0) err = e;
        ResetDecoder();
        paused_ = false;
        break;
      }
      case Cmd::Pause:
        if (!paused_) {
          // Without pause in the hardware, feeding stops and what ALSA holds
          // plays out.
          hardwarePaused_ = alsa.snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && alsa.snd_pcm_pause(pcm_, 1) == 0;
          paused_ = true;
        }
        break;
      case Cmd::Restart:
        if (paused_ && hardwarePaused_) err = alsa.snd_pcm_pause(pcm_, 0);
        paused_ = hardwarePaused_ = false;
        break;
      case Cmd::None: break;
    }
    answer_ = err < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
  }

  void ResetDecoder() {
    if (!decoder_) return;
    const Mpg123Api& mpg = Mpg123().api;
    mpg.mpg123_close(decoder_);
    mpg.mpg123_open_feed(decoder_);
    decoded_.clear();
    decodedFor_ = nullptr;
  }

  // The sound of one queued buffer as ALSA takes it: the buffer itself for
  // PCM (whole frames), its decoded frames for MPEG audio. A buffer is
  // decoded once, so one cut off by a pause goes on where it stopped.
  std::pair<const uint8_t*, size_t> SoundOf(const Queued& q) {
    if (!decoder_) return {q.data, q.length - q.length % format_.frameBytes};
    if (decodedFor_ == q.header) return {decoded_.data(), decoded_.size()};
    const Mpg123Api& mpg = Mpg123().api;
    decoded_.clear();
    decodedFor_ = q.header;
    if (q.length > 0 && mpg.mpg123_feed(decoder_, q.data, q.length) != MPG123_OK) return {nullptr, 0};
    uint8_t piece[16384];
    for (;;) {
      size_t got = 0;
      int r = mpg.mpg123_read(decoder_, piece, sizeof piece, &got);
      if (got > 0 && decoded_.size() + got <= kMaxDecodedPerBuffer) decoded_.insert(decoded_.end(), piece, piece + got);
      if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
      // MPG123_NEED_MORE once the buffer is used up; an error loses this
      // buffer's sound and the decoder picks up at the next frame header.
      break;
    }
    decoded_.resize(decoded_.size() - decoded_.size() % format_.frameBytes);
    return {decoded_.data(), decoded_.size()};
  }

  // Writes the front buffer's sound to ALSA from offset_ without blocking
  // on it for long, so a command is carried out soon. False when a command
  // came first or the device failed.
  bool WriteFront(const uint8_t* sound, size_t bytes, std::unique_lock<std::mutex>& lock) {
    const AlsaApi& alsa = Alsa().api;
    const size_t frameBytes = format_.frameBytes;
    Deadline stall = Deadline::In(kStallMs);
    while (offset_ + frameBytes <= bytes) {
      if (command_ != Cmd::None || quit_ || paused_) return false;
      const size_t frames = std::min((bytes - offset_) / frameBytes, size_t(kPieceFrames));
      const uint8_t* from = sound + offset_;
      lock.unlock();
      snd_pcm_sframes_t r = alsa.snd_pcm_writei(pcm_, from, frames);
      if (r == -EAGAIN)
        alsa.snd_pcm_wait(pcm_, 20);
      else if (r < 0)
        r = alsa.snd_pcm_recover(pcm_, int(r), 1);
      lock.lock();
      if (r > 0) {
        offset_ += size_t(r) * frameBytes;
        framesWritten_ += uint64_t(r);
        stall = Deadline::In(kStallMs);
      } else if ((r < 0 && r != -EAGAIN) || stall.Passed()) {
        failed_ = true;
        return false;
      }
      GiveBackPlayed();
    }
    return true;
  }

  void Run() {
    const AlsaApi& alsa = Alsa().api;
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (command_ != Cmd::None) {
        Carry(command_);
        command_ = Cmd::None;
        answered_.notify_all();
        continue;
      }
      GiveBackPlayed();
      if (failed_) {
        // A device that failed gives everything back at once, unplayed.
        alsa.snd_pcm_drop(pcm_);
        GiveBackAll();
        wake_.wait(lock, [&] { return quit_ || command_ != Cmd::None || !queued_.empty(); });
        continue;
      }
      if (!paused_ && !queued_.empty()) {
        Queued q = queued_.front();
        lock.unlock();
        auto [sound, bytes] = SoundOf(q);
        lock.lock();
        // A reset while decoding gave the buffer back already.
        if (queued_.empty() || queued_.front().header != q.header) continue;
        if (WriteFront(sound, bytes, lock)) {
          queued_.pop_front();
          offset_ = 0;
          decodedFor_ = nullptr;
          writtenUnplayed_.push_back({q.header, framesWritten_});
          GiveBackPlayed();
        }
        continue;
      }
      if (!writtenUnplayed_.empty()) {
        // Less than ALSA's start threshold was written and no more comes.
        if (!paused_ && alsa.snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) alsa.snd_pcm_start(pcm_);
        wake_.wait_for(lock, std::chrono::milliseconds(5));
        continue;
      }
      wake_.wait(lock, [&] { return quit_ || command_ != Cmd::None || (!paused_ && !queued_.empty()); });
    }
  }

  snd_pcm_t* const pcm_;
  mpg123_handle* const decoder_;  // for MPEG audio, else nullptr
  const SampleFormat format_;
  const DoneCall done_;
  MainThreadQueue& queue_;

  std::mutex mutex_;
  std::condition_variable wake_;      // work, a command or quitting for the thread
  std::condition_variable answered_;  // a command carried out
  std::deque<Queued> queued_;         // written by the owner, not yet to ALSA
  std::deque<Written> writtenUnplayed_;
  size_t offset_ = 0;  // bytes of the front buffer's sound already written
  uint64_t framesWritten_ = 0;
  std::vector<uint8_t> decoded_;
  const WaveHeader* decodedFor_ = nullptr;  // the buffer decoded_ holds the sound of
  Cmd command_ = Cmd::None;
  unsigned answer_ = MMSYSERR_NOERROR;
  bool paused_ = false, hardwarePaused_ = false;
  bool failed_ = false, closed_ = false, quit_ = false;
  std::thread thread_;
};

}  // namespace

unsigned WaveOut::Open(std::unique_ptr<WaveOut>& out, const WaveFormat& format, DoneCall done, std::string& detail) {
  out.reset();
  detail.clear();
  SampleFormat sample;
  if (unsigned e = SampleFormatOf(format, sample); e != MMSYSERR_NOERROR) {
    detail = "the format cannot be played";
    return e;
  }
  const auto& alsa = Alsa();
  if (!alsa.failure.empty()) {
    detail = alsa.failure;
    return MMSYSERR_NODRIVER;
  }
  mpg123_handle* decoder = nullptr;
  if (sample.mpeg) {
    const auto& mpg = Mpg123();
    if (!mpg.failure.empty()) {
      detail = mpg.failure;
      return MMSYSERR_NODRIVER;
    }
    int err = MPG123_OK;
    decoder = mpg.api.mpg123_new(nullptr, &err);
    if (!decoder) {
      detail = mpg.api.mpg123_plain_strerror(err);
      return MMSYSERR_NOMEM;
    }
    // The device plays what the format block announced; the decoder
    // converts to it (channels mixed or doubled, the rate resampled).
    mpg.api.mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg.api.mpg123_format_none(decoder);
    if (mpg.api.mpg123_format(decoder, long(sample.rate), sample.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                              MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg.api.mpg123_open_feed(decoder) != MPG123_OK) {
      detail = "the decoder cannot give this format";
      mpg.api.mpg123_delete(decoder);
      return WAVERR_BADFORMAT;
    }
  }
  auto freeDecoder = [&] {
    if (decoder) {
      Mpg123().api.mpg123_close(decoder);
      Mpg123().api.mpg123_delete(decoder);
    }
  };
  auto fail = [&](int err, unsigned code) {
    detail = std::string("ALSA: ") + alsa.api.snd_strerror(err);
    freeDecoder();
    return code;
  };
  snd_pcm_t* pcm = nullptr;
  if (int err = alsa.api.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); err < 0)
    return fail(err, OpenErrorOf(err));
  if (int err = alsa.api.snd_pcm_set_params(pcm, sample.alsa, SND_PCM_ACCESS_RW_INTERLEAVED, sample.channels,
                                            sample.rate, 1, kLatencyUs);
      err < 0) {
    alsa.api.snd_pcm_close(pcm);
    return fail(err, err == -EINVAL ? WAVERR_BADFORMAT : MMSYSERR_ERROR);
  }
  // Captured here, on the opening (main) thread, so the queue the done
  // calls go to is the one its owner processes.
  MainThreadQueue& queue = MainQueue();
  try {
    out = std::make_unique<AlsaWaveOut>(pcm, decoder, sample, std::move(done), queue);
  } catch (const std::exception& e) {
    // The player takes the device and the decoder only once it stands (its
    // thread started): until then they are still this function's to close.
    alsa.api.snd_pcm_close(pcm);
    freeDecoder();
    detail = std::string("the device's thread could not be started: ") + e.what();
    return MMSYSERR_NOMEM;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace platform
