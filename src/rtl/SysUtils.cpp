// SysUtils: numbers as text both ways, Format and the text helpers.
//
// Divisions: error texts; character-type glue; integers; the decimal form of
// a floating-point value and its four layouts (general, exponent, fixed or
// number, money); reading floating point; currency; Format; text helpers.
//
// Each routine is written once as a template over the character type
// (char for the process code page, char16_t for wide text); what only the
// settings give (separators, the currency string) is converted to the target
// character type per call, which costs nothing for the ASCII defaults.
#include "rtl/SysUtils.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace rtl {

// Settings read at the moment of each call by the float, currency and Format routines below: the
// decimal and thousand separators, the currency string, the two currency layouts and
// CurrencyDecimals. A change applies to the next call.
TFormatSettings FormatSettings;

// ---- error texts -----------------------------------------------------------

std::string ErrorFmt(std::string_view text, std::string_view arg1, std::string_view arg2) {
  // Replaces the first two "%s" with arg1 and then arg2. Any later "%s", any other "%" sequence
  // and a lone "%" at the end are copied as they stand. For example, "'%s' is not %s" with "x" and
  // "y" gives "'x' is not y".
  std::string out;
  out.reserve(text.size() + arg1.size() + arg2.size());
  int used = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && used < 2) {
      out += used++ == 0 ? arg1 : arg2;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// ---- character-type glue ---------------------------------------------------

template <class Ch>
using Str = std::basic_string<Ch>;
template <class Ch>
using View = std::basic_string_view<Ch>;

// The offending text for an error message, as UTF-8.
std::string MessageText(std::string_view s) { return Utf16ToUtf8(AnsiToWide(s)); }
// Wide text only needs UTF-16 to UTF-8; 8-bit text is first read in the process code page.
std::string MessageText(std::u16string_view s) { return Utf16ToUtf8(s); }

// Throws EConvertError with the offending text, as UTF-8, in place of the message's first "%s".
template <class Ch>
[[noreturn]] void ConvertError(std::string_view text, View<Ch> arg) {
  throw EConvertError(ErrorFmt(text, MessageText(arg)));
}

// Settings text in the target character type.
template <class Ch>
Str<Ch> SettingText(std::u16string_view s) {
  // Wide targets take the text as it is. For 8-bit targets, all-ASCII text is copied unit for unit
  // and anything else goes through the code page.
  if constexpr (std::is_same_v<Ch, char16_t>) {
    return Str<Ch>(s);
  } else {
    bool ascii = std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
    if (ascii) return Str<Ch>(s.begin(), s.end());
    return WideToAnsi(s);
  }
}

template <class Ch>
Str<Ch> SeparatorText(char16_t c) {
  // A zero separator gives empty text, so no separator is written. An empty thousands separator
  // turns grouping off in AppendFixedDigits.
  if (c == 0) return {};
  // A non-ASCII separator in an 8-bit target goes through the code page, which may give more than
  // one byte.
  if (std::is_same_v<Ch, char16_t> || c < 0x80) return Str<Ch>(1, Ch(c));
  return SettingText<Ch>(std::u16string_view(&c, 1));
}

// Blanks for Trim: everything up to and including the space; bytes of an
// 8-bit string are unsigned here, so no character above 127 counts.
template <class Ch>
bool IsTrimmed(Ch c) {
  // The cast matters where char is signed: byte 0xE9 would be -23 and so count as blank without
  // it.
  return static_cast<std::make_unsigned_t<Ch>>(c) <= 0x20;
}

// ASCII digits only; other Unicode digits are not numbers here.
template <class Ch>
bool IsDigit(Ch c) {
  return c >= Ch('0') && c <= Ch('9');
}

template <class Ch>
int HexValue(Ch c) {
  // Returns -1 for anything that is not a hex digit, which the readers take as a rejection.
  if (c >= Ch('0') && c <= Ch('9')) return int(c - Ch('0'));
  if (c >= Ch('a') && c <= Ch('f')) return int(c - Ch('a')) + 10;
  if (c >= Ch('A') && c <= Ch('F')) return int(c - Ch('A')) + 10;
  return -1;
}

template <class Ch>
void AppendAscii(Str<Ch>& out, const char* first, const char* last) {
  // Widens each narrow char to one unit, so callers pass ASCII only.
  out.append(first, last);
}

// ---- integers --------------------------------------------------------------

template <class Ch>
Str<Ch> DecimalText(int64_t v) {
  // 24 bytes hold any int64_t in decimal: at most 19 digits plus a sign.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Str<Ch>(buf, r.ptr);
}

// Upper-case hex digits of an unsigned value, zero-padded to `digits`.
template <class Ch>
Str<Ch> HexText(uint64_t v, int digits) {
  // 20 bytes hold the 16 hex digits of any uint64_t. to_chars writes lower case, hence the pass to
  // upper case.
  char buf[20];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  for (char* p = buf; p != r.ptr; ++p) *p = AsciiUpper(*p);
  size_t len = size_t(r.ptr - buf);
  Str<Ch> out;
  // Padding only ever lengthens the text. For example, 255 with digits 4 gives "00FF", while
  // 0x12345 with digits 2 keeps all five digits.
  if (digits > 0 && size_t(digits) > len) out.assign(size_t(digits) - len, Ch('0'));
  out.append(buf, r.ptr);
  return out;
}

// The reader behind StrToInt and StrToInt64: `bits` is 32 or 64.
template <class Ch>
bool ParseInteger(View<Ch> s, int bits, int64_t& value) {
  // Only spaces may lead, and nothing may trail. After an optional sign comes an optional hex
  // prefix: "$", a bare "x" or "X", or "0x".
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == Ch(' ')) ++i;
  bool negative = false;
  if (i < n && (s[i] == Ch('-') || s[i] == Ch('+'))) negative = s[i++] == Ch('-');
  bool hex = false;
  if (i < n && (s[i] == Ch('$') || s[i] == Ch('x') || s[i] == Ch('X'))) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == Ch('0') && (s[i + 1] == Ch('x') || s[i + 1] == Ch('X'))) {
    hex = true;
    i += 2;
  }
  // Rejects empty text, all spaces, a lone sign and a lone prefix such as "$".
  if (i >= n) return false;
  uint64_t acc = 0;
  if (hex) {
    // Hex may fill every bit of the type: "$FFFFFFFF" is -1 as an Integer.
    const uint64_t limit = bits == 32 ? 0xFFFFFFFFull : ~0ull;
    for (; i < n; ++i) {
      int d = HexValue(s[i]);
      // Checking before the shift keeps acc from losing bits. Leading zeros leave acc at 0, so
      // they never count against the limit. For 32 bits, "$100000000" fails at its ninth digit
      // because 0x10000000 > 0x0FFFFFFF.
      if (d < 0 || acc > (limit >> 4)) return false;
      acc = (acc << 4) | uint64_t(d);
    }
    if (bits == 32) {
      // Negation is done in unsigned arithmetic so it never overflows. "-$1" gives 0u - 1 =
      // 0xFFFFFFFF, which is -1. "-$80000000" stays INT_MIN.
      int32_t v32 = int32_t(uint32_t(acc));
      value = negative ? int64_t(int32_t(0u - uint32_t(v32))) : v32;
    } else {
      // A 64-bit hex value with its top bit set is taken as two's complement: "$FFFFFFFFFFFFFFFF"
      // is -1.
      value = negative ? int64_t(0ull - acc) : int64_t(acc);
    }
    return true;
  }
  // A negative number may reach one more than a positive one. For 32 bits, the limit is 2147483648
  // with "-" and 2147483647 without.
  const uint64_t limit = (bits == 32 ? (1ull << 31) : (1ull << 63)) - (negative ? 0 : 1);
  for (; i < n; ++i) {
    if (!IsDigit(s[i])) return false;
    uint64_t d = uint64_t(s[i] - Ch('0'));
    // Tests acc*10+d <= limit without overflowing. With limit 2147483647 and acc 214748364, d=7
    // passes ((2147483640)/10 = 214748364), but d=8 fails ((2147483639)/10 = 214748363).
    if (acc > (limit - d) / 10) return false;
    acc = acc * 10 + d;
  }
  // Unsigned negation maps acc = 2^63 with "-" onto INT64_MIN.
  value = negative ? int64_t(0ull - acc) : int64_t(acc);
  return true;
}

