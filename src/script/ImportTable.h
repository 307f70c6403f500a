// The table form of an import unit: each class member is one row holding
// its declaration text and its binding, so the compile-time half (declare)
// and the run-time half (bind) are both made from the same rows and cannot
// drift apart. A unit keeps one `ImportUnit` and calls DeclareImportUnit
// from its compile-time hook and BindImportUnit from its run-time hook.
//
//   const ImportUnit kUnit = {{
//     {"TCustomIniFile", "TObject", &TCustomIniFile::StaticClassInfo, {
//       Ctor("Constructor Create( const FileName : string)", [](const std::string& f) { ... }),
//       Virtual("Function ReadInteger( ... ) : Longint", &TCustomIniFile::ReadInteger),
//       Property("FileName", "string", 1, Helpers(&ReadFileName, nullptr)),
//     }},
//   }};
#pragma once

#include "script/Engine.h"
#include "script/ImportRow.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// The texts are views of the units' string literals: a unit's table is
// built on its first use by every process that runs a script, and a heap
// copy of each of a few thousand declarations was most of that cost. The
// makers take `const char*` so that a computed std::string, which would
// leave the view dangling, does not compile.
struct ImportClassRows {
  std::string name;
  std::string parent;  // empty: none
  const classes::TClassInfo& (*native)() = nullptr;
  ClassRows rows;
};

struct ImportUnit {
  std::vector<ImportClassRows> classes;
};

// The name a declaration text declares: the identifier after its keyword.
std::string DeclaredName(std::string_view declaration);

// A row that cannot be declared (its text does not read, or names a type
// unknown now) is left out and reported in Engine::DeclareFailures. The
// engine's own compile declares a row when a script first reaches its
// class: the unit's rows must outlive the compile (a unit's table is made
// once for the process).
void DeclareImportUnit(Engine& engine, const ImportUnit& unit);
// Some classes of a unit, in order, for units that declare types between
// their classes (a later class may use them).
void DeclareImportClasses(Engine& engine, std::span<const ImportClassRows> classes);
void BindImportUnit(TPSRuntimeClassImporter& importer, const ImportUnit& unit);

// ---- row makers -----------------------------------------------------------------------------------

template <class F>
ImportRow Ctor(const char* decl, F f) {
  return {ImportRow::Method, decl, {}, 0,
          [f](TPSRuntimeClass& c, const std::string& n) { c.BindConstructor(f, n); }};
}
inline ImportRow VirtualCtor(const char* decl) {
  return {ImportRow::Method, decl, {}, 0,
          [](TPSRuntimeClass& c, const std::string& n) { c.BindVirtualConstructor(n); }};
}
template <class F>
ImportRow Direct(const char* decl, F f) {
  return {ImportRow::Method, decl, {}, 0, [f](TPSRuntimeClass& c, const std::string& n) { c.BindMethod(f, n); }};
}
template <class M>
ImportRow Virtual(const char* decl, M m) {
  return {ImportRow::Method, decl, {}, 0,
          [m](TPSRuntimeClass& c, const std::string& n) { c.BindVirtualMethod(m, n); }};
}
template <class M>
ImportRow Abstract(const char* decl, const classes::TClassInfo& (*descendant)(), M m) {
  return {ImportRow::Method, decl, {}, 0,
          [descendant, m](TPSRuntimeClass& c, const std::string& n) { c.BindAbstractMethod(descendant(), m, n); }};
}
inline ImportRow DeclaredOnly(const char* decl) { return {ImportRow::Method, decl, {}, 0, nullptr}; }
template <class R, class W>
ImportRow Property(const char* name, const char* typeText, int access, R read, W write) {
  return {ImportRow::Property, name, typeText, access,
          [read, write](TPSRuntimeClass& c, const std::string& n) { c.BindPropertyHelpers(read, write, n); }};
}
// A property served by the native class's published property of that name.
inline ImportRow PublishedProperty(const char* name, const char* typeText, int access) {
  return {ImportRow::Property, name, typeText, access, nullptr};
}

}  // namespace script
