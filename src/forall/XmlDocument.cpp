// The XML document model: name table, attribute getters and setters, child
// lists. Divisions: name table; value conversions for the getters; nodes;
// attributes; children; document.
#include "forall/XmlDocument.h"

#include "rtl/Exceptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace forall {

// ---- name table -------------------------------------------------------------

namespace {
const char16_t* const kFixedNames[XmlNameTable::kFixedNameCount] = {u"#text", u"#cdata-section", u"#comment",
                                                                     u"#document", u"xml"};
}  // namespace

XmlNameTable::XmlNameTable(uint32_t bucketCount) : bucketCount_(bucketCount == 0 ? 1 : bucketCount) {
  for (const char16_t* n : kFixedNames) AddName(n);
}

XmlNameTable XmlNameTable::FromNames(std::vector<WideString> names, uint32_t bucketCount) {
  XmlNameTable t(bucketCount);
  t.names_.clear();
  t.buckets_.clear();
  t.lookup_.clear();
  t.names_.reserve(names.size());
  for (auto& n : names) t.AddName(std::move(n));
  return t;
}

uint32_t XmlNameTable::Hash(std::u16string_view name) {
  uint32_t h = 0;
  for (char16_t c : name) h = h * 33u + uint32_t(c);
  return h;
}

void XmlNameTable::AddName(WideString name) {
  int32_t id = int32_t(names_.size());
  buckets_[Hash(name) % bucketCount_].push_back(id);
  lookup_.emplace(name, id);  // keeps the first id of a repeated name
  names_.push_back(std::move(name));
}

int32_t XmlNameTable::Find(std::u16string_view name) const {
  if (name.empty()) return kNoName;
  auto it = lookup_.find(WideString(name));
  return it == lookup_.end() ? kNoName : it->second;
}

int32_t XmlNameTable::Intern(std::u16string_view name) {
  if (name.empty()) return kNoName;
  int32_t id = Find(name);
  if (id != kNoName) return id;
  AddName(WideString(name));
  return Count() - 1;
}

const WideString& XmlNameTable::Name(int32_t id) const {
  if (id < 0 || id >= Count()) throw std::out_of_range("XmlNameTable: name id out of range");
  return names_[size_t(id)];
}

// ---- value conversions for the getters -----------------------------------------
//
// Delphi's variant rules, kept to what attribute getters need. rtl::Variant's
// own conversions will take over once they exist; until then these stay
// private to the model.

