// Check: the operand letters of Opcodes.h are what the verifier enforces (an
// out-of-range register or jump target in any operand of any instruction of
// a real program is refused), the disassembler prints a program by those
// letters, and an image of the previous version, whose variant operations
// named the lexer's token, loads and computes as before.
#include "script/Disasm.h"
#include "script/Engine.h"
#include "script/Image.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace script;

namespace {

const char* kScript = R"(
type TRec = record A: Integer; S: string; end;
var r: TRec; a: array of Integer; i, sum: Integer; w: WideString; v: Variant; s: string; d: Double;
function Sq(x: Integer): Integer; begin Result := x * x; end;
begin
  SetLength(a, 5);
  for i := 0 to 4 do a[i] := Sq(i);
  while i > 0 do begin sum := sum + a[i - 1]; Dec(i); end;
  r.A := sum; r.S := 'it''s'; w := 'wide'; d := 2.5;
  v := sum; v := v * 2 + d;
  s := r.S + IntToStr(Length(w));
end.)";

Program Compiled(const char* text) {
  Engine e;
  e.Script = text;
  EXPECT_TRUE(e.Compile());
  Program p;
  std::string err;
  EXPECT_TRUE(LoadImageBytes(e.Image(), p, err)) << err;
  return p;
}

}  // namespace

TEST(InstructionTable, EveryRegisterAndJumpOperandIsCheckedByItsLetter) {
  const Program base = Compiled(kScript);
  int checked = 0;
  for (size_t r = 0; r < base.routines.size(); ++r) {
    for (size_t pc = 0; pc < base.routines[r].code.size(); ++pc) {
      const Instr& in = base.routines[r].code[pc];
      if (in.op == Op::ARG || in.op == Op::EXT) continue;
      const char* letters = OpInfoOf(in.op).operands;
      for (int k = 0; k < 4; ++k) {
        char l = letters[k];
        if (!std::strchr("iswvbrxj", l)) continue;
        Program p = base;
        Instr& bad = p.routines[r].code[pc];
        int32_t* field[] = {&bad.a, &bad.b, &bad.c};
        ASSERT_LT(k, 3) << OpInfoOf(in.op).name;
        *field[k] = l == 'j' ? int32_t(p.routines[r].code.size()) : int32_t(p.routines[r].slots.size());
        std::string err;
        EXPECT_FALSE(VerifyProgram(p, err)) << OpInfoOf(in.op).name << " operand " << k;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 50);
}

TEST(InstructionTable, DisassemblyShowsOperandsByTheirLetters) {
  Program p = Compiled(kScript);
  std::string text = Disassemble(p);
  const char* expected[] = {
      "routine 0 main",          // the main block first
      "routine 1 Sq",            // routines by name
      "r0: TRec (global r)",     // globals named at their slots
      "'it''s'",                 // string constants quoted
      "  FORINC",                // every instruction by its name
      "CALL      Sq, ",          // routine operands by name
      "VOP",
      "; row 8:",                // the statement rows
  };
  for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
  // Every instruction is one line.
  size_t instructions = 0;
  for (auto& r : p.routines) instructions += r.code.size();
  size_t lines = 0;
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) ++lines;
  EXPECT_GT(lines, instructions);
}

TEST(InstructionTable, AVersion2ImageWithTokenOperatorsRunsAsBefore) {
  Engine e;
  e.Script = "var v: Variant; n: Integer;\nbegin\n  v := 20;\n  v := v * 3 - 4;\n  n := v;\nend.";
  ASSERT_TRUE(e.Compile());
  Program p;
  std::string err;
  ASSERT_TRUE(LoadImageBytes(e.Image(), p, err)) << err;
  // As version 2 wrote them: the lexer's numbers of '*' (7) and '-' (6).
  int vops = 0;
  for (auto& in : p.routines[0].code)
    if (in.op == Op::VOP) {
      ASSERT_TRUE(in.x == uint16_t(VarOp::Mul) || in.x == uint16_t(VarOp::Sub));
      in.x = in.x == uint16_t(VarOp::Mul) ? 7 : 6;
      ++vops;
    }
  ASSERT_EQ(vops, 2);
  std::string old = SaveImage(p);
  old[4] = 2;  // the version field; the checksum starts after the header
  Engine reader;
  ASSERT_TRUE(reader.LoadImage(old)) << reader.ImageError();
  ASSERT_TRUE(reader.Execute()) << reader.RuntimeErrorLine();
  EXPECT_EQ(reader.Variable("n").Ordinal(), 56);
  // A token that was no operator is refused.
  for (auto& in : p.routines[0].code)
    if (in.op == Op::VOP) in.x = 3;
  old = SaveImage(p);
  old[4] = 2;
  EXPECT_FALSE(reader.LoadImage(old));
  EXPECT_EQ(reader.ImageError(), "Invalid image: variant operator");
}
