// ValueRef: a script variable (a global, or a field of a record) as a host
// reads and writes it, without knowing how the executor stores values. It
// stands for the value where the program keeps it, so a write is what the
// script sees next; it is valid while the program stays loaded (a global:
// until the next Compile or LoadImage). Execute starts the globals anew, so
// a host presets them in OnExecute. A null ValueRef stands for a missing
// variable: it reads as zero or empty and writes nothing.
//
// Each accessor serves the kinds named beside it; on a value of another
// kind a getter gives zero or empty and a setter writes nothing and gives
// false. A read-only ref (a native routine's value argument, and the
// fields of one) writes nothing either.
#pragma once

#include "rtl/Variant.h"
#include "script/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace classes {
class TObject;
}

namespace script {

struct Slot;

class ValueRef {
 public:
  ValueRef() = default;
  bool IsNull() const { return !slot_; }
  bool IsReadOnly() const { return readOnly_; }
  // Null for a null ref.
  const TypeInfo* Type() const { return type_; }

  // Integers, Booleans, characters and enumerations. The written value is
  // cut to the type's storage width as a cast would cut it (a Boolean takes
  // its low byte: any non-zero byte is True), so the variable always holds
  // a value of its type.
  int64_t Ordinal() const;
  bool SetOrdinal(int64_t v);
  // The ordinal's storage width in bits (8, 16, 32 or 64); 0 for others.
  int OrdinalBits() const;
  // Currency, in ten-thousandths.
  int64_t CurrencyScaled() const;
  bool SetCurrencyScaled(int64_t scaled);
  // Single, Double, Extended; a Single is rounded to its precision.
  double Float() const;
  bool SetFloat(double v);
  // 8-bit and wide strings, Variants.
  std::string Ansi() const;
  bool SetAnsi(std::string v);
  std::u16string Wide() const;
  bool SetWide(std::u16string v);
  rtl::Variant Var() const;
  bool SetVar(rtl::Variant v);

  // Class variables: the object (null: nil), held by its handle as every
  // object a script sees.
  bool SetObject(const classes::TObject* object);

  // Records: the fields in declaration order. Out of range, or on a value
  // that is no record: a null ref.
  size_t FieldCount() const;
  ValueRef Field(size_t i) const;

  // The value as the debugger shows it (a record as its field texts joined
  // by " ; "); empty for a null ref.
  std::string Text() const;

 private:
  friend class Engine;
  friend struct NativeCall;
  ValueRef(Slot* slot, const TypeInfo* type, bool readOnly = false)
      : slot_(type ? slot : nullptr), type_(slot ? type : nullptr), readOnly_(readOnly) {}
  bool Is(TypeKind k) const { return type_ && type_->kind == k; }
  bool Writable(TypeKind k) const { return !readOnly_ && Is(k); }
  bool IsCurrency() const;

  Slot* slot_ = nullptr;
  const TypeInfo* type_ = nullptr;
  bool readOnly_ = false;
};

}  // namespace script
