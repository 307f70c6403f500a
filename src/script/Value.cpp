// Slots and boxes: creation, copy and release by type.
#include "script/Value.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace script {

namespace {

// Process-wide tally of boxes made by BoxNew and not yet freed by BoxRelease. It uses relaxed
// ordering because it is only read by BoxesLive and orders no other memory access.
std::atomic<int64_t> liveBoxes{0};

// Element i of a record is typed by field i, so i must be below fields.size(). A set gives
// nullptr, and callers copy its four slots as plain bits. Any other box is an array typed by its
// base type.
inline const TypeInfo* ElemType(const TypeInfo* box, int64_t i) {
  if (box->kind == TypeKind::Record) return box->fields[size_t(i)].t;
  if (box->kind == TypeKind::Set) return nullptr;
  return box->baseT;
}

// Whether a slot of this type is owned by a box that must exist (records,
// static arrays, sets are never nullptr).
inline bool OwnedBox(const TypeInfo* t) {
  return t->kind == TypeKind::Record || t->kind == TypeKind::SArray || t->kind == TypeKind::Set;
}

// An array whose elements hold plain numbers: packed, nothing to set up
// per element and nothing to release.
inline bool RawArray(const TypeInfo* t) {
  return t->IsArray() && t->baseT && t->baseT->storage() == Storage::Raw;
}

// Gives the slot count of a box of an owned kind. A record with 3 fields gets 3 slots, a static
// array gets its element count, and a set always gets 4. SlotInit never boxes the other kinds,
// which give 0.
int64_t BoxSlots(const TypeInfo* t) {
  switch (t->kind) {
    case TypeKind::Record: return int64_t(t->fields.size());
    case TypeKind::SArray: return t->Count();
    case TypeKind::Set: return 4;
    default: return 0;
  }
}

}  // namespace

// Example: a signed 16-bit Integer gives S16. An enumeration with high 300 fails the <256 test and
// passes <65536, so it gives U16. Currency is a Float that is not Single, so it gives Bits64.
Pack PackOf(const TypeInfo* t) {
  switch (t->kind) {
    case TypeKind::Integer:
      switch (t->bits) {
        case 8: return t->isSigned ? Pack::S8 : Pack::U8;
        case 16: return t->isSigned ? Pack::S16 : Pack::U16;
        case 32: return t->isSigned ? Pack::S32 : Pack::U32;
        default: return Pack::Bits64;
      }
    case TypeKind::Bool:
    case TypeKind::Char: return Pack::U8;
    case TypeKind::WChar: return Pack::U16;
    // As NARROW keeps an enumeration's registers.
    case TypeKind::Enum: return t->high < 256 ? Pack::U8 : t->high < 65536 ? Pack::U16 : Pack::U32;
    case TypeKind::Float: return t->fkind == FloatKind::Single ? Pack::Single : Pack::Bits64;
    default: return t->storage() == Storage::Raw ? Pack::Bits64 : Pack::Slots;
  }
}

Box* BoxNew(const TypeInfo* type, int64_t count) {
  // Only arrays of raw numbers are packed; records, sets and arrays of managed values keep 16-byte
  // slots.
  Pack pack = RawArray(type) ? PackOf(type->baseT) : Pack::Slots;
  size_t n = size_t(count > 0 ? count : 0);
  // A negative count sizes as 0. Example: ten U8 elements need the header up to data plus 10
  // bytes.
  size_t bytes = offsetof(Box, data) + n * PackSize(pack);
  // The struct declares one Slot of data, so the block is never smaller than sizeof(Box), even for
  // 0 elements or a few packed bytes.
  if (bytes < sizeof(Box)) bytes = sizeof(Box);
  Box* b = static_cast<Box*>(std::calloc(1, bytes));
  if (!b) throw std::bad_alloc();
  liveBoxes.fetch_add(1, std::memory_order_relaxed);
  b->rc = 1;
  b->count = int32_t(count);
  b->type = type;
  b->pack = pack;
  // An array of numbers is all zeroes already (calloc); only records and
  // arrays of owned boxes need a walk.
  if (type->kind != TypeKind::Set && pack == Pack::Slots) {
    for (int64_t i = 0; i < count; ++i) {
      const TypeInfo* et = ElemType(type, i);
      // Only nested records, static arrays and sets get a box now, because those slots may never
      // be nullptr. Strings, variants and dynamic arrays stay nullptr, which is their empty value.
      if (OwnedBox(et)) SlotInit(b->data[i], et);
    }
  }
  return b;
}

void BoxRelease(Box* b) {
  // A null box is accepted, so an empty dynamic array can be released without a check. Only the
  // last reference tears the box down.
  if (!b || --b->rc > 0) return;
  if (b->type->kind != TypeKind::Set && b->pack == Pack::Slots) {
    for (int32_t i = 0; i < b->count; ++i) {
      const TypeInfo* et = ElemType(b->type, i);
      // Each managed element is released before the block is freed; nested boxes are torn down the
      // same way, recursively.
      if (et->storage() != Storage::Raw) SlotClear(b->data[i], et);
    }
  }
  std::free(b);
  liveBoxes.fetch_sub(1, std::memory_order_relaxed);
}

int64_t BoxesLive() { return liveBoxes.load(std::memory_order_relaxed); }

void SlotInit(Slot& s, const TypeInfo* t) {
  s.i = 0;
  s.aux = nullptr;
  // Non-owned kinds stay zero or nullptr, which is their empty value. Owned kinds get a fresh box
  // that BoxNew fills recursively.
  if (OwnedBox(t)) s.p = BoxNew(t, BoxSlots(t));
}

