// How script values live in memory: 16-byte slots (frames, globals, fields,
// elements of arrays of managed values), the reference-counted heap blocks
// that managed slots point to, and arrays of numbers packed at their size.
//
//   Storage Raw   i/u/d hold the number; ordinals are kept normalised to their
//                 type (a Byte slot holds 0..255), Single is kept rounded to
//                 its precision. Currency is i: the value × 10000. A
//                 procedural value is the routine index + 1 (0 = nil).
//   Storage AStr  p = StrRep* or nullptr for ''; copy on write.
//   Storage WStr  p = WStrRep* or nullptr for ''; copy on write.
//   Storage Var   p = VarRep* or nullptr for Unassigned; shared, immutable.
//   Storage Box   p = Box*. Records, static arrays and sets are owned by their
//                 slot (a Box with rc 1, copied into on assignment so that a
//                 reference into it stays valid); dynamic arrays are shared
//                 (nullptr = empty) and only SetLength makes them unique.
//                 An array whose elements are numbers (raw storage) keeps
//                 each element in its own size, not in a slot: a Boolean in
//                 one byte, an Integer in four (Box::pack says how).
//   References    (var parameters, addresses): p = Slot*, aux = the Box that
//                 owns the slot (pinned by one count) or nullptr for frame
//                 and global slots, which outlive every reference to them.
//                 A reference to an element of a packed array has p = the
//                 element's bytes and aux = its box with the low bit set.
#pragma once

#include "rtl/Variant.h"
#include "script/Types.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace script {

struct Slot {
  union {
    int64_t i;
    uint64_t u;
    double d;
    void* p;
  };
  void* aux;
};
static_assert(sizeof(Slot) == 16);

struct StrRep {
  int32_t rc = 1;
  std::string s;
};
struct WStrRep {
  int32_t rc = 1;
  std::u16string s;
};
struct VarRep {
  int32_t rc = 1;
  rtl::Variant v;
};

// How the elements of an array box are kept: in slots, or packed at their
// own size. The ordinal kinds are NARROW's, so a packed element holds
// exactly what a register of its type can. Not stored in images.
enum class Pack : uint8_t { Slots, S8, U8, S16, U16, S32, U32, Bits64, Single };

// The packing of arrays of element type t: Slots for managed elements.
Pack PackOf(const TypeInfo* t);
inline size_t PackSize(Pack k) {
  static constexpr uint8_t kSize[] = {16, 1, 1, 2, 2, 4, 4, 8, 4};
  return kSize[size_t(k)];
}

struct Box {
  int32_t rc;
  int32_t count;
  const TypeInfo* type;  // the record, array or set type; decides the cleanup
  Pack pack;             // how the elements are kept (arrays only)
  Slot data[1];          // or, packed, count elements of PackSize(pack) bytes

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(data); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(data); }
  // The address of element i (slot or packed bytes).
  void* Elem(int64_t i) { return Bytes() + size_t(i) * PackSize(pack); }
  const void* Elem(int64_t i) const { return Bytes() + size_t(i) * PackSize(pack); }
};

// A packed element as a register holds it, and back; p is the element's
// bytes. A value is cut to the element's width as NARROW would.
inline void PackedLoad(Slot& dst, const void* p, Pack k) {
  switch (k) {
    case Pack::S8: dst.i = *static_cast<const int8_t*>(p); return;
    case Pack::U8: dst.i = *static_cast<const uint8_t*>(p); return;
    case Pack::S16: dst.i = *static_cast<const int16_t*>(p); return;
    case Pack::U16: dst.i = *static_cast<const uint16_t*>(p); return;
    case Pack::S32: dst.i = *static_cast<const int32_t*>(p); return;
    case Pack::U32: dst.i = *static_cast<const uint32_t*>(p); return;
    case Pack::Single: dst.d = double(*static_cast<const float*>(p)); return;
    case Pack::Bits64:
    case Pack::Slots: dst.i = *static_cast<const int64_t*>(p); return;
  }
}
inline void PackedStore(void* p, Pack k, const Slot& v) {
  switch (k) {
    case Pack::S8:
    case Pack::U8: *static_cast<uint8_t*>(p) = uint8_t(v.u); return;
    case Pack::S16:
    case Pack::U16: *static_cast<uint16_t*>(p) = uint16_t(v.u); return;
    case Pack::S32:
    case Pack::U32: *static_cast<uint32_t*>(p) = uint32_t(v.u); return;
    case Pack::Single: *static_cast<float*>(p) = float(v.d); return;
    case Pack::Bits64:
    case Pack::Slots: *static_cast<int64_t*>(p) = v.i; return;
  }
}
// Element i of an array of numbers into or out of a register, whatever its
// packing (Slots: the slot's number). The index is checked by the caller.
inline void ElemLoad(Slot& dst, const Box* b, int64_t i) { PackedLoad(dst, b->Elem(i), b->pack); }
inline void ElemStore(Box* b, int64_t i, const Slot& v) { PackedStore(b->Elem(i), b->pack, v); }
// Element i of a box as a slot: a packed one loaded, a slot one copied
// without its count (for reading only: the copy owns nothing).
inline Slot ElemValue(const Box* b, int64_t i) {
  if (b->pack == Pack::Slots) return b->data[i];
  Slot s{};
  ElemLoad(s, b, i);
  return s;
}

