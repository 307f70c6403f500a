// How script values live in memory: 16-byte slots (frames, globals, record
// fields and array elements are all slots) and the reference-counted heap
// blocks that managed slots point to.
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
//   References    (var parameters, addresses): p = Slot*, aux = the Box that
//                 owns the slot (pinned by one count) or nullptr for frame
//                 and global slots, which outlive every reference to them.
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

struct Box {
  int32_t rc;
  int32_t count;
  const TypeInfo* type;  // the record, array or set type; decides the cleanup
  Slot data[1];
};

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
// Resizes a dynamic array slot, making it unique.
void DArraySetLength(Slot& s, const TypeInfo* t, int64_t n);
inline int64_t BoxCount(const Slot& s) { return s.p ? static_cast<Box*>(s.p)->count : 0; }
// Boxes allocated and not yet freed, in the whole process: a box that no
// slot holds any longer yet stays counted is a leak.
int64_t BoxesLive();

// The text of a value of type t as the debugger and host logs show it.
std::string ValueText(const Slot& s, const TypeInfo& t);

// Reference helpers.
inline void RefRelease(Slot& s) {
  BoxRelease(static_cast<Box*>(s.aux));
  s.aux = nullptr;
  s.p = nullptr;
}

}  // namespace script
