// ValueRef over the executor's slots.
#include "script/ValueRef.h"

#include "classes/Classes.h"
#include "script/Value.h"

namespace script {

namespace {

// The executor keeps ordinals normalised to their type (a Byte slot holds
// 0..255, a ShortInt -128..127); a value cut to the storage width must be
// brought back into the type's own range.
int64_t Normalise(uint64_t bits, const TypeInfo& t, int width) {
  // A Boolean tests only its low byte: 0x100 reads as False and 0x101 as True.
  if (t.kind == TypeKind::Bool) return bits & 0xFF ? 1 : 0;
  // Only signed Integers sign-extend at 8 and 16 bits. For example, 200 written to an 8-bit signed
  // type reads back as -56, while Char, WChar and enumerations zero-extend.
  bool isSigned = t.kind == TypeKind::Integer && t.isSigned;
  switch (width) {
    case 8: return isSigned ? int64_t(int8_t(bits)) : int64_t(uint8_t(bits));
    case 16: return isSigned ? int64_t(int16_t(bits)) : int64_t(uint16_t(bits));
    // At 32 bits an enumeration is sign-extended as a signed Integer is.
    case 32: return isSigned || t.kind == TypeKind::Enum ? int64_t(int32_t(bits)) : int64_t(uint32_t(bits));
    default: return int64_t(bits);
  }
}

}  // namespace

bool ValueRef::IsCurrency() const { return Is(TypeKind::Float) && type_->fkind == FloatKind::Currency; }

// Gives the same widths PackOf packs these kinds at. A 64-bit Integer reports 64 through its bits
// field.
int ValueRef::OrdinalBits() const {
  if (!type_) return 0;
  switch (type_->kind) {
    case TypeKind::Integer: return type_->bits;
    case TypeKind::Bool:
    case TypeKind::Char: return 8;
    case TypeKind::WChar: return 16;
    case TypeKind::Enum: return type_->high < 256 ? 8 : (type_->high < 65536 ? 16 : 32);
    default: return 0;
  }
}

// The slot already holds a value normalised to its type, so it is returned as it is.
int64_t ValueRef::Ordinal() const { return OrdinalBits() ? slot_->i : 0; }

bool ValueRef::SetOrdinal(int64_t v) {
  int width = OrdinalBits();
  // Non-ordinals and read-only refs refuse before the slot is touched.
  if (!width || readOnly_) return false;
  slot_->i = Normalise(uint64_t(v), *type_, width);
  return true;
}

int64_t ValueRef::CurrencyScaled() const { return IsCurrency() ? slot_->i : 0; }

bool ValueRef::SetCurrencyScaled(int64_t scaled) {
  if (!IsCurrency() || readOnly_) return false;
  slot_->i = scaled;
  return true;
}

double ValueRef::Float() const { return Is(TypeKind::Float) && !IsCurrency() ? slot_->d : 0.0; }

bool ValueRef::SetFloat(double v) {
  if (!Writable(TypeKind::Float) || IsCurrency()) return false;
  // A Single passes through float, so the slot keeps the rounded value the executor expects.
  slot_->d = type_->fkind == FloatKind::Single ? double(float(v)) : v;
  return true;
}

std::string ValueRef::Ansi() const { return Is(TypeKind::AStr) ? AStrOf(*slot_) : std::string(); }

bool ValueRef::SetAnsi(std::string v) {
  if (!Writable(TypeKind::AStr)) return false;
  SetAStr(*slot_, std::move(v));
  return true;
}

std::u16string ValueRef::Wide() const { return Is(TypeKind::WStr) ? WStrOf(*slot_) : std::u16string(); }

bool ValueRef::SetWide(std::u16string v) {
  if (!Writable(TypeKind::WStr)) return false;
  SetWStr(*slot_, std::move(v));
  return true;
}

rtl::Variant ValueRef::Var() const { return Is(TypeKind::Variant) ? VarOf(*slot_) : rtl::Variant(); }

bool ValueRef::SetVar(rtl::Variant v) {
  if (!Writable(TypeKind::Variant)) return false;
  script::SetVar(*slot_, std::move(v));
  return true;
}

// A record slot whose box pointer is null reports no fields, so Field then returns a null ref.
size_t ValueRef::FieldCount() const { return Is(TypeKind::Record) && slot_->p ? type_->fields.size() : 0; }

ValueRef ValueRef::Field(size_t i) const {
  if (i >= FieldCount()) return {};
  // The field ref points at the slot inside the record's box and inherits this ref's read-only
  // flag.
  return ValueRef(&static_cast<Box*>(slot_->p)->data[i], type_->fields[i].t, readOnly_);
}

bool ValueRef::SetObject(const classes::TObject* object) {
  if (!Writable(TypeKind::Class)) return false;
  // The slot keeps the object's handle value, not its address.
  slot_->u = classes::HandleOf(object).Value();
  return true;
}

std::string ValueRef::Text() const { return slot_ ? ValueText(*slot_, *type_) : std::string(); }

}  // namespace script
