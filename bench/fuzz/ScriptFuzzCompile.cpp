// libFuzzer target for the script compiler: any text must compile or give
// messages, and whatever compiles must pass the image verifier and round-
// trip through the image. Nothing is executed (a script may loop forever).
#include "script/Compiler.h"
#include "script/Image.h"
#include "script/Program.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  script::Compiler c;
  c.DeclareRoutine("procedure Writeln(s: string);");
  script::Program p;
  if (!c.Compile(text, p)) return 0;
  std::string img = script::SaveImage(p);
  script::Program back;
  std::string err;
  if (!script::LoadImageBytes(img, back, err)) std::abort();  // the compiler made code the verifier refuses
  if (script::SaveImage(back) != img) std::abort();
  return 0;
}
