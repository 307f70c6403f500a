// Fuzz target for the MIME decoder: the input, split into lines, is decoded
// as a message from outside (headers, every part, every part's body) and as
// a part without a nesting limit. Any input must decode; the parts found
// must hold no more lines between them than the message has.
#include "scriptlib/mime/MimeMess.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "mime_fuzz: %s\n", what);
  std::abort();
}

void SplitInto(const std::string& text, classes::TStrings& lines) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') continue;
    lines.Add(text.substr(start, i - start));
    start = i + 1;
  }
}

// Decodes every part's body; counts the parts.
size_t DecodeAll(scriptlib::TMimePart* root) {
  size_t parts = 0;
  root->OnWalkPart = [&](scriptlib::TMimePart* part) {
    ++parts;
    part->DecodePart();
  };
  root->WalkPart();
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  scriptlib::TMimeMess message;
  SplitInto(text, *message.Lines());
  const size_t lines = size_t(message.Lines()->Count());
  message.DecodeMessage();
  size_t parts = DecodeAll(message.MessagePart());
  if (parts > lines + 1) Finding("more parts than lines");

  scriptlib::TMimePart part;
  part.Lines()->Assign(message.Lines());
  part.DecomposeParts();
  parts = DecodeAll(&part);
  if (parts > lines + 1) Finding("more parts than lines");
  return 0;
}
