#include "forall/FuncCatalogue.h"

#include "rtl/IniFile.h"
#include "rtl/Text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace forall {

namespace {

// ORDER: the index is the stored type code.
const char16_t* const kParamTypeNames[] = {u"STRING", u"PASSWORD", u"INTEGER", u"LONGWORD",
                                           u"DOUBLE", u"TDATETIME", u"BOOLEAN", u"INT64"};

std::string Ansi(const WideString& s) { return rtl::WideToAnsi(s); }
WideString Wide(const std::string& s) { return rtl::AnsiToWide(s); }

// Whether wide text and 8-bit text are the same ASCII characters (in UTF-8,
// then, the same text).
bool SameAscii(std::u16string_view wide, std::string_view narrow) {
  if (wide.size() != narrow.size()) return false;
  for (size_t i = 0; i < wide.size(); ++i)
    if (wide[i] >= 0x80 || wide[i] != char16_t(uint8_t(narrow[i]))) return false;
  return true;
}

}  // namespace

uint8_t ParamTypeFromName(std::u16string_view name) {
  WideString upper = rtl::WideUpperCase(name);
  for (uint8_t i = 0; i < 8; ++i)
    if (upper == kParamTypeNames[i]) return i;
  return ptString;
}

void ParamTypeToName(uint8_t code, WideString& name) {
  if (code < 8) name = kParamTypeNames[code];
}

void TDsFunc::LoadFromXml(const XmlElement& element) {
  funcName_ = element.GetAttr(u"FuncName");
  pasName_ = Ansi(element.GetAttr(u"PasName"));
  pasType_ = Ansi(element.GetAttr(u"PasType"));
  if (pasType_.empty()) pasType_ = "String";
  group_ = Ansi(element.GetAttr(u"Group"));
  languages_.clear();
  captions_.clear();
  try {
    if (const XmlElement* langs = element.FindChild(u"Languages")) {
      for (const auto& a : langs->Attributes()) {
        std::string lang = Ansi(a.name());
        languages_.push_back(lang == "English" ? std::string() : lang);
        captions_.push_back(Ansi(langs->GetAttr(a.name())));
      }
    }
  } catch (const std::exception&) {
    // Old translation elements are a convenience; the entry itself is read.
  }
}

void TDsFunc::SaveToXml(XmlElement& parent) const {
  XmlElement& e = parent.AppendElement(u"Func");
  e.SetAttr(u"FuncName", funcName_);
  e.SetAttr(u"PasName", Wide(pasName_));
  e.SetAttr(u"PasType", Wide(pasType_));
  e.SetAttr(u"Group", Wide(group_));
}

void TDsFunc::LoadTranslations(const std::string& language, const std::string& section, const rtl::IniFile* baseFile,
                               const rtl::IniFile& languageFile) {
  std::string key = "func_" + pasName_.substr(0, pasName_.find('('));
  WideString wsection = Wide(section), wkey = Wide(key);
  std::string value = Ansi(languageFile.ReadString(wsection, wkey, u""));
  std::string base;
  if (baseFile) {
    base = Ansi(baseFile->ReadString(wsection, wkey, u""));
    if (std::find(languages_.begin(), languages_.end(), std::string()) == languages_.end()) {
      languages_.push_back(std::string());
      captions_.push_back(base);
    }
  }
  if (!value.empty() && (!baseFile || value != base) &&
      std::find(languages_.begin(), languages_.end(), language) == languages_.end()) {
    languages_.push_back(language);
    captions_.push_back(value);
  }
}

int TDsFuncStruct::IndexOf(const std::string& group) const {
  for (size_t i = 0; i < groups_.size(); ++i)
    if (rtl::SameTextWide(Wide(groups_[i]), Wide(group))) return int(i);
  return -1;
}

int TDsFuncStruct::Add(const std::string& group) {
  int i = IndexOf(group);
  if (i >= 0) return i;
  groups_.push_back(group);
  return int(groups_.size()) - 1;
}

void TDsFuncStruct::LoadFromXml(const XmlElement& element) {
  try {
    const XmlElement* fs = element.FindChild(u"FuncStruct");
    if (!fs) return;
    // Every plug-in file carries the whole list, so the names known are
    // indexed once per file by their case-folded form (equal exactly when
    // IndexOf's comparison finds them equal) rather than scanned per name.
    // Most files carry the list as it is already: while a file's names
    // match the list's in order, exactly, they are known without the index.
    std::unordered_set<WideString> known;
    size_t same = 0;
    const bool utf8 = rtl::CodePageIsUtf8();
    for (const XmlNode* child : fs->Children()) {
      const XmlElement* g = child->AsElement();
      if (!g) continue;
      // The usual file, repeating the list in ASCII, is compared where the
      // document keeps its names, without a copy of each.
      if (known.empty() && same < groups_.size() && utf8)
        if (std::optional<std::u16string_view> view = g->TextAttrView(u"Name"); view && SameAscii(*view, groups_[same])) {
          ++same;
          continue;
        }
      std::string name = Ansi(g->GetAttr(u"Name"));
      if (known.empty() && same < groups_.size() && name == groups_[same]) {
        ++same;
        continue;
      }
      if (known.empty()) {
        known.reserve(groups_.size() + fs->ChildCount());
        for (const std::string& k : groups_) known.insert(rtl::WideFoldCase(Wide(k)));
      }
      if (known.insert(rtl::WideFoldCase(Wide(name))).second) groups_.push_back(std::move(name));
    }
  } catch (const std::exception&) {
    // Groups read before the failure stay: they are names, not structure.
  }
}

void TDsFuncStruct::SaveToXml(XmlElement& element) const {
  XmlElement& fs = element.FindOrCreateChild(u"FuncStruct");
  // The children there already, by name (the first of each), so a long list
  // costs one pass rather than a search per group.
  std::unordered_map<std::u16string_view, XmlElement*> existing;
  for (XmlElement* c : fs.ChildElements()) existing.emplace(c->Name(), c);
  char16_t name[32] = u"Group";  // "Group<i>", made in place: a list runs to hundreds
  for (size_t i = 0; i < groups_.size(); ++i) {
    char16_t digits[24];
    size_t len = 0;
    for (size_t v = i; len == 0 || v > 0; v /= 10) digits[len++] = char16_t(u'0' + v % 10);
    std::reverse_copy(digits, digits + len, name + 5);
    std::u16string_view n(name, 5 + len);
    auto found = existing.find(n);
    XmlElement& g = found != existing.end() ? *found->second : fs.AppendElement(n);
    g.SetAttr(u"Name", Wide(groups_[i]));
  }
}

}  // namespace forall
