// The format readers and the player's rotation of buffers.
#include "scriptlib/audio/WavePlayer.h"

#include "platform/X11Display.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace scriptlib {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutLe16(std::vector<uint8_t>& to, uint16_t v) {
  to.push_back(uint8_t(v));
  to.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& to, uint32_t v) {
  PutLe16(to, uint16_t(v));
  PutLe16(to, uint16_t(v >> 16));
}

// Exactly `count` bytes at `at`, or false.
bool ReadAt(rtl::TStream& stream, int64_t at, void* into, int64_t count) {
  return stream.Seek(at, rtl::soFromBeginning) == at && stream.Read(into, count) == count;
}

// A chunk identifier fit to show in a message.
std::string ChunkName(const uint8_t* id) {
  std::string name(reinterpret_cast<const char*>(id), 4);
  for (char& c : name)
    if (c < 0x20 || c > 0x7E) c = '?';
  return name;
}

FormatRead Refuse(std::string& error, std::string why) {
  error = std::move(why);
  return FormatRead::Refused;
}

// The question beep of a failed start: the display's bell, where there is
// a display.
void QuestionBeep() {
  if (Display* display = platform::OpenX11Display()) {
    ::XBell(display, 0);
    ::XFlush(display);
    ::XCloseDisplay(display);
  }
}

// MPEG-1 Layer III bit rates in kbit/s by the header's index; 0 for the
// free and the forbidden index.
constexpr uint16_t kLayer3Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};

bool IsFrameHeader(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF0) == 0xF0 && (p[1] & 0x06) != 0; }

}  // namespace

FormatRead ReadWavFormat(rtl::TStream& stream, WaveData& data, std::string& error) {
  const int64_t size = stream.Size();
  uint8_t riff[12];
  if (!ReadAt(stream, 0, riff, sizeof riff) || std::memcmp(riff + 8, "WAVE", 4) != 0) return FormatRead::NotThis;
  if (std::memcmp(riff, "RIFF", 4) != 0) return Refuse(error, "the WAV file is not in little-endian RIFF form");

  bool haveFormat = false;
  int64_t pos = 12;
  for (int chunks = 0;; ++chunks) {
    if (chunks == kMaxChunksBeforeData)
      return Refuse(error, "the WAV file has more than " + std::to_string(kMaxChunksBeforeData) +
                               " chunks before its data chunk");
    uint8_t head[8];
    if (pos + 8 > size || !ReadAt(stream, pos, head, sizeof head))
      return Refuse(error, haveFormat ? "the WAV file has no data chunk" : "the WAV file has no format chunk");
    const uint32_t chunkSize = Le32(head + 4);
    const int64_t body = pos + 8;
    if (std::memcmp(head, "data", 4) == 0 && haveFormat && body + int64_t(chunkSize) > size) {
      // A recorder that streams leaves the data size unset or too large, and
      // a file cut short holds less than it says: the sound is what the
      // file holds, in whole sample frames.
      const int64_t held = size - body;
      data.dataStart = body;
      data.dataEnd = body + held - held % data.format.blockAlign;
      return FormatRead::Found;
    }
    if (body + int64_t(chunkSize) > size)
      return Refuse(error, "the WAV file's \"" + ChunkName(head) + "\" chunk runs past the end of the file");

    if (std::memcmp(head, "fmt ", 4) == 0 && !haveFormat) {
      if (chunkSize < 16 || chunkSize > kMaxFormatChunk)
        return Refuse(error, "the WAV file's format chunk has " + std::to_string(chunkSize) + " bytes");
      std::vector<uint8_t> fmt(chunkSize);
      if (!ReadAt(stream, body, fmt.data(), chunkSize)) return Refuse(error, "the WAV file's format chunk cannot be read");
      platform::WaveFormat& f = data.format;
      f.formatTag = Le16(&fmt[0]);
      f.channels = Le16(&fmt[2]);
      f.samplesPerSec = Le32(&fmt[4]);
      f.avgBytesPerSec = Le32(&fmt[8]);
      f.blockAlign = Le16(&fmt[12]);
      f.bitsPerSample = Le16(&fmt[14]);
      f.extra.clear();
      // PCM has no extra bytes whatever the field says.
      if (f.formatTag != platform::WAVE_FORMAT_PCM && chunkSize >= 18) {
        const uint16_t extraSize = Le16(&fmt[16]);
        if (18u + extraSize > chunkSize)
          return Refuse(error, "the WAV file's format extra bytes run past its format chunk");
        f.extra.assign(fmt.begin() + 18, fmt.begin() + 18 + extraSize);
      }
      if (f.channels == 0 || f.samplesPerSec == 0 || f.blockAlign == 0)
        return Refuse(error, "the WAV file's format gives no sample frame");
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat) return Refuse(error, "the WAV file's data chunk comes before its format chunk");
      data.dataStart = body;
      data.dataEnd = body + chunkSize;
      return FormatRead::Found;
    }
    // Chunks start at even offsets: an odd-sized one is followed by a pad byte.
    pos = body + chunkSize + (chunkSize & 1);
  }
}

