// Check: imported classes end to end on a small ini-file-shaped unit: declarations from text, bindings checked at load, virtual dispatch, constructors through class references, properties, events called back re-entrantly, freed or nil objects as runtime errors, and script handlers that outlive their object, run, program or engine.
#include "script/Engine.h"
#include "script/ImportTable.h"

#include "classes/Classes.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace script;
using classes::TObject;

namespace {

// ---- the native unit ------------------------------------------------------------------------------

class TCustomIniFile : public TObject {
  // Values live in a two-level map from section to ident to text. The base ReadInteger ignores the
  // map and returns the default, while WriteInteger stores decimal text. So through the base
  // version a written 42 still reads as the default.
  CV_CLASS(TCustomIniFile, TObject)

 public:
  explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }
  bool SectionExists(const std::string& section) const { return values_.count(section) > 0; }
  // ReadInteger is virtual so the row bound as Virtual dispatches to TMemIniFile's override. This
  // base version returns def for any section and ident.
  virtual int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) {
    (void)section, (void)ident;
    return def;
  }
  virtual void WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
    values_[section][ident] = std::to_string(value);
  }
  // Fail throws rtl::Exception carrying the given text. The script's except block sees exactly
  // that text as ExceptionMessage.
  void Fail(const std::string& text) { throw rtl::Exception(text); }

 protected:
  // The map is protected so that TIniFile's string accessors and TMemIniFile's override read and
  // write the same values.
  std::map<std::string, std::map<std::string, std::string>> values_;
  std::string fileName_;
};
CV_CLASS_INFO(TCustomIniFile)

class TIniFile : public TCustomIniFile {
  CV_CLASS(TIniFile, TCustomIniFile)

 public:
  using TCustomIniFile::TCustomIniFile;
  // ReadString returns def when either the section or the ident is missing. operator[] is only
  // reached once count has confirmed the ident, so a read never adds an entry.
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) {
    auto s = values_.find(section);
    if (s == values_.end() || !s->second.count(ident)) return def;
    return s->second[ident];
  }
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    values_[section][ident] = value;
  }
};
CV_CLASS_INFO(TIniFile)

class TMemIniFile : public TCustomIniFile {
  CV_CLASS(TMemIniFile, TCustomIniFile)

 public:
  using TCustomIniFile::TCustomIniFile;
  // The override parses the stored text with std::stoi. After WriteInteger('S', 'K', 42) it
  // returns 42, while a missing key still returns def.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) override {
    auto s = values_.find(section);
    if (s == values_.end() || !s->second.count(ident)) return def;
    return std::stoi(s->second[ident]);
  }
};
CV_CLASS_INFO(TMemIniFile)

CV_EVENT(TCloseQueryEvent, "Sender: TObject; var CanClose: Boolean", void(TObject* Sender, bool& CanClose))

class TCloser : public classes::TComponent {
  CV_CLASS(TCloser, classes::TComponent)

 public:
  using TComponent::TComponent;
  TCloseQueryEvent OnCloseQuery;
  // can starts true and the handler may clear it through its var parameter. The script test with
  // no handler assigned expects True, so an empty event leaves can as it was.
  bool CloseQuery() {
    bool can = true;
    OnCloseQuery(this, can);
    return can;
  }
};
CV_CLASS_INFO(TCloser)

