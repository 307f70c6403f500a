// Check: the text routines reach task scripts through the task lists and
// form scripts through the designer's lists, TMimeChar included, and the
// library's Abs, Random and Frac take over the engine's own routines of
// those names in both.
#include "lists/DesignerLists.h"

#include "rtl/AtomicFile.h"
#include "scriptlib/mime/MimeCharsets.h"

#include "ScopedEnv.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace script;
using Names = std::vector<std::string>;

namespace {

// Builds a form-script engine the way the designer does: designer plug-ins, DsnCompImport and
// DsnExecImport, with Log declared on each compile.
struct TextFormEngine : ScriptFixture {
  lists::OwnedPlugins owner;
  void SetUp() override {
    lists::AddDesignerPlugins(engine, owner);
    engine.OnCompImport = [](Engine& e) { lists::DsnCompImport(e); };
    engine.OnExecImport = [](Engine& e) { lists::DsnExecImport(nullptr, e, e.ClassImporter()); };
    engine.OnCompile = [this](Engine& e) { DeclareLog(e); };
  }
};

// The library's Abs, Random and Frac rather than the engine's: Abs takes
// and gives a Double, Random stays below its range.
const char* kIntrinsicsScript = R"(
var i: Integer; d: Double; inRange: Boolean;
begin
  d := Abs(-2.5) + Frac(-1.75);
  Log(FloatToStr(d));
  inRange := True;
  for i := 1 to 200 do
    if (Random(3) < 0) or (Random(3) > 2) then inRange := False;
  if inRange then Log('in range');
  Log(FloatToStr(SimpleRoundTo(1234, 2)) + ' ' + IntToStr(WideLength(WideTrim(#9' x '))));
end.)";

}  // namespace

TEST_F(TaskEngine, TheLibrarysAbsRandomAndFracRunInTaskScripts) {
  // Abs(-2.5) + Frac(-1.75) = 2.5 + (-0.75) = 1.75, so Frac keeps the sign. SimpleRoundTo(1234, 2)
  // gives 1200. WideTrim strips the tab and spaces around 'x', leaving length 1.
  ASSERT_TRUE(Run(kIntrinsicsScript)) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"1.75", "in range", "1200 1"}));
  // Abs gives a Double now, as the library declares it.
  EXPECT_NE(CompileErrors("var i: Integer; begin i := Abs(-3); end."), "");
}

TEST_F(TextFormEngine, TheLibrarysAbsRandomAndFracRunInFormScripts) {
  // The form engine must give the same three lines, so the library's routines also win over the
  // engine's own in designer scripts.
  ASSERT_TRUE(Run(kIntrinsicsScript)) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"1.75", "in range", "1200 1"}));
}

TEST_F(TaskEngine, TaskScriptsCallTheTextRoutines) {
  // StringToInt('a1b2') keeps the digits, giving 12. ReplaceText2 with True replaces only
  // lowercase a ('bAb'), and with False it replaces all ('bbb'). The regular expression 'b+' finds
  // 'bb' at 2 in 'abbc'. ConvertToEng maps 'Eingabe' to the trimmed 'ENTER' and uppercases {tab}.
  // GetCPFromID('windows-1251') has the same ordinal as CP1251, 14. WriteStrToStream('xyz') leaves
  // a stream of size 3.
  std::string text = R"(
var ok: Boolean; s, m, p, l: WideString; n: Integer; dt: TDateTime; From, Eng: TLMDWideStringList;
  Ms: TMemoryStream; cs: TMimeChar;
begin
  Log(IntToStr(StringToInt('a1b2')) + ' ' + RightIntToStr('abc 123'));
  Log(ReplaceText2('aAa', 'a', 'b', True) + ' ' + ReplaceText2('aAa', 'a', 'b', False));
  if not SearchText('zz', 'abc', ';', False, False, '', False, False, 0, False, False, m, p, n, l) then
    Log(m + ' ' + p + ' ' + IntToStr(n));
  if SearchText('b+', 'abbc', ';', True, False, '', False, False, 0, False, True, m, p, n, l) then
    Log(m + ' ' + p + ' ' + IntToStr(n));
  if MyFormatDateTime('31.12.2023 23:59', 'dd.mm.yyyy', '.', 'hh:nn', ':', dt) then
    Log(FormatDateTime('yyyy-mm-dd hh:nn', dt) + ' week ' + IntToStr(WeekNumber(dt)));
  From := TLMDWideStringList.Create; Eng := TLMDWideStringList.Create;
  From.Add('EINGABE'); Eng.Add(' ENTER ');
  Log(ConvertToEng('a{Eingabe 2}{tab}', From, Eng));
  From.Free; Eng.Free;
  Log(TranslitRus2Lat('Щука 7'));
  cs := GetCPFromID('windows-1251');
  Log(IntToStr(Ord(cs)) + ' ' + IntToStr(Ord(CP1251)));
  Log(CharsetConversion(CharsetConversion('Щука', UTF_8, cs), CP1251, UTF_8));
  Log(CharsetConversionToWide(#$D9, CP1251));
  SetIdealCharset(KOI8_R);
  Ms := TMemoryStream.Create;
  WriteStrToStream(Ms, 'xyz');
  Log(IntToStr(Ms.Size));
  Ms.Free;
  Log(MyVarToStr(Null) + ' ' + MyVarToStr(12) + ' ' + DecimalSeparator + ' ' + WideUpperCase('ä'));
  if ObjectToInteger(nil) = 0 then Log('nil is 0');
  if SysErrorMessage(2) <> '' then Log('described');
  if WriteTextLog(LogFile, 'one', False, False, True, 1, True) then
    Log(ReplaceText2InFile('one', 'two', True, LogFile, True, 1, True, ok));
  if ok then Log('replaced');
  if not Text2Clipboard('x') and (Clipboard2Text = '') then Log('no display');
end.)";
  const std::string logFile = ::testing::TempDir() + "cv_text_script_" + std::to_string(::getpid()) + ".txt";
  // LogFile appears twice in the text. Each find returns the first token still left, so two
  // replaces turn both into the quoted path.
  text.replace(text.find("LogFile"), 7, "'" + logFile + "'");
  text.replace(text.find("LogFile"), 7, "'" + logFile + "'");
  // With DISPLAY unset, Text2Clipboard fails and Clipboard2Text is empty, which gives 'no
  // display'.
  ScopedEnv noDisplay("DISPLAY", nullptr);
  ASSERT_TRUE(Compile(text)) << Messages();
  const std::string image = engine.Image();
  ASSERT_TRUE(engine.LoadImage(image)) << engine.ImageError();
  EXPECT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  // The file is read before it is removed. It must hold the UTF-8 byte order mark and then 'two'
  // with CRLF, because ReplaceText2InFile rewrote the 'one' that WriteTextLog had written.
  std::string written = rtl::ReadFileBytes(logFile);
  std::remove(logFile.c_str());
  EXPECT_EQ(written, "\xEF\xBB\xBFtwo\r\n");
  EXPECT_EQ(log, (Names{"12 123", "bAb bbb", "zz 0 1", "bb 2 1", "2023-12-31 23:59 week 52", "a{ENTER 2}{TAB}",
                        "Shchuka 7", "14 14", "Щука", "Щ", "3", "Null 12 . Ä", "nil is 0", "described",
                        "two\r\n", "replaced", "no display"}));
  // SetIdealCharset(KOI8_R), called inside the script, stays visible from C++ after the run.
  EXPECT_TRUE(scriptlib::IsIdealCharset(scriptlib::TMimeChar::KOI8_R));
}
