// The engine's insides, for the script module's own tests and tools that
// look at how values are stored; hosts reach the engine through Engine.h.
#pragma once

#include "script/Engine.h"
#include "script/Value.h"

#include <string>

namespace script {

struct EngineAccess {
  // The host declarations a set holds, as its compiler keeps them.
  static const Compiler::Impl& DeclarationsOf(const DeclarationSet& set) { return *set.compiler_->impl_; }
  // The executor's own slot of a global; null for an unknown name.
  static Slot* GlobalSlot(Engine& e, const std::string& name) { return e.GlobalSlot(e.GlobalIndex(name)); }
};

}  // namespace script
