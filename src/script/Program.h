// The compiled program: what the compiler produces, what an image holds and
// what the executor runs. Everything refers to everything else by index.
//
// Routine 0 is the main block. Its frame starts with the globals, so the
// main block reaches them as registers; other routines use GGET/GSET/GREF.
// A routine's frame: parameters first (slots 0..params-1), then the Result
// slot of a function, then locals and temporaries.
#pragma once

#include "script/Lexer.h"
#include "script/Opcodes.h"
#include "script/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace script {

struct LineEntry {
  int32_t pc = 0;
  SrcPos at;
};

struct FrameSlot {
  int32_t type = 0;
  bool ref = false;  // holds a reference to a value of `type`
};

struct RoutineInfo {
  std::string name;
  int32_t procType = -1;   // Proc type giving the signature
  int32_t params = 0;      // number of parameter slots
  int32_t resultSlot = -1; // -1: a procedure
  std::vector<FrameSlot> slots;
  std::vector<Instr> code;
  std::vector<LineEntry> lines;  // statement starts, by increasing pc
  std::string externalName;      // 'name@library' of an external declaration
  std::vector<int32_t> varNames; // index into `slots` of each named variable (debugger)
  std::vector<std::string> varNameText;
};

// The import of a routine declared `external 'name@library'` is named by
// this prefix and the external text, which no identifier can be.
inline constexpr std::string_view kExternalImportPrefix = "@external ";

struct NativeImport {
  std::string name;        // bound by this name (upper-cased) at load time
  int32_t procType = -1;   // the signature the script was compiled against
};

struct GlobalInfo {
  std::string name;   // as declared
  int32_t type = 0;
  bool host = false;  // declared by the host
};

struct Program {
  std::vector<TypeInfo> types;
  std::vector<RoutineInfo> routines;
  std::vector<NativeImport> natives;
  std::vector<GlobalInfo> globals;
  std::vector<std::string> strConsts;
  std::vector<std::u16string> wstrConsts;
  std::vector<double> floatConsts;
};

}  // namespace script
