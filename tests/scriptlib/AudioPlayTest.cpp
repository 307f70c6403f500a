// Check: WAV and MP3 files reach the sound device byte for byte (ALSA is
// pointed at its file plug-in through a configuration the test writes):
// chunks before the data walked by their sizes, buffers of whole frames,
// an ID3 tag with a false frame header in it skipped; damaged files refused
// with a clear reason before any sound; the end of playback (repeats, the
// done event, a file without sound) and stopping, pausing and resuming;
// device errors; a pipe never opened; and the simple player's command.
#include "scriptlib/audio/AudioPlay.h"
#include "scriptlib/audio/WavePlayer.h"

#include "forall/GeneralLogHook.h"
#include "platform/MainThreadQueue.h"
#include "rtl/Streams.h"

#include "ErrorText.h"
#include "InChildProcess.h"
#include "MissingTool.h"
#include "ScopedEnv.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <mpg123.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace scriptlib;
namespace fs = std::filesystem;

namespace {

std::string Le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }

// A chunk: identifier, size, body and, after an odd body, the pad byte.
std::string Chunk(const std::string& id, const std::string& body) {
  return id + Le32(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  const uint16_t align = uint16_t(channels * bits / 8);
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}

std::string Riff(const std::string& chunks) { return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks; }

// Sound that differs from byte to byte, so a buffer played twice, left out
// or cut short shows.
std::string Sound(size_t bytes, unsigned seed = 1) {
  std::string s(bytes, '\0');
  uint32_t x = 2463534242u * seed;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return s;
}

class AudioTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    UseDevice("type file\n  slave.pcm { type null }\n  file \"" + Path("out.raw") + "\"\n  format \"raw\"");
    // No sound server: the simple player is aplay.
    runtime_.emplace("XDG_RUNTIME_DIR", dir_.string());
    pulse_.emplace("PULSE_SERVER", nullptr);
  }

  void UseDevice(const std::string& pcm) {
    std::ofstream(Path("asound.conf")) << "pcm.!default {\n  " << pcm << "\n}\n";
    alsa_.emplace("ALSA_CONFIG_PATH", Path("asound.conf"));
  }

  std::string Put(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Played() { return Read(Path("out.raw")); }
  bool DeviceOpened() {
    struct stat st {};
    return ::stat(Path("out.raw").c_str(), &st) == 0;
  }

  // Serves the done calls until the player stops; false after 20 seconds.
  bool PumpUntilStopped(TWavePlayer& player) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player.PlayState() != TWavePlayer::psStopped) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::MainQueue().ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::optional<ScopedEnv> alsa_, runtime_, pulse_;
};

const std::string kStereo = Chunk("fmt ", Format(1, 2, 44100, 16));

}  // namespace

