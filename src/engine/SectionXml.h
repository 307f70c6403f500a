// What the section readers, writers and file routines share: the small
// conversions of stored values and the table of trigger attributes. Private
// to the engine; SectionFiles.h is the public face.
#pragma once

#include "engine/SectionFiles.h"

#include "rtl/SysUtils.h"

#include <span>
#include <variant>

namespace engine::sectionxml {

using forall::XmlElement;

bool Exists(const WideString& path);
bool DeleteIfExists(const WideString& path);
bool RenameFile(const WideString& from, const WideString& to);

inline AnsiString Ansi(const WideString& s) { return rtl::WideToAnsi(s); }
inline WideString Wide(const AnsiString& s) { return rtl::AnsiToWide(s); }

inline AnsiString AttrA(const XmlElement& e, const char16_t* name) { return Ansi(e.GetAttr(name)); }
inline bool AttrB(const XmlElement& e, const char16_t* name, bool def) { return e.GetIntAttr(name, def ? 1 : 0) != 0; }

double Whole(double v);
double Fraction(double v);

// ---- event attributes ------------------------------------------------------------------

// The attributes of each trigger kind, in write order. Plain rows are read
// with their default and written as they are; the rows marked special have
// a form of their own (below).
enum class EvKind : uint8_t { Int, Byte, Flag, Bool, Text8, TextW, Special };

struct EvField {
  TRunEvent event;
  const char16_t* attr;
  EvKind kind;
  std::variant<std::monostate, int TRunByEvent::*, uint8_t TRunByEvent::*, bool TRunByEvent::*,
               AnsiString TRunByEvent::*, WideString TRunByEvent::*>
      field;
  int def = 0;
};

// Every kind's rows, in write order.
std::span<const EvField> EventFields();

template <class T>
T& Member(TRunByEvent& ev, const EvField& f) {
  return ev.*std::get<T TRunByEvent::*>(f.field);
}
template <class T>
const T& Member(const TRunByEvent& ev, const EvField& f) {
  return ev.*std::get<T TRunByEvent::*>(f.field);
}

}  // namespace engine::sectionxml