namespace {

const char* TypeName(rtl::VarType t) {
  switch (t) {
    case rtl::varEmpty: return "Empty";
    case rtl::varNull: return "Null";
    case rtl::varSmallint: return "Smallint";
    case rtl::varInteger: return "Integer";
    case rtl::varSingle: return "Single";
    case rtl::varDouble: return "Double";
    case rtl::varCurrency: return "Currency";
    case rtl::varDate: return "Date";
    case rtl::varOleStr: return "OleStr";
    case rtl::varBoolean: return "Boolean";
    case rtl::varShortInt: return "ShortInt";
    case rtl::varByte: return "Byte";
    case rtl::varWord: return "Word";
    case rtl::varLongWord: return "LongWord";
    case rtl::varInt64: return "Int64";
    case rtl::varUInt64: return "UInt64";
    case rtl::varString: return "String";
    case rtl::varByteArray: return "Array Byte";
  }
  return "Unknown";
}

[[noreturn]] void CannotConvert(const rtl::Variant& v, const char* to) {
  throw rtl::EVariantError(std::string("Could not convert variant of type (") + TypeName(v.Type()) +
                           ") into type (" + to + ")");
}

bool IsIntegerKind(rtl::VarType t) {
  switch (t) {
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord:
    case rtl::varInt64:
      return true;
    default:
      return false;
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal, or hexadecimal after "$" or "0x", with an optional sign.
bool ParseInt64(std::string_view s, int64_t& out) {
  s = Trim(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t mag = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (base == 16 && !neg) {
    out = int64_t(mag);  // hexadecimal text may spell out the bit pattern
    return true;
  }
  if (neg) {
    if (mag > uint64_t(INT64_MAX) + 1) return false;
    out = mag == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(mag);
  } else {
    if (mag > uint64_t(INT64_MAX)) return false;
    out = int64_t(mag);
  }
  return true;
}

// Stored numbers are read with "." or "," as the decimal separator.
bool ParseDouble(std::string_view s, double& out) {
  s = Trim(s);
  std::string t(s);
  std::replace(t.begin(), t.end(), ',', '.');
  std::string_view v = t;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return false;
  auto r = std::from_chars(v.data(), v.data() + v.size(), out);
  return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

// Fifteen significant digits, exponent without "+" or leading zeros
// ("1E15", "1.5E-5"), as the system formats floating-point values.
std::string FormatFloat(double d) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", d);
  std::string s = buf;
  auto e = s.find('E');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
  exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
  return mant + "E" + (neg ? "-" : "") + exp;
}

std::string Narrow(const WideString& w) { return rtl::Utf16ToUtf8(w); }

double ToDouble(const rtl::Variant& v) {
  switch (v.Type()) {
    case rtl::varEmpty: return 0.0;
    case rtl::varSingle: return double(v.RawSingle());
    case rtl::varDouble:
    case rtl::varDate: return v.RawDouble();
    case rtl::varCurrency: return double(v.RawCurrency()) / 10000.0;
    case rtl::varBoolean: return v.RawBool() ? -1.0 : 0.0;
    case rtl::varUInt64: return double(v.RawUInt64());
    case rtl::varOleStr:
    case rtl::varString: {
      double d = 0;
      if (ParseDouble(v.Type() == rtl::varOleStr ? Narrow(v.RawWide()) : v.RawAnsi(), d)) return d;
      CannotConvert(v, "Double");
    }
    default:
      if (IsIntegerKind(v.Type())) return double(v.RawInt());
      CannotConvert(v, "Double");
  }
}

int64_t ToInt64(const rtl::Variant& v, const char* to) {
  switch (v.Type()) {
    case rtl::varEmpty: return 0;
    case rtl::varBoolean: return v.RawBool() ? -1 : 0;
    case rtl::varUInt64:
      if (v.RawUInt64() > uint64_t(INT64_MAX)) CannotConvert(v, to);
      return int64_t(v.RawUInt64());
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varDate:
    case rtl::varCurrency: {
      // Round half to even, as the system rounds when a float becomes an integer.
      double d = std::nearbyint(ToDouble(v));
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) CannotConvert(v, to);
      return int64_t(d);
    }
    case rtl::varOleStr:
    case rtl::varString: {
      std::string s = v.Type() == rtl::varOleStr ? Narrow(v.RawWide()) : v.RawAnsi();
      int64_t i = 0;
      if (ParseInt64(s, i)) return i;
      double d = 0;
      if (ParseDouble(s, d)) {
        d = std::nearbyint(d);
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return int64_t(d);
      }
      std::string t(Trim(s));
      if (rtl::SameTextAscii(t, std::string_view("True"))) return -1;
      if (rtl::SameTextAscii(t, std::string_view("False"))) return 0;
      CannotConvert(v, to);
    }
    default:
      if (IsIntegerKind(v.Type())) return v.RawInt();
      CannotConvert(v, to);
  }
}

int32_t ToInt32(const rtl::Variant& v) {
  int64_t i = ToInt64(v, "Integer");
  // A 32-bit unsigned bit pattern (hexadecimal text, LongWord) keeps its bits.
  if (i < INT32_MIN || i > int64_t(UINT32_MAX)) CannotConvert(v, "Integer");
  return int32_t(uint32_t(i));
}

bool ToBool(const rtl::Variant& v) {
  switch (v.Type()) {
    case rtl::varEmpty: return false;
    case rtl::varBoolean: return v.RawBool();
    case rtl::varOleStr:
    case rtl::varString: {
      std::string s = v.Type() == rtl::varOleStr ? Narrow(v.RawWide()) : v.RawAnsi();
      std::string_view t = Trim(s);
      if (rtl::SameTextAscii(t, std::string_view("True"))) return true;
      if (rtl::SameTextAscii(t, std::string_view("False"))) return false;
      double d = 0;
      if (ParseDouble(t, d)) return d != 0.0;
      CannotConvert(v, "Boolean");
    }
    default:
      return ToDouble(v) != 0.0;
  }
}

WideString ToText(const rtl::Variant& v) {
  switch (v.Type()) {
    case rtl::varEmpty: return {};
    case rtl::varOleStr: return v.RawWide();
    case rtl::varString: return rtl::AnsiToWide(v.RawAnsi());
    case rtl::varBoolean: return v.RawBool() ? u"True" : u"False";
    case rtl::varUInt64: return rtl::Utf8ToUtf16(std::to_string(v.RawUInt64()));
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varDate:
    case rtl::varCurrency: return rtl::Utf8ToUtf16(FormatFloat(ToDouble(v)));
    default:
      if (IsIntegerKind(v.Type())) return rtl::Utf8ToUtf16(std::to_string(v.RawInt()));
      CannotConvert(v, "OleStr");
  }
}

}  // namespace

// ---- nodes --------------------------------------------------------------------

#define FORALL_XML_AS(Method, Type, KindValue)                                               \
  Type* XmlNode::Method() { return kind_ == KindValue ? static_cast<Type*>(this) : nullptr; } \
  const Type* XmlNode::Method() const {                                                      \
    return kind_ == KindValue ? static_cast<const Type*>(this) : nullptr;                    \
  }
FORALL_XML_AS(AsElement, XmlElement, XmlNodeKind::Element)
FORALL_XML_AS(AsText, XmlText, XmlNodeKind::Text)
FORALL_XML_AS(AsCData, XmlCData, XmlNodeKind::CData)
FORALL_XML_AS(AsComment, XmlComment, XmlNodeKind::Comment)
FORALL_XML_AS(AsProcessingInstruction, XmlProcessingInstruction, XmlNodeKind::ProcessingInstruction)
#undef FORALL_XML_AS

// ---- attributes ---------------------------------------------------------------

const rtl::Variant* XmlBody::FindAttr(std::u16string_view name) const {
  for (const auto& a : attributes_)
    if (a.name == name) return &a.value;
  return nullptr;
}

void XmlBody::SetAttrValue(std::u16string_view name, rtl::Variant value) {
  for (auto& a : attributes_)
    if (a.name == name) {
      a.value = std::move(value);
      return;
    }
  attributes_.push_back({WideString(name), std::move(value)});
}

void XmlBody::SetAttrValues(std::vector<XmlAttribute> attrs) {
  std::unordered_map<WideString, size_t> index;
  for (size_t i = 0; i < attributes_.size(); ++i) index.emplace(attributes_[i].name, i);
  for (auto& a : attrs) {
    auto [it, added] = index.emplace(a.name, attributes_.size());
    if (added) attributes_.push_back(std::move(a));
    else attributes_[it->second].value = std::move(a.value);
  }
}

void XmlBody::SetAttr(std::u16string_view name, WideString value) { SetAttrValue(name, rtl::Variant(std::move(value))); }
void XmlBody::SetIntAttr(std::u16string_view name, int32_t value) { SetAttrValue(name, rtl::Variant(value)); }
void XmlBody::SetBoolAttr(std::u16string_view name, bool value) { SetAttrValue(name, rtl::Variant(value)); }
void XmlBody::SetFloatAttr(std::u16string_view name, double value) { SetAttrValue(name, rtl::Variant(value)); }
void XmlBody::SetInt64Attr(std::u16string_view name, int64_t value) { SetAttrValue(name, rtl::Variant(value)); }

void XmlBody::SetHexAttr(std::u16string_view name, uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", unsigned(value));
  SetAttrValue(name, rtl::Variant::FromAnsi(buf));
}

WideString XmlBody::GetAttr(std::u16string_view name, std::u16string_view defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  return v ? ToText(*v) : WideString(defaultValue);
}

int32_t XmlBody::GetIntAttr(std::u16string_view name, int32_t defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  return v ? ToInt32(*v) : defaultValue;
}

bool XmlBody::GetBoolAttr(std::u16string_view name, bool defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  return v ? ToBool(*v) : defaultValue;
}

double XmlBody::GetFloatAttr(std::u16string_view name, double defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  return v ? ToDouble(*v) : defaultValue;
}

int64_t XmlBody::GetInt64Attr(std::u16string_view name, int64_t defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  return v ? ToInt64(*v, "Int64") : defaultValue;
}

uint32_t XmlBody::GetHexAttr(std::u16string_view name, uint32_t defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  if (!v) return defaultValue;
  if (v->IsString()) {
    std::string s = v->Type() == rtl::varOleStr ? Narrow(v->RawWide()) : v->RawAnsi();
    std::string_view t = Trim(s);
    if (!t.empty() && t[0] == '$') t.remove_prefix(1);
    else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    uint32_t out = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out, 16);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) CannotConvert(*v, "LongWord");
    return out;
  }
  return uint32_t(ToInt32(*v));
}