FormatRead ReadMpegFormat(rtl::TStream& stream, WaveData& data, std::string& error) {
  const int64_t size = stream.Size();
  // ID3v2 tags carry pictures and texts whose bytes can look like a frame
  // header; the search starts after them.
  int64_t start = 0;
  for (int tags = 0; tags < kMaxId3Tags; ++tags) {
    uint8_t tag[10];
    if (!ReadAt(stream, start, tag, sizeof tag) || std::memcmp(tag, "ID3", 3) != 0 ||
        ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) != 0)
      break;
    const int64_t tagSize = int64_t(tag[6]) << 21 | int64_t(tag[7]) << 14 | int64_t(tag[8]) << 7 | tag[9];
    const int64_t end = start + 10 + tagSize + ((tag[5] & 0x10) ? 10 : 0);
    if (end > size) return Refuse(error, "the MPEG audio file's ID3 tag runs past the end of the file");
    start = end;
  }
  int64_t end = size;
  if (uint8_t tag[3]; end - 128 >= start && ReadAt(stream, end - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0)
    end -= 128;

  // Blocks overlap by three bytes, so a header across two blocks is found.
  const int64_t searchEnd = std::min(end, start + kMaxFrameHeaderSearch);
  uint8_t block[4096];
  int64_t at = start;
  int64_t found = -1;
  while (found < 0 && at + 4 <= searchEnd) {
    const int64_t want = std::min<int64_t>(sizeof block, searchEnd - at);
    if (!ReadAt(stream, at, block, want)) break;
    for (int64_t i = 0; i + 4 <= want; ++i)
      if (IsFrameHeader(block + i)) {
        found = at + i;
        break;
      }
    at += want - 3;
  }
  if (found < 0) return FormatRead::NotThis;

  uint8_t h[4];
  ReadAt(stream, found, h, 4);
  const unsigned rateIndex = (h[2] >> 2) & 3;
  if (rateIndex == 3) return Refuse(error, "the MPEG audio frame header's sampling rate is reserved");
  platform::WaveFormat& f = data.format;
  f.formatTag = platform::WAVE_FORMAT_MPEGLAYER3;
  f.channels = (h[3] >> 6) == 3 ? 1 : 2;
  f.samplesPerSec = kMpeg1Rates[rateIndex];
  f.avgBytesPerSec = kLayer3Kbps[h[2] >> 4] * 1000u / 8u;
  f.blockAlign = 1;
  f.bitsPerSample = 0;
  f.extra.clear();
  PutLe16(f.extra, 1);                     // identifier
  PutLe32(f.extra, (h[2] & 0x02) ? 1 : 2);  // padding on, padding off
  PutLe16(f.extra, uint16_t(uint64_t(f.avgBytesPerSec) * (f.samplesPerSec < 32000 ? 576 : 1152) / f.samplesPerSec));
  PutLe16(f.extra, 1);     // frames per block
  PutLe16(f.extra, 1393);  // codec delay
  data.dataStart = found;
  data.dataEnd = end;
  return FormatRead::Found;
}

uint32_t BufferSizeOf(const platform::WaveFormat& format) {
  const uint64_t align = std::max<uint16_t>(format.blockAlign, 1);
  const uint64_t bytes = align * format.samplesPerSec / 64;
  return uint32_t(std::min<uint64_t>(std::max<uint64_t>(bytes / align, 1) * align, UINT32_MAX));
}

// ------------------------------------------------------------------ player

TWavePlayer::TWavePlayer(rtl::Clock& clock) : clock_(clock), window_(std::make_shared<int>(0)) {}

TWavePlayer::~TWavePlayer() {
  window_.reset();
  if (state_ != psStopped) Stop();
  device_.reset();
  FreeBuffers();
}

bool TWavePlayer::Fail(const std::string& why) {
  state_ = psStopped;
  device_.reset();
  FreeBuffers();
  errorText_ = why;
  if (BeepOnError) QuestionBeep();
  return false;
}

void TWavePlayer::FreeBuffers() {
  for (Buffer& b : buffers_) {
    std::vector<uint8_t>().swap(b.block);
    b.header = {};
  }
  buffersAllocated_ = false;
  waitingForResume_.fill(false);
}

