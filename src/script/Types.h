// The script engine's type table: every type a script or a host declaration
// can name, held by index so that the compiled image carries it unchanged.
// The compiler builds the table; the image loader rebuilds it and resolves
// the indexes to pointers (Resolve) once, so the executor follows pointers.
//
// Invariant: a type only refers to types with smaller indexes, except a
// record or procedural type, which may refer to itself through a later
// dynamic array (the loader checks the general rule: every index in range).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace script {

// TypeKind, FloatKind and ParamMode are stored in images: APPEND ONLY, and
// a change bumps kImageVersion (Image.h).
enum class TypeKind : uint8_t {
  Error,     // a type that failed to compile; keeps later checks quiet
  Void,      // no value (procedure result)
  Nil,       // the type of nil
  Integer,   // Byte .. Int64, Cardinal, and their subranges
  Bool,
  Char,      // 8-bit
  WChar,
  Enum,
  Float,     // Single, Double, Extended, Currency (see FloatKind)
  AStr,      // 8-bit string; PChar shares it
  WStr,
  Variant,
  Record,
  SArray,    // static array
  DArray,    // dynamic array
  OpenArray, // parameter only: any array of the element type
  Set,
  Proc,      // procedural type
  Class,     // imported class (handle); TObject is the root
  Last = Class
};

enum class FloatKind : uint8_t { Single, Double, Extended, Currency };

// How a value is stored in a slot; the verifier and the executor's
// init/copy/clear follow it.
enum class Storage : uint8_t { Raw, AStr, WStr, Var, Box };

enum class ParamMode : uint8_t { Value, Const, Var, Out };

struct TypeInfo;

struct FieldInfo {
  std::string name;  // as declared
  int32_t type = 0;
  const TypeInfo* t = nullptr;  // resolved
};

struct ParamInfo {
  std::string name;
  int32_t type = 0;
  ParamMode mode = ParamMode::Value;
  const TypeInfo* t = nullptr;
};

struct TypeInfo {
  TypeKind kind = TypeKind::Error;
  std::string name;  // empty for anonymous types
  // Integer: bits 8/16/32/64 and signedness; ordinals keep their range.
  uint8_t bits = 32;
  bool isSigned = true;
  bool isPChar = false;     // AStr declared as PChar
  bool isDateTime = false;  // Double declared as TDateTime
  FloatKind fkind = FloatKind::Double;
  int64_t low = 0, high = 0;  // ordinal range; SArray index range
  int32_t base = -1;          // SArray/DArray/OpenArray/Set element, subrange host, SArray index type
  int32_t index = -1;         // SArray index type
  int32_t parent = -1;        // Class parent
  std::vector<std::string> names;  // Enum member names
  std::vector<FieldInfo> fields;   // Record
  std::vector<ParamInfo> params;   // Proc
  int32_t result = -1;             // Proc result, -1 for a procedure
  int32_t copyOf = -1;             // a type copy remembers its original

  // Resolved after loading.
  const TypeInfo* baseT = nullptr;
  const TypeInfo* resultT = nullptr;
  int32_t selfIndex = 0;

  Storage storage() const {
    switch (kind) {
      case TypeKind::AStr: return Storage::AStr;
      case TypeKind::WStr: return Storage::WStr;
      case TypeKind::Variant: return Storage::Var;
      case TypeKind::Record:
      case TypeKind::SArray:
      case TypeKind::DArray:
      case TypeKind::OpenArray:
      case TypeKind::Set: return Storage::Box;
      default: return Storage::Raw;
    }
  }
  bool IsOrdinal() const {
    return kind == TypeKind::Integer || kind == TypeKind::Bool || kind == TypeKind::Char ||
           kind == TypeKind::WChar || kind == TypeKind::Enum;
  }
  bool IsString() const { return kind == TypeKind::AStr || kind == TypeKind::WStr; }
  bool IsArray() const {
    return kind == TypeKind::SArray || kind == TypeKind::DArray || kind == TypeKind::OpenArray;
  }
  bool IsManaged() const { return storage() != Storage::Raw; }
  // Number of elements of a static array.
  int64_t Count() const { return high - low + 1; }
  // SizeOf as the dialect reports it.
  int64_t Size(const std::vector<TypeInfo>& all) const;
  template <class Table>
  int64_t SizeIn(const Table& all) const;
};

// The table with the predeclared types at fixed indexes. A table can
// start from the types of another, shared read-only (Share, then copy):
// the compiles of a host's fixed declarations then copy none of the
// thousands of types those declare, only add their own after them.
class TypeTable {
 public:
  // ORDER PREDECLARED: the indexes below are stored in images.
  enum Predeclared : int32_t {
    tError, tVoid, tNil, tByte, tShortInt, tWord, tSmallInt, tInteger, tCardinal, tInt64,
    tSingle, tDouble, tExtended, tCurrency, tBoolean, tChar, tWideChar, tString, tWideString,
    tPChar, tVariant, tDateTime, tTObject, tArrayOfConst, tCount
  };
  TypeTable();
  int32_t Add(TypeInfo t);
  const TypeInfo& operator[](int32_t i) const {
    return i < shared_ ? (*base_)[size_t(i)] : own_[size_t(i - shared_)];
  }
  // A shared type is made the table's own first (the whole table is then
  // copied: compiles change a host type seldom, never on the common path).
  TypeInfo& At(int32_t i);
  int32_t Size() const { return shared_ + int32_t(own_.size()); }
  // Room for `more` types added after those there are now.
  void Reserve(size_t more) { own_.reserve(own_.size() + more); }
  // Every type in one vector: moved out when nothing is shared (the table
  // is then left empty), copied otherwise.
  std::vector<TypeInfo> TakeAll();
  std::vector<TypeInfo> CopyAll() const;
  // Makes the types there are now shared, so copies of this table share
  // them instead of copying them; they must not change afterwards.
  void Share();
  // SizeOf of type `t` as the dialect reports it.
  int64_t SizeOf(int32_t t) const;

 private:
  std::shared_ptr<const std::vector<TypeInfo>> base_;
  int32_t shared_ = 0;  // base_'s size
  std::vector<TypeInfo> own_;
};

// Sets the resolved pointers of a program's types in place; call after the
// vector stops growing.
void ResolveTypes(std::vector<TypeInfo>& types);

// Fills a fresh vector with the predeclared types (used by TypeTable and the
// image loader, which checks an image's first entries against them).
std::vector<TypeInfo> PredeclaredTypes();

// The dialect's text for a type in messages and value texts.
std::string TypeName(const std::vector<TypeInfo>& all, int32_t t);

}  // namespace script
