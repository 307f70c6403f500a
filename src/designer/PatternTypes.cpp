// Pattern types and functions. Divisions: defaults by type code; the Types
// text; record texts and declarations; the function list.
#include "designer/PatternTypes.h"

#include "forall/BinaryXml.h"
#include "forall/XmlTextWriter.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace designer {

using forall::XmlElement;
using rtl::Variant;
using rtl::WideString;

namespace {

const char* const kCrLf = "\r\n";

std::string Ansi(const WideString& s) { return rtl::WideToAnsi(s); }
WideString Wide(const std::string& s) { return rtl::AnsiToWide(s); }

// Throws rather than returns, so a bad default stops WriteDefault and with it TypesToText, with
// the field's name in the message.
[[noreturn]] void DefaultError(const TRecordField& f, const std::string& why) {
  throw rtl::EConvertError("The default value of field \"" + rtl::Utf16ToUtf8(Wide(f.Name)) + "\" " + why);
}

// ---- defaults by type code --------------------------------------------------------

// The value truncated toward zero, as a whole number within [lo, hi].
int64_t TruncatedDefault(const TRecordField& f, int64_t lo, int64_t hi, const char* typeName) {
  int64_t v = 0;
  // Float and string defaults go through a double and are cut toward zero, so "3.7" gives 3 and
  // -2.9 gives -2; other variants are read straight as Int64.
  if (f.Def.IsFloat() || f.Def.IsString()) {
    double d = std::trunc(f.Def.ToDouble());
    // Checked before the cast, because converting a double outside the Int64 range is undefined;
    // NaN fails both comparisons and is reported too.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
      DefaultError(f, std::string("is out of the range of ") + typeName);
    v = int64_t(d);
  } else {
    v = f.Def.ToInt64();
  }
  // For an Integer field, 3000000000 passes the Int64 check above but fails here against
  // INT32_MAX.
  if (v < lo || v > hi) DefaultError(f, std::string("is out of the range of ") + typeName);
  return v;
}

// A number in the one stored form: FloatToStr's digits with "." whatever
// the decimal separator of the settings.
std::string NumberText(double d) {
  std::string s = rtl::FloatToStr(d);
  char16_t sep = rtl::FormatSettings.DecimalSeparator;
  // Only a single-byte separator can be replaced in the 8-bit text; with ',' as separator, "1,5"
  // becomes "1.5".
  if (sep != u'.' && sep < 0x80)
    for (char& c : s)
      if (c == char(sep)) c = '.';
  return s;
}

// "yyyy-mm-dd", with " hh:nn:ss" (and ".zzz") when the value has a time of day.
std::string DateText(rtl::TDateTime v) {
  uint16_t y, mo, d, h, mi, s, ms;
  rtl::DecodeDate(v, y, mo, d);
  rtl::DecodeTime(v, h, mi, s, ms);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned(y), unsigned(mo), unsigned(d));
  // The time part is added when any of hour, minute, second or millisecond is nonzero; n then
  // points past it for the milliseconds.
  if (h || mi || s || ms) n += std::snprintf(buf + n, sizeof buf - size_t(n), " %02u:%02u:%02u", unsigned(h), unsigned(mi), unsigned(s));
  // A nonzero ms always took the branch above, so ".zzz" always follows the seconds.
  if (ms) std::snprintf(buf + n, sizeof buf - size_t(n), ".%03u", unsigned(ms));
  return buf;
}

