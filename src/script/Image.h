// The compiled image: a self-contained byte buffer that holds a Program and
// can be saved and loaded without the source. Natives are bound by name
// after loading (Engine), never by position.
//
// Layout (all integers little-endian):
//
//   offset size  meaning
//   0      4     magic "CVPS"
//   4      4     format version (kImageVersion)
//   8      4     total length in bytes, header included
//   12     4     CRC-32 of the bytes from offset 16 to the end
//   16     ...   body: types, string constants, wide string constants,
//                float constants, globals, natives, routines
//
// Each list is a u32 count followed by its entries; a string is a u32 length
// and its bytes; a wide string a u32 length and that many u16 units. A type
// is {u8 kind, str name, u8 bits, u8 signed, u8 pchar, u8 datetime, u8 fkind,
// i64 low, i64 high, i32 base, i32 index, i32 parent, names, fields
// {str, i32}, params {str, i32, u8 mode}, i32 result, i32 copyOf}. A routine
// is {str name, i32 procType, i32 params, i32 resultSlot, slots {i32 type,
// u8 ref}, code {u16 op, u16 x, i32 a, i32 b, i32 c}, lines {i32 pc, i32 row,
// i32 col, i32 pos}, str external, variable names {i32 slot, str}}.
//
// Loading checks every count and length against what remains, then the
// ImageVerifier checks every type, slot and instruction (ImageVerifier.cpp), so
// the executor can trust what it runs.
#pragma once

#include <cstdint>
#include <string>

namespace script {

struct Program;
class TypeTable;

// Version 4 holds only the types its program uses (KeepUsedTypes) and
// names a class through LOADT; older versions carry the compiler's whole
// type table, host declarations included, and name a class by its index in
// a LOADI. Version 3 gives a VOP's operator as a VarOp; versions 1 and 2
// gave the lexer's token, which the loader translates. Version 2 keeps
// Currency as a scaled integer; version 1 kept it as a rounded double, so a
// version 1 image loads only when it holds no Currency value.
inline constexpr uint32_t kImageVersion = 4;

// Drops the types nothing in the program reaches and renumbers the rest
// in their order, so a program carries its own types rather than every
// type its host declared (a thousand for the task lists, most of an image
// and of its memory). Kept besides what is reached: the predeclared types,
// whose indexes are fixed, and the exception classes, which a runtime
// error without an object is matched against by name.
void KeepUsedTypes(Program& p);
// The same for a program compiled without its types: those it keeps are
// copied from `from`, the compiler's table, and the rest never are.
void KeepUsedTypes(Program& p, const TypeTable& from);

std::string SaveImage(const Program& p);
// False with a message for a damaged or hostile image; `out` is then
// unspecified.
bool LoadImageBytes(const std::string& bytes, Program& out, std::string& error);
// The verifier on its own (LoadImageBytes runs it): checks a Program's
// types, frames and code; resolves the type pointers.
bool VerifyProgram(Program& p, std::string& error);
// The format version an image names in its header; 0 when it has none.
uint32_t ImageVersionOf(const std::string& bytes);
// Whether an image would load (read and verified, nothing bound): false
// with the loader's message.
bool CheckImage(const std::string& bytes, std::string& error);

}  // namespace script
