// Disassembler: a compiled program as text, one instruction a line, for
// people who work on the engine and on scripts (psrun --dump). It reads the
// operand letters of Opcodes.h, so it shows every instruction the way the
// verifier checks it: registers as rN (a reference register as &rN), jump
// targets as @pc, constants with their value, types, routines, natives and
// globals with their names.
#pragma once

#include "script/Program.h"

#include <string>

namespace script {

// The program must have passed the verifier (every index is in range).
std::string Disassemble(const Program& p);

}  // namespace script
