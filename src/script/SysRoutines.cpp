// The system routines: string, conversion, math, date, Variant and
// exception routines. The text and number work is rtl's; this file only
// adapts arguments and results.
#include "script/SysRoutines.h"
#include "script/Binding.h"

#include "rtl/DateTime.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "script/Exec.h"
#include "script/PlainChars.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace script {

namespace {

// StrToInt as Delphi reads a string: through its characters pointer, so an
// embedded #0 ends the text.
std::string_view UpToNul(const std::string& s) { return std::string_view(s).substr(0, s.find('\0')); }

// StrToFloat of a script takes only the settings' decimal separator; the
// run-time library also takes the other one, for numbers stored by either
// convention, which a script's own text must not get.
double ScriptStrToFloat(const std::string& s) {
  // The separator not chosen is the one rejected: with '.' set, "1,5" raises EConvertError before
  // rtl sees it, while "1.5" is passed on.
  char other = rtl::FormatSettings.DecimalSeparator == u',' ? '.' : ',';
  if (s.find(other) != std::string::npos) throw rtl::EConvertError(rtl::ErrorFmt(rtl::SysConst::SInvalidFloat, s));
  return rtl::StrToFloat(std::string_view(s));
}

// Delphi Copy with a 1-based index. An index below 1 counts as 1, and a count past the end is
// clipped. Copy('hello', 4, 10): n is 5, the count is clipped to 5-4+1 = 2, giving 'lo'. Index 6
// gives an empty string.
template <class S>
S CopyOf(const S& s, int64_t index, int64_t count) {
  if (index < 1) index = 1;
  int64_t n = int64_t(s.size());
  if (index > n || count <= 0) return S();
  if (count > n - index + 1) count = n - index + 1;
  return s.substr(size_t(index - 1), size_t(count));
}

// Gives the 1-based position of the first match, and 0 both for no match and for an empty Sub.
// Pos('lo', 'hello') finds offset 3 and returns 4.
template <class S>
int64_t PosOf(const S& sub, const S& s) {
  if (sub.empty()) return 0;
  auto p = s.find(sub);
  return p == S::npos ? 0 : int64_t(p) + 1;
}

// Unlike Copy, an index below 1 is not clamped: nothing is deleted. Delete('hello', 2, 100) clips
// the count to 4 and leaves 'h'.
template <class S>
void DeleteOf(S& s, int64_t index, int64_t count) {
  int64_t n = int64_t(s.size());
  if (index < 1 || index > n || count <= 0) return;
  if (count > n - index + 1) count = n - index + 1;
  s.erase(size_t(index - 1), size_t(count));
}

// The index is clamped into 1..n+1, so 0 prepends and a large index appends. Insert('X', 'abc',
// 10) gives 'abcX'.
template <class S>
void InsertOf(const S& sub, S& s, int64_t index) {
  if (sub.empty()) return;
  int64_t n = int64_t(s.size());
  if (index < 1) index = 1;
  if (index > n + 1) index = n + 1;
  s.insert(size_t(index - 1), sub);
}

// Banker's rounding, as Round does.
int64_t RoundHalfEven(double x) {
  // nearbyint uses the current rounding mode, to-nearest-even by default, so 2.5 gives 2 and 3.5
  // gives 4. NaN and magnitudes from 9.2e18 up, just under the Int64 limit, raise erMathError
  // instead of converting out of range.
  if (std::isnan(x) || std::fabs(x) >= 9.2e18) throw ScriptError{ErrCode::erMathError, RunText(RunMsg::FloatInvalidOp)};
  return int64_t(std::nearbyint(x));
}

// The executor's current exception, from which the exception routines below read code and param.
const ScriptError& Cur(NativeCall& c) { return c.exec.CurrentException(); }

}  // namespace

