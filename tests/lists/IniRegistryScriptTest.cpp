// Check: task scripts use the ini-file classes (a TIniFile writes through to
// its file at once, a TMemIniFile only on UpdateFile, typed values read back
// as written, a file that cannot be written is an error and loses nothing)
// and the registry classes against a temporary hive (typed values, keys,
// moves and renames, the root key setter, the ini interface over keys), and
// the compiler knows each class's members and nothing more.
#include "platform/Registry.h"
#include "rtl/IniFile.h"
#include "rtl/Streams.h"

#include "ScopedEnv.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {

// Reads the file in binary mode so the bytes on disk, line ends included, can be compared exactly;
// a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture whose scripts see the two ini paths in the test's folder as the constants IniName and
// OtherName.
struct IniScript : TaskEngineWithFolder {
  // Scripts name the files through these constants.
  std::string Script(const std::string& body) const {
    // The constant line is put before the body, so each body starts with its own var section and
    // its script lines keep their relative order.
    return "const IniName = '" + Path("task.ini") + "'; OtherName = '" + Path("other.ini") + "';\n" + body;
  }
};

// Fixture that points the registry classes at a hive folder under the test's own folder for the
// length of each test.
struct RegistryScript : TaskEngineWithFolder {
  // Optional, so the variable can be set after the base SetUp, which gives Path its folder, and
  // undone before the base TearDown.
  std::optional<ScopedEnv> hives;
  void SetUp() override {
    TaskEngineWithFolder::SetUp();
    // While this variable is set, the keys the scripts create go to the registry folder inside the
    // test folder.
    hives.emplace("CORVANTA_REGISTRY_DIR", Path("registry"));
  }
  void TearDown() override {
    // Reset comes first, the reverse of SetUp's order, so the variable is restored before the base
    // fixture tears its folder down.
    hives.reset();
    TaskEngineWithFolder::TearDown();
  }
};

}  // namespace

