// The predeclared types and the type table.
#include "script/Types.h"

namespace script {

namespace {

// Builds an integer type whose bit width, signedness and range are taken as given; the range is
// not checked against the width.
TypeInfo IntType(const char* name, uint8_t bits, bool isSigned, int64_t lo, int64_t hi) {
  TypeInfo t;
  t.kind = TypeKind::Integer;
  t.name = name;
  t.bits = bits;
  t.isSigned = isSigned;
  t.low = lo;
  t.high = hi;
  return t;
}

TypeInfo Simple(TypeKind k, const char* name) {
  TypeInfo t;
  t.kind = k;
  t.name = name;
  return t;
}

TypeInfo FloatType(const char* name, FloatKind fk) {
  TypeInfo t = Simple(TypeKind::Float, name);
  t.fkind = fk;
  return t;
}

}  // namespace

// The push order must match TypeTable::Predeclared, because those enum values are the indexes
// stored in images: Byte is pushed fourth and so lands at index 3, which is tByte.
std::vector<TypeInfo> PredeclaredTypes() {
  std::vector<TypeInfo> v;
  v.push_back(Simple(TypeKind::Error, "<error>"));
  v.push_back(Simple(TypeKind::Void, "<void>"));
  v.push_back(Simple(TypeKind::Nil, "nil"));
  v.push_back(IntType("Byte", 8, false, 0, 255));
  v.push_back(IntType("ShortInt", 8, true, -128, 127));
  v.push_back(IntType("Word", 16, false, 0, 65535));
  v.push_back(IntType("SmallInt", 16, true, -32768, 32767));
  v.push_back(IntType("Integer", 32, true, INT32_MIN, INT32_MAX));
  v.push_back(IntType("Cardinal", 32, false, 0, UINT32_MAX));
  v.push_back(IntType("Int64", 64, true, INT64_MIN, INT64_MAX));
  v.push_back(FloatType("Single", FloatKind::Single));
  v.push_back(FloatType("Double", FloatKind::Double));
  v.push_back(FloatType("Extended", FloatKind::Extended));
  v.push_back(FloatType("Currency", FloatKind::Currency));
  TypeInfo b = Simple(TypeKind::Bool, "Boolean");
  b.low = 0;
  b.high = 1;
  b.bits = 8;
  // The member names give False the ordinal 0 and True the ordinal 1, matching the low and high
  // set above.
  b.names = {"False", "True"};
  v.push_back(b);
  TypeInfo c = Simple(TypeKind::Char, "Char");
  c.low = 0;
  c.high = 255;
  c.bits = 8;
  c.isSigned = false;
  v.push_back(c);
  TypeInfo wc = Simple(TypeKind::WChar, "WideChar");
  wc.low = 0;
  wc.high = 65535;
  wc.bits = 16;
  wc.isSigned = false;
  v.push_back(wc);
  v.push_back(Simple(TypeKind::AStr, "string"));
  v.push_back(Simple(TypeKind::WStr, "WideString"));
  // PChar shares the 8-bit string kind and is told apart only by isPChar.
  TypeInfo pc = Simple(TypeKind::AStr, "PChar");
  pc.isPChar = true;
  v.push_back(pc);
  v.push_back(Simple(TypeKind::Variant, "Variant"));
  TypeInfo dt = FloatType("TDateTime", FloatKind::Double);
  dt.isDateTime = true;
  v.push_back(dt);
  v.push_back(Simple(TypeKind::Class, "TObject"));
  // The element type of array of const is Variant, pushed earlier, so this entry keeps the rule
  // that a type refers only to smaller indexes.
  TypeInfo aoc = Simple(TypeKind::OpenArray, "array of const");
  aoc.base = TypeTable::tVariant;
  v.push_back(aoc);
  // Each selfIndex is set once every type is in place, so it equals the entry's final position.
  for (size_t i = 0; i < v.size(); ++i) v[i].selfIndex = int32_t(i);
  return v;
}

TypeTable::TypeTable() : own_(PredeclaredTypes()) {}

// The new index counts shared types too: with 24 shared and 3 own types, the added type gets index
// 27.
int32_t TypeTable::Add(TypeInfo t) {
  t.selfIndex = Size();
  own_.push_back(std::move(t));
  return Size() - 1;
}

TypeInfo& TypeTable::At(int32_t i) {
  // Writing to a shared type first copies the whole table into own_ and drops the base. With
  // shared_ back at 0, i - shared_ is the plain index, and no other table's shared vector is
  // changed.
  if (i < shared_) {
    std::vector<TypeInfo> all = CopyAll();
    own_ = std::move(all);
    base_.reset();
    shared_ = 0;
  }
  return own_[size_t(i - shared_)];
}

std::vector<TypeInfo> TypeTable::TakeAll() {
  // With no base, own_ is moved out and the table is left empty; with a base, both parts are
  // copied so the shared vector stays intact.
  if (!base_) return std::move(own_);
  return CopyAll();
}

std::vector<TypeInfo> TypeTable::CopyAll() const {
  if (!base_) return own_;
  std::vector<TypeInfo> all;
  all.reserve(size_t(Size()));
  all.insert(all.end(), base_->begin(), base_->end());
  all.insert(all.end(), own_.begin(), own_.end());
  return all;
}

void TypeTable::Share() {
  // With no types of its own there is nothing new to share, and the current base is kept.
  if (own_.empty()) return;
  // Base and own types are merged into one new shared vector, so later Adds go after all of them.
  auto all = std::make_shared<std::vector<TypeInfo>>(TakeAll());
  own_.clear();
  shared_ = int32_t(all->size());
  base_ = std::move(all);
}

int64_t TypeTable::SizeOf(int32_t t) const { return (*this)[t].SizeIn(*this); }

void ResolveTypes(std::vector<TypeInfo>& types) {
  for (size_t i = 0; i < types.size(); ++i) {
    TypeInfo& t = types[i];
    t.selfIndex = int32_t(i);
    // These pointers point into `types` itself, so any growth of the vector afterwards would leave
    // them dangling.
    t.baseT = t.base >= 0 ? &types[size_t(t.base)] : nullptr;
    t.resultT = t.result >= 0 ? &types[size_t(t.result)] : nullptr;
    for (auto& f : t.fields) f.t = &types[size_t(f.type)];
    for (auto& p : t.params) p.t = &types[size_t(p.type)];
  }
}

// This is a template so that it works on both a plain vector and a TypeTable, which resolve
// indexes differently.
template <class Table>
int64_t TypeInfo::SizeIn(const Table& all) const {
  switch (kind) {
    case TypeKind::Integer: return bits / 8;
    case TypeKind::Bool:
    case TypeKind::Char: return 1;
    case TypeKind::WChar: return 2;
    // An enum takes the smallest width that holds its high value: a high of 300 gives 2 bytes.
    case TypeKind::Enum: return high < 256 ? 1 : (high < 65536 ? 2 : 4);
    // Extended counts 10 bytes; Double and Currency both fall to 8.
    case TypeKind::Float: return fkind == FloatKind::Single ? 4 : (fkind == FloatKind::Extended ? 10 : 8);
    case TypeKind::Variant: return 16;
    case TypeKind::Record: {
      int64_t n = 0;
      // A record's size is the plain sum of its field sizes, with no padding added.
      for (auto& f : fields) n += all[f.type].SizeIn(all);
      return n;
    }
    // For example, array[1..10] of Integer gives Count 10 times 4, which is 40.
    case TypeKind::SArray: return Count() * all[base].SizeIn(all);
    // A set takes one bit per ordinal from 0 to high: a high of 63 gives 8 bytes.
    case TypeKind::Set: return (high / 8) + 1;
    // Strings, dynamic and open arrays, classes, procedural types and nil each take the size of a
    // pointer.
    default: return sizeof(void*);
  }
}

int64_t TypeInfo::Size(const std::vector<TypeInfo>& all) const { return SizeIn(all); }

std::string TypeName(const std::vector<TypeInfo>& all, int32_t t) {
  // An index outside the vector gives "?" instead of failing.
  if (t < 0 || t >= int32_t(all.size())) return "?";
  const TypeInfo& ti = all[t];
  if (!ti.name.empty()) return ti.name;
  switch (ti.kind) {
    case TypeKind::DArray: return "array of " + TypeName(all, ti.base);
    case TypeKind::OpenArray: return "array of " + TypeName(all, ti.base);
    // A static array with low 1, high 3 and an Integer base reads "array[1..3] of Integer".
    case TypeKind::SArray: return "array[" + std::to_string(ti.low) + ".." + std::to_string(ti.high) + "] of " +
                                  TypeName(all, ti.base);
    case TypeKind::Set: return "set of " + TypeName(all, ti.base);
    case TypeKind::Record: return "record";
    case TypeKind::Proc: return ti.result >= 0 ? "function" : "procedure";
    default: return "?";
  }
}

}  // namespace script