TEST_F(AudioTest, WavFilesPlayByteForByte) {
  struct Case {
    const char* what;
    std::string chunksBeforeData;
    std::string sound;
  } cases[] = {
      {"16-bit stereo", kStereo, Sound(44100)},
      {"unknown odd-sized chunk after the format", kStereo + Chunk("LIST", "INFOx"), Sound(30000, 2)},
      {"unknown chunk before the format", Chunk("JUNK", std::string(28, '\0')) + kStereo, Sound(20000, 3)},
      // 3 bytes a frame: a sixty-fourth of a second is 1033 bytes, not
      // whole frames; the buffers hold 1032.
      {"24-bit mono", Chunk("fmt ", Format(1, 1, 22050, 24)), Sound(3 * 5001, 4)},
      {"8-bit mono", Chunk("fmt ", Format(1, 1, 8000, 8)), Sound(2001, 5)},
      // PCM has no extra bytes, whatever its extra-size field says.
      {"PCM format chunk with an extra-size field",
       Chunk("fmt ", Format(1, 2, 44100, 16) + Le16(0xFFFF)), Sound(8000, 6)},
      {"float samples", Chunk("fmt ", Format(3, 2, 48000, 32) + Le16(0)), Sound(8 * 3000, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = Put("in.wav", Riff(c.chunksBeforeData + Chunk("data", c.sound)));
    ASSERT_TRUE(PlayAudio(rtl::Utf8ToUtf16(file)));
    EXPECT_EQ(Played(), c.sound);
  }
}

TEST_F(AudioTest, ADataChunkLongerThanTheFilePlaysWhatTheFileHolds) {
  // Streaming recorders leave the size unset (all ones) or as it was when
  // they started; a file cut in a frame plays its whole frames.
  const std::string sound = Sound(44100, 8);
  struct Case {
    const char* what;
    uint32_t declared;
    size_t held, played;
  } cases[] = {
      {"size left unset", 0xFFFFFFFFu, sound.size(), sound.size()},
      {"size of a longer recording", 100000, 4000, 4000},
      {"cut inside a frame", 50000, 4003, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = Put("long.wav", Riff(kStereo + "data" + Le32(c.declared) + sound.substr(0, c.held)));
    ASSERT_TRUE(PlayAudio(rtl::Utf8ToUtf16(file)));
    EXPECT_EQ(Played(), sound.substr(0, c.played));
  }
}

TEST_F(AudioTest, ADeviceWhoseThreadCannotStartIsClosedAgain) {
  platform::WaveFormat f;
  f.formatTag = platform::WAVE_FORMAT_PCM;
  f.channels = 2;
  f.samplesPerSec = 44100;
  f.avgBytesPerSec = 44100 * 4;
  f.blockAlign = 4;
  f.bitsPerSample = 16;
  auto descriptors = [] {
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  };
  const int status = RunInChildProcess([&] {
    std::unique_ptr<platform::WaveOut> out;
    std::string detail;
    // Opened once first, so the sound library and its configuration are
    // loaded before the limit.
    ASSERT_EQ(platform::WaveOut::Open(out, f, [](uintptr_t) {}, detail), 0u) << detail;
    out.reset();
    // The stack the device's thread left behind is kept for the next thread:
    // one that waits holds it.
    std::promise<void> release;
    std::thread holder([done = release.get_future()]() mutable { done.wait(); });
    const size_t before = descriptors();
    // No room left for a thread's stack.
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = pages * size_t(::sysconf(_SC_PAGESIZE)) + (size_t(4) << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    unsigned result = 0;
    try {
      result = platform::WaveOut::Open(out, f, [](uintptr_t) {}, detail);
    } catch (...) {
      ADD_FAILURE() << "Open raised";
      ::_exit(2);
    }
    EXPECT_EQ(result, platform::MMSYSERR_NOMEM);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(detail.rfind("the device's thread could not be started: ", 0), 0u) << detail;
    EXPECT_EQ(descriptors(), before);
    release.set_value();
    holder.join();
  });
  EXPECT_EQ(status, 0);
}

TEST_F(AudioTest, BuffersAreASixtyFourthOfASecondInWholeFrames) {
  struct Case {
    std::string format;
    uint32_t bufferSize;
  } cases[] = {
      {kStereo, 2756},
      {Chunk("fmt ", Format(1, 1, 22050, 24)), 1032},
      {Chunk("fmt ", Format(1, 1, 8000, 8)), 125},
  };
  for (const Case& c : cases) {
    rtl::TStringStream stream(Riff(c.format + Chunk("data", Sound(40000))));
    TWavePlayer player;
    player.Stream = &stream;
    ASSERT_TRUE(player.Play()) << player.ErrorText();
    EXPECT_EQ(player.BufferSize(), c.bufferSize);
    EXPECT_TRUE(player.Stop());
  }
}

TEST_F(AudioTest, DamagedFilesAreRefusedBeforeAnySound) {
  const std::string data = Chunk("data", Sound(400));
  struct Case {
    const char* what;
    std::string file;
    std::string error;
  } cases[] = {
      {"unknown chunk past the end", Riff(kStereo + "LIST" + Le32(0xFFFFFFF0u) + data),
       "the WAV file's \"LIST\" chunk runs past the end of the file"},
      {"no data chunk", Riff(kStereo + Chunk("LIST", "abcd")), "the WAV file has no data chunk"},
      {"data before the format", Riff(data + kStereo), "the WAV file's data chunk comes before its format chunk"},
      {"format chunk too short", Riff(Chunk("fmt ", "12345678") + data), "the WAV file's format chunk has 8 bytes"},
      {"format chunk too long", Riff(Chunk("fmt ", std::string(5000, '\1')) + data),
       "the WAV file's format chunk has 5000 bytes"},
      {"extra bytes past the format chunk", Riff(Chunk("fmt ", Format(3, 2, 48000, 32) + Le16(100)) + data),
       "the WAV file's format extra bytes run past its format chunk"},
      {"no frame", Riff(Chunk("fmt ", Format(1, 0, 44100, 16)) + data), "the WAV file's format gives no sample frame"},
      // Sound data of a damaged WAV file is never searched for MPEG frames.
      {"frame header in damaged WAV data",
       Riff(kStereo + "LIST" + Le32(9999) + "\xFF\xFB\x90\x64" + Sound(400)),
       "the WAV file's \"LIST\" chunk runs past the end of the file"},
      {"too many chunks before the data", Riff(kStereo + [] {
         std::string many;
         for (int k = 0; k < 1024; ++k) many += Chunk("pad ", "");
         return many;
       }() + data),
       "the WAV file has more than 1024 chunks before its data chunk"},
      {"text", "Just some text, no sound at all.\n", "the file is neither WAV nor MPEG audio"},
      {"format without a converter", Riff(Chunk("fmt ", Format(2, 2, 44100, 4) + Le16(0)) + data),
       "MM System Error: 32"},
      {"ID3 tag past the end", std::string("ID3\x03\x00\x00\x00\x00\x7F\x7F", 10) + "\xFF\xFB\x90\x64",
       "the MPEG audio file's ID3 tag runs past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::TStringStream stream(c.file);
    TWavePlayer player;
    bool done = false;
    player.OnDone = [&] { done = true; };
    player.Stream = &stream;
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(player.ErrorText().substr(0, c.error.size()), c.error);
    EXPECT_EQ(player.PlayState(), TWavePlayer::psStopped);
    EXPECT_FALSE(done);
    EXPECT_FALSE(DeviceOpened());
  }
}

TEST_F(AudioTest, PlayAudioLogsWhyAFileDoesNotPlay) {
  std::vector<std::pair<rtl::WideString, rtl::WideString>> entries;
  auto old = forall::SetGeneralLogWriter([&](const rtl::WideString& s, const rtl::WideString& d) {
    entries.emplace_back(s, d);
  });
  std::string file = Put("cut.wav", Riff(kStereo + "LIST" + Le32(50000) + Sound(100)));
  EXPECT_FALSE(PlayAudio(rtl::Utf8ToUtf16(file)));
  forall::SetGeneralLogWriter(old);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, u"PlayAudio error");
  EXPECT_EQ(entries[0].second,
            u"the WAV file's \"LIST\" chunk runs past the end of the file: " + rtl::Utf8ToUtf16(file));
}

TEST_F(AudioTest, OpeningErrorsOfTheFileAndTheDevice) {
  // A missing file raises the file stream's error.
  EXPECT_EQ(ErrorOf([&] { PlayAudio(rtl::Utf8ToUtf16(Path("none.wav"))); }).substr(0, 25),
            "EFOpenError: Cannot open ");
  // A pipe would block the open until a writer came: refused unopened.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(PlayAudio(rtl::Utf8ToUtf16(Path("fifo"))));
  // A device that cannot be opened.
  UseDevice("type hw\n  card 99");
  std::string file = Put("in.wav", Riff(kStereo + Chunk("data", Sound(400))));
  rtl::TFileStream stream(file, rtl::fmOpenRead | rtl::fmShareDenyNone);
  TWavePlayer player;
  player.Stream = &stream;
  EXPECT_FALSE(player.Play());
  EXPECT_EQ(player.ErrorText().substr(0, 17), "MM System Error: ");
  EXPECT_NE(player.ErrorText().find("(ALSA: "), std::string::npos) << player.ErrorText();
  EXPECT_FALSE(PlayAudio(rtl::Utf8ToUtf16(file)));
}

TEST_F(AudioTest, RepeatsAndTheDoneEvent) {
  const std::string sound = Sound(11 * 2756 + 100);
  for (int plays : {0, 1, 3}) {
    SCOPED_TRACE(plays);
    rtl::TStringStream stream(Riff(kStereo + Chunk("data", sound)));
    TWavePlayer player;
    int done = 0;
    player.OnDone = [&] { ++done; };
    player.Stream = &stream;
    player.NumberOfPlays = plays;
    ASSERT_TRUE(player.Play()) << player.ErrorText();
    EXPECT_FALSE(player.Play());  // playing already
    ASSERT_TRUE(PumpUntilStopped(player));
    std::string expected;
    for (int k = 0; k < std::max(plays, 1); ++k) expected += sound;
    EXPECT_EQ(Played(), expected);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(player.QueuedBuffers(), 0);
    EXPECT_FALSE(player.Stop());  // stopped by its end already
  }
}

TEST_F(AudioTest, AFileWithoutSoundEndsAtOnce) {
  rtl::TStringStream stream(Riff(kStereo + Chunk("data", "")));
  TWavePlayer player;
  int done = 0;
  player.OnDone = [&] { ++done; };
  player.Stream = &stream;
  player.LoopForever = true;
  EXPECT_TRUE(player.Play());
  EXPECT_EQ(player.PlayState(), TWavePlayer::psStopped);
  EXPECT_EQ(done, 1);
}

TEST_F(AudioTest, LoopingUntilStopped) {
  const std::string sound = Sound(5 * 2756);
  rtl::TStringStream stream(Riff(kStereo + Chunk("data", sound)));
  TWavePlayer player;
  int done = 0;
  player.OnDone = [&] { ++done; };
  player.Stream = &stream;
  player.LoopForever = true;
  ASSERT_TRUE(player.Play());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Played().size() < 4 * sound.size() && std::chrono::steady_clock::now() < deadline) {
    platform::MainQueue().ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(player.Stop());
  EXPECT_EQ(player.PlayState(), TWavePlayer::psStopped);
  EXPECT_EQ(done, 0);  // stopped, not ended
  const std::string played = Played();
  ASSERT_GE(played.size(), 4 * sound.size());
  for (size_t at = 0; at + sound.size() <= played.size(); at += sound.size())
    EXPECT_EQ(played.substr(at, sound.size()), sound) << at;
  // Done calls of the stopped device that were still on their way change nothing.
  platform::MainQueue().ProcessMessages();
  EXPECT_EQ(player.PlayState(), TWavePlayer::psStopped);
  EXPECT_FALSE(player.Stop());
}

TEST_F(AudioTest, PauseAndResume) {
  const std::string sound = Sound(40 * 2756 + 8);
  rtl::TStringStream stream(Riff(kStereo + Chunk("data", sound)));
  TWavePlayer player;
  player.Stream = &stream;
  EXPECT_FALSE(player.Pause());  // stopped
  ASSERT_TRUE(player.Play());
  ASSERT_TRUE(player.Pause());
  EXPECT_EQ(player.PlayState(), TWavePlayer::psPaused);
  // Paused, the device gives no buffer back and the player stays paused.
  for (int k = 0; k < 20; ++k) {
    platform::MainQueue().ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(player.PlayState(), TWavePlayer::psPaused);
  const size_t heldBack = Played().size();
  EXPECT_LT(heldBack, sound.size());
  // Play while paused resumes.
  ASSERT_TRUE(player.Play());
  EXPECT_EQ(player.PlayState(), TWavePlayer::psPlaying);
  ASSERT_TRUE(PumpUntilStopped(player));
  EXPECT_EQ(Played(), sound);
}

TEST_F(AudioTest, PlayAudioAgainPlaysTheNewFile) {
  const std::string first = Sound(9000, 11), second = Sound(7000, 12);
  std::string a = Put("a.wav", Riff(kStereo + Chunk("data", first)));
  std::string b = Put("b.wav", Riff(Chunk("fmt ", Format(1, 1, 8000, 8)) + Chunk("data", second)));
  ASSERT_TRUE(PlayAudio(rtl::Utf8ToUtf16(a)));
  EXPECT_EQ(Played(), first);
  ASSERT_TRUE(PlayAudio(rtl::Utf8ToUtf16(b)));
  EXPECT_EQ(Played(), second);
}

namespace {

// What libmpg123 decodes from a file by itself, as 16-bit samples of the
// given rate and channels.
std::string DecodeMp3(const std::string& file, long rate, int channels) {
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(h);
  mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  std::string out;
  if (mpg123_open(h, file.c_str()) == MPG123_OK) {
    unsigned char piece[16384];
    size_t got = 0;
    int r;
    while ((r = mpg123_read(h, piece, sizeof piece, &got)) == MPG123_OK || r == MPG123_NEW_FORMAT || got > 0) {
      out.append(reinterpret_cast<char*>(piece), got);
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  return out;
}

// An ID3v2.3 tag whose private frame holds the bytes of a frame header
// that announces 32000 Hz mono: taken for the first frame, it would set
// the device to the wrong format.
std::string Id3TagWithFalseHeader() {
  const std::string frameBody = std::string("cv\0", 3) + "\xFF\xFB\x98\xC4" + std::string(40, '\x55');
  std::string frame = "PRIV" + std::string{0, 0, 0, char(frameBody.size())} + std::string(2, '\0') + frameBody;
  const size_t size = frame.size();
  return std::string("ID3\x03\x00\x00", 6) + std::string{0, 0, char(size >> 7), char(size & 0x7F)} + frame;
}

}  // namespace

TEST_F(AudioTest, Mp3AfterAnId3TagPlaysItsDecodedSamples) {
  if (::access("/usr/bin/lame", X_OK) != 0) CV_MISSING_TOOL("lame is not installed");
  // Half a second of a stereo tone, encoded at test time.
  std::string pcm;
  for (int i = 0; i < 22050; ++i) {
    const int16_t l = int16_t(8000 * ((i / 50) % 2 ? 1 : -1)), r = int16_t((i * 37) % 6000 - 3000);
    pcm += Le16(uint16_t(l)) + Le16(uint16_t(r));
  }
  Put("tone.wav", Riff(kStereo + Chunk("data", pcm)));
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/usr/bin/lame", "lame", "--quiet", "-b", "128", Path("tone.wav").c_str(), Path("tone.mp3").c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string mp3 = Put("tagged.mp3", Id3TagWithFalseHeader() + Read(Path("tone.mp3")));

  rtl::TFileStream stream(mp3, rtl::fmOpenRead | rtl::fmShareDenyNone);
  WaveData wave;
  std::string error;
  ASSERT_EQ(ReadMpegFormat(stream, wave, error), FormatRead::Found) << error;
  EXPECT_EQ(wave.dataStart, int64_t(Id3TagWithFalseHeader().size()));
  EXPECT_EQ(wave.format.samplesPerSec, 44100u);
  EXPECT_EQ(wave.format.channels, 2u);
  EXPECT_EQ(wave.format.avgBytesPerSec, 16000u);
  EXPECT_EQ(BufferSizeOf(wave.format), 689u);

  const std::string expected = DecodeMp3(mp3, 44100, 2);
  ASSERT_GT(expected.size(), 80000u);
  ASSERT_TRUE(PlayAudio(rtl::Utf8ToUtf16(mp3)));
  EXPECT_EQ(Played(), expected);
}

TEST_F(AudioTest, MpegFrameHeaderSearch) {
  // The header across the boundary of two 4096-byte blocks, an ID3v1 tag
  // at the end, and a reserved sampling rate.
  const std::string frame = "\xFF\xFB\x90\x64";
  struct Case {
    std::string file;
    FormatRead read;
    int64_t start, end;
  } cases[] = {
      {std::string(4094, 'x') + frame + std::string(300, '\0'), FormatRead::Found, 4094, 4398},
      {std::string(4092, 'x') + frame + std::string(300, '\0'), FormatRead::Found, 4092, 4396},
      {frame + std::string(200, '\0') + "TAG" + std::string(125, ' '), FormatRead::Found, 0, 204},
      {std::string(5000, 'x'), FormatRead::NotThis, 0, 0},
      {"\xFF\xFB\x9C\x64" + std::string(100, '\0'), FormatRead::Refused, 0, 0},
      // The search gives up after a mebibyte.
      {std::string(1 << 20, 'x') + frame + std::string(300, '\0'), FormatRead::NotThis, 0, 0},
      {std::string((1 << 20) - 4, 'x') + frame + std::string(300, '\0'), FormatRead::Found, (1 << 20) - 4,
       (1 << 20) + 300},
  };
  for (const Case& c : cases) {
    rtl::TStringStream stream(c.file);
    WaveData wave;
    std::string error;
    ASSERT_EQ(ReadMpegFormat(stream, wave, error), c.read);
    if (c.read != FormatRead::Found) continue;
    EXPECT_EQ(wave.dataStart, c.start);
    EXPECT_EQ(wave.dataEnd, c.end);
    EXPECT_EQ(wave.format.formatTag, 85);
    EXPECT_EQ(wave.format.extra.size(), 12u);
  }
}

TEST_F(AudioTest, CurPlaySoundThroughAplay) {
  if (::access("/usr/bin/aplay", X_OK) != 0) CV_MISSING_TOOL("aplay is not installed");
  const std::string sound = Sound(20000);
  std::string file = Put("in.wav", Riff(kStereo + Chunk("data", sound)));
  ASSERT_TRUE(CurPlaySound(rtl::Utf8ToUtf16(file), SND_SYNC));
  // aplay fills its last period with silence.
  const std::string played = Played();
  ASSERT_GE(played.size(), sound.size());
  EXPECT_EQ(played.substr(0, sound.size()), sound);
  EXPECT_EQ(played.find_first_not_of('\0', sound.size()), std::string::npos);

  EXPECT_FALSE(CurPlaySound(rtl::Utf8ToUtf16(Path("none.wav")), SND_SYNC));
  EXPECT_FALSE(CurPlaySound(rtl::Utf8ToUtf16(Put("text.wav", "no sound")), SND_SYNC));
  EXPECT_FALSE(CurPlaySound(rtl::Utf8ToUtf16(Put("cut.wav", Riff(kStereo + "LIST" + Le32(9999)))), SND_SYNC));
  EXPECT_FALSE(CurPlaySound(rtl::Utf8ToUtf16(file), SND_MEMORY));
  EXPECT_FALSE(CurPlaySound(rtl::Utf8ToUtf16(file), SND_LOOP));
  EXPECT_TRUE(CurPlaySound(u"", 0));
}

TEST_F(AudioTest, CurPlaySoundInTheBackground) {
  // A stand-in player that counts its runs, with the arguments it was given.
  fs::create_directories(dir_ / "bin");
  const std::string runs = Path("runs");
  std::ofstream(Path("bin/aplay")) << "#!/bin/sh\necho \"$*\" >> '" << runs << "'\nsleep 0.05\n";
  fs::permissions(Path("bin/aplay"), fs::perms::owner_all);
  ScopedEnv path("PATH", Path("bin") + ":/usr/bin:/bin");
  auto lines = [&] {
    std::string all = Read(runs);
    return size_t(std::count(all.begin(), all.end(), '\n'));
  };
  // A name that starts with "-" stays a file name.
  std::string file = Put("-x.wav", Riff(kStereo + Chunk("data", Sound(100))));

  ASSERT_TRUE(CurPlaySound(rtl::Utf8ToUtf16(file), SND_ASYNC | SND_LOOP));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (lines() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(lines(), 3u);
  EXPECT_FALSE(CurPlaySound(rtl::Utf8ToUtf16(file), SND_ASYNC | SND_NOSTOP));  // one still plays
  EXPECT_TRUE(CurPlaySound(u"", 0));
  const size_t afterEnd = lines();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(lines(), afterEnd);
  EXPECT_EQ(Read(runs).substr(0, Read(runs).find('\n')), "-q -- " + file);
  // Played once, the sound ends by itself.
  // SND_NOSTOP refuses while one still plays, so its first success shows the
  // sound ended by itself.
  ASSERT_TRUE(CurPlaySound(rtl::Utf8ToUtf16(file), SND_ASYNC));
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool playedAgain = false;
  while (!playedAgain && std::chrono::steady_clock::now() < deadline) {
    playedAgain = CurPlaySound(rtl::Utf8ToUtf16(file), SND_ASYNC | SND_NOSTOP);
    if (!playedAgain) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(playedAgain);
  EXPECT_TRUE(CurPlaySound(u"", 0));
}

TEST_F(AudioTest, TheSimplePlayerFollowsTheSoundServer) {
  fs::create_directories(dir_ / "bin");
  std::ofstream(Path("bin/paplay")) << "#!/bin/sh\n";
  fs::permissions(Path("bin/paplay"), fs::perms::owner_all);
  ScopedEnv path("PATH", Path("bin") + ":/usr/bin:/bin");
  EXPECT_EQ(SimplePlayerCommand("a.wav"), (std::vector<std::string>{"aplay", "-q", "--", "a.wav"}));
  ScopedEnv server("PULSE_SERVER", "unix:/somewhere");
  EXPECT_EQ(SimplePlayerCommand("a.wav"), (std::vector<std::string>{"paplay", "--", "a.wav"}));
}