// ---- strings ------------------------------------------------------------------
inline void StrRelease(StrRep* r) {
  if (r && --r->rc == 0) delete r;
}
inline void WStrRelease(WStrRep* r) {
  if (r && --r->rc == 0) delete r;
}
inline void VarRelease(VarRep* r) {
  if (r && --r->rc == 0) delete r;
}
inline const std::string& AStrOf(const Slot& s) {
  static const std::string empty;
  return s.p ? static_cast<StrRep*>(s.p)->s : empty;
}
inline const std::u16string& WStrOf(const Slot& s) {
  static const std::u16string empty;
  return s.p ? static_cast<WStrRep*>(s.p)->s : empty;
}
inline const rtl::Variant& VarOf(const Slot& s) {
  static const rtl::Variant empty{};
  return s.p ? static_cast<VarRep*>(s.p)->v : empty;
}
// Replaces the slot's string (the slot must hold an AStr).
inline void SetAStr(Slot& s, std::string v) {
  StrRelease(static_cast<StrRep*>(s.p));
  s.p = v.empty() ? nullptr : new StrRep{1, std::move(v)};
}
inline void SetWStr(Slot& s, std::u16string v) {
  WStrRelease(static_cast<WStrRep*>(s.p));
  s.p = v.empty() ? nullptr : new WStrRep{1, std::move(v)};
}
inline void SetVar(Slot& s, rtl::Variant v) {
  VarRelease(static_cast<VarRep*>(s.p));
  s.p = v.IsEmpty() ? nullptr : new VarRep{1, std::move(v)};
}
// The slot's string made unique, ready to be changed in place.
inline std::string& AStrMut(Slot& s) {
  auto* r = static_cast<StrRep*>(s.p);
  if (!r) {
    r = new StrRep;
    s.p = r;
  } else if (r->rc > 1) {
    --r->rc;
    r = new StrRep{1, r->s};
    s.p = r;
  }
  return r->s;
}
inline std::u16string& WStrMut(Slot& s) {
  auto* r = static_cast<WStrRep*>(s.p);
  if (!r) {
    r = new WStrRep;
    s.p = r;
  } else if (r->rc > 1) {
    --r->rc;
    r = new WStrRep{1, r->s};
    s.p = r;
  }
  return r->s;
}

// ---- boxes and generic slot operations ------------------------------------------
Box* BoxNew(const TypeInfo* type, int64_t count);
void BoxRelease(Box* b);
inline void BoxRetain(Box* b) {
  if (b) ++b->rc;
}
// A fresh zero value of the type in a slot that holds nothing.
void SlotInit(Slot& s, const TypeInfo* t);
// Releases what the slot holds and leaves it zeroed (no value for Box kinds
// that are owned: call SlotInit again before use).
void SlotClear(Slot& s, const TypeInfo* t);
// dst := src with the dialect's assignment semantics; dst holds a value of t.
// A number is copied inline: globals, var parameters and fields of numbers
// are read and written this way in every loop that touches them.
void SlotAssignManaged(Slot& dst, const Slot& src, const TypeInfo* t);
inline void SlotAssign(Slot& dst, const Slot& src, const TypeInfo* t) {
  if (t->storage() == Storage::Raw) {
    dst = src;
    return;
  }
  SlotAssignManaged(dst, src, t);
}
// dst (holding nothing) becomes a copy of src.
void SlotCopyNew(Slot& dst, const Slot& src, const TypeInfo* t);
// A new box with the same content (deep for records/static arrays/sets).
Box* BoxClone(const Box* b, int64_t newCount = -1);
// Copies `count` packed elements of src, from its element `from` on, over
// the first ones of dst, packed the same way.
void BoxCopyPacked(Box* dst, const Box* src, int64_t from, int64_t count);
// Resizes a dynamic array slot, making it unique.
void DArraySetLength(Slot& s, const TypeInfo* t, int64_t n);
inline int64_t BoxCount(const Slot& s) { return s.p ? static_cast<Box*>(s.p)->count : 0; }
// Boxes allocated and not yet freed, in the whole process: a box that no
// slot holds any longer yet stays counted is a leak.
int64_t BoxesLive();

// The text of a value of type t as the debugger and host logs show it.
std::string ValueText(const Slot& s, const TypeInfo& t);

// Reference helpers.
inline bool RefIsPacked(const Slot& r) { return (reinterpret_cast<uintptr_t>(r.aux) & 1) != 0; }
inline Box* RefBox(const Slot& r) {
  return reinterpret_cast<Box*>(reinterpret_cast<uintptr_t>(r.aux) & ~uintptr_t(1));
}
inline void SetPackedRef(Slot& r, Box* b, int64_t i) {
  r.p = b->Elem(i);
  r.aux = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(b) | 1);
}
inline void RefRelease(Slot& s) {
  BoxRelease(RefBox(s));
  s.aux = nullptr;
  s.p = nullptr;
}
// The value a reference points at, for reading only (see ElemValue).
inline Slot RefValue(const Slot& r) {
  if (!RefIsPacked(r)) return *static_cast<const Slot*>(r.p);
  Slot s{};
  PackedLoad(s, r.p, RefBox(r)->pack);
  return s;
}

}  // namespace script