const ImportUnit& IniUnit() {
  static const ImportUnit unit = {{
      {"TCustomIniFile", "TObject", &TCustomIniFile::StaticClassInfo,
       {
           // The class called through decides what is created.
           Ctor("Constructor Create( const FileName : string)",
                [](const classes::TClassInfo& cls, const std::string& f) -> TCustomIniFile* {
                  // The constructor receives the class the script called through and picks the
                  // native type from it. TMemIniFile.Create('a.ini') builds a TMemIniFile,
                  // TIniFile.Create a TIniFile, and TCustomIniFile.Create the base class.
                  if (cls.InheritsFrom(TMemIniFile::StaticClassInfo())) return new TMemIniFile(f);
                  if (cls.InheritsFrom(TIniFile::StaticClassInfo())) return new TIniFile(f);
                  return new TCustomIniFile(f);
                }),
           Direct("Function SectionExists( const Section : string) : Boolean",
                  [](TCustomIniFile* self, const std::string& s) { return self->SectionExists(s); }),
           Virtual("Function ReadInteger( const Section, Ident : string; Default : Longint) : Longint",
                   &TCustomIniFile::ReadInteger),
           Virtual("Procedure WriteInteger( const Section, Ident : string; Value : Longint)",
                   &TCustomIniFile::WriteInteger),
           Direct("Procedure Fail( const Text : string)",
                  [](TCustomIniFile* self, const std::string& t) { self->Fail(t); }),
           // Called directly: the base version even on a TMemIniFile.
           Direct("Function BaseReadInteger( const Section, Ident : string; Default : Longint) : Longint",
                  [](TCustomIniFile* self, const std::string& s, const std::string& i, int32_t d) {
                    // The qualified call skips virtual dispatch. On a TMemIniFile holding K=42,
                    // BaseReadInteger('S', 'K', 7) still returns 7.
                    return self->TCustomIniFile::ReadInteger(s, i, d);
                  }),
           Property("FileName", "string", 1,
                    [](TCustomIniFile* self) { return self->FileName(); }, nullptr),
       }},
      {"TIniFile", "TCustomIniFile", &TIniFile::StaticClassInfo,
       {
           Direct("Function ReadString( const Section, Ident, Default : string) : string",
                  [](TIniFile* self, const std::string& s, const std::string& i, const std::string& d) {
                    return self->ReadString(s, i, d);
                  }),
           Direct("Procedure WriteString( const Section, Ident, Value : String)",
                  [](TIniFile* self, const std::string& s, const std::string& i, const std::string& v) {
                    self->WriteString(s, i, v);
                  }),
           // A wrapper with a fixed class: always a TIniFile.
           Ctor("Constructor CreateA( const FileName : string)",
                [](const std::string& f) { return new TIniFile(f); }),
       }},
      {"TMemIniFile", "TCustomIniFile", &TMemIniFile::StaticClassInfo, {}},
      {"TCloser", "TObject", &TCloser::StaticClassInfo,
       {
           VirtualCtor("Constructor Create( AOwner : TObject)"),
           Direct("Function CloseQuery : Boolean", [](TCloser* self) { return self->CloseQuery(); }),
           Property("OnCloseQuery", "TCloseQueryEvent", 0,
                    [](TCloser* self) { return self->OnCloseQuery; },
                    [](TCloser* self, TCloseQueryEvent e) { self->OnCloseQuery = e; }),
           // No helper: the published Tag of every component serves it.
           PublishedProperty("Tag", "Integer", 0),
       }},
  }};
  return unit;
}

// The plugin declares the event type and the unit at compile time and binds the same unit at run
// time. Both phases therefore work from one table.
class IniPlugin : public TPSPlugin {
 public:
  void CompileImportEarly(Engine& e) override {
    // TCloseQueryEvent is declared before the unit because the OnCloseQuery property row names it.
    e.DeclareType("TCloseQueryEvent", "procedure(Sender: TObject; var CanClose: Boolean)");
    DeclareImportUnit(e, IniUnit());
  }
  void RuntimeImportEarly(Engine&, TPSRuntimeClassImporter& importer) override { BindImportUnit(importer, IniUnit()); }
};

struct ClassFixture : ScriptFixture {
  IniPlugin plugin;

  void SetUp() override {
    engine.Plugins.push_back(&plugin);
    // Besides Log, Forged returns 12345 as a TObject. A later case uses it to check that a value
    // that was never a handle fails as an invalid object.
    engine.OnCompile = [this](Engine& e) {
      DeclareLog(e);
      // A number that was never a handle, as a crafted host value might be.
      e.DeclareAndBind("function Forged: TObject;", [](NativeCall& c) { c.RetI(12345); });
    };
  }
};

}  // namespace

// Trace: ClassName gives TMemIniFile and FileName gives a.ini. Before the write the override finds
// no key and returns 7. After WriteInteger the section exists and the override returns 42.
// BaseReadInteger still returns 7.
TEST_F(ClassFixture, WorkedExampleDispatchesReadIntegerToTheOverride) {
  ASSERT_TRUE(Run(R"(
var Ini: TCustomIniFile;
begin
  Ini := TMemIniFile.Create('a.ini');
  Log(Ini.ClassName);
  Log(Ini.FileName);
  Log(IntToStr(Ini.ReadInteger('S', 'K', 7)));
  Ini.WriteInteger('S', 'K', 42);
  if Ini.SectionExists('S') then Log('section');
  Log(IntToStr(Ini.ReadInteger('S', 'K', 7)));
  Log(IntToStr(Ini.BaseReadInteger('S', 'K', 7)));
  Ini.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"TMemIniFile", "a.ini", "7", "section", "42", "7"}));
}

// TIniFile.Create goes through TCustomIniFile's constructor with TIniFile as the class and so
// builds a TIniFile. CreateA ignores the class. Reading 'none' returns the default 'd'.
TEST_F(ClassFixture, ConstructorsFollowTheClassCalledThroughUnlessTheWrapperFixesIt) {
  ASSERT_TRUE(Run(R"(
var A: TCustomIniFile; B: TIniFile;
begin
  A := TIniFile.Create('x'); Log(A.ClassName); A.Free;
  A := TCustomIniFile.Create('x'); Log(A.ClassName); A.Free;
  B := TIniFile.CreateA('y'); Log(B.ClassName);
  B.WriteString('s', 'i', 'v'); Log(B.ReadString('s', 'i', 'd'));
  Log(B.ReadString('s', 'none', 'd'));
  B.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"TIniFile", "TCustomIniFile", "TIniFile", "v", "d"}));
}

