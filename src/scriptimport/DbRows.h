// Row makers of the database imports: a member the declarations name but
// this client has no meaning for is bound all the same, with its declared
// types, and raises an error naming it when a script calls it.
#pragma once

#include "scriptimport/RoutineRows.h"
#include "scriptlib/db/FibClient.h"

#include <string>
#include <string_view>

namespace scriptimport::db {

// "Class.Member" in the error text, put together when a script calls the
// member: the rows of every unit are made at start-up, the errors seldom.
[[noreturn]] inline void RaiseMissing(const char* className, std::string_view member) {
  scriptlib::db::RaiseUnavailable((std::string(className) + "." + std::string(member)).c_str());
}

// `text` is a method's declaration, or a property's name (`Declaration`
// false).
template <class C, class Sig, bool Declaration = true>
struct MissingFn;
template <class C, class R, class... A, bool Declaration>
struct MissingFn<C, R(A...), Declaration> {
  const char* className;
  const char* text;
  R operator()(C*, A...) const {
    if constexpr (Declaration) RaiseMissing(className, script::DeclaredName(text));
    else RaiseMissing(className, text);
  }
};

template <class C, class Sig>
script::ImportRow Missing(const char* className, const char* decl) {
  return script::Direct(decl, MissingFn<C, Sig>{className, decl});
}

template <class C, class T>
script::ImportRow MissingProperty(const char* className, const char* name, const char* type, int access) {
  return script::Property(name, type, access, MissingFn<C, T(), false>{className, name},
                          MissingFn<C, void(T), false>{className, name});
}
template <class C, class T>
script::ImportRow MissingReadOnly(const char* className, const char* name, const char* type) {
  return script::Property(name, type, 1, MissingFn<C, T(), false>{className, name}, nullptr);
}

// An indexed property (one index of type I).
template <class C, class T, class I>
script::ImportRow MissingIndexed(const char* className, const char* name, const char* type) {
  return script::Property(name, type, 0, MissingFn<C, T(I), false>{className, name},
                          MissingFn<C, void(T, I), false>{className, name});
}
template <class C, class T, class I>
script::ImportRow MissingIndexedReadOnly(const char* className, const char* name, const char* type) {
  return script::Property(name, type, 1, MissingFn<C, T(I), false>{className, name}, nullptr);
}

}  // namespace scriptimport::db
