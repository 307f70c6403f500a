// The XML document model: name table, attribute getters and setters, child
// lists. Divisions: name table; value conversions for the getters; nodes;
// attributes; children; document.
#include "forall/XmlDocument.h"

#include "rtl/SysUtils.h"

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

XmlNameTable::XmlNameTable(uint32_t bucketCount) : XmlNameTable(Empty{}, bucketCount) {
  for (const char16_t* n : kFixedNames) AddName(n);
}

XmlNameTable::XmlNameTable(Empty, uint32_t bucketCount) : bucketCount_(bucketCount == 0 ? 1 : bucketCount) {}

XmlNameTable XmlNameTable::FromNames(std::vector<WideString> names, uint32_t bucketCount) {
  XmlNameTable t(Empty{}, bucketCount);
  t.names_.reserve(names.size());
  t.lookup_.reserve(names.size());
  for (auto& n : names) t.AddName(std::move(n));
  return t;
}

const std::map<uint32_t, std::vector<int32_t>>& XmlNameTable::Buckets() const {
  if (!bucketsMade_) {
    for (size_t id = 0; id < names_.size(); ++id) buckets_[Hash(names_[id]) % bucketCount_].push_back(int32_t(id));
    bucketsMade_ = true;
  }
  return buckets_;
}

uint32_t XmlNameTable::Hash(std::u16string_view name) {
  uint32_t h = 0;
  for (char16_t c : name) h = h * 33u + uint32_t(c);
  return h;
}

void XmlNameTable::AddName(WideString name) {
  int32_t id = int32_t(names_.size());
  if (bucketsMade_) buckets_[Hash(name) % bucketCount_].push_back(id);
  lookup_.emplace(name, id);  // keeps the first id of a repeated name
  names_.push_back(std::move(name));
}

int32_t XmlNameTable::Find(std::u16string_view name) const {
  if (name.empty()) return kNoName;
  auto it = lookup_.find(name);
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
  // The usual element has a handful of attributes: comparing each with the
  // ones before costs less than building an index.
  constexpr size_t kIndexFrom = 16;
  if (attributes_.empty() && attrs.size() <= kIndexFrom) {
    // A fresh element (the readers' case) takes the list itself, repeated
    // names folded into their first place.
    size_t kept = 0;
    for (size_t i = 0; i < attrs.size(); ++i) {
      auto first = std::find_if(attrs.begin(), attrs.begin() + ptrdiff_t(kept),
                                [&](const XmlAttribute& b) { return b.name == attrs[i].name; });
      if (first != attrs.begin() + ptrdiff_t(kept))
        first->value = std::move(attrs[i].value);
      else if (kept++ != i)
        attrs[kept - 1] = std::move(attrs[i]);
    }
    attrs.resize(kept);
    attributes_ = std::move(attrs);
    return;
  }
  if (attributes_.size() + attrs.size() <= kIndexFrom) {
    for (auto& a : attrs) {
      auto same = std::find_if(attributes_.begin(), attributes_.end(),
                               [&](const XmlAttribute& b) { return b.name == a.name; });
      if (same == attributes_.end())
        attributes_.push_back(std::move(a));
      else
        same->value = std::move(a.value);
    }
    return;
  }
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
  return v ? v->ToWide() : WideString(defaultValue);
}

int32_t XmlBody::GetIntAttr(std::u16string_view name, int32_t defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  if (!v) return defaultValue;
  // An unsigned 32-bit attribute is read as its 32-bit pattern: the getter
  // asks for 32 bits, not for a range check.
  if (v->Type() == rtl::varLongWord) return int32_t(uint32_t(v->RawInt()));
  return v->ToInt32();
}

bool XmlBody::GetBoolAttr(std::u16string_view name, bool defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  return v ? v->ToBool() : defaultValue;
}

double XmlBody::GetFloatAttr(std::u16string_view name, double defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  return v ? v->ToDouble() : defaultValue;
}

int64_t XmlBody::GetInt64Attr(std::u16string_view name, int64_t defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  return v ? v->ToInt64() : defaultValue;
}

uint32_t XmlBody::GetHexAttr(std::u16string_view name, uint32_t defaultValue) const {
  const rtl::Variant* v = FindAttr(name);
  if (!v) return defaultValue;
  if (v->IsString()) {
    // Hex digits with or without "$"/"0x"; the value is 32-bit whatever sign.
    WideString t = rtl::Trim(v->ToWide());
    if (t.size() > 1 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) t.erase(0, 2);
    if (t.empty() || t[0] != u'$') t.insert(t.begin(), u'$');
    int64_t out = 0;
    if (!rtl::TryStrToInt64(t, out) || out < INT32_MIN || out > int64_t(UINT32_MAX))
      throw rtl::EVariantError("Could not convert variant of type (" + std::string(rtl::VarTypeName(v->Type())) +
                               ") into type (LongWord)");
    return uint32_t(out);
  }
  return uint32_t(v->ToInt64());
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
