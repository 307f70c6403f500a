// The mail library's character sets (TMimeChar) and the conversions between
// them, over iconv. The enumeration's order is what stored scripts and the
// mail classes' CharsetCode properties hold, so members are only ever added
// at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace scriptlib {

enum class TMimeChar : uint8_t {
  ISO_8859_1, ISO_8859_2, ISO_8859_3, ISO_8859_4, ISO_8859_5, ISO_8859_6, ISO_8859_7, ISO_8859_8, ISO_8859_9,
  ISO_8859_10, ISO_8859_13, ISO_8859_14, ISO_8859_15, CP1250, CP1251, CP1252, CP1253, CP1254, CP1255, CP1256,
  CP1257, CP1258, KOI8_R, CP895, CP852, UCS_2, UCS_4, UTF_8, UTF_7, UTF_7mod, UCS_2LE, UCS_4LE, UTF_16, UTF_16LE,
  UTF_32, UTF_32LE, C99, JAVA, ISO_8859_16, KOI8_U, KOI8_RU, CP862, CP866, MAC, MACCE, MACICE, MACCRO, MACRO,
  MACCYR, MACUK, MACGR, MACTU, MACHEB, MACAR, MACTH, ROMAN8, NEXTSTEP, ARMASCII, GEORGIAN_AC, GEORGIAN_PS, KOI8_T,
  MULELAO, CP1133, TIS620, CP874, VISCII, TCVN, ISO_IR_14, JIS_X0201, JIS_X0208, JIS_X0212, GB1988_80, GB2312_80,
  ISO_IR_165, ISO_IR_149, EUC_JP, SHIFT_JIS, CP932, ISO_2022_JP, ISO_2022_JP1, ISO_2022_JP2, GB2312, CP936,
  GB18030, ISO_2022_CN, ISO_2022_CNE, HZ, EUC_TW, BIG5, CP950, BIG5_HKSCS, EUC_KR, CP949, CP1361, ISO_2022_KR,
  CP737, CP775, CP853, CP855, CP857, CP858, CP860, CP861, CP863, CP864, CP865, CP869, CP1125
};

inline constexpr int kMimeCharCount = int(TMimeChar::CP1125) + 1;

struct MimeCharset {
  const char* name;   // the member's script name
  const char* iconv;  // iconv's name; empty where this system's iconv has no such table
};

// Every member in enumeration order.
std::span<const MimeCharset> MimeCharsets();

// The script type name and its type text "(ISO_8859_1, ISO_8859_2, ...)".
inline constexpr const char* kMimeCharType = "TMimeChar";
const std::string& MimeCharTypeText();

// Bytes re-encoded between two iconv encodings. A byte sequence that is not
// text in `from` and a character `to` cannot hold each become "?" (encoded
// in `to`). False, with `out` untouched, when iconv does not know either name.
bool RecodeBytes(std::string_view value, const char* from, const char* to, std::string& out);

// The bytes of Value re-encoded from one set to the other. A byte sequence
// that is not text in CharFrom and a character CharTo cannot hold each
// become "?" (encoded in CharTo). A set this system's iconv cannot convert
// leaves Value as it is.
std::string CharsetConversion(std::string_view value, TMimeChar charFrom, TMimeChar charTo);

// The set a character-set name denotes: the member name or iconv's name,
// letter case, "-" and "_" ignored, plus the common "windows-125x" and
// "x-mac-..." spellings. An unknown name gives ISO_8859_1, the mail
// library's default.
TMimeChar GetCPFromID(std::string_view value);

// Value decoded from CharFrom as UCS-2 (characters beyond the basic plane
// become "?").
std::u16string CharsetConversionToWide(std::string_view value, TMimeChar charFrom);

// The process-wide preferred sets of the mail routines: empty at start-up,
// replaced by a set of one member by SetIdealCharset.
void SetIdealCharset(TMimeChar ideal);
bool IsIdealCharset(TMimeChar c);
void ClearIdealCharsets();

}  // namespace scriptlib