// ---- the decimal form of a value -------------------------------------------
//
// A value is held as sign, digits d1 d2 ... and exponent, meaning
// 0.d1d2... x 10^exponent. A double gives 18 significant digits (as many as an
// extended-precision conversion produces), rounded to the wanted precision
// half away from zero on those digits; a currency value gives its exact
// digits. Zero has no digits.
struct Decimal {
  // kNan and kInf carry no digits. kInf uses negative for its sign.
  enum Kind { kFinite, kNan, kInf } kind = kFinite;
  bool negative = false;
  int exponent = 0;
  // The number of digits in use. Zero is the only value with count 0.
  int count = 0;
  // ASCII digit characters, most significant first. 24 places hold the 18 digits of a double and
  // the 19 of a currency value.
  char digits[24] = {};
  int maxPrecision = 18;  // 19 for currency, whose digits are exact

  void StripZeros() {
    while (count > 0 && digits[count - 1] == '0') --count;
    if (count == 0) {
      exponent = 0;
      negative = false;
    }
  }

  // Keeps min(precision, exponent + decimals) digits.
  void Round(int precision, int decimals) {
    // Rounding works on the decimal digits themselves, and a kept digit rounds up when the next
    // one is '5' or more. For 12.345 (digits "12345", exponent 2) with Round(18, 1), keep = 3 and
    // the result is "123", which is 12.3.
    if (kind != kFinite || count == 0) return;
    // AppendGeneral and AppendScientific pass decimals 9999 so that only the precision limits the
    // digits. The sum is taken in long so it cannot overflow int.
    long keep = std::min<long>(precision, long(exponent) + decimals);
    if (keep >= count) return;
    // The value lies below half of the last kept place, so it becomes zero. For example, 0.0006
    // (digits "6", exponent -3) with 2 decimals gives keep = -1.
    if (keep < 0) {
      count = 0;
      StripZeros();
      return;
    }
    bool up = digits[keep] >= '5';
    count = int(keep);
    if (up) {
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') --i;
      if (i < 0) {
        digits[0] = '1';
        count = 1;
        ++exponent;
      } else {
        ++digits[i];
        count = i + 1;
      }
    }
    StripZeros();
  }
};

Decimal DecimalOf(double v) {
  Decimal r;
  if (std::isnan(v)) {
    r.kind = Decimal::kNan;
    return r;
  }
  // signbit records the sign of -0 and -INF; the zero case below drops it again.
  r.negative = std::signbit(v);
  if (std::isinf(v)) {
    r.kind = Decimal::kInf;
    return r;
  }
  if (v == 0) {
    r.negative = false;
    return r;
  }
  char buf[40];
  // Writes 18 significant digits, rounded correctly from the binary value and independent of any
  // locale. For 1234.5 the text is "1.23450000000000000e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
  // buf holds "d.ddddddddddddddddde[+-]XX".
  r.digits[0] = buf[0];
  // Skips the '.' in the text: buf[0] is the first digit, buf[2] through buf[18] are the other 17,
  // buf[19] is 'e' and buf[20] is the exponent's sign.
  std::memcpy(r.digits + 1, buf + 2, 17);
  r.count = 18;
  int e = 0;
  std::from_chars(buf + 21, res.ptr, e);
  // Adds 1 because the form used here is 0.d1d2…. The e+03 of 1234.5 becomes exponent 4, and
  // stripping leaves digits "12345".
  r.exponent = (buf[20] == '-' ? -e : e) + 1;
  r.StripZeros();
  return r;
}