void SlotClear(Slot& s, const TypeInfo* t) {
  switch (t->storage()) {
    case Storage::Raw: break;
    case Storage::AStr: StrRelease(static_cast<StrRep*>(s.p)); break;
    case Storage::WStr: WStrRelease(static_cast<WStrRep*>(s.p)); break;
    case Storage::Var: VarRelease(static_cast<VarRep*>(s.p)); break;
    case Storage::Box: BoxRelease(static_cast<Box*>(s.p)); break;
  }
  s.i = 0;
  s.aux = nullptr;
}

void BoxCopyPacked(Box* dst, const Box* src, int64_t from, int64_t count) {
  // The caller must give dst the same packing and enough room; a count of 0 or less copies
  // nothing.
  if (count > 0) std::memcpy(dst->Bytes(), src->Elem(from), size_t(count) * PackSize(dst->pack));
}

Box* BoxClone(const Box* src, int64_t newCount) {
  // The default of -1, like any negative count, keeps the source length.
  int64_t n = newCount < 0 ? src->count : newCount;
  Box* b = BoxNew(src->type, n);
  // Only the overlap is copied. Cloning 5 elements into 8 copies 5 and leaves 3 as BoxNew made
  // them.
  int64_t common = n < src->count ? n : src->count;
  if (b->pack != Pack::Slots) {
    BoxCopyPacked(b, src, 0, common);
    return b;
  }
  for (int64_t i = 0; i < common; ++i) {
    const TypeInfo* et = ElemType(src->type, i);
    if (!et) {
      b->data[i] = src->data[i];
      continue;
    }
    // BoxNew has already initialised the target element. An owned element is therefore copied
    // deeply into its fresh nested box, and a managed one gains a reference.
    SlotAssign(b->data[i], src->data[i], et);
  }
  return b;
}

void SlotAssignManaged(Slot& dst, const Slot& src, const TypeInfo* t) {
  if (&dst == &src) return;
  switch (t->storage()) {
    case Storage::Raw: dst = src; return;
    case Storage::AStr: {
      auto* r = static_cast<StrRep*>(src.p);
      // The source is retained before the destination is released. Assigning a rep to a slot that
      // already holds it therefore never drops its count to zero in between.
      if (r) ++r->rc;
      StrRelease(static_cast<StrRep*>(dst.p));
      dst.p = r;
      return;
    }
    case Storage::WStr: {
      auto* r = static_cast<WStrRep*>(src.p);
      if (r) ++r->rc;
      WStrRelease(static_cast<WStrRep*>(dst.p));
      dst.p = r;
      return;
    }
    case Storage::Var: {
      auto* r = static_cast<VarRep*>(src.p);
      if (r) ++r->rc;
      VarRelease(static_cast<VarRep*>(dst.p));
      dst.p = r;
      return;
    }
    case Storage::Box: {
      auto* sb = static_cast<Box*>(src.p);
      auto* db = static_cast<Box*>(dst.p);
      if (!OwnedBox(t)) {  // dynamic and open arrays: share
        if (sb) ++sb->rc;
        BoxRelease(db);
        dst.p = sb;
        return;
      }
      if (sb == db) return;
      // Copy into the existing box so references into it stay valid. The
      // source may live inside the destination (r := r.inner is not
      // possible between equal types, but a set may be assigned to itself).
      int32_t n = sb->count < db->count ? sb->count : db->count;
      // Equal packings are copied as bytes. Otherwise each element passes through a register, and
      // PackedStore cuts it to the destination's width.
      if (db->pack != Pack::Slots || sb->pack != Pack::Slots) {
        if (sb->pack == db->pack) {
          BoxCopyPacked(db, sb, 0, n);
        } else {
          for (int32_t i = 0; i < n; ++i) PackedStore(db->Elem(i), db->pack, ElemValue(sb, i));
        }
        return;
      }
      if (t->kind == TypeKind::Set) {
        for (int32_t i = 0; i < n; ++i) db->data[i] = sb->data[i];
        return;
      }
      // Records and static arrays of slots are assigned element by element, so nested owned boxes
      // are updated in place as well.
      for (int32_t i = 0; i < n; ++i) SlotAssign(db->data[i], sb->data[i], ElemType(t, i));
      return;
    }
  }
}

void SlotCopyNew(Slot& dst, const Slot& src, const TypeInfo* t) {
  dst.i = 0;
  dst.aux = nullptr;
  // dst holds nothing, so nothing is released. An owned type gets its own deep copy instead of
  // sharing src's box.
  if (OwnedBox(t)) {
    dst.p = BoxClone(static_cast<const Box*>(src.p));
    return;
  }
  // dst was just zeroed, so SlotAssign releases only nullptr and then shares or copies src.
  SlotAssign(dst, src, t);
}

void DArraySetLength(Slot& s, const TypeInfo* t, int64_t n) {
  auto* b = static_cast<Box*>(s.p);
  // nullptr is the empty dynamic array, so a length of 0 or less just drops the reference.
  if (n <= 0) {
    BoxRelease(b);
    s.p = nullptr;
    return;
  }
  if (!b) {
    s.p = BoxNew(t, n);
    return;
  }
  // A box that is already unique and already the right length is kept. Otherwise, for example with
  // rc 2 and count 3, a clone of length n takes the common prefix and this slot's reference to the
  // old box is dropped.
  if (b->rc == 1 && b->count == n) return;
  Box* nb = BoxClone(b, n);
  BoxRelease(b);
  s.p = nb;
}

}  // namespace script