bool TWavePlayer::Play() {
  if (state_ == psPlaying) return false;
  if (state_ == psPaused) return Pause();
  errorText_.clear();
  try {
    if (!Stream) return Fail("there is no stream to play");
    WaveData wave;
    std::string error;
    FormatRead read = ReadWavFormat(*Stream, wave, error);
    if (read == FormatRead::NotThis) read = ReadMpegFormat(*Stream, wave, error);
    if (read == FormatRead::NotThis) return Fail("the file is neither WAV nor MPEG audio");
    if (read == FormatRead::Refused) return Fail(error);

    repeatsLeft_ = NumberOfPlays - 1;
    queued_ = 0;
    bufferSize_ = BufferSizeOf(wave.format);
    if (bufferSize_ > kMaxBufferSize)
      return Fail("a sixty-fourth of a second of this format takes " + std::to_string(bufferSize_) + " bytes");

    device_.reset();  // one a Reset left open
    for (int i = 0; i < kBufferCount; ++i) {
      buffers_[i].block.assign(bufferSize_, 0);
      buffers_[i].header = {};
      buffers_[i].header.user = uintptr_t(i);
    }
    buffersAllocated_ = true;

    // Done calls of an earlier device, still on their way, are not for
    // these buffers.
    const uint64_t session = ++session_;
    std::weak_ptr<int> window = window_;
    std::string detail;
    unsigned err = platform::WaveOut::Open(
        device_, wave.format,
        [this, window, session](uintptr_t index) {
          if (window.lock() && session == session_) BufferDone(index);
        },
        detail);
    if (err != platform::MMSYSERR_NOERROR)
      return Fail("MM System Error: " + std::to_string(err) + (detail.empty() ? "" : " (" + detail + ")"));

    dataStart_ = wave.dataStart;
    dataEnd_ = wave.dataEnd;
    if (Stream->Seek(dataStart_, rtl::soFromBeginning) != dataStart_) return Fail("the stream cannot be positioned");
    for (int i = 0; i < kBufferCount; ++i) Fill(i);
    state_ = psPlaying;
    for (int i = 0; i < kBufferCount; ++i)
      if (buffers_[i].header.bufferLength != 0) WriteBuffer(i);
    // No sound at all: the end comes now, as no buffer would ever come back.
    if (queued_ == 0) FinishPlayback();
    return true;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

uint32_t TWavePlayer::Fill(int index) {
  Buffer& b = buffers_[index];
  const int64_t left = std::max<int64_t>(0, dataEnd_ - Stream->Position());
  const int64_t want = std::min<int64_t>(bufferSize_, left);
  const int64_t got = want > 0 ? Stream->Read(b.block.data(), want) : 0;
  b.header.data = b.block.data();
  b.header.bufferLength = uint32_t(std::max<int64_t>(got, 0));
  if (b.header.bufferLength != 0) {
    device_->Prepare(b.header);
    ++queued_;
  }
  return b.header.bufferLength;
}

void TWavePlayer::WriteBuffer(int index) {
  platform::WaveHeader& h = buffers_[index].header;
  if (device_->Write(h) != platform::MMSYSERR_NOERROR) {
    device_->Unprepare(h);
    --queued_;
  }
}

void TWavePlayer::BufferDone(uintptr_t index) {
  if (!device_ || !buffersAllocated_ || index >= uintptr_t(kBufferCount)) return;
  const int i = int(index);
  device_->Unprepare(buffers_[i].header);
  if (queued_ > 0) --queued_;
  // A buffer played just before a pause is refilled when playing resumes;
  // dropped, the sound would never end once all eight had come back so.
  if (state_ == psPaused) waitingForResume_[i] = true;
  if (state_ != psPlaying) return;
  Refill(i);
  if (queued_ == 0) FinishPlayback();
}

void TWavePlayer::Refill(int i) {
  try {
    if (Fill(i) > 0) {
      WriteBuffer(i);
    } else if (LoopForever || repeatsLeft_ > 0) {
      if (Stream->Seek(dataStart_, rtl::soFromBeginning) == dataStart_ && Fill(i) > 0) WriteBuffer(i);
      if (repeatsLeft_ > 0) --repeatsLeft_;
    }
  } catch (const std::exception& e) {
    // A stream that fails to read ends the sound as its end would.
    errorText_ = e.what();
  }
}

void TWavePlayer::FinishPlayback() {
  state_ = psStopped;
  if (device_) {
    device_->Reset();
    device_->Close();
    device_.reset();
  }
  FreeBuffers();
  if (OnDone) OnDone();
}

bool TWavePlayer::Stop() {
  if (state_ == psStopped) return false;
  state_ = psStopped;
  bool closed = true;
  if (device_) {
    unsigned r = device_->Close();
    if (r == platform::WAVERR_STILLPLAYING) {
      // The device gives its buffers back before they are freed; freed
      // while it still held them, it would play freed memory.
      device_->Reset();
      for (int k = 0; k < 16 && device_->HeldBuffers() > 0; ++k) clock_.SleepMs(100);
      r = device_->Close();
    }
    closed = r == platform::MMSYSERR_NOERROR;
    device_.reset();
  }
  queued_ = 0;
  FreeBuffers();
  return closed;
}

bool TWavePlayer::Reset() {
  state_ = psStopped;
  return device_ && device_->Reset() == platform::MMSYSERR_NOERROR;
}

bool TWavePlayer::Pause() {
  switch (state_) {
    case psStopped: return false;
    case psPlaying:
      if (device_->Pause() != platform::MMSYSERR_NOERROR) return false;
      state_ = psPaused;
      return true;
    case psPaused:
      if (device_->Restart() != platform::MMSYSERR_NOERROR) return false;
      state_ = psPlaying;
      for (int i = 0; i < kBufferCount; ++i)
        if (std::exchange(waitingForResume_[i], false)) Refill(i);
      if (queued_ == 0) FinishPlayback();
      return true;
  }
  return false;
}

}  // namespace scriptlib
