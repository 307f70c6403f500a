// Check: the remaining class features of imports: indexed, default and write-only properties, methods bound as abstract, a unit registered twice on one engine, two units declaring one class, and typed host constants.
#include "script/Engine.h"
#include "script/ImportTable.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script;
using classes::TObject;

namespace {

// TBaseList only declares Count as pure virtual. A script call through a TBaseList reference must
// therefore reach the native override of the object it holds, whether that is TNameList's or
// TOtherList's.
class TBaseList : public TObject {
  CV_ABSTRACT_CLASS(TBaseList, TObject)

 public:
  virtual int32_t Count() = 0;
};
CV_CLASS_INFO(TBaseList)

class TNameList : public TBaseList {
  CV_CLASS(TNameList, TBaseList)

 public:
  // The items start as a, b and c. The first Log of kListScript therefore reads "b" through
  // Strings[1] and "c" through the default index L[2], giving "bc".
  std::vector<std::string> items{"a", "b", "c"};
  // The write-only Sink property appends each written value followed by ';'. No row in the unit
  // reads it back, so it only records writes.
  std::string sink;
  int32_t Count() override { return int32_t(items.size()); }
};
CV_CLASS_INFO(TNameList)

class TOtherList : public TBaseList {
  CV_CLASS(TOtherList, TBaseList)

 public:
  int32_t Count() override { return -1; }
};
CV_CLASS_INFO(TOtherList)

std::string Item(TNameList* l, int32_t i) {
  // This is the bounds check shared by the read and write helpers of Strings. A negative index or
  // one past the end throws EListError with the index in its text. The script sees both the class
  // name and the message, for example "EListError List index out of bounds (-1)".
  if (i < 0 || size_t(i) >= l->items.size()) throw rtl::EListError("List index out of bounds (" + std::to_string(i) + ")");
  return l->items[size_t(i)];
}

// The unit is built once on first call and then reused. Count is bound as Abstract naming
// TNameList's implementation, yet a call still reaches TOtherList's override. Strings takes an
// Integer index after its string type. Sink has no reader, so reading it is refused at compile
// time.
const ImportUnit& ListUnit() {
  static const ImportUnit unit = {{
      {"TBaseList", "TObject", &TBaseList::StaticClassInfo,
       {Abstract("Function Count : Integer", &TNameList::StaticClassInfo, &TBaseList::Count)}},
      {"TNameList", "TBaseList", &TNameList::StaticClassInfo,
       {
           Ctor("Constructor Create", []() { return new TNameList(); }),
           Property("Strings", "string Integer", 0, [](TNameList* l, int32_t i) { return Item(l, i); },
                    [](TNameList* l, const std::string& v, int32_t i) {
                      // Item is called first only for its bounds check. Writing index -1 therefore
                      // throws the same EListError before items is indexed, and a valid index
                      // overwrites the stored text in place.
                      Item(l, i);
                      l->items[size_t(i)] = v;
                    }),
           Property("Sink", "string", 2, nullptr, [](TNameList* l, const std::string& v) { l->sink += v + ";"; }),
           Direct("Function Describe : string", [](TNameList*) { return std::string("first unit"); }),
       }},
      {"TOtherList", "TBaseList", &TOtherList::StaticClassInfo,
       {Ctor("Constructor Create", []() { return new TOtherList(); })}},
  }};
  return unit;
}

// A second unit declaring and binding TNameList again (as two units of one
// library may).
const ImportUnit& SecondUnit() {
  // This unit rebinds only Describe for TNameList. Registered through the direct hooks after
  // ListUnit, it makes L.Describe log "second unit" while every other member keeps ListUnit's
  // binding.
  static const ImportUnit unit = {{
      {"TNameList", "TBaseList", &TNameList::StaticClassInfo,
       {Direct("Function Describe : string", [](TNameList*) { return std::string("second unit"); })}},
  }};
  return unit;
}

// The fixture offers two registration routes. Units in pluginUnits go through the plugin's early
// import hooks. Units in directUnits go through OnCompImport and OnExecImport, which a test fills
// before Run to add a second registration.
struct ListFixture : ScriptFixture {
  std::vector<const ImportUnit*> pluginUnits{&ListUnit()};
  std::vector<const ImportUnit*> directUnits;
  struct Plugin : TPSPlugin {
    ListFixture* f;
    // Strings is made the default property after the units are declared. This lets the script
    // write L[i] for L.Strings[i], both to read and to assign.
    void CompileImportEarly(Engine& e) override {
      for (auto* u : f->pluginUnits) DeclareImportUnit(e, *u);
      e.LookupClass("TNameList")->DeclareDefaultProperty("Strings");
    }
    void RuntimeImportEarly(Engine&, TPSRuntimeClassImporter& i) override {
      for (auto* u : f->pluginUnits) BindImportUnit(i, *u);
    }
  } plugin;

