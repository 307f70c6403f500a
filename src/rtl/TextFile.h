// Text files as the system reads and writes them: the byte-order mark says
// the encoding (EF BB BF UTF-8, FF FE UTF-16LE, FE FF UTF-16BE); a file
// without one is in the process's 8-bit code page. Shared by the ini files
// and the string lists, which remember the encoding they read and write the
// text back the same way.
#pragma once

#include "rtl/Text.h"

#include <memory>
#include <string>
#include <string_view>

namespace rtl {

enum class TextEncoding {
  Ansi,     // the 8-bit code page, never with a byte-order mark
  Utf8,
  Utf16LE,
  Utf16BE,
};

struct DecodedText {
  WideString text;
  TextEncoding encoding = TextEncoding::Ansi;
  bool hadBom = false;  // false only for Ansi
};

// Decodes a whole file's bytes. A UTF-16 file with an odd number of bytes
// ends in U+FFFD for the lone byte; malformed UTF-8 becomes U+FFFD (Text.h).
DecodedText DecodeText(std::string_view bytes);

// Encodes text, with the byte-order mark first when asked (never for Ansi).
// Ansi turns each character the code page cannot hold into "?".
std::string EncodeText(std::u16string_view text, TextEncoding encoding, bool withBom);

// A file's content built piece by piece in one encoding: the byte-order
// mark first when asked, then the text as it is appended, so a save
// converts its text once and holds no second copy of it. Short pieces (a
// line each) are gathered into a bounded buffer before conversion.
class TextEncoder {
 public:
  TextEncoder(TextEncoding encoding, bool withBom);
  void Append(std::u16string_view text);
  // Bytes already in the encoding (lines kept as they were read).
  void AppendRaw(std::string_view bytes);
  // True when an Ansi piece held a character the code page cannot.
  bool Lossy();
  std::string Take();

 private:
  void Convert(std::u16string_view text);
  void Flush();

  TextEncoding encoding_;
  std::unique_ptr<AnsiWriter> ansi_;
  std::u16string pending_;
  std::string out_;
};

// The encoding the bytes' byte-order mark names; Ansi when they have none.
TextEncoding ByteOrderMarkOf(std::string_view bytes);

// The byte-order mark of an encoding (empty for Ansi).
std::string_view ByteOrderMark(TextEncoding encoding);

// True when the text survives the trip through the 8-bit code page.
bool FitsCodePage(std::u16string_view text);

}  // namespace rtl
