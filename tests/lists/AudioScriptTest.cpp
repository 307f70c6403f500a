// Check: a task script run by psrun reaches PlayAudio and CurPlaySound
// through the function table: a WAV file's sound reaches the device (ALSA
// pointed at its file plug-in by a configuration the test writes), one
// whose data chunk says more than the file holds plays what it holds, a
// damaged one is refused (why goes to the general log, which AudioPlayTest
// reads), and an empty sound is silence.
#include "Psrun.h"
#include "ScopedEnv.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using AudioScript = TaskEngineWithFolder;

std::string Le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }

std::string Wav(const std::string& dataChunk) {
  const std::string chunks = "fmt " + Le32(16) + Le16(1) + Le16(2) + Le32(44100) + Le32(44100 * 4) + Le16(4) +
                             Le16(16) + dataChunk;
  return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(AudioScript, PsrunPlaysAWavFile) {
  std::string sound(30000, '\0');
  for (size_t k = 0; k < sound.size(); ++k) sound[k] = char((k * 7919 + k / 256) & 0xFF);
  std::ofstream(Path("in.wav"), std::ios::binary) << Wav("data" + Le32(uint32_t(sound.size())) + sound);
  std::ofstream(Path("cut.wav"), std::ios::binary) << Wav("data" + Le32(90000) + sound.substr(0, 100));
  std::ofstream(Path("bad.wav"), std::ios::binary) << Wav("LIST" + Le32(90000) + sound.substr(0, 100));
  std::ofstream(Path("asound.conf")) << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \""
                                     << Path("out.raw") << "\"\n  format \"raw\"\n}\n";
  std::ofstream(Path("task.pas")) << "const Dir = '" << dir << R"(';
begin
  if PlayAudio(Dir + '/cut.wav') then Writeln('played cut');
  if not PlayAudio(Dir + '/bad.wav') then Writeln('refused');
  if PlayAudio(Dir + '/in.wav') then Writeln('played');
  if CurPlaySound('', 0) then Writeln('silence');
end.)";
  ScopedEnv alsa("ALSA_CONFIG_PATH", Path("asound.conf"));
  std::string out;
  EXPECT_TRUE(RunPsrun(Path("task.pas"), out)) << out;
  EXPECT_NE(out.find("played cut\n"), std::string::npos) << out;
  EXPECT_NE(out.find("played\n"), std::string::npos) << out;
  EXPECT_NE(out.find("refused\n"), std::string::npos) << out;
  EXPECT_NE(out.find("silence\n"), std::string::npos) << out;
  EXPECT_EQ(Read(Path("out.raw")), sound);
}
