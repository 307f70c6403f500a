// The instruction set: the one reference that the code generator, the
// executor, the image verifier and the disassembler follow.
//
// An instruction is {op, x, a, b, c}. Registers are slots of the current
// frame; in the main routine the first slots are the globals. Each operand's
// class is given by a letter; the verifier checks every operand by its
// letter (ImageVerifier::Operand), and by hand only what the letters cannot
// say (types that must agree, kinds of arrays and sets, argument lists):
//   i  register of raw storage (ordinal, float, Boolean, procedural value)
//   s  register holding an 8-bit string     w  register holding a wide string
//   v  register holding a Variant           b  register holding a box
//   r  register holding a reference         x  register of any storage (no reference)
//   d  result register of any storage, or -1 for none
//   j  jump target (instruction index)      k  constant index, of the table
//                                              that operand a's letter names
//   t  type index       p  routine index (not main)   n  native index
//   g  global index     #  immediate        -  unused
// Opcodes and VarOp values are stored in images: APPEND ONLY, and a change
// of either bumps kImageVersion (Image.h).
// Operand letters are listed for a, b, c, then x. Instructions marked "+ARG"
// are followed by c ARG instructions (one per argument); "+EXT" by one EXT.
// A jump target never lands on an ARG or EXT.
//
// Ordinal arithmetic works on the 64-bit slot value; the I32/U32 forms
// wrap the result to 32 bits signed/unsigned. NARROW's x says the kind:
// 1 S8, 2 U8, 3 S16, 4 U16, 5 S32, 6 U32. Comparisons leave 0 or 1.
// A Currency register holds ten-thousandths as an integer: the ordinal
// comparisons and moves serve it, the ...C forms do its arithmetic.
#pragma once

#include <cstdint>

