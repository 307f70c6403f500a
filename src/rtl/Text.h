// Wide (UTF-16) and 8-bit text, and the conversions between them.
//
// A wide string is std::u16string: positions and lengths count UTF-16 units.
// An 8-bit string is std::string in the process's 8-bit code page, an iconv
// name taken from CORVANTA_CODEPAGE (default UTF-8) and settable at run time.
// Every conversion between the two goes through this unit; a character the
// code page cannot hold becomes "?".
//
// Case: script names fold ASCII only (AsciiUpper...); user-visible text is
// mapped with Unicode rules (WideUpperCase...).
#pragma once

#include <string>
#include <string_view>

namespace rtl {

using WideString = std::u16string;
using AnsiString = std::string;

// ---- the 8-bit code page ---------------------------------------------------
void SetCodePage(const std::string& iconvName);  // throws rtl::Exception when unknown
std::string CodePage();
bool CodePageIsUtf8();

AnsiString WideToAnsi(std::u16string_view s);
// The same with every character the code page cannot hold left out instead
// of written as "?".
AnsiString WideToAnsiDroppingUnheld(std::u16string_view s);
WideString AnsiToWide(std::string_view s);

// Wide text to the code page in pieces, appended to one output through a
// small fixed buffer: what a save uses to convert a whole file's text in one
// pass. Lossy() tells whether some character could not be held (it became
// "?", a lone surrogate U+FFFD), so a caller can choose another encoding
// without converting twice to find out. The code page is the one set when
// the writer is made.
class AnsiWriter {
 public:
  // With dropUnheld, a character the code page cannot hold is left out
  // instead of becoming "?" (it still counts as lossy).
  explicit AnsiWriter(bool dropUnheld = false);
  ~AnsiWriter();
  AnsiWriter(const AnsiWriter&) = delete;
  AnsiWriter& operator=(const AnsiWriter&) = delete;
  void Append(std::string& out, std::u16string_view s);
  bool Lossy() const { return lossy_; }

 private:
  void* cd_ = nullptr;  // iconv descriptor; null for UTF-8
  bool dropUnheld_ = false;
  bool lossy_ = false;
};

// ---- UTF-8 <-> UTF-16 (standard, lossless for valid text) ----------------
// Invalid input never reads past the end: a malformed or truncated UTF-8
// sequence and a lone surrogate each become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// Appends the UTF-8 form; true when every unit was valid (no lone surrogate).
bool AppendUtf8(std::string& out, std::u16string_view s);
WideString Utf8ToUtf16(std::string_view s);

// ---- file names: bytes kept whole ----------------------------------------
// A name on this system or on a server is bytes, most often UTF-8 but not
// always. Each byte that is not part of valid UTF-8 is carried as the lone
// unit U+DC00 + byte (0x80..0xFF gives U+DC80..U+DCFF) and turned back into
// that byte on the way out, so a name read and written again names the same
// file. Only for names and paths: text shown or stored uses the pair above.
WideString FileNameToUtf16(std::string_view name);
// A lone surrogate outside U+DC80..U+DCFF stands for no byte: it becomes
// U+FFFD, and AppendFileName returns false.
std::string Utf16ToFileName(std::u16string_view name);
[[nodiscard]] bool AppendFileName(std::string& out, std::u16string_view name);

// Shorthand for tests and fixed texts: a UTF-8 literal as a wide string.
inline WideString W(std::string_view utf8) { return Utf8ToUtf16(utf8); }

// ---- case ------------------------------------------------------------------
inline char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
inline char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
WideString AsciiUpperCase(std::u16string_view s);
WideString AsciiLowerCase(std::u16string_view s);
std::string AsciiUpperCase(std::string_view s);
std::string AsciiLowerCase(std::string_view s);
bool SameTextAscii(std::u16string_view a, std::u16string_view b);
bool SameTextAscii(std::string_view a, std::string_view b);
int CompareTextAscii(std::u16string_view a, std::u16string_view b);  // <0, 0, >0

// Unicode case mapping (ICU, root locale).
WideString WideUpperCase(std::u16string_view s);
WideString WideLowerCase(std::u16string_view s);
bool SameTextWide(std::u16string_view a, std::u16string_view b);
// The case-folded form: two texts are SameTextWide exactly when their folded
// forms are equal, so it serves as a hash key for case-blind look-ups.
WideString WideFoldCase(std::u16string_view s);
int CompareTextWide(std::u16string_view a, std::u16string_view b);

}  // namespace rtl
