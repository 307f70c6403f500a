// Row makers the network-client units share: objects made by the class a
// script names, plain (non-virtual) member bindings, read-write properties
// kept in public fields, and plain routines with their declarations.
#pragma once

#include "script/ClassImport.h"
#include "script/ImportTable.h"

#include <memory>
#include <string>

namespace scriptimport::synapse {

// A new object of the class the script named (T or a descendant).
template <class T>
T* Make(const classes::TClassInfo& cls) {
  std::unique_ptr<classes::TObject> made(cls.Create());
  auto* obj = dynamic_cast<T*>(made.get());
  if (!obj) script::bind::InvalidCast();
  made.release();
  return obj;
}

// "Constructor Create" making T.
template <class T>
script::ImportRow CreateRow() {
  return script::Ctor("Constructor Create", [](const classes::TClassInfo& cls) { return Make<T>(cls); });
}

template <class M>
script::ImportRow Plain(std::string decl, M m) {
  return script::Direct(std::move(decl), script::bind::MemberFn<M>{m});
}

template <class C, class T>
script::ImportRow Field(std::string name, std::string type, T C::*field) {
  return script::Property(
      std::move(name), std::move(type), 0, [field](C* self) { return self->*field; },
      [field](C* self, T v) { self->*field = v; });
}

struct RoutineRow {
  const char* declaration;
  script::NativeFn (*native)();
};

}  // namespace scriptimport::synapse
