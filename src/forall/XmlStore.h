// The storage behind a document (not for callers of the model): an arena in
// which the readers place nodes, lists and values in one sweep and which is
// freed whole, blocks of their own for what is set after a load (freed when
// replaced, so editing a loaded document does not grow it), and lists of
// removed nodes for reuse. XmlAccess is the readers' and writers' way to the
// stored form without converting every value.
#pragma once

#include "forall/XmlDocument.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace forall {

// Memory straight from the kernel, on huge pages where it offers them: a
// load fills its memory front to back, and one fault per 2 MB instead of one
// per 4 KB is most of what filling fresh memory costs. Freed with UnmapChunk.
char* MapHugeChunk(size_t size);
void UnmapChunk(char* chunk, size_t size);

class XmlStore {
 public:
  XmlStore() = default;
  explicit XmlStore(std::shared_ptr<XmlNameTable> names) : names_(std::move(names)) {}
  XmlStore(const XmlStore&) = delete;
  XmlStore& operator=(const XmlStore&) = delete;
  ~XmlStore();

  // The table, made when first needed.
  XmlNameTable& Names() {
    if (!names_) names_ = std::make_shared<XmlNameTable>();
    return *names_;
  }
  const std::shared_ptr<XmlNameTable>& SharedNames() {
    Names();
    return names_;
  }
  const XmlNameTable* NamesIfAny() const { return names_.get(); }
  void SetNames(std::shared_ptr<XmlNameTable> names) { names_ = std::move(names); }

  // Arena memory: freed only with Reset or the store. A store without a
  // chunk has cur_ == end_ == nullptr, so any request of a byte or more
  // takes the slow path (one of none may get nullptr, and writes nothing).
  void* Bump(size_t bytes, size_t align) {
    uintptr_t at = (uintptr_t(cur_) + (align - 1)) & ~uintptr_t(align - 1);
    if (at + bytes > uintptr_t(end_)) return BumpSlow(bytes, align);
    cur_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
  }
  // Room for about this many more bytes in one piece, so a reader that knows
  // its input size does not walk through many small chunks.
  void Expect(size_t bytes);

  // Memory freed on its own (HeapFree) or with Reset. Small blocks come
  // from the arena in power-of-two classes and a freed one waits on its
  // class's list for the next request: a built document makes a value,
  // an attribute list and a child list per element, and malloc and free for
  // each cost more than the rest of building it. What a class holds is at
  // most the most it ever held at once. Large blocks go to malloc.
  void* HeapAlloc(size_t bytes);
  void HeapFree(void* p);

  // A length-prefixed block for a string or byte array, in the arena or on the
  // heap; nullptr for an empty one.
  const uint32_t* StoreBlock(const void* data, size_t units, size_t unitSize, bool onHeap);
  // Fills a slot from a variant (payload on the heap), freeing what it held.
  void SetSlot(XmlValueSlot& slot, const rtl::Variant& v);
  void SetWideSlot(XmlValueSlot& slot, std::u16string_view text);
  void FreeSlot(XmlValueSlot& slot);

  // In line: a reader makes one per node it reads.
  XmlElement* NewElement(int32_t nameId) {
    return new (Place(XmlNodeKind::Element, sizeof(XmlElement), alignof(XmlElement))) XmlElement(this, nameId);
  }
  XmlProcessingInstruction* NewProcessingInstruction(int32_t targetId) {
    return new (Place(XmlNodeKind::ProcessingInstruction, sizeof(XmlProcessingInstruction),
                      alignof(XmlProcessingInstruction))) XmlProcessingInstruction(this, targetId);
  }
  XmlText* NewText() { return NewLeaf<XmlText>(XmlNodeKind::Text); }
  XmlCData* NewCData() { return NewLeaf<XmlCData>(XmlNodeKind::CData); }
  XmlComment* NewComment() { return NewLeaf<XmlComment>(XmlNodeKind::Comment); }

  // A removed node and everything under it go back to the store.
  void Release(XmlNode* node);
  // Frees what a body holds after a load (lists and values on the heap) and
  // releases its children; the body is left empty.
  void ReleaseBody(XmlBody& body);
  // Everything gone at once: arena, heap blocks and free lists.
  void Reset();

 private:
  void* BumpSlow(size_t bytes, size_t align);
  // Room for a node: a released one of its kind, else fresh arena.
  void* Place(XmlNodeKind kind, size_t bytes, size_t align) {
    FreeNode*& head = free_[size_t(kind)];
    if (!head) return Bump(bytes, align);
    FreeNode* n = head;
    head = n->next;
    return n;
  }
  template <typename Leaf>
  Leaf* NewLeaf(XmlNodeKind kind) {
    return new (Place(kind, sizeof(Leaf), alignof(Leaf))) Leaf(this);
  }

  // Each arena chunk starts with its size and the chunk before it, so the
  // store keeps no list of its own (a small document then costs one
  // allocation for all its arena).
  struct ChunkHead {
    ChunkHead* prev;
    size_t size;
  };
  // Every heap block's header ends in its class, just before the payload;
  // a large block's header also links it into the list Reset frees.
  static constexpr size_t kSmallClasses = 9;  // payloads of 16 << 0 .. 16 << 8 bytes
  static constexpr uint64_t kLargeClass = ~uint64_t(0);
  struct SmallHead {
    SmallHead* nextFree;  // while on its class's list
    uint64_t cls;
  };
  struct HeapHead {
    HeapHead* prev;
    HeapHead* next;
    uint64_t unused;  // keeps the payload 16-aligned
    uint64_t cls;     // kLargeClass
  };
  struct FreeNode {
    FreeNode* next;
  };