const std::vector<SysRoutine>& SystemRoutines() {
  // Each row pairs a declaration with its function. The routine name is parsed out of the
  // declaration text by DeclaredNameAsWritten, so the text must start with its keyword and name.
  static const std::vector<SysRoutine> kRoutines = {
      // strings
      {"function __CopyS(const s: string; Index, Count: Int64): string;",
       [](NativeCall& c) { c.RetS(CopyOf(c.S(0), c.I(1), c.I(2))); }},
      {"function __CopyW(const s: WideString; Index, Count: Int64): WideString;",
       [](NativeCall& c) { c.RetW(CopyOf(c.W(0), c.I(1), c.I(2))); }},
      {"function __PosS(const Sub, s: string): Integer;", [](NativeCall& c) { c.RetI(PosOf(c.S(0), c.S(1))); }},
      {"function __PosW(const Sub, s: WideString): Integer;", [](NativeCall& c) { c.RetI(PosOf(c.W(0), c.W(1))); }},
      {"procedure __DeleteS(var s: string; Index, Count: Int64);",
       [](NativeCall& c) {
         // The var argument is copied, edited and written back through SetAStr, not edited in its
         // slot.
         std::string s = c.S(0);
         DeleteOf(s, c.I(1), c.I(2));
         SetAStr(*c.args[0], std::move(s));
       }},
      {"procedure __DeleteW(var s: WideString; Index, Count: Int64);",
       [](NativeCall& c) {
         std::u16string s = c.W(0);
         DeleteOf(s, c.I(1), c.I(2));
         SetWStr(*c.args[0], std::move(s));
       }},
      {"procedure __InsertS(const Sub: string; var s: string; Index: Int64);",
       [](NativeCall& c) {
         std::string s = c.S(1);
         InsertOf(c.S(0), s, c.I(2));
         SetAStr(*c.args[1], std::move(s));
       }},
      {"procedure __InsertW(const Sub: WideString; var s: WideString; Index: Int64);",
       [](NativeCall& c) {
         std::u16string s = c.W(1);
         InsertOf(c.W(0), s, c.I(2));
         SetWStr(*c.args[1], std::move(s));
       }},
      {"function StringOfChar(c: Char; Count: Integer): string;",
       [](NativeCall& c) { c.RetS(c.I(1) > 0 ? std::string(size_t(c.I(1)), char(c.I(0))) : std::string()); }},
      {"function UpperCase(const s: string): string;", [](NativeCall& c) { c.RetS(rtl::UpperCase(std::string_view(c.S(0)))); }},
      {"function LowerCase(const s: string): string;", [](NativeCall& c) { c.RetS(rtl::LowerCase(std::string_view(c.S(0)))); }},
      {"function Trim(const s: string): string;", [](NativeCall& c) { c.RetS(rtl::Trim(std::string_view(c.S(0)))); }},
      {"function TrimLeft(const s: string): string;", [](NativeCall& c) { c.RetS(rtl::TrimLeft(std::string_view(c.S(0)))); }},
      {"function TrimRight(const s: string): string;",
       [](NativeCall& c) { c.RetS(rtl::TrimRight(std::string_view(c.S(0)))); }},
      // conversions
      {"function IntToStr(i: Int64): string;", [](NativeCall& c) { c.RetS(rtl::IntToStr(int64_t(c.I(0)))); }},
      {"function StrToInt(const s: string): Integer;", [](NativeCall& c) { c.RetI(rtl::StrToInt(UpToNul(c.S(0)))); }},
      {"function StrToIntDef(const s: string; Default: Integer): Integer;",
       [](NativeCall& c) { c.RetI(rtl::StrToIntDef(UpToNul(c.S(0)), int32_t(c.I(1)))); }},
      {"function FloatToStr(e: Extended): string;", [](NativeCall& c) { c.RetS(rtl::FloatToStr(c.F(0))); }},
      {"function StrToFloat(const s: string): Extended;",
       [](NativeCall& c) { c.RetF(ScriptStrToFloat(c.S(0))); }},
      {"function Format(const Fmt: string; const Args: array of const): string;",
       [](NativeCall& c) {
         // A null open array formats with no arguments. Otherwise each element becomes an rtl
         // Variant, in order.
         std::vector<rtl::Variant> args;
         if (Box* b = c.B(1))
           for (int32_t k = 0; k < b->count; ++k) args.push_back(VarOf(b->data[k]));
         c.RetS(rtl::Format(std::string_view(c.S(0)), std::span<const rtl::Variant>(args)));
       }},
      // math
      {"function Round(e: Extended): Int64;", [](NativeCall& c) { c.RetI(RoundHalfEven(c.F(0))); }},
      {"function Trunc(e: Extended): Int64;",
       [](NativeCall& c) {
         // Same bounds as Round. Truncation is toward zero, so -2.7 gives -2.
         double x = c.F(0);
         if (std::isnan(x) || std::fabs(x) >= 9.2e18)
           throw ScriptError{ErrCode::erMathError, RunText(RunMsg::FloatInvalidOp)};
         c.RetI(int64_t(std::trunc(x)));
       }},
      {"function Int(e: Extended): Extended;", [](NativeCall& c) { c.RetF(std::trunc(c.F(0))); }},
      {"function Frac(e: Extended): Extended;", [](NativeCall& c) { c.RetF(c.F(0) - std::trunc(c.F(0))); }},
      {"function Sqrt(e: Extended): Extended;",
       [](NativeCall& c) {
         // Only a negative argument is rejected here. A NaN compares false and goes on to
         // std::sqrt.
         if (c.F(0) < 0) throw ScriptError{ErrCode::erMathError, RunText(RunMsg::FloatInvalidOp)};
         c.RetF(std::sqrt(c.F(0)));
       }},
      {"function Sin(e: Extended): Extended;", [](NativeCall& c) { c.RetF(std::sin(c.F(0))); }},
      {"function Cos(e: Extended): Extended;", [](NativeCall& c) { c.RetF(std::cos(c.F(0))); }},
      {"function Pi: Extended;", [](NativeCall& c) { c.RetF(M_PI); }},
      // dates
      {"function Now: TDateTime;", [](NativeCall& c) { c.RetF(rtl::Now()); }},
      {"function Date: TDateTime;", [](NativeCall& c) { c.RetF(rtl::Date()); }},
      {"function Time: TDateTime;", [](NativeCall& c) { c.RetF(rtl::Time()); }},
      {"function EncodeDate(Year, Month, Day: Word): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::EncodeDate(int(c.I(0)), int(c.I(1)), int(c.I(2)))); }},
      {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::EncodeTime(int(c.I(0)), int(c.I(1)), int(c.I(2)), int(c.I(3)))); }},
      {"procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);",
       [](NativeCall& c) {
         // The decoded parts are stored as integers straight into the var argument slots;
         // DecodeTime below does the same.
         uint16_t y, m, d;
         rtl::DecodeDate(c.F(0), y, m, d);
         c.args[1]->i = y;
         c.args[2]->i = m;
         c.args[3]->i = d;
       }},
      {"procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);",
       [](NativeCall& c) {
         uint16_t h, m, s, ms;
         rtl::DecodeTime(c.F(0), h, m, s, ms);
         c.args[1]->i = h;
         c.args[2]->i = m;
         c.args[3]->i = s;
         c.args[4]->i = ms;
       }},
      {"function DateToStr(D: TDateTime): string;", [](NativeCall& c) { c.RetS(rtl::DateToStr(c.F(0))); }},
      {"function TimeToStr(D: TDateTime): string;", [](NativeCall& c) { c.RetS(rtl::TimeToStr(c.F(0))); }},
      {"function DateTimeToStr(D: TDateTime): string;", [](NativeCall& c) { c.RetS(rtl::DateTimeToStr(c.F(0))); }},
      {"function FormatDateTime(const Fmt: string; D: TDateTime): string;",
       [](NativeCall& c) { c.RetS(rtl::FormatDateTime(std::string_view(c.S(0)), c.F(1))); }},
      {"function StrToDate(const s: string): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::StrToDate(std::string_view(c.S(0)))); }},
      {"function StrToTime(const s: string): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::StrToTime(std::string_view(c.S(0)))); }},
      {"function DayOfWeek(const DateTime: TDateTime): Word;", [](NativeCall& c) { c.RetI(rtl::DayOfWeek(c.F(0))); }},
      // more strings and conversions
      {"function __IntToHex32(Value: Integer; Digits: Integer): string;",
       [](NativeCall& c) { c.RetS(rtl::IntToHex(int32_t(c.I(0)), int(c.I(1)))); }},
      {"function __IntToHex64(Value: Int64; Digits: Integer): string;",
       [](NativeCall& c) { c.RetS(rtl::IntToHex(int64_t(c.I(0)), int(c.I(1)))); }},
      {"function StrToInt64(const s: string): Int64;",
       [](NativeCall& c) { c.RetI(rtl::StrToInt64(std::string_view(c.S(0)))); }},
      {"function StrToInt64Def(const s: string; Default: Int64): Int64;",
       [](NativeCall& c) { c.RetI(rtl::StrToInt64Def(std::string_view(c.S(0)), int64_t(c.I(1)))); }},
      {"function UpCase(Ch: Char): Char;",
       [](NativeCall& c) {
         // Only ASCII a..z change. The result is widened as an unsigned byte, so a character such
         // as #200 comes back as 200, not negative.
         char ch = char(c.I(0));
         c.RetI(uint8_t(ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch));
       }},
      {"function Hi(X: Integer): Byte;", [](NativeCall& c) { c.RetI((uint64_t(c.I(0)) >> 8) & 0xFF); }},
      {"function Lo(X: Integer): Byte;", [](NativeCall& c) { c.RetI(uint64_t(c.I(0)) & 0xFF); }},
      {"function StringReplace(const S, OldPattern, NewPattern: string; Flags: TReplaceFlags): string;",
       [](NativeCall& c) {
         // The set's members 0 and 1 are rtl's flag bits 1 and 2.
         c.RetS(rtl::StringReplace(std::string_view(c.S(0)), std::string_view(c.S(1)), std::string_view(c.S(2)),
                                   bind::ReadSetMask(*c.args[3], 2)));
       }},
      {"function QuotedStr(const S: string): string;", [](NativeCall& c) { c.RetS(rtl::QuotedStr(std::string_view(c.S(0)))); }},
      {"function CompareStr(const S1, S2: string): Integer;",
       [](NativeCall& c) {
         // Delphi's result: the difference of the first unequal bytes, else
         // of the lengths.
         const std::string& a = c.S(0);
         // Bytes compare unsigned, so 'a' against 'b' gives -1, and 'ab' against 'a' falls through
         // to the lengths and gives 1.
         const std::string& b = c.S(1);
         size_t n = std::min(a.size(), b.size());
         for (size_t k = 0; k < n; ++k)
           if (a[k] != b[k]) return c.RetI(int(uint8_t(a[k])) - int(uint8_t(b[k])));
         c.RetI(int64_t(a.size()) - int64_t(b.size()));
       }},
      {"function CompareText(const S1, S2: string): Integer;",
       [](NativeCall& c) { c.RetI(rtl::CompareText(std::string_view(c.S(0)), std::string_view(c.S(1)))); }},
      {"function SameText(const S1, S2: string): Boolean;",
       [](NativeCall& c) { c.RetB(rtl::SameText(std::string_view(c.S(0)), std::string_view(c.S(1)))); }},
      // variants
      {"function VarIsNull(const V: Variant): Boolean;", [](NativeCall& c) { c.RetB(c.V(0).IsNull()); }},
      {"function VarIsEmpty(const V: Variant): Boolean;", [](NativeCall& c) { c.RetB(c.V(0).IsEmpty()); }},
      {"function VarType(const V: Variant): Word;", [](NativeCall& c) { c.RetI(int64_t(c.V(0).Type())); }},
      // A Variant array has one dimension, from 0; V[I] reads item I.
      {"function VarArrayGet(const V: Variant; Index: Integer): Variant;",
       [](NativeCall& c) { c.RetV(c.V(0).Item(c.I(1))); }},
      {"function VarArrayLowBound(const V: Variant; Dim: Integer): Integer;",
       [](NativeCall& c) {
         // Only dimension 1 of an array is accepted, and its low bound is always 0.
         if (!c.V(0).IsArray() || c.I(1) != 1) throw rtl::EVariantError("Variant array bound is not valid");
         c.RetI(0);
       }},
      {"function VarArrayHighBound(const V: Variant; Dim: Integer): Integer;",
       [](NativeCall& c) {
         if (!c.V(0).IsArray() || c.I(1) != 1) throw rtl::EVariantError("Variant array bound is not valid");
         // The high bound is the item count minus one, so an empty array gives -1.
         c.RetI(int64_t(c.V(0).RawArray().size()) - 1);
       }},
      {"function Null: Variant;", [](NativeCall& c) { c.RetV(rtl::Variant::Null()); }},
      {"function Unassigned: Variant;", [](NativeCall& c) { c.RetV(rtl::Variant()); }},
      // exceptions
      {"procedure RaiseException(Ex: TIFException; const Param: string);",
       [](NativeCall& c) {
         // A code outside the ErrCode range becomes erCustomError, so no code the enum lacks is
         // thrown. Param becomes the error's param as given.
         int64_t code = c.I(0);
         if (code < 0 || code >= int64_t(ErrCode::Count)) code = int64_t(ErrCode::erCustomError);
         throw ScriptError{ErrCode(code), c.S(1)};
       }},
      {"procedure RaiseLastException;", [](NativeCall& c) { c.exec.RaiseCurrent(); }},
      {"function ExceptionType: TIFException;", [](NativeCall& c) { c.RetI(int64_t(Cur(c).code)); }},
      {"function ExceptionParam: string;",
       [](NativeCall& c) {
         // An engine error raised without a param reports its code's text. A custom error's empty
         // param stays empty.
         const ScriptError& e = Cur(c);
         c.RetS(e.param.empty() && e.code != ErrCode::erCustomError ? std::string(ErrCodeText(e.code)) : e.param);
       }},
      {"function ExceptionToString(Ex: TIFException; const Param: string): string;",
       [](NativeCall& c) {
         // Out-of-range codes are folded into erCustomError here as in RaiseException.
         int64_t code = c.I(0);
         if (code < 0 || code >= int64_t(ErrCode::Count)) code = int64_t(ErrCode::erCustomError);
         ErrCode ec = ErrCode(code);
         // The parameter of an engine error is its own text already.
         std::string p = c.S(1);
         // A param equal to the code's text, as ExceptionParam returns for an engine error raised
         // without one, is cleared. The result then matches that of the error itself.
         if (ec != ErrCode::erCustomError && ec != ErrCode::erException && p == ErrCodeText(ec)) p.clear();
         c.RetS(ErrorToString(ec, p));
       }},
      {"function ExceptionMessage: string;",
       [](NativeCall& c) {
         // This is the same text HandledObject gives a made object's Message.
         const ScriptError& e = Cur(c);
         c.RetS(ErrorToString(e.code, e.param));
       }},
  };
  return kRoutines;
}

// Plain ASCII tests: every row of every import goes through here when an
// engine binds, and the compiler reads names in ASCII alone anyway.
std::string_view DeclaredNameAsWritten(std::string_view d) {
  // Skips blanks, the keyword's letters and blanks again, then takes the identifier. 'function
  // __CopyS(const s...' yields '__CopyS', and 'function Pi: Extended;' yields 'Pi'.
  size_t p = 0;
  auto skip = [&](uint8_t what) {
    while (p < d.size() && IsPlain(d[p], what)) ++p;
  };
  skip(kPlainBlank);
  skip(kPlainLetter);
  skip(kPlainBlank);
  size_t s = p;
  skip(kPlainLetter | kPlainDigit | kPlainUnderscore);
  return d.substr(s, p - s);
}

// The upper-cased name is the key the binding table is filled with.
std::string DeclaredRoutineName(std::string_view declaration) {
  return rtl::AsciiUpperCase(DeclaredNameAsWritten(declaration));
}

const BindingTable& SystemRoutineTable() {
  // insert_or_assign lets a later row with the same upper-cased name replace an earlier one in the
  // table.
  static const BindingTable table(+[] {
    BindingTable::Rows t;
    for (auto& r : SystemRoutines()) t.insert_or_assign(DeclaredRoutineName(r.decl), r.fn);
    return t;
  });
  return table;
}

const NativeFn& SystemRoutine(std::string_view name) {
  // The date import asks for a dozen routines while the process starts,
  // each a walk over the whole list: a declaration whose name cannot start
  // with the name's letter is passed over without reading it.
  auto mayName = [&](std::string_view d) {
    // at is the offset just past the keyword. A declaration with neither keyword, or an empty
    // name, is always read in full. Or-ing 0x20 lowers ASCII letters. A first character that is
    // not a letter, such as '_' in '__CopyS', cannot be ruled out and is read too. For 'Now',
    // 'function Sin' is passed over at once.
    size_t at = d.starts_with("function ") ? 9 : d.starts_with("procedure ") ? 10 : d.size();
    if (at >= d.size() || name.empty()) return true;
    char c = char(d[at] | 0x20);
    bool letter = c >= 'a' && c <= 'z';
    return !letter || c == char(name[0] | 0x20);
  };
  // The rows are scanned in order and the first whose name matches, ignoring ASCII case, is
  // returned. A name that matches no row raises std::logic_error.
  for (auto& r : SystemRoutines())
    if (mayName(r.decl) && rtl::SameTextAscii(DeclaredNameAsWritten(r.decl), name)) return r.fn;
  throw std::logic_error("no system routine \"" + std::string(name) + "\"");
}

}  // namespace script