// The value is scaled by 10^4, hence exponent = count - 4. For example, 12345 is digits "12345"
// with exponent 1, which is 1.2345.
Decimal DecimalOfCurrency(int64_t scaled) {
  Decimal r;
  r.maxPrecision = 19;
  r.negative = scaled < 0;
  // Taking the magnitude in unsigned arithmetic lets INT64_MIN give 2^63. Its 19 digits fit in the
  // buffer.
  uint64_t mag = r.negative ? 0ull - uint64_t(scaled) : uint64_t(scaled);
  if (mag == 0) {
    r.negative = false;
    return r;
  }
  auto res = std::to_chars(r.digits, r.digits + sizeof r.digits, mag);
  r.count = int(res.ptr - r.digits);
  r.exponent = r.count - 4;
  r.StripZeros();
  return r;
}

template <class Ch>
bool AppendSpecial(Str<Ch>& out, const Decimal& d) {
  // NaN prints without a sign. A true return tells the layout routines that the text is complete.
  if (d.kind == Decimal::kNan) {
    static constexpr char kNan[] = "NAN";
    AppendAscii<Ch>(out, kNan, kNan + 3);
    return true;
  }
  if (d.kind == Decimal::kInf) {
    if (d.negative) out += Ch('-');
    static constexpr char kInf[] = "INF";
    AppendAscii<Ch>(out, kInf, kInf + 3);
    return true;
  }
  return false;
}

template <class Ch>
void AppendExponent(Str<Ch>& out, int e, bool plusSign, int minDigits) {
  out += Ch('E');
  if (e < 0) {
    out += Ch('-');
    e = -e;
  } else if (plusSign) {
    out += Ch('+');
  }
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, e);
  for (int len = int(r.ptr - buf); len < minDigits; ++len) out += Ch('0');
  out.append(buf, r.ptr);
}

// General layout: the shortest text with `precision` significant digits,
// fixed while the exponent is between -3 and `precision`, otherwise
// d.dddE[-]x with at least expDigits exponent digits.
template <class Ch>
void AppendGeneral(Str<Ch>& out, Decimal d, int precision, int expDigits, const Str<Ch>& dec) {
  if (AppendSpecial(out, d)) return;
  // Rounds to significant digits only. A double is limited to 18 of them and a currency value to
  // 19.
  precision = std::clamp(precision, 1, d.maxPrecision);
  d.Round(precision, 9999);
  // A value that is zero, or that rounded to zero, is "0" with no sign or separator.
  if (d.count == 0) {
    out += Ch('0');
    return;
  }
  if (d.negative) out += Ch('-');
  // For example, 1e20 at precision 15 has exponent 21 > 15, so it prints as "1E20". 0.00001 has
  // exponent -4 and prints as "1E-5", while 0.00012 has exponent -3 and stays fixed.
  if (d.exponent > precision || d.exponent < -3) {
    out += Ch(d.digits[0]);
    if (d.count > 1) {
      out += dec;
      out.append(d.digits + 1, d.digits + d.count);
    }
    AppendExponent(out, d.exponent - 1, false, expDigits);
  } else if (d.exponent <= 0) {
    out += Ch('0');
    out += dec;
    // One zero for each place between the separator and the first digit: 0.00012 is "0." + "000" +
    // "12".
    out.append(size_t(-d.exponent), Ch('0'));
    out.append(d.digits, d.digits + d.count);
  } else {
    // For 1200 (digits "12", exponent 4), both digits are written, then two zeros, and no
    // separator follows.
    int whole = std::min(d.count, d.exponent);
    out.append(d.digits, d.digits + whole);
    out.append(size_t(d.exponent - whole), Ch('0'));
    if (d.count > d.exponent) {
      out += dec;
      out.append(d.digits + d.exponent, d.digits + d.count);
    }
  }
}

// Exponent layout: d.ddd...E+xxx with exactly `precision` digits.
template <class Ch>
void AppendScientific(Str<Ch>& out, Decimal d, int precision, int expDigits, const Str<Ch>& dec) {
  if (AppendSpecial(out, d)) return;
  precision = std::clamp(precision, 1, d.maxPrecision);
  d.Round(precision, 9999);
  if (d.negative) out += Ch('-');
  // Positions past the last digit read as '0', so there are always exactly `precision` digits.
  // Zero prints as "0.000…E+000".
  auto digit = [&](int i) { return Ch(i < d.count ? d.digits[i] : '0'); };
  out += digit(0);
  if (precision > 1) {
    out += dec;
    for (int i = 1; i < precision; ++i) out += digit(i);
  }
  // For example, 1234.5 at precision 4 with 3 exponent digits rounds to "1235" and prints
  // "1.235E+003".
  AppendExponent(out, d.count == 0 ? 0 : d.exponent - 1, true, expDigits);
}

// The digits of |d| with `decimals` decimals, grouped by `thousands` when it
// is not empty. Returns false (and appends nothing) when the value has more
// integer digits than its precision holds; the caller then falls back to the
// general layout.
template <class Ch>
bool AppendFixedDigits(Str<Ch>& out, Decimal& d, int decimals, const Str<Ch>& dec, const Str<Ch>& thousands) {
  // Rounds to `decimals` places but never past the precision held. d is rounded in place, so
  // callers pass a copy and keep the original for the fallback.
  d.Round(d.maxPrecision, decimals);
  if (d.exponent > d.maxPrecision) return false;
  // Indexes below 0 or past count read as '0'. This gives the zeros between the separator and the
  // first digit, as well as the trailing zeros.
  auto digit = [&](int i) { return Ch(i >= 0 && i < d.count ? d.digits[i] : '0'); };
  if (d.exponent <= 0) {
    out += Ch('0');
  } else {
    for (int i = 0; i < d.exponent; ++i) {
      // A separator goes before each digit whose remaining integer digits are a multiple of three.
      // With exponent 7, it goes before i = 1 and i = 4, giving "1,234,567".
      if (i > 0 && !thousands.empty() && (d.exponent - i) % 3 == 0) out += thousands;
      out += digit(i);
    }
  }
  if (decimals > 0) {
    out += dec;
    // For 0.05 (digits "5", exponent -1) with 2 decimals, digit(-1) and digit(0) give "05".
    for (int i = 0; i < decimals; ++i) out += digit(d.exponent + i);
  }
  return true;
}

