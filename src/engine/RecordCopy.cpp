/*
 * Converts script values to rtl::Variant and back by each value's base type, and copies records
 * field by field through a TVariantList. FieldToItem and ItemToField hold all the conversions, the
 * record functions only loop over field positions, and SetScriptVariable applies ItemToField to a
 * whole global.
 */
#include "engine/RecordCopy.h"

#include "rtl/Text.h"
#include "script/Engine.h"

#include <cmath>
#include <memory>

namespace engine {

using rtl::Variant;
using script::FloatKind;
using script::TypeInfo;
using script::TypeKind;
using script::ValueRef;

namespace {

Variant FieldToItem(const ValueRef& f) {
  const TypeInfo& t = *f.Type();
  switch (t.kind) {
    case TypeKind::Integer:
    case TypeKind::Bool:
    case TypeKind::Enum:
      // The width, not the declared kind, picks the variant: 8 and 16 bits give an unsigned byte
      // and word, and any other width except 32 gives Int64.
      switch (f.OrdinalBits()) {
        case 8: return Variant::FromByte(uint8_t(f.Ordinal()));
        case 16: return Variant::FromWord(uint16_t(f.Ordinal()));
        case 32:
          // Only an unsigned integer keeps its 32 bits unsigned; a Boolean or enum of that width
          // goes out signed.
          if (t.kind == TypeKind::Integer && !t.isSigned) return Variant(uint32_t(f.Ordinal()));
          return Variant(int32_t(f.Ordinal()));
        default: return Variant(int64_t(f.Ordinal()));
      }
    case TypeKind::Float:
      if (t.fkind == FloatKind::Currency) return Variant::FromCurrencyScaled(f.CurrencyScaled());
      return Variant(f.Float());
    case TypeKind::AStr: return Variant::FromAnsi(f.Ansi());
    case TypeKind::WStr: return Variant(f.Wide());
    // The ordinal's low byte becomes a one-character 8-bit text.
    case TypeKind::Char: return Variant::FromAnsi(std::string(1, char(uint8_t(f.Ordinal()))));
    case TypeKind::WChar: return Variant(std::u16string(1, char16_t(f.Ordinal())));
    case TypeKind::Variant: return f.Var();
    default: return Variant();  // keeps its place so later fields pair up
  }
}

// The field takes the item cut to its width (SetOrdinal keeps it in its
// type's range).
void ItemToField(ValueRef f, const Variant& item) {
  const TypeInfo& t = *f.Type();
  const bool empty = item.IsEmpty();
  switch (t.kind) {
    case TypeKind::Integer:
    case TypeKind::Bool:
    case TypeKind::Enum: {
      // An empty item writes 0, whatever the field's width.
      if (empty) {
        f.SetOrdinal(0);
        return;
      }
      // In a signed 32-bit field or enum, an item of -1 becomes 4294967295 after the uint32 cast,
      // and its low 32 bits are those of -1; other fields take the item's Int64 as it is.
      if (f.OrdinalBits() == 32 && !(t.kind == TypeKind::Integer && !t.isSigned))
        f.SetOrdinal(int64_t(uint32_t(item.ToInt32())));
      else f.SetOrdinal(item.ToInt64());
      return;
    }
    case TypeKind::Float:
      if (t.fkind == FloatKind::Currency) f.SetCurrencyScaled(empty ? 0 : item.ToCurrencyScaled());
      else f.SetFloat(empty ? 0.0 : item.ToDouble());
      return;
    case TypeKind::AStr: f.SetAnsi(empty ? std::string() : item.ToAnsi()); return;
    case TypeKind::WStr: f.SetWide(empty ? std::u16string() : item.ToWide()); return;
    case TypeKind::Char: {
      // An empty item or text has no first character: the field becomes #0.
      std::string text = empty ? std::string() : item.ToAnsi();
      f.SetOrdinal(text.empty() ? 0 : uint8_t(text[0]));
      return;
    }
    case TypeKind::WChar: {
      std::u16string text = empty ? std::u16string() : item.ToWide();
      f.SetOrdinal(text.empty() ? 0 : text[0]);
      return;
    }
    // The item is copied as it is, an empty one included.
    case TypeKind::Variant: f.SetVar(item); return;
    default: return;  // records, arrays, sets, classes, procedures: unchanged
  }
}

}  // namespace

ScriptRecord FindRecordVariable(script::Engine& engine, const std::string& name) {
  ValueRef v = engine.Variable(name);
  // A global of any other kind counts as no record, the same as an absent name.
  if (v.IsNull() || v.Type()->kind != TypeKind::Record) return {};
  return {v};
}

void RecordToVariantList(ScriptRecord record, forall::TVariantList& list) {
  // Items are appended to whatever the list already holds.
  for (size_t i = 0; i < record.value.FieldCount(); ++i) list.Add(FieldToItem(record.value.Field(i)));
}

void VariantListToRecord(const forall::TVariantList& list, ScriptRecord record) {
  // The destination's field count drives the loop, and item i is read for field i.
  for (size_t i = 0; i < record.value.FieldCount(); ++i) ItemToField(record.value.Field(i), list.Get(int(i)));
}

void CopyRecordVariable(ScriptRecord source, ScriptRecord destination) {
  forall::TVariantList list;
  // The source's fields become the list, and the destination then takes item i into field i.
  RecordToVariantList(source, list);
  VariantListToRecord(list, destination);
}

bool SetScriptVariable(script::Engine& engine, const std::string& name, const rtl::Variant& value) {
  ValueRef v = engine.Variable(name);
  if (v.IsNull()) return false;
  // This works for a global of any kind; a record global is left unchanged by ItemToField's
  // default case.
  ItemToField(v, value);
  return true;
}

}  // namespace engine