// An unassigned reference is not of any class, so `is` gives false. An `as` that matches returns
// the same object, so M = A holds.
TEST_F(ClassFixture, IsAsAndNilFollowTheNativeClass) {
  ASSERT_TRUE(Run(R"(
var A: TCustomIniFile; M: TMemIniFile;
begin
  if not Assigned(A) then Log('nil');
  if not (A is TMemIniFile) then Log('nil is nothing');
  A := TMemIniFile.Create('x');
  if A is TMemIniFile then Log('is mem');
  if not (A is TIniFile) then Log('not ini');
  M := A as TMemIniFile;
  Log(M.ClassName);
  if Assigned(M) and (M = A) then Log('same');
  A.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"nil", "nil is nothing", "is mem", "not ini", "TMemIniFile", "same"}));
}

TEST_F(ClassFixture, CompileTimeRulesOfMembers) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      // Declared on TIniFile and TMemIniFile only, not on the base.
      {"var A: TCustomIniFile; begin A.ReadString('a', 'b', 'c'); end.", "Unknown identifier 'ReadString'"},
      // Read-only.
      {"var A: TCustomIniFile; begin A.FileName := 'x'; end.", "Variable expected"},
      // A descendant needs `as`.
      {"var A: TCustomIniFile; M: TMemIniFile; begin M := A; end.", "Type mismatch"},
  };
  for (auto& c : cases) {
    EXPECT_FALSE(Compile(c.body)) << c.body;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << c.body << "\n" << Messages();
  }
}

// The cases are a double Free, a property read through nil, a call after Free, a failing `as`, and
// a forged handle. Each is recompiled on the one engine, and only the error text is checked.
TEST_F(ClassFixture, FreedNilAndWrongObjectsAreRuntimeErrors) {
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {"var A: TCustomIniFile; begin A := TMemIniFile.Create('x'); A.Free; A.Free; end.",
       "Access to a freed or invalid object"},
      {"var A: TCustomIniFile; begin Log(A.FileName); end.", "Null pointer exception"},
      {"var A: TCustomIniFile; begin A := TMemIniFile.Create('x'); A.Free; A.WriteInteger('a', 'b', 1); end.",
       "Access to a freed or invalid object"},
      {"var A: TCustomIniFile; M: TMemIniFile; begin A := TIniFile.Create('x'); M := A as TMemIniFile; end.",
       "Invalid class typecast"},
      // A number that was never a handle.
      {"var A: TObject; begin A := Forged; Log(A.ClassName); end.",
       "Access to a freed or invalid object"},
  };
  for (auto& c : cases) {
    log.clear();
    ASSERT_TRUE(Compile(c.body)) << c.body << Messages();
    EXPECT_FALSE(engine.Execute()) << c.body;
    EXPECT_NE(engine.Error().text.find(c.text), std::string::npos) << c.body << ": " << engine.Error().text;
  }
}

TEST_F(ClassFixture, NativeExceptionsAreCatchableWithTheirMessage) {
  ASSERT_TRUE(Run(R"(
var A: TCustomIniFile;
begin
  A := TCustomIniFile.Create('x');
  try
    A.Fail('disk full');
  except
    Log(ExceptionMessage);
  end;
  A.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"disk full"}));
}

// Trace: with no handler CloseQuery is True. Deny sets CanClose to False. Reading the property
// back equals @Deny. Assigning nil makes it True again. Tag 5 plus Calls 1 logs "6", and the call
// after Free ends the run.
TEST_F(ClassFixture, ScriptHandlerRunsReentrantlyAndWritesVarBack) {
  // The last line uses the freed object: the run ends with that error.
  EXPECT_FALSE(Run(R"(
var C: TCloser; Calls: Integer;
procedure Deny(Sender: TObject; var CanClose: Boolean);
begin
  Calls := Calls + 1;
  Log('asked by ' + Sender.ClassName);
  CanClose := False;
end;
begin
  C := TCloser.Create(nil);
  if C.CloseQuery then Log('closes without handler');
  C.OnCloseQuery := @Deny;
  if not C.CloseQuery then Log('denied');
  if C.OnCloseQuery = @Deny then Log('reads back');
  C.OnCloseQuery := nil;
  if C.CloseQuery then Log('cleared');
  C.Tag := 5;
  Log(IntToStr(C.Tag + Calls));
  C.Free;
  C.CloseQuery;
end.)"));
  EXPECT_EQ(log, (std::vector<std::string>{"closes without handler", "asked by TCloser", "denied", "reads back",
                                            "cleared", "6"}));
  EXPECT_NE(engine.Error().text.find("Access to a freed or invalid object"), std::string::npos)
      << engine.Error().text;
}

// RaiseException inside the handler passes out through the native CloseQuery. The script's except
// around that call catches it with the handler's message.
TEST_F(ClassFixture, HandlerErrorsReachTheScriptThroughNativeCode) {
  ASSERT_TRUE(Run(R"(
var C: TCloser;
procedure Boom(Sender: TObject; var CanClose: Boolean);
begin
  RaiseException(erCustomError, 'from handler');
end;
begin
  C := TCloser.Create(nil);
  C.OnCloseQuery := @Boom;
  try
    C.CloseQuery;
  except
    Log(ExceptionMessage);
  end;
  C.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"from handler"}));
}

