// Check: a text literal means the same characters under every code page:
// psrun, run under UTF-8, Windows-1251 and Windows-1252, gives a task
// script's literals with character codes, their concatenations and the
// constants made of them the same characters, and the library routines
// that take them as 8-bit text (TranslitRus2Lat, WriteTextLog in ANSI
// mode) get them in the code page, as far as it holds them. HTML2Text
// leaves out a character the code page cannot hold.
#include "Psrun.h"
#include "TaskEngineFixture.h"

#include "rtl/AtomicFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A wide text's characters as numbers, which read the same whatever the
// code page of psrun's output. The scripts' source text is ASCII, so it
// reads the same in each code page too.
const char* kCodes = R"(
function Codes(const W: WideString): string;
var i: Integer;
begin
  Result := '';
  for i := 1 to Length(W) do Result := Result + ' ' + IntToHex(Ord(W[i]), 4);
end;
)";

const char* kLiterals = R"(
const Pike = #$0429#$0443#$043A#$0430;
  Tail = Pike + ' ab';

var S: string; W: WideString; C: WideChar;
begin
  W := #$0429'x'#$E9;
  Writeln('literal' + Codes(W));
  W := #$0429#$0443 + 'ab' + #$4E2D;
  Writeln('concatenation' + Codes(W));
  Writeln('constant' + Codes(Tail));
  C := #$0429;
  Writeln('character' + Codes(C));
  Writeln('length ' + IntToStr(Length(Pike + 'ab')));
  Writeln('translit ' + TranslitRus2Lat(#$0429#$0443#$043A#$0430 + ' ab'));
  Writeln('translit ' + TranslitRus2Lat(Tail));
  S := Pike;
  Writeln('narrow' + Codes(S));
  if WriteTextLog(LogName, #$0429'a', False, True, False, 0, False) then Writeln('logged');
end.)";

struct CodePageCase {
  const char* codePage;
  const char* translit;  // TranslitRus2Lat of the pike and ' ab'
  const char* narrow;    // the pike through an 8-bit variable and back
  std::string logged;    // the bytes WriteTextLog wrote for #$0429'a'
};

}  // namespace

using CodePageLiterals = TaskEngineWithFolder;

TEST_F(CodePageLiterals, MeanTheSameCharactersUnderEveryCodePage) {
  const CodePageCase cases[] = {
      {"UTF-8", "Shchuka ab", " 0429 0443 043A 0430", "\xD0\xA9" "a"},
      {"CP1251", "Shchuka ab", " 0429 0443 043A 0430", "\xD9" "a"},
      // Windows-1252 has no Cyrillic: the 8-bit text holds "?" for each.
      {"CP1252", "???? ab", " 003F 003F 003F 003F", "?a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    const std::string log = Path(std::string("log-") + c.codePage + ".txt");
    std::ofstream(Path("literals.pas")) << "const LogName = '" << log << "';\n" << kCodes << kLiterals;
    std::string out;
    ASSERT_TRUE(RunPsrun(Path("literals.pas"), out, {.env = {{"CORVANTA_CODEPAGE", c.codePage}}})) << out;
    const std::string translit = std::string("translit ") + c.translit;
    EXPECT_EQ(out, "literal 0429 0078 00E9\n"
                   "concatenation 0429 0443 0061 0062 4E2D\n"
                   "constant 0429 0443 043A 0430 0020 0061 0062\n"
                   "character 0429\n"
                   "length 6\n" +
                       translit + "\n" + translit + "\nnarrow" + c.narrow + "\nlogged\n");
    EXPECT_EQ(rtl::ReadFileBytes(log), c.logged);
  }
}

TEST_F(CodePageLiterals, Html2TextLeavesOutWhatTheCodePageCannotHold) {
  std::ofstream(Path("html.pas")) << kCodes << R"(
begin
  Writeln('text' + Codes(HTML2Text('<p>a'#$0429'b'#$E9'c &copy;</p>')));
end.)";
  const struct {
    const char* codePage;
    const char* codes;
  } cases[] = {
      {"UTF-8", "text 0061 0429 0062 00E9 0063 0020 00A9 000D 000A"},
      {"CP1251", "text 0061 0429 0062 0063 0020 00A9 000D 000A"},  // no U+00E9 in Windows-1251
      {"CP1252", "text 0061 0062 00E9 0063 0020 00A9 000D 000A"},  // no Cyrillic in Windows-1252
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::string out;
    ASSERT_TRUE(RunPsrun(Path("html.pas"), out, {.env = {{"CORVANTA_CODEPAGE", c.codePage}}})) << out;
    EXPECT_EQ(out, std::string(c.codes) + "\n");
  }
}