  // The plugin needs its back pointer before the engine calls its hooks. The lambdas capture this,
  // so the directUnits a test sets after SetUp are the ones read when compile and run happen.
  void SetUp() override {
    plugin.f = this;
    engine.Plugins.push_back(&plugin);
    engine.OnCompImport = [this](Engine& e) {
      for (auto* u : directUnits) DeclareImportUnit(e, *u);
    };
    engine.OnExecImport = [this](Engine& e) {
      for (auto* u : directUnits) BindImportUnit(e.ClassImporter(), *u);
    };
    engine.OnCompile = [this](Engine& e) {
      DeclareLog(e);
    };
  }
};

// Expected log: "bc" from the initial items. After items[0] := 'x' and items[1] := 'y' the next
// Log gives "xy". Count through the TBaseList reference gives 3. Describe comes from whichever
// unit's binding is found first.
const char* kListScript = R"(
var L: TNameList; B: TBaseList;
begin
  L := TNameList.Create;
  Log(L.Strings[1] + L[2]);
  L.Strings[0] := 'x';
  L[1] := 'y';
  Log(L[0] + L.Strings[1]);
  L.Sink := 'one';
  L.Sink := 'two';
  B := L;
  Log(IntToStr(B.Count));
  Log(L.Describe);
  L.Free;
end.)";

}  // namespace

TEST_F(ListFixture, IndexedDefaultWriteOnlyAndAbstractMembers) {
  ASSERT_TRUE(Run(kListScript)) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"bc", "xy", "3", "first unit"}));
}

TEST_F(ListFixture, IndexReachesTheHelperAndItsErrorTheScript) {
  ASSERT_TRUE(Run(R"(
var L: TNameList;
begin
  L := TNameList.Create;
  try Log(L[5]); except Log(ExceptionMessage); end;
  try L.Strings[-1] := 'z'; except on E: Exception do Log(E.ClassName + ' ' + E.Message); end;
  L.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"List index out of bounds (5)", "EListError List index out of bounds (-1)"}));
}

TEST_F(ListFixture, AbstractMethodReachesEachDescendantsOwnImplementation) {
  // Bound naming TNameList's implementation, the slot still reaches
  // TOtherList's.
  ASSERT_TRUE(Run("var B: TBaseList; begin B := TOtherList.Create; Log(IntToStr(B.Count)); B.Free; end."))
      << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"-1"}));
}

// Each body must fail to compile. The bodies read the write-only Sink, use the indexed Strings
// without an index, and pass a string as the Integer index.
TEST_F(ListFixture, PropertyAccessRulesAtCompileTime) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"var L: TNameList; begin Log(L.Sink); end.", "Cannot read property"},
      {"var L: TNameList; begin Log(L.Strings); end.", "Invalid number of parameters"},
      {"var L: TNameList; begin L.Strings['a'] := 'b'; end.", "Type mismatch"},
  };
  for (auto& c : cases) {
    engine.Script = c.body;
    EXPECT_FALSE(engine.Compile()) << c.body;
    std::string m;
    for (auto& x : engine.Messages()) m += x.text + "\n";
    EXPECT_NE(m.find(c.message), std::string::npos) << c.body << "\n" << m;
  }
}

// ListUnit registered again through the direct hooks gives the same log as one registration.
// BindClass for TNameList then returns the very binding FindClass finds.
TEST_F(ListFixture, UnitRegisteredTwiceRunsAsWithOneRegistration) {
  directUnits = {&ListUnit()};
  ASSERT_TRUE(Run(kListScript)) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"bc", "xy", "3", "first unit"}));
  // The class binding is reused: one per native class.
  auto& imp = engine.ClassImporter();
  EXPECT_EQ(imp.BindClass(TNameList::StaticClassInfo()), imp.FindClass("TNameList"));
}

TEST_F(ListFixture, LaterUnitsBindingsAreFoundFirst) {
  directUnits = {&SecondUnit()};
  ASSERT_TRUE(Run(kListScript)) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"bc", "xy", "3", "second unit"}));
}

TEST(HostConstants, IntegerUnsignedAndTextKeepTheirValues) {
  Engine engine;
  std::vector<std::string> log;
  engine.OnCompile = [&](Engine& e) {
    // 0x80000002 is above INT32_MAX. It must stay unsigned through LongWord into Int64 for
    // IntToStr to print 2147483650 and for the comparison with 0 to hold.
    e.DeclareConstant("HKEY_LOCAL_MACHINE", "LongWord", rtl::Variant(uint32_t(0x80000002u)));
    e.DeclareConstant("MB_OK_NEG", "Integer", rtl::Variant(int32_t(-5)));
    e.DeclareConstant("APP_TITLE", "string", rtl::Variant::FromAnsi("Corvanta"));
    // The script checks that this constant has length 2 and that its second character has code
    // $E4. The WideString constant must therefore keep its wide characters as declared.
    e.DeclareConstant("WIDE_TITLE", "WideString", rtl::Variant(u"W\u00e4"));
    e.DeclareAndBind("procedure Log(const s: string);", [&](NativeCall& c) { log.push_back(c.S(0)); });
  };
  engine.Script = R"(
var W: LongWord; I: Int64;
begin
  W := HKEY_LOCAL_MACHINE; I := W;
  Log(IntToStr(I));
  if HKEY_LOCAL_MACHINE > 0 then Log('positive');
  Log(IntToStr(MB_OK_NEG));
  Log(APP_TITLE);
  if (Length(WIDE_TITLE) = 2) and (Ord(WIDE_TITLE[2]) = $E4) then Log('wide');
end.)";
  ASSERT_TRUE(engine.Compile());
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"2147483650", "positive", "-5", "Corvanta", "wide"}));
}
