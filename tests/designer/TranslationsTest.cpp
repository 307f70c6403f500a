// Check: plug-in translation files are written as the golden files say for
// English and another language (captions, items, exclusions, function
// descriptions, tree names), read back at start-up without taking what the
// English file already says, reloaded per language by "Load from file",
// each form read once when every language is saved, and
// the user-interface language files are listed, read and written at once.
#include "controls/ControlClasses.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ElGroups.h"
#include "controls/ExtCtrls.h"
#include "designer/FormData.h"
#include "designer/PluginFiles.h"
#include "designer/Translations.h"

#include "TestControls.h"

#include "rtl/AtomicFile.h"
#include "rtl/IniFile.h"
#include "rtl/Text.h"

#include <TempDirTest.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace designer;
namespace fs = std::filesystem;

namespace {

// Stands in for the form stream: the form bytes "FORM1" hold these controls.
std::vector<TDsFormControl> FakeForm(const std::string& bytes) {
  using K = TDsFormControl;
  if (bytes != "FORM1") return {};
  return {
      {K::TabSheet, "tsMain", "Main", {}, 0},
      {K::Label, "lblHost", "Host", {}, 0},
      {K::CheckBox, "chFast", "Fast", {}, 0},
      {K::CheckBox, "chEmpty", "", {}, 0},
      {K::ComboBox, "cbMode", "", {"Fast", ""}, 0},
      {K::RadioGroup, "rgKind", "Kind", {"One", "Two"}, 0},
      {K::RadioGroup, "rgFixed", "Fixed", {"A", "B"}, 1},
      {K::Label, "lblTagged", "Tagged", {}, 1},
      {K::ComboBox, kControlNotTranslated, "", {"Enter"}, 0},
      {K::Other, "edHost", "", {}, 0},
  };
}

forall::TDsFunc* AddFunc(TDsNode& p, const std::string& pasName, std::vector<std::pair<std::string, std::string>> captions) {
  p.Funcs().push_back(std::make_unique<forall::TDsFunc>());
  forall::TDsFunc* f = p.Funcs().back().get();
  f->SetPasName(pasName);
  for (auto& [language, text] : captions) {
    f->Languages().push_back(language);
    f->Captions().push_back(text);
  }
  return f;
}

// Two plug-ins (a Run level pattern with a form, a Middle level one with
// functions, a Sys level one) and a two-level actions tree.
struct Model {
  TDsStruct set;
  TDsAT root;
  TDsNode *ping, *calc, *copy;
  TDsAT *network, *mail;