template <class Ch>
void AppendFixed(Str<Ch>& out, Decimal d, int decimals, const Str<Ch>& dec, const Str<Ch>& thousands) {
  if (AppendSpecial(out, d)) return;
  // Decimals are clamped to 0..18.
  decimals = std::clamp(decimals, 0, 18);
  Decimal rounded = d;
  Str<Ch> body;
  // On failure the fallback uses the unrounded value at full precision in the general layout, so a
  // huge value such as 1e20 still prints.
  if (!AppendFixedDigits(body, rounded, decimals, dec, thousands)) {
    AppendGeneral(out, d, d.maxPrecision, 0, dec);
    return;
  }
  // The sign comes from the rounded value, so -0.001 at 2 decimals rounds to zero, loses its sign
  // and prints "0.00".
  if (rounded.negative) out += Ch('-');
  out += body;
}

// Money: the number with thousand separators placed with the currency string
// as CurrencyFormat and NegCurrFormat say.
template <class Ch>
void AppendMoney(Str<Ch>& out, Decimal d, int decimals, const Str<Ch>& dec, const Str<Ch>& thousands) {
  if (AppendSpecial(out, d)) return;
  decimals = std::clamp(decimals, 0, 18);
  Decimal rounded = d;
  Str<Ch> num;
  if (!AppendFixedDigits(num, rounded, decimals, dec, thousands)) {
    AppendGeneral(out, d, d.maxPrecision, 0, dec);
    return;
  }
  // The currency string is converted to the target character type anew on each call.
  const Str<Ch> cur = SettingText<Ch>(FormatSettings.CurrencyString);
  const Str<Ch> sp(1, Ch(' '));
  const Str<Ch> minus(1, Ch('-'));
  const Str<Ch> open(1, Ch('(')), close(1, Ch(')'));
  if (!rounded.negative) {
    // CurrencyFormat 0 and any value outside 0..3 put the currency string directly before the
    // number. For example, "$" with num "1,234.50" under CurrencyFormat 2 gives "$ 1,234.50".
    switch (FormatSettings.CurrencyFormat) {
      case 1: out += num + cur; break;
      case 2: out += cur + sp + num; break;
      case 3: out += num + sp + cur; break;
      default: out += cur + num; break;
    }
    return;
  }
  // NegCurrFormat 0 and any value outside 0..15 give "(cur num)". With "$", code 8 gives
  // "-1,234.50 $".
  switch (FormatSettings.NegCurrFormat) {
    case 1: out += minus + cur + num; break;
    case 2: out += cur + minus + num; break;
    case 3: out += cur + num + minus; break;
    case 4: out += open + num + cur + close; break;
    case 5: out += minus + num + cur; break;
    case 6: out += num + minus + cur; break;
    case 7: out += num + cur + minus; break;
    case 8: out += minus + num + sp + cur; break;
    case 9: out += minus + cur + sp + num; break;
    case 10: out += num + sp + cur + minus; break;
    case 11: out += cur + sp + num + minus; break;
    case 12: out += cur + sp + minus + num; break;
    case 13: out += num + minus + sp + cur; break;
    case 14: out += open + cur + sp + num + close; break;
    case 15: out += open + num + sp + cur + close; break;
    default: out += open + cur + num + close; break;
  }
}

template <class Ch>
Str<Ch> FloatText(double v) {
  Str<Ch> out;
  // Uses 15 significant digits. For 0.1, the 18 digits "100000000000000006" round at 15 to "1",
  // which prints "0.1".
  AppendGeneral(out, DecimalOf(v), 15, 0, SeparatorText<Ch>(FormatSettings.DecimalSeparator));
  return out;
}

// ---- reading floating point ------------------------------------------------

template <class Ch>
bool ParseFloat(View<Ch> s, double& value) {
  // Only spaces are trimmed, on both sides. The single decimal point may be '.', ',' or the
  // setting's separator. A second point ends the digits, and the leftover text then fails.
  const char16_t own = FormatSettings.DecimalSeparator;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == Ch(' ')) ++i;
  size_t end = n;
  while (end > i && s[end - 1] == Ch(' ')) --end;
  // The number is copied in the form from_chars reads; it never sees a
  // locale, and it rounds correctly.
  std::string text;
  text.reserve(end - i + 1);
  // A '+' is dropped rather than copied, because from_chars rejects a leading plus.
  if (i < end && (s[i] == Ch('-') || s[i] == Ch('+'))) {
    if (s[i] == Ch('-')) text += '-';
    ++i;
  }
  int intDigits = 0, fracDigits = 0;
  int firstInt = -1, firstFrac = -1;  // where the first non-zero digit stands
  bool point = false;
  for (; i < end; ++i) {
    Ch c = s[i];
    if (IsDigit(c)) {
      // Records where the first non-zero digit of the whole number stands within its part. Only
      // that first one is kept.
      if (c != Ch('0') && firstInt < 0 && firstFrac < 0) (point ? firstFrac : firstInt) = point ? fracDigits : intDigits;
      (point ? fracDigits : intDigits)++;
      text += char(c);
    } else if (!point && (c == Ch('.') || c == Ch(',') || (own != 0 && char16_t(c) == own))) {
      point = true;
      text += '.';
    } else {
      break;
    }
  }
  // At least one digit is needed, so "", ".", "INF" and "NAN" are rejected.
  if (intDigits + fracDigits == 0) return false;
  long exp10 = 0;
  if (i < end && (s[i] == Ch('e') || s[i] == Ch('E'))) {
    ++i;
    text += 'e';
    bool negExp = false;
    if (i < end && (s[i] == Ch('-') || s[i] == Ch('+'))) negExp = s[i++] == Ch('-');
    if (negExp) text += '-';
    // An exponent marker must be followed by at least one digit.
    if (i >= end || !IsDigit(s[i])) return false;
    for (; i < end && IsDigit(s[i]); ++i) {
      text += char(s[i]);
      // The exponent's value is capped at about 10^6. It is used only for the out-of-range
      // decision below, and cannot overflow.
      if (exp10 < 100000) exp10 = exp10 * 10 + long(s[i] - Ch('0'));
    }
    if (negExp) exp10 = -exp10;
  }
  // Any text left before the trailing spaces makes the whole input invalid.
  if (i != end) return false;
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ptr != text.data() + text.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large is not a value. The power of ten
    // of the leading digit tells which.
    long lead = firstInt >= 0 ? long(intDigits - 1 - firstInt) : -long(firstFrac + 1);
    if (lead + exp10 > 0) return false;
    // An underflow keeps the sign of the text as -0.0.
    v = text[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = v;
  return true;
}