// Every tail runs after the same prefix, so the log is identical in all cases. H(nil, B) passes a
// nil Sender, so Ord(Sender = nil) gives 1. The four failing tails each touch C after its Free.
TEST_F(ClassFixture, AHandlerKeptFromAFreedObjectIsTheScriptRoutineAndTheObjectIsGone) {
  // The handler value belongs to the script, not to the object: it stays
  // callable and comparable; every access through the freed object fails.
  const char* prefix = R"(
var C: TCloser; H: TCloseQueryEvent; B: Boolean;
procedure Deny(Sender: TObject; var CanClose: Boolean);
begin
  Log('deny, sender nil: ' + IntToStr(Ord(Sender = nil)));
  CanClose := False;
end;
begin
  C := TCloser.Create(nil);
  C.OnCloseQuery := @Deny;
  H := C.OnCloseQuery;
  C.Free;
  if H = @Deny then Log('kept');
  B := True;
  H(nil, B);
  if not B then Log('written');
)";
  struct Case {
    const char* tail;
    bool ok;
  } cases[] = {
      {"end.", true},
      {"  H := C.OnCloseQuery;\nend.", false},
      {"  C.OnCloseQuery := H;\nend.", false},
      {"  C.OnCloseQuery := nil;\nend.", false},
      {"  C.CloseQuery;\nend.", false},
  };
  for (auto& c : cases) {
    log.clear();
    std::string text = std::string(prefix) + c.tail;
    ASSERT_TRUE(Compile(text)) << Messages();
    EXPECT_EQ(engine.Execute(), c.ok) << c.tail;
    EXPECT_EQ(log, (std::vector<std::string>{"kept", "deny, sender nil: 1", "written"})) << c.tail;
    if (!c.ok) {
      EXPECT_NE(engine.Error().text.find("Access to a freed or invalid object"), std::string::npos)
          << c.tail << ": " << engine.Error().text;
    }
  }
}

namespace {

// A native object that keeps a script handler after the script is done.
struct KeptHandlerFixture : ::testing::Test {
  // The engine is held through unique_ptr so a case can destroy it while the native TCloser saved
  // by Keep stays alive. TearDown deletes that object.
  IniPlugin plugin;
  std::unique_ptr<Engine> engine;
  std::vector<std::string> log;
  TCloser* kept = nullptr;

  void SetUp() override {
    engine = std::make_unique<Engine>();
    engine->Plugins.push_back(&plugin);
    engine->OnCompile = [this](Engine& e) {
      e.DeclareAndBind("procedure Log(const s: string);", [this](NativeCall& c) { log.push_back(c.S(0)); });
      // Keep turns the script object's handle back into the native TCloser and keeps the pointer.
      // The script never frees C, and the fixture deletes it in TearDown.
      e.DeclareAndBind("procedure Keep(O: TObject);", [this](NativeCall& c) {
        kept = classes::ResolveHandle<TCloser>(classes::TObjectHandle::FromValue(c.args[0]->u));
      });
    };
  }
  void TearDown() override { delete kept; }
  bool Compile(const std::string& text) {
    engine->Script = text;
    bool ok = engine->Compile();
    for (auto& m : engine->Messages()) ADD_FAILURE() << m.FullText();
    return ok;
  }
  static constexpr const char* kScript = R"(
var Counter: Integer;
procedure Deny(Sender: TObject; var CanClose: Boolean);
begin
  Counter := Counter + 1;
  Log('deny ' + IntToStr(Counter));
  CanClose := False;
end;
var C: TCloser;
begin
  C := TCloser.Create(nil);
  C.OnCloseQuery := @Deny;
  Keep(C);
end.)";
  // Calls the kept object's handler; the error text when it refuses.
  std::string Close() {
    // A script error raised while the handler runs reaches this native caller as ScriptError.
    // Close turns it into "error: " plus the code's text so cases compare plain strings.
    try {
      return kept->CloseQuery() ? "closes" : "denied";
    } catch (const ScriptError& e) {
      return std::string("error: ") + ErrCodeText(e.code);
    }
  }
};

}  // namespace

