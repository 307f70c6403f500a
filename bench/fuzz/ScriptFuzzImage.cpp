// libFuzzer target for the image loader: arbitrary bytes (the checksum is
// recomputed so mutations reach the verifier) must load or be refused; a
// loaded image runs under a step-limited stop so loops end.
#include "script/Engine.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string b(reinterpret_cast<const char*>(data), size);
  if (b.size() >= 16) {
    uLong c = crc32(0L, Z_NULL, 0);
    uint32_t crc = uint32_t(crc32(c, reinterpret_cast<const Bytef*>(b.data() + 16), uInt(b.size() - 16)));
    uint32_t len = uint32_t(b.size());
    for (int i = 0; i < 4; ++i) {
      b[8 + size_t(i)] = char(uint8_t(len >> (8 * i)));
      b[12 + size_t(i)] = char(uint8_t(crc >> (8 * i)));
    }
  }
  script::Engine e;
  e.OnExecImport = [](script::Engine& en) { en.BindRoutine("Writeln", [](script::NativeCall&) {}); };
  if (!e.LoadImage(b)) return 0;
  e.SetMaxCallDepth(100);
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    for (int ms = 0; ms < 20 && !done.load(); ++ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done.load()) e.Stop();
  });
  e.Execute();
  done.store(true);
  stopper.join();
  return 0;
}

#ifdef CV_FUZZ_SEEDS
// Writes compiled images of a few scripts as a starting corpus.
#include <fstream>
int main(int argc, char** argv) {
  const char* scripts[] = {
      "var i, s: Integer; begin for i := 1 to 10 do s := s + i; end.",
      "type R = record A: Integer; S: string; end; var r: R; a: array of R; begin SetLength(a, 2); a[1].S := 'x'; r := a[1]; end.",
      "function F(n: Integer): Integer; begin if n < 2 then Result := n else Result := F(n-1) + F(n-2); end; begin F(10); end.",
      "var v: Variant; s: WideString; begin v := 1; s := 'a' + v; try RaiseException(erCustomError, s); except end; end.",
  };
  int k = 0;
  for (const char* s : scripts) {
    script::Engine e;
    e.Script = s;
    if (!e.Compile()) continue;
    std::ofstream(std::string(argc > 1 ? argv[1] : ".") + "/seed" + std::to_string(k++), std::ios::binary) << e.Image();
  }
  return 0;
}
#endif
