// The process-wide handle table.
//
// Layout. Slots live in fixed-size chunks reached through one array of chunk
// pointers. A chunk, once allocated, never moves and is never freed, so a
// reader can reach a slot without a lock. The table itself is never
// destroyed: objects freed by static destructors at exit still find it.
//
// Invariants (every write happens under `mutex`; reads need no lock):
//  1. A slot's generation is odd exactly while an object holds the slot, and
//     `object` is that object; when it is even, `object` is nullptr.
//  2. Generations only grow. Taking a slot stores the object first and then
//     the (odd) generation; giving it back stores the (even) generation first
//     and then clears the object. So a reader that sees the same odd
//     generation before and after reading `object` has read the object that
//     generation belongs to. All slot accesses are sequentially consistent,
//     which keeps the read of `object` between the two generation reads.
//  3. A slot whose generation would wrap around is retired instead of being
//     put back on the free list, so a generation is never handed out twice.
//  4. Every slot below `used` is either held by an object, on the free list
//     or retired; chunks below `used`'s chunk are allocated.
#include "classes/ObjectHandles.h"

#include "classes/ClassesErrors.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace classes {

namespace {

struct Slot {
  std::atomic<uint32_t> generation{0};
  std::atomic<TObject*> object{nullptr};
};

constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;  // slots per chunk
constexpr uint32_t kMaxChunks = 1u << 12;          // 16M live objects at most
// The last generation a released slot may carry and still be reused: the
// next holder gets this + 1, which must not wrap to 0.
constexpr uint32_t kLastReusableGeneration = UINT32_MAX - 1;

// The chunk pointers lie outside the table, set before the program starts
// and never destroyed, so a look-up (on every use of an object by a script)
// reaches them without first asking whether the table has been made.
constinit std::atomic<Slot*> gChunks[kMaxChunks] = {};

class HandleTable {
 public:
  TObjectHandle Acquire(TObject* object) {
    std::lock_guard lock(mutex_);
    uint32_t slotNo;
    if (!free_.empty()) {
      slotNo = free_.back();
      free_.pop_back();
    } else {
      if (used_ == kChunkSize * kMaxChunks) throw rtl::Exception(std::string(ClassesConst::STooManyObjects));
      slotNo = used_;
      uint32_t chunk = slotNo >> kChunkBits;
      if (gChunks[chunk].load(std::memory_order_relaxed) == nullptr) {
        gChunks[chunk].store(new Slot[kChunkSize], std::memory_order_release);
      }
      ++used_;
    }
    Slot& slot = SlotAt(slotNo);
    uint32_t generation = slot.generation.load() + 1;  // even -> odd
    slot.object.store(object);
    slot.generation.store(generation);
    return {slotNo + 1, generation};
  }

  void Release(TObjectHandle h) {
    if (h.IsNull()) return;
    std::lock_guard lock(mutex_);
    uint32_t slotNo = h.Index - 1;
    Slot& slot = SlotAt(slotNo);
    if (slot.generation.load() != h.Generation) return;  // not ours: nothing to give back
    uint32_t generation = h.Generation + 1;  // odd -> even
    slot.generation.store(generation);
    slot.object.store(nullptr);
    if (generation <= kLastReusableGeneration) free_.push_back(slotNo);
  }

 private:
  Slot& SlotAt(uint32_t slotNo) {
    return gChunks[slotNo >> kChunkBits].load(std::memory_order_relaxed)[slotNo & (kChunkSize - 1)];
  }

  std::mutex mutex_;
  uint32_t used_ = 0;           // slots ever handed out (guarded by mutex_)
  std::vector<uint32_t> free_;  // released slots, reused last-in first-out (guarded by mutex_)
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // never freed: see the file comment
  return *table;
}

}  // namespace

TObject* ResolveHandle(TObjectHandle h) {
  if (h.Index == 0 || (h.Generation & 1) == 0) return nullptr;
  uint32_t slotNo = h.Index - 1;
  uint32_t chunk = slotNo >> kChunkBits;
  if (chunk >= kMaxChunks) return nullptr;
  Slot* slots = gChunks[chunk].load(std::memory_order_acquire);
  if (slots == nullptr) return nullptr;
  const Slot& slot = slots[slotNo & (kChunkSize - 1)];
  if (slot.generation.load() != h.Generation) return nullptr;
  TObject* object = slot.object.load();
  if (slot.generation.load() != h.Generation) return nullptr;
  return object;
}

namespace detail {
TObjectHandle AcquireHandle(TObject* object) { return Table().Acquire(object); }
void ReleaseHandle(TObjectHandle h) { Table().Release(h); }
}  // namespace detail

}  // namespace classes