TEST_F(KeptHandlerFixture, HandlerRunsAfterTheRunUntilTheScriptIsReplaced) {
  struct Case {
    const char* what;
    std::function<void(KeptHandlerFixture&)> step;
  } cases[] = {
      {"engine destroyed", [](KeptHandlerFixture& f) { f.engine.reset(); }},
      // Another program whose first routine has the same shape: the old
      // handler must not run it.
      {"recompiled", [](KeptHandlerFixture& f) {
         // Other has the same parameter list as Deny and is the new program's first routine. The
         // old handler must refuse to call rather than run it, so "other" never appears in the
         // log.
         ASSERT_TRUE(f.Compile(R"(
procedure Other(Sender: TObject; var CanClose: Boolean);
begin
  Log('other');
end;
begin
end.)"));
       }},
      {"run again", [](KeptHandlerFixture& f) {
         // The second run's Keep stores a new TCloser, so the first run's object is held aside.
         // The swaps let Close call the first object, whose handler belongs to a replaced run and
         // must fail. Then kept is restored to the second run's object and the first is deleted.
         TCloser* first = f.kept;
         f.kept = nullptr;
         ASSERT_TRUE(f.engine->Execute()) << f.engine->RuntimeErrorLine();
         std::swap(first, f.kept);  // the second run's object is checked below
         EXPECT_EQ(f.Close(), "error: Could not call proc") << "the first run's object";
         std::swap(first, f.kept);
         delete first;
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp is called again for each case to get a new engine with the plugin. After the manual
    // TearDown, kept is nulled so the framework's final TearDown deletes nothing twice.
    SetUp();
    ASSERT_TRUE(Compile(kScript));
    ASSERT_TRUE(engine->Execute()) << engine->RuntimeErrorLine();
    ASSERT_NE(kept, nullptr);
    // With no script running, after the run: the handler still works.
    EXPECT_EQ(Close(), "denied");
    c.step(*this);
    bool rerun = std::string(c.what) == "run again";
    std::vector<std::string> want = {"deny 1"};
    if (rerun) {
      // The new run's own handler runs, with the new run's globals.
      EXPECT_EQ(Close(), "denied");
      want.push_back("deny 1");
    } else {
      EXPECT_EQ(Close(), "error: Could not call proc");
    }
    EXPECT_EQ(log, want);
    TearDown();
    kept = nullptr;
    log.clear();
  }
}

// The globals persist between calls made after the run. Counter 1 logs "deny 1", Counter 2 raises
// and reaches Close as the custom error, and Counter 3 logs "deny 3". The failed call leaves the
// handler callable.
TEST_F(KeptHandlerFixture, AHandlerCalledAfterTheRunHandsItsErrorToTheCallerAndCanBeCalledAgain) {
  ASSERT_TRUE(Compile(R"(
var Counter: Integer;
procedure Deny(Sender: TObject; var CanClose: Boolean);
begin
  Counter := Counter + 1;
  if Counter = 2 then RaiseException(erCustomError, 'second call');
  Log('deny ' + IntToStr(Counter));
  CanClose := False;
end;
var C: TCloser;
begin
  C := TCloser.Create(nil);
  C.OnCloseQuery := @Deny;
  Keep(C);
end.)"));
  ASSERT_TRUE(engine->Execute()) << engine->RuntimeErrorLine();
  EXPECT_EQ(Close(), "denied");
  EXPECT_EQ(Close(), std::string("error: ") + ErrCodeText(ErrCode::erCustomError));
  EXPECT_EQ(Close(), "denied");
  EXPECT_EQ(log, (std::vector<std::string>{"deny 1", "deny 3"}));
}

// ---- declarations and load-time resolution ---------------------------------------------------------

namespace {

// Each test sets declare and bindFn, and the Hooks forward the engine's early import hooks to them
// at every compile. CompileError returns "" on success, otherwise each message text followed by a
// newline.
struct DeclFixture : ::testing::Test {
  Engine engine;
  std::function<void(Engine&)> declare;
  std::function<void(TPSRuntimeClassImporter&)> bindFn;

  struct Hooks : TPSPlugin {
    DeclFixture* f;
    void CompileImportEarly(Engine& e) override {
      if (f->declare) f->declare(e);
    }
    void RuntimeImportEarly(Engine&, TPSRuntimeClassImporter& i) override {
      if (f->bindFn) f->bindFn(i);
    }
  } hooks;

  void SetUp() override {
    hooks.f = this;
    engine.Plugins.push_back(&hooks);
  }
  std::string CompileError(const std::string& text) {
    engine.Script = text;
    if (engine.Compile()) return "";
    std::string s;
    for (auto& m : engine.Messages()) s += m.text + "\n";
    return s;
  }
};

}  // namespace

// UpdateFile is declared but has neither a binding nor a published property. Only a script that
// uses it fails, and the name appears upper-cased in the message.
TEST_F(DeclFixture, MemberWithoutBindingOrPublishedPropertyCannotBeImported) {
  declare = [](Engine& e) {
    auto* c = e.DeclareClass(e.LookupClass("TObject"), "TCustomIniFile");
    c->DeclareMethod("Procedure UpdateFile");
  };
  bindFn = [](TPSRuntimeClassImporter& i) { i.BindClass(TCustomIniFile::StaticClassInfo()); };
  EXPECT_EQ(CompileError("var A: TCustomIniFile; begin A.UpdateFile; end."),
            "Cannot Import TCUSTOMINIFILE.UPDATEFILE\n");
  // Not used: nothing to import.
  EXPECT_EQ(CompileError("var A: TCustomIniFile; begin end."), "");
}

// The binding takes int32_t where the declaration takes a string. The mismatch is refused at
// compile time with a message naming the signature.
TEST_F(DeclFixture, BindingWhoseSignatureDiffersIsRefused) {
  declare = [](Engine& e) {
    auto* c = e.DeclareClass(e.LookupClass("TObject"), "TCustomIniFile");
    c->DeclareMethod("Function SectionExists( const Section : string) : Boolean");
  };
  bindFn = [](TPSRuntimeClassImporter& i) {
    i.BindClass(TCustomIniFile::StaticClassInfo())
        ->BindMethod([](TCustomIniFile*, int32_t) { return true; }, "SectionExists");
  };
  std::string err = CompileError("var A: TCustomIniFile; begin if A.SectionExists('s') then; end.");
  EXPECT_NE(err.find("Cannot Import TCUSTOMINIFILE.SECTIONEXISTS"), std::string::npos) << err;
  EXPECT_NE(err.find("signature"), std::string::npos) << err;
}

// A binding loads only when both the declaration and the binding use Currency. A Double
// declaration over a Currency binding is refused, and so is a Currency declaration over a double
// binding. Doubling 461168601842.7387 as a scaled value gives exactly 922337203685.4774, which the
// script compares.
TEST_F(DeclFixture, CurrencyCrossesOnlyAsCurrency) {
  struct Case {
    const char* declaration;
    bool currencyBinding;
    bool loads;
  } cases[] = {
      {"Function Amount( Value : Currency) : Currency", true, true},
      {"Function Amount( Value : Double) : Double", true, false},
      {"Function Amount( Value : Currency) : Currency", false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    // declare and bindFn capture c and log by reference. They run inside CompileError during this
    // same iteration, so the references are still live.
    declare = [&](Engine& e) {
      auto* cls = e.DeclareClass(e.LookupClass("TObject"), "TCustomIniFile");
      cls->DeclareMethod("Constructor Create( const FileName : string)");
      cls->DeclareMethod(c.declaration);
      e.DeclareAndBind("procedure Log(const s: string);", [&](NativeCall& n) { log.push_back(n.S(0)); });
    };
    bindFn = [&](TPSRuntimeClassImporter& i) {
      auto* cls = i.BindClass(TCustomIniFile::StaticClassInfo());
      cls->BindConstructor([](const std::string& f) { return new TCustomIniFile(f); }, "Create");
      if (c.currencyBinding)
        cls->BindMethod([](TCustomIniFile*, CurrencyValue v) { return CurrencyValue{v.scaled * 2}; }, "Amount");
      else
        cls->BindMethod([](TCustomIniFile*, double v) { return v * 2; }, "Amount");
    };
    std::string script =
        "var A: TCustomIniFile; begin A := TCustomIniFile.Create('f'); "
        "if A.Amount(461168601842.7387) = 922337203685.4774 then Log('doubled'); A.Free; end.";
    std::string err = CompileError(script);
    EXPECT_EQ(err.empty(), c.loads) << c.declaration << "\n" << err;
    // A refused binding ends the case at compile time, and nothing is run.
    if (!c.loads) continue;
    ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
    EXPECT_EQ(log, (std::vector<std::string>{"doubled"}));
  }
}

// BindClass on the same class info returns the existing binding. The second SectionExists binding
// is then the one found, so the script logs "newest".
TEST_F(DeclFixture, NewestBindingOfTheDeclaringClassWins) {
  std::vector<std::string> log;
  declare = [&](Engine& e) {
    auto* c = e.DeclareClass(e.LookupClass("TObject"), "TCustomIniFile");
    c->DeclareMethod("Constructor Create( const FileName : string)");
    c->DeclareMethod("Function SectionExists( const Section : string) : Boolean");
    e.DeclareAndBind("procedure Log(const s: string);", [&](NativeCall& n) { log.push_back(n.S(0)); });
  };
  bindFn = [](TPSRuntimeClassImporter& i) {
    auto* c = i.BindClass(TCustomIniFile::StaticClassInfo());
    c->BindConstructor([](const std::string& f) { return new TCustomIniFile(f); }, "Create");
    c->BindMethod([](TCustomIniFile*, const std::string&) { return false; }, "SectionExists");
    // A second unit binding the same class: found first.
    EXPECT_EQ(i.BindClass(TCustomIniFile::StaticClassInfo()), c);
    c->BindMethod([](TCustomIniFile*, const std::string&) { return true; }, "SectionExists");
  };
  engine.Script = "var A: TCustomIniFile; begin A := TCustomIniFile.Create('f'); if A.SectionExists('s') then Log('newest'); A.Free; end.";
  ASSERT_TRUE(engine.Compile());
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"newest"}));
}

// An import unit's rows are bound when the class is first searched, yet
// keep their place among the bindings made directly around them and the
// rows of other units; the same rows bound twice in a row are bound once.
TEST_F(DeclFixture, ImportRowsKeepTheirPlaceAmongDirectBindings) {
  using S = const std::string&;
  // unit builds two tables of identical shape whose ReadString returns a fixed string. This lets
  // the cases tell which table's binding was found.
  auto unit = [](std::string (*read)(TCustomIniFile*, S, S, S)) {
    return ImportUnit{{
        {"TCustomIniFile", "TObject", &TCustomIniFile::StaticClassInfo,
         {
             Ctor("Constructor Create( const FileName : string)",
                  [](const std::string& f) { return new TCustomIniFile(f); }),
             Direct("Function ReadString( const Section, Ident, Default : String) : String", read),
         }},
    }};
  };
  static const ImportUnit kRows = unit([](TCustomIniFile*, S, S, S) { return std::string("rows"); });
  static const ImportUnit kOther = unit([](TCustomIniFile*, S, S, S) { return std::string("other"); });
  // In every case the expected text is that of the last step in the string. A deferred R counts at
  // the position where it was deferred, and r repeated right after r counts once.
  struct Case {
    // r, o: the two units' rows; d: a direct binding; R: the first unit
    // bound by a deferred binder
    const char* steps;
    const char* expected;
  } cases[] = {
      {"rd", "direct"}, {"dr", "rows"}, {"rr", "rows"}, {"ror", "rows"}, {"rro", "other"}, {"orr", "rows"},
      {"rdr", "rows"},  {"rrd", "direct"}, {"Rd", "direct"}, {"dR", "rows"}, {"Ro", "other"}, {"oR", "rows"},
      {"RoR", "rows"},  {"RdR", "rows"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    declare = [&](Engine& e) {
      DeclareImportUnit(e, kRows);
      e.DeclareAndBind("procedure Log(const s: string);", [&](NativeCall& n) { log.push_back(n.S(0)); });
    };
    bindFn = [&](TPSRuntimeClassImporter& i) {
      for (const char* step = c.steps; *step; ++step) {
        if (*step == 'r') BindImportUnit(i, kRows);
        else if (*step == 'R') i.Defer(+[](TPSRuntimeClassImporter& d) { BindImportUnit(d, kRows); });
        else if (*step == 'o') BindImportUnit(i, kOther);
        else
          i.BindClass(TCustomIniFile::StaticClassInfo())
              ->BindMethod([](TCustomIniFile*, S, S, S) { return std::string("direct"); }, "ReadString");
      }
    };
    engine.Script =
        "var A: TCustomIniFile; begin A := TCustomIniFile.Create('f');"
        " Log(A.ReadString('s', 'k', 'd')); A.Free; end.";
    ASSERT_TRUE(engine.Compile()) << CompileError(engine.Script);
    ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
    EXPECT_EQ(log, (std::vector<std::string>{c.expected})) << c.steps;
  }
}

// A deferred unit is bound when a loaded script first searches a class,
// once per run-time set-up, and not at all for a script that names none.
TEST_F(DeclFixture, ADeferredUnitIsBoundWhenAClassIsFirstSearched) {
  // The counter is static because the callback is a captureless lambda converted with +. It is
  // reset per case, and two constructions in one script still bind once.
  static int bound = 0;
  static const ImportUnit kUnit = {{
      {"TCustomIniFile", "TObject", &TCustomIniFile::StaticClassInfo,
       {Ctor("Constructor Create( const FileName : string)",
             [](const std::string& f) { return new TCustomIniFile(f); })}},
  }};
  declare = [](Engine& e) { DeclareImportUnit(e, kUnit); };
  bindFn = [](TPSRuntimeClassImporter& i) {
    i.Defer(+[](TPSRuntimeClassImporter& d) {
      ++bound;
      BindImportUnit(d, kUnit);
    });
  };
  struct Case {
    const char* script;
    int bound;
  } cases[] = {
      {"begin end.", 0},
      {"var A: TCustomIniFile; begin A := TCustomIniFile.Create('f'); A.Free; end.", 1},
      {"var A, B: TCustomIniFile; begin A := TCustomIniFile.Create('f'); B := TCustomIniFile.Create('g');"
       " A.Free; B.Free; end.",
       1},
  };
  for (const Case& c : cases) {
    bound = 0;
    EXPECT_EQ(CompileError(c.script), "") << c.script;
    EXPECT_EQ(bound, c.bound) << c.script;
    ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  }
}

// A row is bound when a member of its name is first searched: a script
// calling one method of a class does not make the bindings of the others.
TEST_F(DeclFixture, ARowIsBoundWhenAMemberOfItsNameIsFirstSearched) {
  using S = const std::string&;
  // These are static counters for the same reason. Each ImportRow's binder receives the class
  // binding and the member name and counts its own call. Two ReadString calls bind ReadString once
  // and WriteString never.
  static int readBound = 0, writeBound = 0;
  static const ImportUnit kUnit = {{
      {"TCustomIniFile", "TObject", &TCustomIniFile::StaticClassInfo,
       {Ctor("Constructor Create( const FileName : string)", [](const std::string& f) { return new TCustomIniFile(f); }),
        ImportRow{ImportRow::Method, "Function ReadString( const Section, Ident, Default : String) : String", {}, 0,
                  [](TPSRuntimeClass& c, const std::string& n) {
                    ++readBound;
                    c.BindMethod([](TCustomIniFile*, S, S, S) { return std::string("read"); }, n);
                  }},
        ImportRow{ImportRow::Method, "Procedure WriteString( const Section, Ident, Value : String)", {}, 0,
                  [](TPSRuntimeClass& c, const std::string& n) {
                    ++writeBound;
                    c.BindMethod([](TCustomIniFile*, S, S, S) {}, n);
                  }}}},
  }};
  std::vector<std::string> log;
  declare = [&](Engine& e) {
    DeclareImportUnit(e, kUnit);
    e.DeclareAndBind("procedure Log(const s: string);", [&](NativeCall& n) { log.push_back(n.S(0)); });
  };
  bindFn = [](TPSRuntimeClassImporter& i) { BindImportUnit(i, kUnit); };
  EXPECT_EQ(CompileError("var A: TCustomIniFile; begin A := TCustomIniFile.Create('f');"
                         " Log(A.ReadString('s', 'k', 'd')); Log(A.ReadString('s', 'k', 'd')); A.Free; end."),
            "");
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"read", "read"}));
  EXPECT_EQ(readBound, 1);
  EXPECT_EQ(writeBound, 0);
}