// ---- Format ------------------------------------------------------------------


bool IsFloatKind(VarType t) { return t == varSingle || t == varDouble || t == varCurrency || t == varDate; }

// Integers no wider than 32 bits show their 32-bit two's complement for
// %u, %x and %p, as the Integer they were in the caller.
bool Is32BitSigned(VarType t) { return t == varSmallint || t == varInteger || t == varShortInt; }

// Format copies literal runs and turns "%%" into "%". Each remaining "%" starts a spec that Spec
// reads and expands. Arguments are taken in order through argIndex_, which an "n:" index resets. A
// lone "%" at the end, a bad spec or an argument of the wrong kind raises SInvalidFormat. Running
// out of arguments raises SArgumentMissing. Either message quotes the whole format.
template <class Ch>
class Formatter {
 public:
  Formatter(View<Ch> fmt, std::span<const Variant> args) : fmt_(fmt), args_(args) {}

  Str<Ch> Run() {
    Str<Ch> out;
    out.reserve(fmt_.size() + 16);
    const size_t n = fmt_.size();
    size_t i = 0;
    while (i < n) {
      size_t pct = fmt_.find(Ch('%'), i);
      if (pct == View<Ch>::npos) {
        out.append(fmt_.substr(i));
        break;
      }
      out.append(fmt_.substr(i, pct - i));
      i = pct + 1;
      if (i >= n) Invalid();
      if (fmt_[i] == Ch('%')) {
        out += Ch('%');
        ++i;
        continue;
      }
      i = Spec(i, out);
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const { ConvertError<Ch>(SysConst::SInvalidFormat, fmt_); }
  [[noreturn]] void Missing() const { ConvertError<Ch>(SysConst::SArgumentMissing, fmt_); }

  const Variant& NextArg() {
    if (argIndex_ >= args_.size()) Missing();
    return args_[argIndex_++];
  }

  // Digits or "*" (the next argument, which must be an integer).
  bool Number(size_t& i, int& value) {
    if (i < fmt_.size() && fmt_[i] == Ch('*')) {
      ++i;
      const Variant& a = NextArg();
      if (!IsIntegerKind(a.Type())) Invalid();
      int64_t v = a.Type() == varUInt64 ? int64_t(std::min<uint64_t>(a.RawUInt64(), INT_MAX)) : a.RawInt();
      value = int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
      return true;
    }
    if (i >= fmt_.size() || !IsDigit(fmt_[i])) return false;
    long v = 0;
    for (; i < fmt_.size() && IsDigit(fmt_[i]); ++i) v = std::min<long>(v * 10 + long(fmt_[i] - Ch('0')), INT_MAX);
    value = int(v);
    return true;
  }

  // Reads [index ":"] ["-"] [width] ["." precision] type. A leading number is taken as the index
  // only when ':' follows it, otherwise as the width. For example, "%1:s %s" with arguments a, b,
  // c gives "b c", because the index moves argIndex_.
  size_t Spec(size_t i, Str<Ch>& out) {
    int first = 0;
    bool haveFirst = Number(i, first);
    if (haveFirst && i < fmt_.size() && fmt_[i] == Ch(':')) {
      // Only a "*" can yield a negative index.
      if (first < 0) Invalid();
      argIndex_ = size_t(first);
      ++i;
      haveFirst = false;
    }
    bool left = false;
    int width = 0;
    if (haveFirst) {
      width = first;
    } else {
      if (i < fmt_.size() && fmt_[i] == Ch('-')) {
        left = true;
        ++i;
      }
      Number(i, width);
    }
    int precision = -1;
    if (i < fmt_.size() && fmt_[i] == Ch('.')) {
      ++i;
      precision = 0;
      Number(i, precision);
      if (precision < 0) precision = -1;  // a negative "*" means none
    }
    if (i >= fmt_.size()) Invalid();
    Ch type = fmt_[i++];
    // ASCII upper-case types act like their lower-case forms: "%D" is "%d".
    if (type >= Ch('A') && type <= Ch('Z')) type = Ch(type + 32);

    Str<Ch> text;
    Convert(char(type), NextArgFor(type), precision, text);
    size_t len = text.size();
    // Pads with spaces to the width, on the right with "-". Text longer than the width is never
    // cut; a width that is zero or negative (from "*") adds nothing.
    if (width > 0 && size_t(width) > len) {
      if (left) {
        out += text;
        out.append(size_t(width) - len, Ch(' '));
      } else {
        out.append(size_t(width) - len, Ch(' '));
        out += text;
      }
    } else {
      out += text;
    }
    return i;
  }

  const Variant& NextArgFor(Ch type) {
    // An unknown type raises SInvalidFormat before consuming an argument.
    switch (char(type)) {
      case 'd': case 'u': case 'x': case 'p': case 'e': case 'f': case 'g': case 'n': case 'm': case 's':
        return NextArg();
      default:
        Invalid();
    }
  }

  void Convert(char type, const Variant& a, int precision, Str<Ch>& text) {
    const VarType t = a.Type();
    switch (type) {
      case 'd':
      case 'u':
      case 'x':
      case 'p': {
        // Integer types accept integer kinds only.
        if (!IsIntegerKind(t)) Invalid();
        bool negative = false;
        uint64_t mag;
        if (t == varUInt64) {
          mag = a.RawUInt64();
        } else {
          int64_t v = a.RawInt();
          // "%u", "%x" and "%p" of a negative value print its bits. Kinds of at most 32 bits use
          // 32-bit two's complement, so an Integer of -1 gives "FFFFFFFF" and 4294967295, while an
          // Int64 of -1 gives sixteen F's.
          if (type == 'd' || v >= 0) {
            negative = v < 0;
            mag = negative ? 0ull - uint64_t(v) : uint64_t(v);
          } else {
            mag = Is32BitSigned(t) ? uint64_t(uint32_t(int32_t(v))) : uint64_t(v);
          }
        }
        if (type == 'p') {
          // "%p" prints 8 hex digits, or 16 once the value exceeds 32 bits. It prints no sign and
          // ignores precision.
          text = HexText<Ch>(mag, mag > 0xFFFFFFFFull ? 16 : 8);
          return;
        }
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, mag, type == 'x' ? 16 : 10);
        // "%x" is upper-case hex and "%d" or "%u" decimal. In all three, precision sets a minimum
        // digit count after the sign: "%.5d" of -42 gives "-00042".
        if (type == 'x')
          for (char* p = buf; p != r.ptr; ++p) *p = AsciiUpper(*p);
        if (negative) text += Ch('-');
        int len = int(r.ptr - buf);
        if (precision > len) text.append(size_t(precision - len), Ch('0'));
        text.append(buf, r.ptr);
        return;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        // varDate and varDouble are both read as doubles, and varCurrency keeps its exact digits.
        // When no precision is given, 'e' and 'g' use 15, 'f' and 'n' use 2 decimals, and 'm' uses
        // CurrencyDecimals. For example, "%e" of 1234.5 gives "1.23450000000000E+003".
        if (!IsFloatKind(t)) Invalid();
        Decimal d = t == varCurrency ? DecimalOfCurrency(a.RawCurrency())
                                     : DecimalOf(t == varSingle ? double(a.RawSingle()) : a.RawDouble());
        const Str<Ch> dec = SeparatorText<Ch>(FormatSettings.DecimalSeparator);
        if (type == 'e') {
          AppendScientific(text, d, precision < 0 ? 15 : precision, 3, dec);
        } else if (type == 'g') {
          AppendGeneral(text, d, precision < 0 ? 15 : precision, 0, dec);
        } else if (type == 'f') {
          AppendFixed(text, d, precision < 0 ? 2 : precision, dec, Str<Ch>());
        } else if (type == 'n') {
          // 'n' is 'f' with thousand separators.
          AppendFixed(text, d, precision < 0 ? 2 : precision, dec, SeparatorText<Ch>(FormatSettings.ThousandSeparator));
        } else {
          AppendMoney(text, d, precision < 0 ? FormatSettings.CurrencyDecimals : precision, dec,
                      SeparatorText<Ch>(FormatSettings.ThousandSeparator));
        }
        return;
      }
      case 's': {
        // Only 8-bit and wide string kinds are accepted, and they are converted through the code
        // page when the widths differ. A precision keeps at most that many code units of the
        // result.
        if (t == varOleStr) {
          if constexpr (std::is_same_v<Ch, char16_t>)
            text = a.RawWide();
          else
            text = WideToAnsi(a.RawWide());
        } else if (t == varString) {
          if constexpr (std::is_same_v<Ch, char16_t>)
            text = AnsiToWide(a.RawAnsi());
          else
            text = a.RawAnsi();
        } else {
          Invalid();
        }
        if (precision >= 0 && size_t(precision) < text.size()) text.resize(size_t(precision));
        return;
      }
      default:
        Invalid();
    }
  }

  // Non-owning: the format text and the arguments must outlive the Formatter, which Format's
  // single-expression use ensures.
  View<Ch> fmt_;
  std::span<const Variant> args_;
  // The position of the next argument to take. A "n:" spec sets it, and each argument taken moves
  // it on by one.
  size_t argIndex_ = 0;
};

// ---- text helpers ------------------------------------------------------------

template <class Ch, class Cut>
View<Ch> TrimWith(View<Ch> s, bool leftSide, bool rightSide, Cut cut) {
  // The right-hand scan stops where the left one ended, so text that is all blanks gives an empty
  // view.
  size_t b = 0, e = s.size();
  if (leftSide)
    while (b < e && cut(s[b])) ++b;
  if (rightSide)
    while (e > b && cut(s[e - 1])) --e;
  return s.substr(b, e - b);
}

template <class Ch>
Str<Ch> TrimImpl(View<Ch> s, bool leftSide, bool rightSide) {
  return Str<Ch>(TrimWith<Ch>(s, leftSide, rightSide, [](Ch c) { return IsTrimmed(c); }));
}

template <class Ch>
View<Ch> TrimCharsImpl(View<Ch> s, View<Ch> chars, bool leftSide, bool rightSide) {
  // chars is a set of code units, and an empty set trims nothing. The result is a view into s.
  return TrimWith<Ch>(s, leftSide, rightSide, [chars](Ch c) { return chars.find(c) != View<Ch>::npos; });
}

template <class Ch>
Str<Ch> QuotedImpl(View<Ch> s) {
  Str<Ch> out;
  out.reserve(s.size() + 2);
  out += Ch('\'');
  for (Ch c : s) {
    // Doubles each apostrophe inside the quotes: O'Brien becomes 'O''Brien'.
    if (c == Ch('\'')) out += c;
    out += c;
  }
  out += Ch('\'');
  return out;
}

template <class Ch>
bool IsValidIdentImpl(View<Ch> s) {
  // Only ASCII counts. An identifier is a letter or '_' followed by letters, digits or '_'. Empty
  // text and any non-ASCII unit make it invalid.
  auto alpha = [](Ch c) { return (c >= Ch('A') && c <= Ch('Z')) || (c >= Ch('a') && c <= Ch('z')) || c == Ch('_'); };
  if (s.empty() || !alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](Ch c) { return alpha(c) || IsDigit(c); });
}