bool XmlBody::RemoveAttr(std::u16string_view name) {
  auto it = std::find_if(attributes_.begin(), attributes_.end(), [&](const XmlAttribute& a) { return a.name == name; });
  if (it == attributes_.end()) return false;
  attributes_.erase(it);
  return true;
}

// ---- children -----------------------------------------------------------------

std::vector<XmlElement*> XmlBody::ChildElements() const {
  std::vector<XmlElement*> out;
  for (const auto& c : children_)
    if (XmlElement* e = c->AsElement()) out.push_back(e);
  return out;
}

XmlElement* XmlBody::FindChild(std::u16string_view name) const {
  for (const auto& c : children_)
    if (XmlElement* e = c->AsElement(); e && e->Name() == name) return e;
  return nullptr;
}

XmlElement& XmlBody::FindOrCreateChild(std::u16string_view name) {
  if (XmlElement* e = FindChild(name)) return *e;
  return AppendElement(name);
}

XmlElement& XmlBody::AppendElement(std::u16string_view name) {
  return static_cast<XmlElement&>(AppendChild(std::make_unique<XmlElement>(name)));
}

XmlText& XmlBody::AppendText(rtl::Variant value) {
  return static_cast<XmlText&>(AppendChild(std::make_unique<XmlText>(std::move(value))));
}

