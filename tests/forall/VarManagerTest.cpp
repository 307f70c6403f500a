// Check: variable names match in upper case (ASCII letters only, others keep
// their case), a run's local items stay its own, globals are shared;
// persistent globals reach "Variables.ini" and another program's changes are
// seen; names and values that would change the ini's structure are refused
// with nothing changed; two processes writing at once lose nothing; the
// typed getters convert or raise the system's text; the object manager
// refuses duplicates, finds with the empty GUID and frees what it holds.
#include "forall/VarManager.h"

#include "LockHolder.h"
#include "TempDirTest.h"
#include "platform/FileLock.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace forall;

namespace {

class VarManagerTest : public TempDirTest {
 protected:
  WideString Ini() const { return WidePath("Variables.ini"); }
  std::string FileText() const {
    std::ifstream in(Path("Variables.ini"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return std::string(e.ClassName()) + ": " + e.MessageUtf8();
  }
  return "";
}

}  // namespace

TEST_F(VarManagerTest, NamesScopesAndRuns) {
  TVarManager vars(Ini());
  vars.SetVariable(u"myVar", u"local1", 0, u"{G1}", false, 1);
  vars.SetVariable(u"myVar", u"global", 1, u"", false, 0);
  vars.SetVariable(u"stra\u00dfe", u"non-ascii", 0, u"{G1}", false, 0);
  vars.SetVariable(u"odd", u"scope 2", 2, u"{G1}", false, 0);
  EXPECT_FALSE(vars.SetVariable(u"  ", u"x", 1, u"", false, 0));
  const struct {
    const char16_t* name;
    const char16_t* guid;
    const char16_t* value;
  } cases[] = {
      {u"MYVAR", u"{G1}", u"local1"},  {u"myvar", u"{G1}", u"local1"},  {u"MyVar", u"{G2}", u"global"},
      {u"STRA\u00dfE", u"{G1}", u"non-ascii"}, {u"STRASSE", u"{G1}", u""}, {u"odd", u"{G1}", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vars.GetVarValue(c.name, c.guid), c.value) << rtl::Utf16ToUtf8(c.name);
  auto item = vars.FindVariable(u"MYVAR", 0, u"{G1}");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Name, u"MYVAR");
  vars.SetVariable(u"myvar", u"local2", 0, u"{G1}", false, 3);
  EXPECT_EQ(vars.FindVariable(u"MYVAR", 0, u"{G1}")->VarType, 1);  // the first type stays
  EXPECT_FALSE(std::filesystem::exists(Path("Variables.ini")));
}

TEST_F(VarManagerTest, PersistentGlobalsAreSharedThroughTheFile) {
  TVarManager mine(Ini()), other(Ini());
  mine.SetVariable(u"Counter", u"1", 1, u"", true, 1);
  // Values may be passwords: the file is its owner's only.
  EXPECT_EQ(std::filesystem::status(Path("Variables.ini")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(FileText(), ";Automatically generated file. DO NOT MODIFY!!!\r\n\r\n[Variables]\r\nCOUNTER=1\r\n");
  // The other program has no item yet and finds it in the file.
  EXPECT_EQ(other.GetVarValue(u"Counter", u"{X}"), u"1");
  other.SetVariable(u"COUNTER", u"2", 1, u"", false, 0);  // stays persistent
  EXPECT_EQ(mine.GetVarValue(u"counter", u""), u"2");
  auto item = other.FindVariable(u"counter", 1, u"");
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->StoreInFile);
}

// Values read back as they were set, through the file, in this program
// after a reload and in another one.
TEST_F(VarManagerTest, PersistentValuesKeepTheirBlanksAndQuotes) {
  const char16_t* values[] = {u"  two blanks each side  ", u"\ttab first", u"last blank ", u"\"quoted\"",
                              u"\"", u" \"mixed\" ", u"plain", u""};
  int n = 0;
  for (const char16_t* v : values) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(v));
    const WideString name = u"V" + rtl::AnsiToWide(std::to_string(n++));
    TVarManager mine(Ini()), other(Ini());
    mine.SetVariable(name, v, 1, u"", true, 0);
    EXPECT_EQ(mine.GetVarValue(name, u""), v);  // after the reload of the file
    EXPECT_EQ(other.GetVarValue(name, u""), v);
  }
}

TEST_F(VarManagerTest, TextsThatWouldChangeTheIniAreRefused) {
  TVarManager vars(Ini());
  vars.SetVariable(u"kept", u"1", 1, u"", true, 0);
  const std::string before = FileText();
  const struct {
    const char16_t* name;
    const char16_t* value;
  } bad[] = {{u"a=b", u"1"}, {u"x\r\n[Evil]", u"1"}, {u"[S", u"1"}, {u";c", u"1"},
             {u" lead", u"1"}, {u"ok", u"a\r\nINJECTED=1"}};
  for (const auto& b : bad) {
    EXPECT_NE(ErrorOf([&] { vars.SetVariable(b.name, b.value, 1, u"", true, 0); }).find("EIniFileException"),
              std::string::npos);
    EXPECT_EQ(vars.GetVarValue(b.name, u""), u"");
  }
  EXPECT_EQ(FileText(), before);
  // Without the file, the same texts are plain values.
  vars.SetVariable(u"a=b", u"x\r\ny", 1, u"", false, 0);
  EXPECT_EQ(vars.GetVarValue(u"A=B", u""), u"x\r\ny");
}

TEST_F(VarManagerTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 40;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    if (kids[k] == 0) {
      TVarManager vars(Ini());
      for (int i = 0; i < kEach; ++i)
        vars.SetVariable(rtl::Utf8ToUtf16("P" + std::to_string(k) + "_" + std::to_string(i)), u"v", 1, u"", true, 0);
      ::_exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ::waitpid(kid, &status, 0);
    EXPECT_EQ(status, 0);
  }
  TVarManager reader(Ini());
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(reader.GetVarValue(rtl::Utf8ToUtf16("P" + std::to_string(k) + "_" + std::to_string(i)), u""), u"v");
}

// A program that holds the variables file's lock and never lets go: the
// change gives up at the lock's deadline with an error naming the file,
// and what was not stored is not read back from the file either.
TEST_F(VarManagerTest, AHeldFileLockEndsInAnErrorNamingTheFile) {
  LockHolder other(Path("Variables.ini.lock"), true);
  ASSERT_TRUE(other.Held());
  rtl::FakeClock clock;
  TVarManager vars(Ini(), clock);
  std::string error = ErrorOf([&] { vars.SetVariable(u"kept", u"1", 1, u"", true, 0); });
  EXPECT_NE(error.find("EFOpenError"), std::string::npos) << error;
  EXPECT_NE(error.find(Path("Variables.ini.lock")), std::string::npos) << error;
  EXPECT_GE(clock.NowMs(), platform::FileLock::kDefaultWaitMs);
  EXPECT_FALSE(std::filesystem::exists(Path("Variables.ini")));
}

TEST_F(VarManagerTest, TypedGettersConvertOrRaise) {
  TVarManager vars(Ini());
  auto set = [&](const char16_t* v) { vars.SetVariable(u"V", v, 1, u"", false, 0); };
  set(u"42");
  EXPECT_EQ(vars.GetVarValueInt(u"v", u""), 42);
  set(u"9000000000");
  EXPECT_EQ(vars.GetVarValueInt(u"v", u""), 9000000000LL);
  set(u"x");
  EXPECT_EQ(ErrorOf([&] { vars.GetVarValueInt(u"v", u""); }),
            "EConvertError: Error while conversion variable v\r\n'x' is not a valid integer value");
  for (char16_t sep : {u'.', u','}) {
    rtl::FormatSettings.DecimalSeparator = sep;
    for (const char16_t* text : {u"1,5", u"1.5"}) {
      set(text);
      EXPECT_DOUBLE_EQ(vars.GetVarValueDbl(u"V", u""), 1.5);
    }
  }
  rtl::FormatSettings.DecimalSeparator = u'.';
  const struct {
    const char16_t* text;
    int expected;  // -1: raises
  } bools[] = {{u"tRUE", 1}, {u"false", 0}, {u"", 0}, {u"0", 0}, {u"2", 1}, {u"yes", -1}};
  for (const auto& b : bools) {
    set(b.text);
    if (b.expected < 0)
      EXPECT_EQ(ErrorOf([&] { vars.GetVarValueBool(u"V", u""); }),
                "EConvertError: Error while conversion variable V\r\n'Yes' is not a valid boolean value");
    else
      EXPECT_EQ(vars.GetVarValueBool(u"V", u""), b.expected == 1) << rtl::Utf16ToUtf8(b.text);
  }
  set(u"2024-01-02 03:04:05");
  EXPECT_DOUBLE_EQ(vars.GetVarValueDate(u"V", u""),
                   rtl::EncodeDate(2024, 1, 2) + (3 * 3600 + 4 * 60 + 5) / 86400.0);
  set(u"someday");
  EXPECT_NE(ErrorOf([&] { vars.GetVarValueDate(u"V", u""); }).find("Error while conversion variable V\r\n"),
            std::string::npos);
}

TEST(VarTypes, NamesAndCodes) {
  const char16_t* names[] = {u"STRING", u"INTEGER", u"DOUBLE", u"BOOLEAN", u"TDATETIME", u"PASSWORD"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(VarTypeFromName(names[i]), i);
    EXPECT_EQ(VarTypeToName(i), names[i]);
  }
  EXPECT_EQ(VarTypeFromName(u"integer"), 0);  // exact names only
  EXPECT_EQ(VarTypeToName(6), u"");
  EXPECT_EQ(VarTypeToName(-1), u"");
}

TEST(ObjVarManager, DuplicatesEmptyGuidAndFreeing) {
  int freed = 0;
  auto make = [&](int* p) { return TOwnedObject(p, [&freed](void* q) { ++freed; delete static_cast<int*>(q); }); };
  TObjVarManager objs;
  WideString err = u"untouched";
  auto a = make(new int(1));
  ASSERT_TRUE(objs.AddObject(u"ds", u"TDataSet", err, u"{G1}", 0, a));
  EXPECT_EQ(err, u"untouched");
  auto dup = make(new int(2));
  EXPECT_FALSE(objs.AddObject(u"DS", u"TDataSet", err, u"{G1}", 0, dup));
  EXPECT_EQ(err, u"Variable DS of type TDataSet already exists, can not create it again");
  EXPECT_NE(dup, nullptr);  // still the caller's
  auto other = make(new int(3));
  EXPECT_TRUE(objs.AddObject(u"ds", u"TConnection", err, u"{G1}", 0, other));
  auto global = make(new int(4));
  EXPECT_TRUE(objs.AddObject(u"ds", u"TDataSet", err, u"", 1, global));

  EXPECT_EQ(*static_cast<int*>(objs.GetObVarValue(u"Ds", u"TDataSet", u"{G1}")), 1);
  EXPECT_EQ(*static_cast<int*>(objs.GetObVarValue(u"ds", u"TDataSet", u"")), 1);  // any local item
  EXPECT_EQ(*static_cast<int*>(objs.GetObVarValue(u"ds", u"TDataSet", u"{G9}")), 4);
  EXPECT_EQ(objs.FindObject(u"ds", u"tdataset", u"{G1}", 0), nullptr);  // type names compare exactly

  objs.RemoveObject(u"ds", u"TDataSet", u"{G1}", 0);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(*static_cast<int*>(objs.GetObVarValue(u"ds", u"TDataSet", u"{G1}")), 4);
  auto throwing = TOwnedObject(new int(5), [](void* q) {
    delete static_cast<int*>(q);
    throw std::runtime_error("destructor failed");
  });
  EXPECT_TRUE(objs.AddObject(u"bad", u"T", err, u"", 1, throwing));
  objs.Clear();  // the failing one is ignored, the rest are freed
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(objs.GetObVarValue(u"ds", u"TDataSet", u""), nullptr);
}
