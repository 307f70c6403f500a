// Check: the plain reading of a routine heading gives what the Parser reads
// from the same text, and every text outside the plain form is left to the
// Parser, so a host declaration means the same by either path; the plain
// readers of type texts (a name, an enumeration, a record, a set) take
// their own forms and leave every other.
#include "script/Parser.h"
#include "script/SysRoutines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script;

namespace {

// The Parser's reading of a text the plain reader took, compared part by
// part; an empty result means they agree.
std::string Disagreement(const std::string& text, const PlainHeading& h) {
  Parser p(text);
  auto r = p.ParseHeadingText();
  if (!r) return "the Parser refuses it";
  if (r->name != h.name) return "name " + r->name;
  if (r->isFunction != h.isFunction) return "function or not";
  if (r->params.size() != h.groups.size()) return "group count";
  for (size_t i = 0; i < h.groups.size(); ++i) {
    const ParamDecl& pd = r->params[i];
    const PlainHeading::Group& g = h.groups[i];
    if (pd.mode != g.mode) return "mode of group " + std::to_string(i);
    if (pd.names.size() != g.nameCount) return "names of group " + std::to_string(i);
    for (size_t k = 0; k < g.nameCount; ++k)
      if (pd.names[k] != h.names[g.firstName + k]) return "name " + pd.names[k];
    const TypeExpr* t = pd.type.get();
    if (g.openArray) {
      if (!t || t->kind != TypeExprKind::Array || !t->indexes.empty()) return "open array " + std::to_string(i);
      if (t->arrayOfConst != g.arrayOfConst) return "array of const " + std::to_string(i);
      if (!g.arrayOfConst) t = t->elem.get();
    }
    if (!g.arrayOfConst && (!t || t->kind != TypeExprKind::Named || t->name != g.type))
      return "type of group " + std::to_string(i);
  }
  if (h.isFunction && (!r->result || r->result->kind != TypeExprKind::Named || r->result->name != h.result))
    return "result";
  return {};
}

}  // namespace

TEST(PlainHeading, ReadsWhatTheParserReads) {
  const char* texts[] = {
      "procedure Free",
      "Function ClassName : string",
      "Constructor Create( const Msg : string)",
      "constructor Create(AOwner: TComponent);",
      "function Now: TDateTime;",
      "procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);",
      "  \tFunction  __CopyS(const s: string): string;",
      "procedure P();",
      "procedure P(out a: Integer; b, c: Byte)",
      "function Format(const Fmt: string; const Args: array of const): string;",
      "function Sum(A: array of Integer; var B: array of Variant): Int64",
      "procedure Run; stdcall;",
      "function F(x: Double): Double; cdecl overload;",
      "procedure\r\nMultiLine(\n  a: Integer\n);\n",
  };
  // One heading read after another, as the compiler reuses it: nothing of
  // an earlier text may stay behind.
  PlainHeading h;
  for (const char* text : texts) {
    ASSERT_TRUE(ReadPlainHeading(text, h)) << text;
    EXPECT_EQ(Disagreement(text, h), "") << text;
  }
}

TEST(PlainHeading, LeavesEveryOtherFormToTheParser) {
  const char* texts[] = {
      "",
      "procedure",
      "procedure P { a comment }",
      "procedure P // a comment",
      "procedure (* a comment *) P",
      "procedure P(a: Integer = 3)",
      "procedure P(s: string[10])",
      "procedure P(a: 0..9)",
      "procedure P(a: array[0..1] of Integer)",
      "procedure P(a: array of array of Integer)",
      "procedure P(a: set of Byte)",
      "procedure P(begin: Integer)",
      "procedure P(a: Integer",
      "procedure P(a)",
      "procedure P: Integer",
      "function F",
      "function F: array of Integer",
      "function F: Integer forward",
      "procedure P; 42",
      "var X: Integer",
      "procedure P(a: Int\xC3\xA9ger)",
  };
  for (const char* text : texts) {
    PlainHeading h;
    EXPECT_FALSE(ReadPlainHeading(text, h)) << text;
  }
}

TEST(PlainHeading, EverySystemRoutineReadsAlikeByBothPaths) {
  int plain = 0;
  for (auto& r : SystemRoutines()) {
    PlainHeading h;
    if (!ReadPlainHeading(r.decl, h)) continue;
    ++plain;
    EXPECT_EQ(Disagreement(r.decl, h), "") << r.decl;
  }
  // The plain form is the common one: the fast path must serve most rows.
  EXPECT_GT(plain * 2, int(SystemRoutines().size()));
}

TEST(PlainHeading, PlainTypeTextsAreTakenAndEveryOtherFormLeft) {
  using Views = std::vector<std::string_view>;
  Views names, types;
  EXPECT_TRUE(PlainEnumMembers(" ( A, b_2 ,C ) ", names));
  EXPECT_EQ(names, (Views{"A", "b_2", "C"}));
  for (const char* text : {"(A, begin)", "(A,)", "()", "(A) x", "(A {x})", "(* c *) (A)", "set of A", ""}) {
    names.clear();
    EXPECT_FALSE(PlainEnumMembers(text, names)) << text;
  }

  names.clear();
  EXPECT_TRUE(PlainRecordFields("record X, Y : Longint; S : string; end;", names, types));
  EXPECT_EQ(names, (Views{"X", "Y", "S"}));
  EXPECT_EQ(types, (Views{"Longint", "string"}));
  names.clear();
  types.clear();
  EXPECT_TRUE(PlainRecordFields("RECORD A : Integer END", names, types));
  EXPECT_EQ(names, (Views{"A"}));
  for (const char* text : {"record end", "record A : array of Integer; end", "record A : Integer; end x",
                           "record A, : Integer; end", "record begin : Integer; end", "record A : Integer;",
                           "record case B : Integer of end", "record A : Integer; { c } end"}) {
    names.clear();
    types.clear();
    EXPECT_FALSE(PlainRecordFields(text, names, types)) << text;
  }

  EXPECT_EQ(PlainSetBase(" set of  TShade "), "TShade");
  for (const char* text : {"set of (a, b)", "set of TShade x", "setof TShade", "set of 0..7", "array of TShade"})
    EXPECT_EQ(PlainSetBase(text), "") << text;

  EXPECT_EQ(PlainTypeName(" TColor "), "TColor");
  for (const char* text : {"begin", "A B", "A;", "", "^A"}) EXPECT_EQ(PlainTypeName(text), "") << text;
}
