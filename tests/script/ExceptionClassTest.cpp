// Check: exception objects in scripts: imported and host-declared descendants of Exception, on-handler matching, native C++ exceptions arriving as catchable objects with their class name, and that every exception object is freed exactly once.
#include "script/Engine.h"
#include "script/ImportTable.h"
#include "script/ScriptException.h"

#include "ScriptFixture.h"

#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace script;

namespace {

// Each constructor of the two native exception classes raises this and each destructor lowers it,
// so 0 after a run means every object made was destroyed. Because it is a global shared by the
// whole file, the fixture resets it.
int gLive = 0;  // exception objects of the classes below alive now

class EMyError : public script::Exception {
  CV_CLASS(EMyError, script::Exception)

 public:
  EMyError() { ++gLive; }
  ~EMyError() override { --gLive; }
  // Scripts reach this through the Code property. It reads 0 unless set, as the EScriptOnly case
  // logs.
  int32_t Code = 0;
};
CV_CLASS_INFO(EMyError)

class ERegistryException : public script::Exception {
  CV_CLASS(ERegistryException, script::Exception)

 public:
  ERegistryException() { ++gLive; }
  ~ERegistryException() override { --gLive; }
};
CV_CLASS_INFO(ERegistryException)

RTL_EXCEPTION_CLASS(ERegistryFailure, rtl::Exception)

class TThrower : public classes::TObject {
  CV_CLASS(TThrower, classes::TObject)
};
CV_CLASS_INFO(TThrower)

const ImportUnit& Unit() {
  // A function-local static built on first use. Declaration and binding both read this one unit,
  // so class names and native class info line up.
  static const ImportUnit unit = {{
      {"EMyError", "Exception", &EMyError::StaticClassInfo,
       {
           Property("Code", "Integer", 0, [](EMyError* e) { return e->Code; },
                    [](EMyError* e, int32_t v) { e->Code = v; }),
       }},
      // Declared with "TOBJECT" as parent, natively an Exception.
      {"ERegistryException", "TObject", &ERegistryException::StaticClassInfo, {}},
      {"TThrower", "TObject", &TThrower::StaticClassInfo,
       {
           Ctor("Constructor Create", []() { return new TThrower(); }),
           Direct("Procedure ConvertFail", [](TThrower*) { throw rtl::EConvertError("'x' is not a valid integer value"); }),
           Direct("Procedure RegistryFail",
                  [](TThrower*) {
                    // The native class name is the one the import declared.
                    struct E : rtl::Exception {
                      using rtl::Exception::Exception;
                      // The handler "on E: ERegistryException" matches this object by the name
                      // returned here, although its C++ type derives only from rtl::Exception.
                      const char* ClassName() const override { return "ERegistryException"; }
                    };
                    throw E("Failed to set data for 'Key'");
                  }),
           Direct("Procedure StdFail", [](TThrower*) { throw std::runtime_error("plain C++ failure"); }),
       }},
  }};
  return unit;
}

struct ExceptionFixture : ScriptFixture {
  struct Plugin : TPSPlugin {
    void CompileImportEarly(Engine& e) override {
      // The unit is declared first because the two script classes below are looked up by name, and
      // EScriptOnly derives from EMyError.
      DeclareImportUnit(e, Unit());
      // A host class with no native class of its own.
      e.DeclareClass(e.LookupClass("EMyError"), "EScriptOnly");
      // The native conversion error is caught by "on E: EConvertError", a class declared here only
      // by name with TObject as parent.
      e.DeclareClass(e.LookupClass("TObject"), "EConvertError");
    }
    void RuntimeImportEarly(Engine&, TPSRuntimeClassImporter& i) override { BindImportUnit(i, Unit()); }
  } plugin;

  void SetUp() override {
    // Reset before each test because gLive is shared by every test in the file.
    gLive = 0;
    engine.Plugins.push_back(&plugin);
    engine.OnCompile = [this](Engine& e) {
      DeclareLog(e);
    };
  }
};

}  // namespace

// Handlers are tried in order. An EMyError object skips the EScriptOnly handler. An EScriptOnly
// object, also an EMyError, stops at the first handler. A plain Exception matches neither and
// reaches else. EScriptOnly's Code is never set and logs 0.
TEST_F(ExceptionFixture, FirstMatchingHandlerRunsAndSeesItsClass) {
  ASSERT_TRUE(Run(R"(
procedure Attempt(Which: Integer);
var X: EMyError;
begin
  try
    case Which of
      1: begin X := EMyError.Create('mine'); X.Code := 7; raise X; end;
      2: raise EScriptOnly.Create('script only');
      3: raise Exception.Create('base');
    end;
  except
    on E: EScriptOnly do Log('EScriptOnly ' + E.ClassName + ' ' + E.Message + ' ' + IntToStr(E.Code));
    on E: EMyError do Log('EMyError ' + E.ClassName + ' ' + E.Message + ' ' + IntToStr(E.Code));
  else
    Log('else ' + ExceptionMessage);
  end;
end;
begin
  Attempt(1); Attempt(2); Attempt(3);
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"EMyError EMyError mine 7", "EScriptOnly EScriptOnly script only 0",
                                            "else base"}));
  EXPECT_EQ(gLive, 0);
}

