// Row makers of the database imports: a member the declarations name but
// this client has no meaning for is bound all the same, with its declared
// types, and raises an error naming it when a script calls it.
#pragma once

#include "scriptimport/RoutineRows.h"
#include "scriptlib/db/FibClient.h"

#include <string>

namespace scriptimport::db {

template <class C, class Sig>
struct MissingFn;
template <class C, class R, class... A>
struct MissingFn<C, R(A...)> {
  std::string name;
  R operator()(C*, A...) const { scriptlib::db::RaiseUnavailable(name.c_str()); }
};

// "Class.Member" in the error text.
template <class C, class Sig>
script::ImportRow Missing(const char* className, std::string decl) {
  std::string name = std::string(className) + "." + script::DeclaredName(decl);
  return script::Direct(std::move(decl), MissingFn<C, Sig>{name});
}

template <class C, class T>
script::ImportRow MissingProperty(const char* className, std::string name, std::string type, int access) {
  std::string full = std::string(className) + "." + name;
  return script::Property(std::move(name), std::move(type), access, MissingFn<C, T()>{full},
                          MissingFn<C, void(T)>{full});
}
template <class C, class T>
script::ImportRow MissingReadOnly(const char* className, std::string name, std::string type) {
  std::string full = std::string(className) + "." + name;
  return script::Property(std::move(name), std::move(type), 1, MissingFn<C, T()>{full}, nullptr);
}

}  // namespace scriptimport::db