TEST_F(IniScript, IniFileWritesThroughAndReadsTypedValues) {
  // Again is opened only after all the writes, so each of its reads shows that the write went to
  // the file at once; 'main' and 'NAME' show that section and key names match without regard to
  // case.
  ASSERT_TRUE(Run(Script(R"(
var Ini, Again: TIniFile; L: TStringList; D: TDateTime;
begin
  Ini := TIniFile.Create(IniName);
  Log(Ini.FileName);
  Ini.WriteString('Main', 'Name', 'Backup job');
  Ini.WriteInteger('Main', 'Count', -42);
  Ini.WriteBool('Main', 'On', True);
  Ini.WriteFloat('Main', 'Ratio', 2.5);
  D := EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0);
  Ini.WriteDateTime('Times', 'Stamp', D);
  Ini.WriteDate('Times', 'Day', D);
  Ini.WriteTime('Times', 'Hour', D);
  // Another object on the same file sees every write at once.
  Again := TIniFile.Create(IniName);
  Log(Again.ReadString('main', 'NAME', 'none') + '|' + IntToStr(Again.ReadInteger('Main', 'Count', 0)));
  if Again.ReadBool('Main', 'On', False) then Log('on');
  Log(FloatToStr(Again.ReadFloat('Main', 'Ratio', 0)));
  Log(FormatDateTime('yyyy-mm-dd hh:nn:ss', Again.ReadDateTime('Times', 'Stamp', 0)));
  Log(FormatDateTime('yyyy-mm-dd', Again.ReadDate('Times', 'Day', 0)) + ' ' +
      FormatDateTime('hh:nn:ss', Again.ReadTime('Times', 'Hour', 0)));
  // Missing keys and texts of another type give the defaults.
  Log(Again.ReadString('Main', 'Missing', 'dflt') + '|' + IntToStr(Again.ReadInteger('Main', 'Name', 7)) + '|' +
      FloatToStr(Again.ReadFloat('Nowhere', 'x', 1.5)) + '|' + FloatToStr(Again.ReadDate('Main', 'Name', 3)));
  if Again.SectionExists('Times') and not Again.SectionExists('Nowhere') then Log('sections');
  if Again.ValueExists('Main', 'Count') and not Again.ValueExists('Main', 'Missing') then Log('values');
  L := TStringList.Create;
  Again.ReadSections(L);
  Log(L.CommaText);
  Again.ReadSection('Main', L);
  Log(L.CommaText);
  Ini.DeleteKey('Main', 'Ratio');
  Ini.EraseSection('Times');
  Again.ReadSectionValues('Main', L);
  Log(L.CommaText);
  Again.ReadSections(L);
  Log(L.CommaText);
  Ini.UpdateFile;
  L.Free; Ini.Free; Again.Free;
end.)"))) << engine.RuntimeErrorLine();
  // ReadInteger and ReadDate of the text 'Backup job' give their defaults 7 and 3. Both the
  // date-time value and the date-and-time pair print 2024-02-29 13:45:30. After Ratio is deleted
  // and Times is erased, only Main is left. CommaText quotes the value that holds a space.
  EXPECT_EQ(log, (Names{Path("task.ini"), "Backup job|-42", "on", "2.5", "2024-02-29 13:45:30", "2024-02-29 13:45:30",
                        "dflt|7|1.5|3", "sections", "values", "Main,Times", "Name,Count,On,Ratio",
                        "\"Name=Backup job\",Count=-42,On=1", "Main"}));
  // What the script wrote is on disk in the ini form.
  rtl::IniFile check;
  // A separate reader loads the file, so these checks see what reached disk and not what the
  // script's objects still hold.
  check.LoadFromFile(Path("task.ini"));
  // The bool was stored as the text 1, which is how ReadBool read it back as True.
  EXPECT_EQ(check.ReadString(u"Main", u"Name", u""), u"Backup job");
  EXPECT_EQ(check.ReadString(u"Main", u"On", u""), u"1");
  // EraseSection also went through to the file, not just to the object.
  EXPECT_FALSE(check.SectionExists(u"Times"));
}

// One compiled program runs twice with the file rewritten in between, so each run's read must come
// from the file as it then is.
TEST_F(IniScript, IniFileSeesChangesMadeOnDiskByOthers) {
  std::ofstream(Path("task.ini")) << "[A]\nKey=first\n";
  ASSERT_TRUE(Compile(Script(R"(
var Ini: TIniFile;
begin
  Ini := TIniFile.Create(IniName);
  Log(Ini.ReadString('A', 'Key', ''));
  Ini.Free;
end.)"))) << Messages();
  // Execute runs the program already compiled; nothing is recompiled for the second run below.
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  // The new value is longer and holds a comma; it must be read back whole, comma included.
  std::ofstream(Path("task.ini")) << "[A]\nKey=second, longer\n";
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"first", "second, longer"}));
}