// Upper case one unit (or surrogate pair) at a time, keeping the length, so
// positions found in the mapped text are positions in the original.
WideString SameLengthUpper(std::u16string_view s) {
  // u_toupper is ICU's simple one-to-one mapping, so the length can be kept. A character is
  // replaced only when its upper case has the same unit count, and lone surrogates stay as they
  // are.
  WideString out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    char16_t c = out[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      // Decodes a surrogate pair: D801 DC00 gives 0x10000 + (1 << 10) + 0 = 0x10400.
      UChar32 cp = 0x10000 + ((UChar32(c) - 0xD800) << 10) + (UChar32(out[i + 1]) - 0xDC00);
      UChar32 up = u_toupper(cp);
      if (up >= 0x10000) {
        out[i] = char16_t(0xD800 + ((up - 0x10000) >> 10));
        out[i + 1] = char16_t(0xDC00 + ((up - 0x10000) & 0x3FF));
      }
      ++i;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar32 up = u_toupper(c);
    if (up < 0x10000 && (up < 0xD800 || up > 0xDFFF)) out[i] = char16_t(up);
  }
  return out;
}

// The pattern must not be empty, or find would match at the same place forever; both callers
// return early in that case. Searching resumes after each match, so inserted text is never
// searched again. Replacing all "aa" in "aaa" with "b" gives "ba".
template <class Ch>
Str<Ch> ReplaceIn(View<Ch> s, View<Ch> search, View<Ch> pattern, View<Ch> newPattern, bool all) {
  // `search` is `s` or its same-length upper-case copy; text is copied from `s`.
  Str<Ch> out;
  size_t from = 0;
  for (;;) {
    size_t at = search.find(pattern, from);
    if (at == View<Ch>::npos) break;
    out.append(s.substr(from, at - from));
    out.append(newPattern);
    from = at + pattern.size();
    if (!all) break;
  }
  out.append(s.substr(from));
  return out;
}