  explicit Model(bool withTranslations) {
    root.SetName(kActionsTreeRootName);
    TDsRoot* net = set.NewPlugin();
    net->SetName("Net");
    ping = net->NewPattern();
    ping->SetName("Ping");
    ping->SetKind(dsRunLevel);
    ping->SetForm("FORM1");
    calc = net->NewPattern();
    calc->SetName("Calc");
    calc->SetKind(dsMiddleLevel);
    TDsRoot* files = set.NewPlugin();
    files->SetName("Files");
    copy = files->NewPattern();
    copy->SetName("Copy");
    network = root.NewChild();
    network->SetName("Network");
    mail = network->NewChild();
    mail->SetName("Mail");
    if (!withTranslations) {
      AddFunc(*calc, "Add(A, B: Integer): Integer", {{"", "Adds"}});
      AddFunc(*calc, "Sub", {});
      AddFunc(*calc, "Mul", {{"", "Multiplies"}});
      AddFunc(*calc, "Div", {});
      return;
    }
    ping->Names().Add("German", "Anpingen");
    ping->Langs().SetText("German", "chFast", "Schnell");
    ping->Langs().SetText("German", "cbMode_Item0", "Eilig");
    ping->Langs().SetText("German", "rgKind_Item1", "Zwei");
    ping->Langs().SetText("German", "lblTagged", "Markiert");
    AddFunc(*calc, "Add(A, B: Integer): Integer", {{"", "Adds"}, {"German", "Addiert"}});
    AddFunc(*calc, "Sub", {{"German", "Zieht ab"}});
    AddFunc(*calc, "Mul", {{"", "Multiplies"}, {"German", ""}});
    AddFunc(*calc, "Div", {});
    network->Names().Add("English", "Network things");
    network->Names().Add("German", "Netzwerk");
  }
};

// Control classes under the names the translation files know.
class TranslationsTest : public TempDirTest {
 protected:
  std::string Lang() { return Path("Languages"); }
  static std::string Golden(const std::string& name) {
    return rtl::ReadFileBytes(std::string(CV_TEST_DIR) + "/golden/" + name);
  }
  std::string Written(const std::string& name) { return rtl::ReadFileBytes(Lang() + "/" + name); }
};

TEST_F(TranslationsTest, WrittenFilesMatchTheGoldenFiles) {
  Model m(true);
  TDsTranslationFiles files(m.set, m.root);
  files.SetFormControlReader(FakeForm);
  files.Save(Lang(), "");  // empty means English
  files.Save(Lang(), "German");
  EXPECT_EQ(Written("English_Plugins.plg"), Golden("English_Plugins.plg"));
  EXPECT_EQ(Written("German_Plugins.plg"), Golden("German_Plugins.plg"));
  // Without a form reader no caption is written, the rest is.
  TDsTranslationFiles plain(m.set, m.root);
  plain.Save(Lang(), "German");
  rtl::IniFile ini;
  ini.LoadFromFile(Lang() + "/German_Plugins.plg");
  EXPECT_FALSE(ini.ValueExists(u"Action_Ping", u"chFast"));
  EXPECT_EQ(ini.ReadString(u"Action_Ping", u"ActionName", u""), u"Anpingen");
}

TEST_F(TranslationsTest, BadLanguageNamesAreRefusedBeforeAnythingIsWritten) {
  Model m(true);
  TDsTranslationFiles files(m.set, m.root);
  for (const char* bad : {"../German", "a/b", "a\\b", ".."}) {
    SCOPED_TRACE(bad);
    std::string message;
    EXPECT_FALSE(CheckLanguageName(bad, message));
    EXPECT_FALSE(message.empty());
    EXPECT_THROW(files.Save(Lang(), bad), std::exception);
  }
  EXPECT_FALSE(fs::exists(Lang()));
}

TEST_F(TranslationsTest, StartUpMergeTakesOnlyWhatDiffersFromEnglish) {
  {
    Model source(true);
    TDsTranslationFiles files(source.set, source.root);
    files.SetFormControlReader(FakeForm);
    files.Save(Lang(), "English");
    files.Save(Lang(), "German");
  }
  // A German name equal to the English one is no translation; a second file
  // for German (another file name) adds only what the first lacks.
  std::ofstream(Lang() + "/_PluginsGerman.plg") << "[Action_Copy]\nActionName=Copy\n[Action_Ping]\nActionName=Pingen\n"
                                                   "lblHost=Rechner\n[ActionTree]\nMail=Post\n";
  std::ofstream(Lang() + "/english_Plugins.plg") << "[Action_Copy]\nActionName=Kopie\n";
  Model m(false);
  MergeAllTranslationFiles(m.set, m.root, Lang());

  EXPECT_EQ(m.ping->Names().NameIn("German"), "Anpingen");
  EXPECT_EQ(m.ping->Names().Count(), 1);
  EXPECT_EQ(m.copy->Names().Count(), 0);  // "Copy" equals English; the lower-case english file is skipped
  EXPECT_EQ(m.ping->Langs().GetText("German", "chFast"), "Schnell");
  EXPECT_EQ(m.ping->Langs().GetText("German", "rgKind_Item1"), "Zwei");
  EXPECT_EQ(m.ping->Langs().GetText("German", "lblHost"), "Rechner");  // from the second file
  EXPECT_EQ(m.ping->Langs().GetText("German", "rgKind"), "");         // equal to English: not taken
  EXPECT_EQ(m.ping->Langs().GetText("German", "lblTagged"), "");     // never written
  EXPECT_EQ(m.network->Names().NameIn("German"), "Netzwerk");
  EXPECT_EQ(m.mail->Names().NameIn("German"), "Post");
  // Function descriptions come back through the catalogue's reader.
  const forall::TDsFunc& sub = *m.calc->Funcs()[1];
  auto german = std::find(sub.Languages().begin(), sub.Languages().end(), "German");
  ASSERT_NE(german, sub.Languages().end());
  EXPECT_EQ(sub.Captions()[size_t(german - sub.Languages().begin())], "Zieht ab");
}

TEST_F(TranslationsTest, LanguageOfAFileName) {
  struct Case {
    const char* file;
    const char* language;
  } cases[] = {{"German_Plugins.plg", "German"}, {"_PluginsGerman.plg", "German"}, {"Odd.plg", "Odd"}};
  for (const Case& c : cases) EXPECT_EQ(LanguageOfPluginFile(c.file), c.language) << c.file;
}

TEST_F(TranslationsTest, LoadFromFileStoresUnderTheFilesOwnLanguage) {
  {
    Model source(true);
    TDsTranslationFiles files(source.set, source.root);
    files.SetFormControlReader(FakeForm);
    files.Save(Lang(), "German");
  }
  // The file says Deutsch: its texts go under Deutsch, items keep their own texts.
  std::string text = rtl::ReadFileBytes(Lang() + "/German_Plugins.plg");
  text.replace(text.find("Language=German"), 15, "Language=Deutsch");
  rtl::WriteFileAtomic(Lang() + "/German_Plugins.plg", text);

  Model m(false);
  TDsTranslationFiles files(m.set, m.root);
  files.SetFormControlReader(FakeForm);
  EXPECT_FALSE(files.Load(Lang(), "French"));
  EXPECT_FALSE(m.ping->Modified());
  ASSERT_TRUE(files.Load(Lang(), "German"));
  EXPECT_EQ(m.ping->Names().NameIn("Deutsch"), "Anpingen");
  EXPECT_EQ(m.ping->Names().NameIn("German"), "");
  EXPECT_EQ(m.ping->Langs().GetText("Deutsch", "rgKind_Item0"), "One");
  EXPECT_EQ(m.ping->Langs().GetText("Deutsch", "rgKind_Item1"), "Zwei");
  EXPECT_EQ(m.ping->Langs().GetText("Deutsch", "rgFixed_Item0"), "");  // not in the file
  EXPECT_EQ(m.calc->Funcs()[0]->Captions().back(), "Addiert");
  EXPECT_EQ(m.calc->Funcs()[0]->Captions().front(), "Adds");  // English kept
  EXPECT_EQ(m.network->Names().NameIn("Deutsch"), "Netzwerk");
  EXPECT_EQ(m.mail->Names().Count(), 0);  // "Mail" equals the name
  EXPECT_TRUE(m.ping->Modified());
  EXPECT_TRUE(m.copy->Modified());
  EXPECT_TRUE(m.mail->Modified());
}

TEST_F(TranslationsTest, AFileWithoutLanguageKeepsTheChosenOne) {
  fs::create_directories(Lang());
  std::ofstream(Lang() + "/German_Plugins.plg") << "[Action_Calc]\nFunc_Add=Addiert\n";
  Model m(false);
  TDsTranslationFiles files(m.set, m.root);
  ASSERT_TRUE(files.Load(Lang(), "German"));
  const forall::TDsFunc& add = *m.calc->Funcs()[0];
  ASSERT_EQ(add.Languages().size(), 2u);
  EXPECT_EQ(add.Captions()[0], "Adds");  // the English description is not replaced
  EXPECT_EQ(add.Languages()[1], "German");
  EXPECT_EQ(add.Captions()[1], "Addiert");
}

TEST_F(TranslationsTest, UserInterfaceLanguageFiles) {
  fs::create_directories(Lang());
  std::ofstream(Lang() + "/English.lng") << "[Translation]\n10=Open\n11=Close\n[Info]\nLanguage=English\n";
  std::ofstream(Lang() + "/German.lng") << "[Translation]\n11=Schliessen\n";
  std::ofstream(Lang() + "/Czech.lng") << "";
  TDsUiLanguages ui(Lang());
  ui.FillLanguageList();
  EXPECT_EQ(ui.Languages(), (std::vector<std::string>{"Czech", "German"}));
  ui.LoadEnglishTranslation();
  ASSERT_EQ(ui.Rows().size(), 2u);
  EXPECT_EQ(ui.Rows()[0].key, "10");
  EXPECT_EQ(ui.Rows()[0].english, "Open");
  EXPECT_THROW(ui.SetTranslation(0, "x"), std::exception);  // no language chosen

  ui.SetCurrent("German");
  EXPECT_EQ(ui.Rows()[1].translation, "Schliessen");
  ui.SetTranslation(0, "Oeffnen");
  rtl::IniFile ini;
  ini.LoadFromFile(Lang() + "/German.lng");
  EXPECT_EQ(ini.ReadString(u"Translation", u"10", u""), u"Oeffnen");
  ui.SetCurrent("Klingon");  // not listed: no language, translations emptied
  EXPECT_EQ(ui.Current(), "");
  EXPECT_EQ(ui.Rows()[1].translation, "");

  std::string message;
  EXPECT_TRUE(ui.NewLanguage("French", message));
  EXPECT_TRUE(fs::exists(Lang() + "/French.lng"));
  EXPECT_TRUE(ui.IsListed("French"));
  for (const char* bad : {"", "German", "English", "../evil", "a/b"}) {
    EXPECT_FALSE(ui.NewLanguage(bad, message)) << bad;
    EXPECT_FALSE(message.empty());
  }
  EXPECT_FALSE(fs::exists(Path("evil.lng")));
}

TEST_F(TranslationsTest, PatternLanguagesPageRows) {
  Model m(true);
  std::vector<TDsCaptionRow> rows = PatternCaptionRows(FakeForm("FORM1"), m.ping->Langs(), "German");
  std::vector<TDsCaptionRow> expected = {
      {"tsMain", "Main", ""},         {"lblHost", "Host", ""},        {"chFast", "Fast", "Schnell"},
      {"cbMode_Item0", "Fast", "Eilig"}, {"rgKind", "Kind", ""},       {"rgKind_Item0", "One", ""},
      {"rgKind_Item1", "Two", "Zwei"}, {"rgFixed", "Fixed", ""},       {"rgFixed_Item0", "A", ""},
      {"rgFixed_Item1", "B", ""},      {"lblTagged", "Tagged", "Markiert"}, {"cbEngKeyNames_Item0", "Enter", ""},
  };
  EXPECT_EQ(rows, expected);
  SetPatternCaption(m.ping->Langs(), "German", "pnl.lblHost", "Rechner");
  EXPECT_EQ(m.ping->Langs().GetText("German", "pnl_lblHost"), "Rechner");
  SetPatternCaption(m.ping->Langs(), "German", "chFast", "Flink");
  EXPECT_EQ(m.ping->Langs().GetText("German", "chFast"), "Flink");
}

TEST_F(TranslationsTest, SaveAllReadsEachFormOnceForEveryLanguage) {
  Model m(true);
  int reads = 0;
  TDsTranslationFiles files(m.set, m.root);
  files.SetFormControlReader([&](const std::string& bytes) {
    ++reads;
    return FakeForm(bytes);
  });
  files.SaveAll(Lang(), {"German"});
  EXPECT_EQ(Written("English_Plugins.plg"), Golden("English_Plugins.plg"));
  EXPECT_EQ(Written("German_Plugins.plg"), Golden("German_Plugins.plg"));
  EXPECT_EQ(reads, 1);
  // A later save reads the form again: the model may have changed since.
  files.Save(Lang(), "German");
  EXPECT_EQ(reads, 2);
}

TEST_F(TranslationsTest, CaptionsComeFromTheFormStream) {
  // The pack's controls as designed forms hold them: the combo and radio
  // group keep their items as wide strings.
  controls::RegisterControlClasses();
  controls::TPanel work(nullptr);
  auto add = [&](auto* c, controls::TWinControl* parent, const char16_t* name) {
    c->SetName(name);
    c->SetParent(parent);
    return c;
  };
  auto* group = add(new controls::TPanel(&work), &work, u"pnlGroup");
  add(new controls::TElCheckBox(&work), group, u"chFast")->SetCaption(u"Fast");
  auto* combo = add(new controls::TElComboBox(&work), &work, u"cbMode");
  combo->Items()->Add(u"Quick");
  combo->Items()->Add(u"Slow");
  auto* radio = add(new controls::TElRadioGroup(&work), &work, u"rgKind");
  radio->SetCaption(u"Kind");
  radio->Items()->Add(u"One");
  radio->SetTag(1);
  std::string form = GetFormData(work);

  std::vector<TDsFormControl> read = FormStreamControlReader("TPanel")(form);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].kind, TDsFormControl::Other);
  EXPECT_EQ(read[1].kind, TDsFormControl::CheckBox);
  EXPECT_EQ(read[1].name, "chFast");
  EXPECT_EQ(read[1].caption, "Fast");
  EXPECT_EQ(read[2].kind, TDsFormControl::ComboBox);
  EXPECT_EQ(read[2].items, (std::vector<std::string>{"Quick", "Slow"}));
  EXPECT_EQ(read[3].kind, TDsFormControl::RadioGroup);
  EXPECT_EQ(read[3].items, (std::vector<std::string>{"One"}));
  EXPECT_EQ(read[3].tag, 1);

  Model m(false);
  m.ping->SetForm(form);
  TDsTranslationFiles files(m.set, m.root);
  files.SetFormControlReader(FormStreamControlReader("TPanel"));
  files.Save(Lang(), "English");
  rtl::IniFile ini;
  ini.LoadFromFile(Lang() + "/English_Plugins.plg");
  EXPECT_EQ(ini.ReadString(u"Action_Ping", u"chFast", u"-"), u"Fast");
  EXPECT_EQ(ini.ReadString(u"Action_Ping", u"cbMode_Item1", u"-"), u"Slow");
  EXPECT_EQ(ini.ReadString(u"Action_Ping", u"rgKind", u"-"), u"Kind");
  EXPECT_EQ(ini.ReadString(u"Action_Ping", u"rgKind_Item0", u"-"), u"-");  // Tag 1 keeps the items out

  // Without the control classes nothing is written rather than a file without captions.
  TDsTranslationFiles unknown(m.set, m.root);
  unknown.SetFormControlReader(FormStreamControlReader("TNoSuchPanel"));
  fs::remove(Lang() + "/English_Plugins.plg");
  EXPECT_THROW(unknown.Save(Lang(), "English"), std::exception);
  EXPECT_FALSE(fs::exists(Lang() + "/English_Plugins.plg"));
}

}  // namespace
