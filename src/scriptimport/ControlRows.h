// Row makers shared by the pack's control imports.
#pragma once

#include "script/Compiler.h"
#include "script/ImportTable.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace scriptimport {

// A public field of the control (a plain value or an event reference) as a
// read-write property with helpers.
#define CV_FIELD_ROW(Class, Name, TypeText)                              \
  ::script::Property(                                                   \
      #Name, TypeText, 0, [](Class* self) { return self->Name; },       \
      [](Class* self, decltype(Class::Name) v) { self->Name = v; })

// An accessor pair (Name() / SetName()) as a read-write property with helpers.
#define CV_ACCESSOR_ROW(Class, Name, TypeText)                          \
  ::script::Property(                                                   \
      #Name, TypeText, 0, [](Class* self) { return self->Name(); },     \
      [](Class* self, std::decay_t<decltype(std::declval<Class&>().Name())> v) { self->Set##Name(v); })

// A getter as a read-only property with a read helper.
#define CV_READ_ROW(Class, Name, TypeText) \
  ::script::Property(#Name, TypeText, 1, [](Class* self) { return self->Name(); }, nullptr)

// Properties declared only, served by the control's published properties
// (or, where no import declares the type, never reaching scripts).
inline void AppendPublished(std::vector<script::ImportRow>& rows,
                            std::initializer_list<std::pair<const char*, const char*>> nameAndType) {
  for (auto& [name, type] : nameAndType) rows.push_back(script::PublishedProperty(name, type, 0));
}

// Classes [first, last) of a unit, for units that declare types between
// their classes (a later class may use them).
inline void DeclareImportClasses(script::Engine& engine, const script::ImportUnit& unit, size_t first, size_t last) {
  script::DeclareImportClasses(engine, std::span(unit.classes).subspan(first, last - first));
}

// A declaration that names a type some other import is to declare (a
// record, a menu handle): when that import is missing the one declaration
// is left out and reported, as a member would be, instead of failing every
// script the engine compiles.
template <class Declare>
void DeclareOrReport(script::Engine& engine, const std::string& what, Declare declare) {
  try {
    declare();
  } catch (const script::DeclareError&) {
    engine.ReportDeclareFailure(what);
  }
}

}  // namespace scriptimport