// The inner handler only takes EMyError, so the plain Exception passes through unchanged to the
// outer one.
TEST_F(ExceptionFixture, UnmatchedExceptionGoesOnToTheOuterHandler) {
  ASSERT_TRUE(Run(R"(
begin
  try
    try
      raise Exception.Create('outer gets it');
    except
      on E: EMyError do Log('wrong handler');
    end;
  except
    on E: Exception do Log(E.ClassName + ': ' + E.Message);
  end;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"Exception: outer gets it"}));
}

// A native conversion error matches both Exception and EConvertError by its class name.
// RegistryFail's object matches by its reported name, and std::runtime_error arrives as a plain
// Exception carrying its message. The last line formats the exception through ExceptionType and
// ExceptionParam.
TEST_F(ExceptionFixture, NativeExceptionsArriveAsObjectsWithTheirClass) {
  ASSERT_TRUE(Run(R"(
var T: TThrower;
begin
  T := TThrower.Create;
  try T.ConvertFail; except on E: Exception do Log(E.ClassName + ' | ' + E.Message); end;
  try T.ConvertFail; except on E: EConvertError do Log('by name ' + E.ClassName); end;
  try T.RegistryFail;
  except
    on E: EMyError do Log('wrong');
    on E: ERegistryException do Log('registry ' + E.ClassName);
  end;
  try T.RegistryFail; except on E: Exception do Log('as Exception ' + E.Message); end;
  try T.StdFail; except on E: Exception do Log(E.ClassName + ' | ' + E.Message); end;
  try T.ConvertFail; except Log(ExceptionToString(ExceptionType, ExceptionParam)); end;
  T.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "EConvertError | 'x' is not a valid integer value", "by name EConvertError",
                     "registry ERegistryException", "as Exception Failed to set data for 'Key'",
                     "Exception | plain C++ failure", "'x' is not a valid integer value"}));
  // Native exceptions are not counted by gLive, so this shows that the script objects made during
  // the run were all destroyed.
  EXPECT_EQ(gLive, 0);
}

// Each case leaves the handler a different way. gLive returning to 0 shows each EMyError was
// destroyed, including when the script frees it itself or raises it again.
TEST_F(ExceptionFixture, ExceptionObjectsAreFreedOnceWhateverTheWayOut) {
  struct Case {
    const char* name;
    const char* body;
    bool ok;
  } cases[] = {
      {"handled", "begin try raise EMyError.Create('a'); except on E: EMyError do Log(E.Message); end; end.", true},
      {"plain except", "begin try raise EMyError.Create('a'); except Log(ExceptionMessage); end; end.", true},
      {"freed by the script too",
       "begin try raise EMyError.Create('a'); except on E: EMyError do E.Free; end; end.", true},
      {"exit from the handler",
       "procedure P; begin try raise EMyError.Create('a'); except on E: EMyError do Exit; end; end;\n"
       "begin P; end.",
       true},
      {"re-raised and caught",
       "begin try try raise EMyError.Create('a'); except on E: EMyError do raise; end; except Log('outer'); end; end.",
       true},
      {"raise E inside a nested handler",
       "begin try raise EMyError.Create('a'); except on E: EMyError do "
       "try raise E; except on F: EMyError do Log(F.Message); end; end; end.",
       true},
      {"another error inside the handler",
       "begin try try raise EMyError.Create('a'); except on E: EMyError do raise EMyError.Create('b'); end; "
       "except on E: EMyError do Log(E.Message); end; end.",
       true},
      {"never raised", "var X: EMyError; begin X := EMyError.Create('kept'); X.Free; end.", true},
      {"uncaught", "begin raise EMyError.Create('uncaught'); end.", false},
  };
  for (auto& c : cases) {
    // Both are reset per case, since the fixture is shared by every case in this loop.
    gLive = 0;
    log.clear();
    EXPECT_EQ(Run(c.body), c.ok) << c.name << ": " << engine.RuntimeErrorLine();
    EXPECT_EQ(gLive, 0) << c.name;
  }
  // Only the last case fails, so the error left on the engine belongs to it.
  EXPECT_NE(engine.Error().text.find("uncaught"), std::string::npos) << engine.Error().text;
}

TEST_F(ExceptionFixture, KeptExceptionIsAFreedObjectAfterItsHandler) {
  // Kept still refers to the object after its handler has freed it. Reading Message therefore ends
  // the run before Log is reached, which keeps the log empty.
  EXPECT_FALSE(Run(R"(
var Kept: EMyError;
begin
  try raise EMyError.Create('a'); except on E: EMyError do Kept := E; end;
  Log(Kept.Message);
end.)"));
  EXPECT_NE(engine.Error().text.find("Access to a freed or invalid object"), std::string::npos) << engine.Error().text;
  EXPECT_TRUE(log.empty());
}

// Both bodies must be refused at compile time: "on" needs a class type, and raise needs an object
// or text, not a number.
TEST_F(ExceptionFixture, OnNeedsAClassAndRaiseAnObjectOrText) {
  for (const char* body : {"begin try except on E: Integer do ; end; end.",
                           "begin raise 5; end."}) {
    engine.Script = body;
    EXPECT_FALSE(engine.Compile()) << body;
  }
}
