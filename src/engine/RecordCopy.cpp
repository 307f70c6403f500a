#include "engine/RecordCopy.h"

#include "rtl/Text.h"
#include "script/Engine.h"
#include "script/Value.h"

#include <cmath>
#include <memory>

namespace engine {

using rtl::Variant;
using script::FloatKind;
using script::Slot;
using script::TypeInfo;
using script::TypeKind;

namespace {

// The storage width in bits of an ordinal field, which decides its item form.
int OrdinalBits(const TypeInfo& t) {
  switch (t.kind) {
    case TypeKind::Integer: return t.bits;
    case TypeKind::Bool:
    case TypeKind::Char: return 8;
    case TypeKind::WChar: return 16;
    case TypeKind::Enum: return t.high < 256 ? 8 : (t.high < 65536 ? 16 : 32);
    default: return 0;
  }
}

// Ordinal slots hold their value normalised to the type (a Byte holds 0..255,
// a ShortInt -128..127), so a value cut to the field's width must be brought
// back into the type's own range.
int64_t NormaliseOrdinal(uint64_t bits, const TypeInfo& t) {
  int width = OrdinalBits(t);
  if (t.kind == TypeKind::Bool) return bits & 0xFF ? 1 : 0;
  bool isSigned = t.kind == TypeKind::Integer && t.isSigned;
  switch (width) {
    case 8: return isSigned ? int64_t(int8_t(bits)) : int64_t(uint8_t(bits));
    case 16: return isSigned ? int64_t(int16_t(bits)) : int64_t(uint16_t(bits));
    case 32: return isSigned || t.kind == TypeKind::Enum ? int64_t(int32_t(bits)) : int64_t(uint32_t(bits));
    default: return int64_t(bits);
  }
}

Variant FieldToItem(const Slot& s, const TypeInfo& t) {
  switch (t.kind) {
    case TypeKind::Integer:
    case TypeKind::Bool:
    case TypeKind::Enum:
      switch (OrdinalBits(t)) {
        case 8: return Variant::FromByte(uint8_t(s.i));
        case 16: return Variant::FromWord(uint16_t(s.i));
        case 32:
          if (t.kind == TypeKind::Integer && !t.isSigned) return Variant(uint32_t(s.i));
          return Variant(int32_t(s.i));
        default: return Variant(int64_t(s.i));
      }
    case TypeKind::Float:
      if (t.fkind == FloatKind::Currency) return Variant::FromCurrencyScaled(s.i);
      return Variant(s.d);
    case TypeKind::AStr: return Variant::FromAnsi(script::AStrOf(s));
    case TypeKind::WStr: return Variant(script::WStrOf(s));
    case TypeKind::Char: return Variant::FromAnsi(std::string(1, char(uint8_t(s.i))));
    case TypeKind::WChar: return Variant(std::u16string(1, char16_t(s.i)));
    case TypeKind::Variant: return script::VarOf(s);
    default: return Variant();  // keeps its place so later fields pair up
  }
}

void ItemToField(Slot& s, const TypeInfo& t, const Variant& item) {
  const bool empty = item.IsEmpty();
  switch (t.kind) {
    case TypeKind::Integer:
    case TypeKind::Bool:
    case TypeKind::Enum: {
      if (empty) {
        s.i = 0;
        return;
      }
      int width = OrdinalBits(t);
      uint64_t bits;
      if (width == 32 && !(t.kind == TypeKind::Integer && !t.isSigned))
        bits = uint64_t(uint32_t(item.ToInt32()));
      else
        bits = uint64_t(item.ToInt64());
      s.i = NormaliseOrdinal(bits, t);
      return;
    }
    case TypeKind::Float: {
      if (t.fkind == FloatKind::Currency) {
        s.i = empty ? 0 : item.ToCurrencyScaled();
        return;
      }
      double d = empty ? 0.0 : item.ToDouble();
      if (t.fkind == FloatKind::Single) d = double(float(d));
      s.d = d;
      return;
    }
    case TypeKind::AStr: script::SetAStr(s, empty ? std::string() : item.ToAnsi()); return;
    case TypeKind::WStr: script::SetWStr(s, empty ? std::u16string() : item.ToWide()); return;
    case TypeKind::Char: {
      // An empty item or text has no first character: the field becomes #0.
      std::string text = empty ? std::string() : item.ToAnsi();
      s.i = text.empty() ? 0 : uint8_t(text[0]);
      return;
    }
    case TypeKind::WChar: {
      std::u16string text = empty ? std::u16string() : item.ToWide();
      s.i = text.empty() ? 0 : text[0];
      return;
    }
    case TypeKind::Variant: script::SetVar(s, item); return;
    default: return;  // records, arrays, sets, classes, procedures: unchanged
  }
}

script::Box* RecordBox(ScriptRecord r) {
  if (!r.slot || !r.type || r.type->kind != TypeKind::Record) return nullptr;
  return static_cast<script::Box*>(r.slot->p);
}

}  // namespace

ScriptRecord FindRecordVariable(script::Engine& engine, const std::string& name) {
  script::VarTypeInfo info;
  if (!engine.GetVariableType(name, info) || !info.type || info.type->kind != TypeKind::Record) return {};
  return {engine.GetVariable(name), info.type};
}

void RecordToVariantList(ScriptRecord record, forall::TVariantList& list) {
  script::Box* box = RecordBox(record);
  if (!box) return;
  for (size_t i = 0; i < record.type->fields.size(); ++i)
    list.Add(FieldToItem(box->data[i], *record.type->fields[i].t));
}

void VariantListToRecord(const forall::TVariantList& list, ScriptRecord record) {
  script::Box* box = RecordBox(record);
  if (!box) return;
  for (size_t i = 0; i < record.type->fields.size(); ++i)
    ItemToField(box->data[i], *record.type->fields[i].t, list.Get(int(i)));
}

void CopyRecordVariable(ScriptRecord source, ScriptRecord destination) {
  forall::TVariantList list;
  RecordToVariantList(source, list);
  VariantListToRecord(list, destination);
}

bool SetScriptVariable(script::Engine& engine, const std::string& name, const rtl::Variant& value) {
  script::VarTypeInfo info;
  Slot* slot = engine.GetVariable(name);
  if (!slot || !engine.GetVariableType(name, info) || !info.type) return false;
  ItemToField(*slot, *info.type, value);
  return true;
}

}  // namespace engine
