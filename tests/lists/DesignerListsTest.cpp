// Check: the designer's form-script lists: the order of each list's present entries, a form-script engine built from
// them whose scripts see the Windows type names with their signedness, the format constants fixed at compile time, and
// the pack's controls declared and bound twice (plug-in and list) without harm.
#include "lists/DesignerLists.h"

#include "controls/ElEdits.h"
#include "rtl/SysUtils.h"
#include "script/DllCall.h"
#include "script/StdImport.h"
#include "scriptimport/uPSI_ElEdits.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script;
using Names = std::vector<std::string>;

// Each list is compared in full as a vector, element by element, so an entry added, dropped or
// moved fails the test even when the set of names is unchanged.
TEST(DesignerLists, PresentEntriesKeepTheirOrder) {
  // Positions here are relied on by the next test: index 0 is TIFPS3DllPlugin, 1 is TIFPS3CE_Std
  // and 10 is TPSImport_ElEdits, counting from zero over these 39 names.
  EXPECT_EQ(lists::DesignerPluginNames(), (Names{"TIFPS3DllPlugin",
                                                 "TIFPS3CE_Std",
                                                 "TIFPS3CE_Controls",
                                                 "TIFPS3CE_DateUtils",
                                                 "TIFPS3CE_StdCtrls",
                                                 "TIFPS3CE_Forms",
                                                 "TPSCE_Dialogs",
                                                 "TPSImport_LMDUnicodeStrings",
                                                 "TPSImport_LMDTypes",
                                                 "TPSImport_ElXPThemedControl",
                                                 "TPSImport_ElEdits",
                                                 "TPSImport_ElSpin",
                                                 "TPSImport_ElPgCtl",
                                                 "TPSImport_LMDHTMLUnit",
                                                 "TPSImport_ElBtnCtl",
                                                 "TPSImport_ElPopBtn",
                                                 "TPSImport_ElCheckCtl",
                                                 "TPSImport_ElCLabel",
                                                 "TPSImport_ElLabel",
                                                 "TPSImport_ElBtnEdit",
                                                 "TPSImport_ElCombos",
                                                 "TPSImport_ElGroupBox",
                                                 "TPSImport_ElCheckItemGrp",
                                                 "TPSImport_MyTntDialogs",
                                                 "TPSCE_AdRas",
                                                 "TPSCE_blcksock",
                                                 "TPSCE_mimepart",
                                                 "TPSCE_mimemess",
                                                 "TPSCE_smtpsend",
                                                 "TPSCE_pop3send",
                                                 "TPSCE_pingsend",
                                                 "TPSCE_httpsend",
                                                 "TPSImport_ftpsend",
                                                 "TPSCE_MacroMagic",
                                                 "TPSCE_SyncComp",
                                                 "TPSCE_MyZipper",
                                                 "TPSCE_IniFiles",
                                                 "TPSCE_Registry",
                                                 "TPSImport_XmlStr"}));
  // The compile-side steps, 22 names, in the order the list gives them; DeclareImport_wintypes
  // comes first and DeclareImport_sysutilsdt last.
  EXPECT_EQ(lists::DsnCompImportNames(), (Names{"DeclareImport_wintypes",
                                                "DeclareImport_ExtCtrls",
                                                "DeclareImport_SelectDir",
                                                "DeclareImport_LMDUnicodeStrings",
                                                "DeclareImport_LMDTypes",
                                                "DeclareImport_LMDHTMLUnit",
                                                "DeclareImport_ElXPThemedControl",
                                                "DeclareImport_ElEdits",
                                                "DeclareImport_ElBtnCtl",
                                                "DeclareImport_ElPopBtn",
                                                "DeclareImport_ElCheckCtl",
                                                "DeclareImport_ElCLabel",
                                                "DeclareImport_ElLabel",
                                                "DeclareImport_ElBtnEdit",
                                                "DeclareImport_ElCombos",
                                                "DeclareImport_ElGroupBox",
                                                "DeclareImport_ElCheckItemGrp",
                                                "DeclareImport_MyTntDialogs",
                                                "RegisterRuntimeFunctionPrototypes",
                                                "RegisterDesignFunctionPrototypes",
                                                "DeclareDateTimeRoutines",
                                                "DeclareImport_sysutilsdt"}));
  // The execution-side bind steps, 26 names, laid out two per row; reading order is left to right,
  // then down.
  EXPECT_EQ(lists::DsnExecImportNames(), (Names{"BindImport_ExtCtrls",          "BindImport_Dialogs",
                                                "BindImport_SelectDir",         "BindDllRuntime",
                                                "ConnectClassImporter",         "RegisterRuntimeFunctions",
                                                "RegisterDesignFunctions",      "BindDateTimeRoutines",
                                                "BindImport_LMDUnicodeStrings", "BindImport_ElXPThemedControl",
                                                "BindImport_ElEdits",           "BindImport_ElSpin",
                                                "BindImport_ElPgCtl",           "BindImport_ElBtnCtl",
                                                "BindImport_ElPopBtn",          "BindImport_ElCheckCtl",
                                                "BindImport_ElCLabel",          "BindImport_ElLabel",
                                                "BindImport_ElBtnEdit",         "BindImport_ElCombos",
                                                "BindImport_ElGroupBox",        "BindImport_ElCheckItemGrp",
                                                "BindImport_IniFiles",          "BindImport_Registry",
                                                "BindImport_MyTntDialogs",      "BindImport_XmlStr"}));
}

