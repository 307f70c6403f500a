// Check: parameter type names map to their stored codes, catalogue entries
// and group lists read and write their plug-in file elements, and captions
// merge from translation files without storing copies of the English text.
#include "forall/FuncCatalogue.h"

#include "rtl/IniFile.h"

#include <gtest/gtest.h>

using namespace forall;

TEST(FuncCatalogue, ParamTypeCodes) {
  struct Case {
    std::u16string name;
    uint8_t code;
  } cases[] = {{u"STRING", 0}, {u"password", 1}, {u"Integer", 2}, {u"LONGWORD", 3}, {u"double", 4},
               {u"tdatetime", 5}, {u"Boolean", 6}, {u"Int64", 7}, {u"WideString", 0}, {u"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParamTypeFromName(c.name), c.code);
  std::u16string name = u"unchanged";
  ParamTypeToName(8, name);
  EXPECT_EQ(name, u"unchanged");
  ParamTypeToName(5, name);
  EXPECT_EQ(name, u"TDATETIME");
}

TEST(FuncCatalogue, FuncElementRoundTrip) {
  TDsFunc f;
  EXPECT_EQ(f.PasType(), "STRING");
  f.SetFuncName(u"Copy files");
  f.SetPasName("function CopyFiles(const Src, Dst: WideString): Boolean;");
  f.SetGroup("Files");
  XmlDocument doc = XmlDocument::Create(u"Task");
  f.SaveToXml(*doc.DocumentElement());
  const XmlElement* e = doc.DocumentElement()->FindChild(u"Func");
  ASSERT_NE(e, nullptr);
  std::vector<std::u16string> names;
  for (const auto& a : e->Attributes()) names.push_back(a.name());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"FuncName", u"PasName", u"PasType", u"Group"}));

  TDsFunc g;
  g.LoadFromXml(*e);
  EXPECT_EQ(g.FuncName(), u"Copy files");
  EXPECT_EQ(g.PasName(), f.PasName());
  EXPECT_EQ(g.Group(), "Files");

  // An empty PasType loads as "String"; an old "Languages" child is read,
  // "English" stored under the empty name.
  XmlElement old(u"Func");
  old.SetAttr(u"FuncName", u"F");
  old.SetAttr(u"PasType", u"");
  XmlElement& langs = old.AppendElement(u"Languages");
  langs.SetAttr(u"English", u"Copy");
  langs.SetAttr(u"German", u"Kopieren");
  g.LoadFromXml(old);
  EXPECT_EQ(g.PasType(), "String");
  EXPECT_EQ(g.Languages(), (std::vector<std::string>{"", "German"}));
  EXPECT_EQ(g.Captions(), (std::vector<std::string>{"Copy", "Kopieren"}));
}

TEST(FuncCatalogue, GroupsMergeWithoutRegardToCase) {
  TDsFuncStruct fs;
  XmlDocument a = XmlDocument::Create(u"TaskPlugin");
  XmlDocument b = XmlDocument::Create(u"TaskPlugin");
  TDsFuncStruct one, two;
  one.Groups() = {"Files", "Net"};
  two.Groups() = {"files", "Text"};
  one.SaveToXml(*a.DocumentElement());
  two.SaveToXml(*b.DocumentElement());
  EXPECT_NE(a.DocumentElement()->FindChild(u"FuncStruct")->FindChild(u"Group1"), nullptr);
  fs.LoadFromXml(*a.DocumentElement());
  fs.LoadFromXml(*b.DocumentElement());
  EXPECT_EQ(fs.Groups(), (std::vector<std::string>{"Files", "Net", "Text"}));
  XmlElement none(u"TaskPlugin");
  fs.LoadFromXml(none);  // no FuncStruct: nothing added, nothing raised
  EXPECT_EQ(fs.Groups().size(), 3u);
}