WideString ReplaceWide(std::u16string_view s, std::u16string_view oldPattern, std::u16string_view newPattern,
                       TReplaceFlags flags) {
  // An empty pattern gives the text unchanged.
  if (oldPattern.empty()) return WideString(s);
  const bool all = flags & rfReplaceAll;
  if (!(flags & rfIgnoreCase)) return ReplaceIn<char16_t>(s, s, oldPattern, newPattern, all);
  // The match is found in the upper-case copies, but every piece of text is copied from the
  // original, so unmatched text keeps its case.
  WideString upper = SameLengthUpper(s);
  WideString upperPattern = SameLengthUpper(oldPattern);
  return ReplaceIn<char16_t>(s, upper, upperPattern, newPattern, all);
}

}  // namespace

// ---- integers -----------------------------------------------------------------

std::string IntToStr(int32_t v) { return DecimalText<char>(v); }
std::string IntToStr(int64_t v) { return DecimalText<char>(v); }
WideString IntToStrW(int32_t v) { return DecimalText<char16_t>(v); }
WideString IntToStrW(int64_t v) { return DecimalText<char16_t>(v); }

// The 32-bit overload reads the value as uint32_t, so -1 gives "FFFFFFFF" and not sixteen F's.
std::string IntToHex(int32_t v, int digits) { return HexText<char>(uint32_t(v), digits); }
std::string IntToHex(int64_t v, int digits) { return HexText<char>(uint64_t(v), digits); }
WideString IntToHexW(int32_t v, int digits) { return HexText<char16_t>(uint32_t(v), digits); }
WideString IntToHexW(int64_t v, int digits) { return HexText<char16_t>(uint64_t(v), digits); }

// The 32-bit parse already keeps the value in range, so the narrowing is exact. value is left
// untouched on failure.
bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!ParseInteger<char>(s, 32, v)) return false;
  value = int32_t(v);
  return true;
}
bool TryStrToInt(std::u16string_view s, int32_t& value) {
  int64_t v;
  if (!ParseInteger<char16_t>(s, 32, v)) return false;
  value = int32_t(v);
  return true;
}
bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseInteger<char>(s, 64, value); }
bool TryStrToInt64(std::u16string_view s, int64_t& value) { return ParseInteger<char16_t>(s, 64, value); }