// Filling the same engine twice must leave the owner with one plugin per list name (39), not 78:
// the second AddDesignerPlugins call must not create a second set behind the first.
TEST(DesignerLists, PluginsAreCreatedInListOrderAndRefilledWithoutPilingUp) {
  Engine engine;
  lists::OwnedPlugins owner;
  lists::AddDesignerPlugins(engine, owner);
  // One plugin per name, none skipped and none doubled.
  ASSERT_EQ(engine.Plugins.size(), lists::DesignerPluginNames().size());
  // Spot checks of list order: the dynamic types at indexes 0, 1 and 10 must match the names at
  // those positions in DesignerPluginNames.
  EXPECT_NE(dynamic_cast<TPSDllPlugin*>(engine.Plugins[0]), nullptr);
  EXPECT_NE(dynamic_cast<TIFPS3CE_Std*>(engine.Plugins[1]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_ElEdits*>(engine.Plugins[10]), nullptr);
  // Only the engine's pointers are dropped; the owner still holds the plugins made by the first
  // call.
  engine.Plugins.clear();
  lists::AddDesignerPlugins(engine, owner);
  // The count is taken after the refill, so a second call that created new plugins instead of
  // reusing the owned ones would show here.
  EXPECT_EQ(owner.OwnedCount(), lists::DesignerPluginNames().size());
}

namespace {

// A script engine set up as the designer's form scripts see it, plus a Form routine that hands
// scripts this fixture's component, so tests can place host controls where scripts find them.
struct FormEngine : ScriptFixture {
  lists::OwnedPlugins owner;
  // Has no owner of its own; controls a test creates with it as owner are found by name through
  // Form.FindComponent.
  classes::TComponent form{nullptr};

  void SetUp() override {
    lists::AddDesignerPlugins(engine, owner);
    engine.OnCompImport = [](Engine& e) { lists::DsnCompImport(e); };
    engine.OnExecImport = [](Engine& e) { lists::DsnExecImport(nullptr, e, e.ClassImporter()); };
    // Captures this: Form returns the handle value of this fixture's form as an integer, and
    // scripts receive it typed as TComponent.
    engine.OnCompile = [this](Engine& e) {
      DeclareLog(e);
      e.DeclareAndBind("function Form: TComponent;",
                       [this](NativeCall& c) { c.RetI(int64_t(form.ObjectHandle().Value())); });
    };
  }
};

}  // namespace

// H := -1 reads back as -1, so HWND is signed. D holds 4294967295, so DWord is unsigned. T := D
// and U := T - 1 give 4294967294, so THandle and UINT carry the full unsigned value without
// wrapping. B := H < 0 stores a comparison result in BOOL.
TEST_F(FormEngine, WindowsTypesKeepTheirSignednessAndBoolIsBoolean) {
  ASSERT_TRUE(Run(R"(
var H: HWND; D: DWord; T: THandle; U: UINT; B: BOOL;
begin
  H := -1; D := 4294967295; T := D; U := T - 1; B := H < 0;
  Log(IntToStr(H) + ' ' + IntToStr(D) + ' ' + IntToStr(U));
  if B then Log('bool');
end.)"));
  // The second check shows BOOL takes a Boolean but refuses the integer 1.
  EXPECT_EQ(log, (Names{"-1 4294967295 4294967294", "bool"}));
  // BOOL is not a number type.
  EXPECT_NE(CompileErrors("var B: BOOL; begin B := 1; end."), "");
}

// The global format settings are changed for the compile only and restored before execution. The
// expected log mixes the changed values with the saved ones, so it matches only if the constants
// took their values when the script was compiled.
TEST_F(FormEngine, FormatConstantsAreFixedWhenTheScriptIsCompiled) {
  // Restored after the compile; the fields not changed here also supply the expected text.
  rtl::TFormatSettings saved = rtl::FormatSettings;
  rtl::FormatSettings.DateSeparator = u'/';
  rtl::FormatSettings.ShortDateFormat = u"dd/mm/yyyy";
  rtl::FormatSettings.TimePMString = u"nachm.";
  bool compiled = Compile(
      "begin Log(DateSeparator + ShortDateFormat + '|' + LongDateFormat + '|' + TimeSeparator + TimeAMString + "
      "TimePMString + '|' + ShortTimeFormat + '|' + LongTimeFormat); end.");
  // Restoring before the ASSERTs keeps a failed compile, which returns early, from leaving changed
  // settings for later tests.
  rtl::FormatSettings = saved;
  ASSERT_TRUE(compiled) << Messages();
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  // Example: DateSeparator '/' followed by 'dd/mm/yyyy' gives "/dd/mm/yyyy". TimeSeparator is a
  // single wide character, so it is wrapped in a one-character string before conversion.
  const std::string want = "/dd/mm/yyyy|" + rtl::WideToAnsi(saved.LongDateFormat) + "|" +
                           rtl::WideToAnsi(std::u16string(1, saved.TimeSeparator)) +
                           rtl::WideToAnsi(saved.TimeAMString) + "nachm.|" + rtl::WideToAnsi(saved.ShortTimeFormat) +
                           "|" + rtl::WideToAnsi(saved.LongTimeFormat);
  EXPECT_EQ(log, (Names{want}));
}

// The control is declared both by its plug-in and by the list; the script finds it, casts it and
// writes its Text. The same line also calls a date routine and a wide-string routine from the
// designer lists.
TEST_F(FormEngine, PackControlsDeclaredByPluginAndListWork) {
  // Created with form as its owner and given a name, so Form.FindComponent('edName') in the script
  // reaches it.
  auto* edit = new controls::TElEdit(&form);
  edit->SetName(u"edName");
  ASSERT_TRUE(Run(R"(
var E: TElEdit;
begin
  E := TElEdit(Form.FindComponent('edName'));
  E.Text := 'set by script';
  Log(E.Text + ' ' + IntToStr(DayOfWeek(EncodeDate(2024, 2, 29))) + ' ' + WideCopy('library', 1, 3));
end.)"));
  // The host-side control holds the script's text, so the property write reached the real object.
  EXPECT_EQ(edit->Text(), u"set by script");
  // 29 February 2024 was a Thursday, which is 5 when Sunday counts as 1. WideCopy('library', 1, 3)
  // gives 'lib'.
  EXPECT_EQ(log, (Names{"set by script 5 lib"}));
}

// Members of the pack's units that name the menu-handle and help-context
// types reach form scripts once the class library's imports declare them.
TEST_F(FormEngine, MenuHandlesAndHelpContextsReachFormScripts) {
  // GetMenuHandle of a nil menu logs 0, and HelpContext reads back the 42 just written.
  ASSERT_TRUE(Run(R"(
var M: TPopupMenu; D: TOpenDialog;
begin
  M := nil;
  Log(IntToStr(GetMenuHandle(M)));
  D := TOpenDialog.Create(nil);
  D.HelpContext := 42;
  Log(IntToStr(D.HelpContext));
  D.Free;
end.)")) << Messages();
  EXPECT_EQ(log, (Names{"0", "42"}));
  // A passing run is not enough: no declaration failure may mention either member.
  for (const std::string& f : engine.DeclareFailures()) {
    EXPECT_EQ(f.find("GetMenuHandle"), std::string::npos) << f;
    EXPECT_EQ(f.find("HelpContext"), std::string::npos) << f;
  }
}

// Form scripts reach the ini-file and registry classes through both
// plug-ins, ReadString on a memory ini file included.
TEST_F(FormEngine, IniFileAndRegistryClassesReachFormScripts) {
  // The memory ini file is filled from a string list holding a [Form] section with
  // Caption=Settings. ReadInteger of the missing key returns its default, 3. A nil TRegIniFile is
  // reached through TObject, and is TRegistry is false for it.
  ASSERT_TRUE(Run(R"(
var M: TMemIniFile; L: TStringList; R: TRegIniFile; O: TObject;
begin
  M := TMemIniFile.Create('');
  L := TStringList.Create;
  L.Text := '[Form]'#13#10'Caption=Settings';
  M.SetStrings(L);
  Log(M.ReadString('Form', 'Caption', '') + '|' + IntToStr(M.ReadInteger('Form', 'Missing', 3)));
  R := nil;
  O := R;
  if not (O is TRegistry) then Log('nil is no registry');
  L.Free; M.Free;
end.)")) << Messages();
  // "Settings|3" comes from the two reads; the second line shows nil failed the is test.
  EXPECT_EQ(log, (Names{"Settings|3", "nil is no registry"}));
}

// Form scripts reach the archive object through its plug-in, Extract (whose
// list type comes from the wide-strings unit) included.
TEST_F(FormEngine, ArchiveObjectReachesFormScripts) {
  // Save to a folder that does not exist sits outside the try, while Extract from a missing path
  // is inside it. The log expects only Extract's failure to be caught.
  ASSERT_TRUE(Run(R"(
var Z: TZipper; L: TLMDWideStringList;
begin
  Z := TZipper.Create;
  Z.Filename := '/nonexistent-folder/a.zip';
  Z.CompressionLevel := 2;
  Z.StoreOptions := [soStripPath];
  Z.Save;
  L := TLMDWideStringList.Create;
  try
    Z.Extract('/proc/no/such', L);
  except
    Log('extract failed');
  end;
  if Z.StoreOptions = [soStripPath] then Log(Z.Filename + '|' + IntToStr(Z.CompressionLevel));
  L.Free; Z.Free;
end.)")) << Messages();
  // After both calls the filename, compression level and store options read back as set.
  EXPECT_EQ(log, (Names{"extract failed", "/nonexistent-folder/a.zip|2"}));
}