// Reads DateText's form; false for anything else.
bool ParseDateText(const std::string& s, rtl::TDateTime& out) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
  int used = 0;
  size_t len = s.size();
  // %n must have consumed the whole string, so trailing text makes a form fail.
  auto whole = [&] { return used >= 0 && size_t(used) == len; };
  bool ok = false;
  // The longest form is tried first; each later attempt resets used and the fields it no longer
  // reads.
  if (std::sscanf(s.c_str(), "%4u-%2u-%2u %2u:%2u:%2u.%3u%n", &y, &mo, &d, &h, &mi, &sec, &ms, &used) == 7 && whole())
    ok = true;
  else if (used = 0, ms = 0;
           std::sscanf(s.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%n", &y, &mo, &d, &h, &mi, &sec, &used) == 6 && whole())
    ok = true;
  else if (used = 0, h = mi = sec = 0; std::sscanf(s.c_str(), "%4u-%2u-%2u%n", &y, &mo, &d, &used) == 3 && whole())
    ok = true;
  if (!ok) return false;
  rtl::TDateTime date = 0, time = 0;
  // Out-of-range parts, such as month 13 or hour 24, make the text unreadable as a date.
  if (!rtl::TryEncodeDate(int(y), int(mo), int(d), date) || !rtl::TryEncodeTime(int(h), int(mi), int(sec), int(ms), time))
    return false;
  // Before 1899-12-30 the fraction still counts forward from midnight.
  out = date < 0 ? date - time : date + time;
  return true;
}

void WriteDefault(XmlElement& field, const TRecordField& f) {
  // An unassigned default writes no "Def" attribute, and ReadDefault turns the missing attribute
  // back into an unassigned value.
  if (f.Def.IsEmpty()) return;
  switch (forall::ParamTypeFromName(Wide(f.Type))) {
    case forall::ptInteger:
      field.SetIntAttr(u"Def", int32_t(TruncatedDefault(f, INT32_MIN, INT32_MAX, "Integer")));
      return;
    case forall::ptLongWord: {
      // Written as an Integer; a LongWord beyond it keeps its value as text.
      int64_t v = TruncatedDefault(f, INT32_MIN, UINT32_MAX, "LongWord");
      // For example, 4000000000 is stored through a LongWord variant; ReadDefault reads it as a
      // 64-bit value and returns it as a LongWord.
      if (v <= INT32_MAX) field.SetIntAttr(u"Def", int32_t(v));
      else field.SetAttrValue(u"Def", Variant(uint32_t(v)));
      return;
    }
    case forall::ptInt64:
      field.SetInt64Attr(u"Def", TruncatedDefault(f, INT64_MIN, INT64_MAX, "Int64"));
      return;
    case forall::ptBoolean:
      field.SetBoolAttr(u"Def", f.Def.ToBool());
      return;
    case forall::ptDouble:
      if (f.Def.IsString()) {
        double d = 0;
        // Text that reads as a number is stored in the one form; other text as it is.
        if (rtl::TryStrToFloat(f.Def.ToWide(), d)) field.SetAttr(u"Def", Wide(NumberText(d)));
        else field.SetAttr(u"Def", f.Def.ToWide());
      } else {
        field.SetAttr(u"Def", Wide(NumberText(f.Def.ToDouble())));
      }
      return;
    case forall::ptDateTime:
      // Text is stored unchanged; a date value is written by DateText from its double.
      if (f.Def.IsString()) field.SetAttr(u"Def", f.Def.ToWide());
      else field.SetAttr(u"Def", Wide(DateText(f.Def.ToDouble())));
      return;
    default:
      // String, Password and any unknown type name keep the default as wide text.
      field.SetAttr(u"Def", f.Def.ToWide());
      return;
  }
}

Variant ReadDefault(const XmlElement& field, const std::string& type) {
  if (!field.HasAttr(u"Def")) return Variant();
  switch (forall::ParamTypeFromName(Wide(type))) {
    case forall::ptInteger:
      return Variant(field.GetIntAttr(u"Def"));
    case forall::ptLongWord: {
      // Read as 64-bit so that values above INT32_MAX survive; a value below INT32_MIN or above
      // UINT32_MAX, such as 5000000000, raises a conversion error.
      int64_t v = field.GetInt64Attr(u"Def");
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(int32_t(v));
      if (v > INT32_MAX && v <= int64_t(UINT32_MAX)) return Variant(uint32_t(v));
      throw rtl::EConvertError("'" + rtl::Utf16ToUtf8(field.GetAttr(u"Def")) + "' is not a valid LongWord value");
    }
    case forall::ptInt64:
      return Variant(field.GetInt64Attr(u"Def"));
    case forall::ptBoolean:
      return Variant(field.GetBoolAttr(u"Def"));
    case forall::ptDouble: {
      WideString text = field.GetAttr(u"Def");
      double d = 0;
      // Text that is no number comes back as text, matching WriteDefault, which stores such text
      // unchanged.
      if (rtl::TryStrToFloat(text, d)) return Variant(d);
      return Variant(text);
    }
    case forall::ptDateTime: {
      WideString text = field.GetAttr(u"Def");
      rtl::TDateTime d = 0;
      if (ParseDateText(rtl::Utf16ToUtf8(text), d)) return Variant::FromDate(d);
      return Variant(text);
    }
    default:
      return Variant(field.GetAttr(u"Def"));
  }
}

// ---- the Types text ------------------------------------------------------------------

const XmlElement* FindRecord(const XmlElement* root, const std::string& recordName) {
  if (!root) return nullptr;
  WideString name = Wide(recordName);
  // The first matching "Type" child wins; later ones of the same name are ignored.
  for (const XmlElement* e : root->ChildElements())
    if (e->Name() == u"Type" && e->GetAttr(u"Name") == name) return e;
  return nullptr;
}

std::vector<TRecordField> ReadRecord(const XmlElement* root, const std::string& recordName) {
  std::vector<TRecordField> fields;
  const XmlElement* rec = FindRecord(root, recordName);
  if (!rec) return fields;
  // Every child element becomes a field whatever its element name; a bad default raises from
  // ReadDefault and aborts the whole read.
  for (const XmlElement* e : rec->ChildElements()) {
    TRecordField f;
    f.Name = Ansi(e->GetAttr(u"Name"));
    f.Type = Ansi(e->GetAttr(u"Type"));
    f.Def = ReadDefault(*e, f.Type);
    fields.push_back(std::move(f));
  }
  return fields;
}

void WriteRecord(XmlElement& root, const std::string& recordName, const std::vector<TRecordField>& fields) {
  // The "Type" element is written even for an empty field list.
  XmlElement& rec = root.AppendElement(u"Type");
  rec.SetAttr(u"Name", Wide(recordName));
  for (const TRecordField& f : fields) {
    XmlElement& e = rec.AppendElement(u"Field");
    e.SetAttr(u"Name", Wide(f.Name));
    e.SetAttr(u"Type", Wide(f.Type));
    WriteDefault(e, f);
  }
}

// An empty string counts as blank, since no character is found.
bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

std::vector<TRecordField> TPatternTypes::ResultRows() const {
  std::vector<TRecordField> rows;
  rows.reserve(Result.size() + 1);
  // "Success" carries no default, and it precedes the stored result fields.
  rows.push_back({kSuccessFieldName, kSuccessFieldType, Variant()});
  rows.insert(rows.end(), Result.begin(), Result.end());
  return rows;
}

TPatternTypes TypesFromText(const std::string& text) {
  TPatternTypes types;
  // Returns two empty lists without parsing.
  if (IsBlank(text)) return types;
  forall::XmlDocument doc;
  // Raises the XML reader's error on text that does not parse.
  forall::LoadXmlFromBytes(doc, text);
  const XmlElement* root = doc.DocumentElement();
  types.Input = ReadRecord(root, kInputRecName);
  types.Result = ReadRecord(root, kResultRecName);
  return types;
}

std::string TypesToText(const TPatternTypes& types) {
  // Input is written before result; TypesFromText finds records by name, so this order is not
  // needed for reading.
  forall::XmlDocument doc = forall::XmlDocument::Create(u"Types", u"1.0");
  XmlElement& root = *doc.DocumentElement();
  WriteRecord(root, kInputRecName, types.Input);
  WriteRecord(root, kResultRecName, types.Result);
  return forall::SaveXmlToAnsiText(doc);
}

// ---- record texts and declarations ----------------------------------------------------

std::string ScriptFieldType(const std::string& type) {
  std::string upper = rtl::AsciiUpperCase(type);
  // The comparison ignores case: "password" gives WideString, and "Integer" is returned unchanged.
  return upper == "STRING" || upper == "PASSWORD" ? "WideString" : type;
}

std::string RecordText(const std::vector<TRecordField>& rows) {
  std::string s = "record ";
  for (const TRecordField& f : rows) s += f.Name + ": " + ScriptFieldType(f.Type) + ";" + kCrLf;
  // With no rows the body is "record end".
  return s + "end";
}

std::string InputRecordText(const TPatternTypes& types) { return RecordText(types.Input); }
std::string ResultRecordText(const TPatternTypes& types) { return RecordText(types.ResultRows()); }

std::string RecordFieldsText(const forall::XmlElement* root, const std::string& recordName) {
  const XmlElement* rec = FindRecord(root, recordName);
  if (!rec) return {};
  std::string s;
  // The "Success" line is added even when the result record has no fields, so an existing
  // TResultRec element never yields empty text.
  if (recordName == kResultRecName) s = std::string("  ") + kSuccessFieldName + ": " + kSuccessFieldType + ";" + kCrLf;
  for (const XmlElement* e : rec->ChildElements()) {
    std::string name = Ansi(e->GetAttr(u"Name"));
    std::string type = Ansi(e->GetAttr(u"Type"));
    // Unlike ReadRecord, nameless or typeless elements are skipped here.
    if (name.empty() || type.empty()) continue;
    s += "  " + name + ": " + ScriptFieldType(type) + ";" + kCrLf;
  }
  return s;
}

std::string PatternRecordTypes(const std::string& name, const std::string& types) {
  if (IsBlank(types)) return {};
  forall::XmlDocument doc;
  forall::LoadXmlFromBytes(doc, types);
  const XmlElement* root = doc.DocumentElement();
  std::string result;
  std::string input = RecordFieldsText(root, kInputRecName);
  // For name "Copy" with a String field "Src", the line is "TCopyRec = record   Src: WideString;"
  // CR LF "end; " CR LF.
  if (!input.empty()) result += "T" + name + "Rec = record " + input + "end; " + kCrLf;
  std::string output = RecordFieldsText(root, kResultRecName);
  // Present whenever the result record exists in the text, because of the "Success" line.
  if (!output.empty()) result += "T" + name + "Result = record " + output + "end; " + kCrLf;
  return result;
}

// ---- the function list ------------------------------------------------------------------

std::vector<TFuncRow> LoadFunctions(const std::vector<std::unique_ptr<forall::TDsFunc>>& funcs) {
  std::vector<TFuncRow> rows;
  rows.reserve(funcs.size());
  for (const auto& f : funcs)
    rows.push_back({f->FuncName(), f->PasName(), f->PasType(), f->Group(), f->Languages(), f->Captions()});
  return rows;
}

void StoreFunctions(const std::vector<TFuncRow>& rows, std::vector<std::unique_ptr<forall::TDsFunc>>& funcs) {
  // Clearing destroys the owned functions before the new ones are made, so pointers held to them
  // are no longer valid.
  funcs.clear();
  for (const TFuncRow& r : rows) {
    auto f = std::make_unique<forall::TDsFunc>();
    f->SetFuncName(r.FuncName);
    f->SetPasName(r.PasName);
    f->SetPasType(r.PasType);
    f->SetGroup(r.Group);
    f->Languages() = r.Languages;
    f->Captions() = r.Descriptions;
    funcs.push_back(std::move(f));
  }
}

}  // namespace designer
