// WaveOut: the wave-out device where the system had its wave mapper. A
// caller opens it with a format block, hands it buffers (headers) in order
// and learns on the main thread, through the main-thread queue, of every
// buffer the device has played and given back.
//
// Sound goes to ALSA's "default" PCM; MPEG audio (format tag 85) is decoded
// on the way with libmpg123, as the wave mapper decodes it through the
// system's codec. Both libraries are loaded on first open, so programs that
// never play a sound (psrun's start-up above all) never load them; without
// them an open fails with MMSYSERR_NODRIVER.
//
// A header given to Write belongs to the device until its done call: the
// caller leaves its memory alone until then. The device's own thread writes
// to ALSA; it gives a buffer back once ALSA reports its last frame played,
// so a caller that closes the device after the last done call cuts nothing
// off. Reset gives every held buffer back before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class MainThreadQueue;

// The error codes of the system's wave-out calls.
inline constexpr unsigned MMSYSERR_NOERROR = 0;
inline constexpr unsigned MMSYSERR_ERROR = 1;
inline constexpr unsigned MMSYSERR_ALLOCATED = 4;
inline constexpr unsigned MMSYSERR_INVALHANDLE = 5;
inline constexpr unsigned MMSYSERR_NODRIVER = 6;
inline constexpr unsigned MMSYSERR_NOMEM = 7;
inline constexpr unsigned WAVERR_BADFORMAT = 32;
inline constexpr unsigned WAVERR_STILLPLAYING = 33;
inline constexpr unsigned WAVERR_UNPREPARED = 34;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 85;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The system's format block: its fixed fields and the extra bytes its
// extra-size field counts.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> extra;
};

inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WaveHeader {
  uint8_t* data = nullptr;  // not owned
  uint32_t bufferLength = 0;
  uintptr_t user = 0;  // handed back in the done call
  uint32_t flags = 0;  // WHDR_*; the device changes them under its lock
  uint32_t loops = 1;
};

class WaveOut {
 public:
  // Called on the main thread with the user value of each buffer given
  // back. It may be called after the device was closed (as messages reach a
  // window after the device that posted them is gone): it must not assume
  // the header still exists.
  using DoneCall = std::function<void(uintptr_t user)>;

  // MMSYSERR_NOERROR and the device in `out`, or the error; `detail` then
  // says what ALSA or the decoder answered.
  static unsigned Open(std::unique_ptr<WaveOut>& out, const WaveFormat& format, DoneCall done, std::string& detail);
  virtual ~WaveOut() = default;

  virtual unsigned Prepare(WaveHeader& header) = 0;
  // WAVERR_STILLPLAYING while the device holds the header.
  virtual unsigned Unprepare(WaveHeader& header) = 0;
  // WAVERR_UNPREPARED for a header not prepared.
  virtual unsigned Write(WaveHeader& header) = 0;
  // Stops playing, discards what was not played and gives every held
  // header back (done calls follow through the queue).
  virtual unsigned Reset() = 0;
  virtual unsigned Pause() = 0;
  virtual unsigned Restart() = 0;
  // WAVERR_STILLPLAYING while it holds headers; the device is unusable
  // after a successful close.
  virtual unsigned Close() = 0;
  // The headers written and not yet given back.
  virtual size_t HeldBuffers() = 0;
};

}  // namespace platform