// TMemIniFile is first declared under TObject. Declaring it again under TCustomIniFile returns the
// same object with the new parent, and lookup ignores case. Members naming the undeclared
// TLaterClass are dropped, and unreadable method text returns false.
TEST_F(DeclFixture, ForwardClassIsReparentedAndUnknownTypesDropMembers) {
  declare = [](Engine& e) {
    auto* obj = e.LookupClass("TObject");
    auto* fwd = e.DeclareClass(obj, "TMemIniFile");
    // Names a class that is declared later: dropped.
    auto* base = e.DeclareClass(obj, "TCustomIniFile");
    base->DeclareProperty("Later", "TLaterClass", 1);
    EXPECT_FALSE(base->DeclareMethod("Procedure Load( S : TLaterClass)"));
    EXPECT_FALSE(base->DeclareMethod("Procedure ("));
    base->DeclareMethod("Function SectionExists( const Section : string) : Boolean");
    EXPECT_EQ(e.DeclareClass(base, "TMemIniFile"), fwd);
    EXPECT_EQ(e.LookupClass("tmeminifile"), fwd);
    EXPECT_EQ(e.LookupClass("TNoSuchClass"), nullptr);
  };
  // The re-parented class sees its new parent's members.
  EXPECT_EQ(CompileError("var M: TMemIniFile; B: Boolean; begin if False then B := M.SectionExists('s'); end."),
            "Cannot Import TCUSTOMINIFILE.SECTIONEXISTS\n");
  EXPECT_NE(CompileError("var M: TMemIniFile; begin M.Load(nil); end.").find("Unknown identifier"), std::string::npos);
  EXPECT_NE(CompileError("var M: TMemIniFile; begin if M.Later = nil then; end.").find("Unknown identifier"),
            std::string::npos);
}