TEST(FuncCatalogue, GroupsFromFilesMergeAsIndexOfCompares) {
  // Names that only Unicode case folding makes equal are one group, as
  // IndexOf finds them; the first spelling stays.
  TDsFuncStruct one, two, merged;
  one.Groups() = {"Straße", "Ärger", "Net"};
  two.Groups() = {"STRASSE", "ärger", "NET", "Neu"};
  XmlDocument a = XmlDocument::Create(u"TaskPlugin");
  XmlDocument b = XmlDocument::Create(u"TaskPlugin");
  one.SaveToXml(*a.DocumentElement());
  two.SaveToXml(*b.DocumentElement());
  merged.LoadFromXml(*a.DocumentElement());
  merged.LoadFromXml(*b.DocumentElement());
  EXPECT_EQ(merged.Groups(), (std::vector<std::string>{"Straße", "Ärger", "Net", "Neu"}));
  for (const std::string& g : two.Groups()) EXPECT_GE(merged.IndexOf(g), 0) << g;
}

TEST(FuncCatalogue, AFileThatRepeatsTheListAndThenDivergesAddsOnlyNewNames) {
  // A file's names that match the list in order are known without the
  // index; after the first difference every name is checked against the
  // whole list, earlier matches included.
  struct Case {
    std::vector<std::string> list, file, merged;
  } cases[] = {
      {{"Files", "Net"}, {"Files", "Net"}, {"Files", "Net"}},
      {{"Files", "Net"}, {"Files", "Net", "files", "Text", "NET"}, {"Files", "Net", "Text"}},
      {{"Files", "Net"}, {"Files", "Other", "net", "FILES"}, {"Files", "Net", "Other"}},
      {{"Files", "Net"}, {"Net", "Files"}, {"Files", "Net"}},
      {{"Files", "Net"}, {"Files"}, {"Files", "Net"}},
      {{}, {"A", "a", "B"}, {"A", "B"}},
      {{"A"}, {"A", "A", "b", "B"}, {"A", "b"}},
      {{"Ärger", "Net"}, {"Ärger", "Net", "ärger", "Neu"}, {"Ärger", "Net", "Neu"}},
  };
  for (const Case& c : cases) {
    TDsFuncStruct file, merged;
    file.Groups() = c.file;
    merged.Groups() = c.list;
    XmlDocument doc = XmlDocument::Create(u"TaskPlugin");
    file.SaveToXml(*doc.DocumentElement());
    merged.LoadFromXml(*doc.DocumentElement());
    EXPECT_EQ(merged.Groups(), c.merged) << c.file.size();
  }
}

TEST(FuncCatalogue, SavingAgainReplacesTheGroupNames) {
  TDsFuncStruct fs;
  fs.Groups() = {"A", "B"};
  XmlDocument doc = XmlDocument::Create(u"TaskPlugin");
  fs.SaveToXml(*doc.DocumentElement());
  fs.Groups() = {"C", "B", "D"};
  fs.SaveToXml(*doc.DocumentElement());
  const XmlElement* list = doc.DocumentElement()->FindChild(u"FuncStruct");
  ASSERT_NE(list, nullptr);
  std::vector<WideString> names;
  for (const XmlElement* g : list->ChildElements()) names.push_back(g->Name() + u"=" + g->GetAttr(u"Name"));
  EXPECT_EQ(names, (std::vector<WideString>{u"Group0=C", u"Group1=B", u"Group2=D"}));
}

TEST(FuncCatalogue, Translations) {
  rtl::IniFile english, german, german2;
  english.LoadFromText(u"[Action_Zip]\r\nfunc_ZipIt=Zip it\r\nfunc_Same=Same\r\n");
  german.LoadFromText(u"[Action_Zip]\r\nfunc_ZipIt=Packen\r\nfunc_Same=Same\r\n");
  german2.LoadFromText(u"[Action_Zip]\r\nfunc_ZipIt=Zweite\r\n");

  TDsFunc f;
  f.SetPasName("ZipIt(const Name: WideString): Boolean");
  f.LoadTranslations("German", "Action_Zip", &english, german);
  f.LoadTranslations("German", "Action_Zip", &english, german2);  // second one ignored
  EXPECT_EQ(f.Languages(), (std::vector<std::string>{"", "German"}));
  EXPECT_EQ(f.Captions(), (std::vector<std::string>{"Zip it", "Packen"}));

  TDsFunc same;
  same.SetPasName("Same");  // no parenthesis: the whole name is the key
  same.LoadTranslations("German", "Action_Zip", &english, german);
  EXPECT_EQ(same.Languages(), (std::vector<std::string>{""}));  // equal to English: not stored
}