int32_t StrToInt(std::string_view s) {
  int32_t v;
  // The message quotes the input text, converted to UTF-8.
  if (!TryStrToInt(s, v)) ConvertError<char>(SysConst::SInvalidInteger, s);
  return v;
}
int32_t StrToInt(std::u16string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) ConvertError<char16_t>(SysConst::SInvalidInteger, s);
  return v;
}
int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) ConvertError<char>(SysConst::SInvalidInteger, s);
  return v;
}
int64_t StrToInt64(std::u16string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) ConvertError<char16_t>(SysConst::SInvalidInteger, s);
  return v;
}
// Returns def for any text that StrToInt would reject.
int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}
int32_t StrToIntDef(std::u16string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}
int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}
int64_t StrToInt64Def(std::u16string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// ---- floating point ---------------------------------------------------------------

std::string FloatToStr(double v) { return FloatText<char>(v); }
WideString FloatToStrW(double v) { return FloatText<char16_t>(v); }

// Reads without any locale. Besides '.', both ',' and the setting's separator are taken as the
// decimal point.
bool TryStrToFloat(std::string_view s, double& value) { return ParseFloat<char>(s, value); }
bool TryStrToFloat(std::u16string_view s, double& value) { return ParseFloat<char16_t>(s, value); }

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v)) ConvertError<char>(SysConst::SInvalidFloat, s);
  return v;
}
double StrToFloat(std::u16string_view s) {
  double v;
  if (!TryStrToFloat(s, v)) ConvertError<char16_t>(SysConst::SInvalidFloat, s);
  return v;
}
// Returns def for any text that StrToFloat would reject.
double StrToFloatDef(std::string_view s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}
double StrToFloatDef(std::u16string_view s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

// ---- currency ------------------------------------------------------------------------

std::string CurrToStr(Currency v) {
  std::string out;
  // Precision 19 keeps every digit a currency value has, and trailing zeros are dropped: 15000
  // scaled gives "1.5".
  AppendGeneral<char>(out, DecimalOfCurrency(v.Scaled), 19, 0, SeparatorText<char>(FormatSettings.DecimalSeparator));
  return out;
}
WideString CurrToStrW(Currency v) {
  WideString out;
  AppendGeneral<char16_t>(out, DecimalOfCurrency(v.Scaled), 19, 0,
                          SeparatorText<char16_t>(FormatSettings.DecimalSeparator));
  return out;
}

// ---- Format ---------------------------------------------------------------------------

std::string Format(std::string_view fmt, std::span<const Variant> args) { return Formatter<char>(fmt, args).Run(); }
// The wide form reads the same specs; 's' arguments of either string kind are widened or kept as
// they are.
WideString Format(std::u16string_view fmt, std::span<const Variant> args) {
  return Formatter<char16_t>(fmt, args).Run();
}

// ---- text helpers -----------------------------------------------------------------------

std::string Trim(std::string_view s) { return TrimImpl<char>(s, true, true); }
// Trims only units up to and including the space, at both ends.
WideString Trim(std::u16string_view s) { return TrimImpl<char16_t>(s, true, true); }
std::string TrimLeft(std::string_view s) { return TrimImpl<char>(s, true, false); }
WideString TrimLeft(std::u16string_view s) { return TrimImpl<char16_t>(s, true, false); }
std::string TrimRight(std::string_view s) { return TrimImpl<char>(s, false, true); }
WideString TrimRight(std::u16string_view s) { return TrimImpl<char16_t>(s, false, true); }
// The returned view points into s and is valid only while s's characters are.
std::string_view TrimView(std::string_view s) {
  return TrimWith<char>(s, true, true, [](char c) { return IsTrimmed(c); });
}
std::u16string_view TrimView(std::u16string_view s) {
  return TrimWith<char16_t>(s, true, true, [](char16_t c) { return IsTrimmed(c); });
}
std::string_view TrimChars(std::string_view s, std::string_view chars) {
  return TrimCharsImpl<char>(s, chars, true, true);
}
std::u16string_view TrimChars(std::u16string_view s, std::u16string_view chars) {
  return TrimCharsImpl<char16_t>(s, chars, true, true);
}
std::string_view TrimLeftChars(std::string_view s, std::string_view chars) {
  return TrimCharsImpl<char>(s, chars, true, false);
}
std::u16string_view TrimLeftChars(std::u16string_view s, std::u16string_view chars) {
  return TrimCharsImpl<char16_t>(s, chars, true, false);
}
std::string_view TrimRightChars(std::string_view s, std::string_view chars) {
  return TrimCharsImpl<char>(s, chars, false, true);
}
std::u16string_view TrimRightChars(std::u16string_view s, std::u16string_view chars) {
  return TrimCharsImpl<char16_t>(s, chars, false, true);
}

// UpperCase and LowerCase map ASCII letters only. The Ansi forms use full Unicode case mapping,
// with 8-bit text going through the code page and back.
std::string UpperCase(std::string_view s) { return AsciiUpperCase(s); }
WideString UpperCase(std::u16string_view s) { return AsciiUpperCase(s); }
std::string LowerCase(std::string_view s) { return AsciiLowerCase(s); }
WideString LowerCase(std::u16string_view s) { return AsciiLowerCase(s); }
std::string AnsiUpperCase(std::string_view s) { return WideToAnsi(WideUpperCase(AnsiToWide(s))); }
WideString AnsiUpperCase(std::u16string_view s) { return WideUpperCase(s); }
std::string AnsiLowerCase(std::string_view s) { return WideToAnsi(WideLowerCase(AnsiToWide(s))); }
WideString AnsiLowerCase(std::u16string_view s) { return WideLowerCase(s); }

// Case is ignored for ASCII letters only.
bool SameText(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }
bool SameText(std::u16string_view a, std::u16string_view b) { return SameTextAscii(a, b); }
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compares bytes as unsigned after ASCII upper case, so bytes above 127 sort after all ASCII.
    // The result is the difference of the first unequal bytes: "abc" against "ABD" gives -1.
    int d = int(uint8_t(AsciiUpper(a[i]))) - int(uint8_t(AsciiUpper(b[i])));
    if (d) return d;
  }
  // When one text is a prefix of the other, the shorter sorts first.
  return a.size() < b.size() ? -1 : (a.size() == b.size() ? 0 : 1);
}
int CompareText(std::u16string_view a, std::u16string_view b) { return CompareTextAscii(a, b); }

// Wraps the text in apostrophes and doubles each one inside it.
std::string QuotedStr(std::string_view s) { return QuotedImpl<char>(s); }
WideString QuotedStr(std::u16string_view s) { return QuotedImpl<char16_t>(s); }

bool IsValidIdent(std::string_view s) { return IsValidIdentImpl<char>(s); }
bool IsValidIdent(std::u16string_view s) { return IsValidIdentImpl<char16_t>(s); }

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  if (oldPattern.empty()) return std::string(s);
  const bool all = flags & rfReplaceAll;
  // The case-sensitive path matches raw bytes and needs no conversion.
  if (!(flags & rfIgnoreCase)) return ReplaceIn<char>(s, s, oldPattern, newPattern, all);
  // Case mapping needs characters, not bytes: go through wide text, but
  // only when something matches, so untouched text keeps its exact bytes.
  WideString wide = AnsiToWide(s);
  WideString wideOld = AnsiToWide(oldPattern);
  // Upper-casing keeps lengths, so positions agree between each text and its upper-case copy. When
  // there is no match at all, the original bytes are returned untouched.
  if (SameLengthUpper(wide).find(SameLengthUpper(wideOld)) == WideString::npos) return std::string(s);
  return WideToAnsi(ReplaceWide(wide, wideOld, AnsiToWide(newPattern), flags));
}
// Wide text is matched directly. With rfIgnoreCase, both it and the pattern are compared in their
// same-length upper-case forms.
WideString StringReplace(std::u16string_view s, std::u16string_view oldPattern, std::u16string_view newPattern,
                         TReplaceFlags flags) {
  return ReplaceWide(s, oldPattern, newPattern, flags);
}

}  // namespace rtl