namespace script {

// NARROW's effect, also used to fold constants, so a folded value and a
// computed one always agree. Kind 0 (or any other) leaves v as it is.
inline int64_t NarrowValue(int64_t v, int kind) {
  // Each cast keeps the low bits of v and widens them back to int64_t: the signed kinds
  // sign-extend and the unsigned kinds zero-extend. For example, v = 200 gives -56 with kind 1,
  // because 200 is above 127 and 200 - 256 = -56, but stays 200 with kind 2. The same v and kind
  // always give the same result, so a folded constant matches what NARROW computes at run time.
  switch (kind) {
    // Kind 1, S8: keeps the low byte as signed, so 0xFF gives -1 and 300 gives 44 (300 - 256).
    case 1: return int8_t(v);
    // Kind 2, U8: keeps the low byte as unsigned, so -1 gives 255 and 300 gives 44.
    case 2: return uint8_t(v);
    // Kind 3, S16: keeps the low 16 bits as signed, so 40000 gives 40000 - 65536 = -25536.
    case 3: return int16_t(v);
    // Kind 4, U16: keeps the low 16 bits as unsigned, so -1 gives 65535 and 70000 gives 70000 -
    // 65536 = 4464.
    case 4: return uint16_t(v);
    // Kind 5, S32: keeps the low 32 bits as signed, so 2147483648 gives -2147483648. This is the
    // same wrap the I32 forms apply to their results.
    case 5: return int32_t(v);
    // Kind 6, U32: keeps the low 32 bits as unsigned, so -1 gives 4294967295. This is the same
    // wrap the U32 forms apply to their results.
    case 6: return uint32_t(v);
    // Kind 0, which is what IntegerNarrowKind gives for a 64-bit type, and any number outside 1..6
    // leave the full 64-bit value untouched.
    default: return v;
  }
}

// The NARROW kind of an integer type of the given width (0 for 64 bits).
inline int IntegerNarrowKind(int bits, bool isSigned) {
  // The numbers follow NARROW's own numbering: each width has a consecutive pair, the signed kind
  // odd and the unsigned kind even. The result can therefore be stored in NARROW's x or passed
  // straight to NarrowValue without any mapping. For example, (16, false) gives 4, and
  // NarrowValue(-1, 4) is 65535.
  switch (bits) {
    case 8: return isSigned ? 1 : 2;
    case 16: return isSigned ? 3 : 4;
    case 32: return isSigned ? 5 : 6;
    // Any other width, 64 or an unexpected one, gives 0, so a value of that type goes through
    // NarrowValue unchanged.
    default: return 0;
  }
}

// ORDER OPCODES
#define SCRIPT_OPCODES(X)                                                                              \
  X(NOP, "----", "nothing")                                                                            \
  X(LOADI, "i##-", "a := b | c << 32 (64-bit immediate)")                                              \
  X(LOADF, "ik--", "a := float constant b")                                                            \
  X(LOADS, "sk--", "a := 8-bit string constant b")                                                     \
  X(LOADW, "wk--", "a := wide string constant b")                                                      \
  X(LOADP, "ip--", "a := routine b as procedural value (b + 1)")                                       \
  X(MOV, "ii--", "a := b (raw)")                                                                       \
  X(MOVS, "ss--", "a := b (8-bit string)")                                                             \
  X(MOVW, "ww--", "a := b (wide string)")                                                              \
  X(MOVV, "vv--", "a := b (Variant)")                                                                  \
  X(MOVX, "xxt-", "a := b, both of type c (records and static arrays copy, dynamic arrays share)")      \
  X(GGET, "xg--", "a := global b")                                                                     \
  X(GSET, "gx--", "global a := b")                                                                     \
  X(GREF, "rg--", "a := reference to global b")                                                        \
  X(LREF, "rx--", "a := reference to register b")                                                      \
  X(RLOAD, "xr--", "a := value referenced by b")                                                       \
  X(RSTORE, "rx--", "value referenced by a := b")                                                      \
  X(RCLR, "r---", "drop reference a")                                                                  \
  X(FREF, "rr#-", "a := reference to field c of the record referenced by b")                           \
  X(EREF, "rri-", "a := reference to element c of the array referenced by b (checked)")               \
  X(FLOAD, "xb#-", "a := field c of record b")                                                         \
  X(FSTORE, "b#x-", "field b of record a := c")                                                        \
  X(ELOAD, "xbi-", "a := element c of array b (checked)")                                              \
  X(ESTORE, "bix-", "element b of array a := c (checked)")                                             \
  X(EFLOAD, "xbi#", "a := field x of element c of array of records b (checked)")                        \
  X(EFSTORE, "bix#", "field x of element b of array of records a := c (checked)")                       \
  X(ADDI32, "iii-", "a := b + c, wrapped to Integer")                                                  \
  X(SUBI32, "iii-", "a := b - c, wrapped to Integer")                                                  \
  X(MULI32, "iii-", "a := b * c, wrapped to Integer")                                                  \
  X(ADDU32, "iii-", "a := b + c, wrapped to Cardinal")                                                 \
  X(SUBU32, "iii-", "a := b - c, wrapped to Cardinal")                                                 \
  X(MULU32, "iii-", "a := b * c, wrapped to Cardinal")                                                 \
  X(ADDI64, "iii-", "a := b + c (64 bits)")                                                            \
  X(SUBI64, "iii-", "a := b - c (64 bits)")                                                            \
  X(MULI64, "iii-", "a := b * c (64 bits)")                                                            \
  X(ADDIK, "ii#-", "a := b + immediate c, wrapped to Integer")                                         \
  X(DIVI, "iii-", "a := b div c (truncates; c = 0 raises)")                                            \
  X(MODI, "iii-", "a := b mod c (sign of b; c = 0 raises)")                                            \
  X(NEGI32, "ii--", "a := -b, wrapped to Integer")                                                     \
  X(NEGI64, "ii--", "a := -b (64 bits)")                                                               \
  X(ANDI, "iii-", "a := b and c (bitwise)")                                                            \
  X(ORI, "iii-", "a := b or c (bitwise)")                                                              \
  X(XORI, "iii-", "a := b xor c (bitwise)")                                                            \
  X(NOTI, "ii--", "a := not b (bitwise)")                                                              \
  X(SHL32, "iii-", "a := b shl (c and 31), wrapped to Integer")                                        \
  X(SHR32, "iii-", "a := (b as 32 bits) shr (c and 31)")                                               \
  X(SHL64, "iii-", "a := b shl (c and 63)")                                                            \
  X(SHR64, "iii-", "a := b shr (c and 63), logical")                                                   \
  X(NARROW, "ii-#", "a := b truncated to the kind x")                                                  \
  X(NOTB, "ii--", "a := (b = 0)")                                                                      \
  X(EQI, "iii-", "a := b = c")                                                                         \
  X(NEI, "iii-", "a := b <> c")                                                                        \
  X(LTI, "iii-", "a := b < c (signed)")                                                                \
  X(LEI, "iii-", "a := b <= c")                                                                        \
  X(GTI, "iii-", "a := b > c")                                                                         \
  X(GEI, "iii-", "a := b >= c")                                                                        \
  X(I2F, "ii--", "a := float(b)")                                                                      \
  X(F2S, "ii--", "a := b rounded to Single")                                                           \
  X(F2C, "ii--", "a := float b as Currency (ten-thousandths, half to even; out of range raises)")      \
  X(ADDF, "iii-", "a := b + c (float)")                                                                \
  X(SUBF, "iii-", "a := b - c (float)")                                                                \
  X(MULF, "iii-", "a := b * c (float)")                                                                \
  X(DIVF, "iii-", "a := b / c (float; 0 divisor raises)")                                              \
  X(NEGF, "ii--", "a := -b (float)")                                                                   \
  X(EQF, "iii-", "a := b = c (float)")                                                                 \
  X(NEF, "iii-", "a := b <> c (float)")                                                                \
  X(LTF, "iii-", "a := b < c (float)")                                                                 \
  X(LEF, "iii-", "a := b <= c (float)")                                                                \
  X(GTF, "iii-", "a := b > c (float)")                                                                 \
  X(GEF, "iii-", "a := b >= c (float)")                                                                \
  X(JMP, "j---", "jump to a (a backward jump checks the stop flag)")                                   \
  X(JT, "ji--", "jump to a when b <> 0")                                                               \
  X(JF, "ji--", "jump to a when b = 0")                                                                \
  X(JLTI, "jii-", "jump to a when b < c")                                                              \
  X(JLEI, "jii-", "jump to a when b <= c")                                                             \
  X(JGTI, "jii-", "jump to a when b > c")                                                              \
  X(JGEI, "jii-", "jump to a when b >= c")                                                             \
  X(JEQI, "jii-", "jump to a when b = c")                                                              \
  X(JNEI, "jii-", "jump to a when b <> c")                                                             \
  X(CONCATS, "sss-", "a := b + c (8-bit; appends in place when a is b)")                               \
  X(CONCATW, "www-", "a := b + c (wide)")                                                              \
  X(CMPS, "iss-", "a := compare(b, c): -1, 0, 1 (8-bit, by code)")                                     \
  X(CMPW, "iww-", "a := compare(b, c) (wide)")                                                         \
  X(LENS, "is--", "a := Length(b)")                                                                    \
  X(LENW, "iw--", "a := Length(b)")                                                                    \
  X(LENA, "ib--", "a := number of elements of array b")                                                \
  X(SGETCH, "isi-", "a := b[c] (checked)")                                                             \
  X(WGETCH, "iwi-", "a := b[c] (checked)")                                                             \
  X(SSETCH, "rii-", "(8-bit string referenced by a)[b] := c (checked)")                                \
  X(WSETCH, "rii-", "(wide string referenced by a)[b] := c (checked)")                                 \
  X(SETLENS, "ri--", "SetLength(8-bit string referenced by a, b)")                                     \
  X(SETLENW, "ri--", "SetLength(wide string referenced by a, b)")                                      \
  X(SETLENA, "ri--", "SetLength(dynamic array referenced by a, b): unique afterwards")                 \
  X(ARRNEW, "b#--", "a := new dynamic or open array of b elements")                                    \
  X(ACOPY, "bbi-", "a := Copy(array b, c, count in EXT a) +EXT")                                       \
  X(C2S, "si--", "a := string of the 8-bit character b")                                               \
  X(WC2W, "wi--", "a := wide string of the wide character b")                                          \
  X(WC2S, "si--", "a := string of the wide character b")                                               \
  X(S2W, "ws--", "a := b converted to wide")                                                           \
  X(W2S, "sw--", "a := b converted to 8-bit")                                                          \
  X(TOVAR, "vxt-", "a := Variant of b, whose type is c")                                               \
  X(FROMVAR, "xvt-", "a := b converted to type c")                                                     \
  X(VOP, "vvv#", "a := b op c (x: the VarOp)")                                                \
  X(VNEG, "vv--", "a := -b (Variant)")                                                                 \
  X(VNOT, "vv--", "a := not b (Variant)")                                                              \
  X(VCMP, "ivv-", "a := compare(b, c) (Variant)")                                                      \
  X(SETNEW, "b---", "a := []")                                                                         \
  X(SETINCL, "bi--", "include b in set a (ignored outside 0..255)")                                    \
  X(SETRANGE, "bii-", "include b..c in set a")                                                         \
  X(SETUNION, "bbb-", "a := b + c")                                                                    \
  X(SETDIFF, "bbb-", "a := b - c")                                                                     \
  X(SETINTER, "bbb-", "a := b * c")                                                                    \
  X(SETIN, "iib-", "a := b in c")                                                                      \
  X(SETEQ, "ibb-", "a := b = c")                                                                       \
  X(SETLE, "ibb-", "a := b <= c (subset)")                                                             \
  X(CALL, "pd#-", "call routine a, result to b (-1: none), c arguments +ARG")                          \
  X(CALLN, "nd#-", "call native a, result to b (-1: none), c arguments +ARG")                          \
  X(CALLV, "id#-", "call the procedural value in a (nil raises), result to b, c arguments +ARG")       \
  X(ARG, "x#--", "argument register a (a reference for var and out parameters)")                       \
  X(EXT, "x---", "extra operand of the instruction before")                                            \
  X(RET, "----", "return from the routine")                                                            \
  X(TRYX, "j---", "enter a try block whose except handler is at a")                                    \
  X(TRYF, "j---", "enter a try block whose finally block is at a")                                     \
  X(POPTRY, "----", "leave a try-except block normally")                                               \
  X(FINENTER, "----", "leave a try-finally block normally into its finally block")                     \
  X(FINEND, "----", "end of a finally block: go on with what entered it")                              \
  X(EXCEND, "----", "end of an except handler")                                                        \
  X(LEAVE, "j#--", "jump to a leaving handlers down to depth b, running finally blocks")               \
  X(RERAISE, "----", "raise the exception being handled again")                                        \
  X(ISNIL, "ii--", "a := b = 0 (procedural and class values)")                                       \
  X(FORINC, "jii#", "when b < c: b := b + 1 and jump to a; else b := b + 1 narrowed to the kind x")    \
  X(FORDEC, "jii#", "when b > c: b := b - 1 and jump to a; else b := b - 1 narrowed to the kind x")   \
  X(ELOADR, "ibi-", "a := element c of array b of raw elements (checked)")                             \
  X(ESTORER, "bii-", "element b of array a of raw elements := c (checked)")                            \
  X(EFLOADR, "ibi#", "a := raw field x of element c of array of records b (checked)")                  \
  X(EFSTORER, "bii#", "raw field x of element b of array of records a := c (checked)")                 \
  X(MULIK, "ii#-", "a := b * immediate c, wrapped to Integer")                                         \
  X(DIVIK, "ii#-", "a := b div immediate c (c is neither 0 nor -1)")                                   \
  X(MODIK, "ii#-", "a := b mod immediate c (c is neither 0 nor -1)")                                   \
  X(JLTIK, "ji#-", "jump to a when b < immediate c")                                                   \
  X(JLEIK, "ji#-", "jump to a when b <= immediate c")                                                  \
  X(JGTIK, "ji#-", "jump to a when b > immediate c")                                                   \
  X(JGEIK, "ji#-", "jump to a when b >= immediate c")                                                  \
  X(JEQIK, "ji#-", "jump to a when b = immediate c")                                                   \
  X(JNEIK, "ji#-", "jump to a when b <> immediate c")                                                  \
  X(C2F, "ii--", "a := Currency b as float")                                                           \
  X(I2C, "ii--", "a := integer b as Currency (out of range raises)")                                   \
  X(ADDC, "iii-", "a := b + c (Currency; out of range raises)")                                        \
  X(SUBC, "iii-", "a := b - c (Currency; out of range raises)")                                        \
  X(MULC, "iii-", "a := b * c (Currency, half to even; out of range raises)")                          \
  X(DIVC, "iii-", "a := b / c (Currency, half to even; 0 divisor and out of range raise)")             \
  X(NEGC, "ii--", "a := -b (Currency; out of range raises)")                                          \
  X(JRET, "j---", "return from the routine; a is its RET, where a debugger's line stop comes first")      \
  X(MULCF, "iii-", "a := Currency b * float c (ten-thousandths times c, half to even; out of range raises)") \
  X(LOADT, "it--", "a := type index b (the class a constructor is called through or a test names)")

// The enumerators are made from SCRIPT_OPCODES in list order, so each Op's numeric value is its
// position in that list. Inserting or reordering an entry would renumber every opcode after it,
// which is why the list is append-only. Count comes after all of them, so its value is the number
// of opcodes and serves as an upper bound for range checks.
enum class Op : uint16_t {
// For this expansion each X(...) entry reduces to its bare name followed by a comma. The operand
// letters and effect text are dropped here and used only by kOpInfo.
#define SCRIPT_OP_ENUM(name, operands, effect) name,
  SCRIPT_OPCODES(SCRIPT_OP_ENUM)
#undef SCRIPT_OP_ENUM
      Count
};

// The operator of a VOP. APPEND ONLY (stored in images).
enum class VarOp : uint16_t { Add, Sub, Mul, Divide, IntDiv, Mod, And, Or, Xor, Shl, Shr, Count };

// One descriptive row per opcode: the mnemonic as text, the operand classes in the legend's
// letters and the one-line effect. OperandLettersValid checks the operand strings of every row
// when the program is compiled.
struct OpInfo {
  const char* name;
  // The string must be exactly four letters long, with its terminating null at index 4, and each
  // letter must appear in the legend. A three-letter string fails the check because its null is
  // not a known letter, and a five-letter string fails because index 4 is not null.
  const char* operands;  // four letters: a, b, c, x
  const char* effect;
};

// This table is expanded from the same list as Op, so kOpInfo[k] always describes the opcode whose
// value is k, and the table has exactly Op::Count rows. The two cannot fall out of step as long as
// both expand SCRIPT_OPCODES.
inline constexpr OpInfo kOpInfo[] = {
#define SCRIPT_OP_INFO(name, operands, effect) {#name, operands, effect},
    SCRIPT_OPCODES(SCRIPT_OP_INFO)
#undef SCRIPT_OP_INFO
};

// The table is indexed without a check. The caller must pass an opcode below Op::Count, for
// example one that has already been verified, because Op::Count itself or a larger value read from
// an image would index past the last row.
inline const OpInfo& OpInfoOf(Op op) { return kOpInfo[size_t(op)]; }

// The table is checked where it is compiled: four letters per instruction,
// each one the verifier knows.
constexpr bool OperandLettersValid() {
  // Sixteen letters, one for each operand class in the header's legend. The string's terminating
  // null is not one of them, so an operand string shorter than four characters is rejected.
  constexpr const char* kLetters = "iswvbrxdjktpng#-";
  // Because the function is constexpr and is called inside static_assert, this loop runs at
  // compile time. A bad entry therefore fails the build rather than the program at run time.
  for (const OpInfo& info : kOpInfo) {
    for (int k = 0; k < 4; ++k) {
      char ch = info.operands[k];
      bool known = false;
      // A linear search over the sixteen letters. Once a letter matches, known stays true for the
      // rest of the loop.
      for (const char* l = kLetters; *l; ++l) known = known || *l == ch;
      if (!known) return false;
    }
    // Index 4 must hold the terminator. This rejects an operand string that carries a fifth letter
    // after four valid ones.
    if (info.operands[4] != 0) return false;
  }
  return true;
}
// If any row breaks the four-letter rule, the build fails with this message, before any code
// generator, executor or verifier can use the table.
static_assert(OperandLettersValid(), "every operand class of SCRIPT_OPCODES is four known letters");

// One instruction: the opcode, the 16-bit immediate x (used, for example, as NARROW's kind or
// VOP's VarOp), and three 32-bit operands. Each operand's class is given by the opcode's operand
// letters; a -1 in a d operand means there is no result.
struct Instr {
  Op op = Op::NOP;
  uint16_t x = 0;
  int32_t a = 0, b = 0, c = 0;
};
// The fields add up to 2 + 2 + 3 × 4 = 16 bytes. The assertion makes sure the compiler has added
// no padding, so an instruction keeps this exact 16-byte size.
static_assert(sizeof(Instr) == 16);

}  // namespace script
