// TWavePlayer: plays a WAV or MPEG audio (MP3) stream through the wave-out
// device, eight buffers of a sixty-fourth of a second each going round: a
// buffer the device gives back is filled again and written again, until
// the sound (and its repeats) ends.
//
// The device's done calls reach the player on the main thread through the
// main-thread queue, as messages reached the system's hidden window: the
// player's owner must process that queue while it plays (PlayAudio does).
#pragma once

#include "platform/WaveOut.h"
#include "rtl/Clock.h"
#include "rtl/Streams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scriptlib {

// Where the sound lies in a stream, and its format block.
struct WaveData {
  platform::WaveFormat format;
  int64_t dataStart = 0;
  int64_t dataEnd = 0;
};

// The outside file's limits, kept in one place.
inline constexpr uint32_t kMaxFormatChunk = 4096;         // a format chunk is 16 to 40 bytes
inline constexpr int kMaxChunksBeforeData = 1024;         // chunks walked looking for "data"
inline constexpr int64_t kMaxFrameHeaderSearch = 1 << 20;  // bytes searched for the first MPEG frame header
inline constexpr int kMaxId3Tags = 8;                     // ID3v2 tags in a row at the start
inline constexpr uint32_t kMaxBufferSize = 256 * 1024;    // one buffer: a sixty-fourth of a second

enum class FormatRead {
  Found,     // `data` filled
  NotThis,   // not a file of this kind: try the next reader
  Refused,   // of this kind but damaged: `error` says why, no other reader tries
};

// A RIFF "WAVE" file: the format chunk, then the chunks up to "data" walked
// by their sizes (unknown ones skipped, odd sizes padded); a chunk that
// runs past the end of the stream is refused.
FormatRead ReadWavFormat(rtl::TStream& stream, WaveData& data, std::string& error);

// MPEG audio: after any ID3v2 tags, the first frame header gives the
// format (an MPEG Layer-3 format block); the data ends before an ID3v1 tag.
FormatRead ReadMpegFormat(rtl::TStream& stream, WaveData& data, std::string& error);

// A sixty-fourth of a second of the format in whole frames (one frame at
// least).
uint32_t BufferSizeOf(const platform::WaveFormat& format);

class TWavePlayer {
 public:
  static constexpr int kBufferCount = 8;
  enum State { psStopped = 0, psPlaying = 1, psPaused = 2 };

  explicit TWavePlayer(rtl::Clock& clock = rtl::SystemClock());
  virtual ~TWavePlayer();
  TWavePlayer(const TWavePlayer&) = delete;
  TWavePlayer& operator=(const TWavePlayer&) = delete;

  // Opens the device and starts playing Stream; resumes when paused. False
  // (never an exception) when playing already or when the stream cannot be
  // played; ErrorText then says why.
  virtual bool Play();
  virtual bool Stop();
  virtual bool Reset();
  virtual bool Pause();

  rtl::TStream* Stream = nullptr;  // not owned
  bool LoopForever = false;
  int32_t NumberOfPlays = 0;  // 0 and 1 both play once
  bool BeepOnError = false;
  std::function<void()> OnDone;  // raised once the sound has ended by itself

  State PlayState() const { return state_; }
  uint32_t BufferSize() const { return bufferSize_; }
  int QueuedBuffers() const { return queued_; }
  const std::string& ErrorText() const { return errorText_; }

 private:
  struct Buffer {
    std::vector<uint8_t> block;
    platform::WaveHeader header;
  };

  void BufferDone(uintptr_t index);
  // Reads the next piece of sound into the buffer; prepares and counts it
  // when it got any. Returns its length.
  uint32_t Fill(int index);
  // Fills a buffer the device gave back and writes it again; at the end of
  // the sound, from the start again while repeats are left.
  void Refill(int index);
  // Writes a filled buffer; one the device refuses is taken back at once.
  void WriteBuffer(int index);
  void FinishPlayback();
  void FreeBuffers();
  bool Fail(const std::string& why);  // always false

  rtl::Clock& clock_;
  // Stands for the system's hidden window: done calls posted before the
  // player went away find it gone and do nothing.
  std::shared_ptr<int> window_;
  uint64_t session_ = 0;  // counts the devices opened
  std::unique_ptr<platform::WaveOut> device_;
  std::array<Buffer, kBufferCount> buffers_;
  bool buffersAllocated_ = false;
  std::array<bool, kBufferCount> waitingForResume_{};
  uint32_t bufferSize_ = 0;
  int64_t dataStart_ = 0, dataEnd_ = 0;
  int queued_ = 0;
  State state_ = psStopped;
  int32_t repeatsLeft_ = 0;
  std::string errorText_;
};

}  // namespace scriptlib