  std::shared_ptr<XmlNameTable> names_;
  ChunkHead* chunks_ = nullptr;  // the newest
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t nextChunk_ = 4096;
  HeapHead heap_{&heap_, &heap_, 0, kLargeClass};
  SmallHead* smallFree_[kSmallClasses] = {};
  FreeNode* free_[9] = {};  // by node kind
};

// Typed payload of a length-prefixed block.
inline uint32_t BlockLength(const uint32_t* block) { return block ? *block : 0; }
inline const char* BlockData(const uint32_t* block) { return reinterpret_cast<const char*>(block + 1); }
inline std::u16string_view BlockWide(const uint32_t* block) {
  if (!block) return {};
  return {reinterpret_cast<const char16_t*>(block + 1), *block};
}
inline std::string_view BlockBytes(const uint32_t* block) {
  if (!block) return {};
  return {reinterpret_cast<const char*>(block + 1), *block};
}

// Which names one attribute list has shown so far: a stamp per name id, so
// a reader finds a repeated name without a look-up and without clearing
// anything between lists.
class XmlNameMarks {
 public:
  // Room for the ids a reader knows of (more are taken as they come).
  void Prepare(size_t ids) { marks_.resize(std::max(marks_.size(), ids + 1), 0u); }
  void StartList() {
    if (++stamp_ == 0) {
      std::fill(marks_.begin(), marks_.end(), 0u);
      stamp_ = 1;
    }
  }
  // True when the list already had this name (kNoName included).
  bool Seen(int32_t id) {
    size_t at = size_t(int64_t(id) + 1);
    if (at >= marks_.size()) marks_.resize(std::max(at + 1, marks_.size() * 2), 0u);
    bool seen = marks_[at] == stamp_;
    marks_[at] = stamp_;
    return seen;
  }

 private:
  std::vector<uint32_t> marks_;
  uint32_t stamp_ = 0;
};

// The value a slot holds, as a variant.
rtl::Variant SlotToVariant(const XmlValueSlot& slot);

struct XmlAccess {
  static XmlStore& Store(XmlBody& b) { return *b.store_; }
  static const XmlValueSlot* Attrs(const XmlBody& b) { return b.attrs_; }
  static const XmlValueSlot& Value(const XmlElement& e) { return e.value_; }
  static XmlValueSlot& Value(XmlElement& e) { return e.value_; }
  static const XmlValueSlot& Value(const XmlLeaf& n) { return n.value_; }
  static XmlValueSlot& Value(XmlLeaf& n) { return n.value_; }
  static const XmlValueSlot& Data(const XmlProcessingInstruction& pi) { return pi.data_; }
  static XmlValueSlot& Data(XmlProcessingInstruction& pi) { return pi.data_; }
  static int32_t NameId(const XmlElement& e) { return e.nameId_; }
  static int32_t TargetId(const XmlProcessingInstruction& pi) { return pi.targetId_; }
  static int32_t& NameIdRef(XmlElement& e) { return e.nameId_; }
  static int32_t& TargetIdRef(XmlProcessingInstruction& pi) { return pi.targetId_; }

  // The readers' entries: a fresh body's attribute list of exactly `count`
  // slots in the arena (to be filled in order), and room for `count` children.
  static XmlValueSlot* ArenaAttrs(XmlBody& b, uint32_t count) {
    auto* slots = static_cast<XmlValueSlot*>(b.store_->Bump(sizeof(XmlValueSlot) * count, alignof(XmlValueSlot)));
    b.attrs_ = slots;
    b.attrCount_ = b.attrCapacity_ = count;
    b.attrsOnHeap_ = false;
    return slots;
  }
  static void ArenaChildren(XmlBody& b, uint32_t count) {
    if (count == 0) return;
    b.children_ = static_cast<XmlNode**>(b.store_->Bump(sizeof(XmlNode*) * count, alignof(XmlNode*)));
    b.childCapacity_ = count;
    b.childrenOnHeap_ = false;
  }
  // Appends a node made by the store (the reader's own, without a look-up);
  // in line while the room ArenaChildren made lasts.
  static XmlNode& Append(XmlBody& b, XmlNode* node) {
    if (b.childCount_ == b.childCapacity_) return b.Adopt(node);
    b.children_[b.childCount_++] = node;
    return *node;
  }
  // The binary reader's table: the fixed names and room for about `names`
  // in all; the reader adds the others in id order and sets the bucket
  // count the file gives once it has read it.
  static std::shared_ptr<XmlNameTable> LoadingNames(size_t names) {
    return std::make_shared<XmlNameTable>(XmlNameTable::Empty{}, 1, names);
  }
  // Makes the table's next name in place from a WideString constructor's arguments.
  template <typename... Args>
  static WideString& AddLoadedName(XmlNameTable& t, Args&&... args) {
    // While the first chunk has room, in line: a table being loaded has
    // made no index yet, so there is nothing to book but the count.
    uint32_t at = uint32_t(t.count_ - XmlNameTable::kFixedNameCount);
    if (t.chunks_[0] && at < (1u << t.shift_) && !t.lookupMade_) {
      auto* name = new (&t.chunks_[0][at]) WideString(std::forward<Args>(args)...);
      ++t.count_;
      return *name;
    }
    auto* name = new (t.NextRoom()) WideString(std::forward<Args>(args)...);
    t.Added();
    return *name;
  }
  static void SetBucketCount(XmlNameTable& t, uint32_t buckets) { t.bucketCount_ = buckets; }
  // Folds attributes of the same name into the first one's place (a later
  // value wins), as setting them one by one would. A reader calls it only
  // when it saw a name twice in the list.
  static void FoldRepeatedNames(XmlBody& b);
};

}  // namespace forall