// Rows that fail to declare are collected in DeclareFailures with the class name and the row text.
// They are not added as compile messages, so the compile still succeeds. The next compile, with
// declare cleared, reports none.
TEST_F(DeclFixture, ImportRowsThatFailAreReportedWithTheirText) {
  static const ImportUnit unit = {{
      {"TCustomIniFile", "TObject", &TCustomIniFile::StaticClassInfo,
       {
           DeclaredOnly("Function SectionExists( const Section : string) : Boolean"),
           DeclaredOnly("Procedure Load( S : TStrnigs)"),  // a typo in the type
           DeclaredOnly("Procedure Save( S : string"),     // a text that does not read
           PublishedProperty("Owner", "TNoSuchClass", 1),
       }},
  }};
  declare = [](Engine& e) { DeclareImportUnit(e, unit); };
  engine.Script = "var A: TCustomIniFile; begin end.";
  ASSERT_TRUE(engine.Compile());
  EXPECT_EQ(engine.DeclareFailures(), (std::vector<std::string>{
                                         "Unable to register TCustomIniFile: Procedure Load( S : TStrnigs)",
                                         "Unable to register TCustomIniFile: Procedure Save( S : string",
                                         "Unable to register TCustomIniFile: property Owner: TNoSuchClass",
                                     }));
  EXPECT_TRUE(engine.Messages().empty());
  // The rows that did declare are there; the failed ones are not.
  EXPECT_NE(CompileError("var A: TCustomIniFile; begin A.Load(nil); end.").find("Unknown identifier"),
            std::string::npos);
  // Each compile reports its own.
  declare = nullptr;
  engine.Script = "begin end.";
  ASSERT_TRUE(engine.Compile());
  EXPECT_TRUE(engine.DeclareFailures().empty());
}

// DeclareClass called outside the uses handling throws DeclareError instead of declaring the
// class.
TEST(ClassDeclarations, OnlyInsideTheUsesHandling) {
  Engine e;
  try {
    e.DeclareClass(nullptr, "TX");
    FAIL() << "accepted outside the uses handling";
  } catch (const DeclareError& err) {
    EXPECT_EQ(err.text, "This function can only be called from within the OnUses event");
  }
}