TEST_F(IniScript, MemIniFileKeepsChangesUntilUpdateFile) {
  // The leading comment line must survive GetStrings, SetStrings' neighbour UpdateFile and the
  // file write.
  std::ofstream(Path("task.ini")) << "; kept comment\n[A]\nX=1\n";
  // SetStrings replaces all content, so A.X is gone. Rename with False only changes the target, so
  // the next UpdateFile writes the [C] content to other.ini. Rename with True reloads from
  // task.ini, which brings back A.Y and loses C.Z. Clear leaves no sections.
  ASSERT_TRUE(Run(Script(R"(
var M: TMemIniFile; L: TStringList;
begin
  M := TMemIniFile.Create(IniName);
  M.WriteString('A', 'Y', 'two');
  M.WriteInteger('B', 'N', 5);
  Log(M.ReadString('A', 'Y', '') + '|' + IntToStr(M.ReadInteger('B', 'N', 0)));
  Log('before update: ' + IntToStr(Length(M.FileName)));
  L := TStringList.Create;
  M.GetStrings(L);
  Log(L.CommaText);
  M.UpdateFile;
  L.Text := '[C]'#13#10'Z=3';
  M.SetStrings(L);
  Log(M.ReadString('C', 'Z', '') + '|' + M.ReadString('A', 'X', 'gone'));
  M.Rename(OtherName, False);
  M.UpdateFile;
  M.Rename(IniName, True);
  Log(M.ReadString('A', 'Y', '') + '|' + M.ReadString('C', 'Z', 'none'));
  M.Clear;
  M.ReadSections(L);
  Log(IntToStr(L.Count));
  L.Free; M.Free;
end.)"))) << engine.RuntimeErrorLine();
  // GetStrings gives the file's lines in order, comment and headers included, with an empty line
  // before the new section; CommaText shows that line as the empty item between Y=two and [B].
  EXPECT_EQ(log, (Names{"two|5", "before update: " + std::to_string(Path("task.ini").size()),
                        "\"; kept comment\",[A],X=1,Y=two,,[B],N=5", "3|gone", "two|none", "0"}));
  // The first UpdateFile put the comment and the new key into task.ini; the second, after the
  // first Rename, put Z=3 into other.ini only.
  std::string first = ReadAll(Path("task.ini"));
  EXPECT_NE(first.find("; kept comment"), std::string::npos);
  EXPECT_NE(first.find("Y=two"), std::string::npos);
  EXPECT_NE(ReadAll(Path("other.ini")).find("Z=3"), std::string::npos);
}

TEST_F(IniScript, UnwritableFileIsAnErrorAndNothingIsLost) {
  // This content is written before the holder opens the file, and it is what must still be on disk
  // at the end.
  std::ofstream(Path("task.ini")) << "[A]\nKey=kept\n";
  // Another holder denies writers while the script runs.
  rtl::TFileStream holder(Path("task.ini"), rtl::fmOpenRead | rtl::fmShareDenyWrite);
  // WriteString raises, so 'written' is never logged; the TMemIniFile keeps its change in memory
  // even though its UpdateFile raises.
  ASSERT_TRUE(Run(Script(R"(
var Ini: TIniFile; M: TMemIniFile;
begin
  Ini := TIniFile.Create(IniName);
  try
    Ini.WriteString('A', 'Key', 'lost?');
    Log('written');
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  // The refused change is not read back as if it had been saved.
  Log(Ini.ReadString('A', 'Key', ''));
  M := TMemIniFile.Create(IniName);
  M.WriteString('A', 'Key', 'in memory');
  try
    M.UpdateFile;
  except
    Log('update refused');
  end;
  Log(M.ReadString('A', 'Key', ''));
  Ini.Free; M.Free;
end.)"))) << engine.RuntimeErrorLine();
  // Exactly four lines: the write error, the unchanged value, the refusal and the value in memory;
  // a 'written' line would make five.
  ASSERT_EQ(log.size(), 4u) << ::testing::PrintToString(log);
  // find lets the exception text carry more than this phrase, as long as it names the file.
  EXPECT_NE(log[0].find("Unable to write to " + Path("task.ini")), std::string::npos) << log[0];
  EXPECT_EQ(log[1], "kept");
  EXPECT_EQ(log[2], "update refused");
  EXPECT_EQ(log[3], "in memory");
  // The bytes on disk are exactly those written before the holder opened the file.
  EXPECT_EQ(ReadAll(Path("task.ini")), "[A]\nKey=kept\n");
}

// Each case compiles a small script that calls one member on a nil variable of the declared class,
// and the flag says whether the compiler must accept it.
TEST_F(IniScript, TheCompilerKnowsEachClassesOwnMembers) {
  // ReadString is known on TIniFile and TMemIniFile but not on TCustomIniFile or TRegistryIniFile,
  // while TCustomIniFile has ReadInteger and TRegistryIniFile's RegIniFile has ReadString;
  // TRegistry lacks GetDataType and GetDataInfo.
  struct Case {
    const char* declaration;
    const char* call;
    bool compiles;
  } cases[] = {
      {"TIniFile", "X.ReadString('a', 'b', 'c')", true},
      {"TMemIniFile", "X.ReadString('a', 'b', 'c')", true},
      {"TCustomIniFile", "X.ReadString('a', 'b', 'c')", false},
      {"TRegistryIniFile", "X.ReadString('a', 'b', 'c')", false},
      {"TCustomIniFile", "X.ReadInteger('a', 'b', 1)", true},
      {"TRegistryIniFile", "X.ReadDateTime('a', 'b', 1)", true},
      {"TRegistryIniFile", "X.RegIniFile.ReadString('a', 'b', 'c')", true},
      {"TRegistry", "X.GetDataType('a')", false},
      {"TRegistry", "X.GetDataInfo('a', X)", false},
      {"TRegIniFile", "X.ReadSections(nil)", true},
      {"TMemIniFile", "X.UpdateFile", true},
  };
  for (const Case& c : cases) {
    // X := nil keeps the script valid without making an object, since only compiling is checked.
    std::string text = std::string("var X: ") + c.declaration + "; begin X := nil; " + c.call + "; end.";
    // On a mismatch, the script text and the engine's messages are printed next to the failure.
    EXPECT_EQ(CompileErrors(text).empty(), c.compiles) << text << "\n" << Messages();
  }
  // Of both units' members only the three whose record and enumeration
  // types no import declares stay unknown.
  ASSERT_EQ(CompileErrors("begin end."), "");
  // After an empty program has compiled, DeclareFailures lists the members that could not be
  // declared; only those naming an ini or registry class are kept.
  Names failed;
  for (const std::string& f : engine.DeclareFailures())
    for (const char* cls : {"IniFile", "Registry", "TRegIniFile"})
      if (f.find(cls) != std::string::npos) {
        failed.push_back(f);
        // break keeps a failure once even if it names more than one of the classes.
        break;
      }
  // The failures are checked by position, so this expects DeclareFailures to give GetDataInfo,
  // GetDataType and GetKeyInfo in that order.
  ASSERT_EQ(failed.size(), 3u) << ::testing::PrintToString(failed);
  EXPECT_NE(failed[0].find("GetDataInfo"), std::string::npos);
  EXPECT_NE(failed[1].find("GetDataType"), std::string::npos);
  EXPECT_NE(failed[2].find("GetKeyInfo"), std::string::npos);
  // The exception class is a name with TObject for parent, no more.
  EXPECT_EQ(CompileErrors("var E: ERegistryException; O: TObject; begin E := nil; O := E; end."), "");
  // Calling Create with a message must fail to compile.
  EXPECT_NE(CompileErrors("var E: ERegistryException; begin E := ERegistryException.Create('x'); end."), "");
}

TEST_F(RegistryScript, TypedValuesKeysAndNames) {
  // The script logs sixteen lines in a fixed order, which the checks below compare one by one.
  ASSERT_TRUE(Run(R"(
var R: TRegistry; L: TStringList; Cur: Currency;
begin
  R := TRegistry.Create;
  Log(IntToHex(R.RootKey, 8));
  if not R.OpenKey('Software\Missing', False) then Log('missing');
  if R.OpenKey('Software\Corvanta\Test', True) then Log(R.CurrentPath);
  R.WriteString('S', 'text');
  R.WriteExpandString('E', '%HOME%');
  R.WriteInteger('I', -7);
  R.WriteBool('B', True);
  R.WriteFloat('F', 0.25);
  R.WriteDateTime('D', EncodeDate(2023, 12, 31));
  R.WriteDate('D2', EncodeDate(2001, 1, 2));
  R.WriteTime('T', EncodeTime(6, 30, 0, 0));
  R.WriteCurrency('C', 922337203685.4775);
  Log(R.ReadString('S') + '|' + R.ReadString('E') + '|' + IntToStr(R.ReadInteger('I')) + '|' +
      FloatToStr(R.ReadFloat('F')) + '|' + FormatDateTime('yyyy-mm-dd', R.ReadDateTime('D')) + '|' +
      FormatDateTime('yyyy-mm-dd', R.ReadDate('D2')) + '|' + FormatDateTime('hh:nn', R.ReadTime('T')));
  if R.ReadBool('B') and R.ValueExists('S') and not R.ValueExists('Nope') then Log('bool and exists');
  Cur := R.ReadCurrency('C');
  if (Cur = 922337203685.4775) and (Cur <> 922337203685.4774) then Log('currency exact');
  Log(IntToStr(R.GetDataSize('S')) + ' ' + IntToStr(R.GetDataSize('I')));
  Log(R.ReadString('Nope') + '<empty');
  try
    R.ReadInteger('Nope');
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  try
    R.ReadInteger('S');
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  R.RenameValue('S', 'Renamed');
  L := TStringList.Create;
  R.GetValueNames(L);
  Log(L.CommaText);
  if R.DeleteValue('Renamed') and not R.DeleteValue('Renamed') then Log('deleted once');
  R.CreateKey('Sub\Deeper');
  if R.HasSubKeys and R.KeyExists('Sub') and R.KeyExists('\Software\Corvanta\Test\Sub\Deeper') then Log('keys');
  R.MoveKey('Sub', 'Moved', True);
  R.GetKeyNames(L);
  Log(L.CommaText);
  R.CloseKey;
  Log(IntToStr(R.CurrentKey) + '|' + R.CurrentPath + '|');
  if R.DeleteKey('Software\Corvanta\Test') and not R.KeyExists('Software\Corvanta\Test') then Log('tree deleted');
  L.Free; R.Free;
end.)")) << engine.RuntimeErrorLine();
  // A missing or extra line fails here, before the positions are compared.
  ASSERT_EQ(log.size(), 16u) << ::testing::PrintToString(log);
  // The default RootKey, as IntToHex prints it with eight digits.
  EXPECT_EQ(log[0], "80000001");
  EXPECT_EQ(log[1], "missing");
  // CurrentPath has no leading backslash, although KeyExists below also takes the absolute form
  // that starts with one.
  EXPECT_EQ(log[2], "Software\\Corvanta\\Test");
  // The expand string comes back as written, with %HOME% not expanded.
  EXPECT_EQ(log[3], "text|%HOME%|-7|0.25|2023-12-31|2001-01-02|06:30");
  EXPECT_EQ(log[4], "bool and exists");
  EXPECT_EQ(log[5], "currency exact");
  // 'text' is four UTF-16 units plus a NUL at two bytes each, so 10; an integer takes 4.
  EXPECT_EQ(log[6], "10 4");
  // Reading a missing value as a string gives an empty string with no exception, unlike
  // ReadInteger.
  EXPECT_EQ(log[7], "<empty");
  EXPECT_NE(log[8].find("Failed to get data for 'Nope'"), std::string::npos) << log[8];
  // Ten bytes of text do not fit an integer's four.
  EXPECT_NE(log[9].find("Failed to get data for 'S'"), std::string::npos) << log[9];
  // S is gone, and Renamed comes last after the values in write order.
  EXPECT_EQ(log[10], "E,I,B,F,D,D2,T,C,Renamed");
  EXPECT_EQ(log[11], "deleted once");
  EXPECT_EQ(log[12], "keys");
  // MoveKey with True left Moved as the only subkey of the open key.
  EXPECT_EQ(log[13], "Moved");
  // After CloseKey, CurrentKey is 0 and CurrentPath is empty.
  EXPECT_EQ(log[14], "0||");
  // DeleteKey removed the key with all its subkeys, Moved and its Deeper included.
  EXPECT_EQ(log[15], "tree deleted");
}

TEST_F(RegistryScript, RootKeySetterAccessAndTheMachineRoot) {
  // Setting the root to the value it already has keeps the key open, and another root closes it.
  // Under that root, OpenKey with create fails. RO is made with read access only and fails its
  // write. SaveKey and LoadKey return False, and RegistryConnect('') returns True.
  ASSERT_TRUE(Run(R"(
var R, RO: TRegistry;
begin
  R := TRegistry.Create;
  R.OpenKey('Software\Root', True);
  R.RootKey := $80000001;  // the same root: the key stays open
  Log(R.CurrentPath);
  R.RootKey := $80000002;  // another root closes it
  Log(IntToStr(R.CurrentKey) + '|' + R.CurrentPath + '|');
  if not R.OpenKey('Software\Machine', True) then Log('machine root is read-only');
  RO := TRegistry.CreateA($20019);  // read access only
  Log(IntToHex(RO.Access, 8));
  if RO.OpenKey('Software\Root', False) then
  try
    RO.WriteString('X', 'y');
    Log('written');
  except
    Log('write refused');
  end;
  RO.LazyWrite := False;
  if not RO.LazyWrite then Log('lazy off');
  if not R.SaveKey('Software', 'x.hiv') and not R.LoadKey('A', 'x.hiv') and R.RegistryConnect('') then
    Log('hive files refused, local registry');
  R.Free; RO.Free;
end.)")) << engine.RuntimeErrorLine();
  // The second line shows CurrentKey 0 and an empty CurrentPath after the root was changed.
  EXPECT_EQ(log, (Names{"Software\\Root", "0||", "machine root is read-only", "00020019", "write refused", "lazy off",
                        "hive files refused, local registry"}));
}

TEST_F(RegistryScript, KeysUsedAsIniFiles) {
  // Sections are subkeys of the key given to CreateA and entries are its values; the two-argument
  // DeleteKey removes one value, and EraseSection removes a whole subkey.
  ASSERT_TRUE(Run(R"(
var R: TRegIniFile; RI: TRegistryIniFile; O: TObject; L: TStringList;
begin
  R := TRegIniFile.CreateA('Software\Corvanta\IniLike', $F003F);
  O := R;
  if O is TRegIniFile then Log('made ' + O.ClassName + ' for ' + R.FileName);
  R.WriteString('Sec', 'Name', 'value');
  R.WriteInteger('Sec', 'Num', 12);
  R.WriteBool('Other', 'Flag', True);
  Log(R.ReadString('Sec', 'Name', '') + '|' + IntToStr(R.ReadInteger('Sec', 'Num', 0)) + '|' +
      R.ReadString('Sec', 'Missing', 'dflt') + '|' + R.ReadString('NoSection', 'x', 'dflt2'));
  if R.ReadBool('Other', 'Flag', False) then Log('flag');
  L := TStringList.Create;
  R.ReadSections(L);
  Log(L.CommaText);
  R.ReadSection('Sec', L);
  Log(L.CommaText);
  R.ReadSectionValues('Sec', L);
  Log(L.CommaText);
  R.DeleteKey('Sec', 'Num');
  R.EraseSection('Other');
  R.ReadSections(L);
  Log(L.CommaText + '|' + R.CurrentPath);

  RI := TRegistryIniFile.Create('Software\Corvanta\IniLike');
  Log(RI.FileName + '|' + RI.RegIniFile.ReadString('Sec', 'Name', ''));
  RI.WriteInteger('Typed', 'I', 99);
  RI.WriteFloat('Typed', 'F', 1.75);
  RI.WriteDate('Typed', 'D', EncodeDate(2020, 5, 6));
  RI.WriteBool('Typed', 'B', True);
  Log(IntToStr(RI.ReadInteger('Typed', 'I', 0)) + '|' + FloatToStr(RI.ReadFloat('Typed', 'F', 0)) + '|' +
      FormatDateTime('yyyy-mm-dd', RI.ReadDate('Typed', 'D', 0)) + '|' + FloatToStr(RI.ReadFloat('Sec', 'Name', 4.5)));
  if RI.ReadBool('Typed', 'B', False) and RI.ValueExists('Typed', 'I') and RI.SectionExists('Sec') and
     not RI.SectionExists('Nope') then Log('exists');
  L.Free; RI.Free; R.Free;
end.)")) << engine.RuntimeErrorLine();
  // After Num is deleted and Other is erased, only Sec is left, and CurrentPath is still the
  // CreateA key. ReadFloat of the text 'value' gives the default 4.5.
  EXPECT_EQ(log, (Names{"made TRegIniFile for Software\\Corvanta\\IniLike", "value|12|dflt|dflt2", "flag", "Sec,Other",
                        "Name,Num", "Name=value,Num=12", "Sec|Software\\Corvanta\\IniLike",
                        "Software\\Corvanta\\IniLike|value", "99|1.75|2020-05-06|4.5", "exists"}));
  // The ini interface stores numbers in the registry's own types.
  platform::TRegistry check;
  // A plain registry object opened read-only on the absolute path checks how the typed section was
  // stored.
  ASSERT_TRUE(check.OpenKeyReadOnly(u"\\Software\\Corvanta\\IniLike\\Typed"));
  EXPECT_EQ(check.GetDataType(u"I"), platform::rdInteger);
  // The float is kept as binary data and reads back as exactly 1.75.
  EXPECT_EQ(check.GetDataType(u"F"), platform::rdBinary);
  EXPECT_EQ(check.ReadFloat(u"F"), 1.75);
}

// No import declares the records GetDataInfo and GetKeyInfo fill; a host
// that declares them ahead of the registry unit reaches both, and the
// records come back filled from the hive.
TEST_F(RegistryScript, GetDataInfoAndGetKeyInfoFillTheirRecords) {
  // A plugin that declares the enumeration and records these two methods need, so that the
  // registry unit's GetDataInfo and GetKeyInfo can be declared.
  struct RecordTypes : script::TPSPlugin {
    void CompileImportEarly(script::Engine& e) override {
      // The script compares against rdString, rdInteger and rdUnknown by these names.
      e.DeclareType("TRegDataType", "( rdUnknown, rdString, rdExpandString, rdInteger, rdBinary )");
      e.DeclareType("TRegDataInfo", "record RegData : TRegDataType; DataSize : Integer; end");
      // TFileTime comes before TRegKeyInfo because that record's last field uses it.
      e.DeclareType("TFileTime", "record dwLowDateTime, dwHighDateTime : LongWord; end");
      e.DeclareType("TRegKeyInfo",
                    "record NumSubKeys, MaxSubKeyLen, NumValues, MaxValueLen, MaxDataLen : Integer; "
                    "FileTime : TFileTime; end");
    }
  } types;
  // Put first in the list, so its CompileImportEarly runs ahead of the other plugins' imports.
  engine.Plugins.insert(engine.Plugins.begin(), &types);
  // MaxDataLen is set to 77 so that a result of 8 shows the record was filled. That gives 2
  // subkeys, 11 for LongerChild, 2 values, 5 for Count and 8 for 'abc' with its NUL at two bytes a
  // unit. The failed call after CloseKey zeroes the record.
  ASSERT_TRUE(Run(R"(
var R: TRegistry; D: TRegDataInfo; K: TRegKeyInfo;
begin
  R := TRegistry.Create;
  R.OpenKey('Software\Corvanta\Info', True);
  R.WriteString('Name', 'abc');
  R.WriteInteger('Count', 3);
  R.CreateKey('Child');
  R.CreateKey('LongerChild');
  if R.GetDataInfo('Name', D) and (D.RegData = rdString) then Log('string ' + IntToStr(D.DataSize));
  if R.GetDataInfo('Count', D) and (D.RegData = rdInteger) then Log('integer ' + IntToStr(D.DataSize));
  if not R.GetDataInfo('Nope', D) and (D.RegData = rdUnknown) and (D.DataSize = 0) then Log('missing');
  K.MaxDataLen := 77;
  if R.GetKeyInfo(K) then
    Log(IntToStr(K.NumSubKeys) + ' ' + IntToStr(K.MaxSubKeyLen) + ' ' + IntToStr(K.NumValues) + ' ' +
        IntToStr(K.MaxValueLen) + ' ' + IntToStr(K.MaxDataLen));
  R.CloseKey;
  if not R.GetKeyInfo(K) and (K.NumValues = 0) and (K.MaxDataLen = 0) then Log('no key');
  R.Free;
end.)")) << engine.RuntimeErrorLine();
  // A string's size holds its UTF-16 units and the NUL.
  EXPECT_EQ(log, (Names{"string 8", "integer 4", "missing", "2 11 2 5 8", "no key"}));
}
