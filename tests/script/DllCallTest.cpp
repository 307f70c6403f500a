// Check: external library calls pass and return every supported type correctly, report missing libraries, routines and unpassable types as catchable script errors, and UnloadDll / DLLGetLastError act on the real library state.
#include "script/DllCall.h"
#include "script/Engine.h"

#include "ScopedEnv.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace script;

namespace {

// An engine with the DLL plug-in whose scripts report through Log.
struct DllFixture : ::testing::Test {
  // Each test gets a fresh fixture, so the plugin and handlers that SetUp installs never carry
  // over from one test to the next.
  Engine engine;
  // Only its address goes into engine.Plugins, so this member has to stay alive for every compile
  // and run of the test.
  TPSDllPlugin plugin;
  // Holds the Log arguments in call order. Run clears it before each script and returns it
  // afterwards.
  std::vector<std::string> log;

  void SetUp() override {
    // The plugin is added before any Compile so that external declarations turn into library
    // calls. Without it, a call raises only the bare "Could not call proc" text, as the DllPlugin
    // test shows.
    engine.Plugins.push_back(&plugin);
    engine.OnCompile = [this](Engine& e) {
      // Log is declared inside OnCompile, so it exists for every compile. The lambda captures
      // this, which ties it to this fixture's log.
      e.DeclareAndBind("procedure Log(const s: string);", [this](NativeCall& c) { log.push_back(c.S(0)); });
    };
  }
  // Compile messages are reported as test failures, so a script that should compile but doesn't
  // shows its messages instead of only a wrong log.
  bool Compile(const std::string& text) {
    engine.Script = text;
    if (engine.Compile()) return true;
    for (auto& m : engine.Messages()) ADD_FAILURE() << m.FullText();
    return false;
  }
  // Runs the script; the log, or the runtime error text when it failed.
  std::vector<std::string> Run(const std::string& text) {
    // Clearing first keeps one case's output out of the next case run through the same fixture.
    log.clear();
    // No expected log contains this entry, so a compile failure always mismatches.
    if (!Compile(text)) return {"<compile failed>"};
    // A runtime error is appended after whatever was logged before it, prefixed with "error: ", so
    // it compares as one more log line.
    if (!engine.Execute()) log.push_back("error: " + engine.Error().text);
    return log;
  }
};

// decl is the external declaration, body is either statements or a full var...begin...end block,
// and expected lists the Log lines in order.
struct CallCase {
  const char* decl;
  const char* body;
  std::vector<std::string> expected;
};

TEST_F(DllFixture, ArgumentsAndResultsCrossToCAndBack) {
  // The getenv case reads these two variables. One holds known text; the other is given nullptr,
  // and the case expects getenv to read it back as an empty string.
  ScopedEnv set("CORVANTA_DLL_TEST", "from the environment");
  ScopedEnv unset("CORVANTA_DLL_UNSET", nullptr);
  // Each row checks one way a type crosses to C. For example, llabs(-1099511627776) is -2^40,
  // which only survives the 64-bit Int64 path. Currency -1.5 is passed as its scaled integer
  // -15000, which llabs turns into 15000. The pow row shows that stdcall and delayload are
  // accepted after the library name.
  const CallCase cases[] = {
      {"function abs(x: Integer): Integer; external 'abs@libc.so.6';", "Log(IntToStr(abs(-42)));", {"42"}},
      {"function llabs(x: Int64): Int64; external 'llabs@libc.so.6';",
       "Log(IntToStr(llabs(-1099511627776)));", {"1099511627776"}},
      // A negative 32-bit result must come back signed.
      {"function atoi(s: PChar): Integer; external 'atoi@libc.so.6';", "Log(IntToStr(atoi('-7')));", {"-7"}},
      // The C routine fills a full int; a Byte result keeps only its low byte.
      {"function atoi(s: PChar): Byte; external 'atoi@libc.so.6';", "Log(IntToStr(atoi('258')));", {"2"}},
      {"function cos(x: Double): Double; external 'cos@libm.so.6';", "Log(FloatToStr(cos(0)));", {"1"}},
      {"function sqrtf(x: Single): Single; external 'sqrtf@libm.so.6 cdecl';", "Log(FloatToStr(sqrtf(6.25)));",
       {"2.5"}},
      {"function pow(x, y: Extended): Extended; external 'pow@libm.so.6 stdcall delayload';",
       "Log(FloatToStr(pow(2, 10)));", {"1024"}},
      {"function strlen(s: PChar): Cardinal; external 'strlen@libc.so.6';",
       "Log(IntToStr(strlen('hello'))); Log(IntToStr(strlen('')));", {"5", "0"}},
      {"function strlen(const s: string): Int64; external 'strlen@libc.so.6';", "Log(IntToStr(strlen('abc')));",
       {"3"}},
      // glibc's isdigit answers 2048: a byte-wide Boolean would read False.
      {"function isdigit(c: Integer): Boolean; external 'isdigit@libc.so.6';",
       "if isdigit(Ord('7')) then Log('digit'); if not isdigit(Ord('x')) then Log('not');", {"digit", "not"}},
      {"function abs(b: Boolean): Integer; external 'abs@libc.so.6';", "Log(IntToStr(abs(True)));", {"1"}},
      {"function llabs(c: Currency): Int64; external 'llabs@libc.so.6';", "Log(IntToStr(llabs(-1.5)));",
       {"15000"}},
      {"function getenv(name: PChar): PChar; external 'getenv@libc.so.6';",
       "Log(getenv('CORVANTA_DLL_TEST')); Log('[' + getenv('CORVANTA_DLL_UNSET') + ']');",
       {"from the environment", "[]"}},
      {"function frexp(x: Double; var e: Integer): Double; external 'frexp@libm.so.6';",
       "var e: Integer; begin Log(FloatToStr(frexp(8, e))); Log(IntToStr(e)); end;", {"0.5", "4"}},
      {"function modf(x: Double; out ip: Double): Double; external 'modf@libm.so.6';",
       "var ip: Double; begin Log(FloatToStr(modf(3.25, ip))); Log(FloatToStr(ip)); end;", {"0.25", "3"}},
      // A var string is the variable's own buffer; a value string a copy.
      {"procedure memcpy(var dst: string; const src: string; n: Cardinal); external 'memcpy@libc.so.6';",
       "var s, t: string; begin s := 'xyz'; t := s; memcpy(s, 'ab', 2); Log(s); Log(t); end;", {"abz", "xyz"}},
      {"function memcmp(const a: WideString; const b: string; n: Cardinal): Integer; external "
       "'memcmp@libc.so.6';",
       "Log(IntToStr(memcmp('AB', 'A'#0'B'#0, 4)));", {"0"}},
      {"procedure memcpy(var dst: WideString; const src: string; n: Cardinal); external 'memcpy@libc.so.6';",
       "var w: WideString; begin w := 'xx'; memcpy(w, 'h'#0'i'#0, 4); Log(w); end;", {"hi"}},
  };
  for (auto& c : cases) {
    // Every case becomes a program: the declaration, then a procedure Go holding the body, then a
    // main block that calls Go.
    std::string text = std::string(c.decl) + "\nprocedure Go;\n";
    std::string body = c.body;
    // A body that starts with "var " already has its own begin...end and is used as it stands. Any
    // other body is wrapped, so "Log(x);" becomes "begin Log(x); end;".
    text += body.rfind("var ", 0) == 0 ? body : "begin " + body + " end;";
    text += "\nbegin Go; end.";
    // Streaming text prints the whole generated program when a case fails.
    EXPECT_EQ(Run(text), c.expected) << text;
  }
}

TEST_F(DllFixture, FailuresAreCatchableScriptErrors) {
  // Each row declares the failing external as f. The expected text is what calling f(1) raises:
  // the "Could not call proc" prefix with the external text, plus a reason in parentheses for
  // every row except the missing library.
  const CallCase cases[] = {
      {"function f(x: Integer): Integer; external 'f@libcorvanta-none.so';", "",
       {"Could not call proc: f@libcorvanta-none.so"}},
      {"function f(x: Integer): Integer; external 'nosuchroutine@libc.so.6';", "",
       {"Could not call proc: nosuchroutine@libc.so.6 (no routine \"nosuchroutine\" in the library)"}},
      // A name that looks like a placeholder of the message texts stays as written.
      {"function f(x: Integer): Integer; external 'no%sroutine@libc.so.6';", "",
       {"Could not call proc: no%sroutine@libc.so.6 (no routine \"no%sroutine\" in the library)"}},
      {"function f(x: Integer): Integer; external 'abs';", "",
       {"Could not call proc: abs (expected 'routine@library')"}},
      {"function f(x: Integer): Integer; external 'abs@libc.so.6 fastcall';", "",
       {"Could not call proc: abs@libc.so.6 fastcall (unknown calling convention \"fastcall\")"}},
      {"function f(x: Variant): Integer; external 'abs@libc.so.6';", "",
       {"Could not call proc: abs@libc.so.6 (parameter 1 cannot be passed to a library)"}},
      {"function f(x: Integer): Variant; external 'abs@libc.so.6';", "",
       {"Could not call proc: abs@libc.so.6 (the result type cannot be returned by a library)"}},
  };
  for (auto& c : cases) {
    // Caught inside the script, and the script goes on.
    std::string text = std::string(c.decl) +
                       "\nbegin\n  try\n    f(1);\n    Log('no error');\n  except\n    Log(ExceptionMessage);\n"
                       "  end;\n  Log('after');\nend.";
    std::vector<std::string> expected = c.expected;
    // "after" shows that execution went on past the except block.
    expected.push_back("after");
    EXPECT_EQ(Run(text), expected) << text;
    // Uncaught, it stops the run with that text.
    std::string bare = std::string(c.decl) + "\nbegin\n  f(1);\nend.";
    EXPECT_EQ(Run(bare), std::vector<std::string>{"error: " + c.expected[0]}) << bare;
  }
}

TEST_F(DllFixture, AnOutOfRangeResultIsAnErrorNotACorruptValue) {
  // atoi('50') returns 50, which is outside 1..10. The second call therefore ends the run with Out
  // of range, while the 5 logged before it stays.
  EXPECT_EQ(Run("type TSmall = 1..10;\nfunction atoi(s: PChar): TSmall; external 'atoi@libc.so.6';\n"
                "begin Log(IntToStr(atoi('5'))); Log(IntToStr(atoi('50'))); end."),
            (std::vector<std::string>{"5", "error: Out of range"}));
}

TEST_F(DllFixture, DllGetLastErrorIsErrnoOfTheLastCall) {
  // endp is passed as Int64 0, so strtol gets a null end pointer. The first read must show errno
  // from strtol's overflow. The second must be 0 after abs, so the value reflects the latest call,
  // not an earlier one.
  EXPECT_EQ(Run("function strtol(s: PChar; endp: Int64; base: Integer): Int64; external 'strtol@libc.so.6';\n"
                "function abs(x: Integer): Integer; external 'abs@libc.so.6';\n"
                "begin\n  strtol('99999999999999999999999', 0, 10);\n  Log(IntToStr(DLLGetLastError));\n"
                "  abs(1);\n  Log(IntToStr(DLLGetLastError));\nend."),
            (std::vector<std::string>{"34", "0"}));  // ERANGE, then a call that sets nothing
}

bool IsLoaded(const char* file) {
  // RTLD_NOLOAD only finds a library already in the process and never loads one. The handle it
  // returns adds a reference, so it is closed again to leave the count as it was.
  void* h = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST(DllUnload, UnloadDllClosesTheLibraryAndTheNextCallLoadsItAgain) {
  // A library the test binary does not link, named the Windows way.
  const char* file = "libsqlite3.so";
  // The test only means something if the library starts out unloaded, so it stops at once
  // otherwise.
  ASSERT_FALSE(IsLoaded(file));
  Engine e;
  TPSDllPlugin plugin;
  e.Plugins.push_back(&plugin);
  std::vector<std::string> seen;
  // Each Log line records whether the library is loaded at that moment, checking the load state at
  // four points in the script.
  e.OnCompile = [&](Engine& en) {
    en.DeclareAndBind("procedure Log(const s: string);",
                      [&](NativeCall& c) { seen.push_back(c.S(0) + (IsLoaded(file) ? " loaded" : " unloaded")); });
  };
  // sqlite3.dll reaches libsqlite3.so through the shared-object candidate. UnloadDll('other.dll')
  // must leave it loaded, and the call after UnloadDll('sqlite3.dll') must load it again.
  e.Script =
      "function sqlite3_libversion_number: Integer; external 'sqlite3_libversion_number@sqlite3.dll';\n"
      "begin\n  if sqlite3_libversion_number > 3000000 then Log('called');\n  UnloadDll('other.dll');\n"
      "  Log('other');\n  UnloadDll('sqlite3.dll');\n  Log('unloaded');\n"
      "  if sqlite3_libversion_number > 3000000 then Log('again');\nend.";
  ASSERT_TRUE(e.Compile());
  ASSERT_TRUE(e.Execute()) << e.Error().text;
  EXPECT_EQ(seen, (std::vector<std::string>{"called loaded", "other loaded", "unloaded unloaded", "again loaded"}));
  // The libraries belong to the binding: the next set-up closes them.
  e.Script = "begin end.";
  // The script never unloads the library after its last call, yet compiling again leaves it
  // closed.
  ASSERT_TRUE(e.Compile());
  EXPECT_FALSE(IsLoaded(file));
}

// Candidates are tried in order: the name as given, then, for a .dll name in any case, lib + stem
// + .so in the same directory. An existing lib prefix is not doubled, and a bare extension gets no
// second form.
TEST(DllNames, LibraryCandidatesTryTheNameThenTheSharedObjectForm) {
  struct {
    const char* name;
    std::vector<std::string> files;
  } cases[] = {
      {"libc.so.6", {"libc.so.6"}},
      {"user32.dll", {"user32.dll", "libuser32.so"}},
      {"KERNEL32.DLL", {"KERNEL32.DLL", "libKERNEL32.so"}},
      {"/opt/x/zip.dll", {"/opt/x/zip.dll", "/opt/x/libzip.so"}},
      {"libfoo.dll", {"libfoo.dll", "libfoo.so"}},
      {".dll", {".dll"}},
  };
  for (auto& c : cases) EXPECT_EQ(LibraryCandidates(c.name), c.files) << c.name;
}

TEST(DllNames, ExternalTextsAreTakenApart) {
  ExternalName n;
  std::string err;
  // A calling convention after the library name is accepted. delayLoad stays false when the word
  // is absent.
  ASSERT_TRUE(ParseExternalName("MessageBoxA@user32.dll stdcall", n, err));
  EXPECT_EQ(n.routine, "MessageBoxA");
  EXPECT_EQ(n.library, "user32.dll");
  EXPECT_FALSE(n.delayLoad);
  // Extra spaces between words are allowed, and convention words match in any case.
  ASSERT_TRUE(ParseExternalName("f@lib.so  CDECL  delayload", n, err));
  EXPECT_EQ(n.library, "lib.so");
  EXPECT_TRUE(n.delayLoad);
  // An empty routine part or an empty library part makes the parse fail.
  EXPECT_FALSE(ParseExternalName("@lib.so", n, err));
  EXPECT_FALSE(ParseExternalName("f@", n, err));
  // A failed parse leaves its reason in err, which is the same text that appears in parentheses in
  // the runtime error.
  EXPECT_FALSE(ParseExternalName("f@lib.so winapi", n, err));
  EXPECT_EQ(err, "unknown calling convention \"winapi\"");
}

TEST(DllPlugin, WithoutThePluginAnExternalCallStillRaisesCouldNotCallProc) {
  Engine e;
  // With no plugin, compiling still succeeds, and the failure appears only when the call runs.
  e.Script = "function abs(x: Integer): Integer; external 'abs@libc.so.6';\nvar r: Integer;\nbegin r := abs(-1); end.";
  ASSERT_TRUE(e.Compile());
  EXPECT_FALSE(e.Execute());
  EXPECT_EQ(e.Error().text, "Could not call proc: abs@libc.so.6");
}

// Declaration and binding go through the import events as well as the plugin. The program is saved
// as an image and run by a second engine.
TEST(DllPlugin, RegisteredTwiceAndRunFromASavedImage) {
  TPSDllPlugin plugin;
  Engine e;
  e.Plugins.push_back(&plugin);
  e.OnCompImport = [](Engine& en) { DeclareDllRoutines(en); };
  e.OnExecImport = [](Engine& en) { BindDllRuntime(en); };
  e.Script =
      "function abs(x: Integer): Integer; external 'abs@libc.so.6';\nvar r, err: Integer;\n"
      "begin r := abs(-9); err := DLLGetLastError; UnloadDll('libc.so.6'); end.";
  ASSERT_TRUE(e.Compile());
  // loaded never compiles and has no import events, so it depends on the plugin for the library
  // routines it runs.
  std::string image = e.Image();
  Engine loaded;
  loaded.Plugins.push_back(&plugin);
  ASSERT_TRUE(loaded.LoadImage(image)) << loaded.ImageError();
  ASSERT_TRUE(loaded.Execute()) << loaded.Error().text;
  // abs(-9) gives 9, and err is 0 because abs sets no errno. UnloadDll of libc at the end must not
  // fail the run.
  EXPECT_EQ(loaded.Variable("r").Ordinal(), 9);
  EXPECT_EQ(loaded.Variable("err").Ordinal(), 0);
}

}  // namespace
