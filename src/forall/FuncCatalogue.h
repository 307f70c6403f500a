// The function catalogue of middle level action patterns: one entry per
// function (TDsFunc), the designer-wide list of group names (TDsFuncStruct),
// their elements inside plug-in files, and the parameter type codes used for
// the fields of input and result records.
#pragma once

#include "forall/XmlDocument.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rtl {
class IniFile;
}

namespace forall {

// Parameter type codes; stored in files and generated scripts by number.
enum TParamType : uint8_t {
  ptString = 0,
  ptPassword = 1,
  ptInteger = 2,
  ptLongWord = 3,
  ptDouble = 4,
  ptDateTime = 5,
  ptBoolean = 6,
  ptInt64 = 7,
};

// Upper-cased and looked up; any other name, the empty one included, is 0.
uint8_t ParamTypeFromName(std::u16string_view name);
// The table's name; for a code outside 0..7 `name` is left unchanged.
void ParamTypeToName(uint8_t code, WideString& name);

class TDsFunc {
 public:
  TDsFunc() = default;

  const WideString& FuncName() const { return funcName_; }
  void SetFuncName(WideString v) { funcName_ = std::move(v); }
  const std::string& PasName() const { return pasName_; }
  void SetPasName(std::string v) { pasName_ = std::move(v); }
  const std::string& PasType() const { return pasType_; }
  void SetPasType(std::string v) { pasType_ = std::move(v); }
  const std::string& Group() const { return group_; }
  void SetGroup(std::string v) { group_ = std::move(v); }

  // Parallel lists: language name and caption; English under the empty name.
  std::vector<std::string>& Languages() { return languages_; }
  std::vector<std::string>& Captions() { return captions_; }
  const std::vector<std::string>& Languages() const { return languages_; }
  const std::vector<std::string>& Captions() const { return captions_; }

  // Reads a "Func" element. Failures while reading its "Languages" child are
  // ignored; failures reading the four attributes pass to the caller.
  void LoadFromXml(const XmlElement& element);
  // Appends a "Func" child with "FuncName", "PasName", "PasType", "Group".
  void SaveToXml(XmlElement& parent) const;
  // Merges one language's caption from translation files: the key is
  // "func_" + PasName cut before its first "("; a translation equal to the
  // English text is not stored, and a language already present is kept.
  void LoadTranslations(const std::string& language, const std::string& section, const rtl::IniFile* baseFile,
                        const rtl::IniFile& languageFile);

 private:
  WideString funcName_;
  std::string pasName_;
  std::string pasType_ = "STRING";
  std::string group_;
  std::vector<std::string> languages_;
  std::vector<std::string> captions_;
};

class TDsFuncStruct {
 public:
  // Distinct group names in order of first appearance, compared without
  // regard to case.
  std::vector<std::string>& Groups() { return groups_; }
  const std::vector<std::string>& Groups() const { return groups_; }
  int IndexOf(const std::string& group) const;
  // Adds the name when it is new; returns its index.
  int Add(const std::string& group);

  // Appends the "Name" of every child of element's "FuncStruct" child that is
  // not in the list yet; every failure is ignored.
  void LoadFromXml(const XmlElement& element);
  // Finds or creates element's "FuncStruct" and, for group i, its child
  // "Group" + i with the attribute "Name".
  void SaveToXml(XmlElement& element) const;

 private:
  std::vector<std::string> groups_;
};

}  // namespace forall