XmlCData& XmlBody::AppendCData(WideString data) {
  return static_cast<XmlCData&>(AppendChild(std::make_unique<XmlCData>(std::move(data))));
}

XmlComment& XmlBody::AppendComment(WideString text) {
  return static_cast<XmlComment&>(AppendChild(std::make_unique<XmlComment>(std::move(text))));
}

XmlProcessingInstruction& XmlBody::AppendProcessingInstruction(std::u16string_view target, WideString data) {
  return static_cast<XmlProcessingInstruction&>(
      AppendChild(std::make_unique<XmlProcessingInstruction>(target, std::move(data))));
}

XmlNode& XmlBody::AppendChild(std::unique_ptr<XmlNode> node) {
  if (!node) throw std::invalid_argument("XmlBody::AppendChild: null node");
  children_.push_back(std::move(node));
  return *children_.back();
}

void XmlBody::RemoveChild(size_t index) {
  if (index >= children_.size()) throw std::out_of_range("XmlBody::RemoveChild: index out of range");
  children_.erase(children_.begin() + std::ptrdiff_t(index));
}

bool XmlBody::RemoveChild(const XmlNode& node) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &node; });
  if (it == children_.end()) return false;
  children_.erase(it);
  return true;
}

// ---- document -----------------------------------------------------------------

XmlDocument::XmlDocument() : names_(std::make_shared<XmlNameTable>()) {}

XmlDocument::XmlDocument(std::shared_ptr<XmlNameTable> names)
    : names_(names ? std::move(names) : std::make_shared<XmlNameTable>()) {}

XmlDocument XmlDocument::Create(std::u16string_view rootName, std::u16string_view version,
                                std::u16string_view encoding, std::shared_ptr<XmlNameTable> names) {
  XmlDocument doc(std::move(names));
  if (encoding.empty()) encoding = u"utf-8";
  WideString data = u"version=\"" + WideString(version) + u"\" encoding=\"" + WideString(encoding) + u"\"";
  doc.AppendProcessingInstruction(u"xml", std::move(data));
  doc.AppendElement(rootName);
  return doc;
}

XmlElement* XmlDocument::DocumentElement() const {
  for (const auto& c : Children())
    if (XmlElement* e = c->AsElement()) return e;
  return nullptr;
}

void XmlDocument::SetNameTable(std::shared_ptr<XmlNameTable> names) {
  names_ = names ? std::move(names) : std::make_shared<XmlNameTable>();
}

void XmlDocument::Clear() {
  ClearAttrs();
  ClearChildren();
}

}  // namespace forall
