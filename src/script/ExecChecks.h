// What the dispatch loop and the executor's instruction routines share:
// raising a run-time error and following a reference register. Private to
// the executor.
#pragma once

#include "script/NativeCall.h"
#include "script/Value.h"

#include <string>
#include <utility>

namespace script {

// Raised inside the loop and turned, at its one catch site, into the
// script's exception at the instruction that raised it.
[[noreturn]] inline void Throw(ErrCode c, std::string param = {}) { throw ScriptError{c, std::move(param)}; }

// A reference register that was never set (only a crafted image has one).
// A reference to a packed element has no slot: the instructions that take
// one (RLOAD, RSTORE, a native's var argument) read and write it by its
// box's packing, and no other use of it is valid.
inline Slot* Deref(const Slot& ref) {
  if (!ref.p) Throw(ErrCode::erNullPointerException);
  if (RefIsPacked(ref)) Throw(ErrCode::erTypeMismatch);
  return static_cast<Slot*>(ref.p);
}

}  // namespace script
