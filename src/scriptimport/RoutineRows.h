// Plain routines of an import unit kept as rows (declaration text and
// native binding), declared and bound from the same table in its order, and
// the constructor binding that makes the script's class (or a descendant),
// and properties kept in fields.
#pragma once

#include "scriptimport/ControlRows.h"

#include "classes/Classes.h"
#include "script/Binding.h"
#include "script/Engine.h"
#include "script/ImportTable.h"
#include "script/SysRoutines.h"
#include "scriptlib/functions/FunctionRegistration.h"

#include <memory>
#include <span>
#include <string>

namespace scriptimport {

struct RoutineRow {
  const char* declaration;
  script::NativeFn (*native)();
};

template <auto F>
script::NativeFn NativeOf() {
  return scriptlib::Native(F);
}

// A declaration naming a type no import declared is left out and reported.
inline void DeclareRoutineRows(script::Engine& engine, std::span<const RoutineRow> rows) {
  for (const RoutineRow& r : rows) engine.DeferRoutine(r.declaration);
}

inline void BindRoutineRows(script::Engine& engine, std::span<const RoutineRow> rows) {
  for (const RoutineRow& r : rows) engine.BindRoutine(script::DeclaredRoutineName(r.declaration), r.native());
}

// "Constructor Create" of a class whose native object is made without
// arguments: the class the script names, which may be a descendant.
template <class T>
T* MadeAs(const classes::TClassInfo& cls) {
  std::unique_ptr<classes::TObject> made(cls.Create());
  auto* obj = dynamic_cast<T*>(made.get());
  if (!obj) script::bind::InvalidCast();
  made.release();
  return obj;
}

// "Constructor Create" making T (or the descendant the script named).
template <class T>
script::ImportRow CreateRow() {
  return script::Ctor("Constructor Create", [](const classes::TClassInfo& cls) { return MadeAs<T>(cls); });
}

// A member bound as it is, not as a virtual method.
template <class M>
script::ImportRow PlainMember(const char* decl, M m) {
  return script::Direct(decl, script::bind::MemberFn<M>{m});
}

// A property kept in a public field of the native object: read-write, or
// read-only.
template <class C, class T>
script::ImportRow FieldProperty(const char* name, const char* type, T C::*field) {
  return script::Property(
      name, type, 0, [field](C* self) { return self->*field; },
      [field](C* self, T v) { self->*field = v; });
}
// A set property kept in a public field as a plain bit mask of its members.
template <class C, class T>
script::ImportRow SetFieldProperty(const char* name, const char* type, T C::*field) {
  return script::Property(
      name, type, 0, [field](C* self) { return script::SetMask{uint32_t(self->*field)}; },
      [field](C* self, script::SetMask v) { self->*field = T(v.mask); });
}
template <class C, class T>
script::ImportRow ReadOnlyField(const char* name, const char* type, T C::*field) {
  return script::Property(name, type, 1, [field](C* self) { return self->*field; }, nullptr);
}

}  // namespace scriptimport
