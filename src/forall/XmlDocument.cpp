// The XML document model: name table, the store behind a document, stored
// values and their conversions, nodes, attributes, children, document.
#include "forall/XmlDocument.h"
#include "forall/XmlStore.h"

#include "rtl/SysUtils.h"

#include "rtl/Exceptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

namespace forall {

// ---- name table -------------------------------------------------------------

const WideString& XmlNameTable::FixedName(int32_t id) {
  // Ids below kFixedNameCount are never stored in the chunks; they resolve to this array, so every
  // table starts with these names in this order, which FromNames checks.
  static const WideString names[kFixedNameCount] = {u"#text", u"#cdata-section", u"#comment", u"#document", u"xml"};
  return names[id];
}

XmlNameTable::XmlNameTable(uint32_t bucketCount) : XmlNameTable(Empty{}, bucketCount, 0) {}

XmlNameTable::XmlNameTable(Empty, uint32_t bucketCount, size_t names) : bucketCount_(bucketCount == 0 ? 1 : bucketCount) {
  // Room for the names a reader announces, at least eight, in one chunk.
  // The count only bounds what a file may hold (a name may be one byte),
  // so a huge one gets room for the first 64k and grows as names come.
  constexpr size_t kRoomAtMost = size_t(1) << 16;
  // Only names past the fixed ones need room. shift_ then rises until its power of two covers
  // them, capped at 64k names and at shift 30, so the first chunk is sized from the announced
  // count.
  size_t more = std::min(names > size_t(kFixedNameCount) ? names - size_t(kFixedNameCount) : 0, kRoomAtMost);
  while (shift_ < 30 && (size_t(1) << shift_) < more) ++shift_;
}

XmlNameTable::XmlNameTable(XmlNameTable&& from) noexcept
    : count_(from.count_),
      shift_(from.shift_),
      bucketCount_(from.bucketCount_),
      lookup_(std::move(from.lookup_)),
      lookupUsed_(from.lookupUsed_),
      lookupMade_(from.lookupMade_) {
  // The names stay where they are, so the look-up's views of them hold.
  std::copy(std::begin(from.chunks_), std::end(from.chunks_), chunks_);
  // The source keeps only its fixed names, no chunks and no look-up, so its destructor finds
  // nothing to destroy or free.
  std::fill(std::begin(from.chunks_), std::end(from.chunks_), nullptr);
  from.count_ = kFixedNameCount;
  from.lookup_.clear();
  from.lookupUsed_ = 0;
  from.lookupMade_ = false;
}

XmlNameTable::~XmlNameTable() {
  // Names fill the chunks in order and chunks are allocated in order. Destroying the first count_
  // - kFixedNameCount slots, chunk by chunk, reaches exactly the constructed names, and the loop
  // stops at the first chunk never allocated.
  size_t left = size_t(count_ - kFixedNameCount);
  for (int k = 0; k < kMaxChunks && chunks_[k]; ++k) {
    size_t used = std::min(left, ChunkCapacity(k));
    for (size_t i = 0; i < used; ++i) chunks_[k][i].~WideString();
    left -= used;
    ::operator delete(static_cast<void*>(chunks_[k]));
  }
}

// Ids follow positions in the vector: the fixed names must lead, in order, and every later name is
// appended as it comes. A repeated later name gets its own id, but look-ups find its first one.
XmlNameTable XmlNameTable::FromNames(std::vector<WideString> names, uint32_t bucketCount) {
  XmlNameTable t(Empty{}, bucketCount, names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (i < size_t(kFixedNameCount)) {
      if (names[i] != FixedName(int32_t(i))) throw std::invalid_argument("XmlNameTable: the fixed names must come first");
    } else {
      t.AddName(std::move(names[i]));
    }
  }
  // Also rejects a list shorter than the fixed names, which the loop alone would let through.
  if (names.size() < size_t(kFixedNameCount)) throw std::invalid_argument("XmlNameTable: the fixed names must come first");
  return t;
}

// Pairs each id with its bucket, Hash % bucketCount_, sorted by bucket and then by id. For
// example, with 4 buckets a name hashing to 37 lands in bucket 1.
std::vector<std::pair<uint32_t, int32_t>> XmlNameTable::BucketPairs() const {
  std::vector<std::pair<uint32_t, int32_t>> pairs(static_cast<size_t>(count_));
  for (int32_t id = 0; id < count_; ++id) pairs[size_t(id)] = {Hash(NameOf(id)) % bucketCount_, id};
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::map<uint32_t, std::vector<int32_t>> XmlNameTable::Buckets() const {
  std::map<uint32_t, std::vector<int32_t>> buckets;
  // Because the pairs are sorted, each bucket's ids come out in ascending order.
  for (const auto& [bucket, id] : BucketPairs()) buckets[bucket].push_back(id);
  return buckets;
}

uint32_t XmlNameTable::Hash(std::u16string_view name) {
  uint32_t h = 0;
  // Multiply by 33 and add each UTF-16 unit, wrapping modulo 2^32. For example, "ab" gives 97 * 33
  // + 98 = 3299.
  for (char16_t c : name) h = h * 33u + uint32_t(c);
  return h;
}

void XmlNameTable::AddName(WideString name) {
  // The name is constructed in the raw slot first, and only Added raises count_. A throwing
  // construction therefore never leaves a counted slot that the destructor would destroy unbuilt.
  new (NextRoom()) WideString(std::move(name));
  Added();
}

WideString* XmlNameTable::NextRoom() {
  uint32_t s = uint32_t(count_ - kFixedNameCount);
  // s is the slot number among stored names. Chunk 0 holds the first 2^shift_ of them, and later
  // chunk k is picked by the bit width of s >> shift_. For example, with shift_ 3: s 0..7 goes to
  // chunk 0, s 8..15 to chunk 1, and s 16..31 to chunk 2.
  int k = s < (1u << shift_) ? 0 : int(std::bit_width(s >> shift_));
  if (k >= kMaxChunks) throw std::length_error("XmlNameTable: too many names");
  // Chunks are raw memory allocated on first use; names are placed into them by AddName.
  if (!chunks_[k]) chunks_[k] = static_cast<WideString*>(::operator new(ChunkCapacity(k) * sizeof(WideString)));
  return &const_cast<WideString&>(Stored(count_));
}

void XmlNameTable::Added() {
  int32_t id = count_++;
  const WideString& name = Stored(id);
  // The hash look-up exists only after the first large Find. Once it exists, it must learn each
  // new id, except when the name is already there.
  if (lookupMade_) {
    uint32_t h = LookupHash(name);
    if (FindHashed(name, h) == kNoName) LookupInsert(h, id);  // keeps the first id of a repeated name
  }
}

void XmlNameTable::MakeLookup() const {
  // The open-addressed table is a power of two, at least 16 slots and at least twice the name
  // count, so it is at most half full. For example, 20 names give 64 slots. An id of -1 marks an
  // empty slot.
  size_t size = 16;
  while (size < 2 * size_t(count_)) size *= 2;
  lookup_.assign(size, LookupSlot{0, -1});
  lookupUsed_ = 0;
  lookupMade_ = true;
  for (int32_t id = 0; id < count_; ++id) {
    std::u16string_view name = NameOf(id);
    uint32_t h = LookupHash(name);
    // Ids go in ascending order, so a repeated name keeps its first id.
    if (FindHashed(name, h) == kNoName) LookupInsert(h, id);
  }
}

int32_t XmlNameTable::FindHashed(std::u16string_view name, uint32_t hash) const {
  size_t mask = lookup_.size() - 1;
  // Linear probing from hash & mask. The table is never full, so the probe always reaches an empty
  // slot, which ends the search. Stored hashes are compared before the strings.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const LookupSlot& slot = lookup_[i];
    if (slot.id < 0) return kNoName;
    if (slot.hash == hash && NameOf(slot.id) == name) return slot.id;
  }
}

void XmlNameTable::LookupInsert(uint32_t hash, int32_t id) const {
  // Doubles before the insert would push the table past half full. For example, 16 slots with 8
  // used grow to 32 on the ninth insert. Old entries are re-placed using their stored hashes,
  // without hashing the names again.
  if (2 * (lookupUsed_ + 1) > lookup_.size()) {
    std::vector<LookupSlot> old(lookup_.size() * 2, LookupSlot{0, -1});
    old.swap(lookup_);
    size_t mask = lookup_.size() - 1;
    for (const LookupSlot& slot : old) {
      if (slot.id < 0) continue;
      size_t i = slot.hash & mask;
      while (lookup_[i].id >= 0) i = (i + 1) & mask;
      lookup_[i] = slot;
    }
  }
  size_t mask = lookup_.size() - 1;
  size_t i = hash & mask;
  while (lookup_[i].id >= 0) i = (i + 1) & mask;
  lookup_[i] = LookupSlot{hash, id};
  ++lookupUsed_;
}

int32_t XmlNameTable::Find(std::u16string_view name) const {
  // The empty name is never held and is never found.
  if (name.empty()) return kNoName;
  if (!lookupMade_) {
    // A small document's few names are found by a bounded scan: building
    // the hash map would cost more than all its look-ups together.
    constexpr int32_t kScanAtMost = 16;
    // Up to 16 names are scanned in id order. The first Find on a larger table builds the look-up,
    // which Added keeps current from then on.
    if (count_ <= kScanAtMost) {
      for (int32_t id = 0; id < count_; ++id)
        if (NameOf(id) == name) return id;
      return kNoName;
    }
    MakeLookup();
  }
  return FindHashed(name, LookupHash(name));
}

// Returns the existing id, or appends the name and returns its new id, which is Count() - 1. An
// empty name adds nothing and gives kNoName.
int32_t XmlNameTable::Intern(std::u16string_view name) {
  if (name.empty()) return kNoName;
  int32_t id = Find(name);
  if (id != kNoName) return id;
  AddName(WideString(name));
  return Count() - 1;
}

const WideString& XmlNameTable::Name(int32_t id) const {
  // Name checks the range and throws; NameOf skips that check and maps any negative id to a shared
  // empty string.
  if (id < 0 || id >= Count()) throw std::out_of_range("XmlNameTable: name id out of range");
  return NameOf(id);
}

const WideString& XmlNameTable::NameOf(int32_t id) const {
  static const WideString empty;
  if (id < 0) return empty;
  return id < kFixedNameCount ? FixedName(id) : Stored(id);
}

// ---- store ----------------------------------------------------------------------

namespace {

// Doubling arena chunks stop growing at 1 MiB; a huge page is 2 MiB, and chunks of 4 MiB or more
// are mapped.
constexpr size_t kLargestChunk = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;
// Chunks from this size on are mapped (see MapHugeChunk).
constexpr size_t kMappedFrom = 2 * kHugePage;

}  // namespace

char* MapHugeChunk(size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Huge-page advice can only cover whole 2 MiB pages inside the mapping. For example, a 4 MiB
  // mapping starting at 1 MiB advises just the page from 2 MiB to 4 MiB.
  uintptr_t from = (uintptr_t(p) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  uintptr_t to = (uintptr_t(p) + size) & ~uintptr_t(kHugePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice only
  return static_cast<char*>(p);
}

// Must receive the size that was mapped; Reset passes the size recorded in the chunk head.
void UnmapChunk(char* chunk, size_t size) { ::munmap(chunk, size); }

XmlStore::~XmlStore() { Reset(); }

void* XmlStore::BumpSlow(size_t bytes, size_t align) {
  // The chunk must fit the request plus worst-case alignment padding and its head. For example,
  // with nextChunk_ 4096, a 10000-byte request gets 10000 + align + head bytes. The current
  // chunk's unused tail is abandoned.
  size_t size = std::max(nextChunk_, bytes + align + sizeof(ChunkHead));
  char* chunk;
  if (size >= kMappedFrom) {
    // Mapped chunks are rounded up to a whole number of 2 MiB pages.
    size = (size + kHugePage - 1) & ~(kHugePage - 1);
    chunk = MapHugeChunk(size);
  } else {
    chunk = static_cast<char*>(std::malloc(size));
    if (!chunk) throw std::bad_alloc();
  }
  auto* head = reinterpret_cast<ChunkHead*>(chunk);
  // Chunks form a backward chain through their heads, which Reset walks to free them all.
  head->prev = chunks_;
  head->size = size;
  chunks_ = head;
  cur_ = chunk + sizeof(ChunkHead);
  end_ = chunk + size;
  // Small documents grow in doubling chunks; one that outgrew a mapped chunk
  // gets another of that size, on huge pages again.
  nextChunk_ = size >= kMappedFrom ? size : std::min(nextChunk_ * 2, kLargestChunk);
  // Served from the chunk just opened, which was sized to hold the request.
  return Bump(bytes, align);
}

void XmlStore::Expect(size_t bytes) {
  // Makes the next chunk large enough for bytes and opens it now with an empty request, so the
  // following fills need no further chunks.
  if (size_t(end_ - cur_) >= bytes) return;
  size_t before = nextChunk_;
  nextChunk_ = std::max(nextChunk_, bytes + sizeof(ChunkHead));
  try {
    BumpSlow(0, 1);
  } catch (const std::bad_alloc&) {
    // Only a hint: the arena grows piece by piece as it is filled.
    nextChunk_ = before;
  }
}

// Blocks up to 16 << (kSmallClasses - 1) bytes use power-of-two classes of 16 << c bytes. For
// example, 17..32 bytes go to class 1 and 100 bytes to class 3 (128). They come from the arena and
// are reused through per-class free lists until Reset. Larger blocks are malloc'd and linked into
// the circular list at heap_ so that Reset can free them.
void* XmlStore::HeapAlloc(size_t bytes) {
  if (bytes <= (size_t(16) << (kSmallClasses - 1))) {
    size_t cls = bytes <= 16 ? 0 : size_t(std::bit_width(bytes - 1)) - 4;
    SmallHead* h = smallFree_[cls];
    if (h) {
      smallFree_[cls] = h->nextFree;
    } else {
      h = static_cast<SmallHead*>(Bump(sizeof(SmallHead) + (size_t(16) << cls), alignof(std::max_align_t)));
      h->cls = cls;
    }
    return h + 1;
  }
  auto* h = static_cast<HeapHead*>(std::malloc(sizeof(HeapHead) + bytes));
  if (!h) throw std::bad_alloc();
  h->cls = kLargeClass;
  h->next = heap_.next;
  h->prev = &heap_;
  heap_.next->prev = h;
  heap_.next = h;
  return h + 1;
}

void XmlStore::HeapFree(void* p) {
  if (!p) return;
  // The class is read from the word just before the returned pointer, so that word tells a small
  // block from a large one.
  uint64_t cls = static_cast<const uint64_t*>(p)[-1];
  if (cls != kLargeClass) {
    SmallHead* h = static_cast<SmallHead*>(p) - 1;
    h->nextFree = smallFree_[cls];
    smallFree_[cls] = h;
    return;
  }
  HeapHead* h = static_cast<HeapHead*>(p) - 1;
  h->prev->next = h->next;
  h->next->prev = h->prev;
  std::free(h);
}

const uint32_t* XmlStore::StoreBlock(const void* data, size_t units, size_t unitSize, bool onHeap) {
  // Stores a unit count followed by the units. For example, wide "abc" takes 4 + 6 bytes. Zero
  // units store nothing and give nullptr. Heap blocks can be freed one by one; arena blocks go
  // only with the store.
  if (units == 0) return nullptr;
  if (units > UINT32_MAX) throw std::length_error("XmlStore: value too long");
  size_t bytes = sizeof(uint32_t) + units * unitSize;
  auto* block = static_cast<uint32_t*>(onHeap ? HeapAlloc(bytes) : Bump(bytes, alignof(uint32_t)));
  *block = uint32_t(units);
  std::memcpy(block + 1, data, units * unitSize);
  return block;
}

void XmlStore::FreeSlot(XmlValueSlot& slot) {
  // Only heap blocks are freed. nameId is left untouched, so an attribute slot keeps its name.
  if (slot.onHeap) HeapFree(const_cast<uint32_t*>(slot.block));
  slot.onHeap = 0;
  slot.type = rtl::varEmpty;
  slot.i = 0;
}

void XmlStore::SetWideSlot(XmlValueSlot& slot, std::u16string_view text) {
  // The new block is made before the old one is freed. A throw then leaves the slot as it was, and
  // text that views the slot's own old block is still readable while it is copied.
  const uint32_t* block = StoreBlock(text.data(), text.size(), 2, true);
  FreeSlot(slot);
  slot.type = rtl::varOleStr;
  slot.block = block;
  slot.onHeap = block != nullptr;
}

void XmlStore::SetSlot(XmlValueSlot& slot, const rtl::Variant& v) {
  rtl::VarType t = v.Type();
  const uint32_t* block = nullptr;
  if (t == rtl::varOleStr) block = StoreBlock(v.RawWide().data(), v.RawWide().size(), 2, true);
  else if (t == rtl::varString) block = StoreBlock(v.RawAnsi().data(), v.RawAnsi().size(), 1, true);
  else if (t == rtl::varByteArray) block = StoreBlock(v.RawBytes().data(), v.RawBytes().size(), 1, true);
  FreeSlot(slot);
  slot.type = uint16_t(t);
  switch (t) {
    case rtl::varOleStr:
    case rtl::varString:
    case rtl::varByteArray:
      slot.block = block;
      slot.onHeap = block != nullptr;
      break;
    case rtl::varSingle: slot.f = v.RawSingle(); break;
    case rtl::varDouble:
    case rtl::varDate: slot.d = v.RawDouble(); break;
    case rtl::varCurrency: slot.i = v.RawCurrency(); break;
    case rtl::varBoolean: slot.i = v.RawBool() ? 1 : 0; break;
    case rtl::varUInt64: slot.u = v.RawUInt64(); break;
    // The integer kinds go to i, and each is narrowed back to its own width by SlotToVariant.
    default: slot.i = v.RawInt(); break;  // integer kinds; empty and null hold nothing
  }
}

// Rebuilds a variant of the stored type; string and byte kinds are copied out of their block, and
// unknown types give an empty value.
rtl::Variant SlotToVariant(const XmlValueSlot& slot) {
  switch (slot.type) {
    case rtl::varEmpty: return {};
    case rtl::varNull: return rtl::Variant::Null();
    case rtl::varSmallint: return rtl::Variant::FromSmallint(int16_t(slot.i));
    case rtl::varInteger: return rtl::Variant(int32_t(slot.i));
    case rtl::varSingle: return rtl::Variant::FromSingle(slot.f);
    case rtl::varDouble: return rtl::Variant(slot.d);
    case rtl::varCurrency: return rtl::Variant::FromCurrencyScaled(slot.i);
    case rtl::varDate: return rtl::Variant::FromDate(slot.d);
    case rtl::varOleStr: return rtl::Variant(WideString(BlockWide(slot.block)));
    case rtl::varBoolean: return rtl::Variant(slot.i != 0);
    case rtl::varShortInt: return rtl::Variant::FromShortInt(int8_t(slot.i));
    case rtl::varByte: return rtl::Variant::FromByte(uint8_t(slot.i));
    case rtl::varWord: return rtl::Variant::FromWord(uint16_t(slot.i));
    case rtl::varLongWord: return rtl::Variant(uint32_t(slot.i));
    case rtl::varInt64: return rtl::Variant(int64_t(slot.i));
    case rtl::varUInt64: return rtl::Variant::FromUInt64(slot.u);
    case rtl::varString: return rtl::Variant::FromAnsi(std::string(BlockBytes(slot.block)));
    case rtl::varByteArray: {
      std::string_view b = BlockBytes(slot.block);
      return rtl::Variant::FromBytes(std::vector<uint8_t>(b.begin(), b.end()));
    }
    default: return {};
  }
}

void XmlStore::ReleaseBody(XmlBody& body) {
  for (uint32_t i = 0; i < body.attrCount_; ++i) FreeSlot(body.attrs_[i]);
  if (body.attrsOnHeap_) HeapFree(body.attrs_);
  body.attrs_ = nullptr;
  body.attrCount_ = body.attrCapacity_ = 0;
  body.attrsOnHeap_ = false;
  // Releases any children still counted; Release zeroes the count beforehand because it queues the
  // children itself.
  for (uint32_t i = 0; i < body.childCount_; ++i) Release(body.children_[i]);
  if (body.childrenOnHeap_) HeapFree(body.children_);
  body.children_ = nullptr;
  body.childCount_ = body.childCapacity_ = 0;
  body.childrenOnHeap_ = false;
}

void XmlStore::Release(XmlNode* node) {
  // Without recursion: a tree built by hand may be deeper than a stack.
  std::vector<XmlNode*> pending{node};
  while (!pending.empty()) {
    XmlNode* n = pending.back();
    pending.pop_back();
    XmlBody* body = nullptr;
    switch (n->Kind()) {
      case XmlNodeKind::Element: {
        auto* e = static_cast<XmlElement*>(n);
        FreeSlot(e->value_);
        body = e;
        break;
      }
      case XmlNodeKind::ProcessingInstruction: {
        auto* pi = static_cast<XmlProcessingInstruction*>(n);
        FreeSlot(pi->data_);
        body = pi;
        break;
      }
      default:
        FreeSlot(static_cast<XmlLeaf*>(n)->value_);
        break;
    }
    if (body) {
      for (uint32_t i = 0; i < body->childCount_; ++i) pending.push_back(body->children_[i]);
      body->childCount_ = 0;
      ReleaseBody(*body);
    }
    // The kind is read before the free-list link overwrites the node's bytes.
    XmlNodeKind kind = n->Kind();
    auto* f = reinterpret_cast<FreeNode*>(n);
    f->next = free_[size_t(kind)];
    free_[size_t(kind)] = f;
  }
}

void XmlStore::Reset() {
  // Frees every large heap block and every chunk. The free lists are cleared because their entries
  // lived in that memory, and the next chunk size starts again at 4096. Every node and value of
  // the store goes at once.
  for (HeapHead* h = heap_.next; h != &heap_;) {
    HeapHead* next = h->next;
    std::free(h);
    h = next;
  }
  heap_.next = heap_.prev = &heap_;
  while (chunks_) {
    ChunkHead* c = chunks_;
    chunks_ = c->prev;
    if (c->size >= kMappedFrom) UnmapChunk(reinterpret_cast<char*>(c), c->size);
    else std::free(c);
  }
  cur_ = end_ = nullptr;
  nextChunk_ = 4096;
  for (auto& f : free_) f = nullptr;
  for (auto& f : smallFree_) f = nullptr;
}

// Keeps each name at the position where it first appeared, holding the value of its last
// occurrence, and frees the values it replaces. For example, attributes a=1, b=2, a=3 become a=3,
// b=2 with a count of 2.
void XmlAccess::FoldRepeatedNames(XmlBody& b) {
  // A short list compares ids; a long one (a crafted file may repeat one
  // name many thousand times) goes through an index.
  constexpr uint32_t kIndexFrom = 16;
  std::unordered_map<int32_t, uint32_t> index;
  if (b.attrCount_ > kIndexFrom) index.reserve(b.attrCount_);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < b.attrCount_; ++i) {
    int32_t id = b.attrs_[i].nameId;
    uint32_t first = kept;
    if (b.attrCount_ > kIndexFrom) {
      // emplace keeps the first position of an id; for a new id that position is kept, the next
      // free place.
      auto [it, added] = index.emplace(id, kept);
      first = it->second;
    } else {
      first = 0;
      while (first < kept && b.attrs_[first].nameId != id) ++first;
    }
    if (first < kept) {
      b.store_->FreeSlot(b.attrs_[first]);
      b.attrs_[first] = b.attrs_[i];
    } else {
      b.attrs_[kept++] = b.attrs_[i];
    }
  }
  b.attrCount_ = kept;
}

// ---- nodes --------------------------------------------------------------------

#define FORALL_XML_AS(Method, Type, KindValue)                                               \
  Type* XmlNode::Method() { return kind_ == KindValue ? static_cast<Type*>(this) : nullptr; } \
  const Type* XmlNode::Method() const {                                                      \
    return kind_ == KindValue ? static_cast<const Type*>(this) : nullptr;                    \
  }
// Each AsX returns the node as that type when its kind matches, and nullptr otherwise.
FORALL_XML_AS(AsElement, XmlElement, XmlNodeKind::Element)
FORALL_XML_AS(AsText, XmlText, XmlNodeKind::Text)
FORALL_XML_AS(AsCData, XmlCData, XmlNodeKind::CData)
FORALL_XML_AS(AsComment, XmlComment, XmlNodeKind::Comment)
FORALL_XML_AS(AsProcessingInstruction, XmlProcessingInstruction, XmlNodeKind::ProcessingInstruction)
#undef FORALL_XML_AS

XmlElement::XmlElement(std::u16string_view name)
    : XmlNode(XmlNodeKind::Element),
      XmlBody(new XmlStore()),
      freeStanding_(true),
      nameId_(store_->Names().Intern(name)) {}

// The public constructor gives a free-standing element its own store, which it deletes here.
XmlElement::~XmlElement() {
  // Only a free-standing element is ever destroyed; the others go with
  // their store.
  if (freeStanding_) delete store_;
}

const WideString& XmlElement::Name() const { return store_->Names().NameOf(nameId_); }
void XmlElement::SetName(std::u16string_view name) { nameId_ = store_->Names().Intern(name); }
rtl::Variant XmlElement::Value() const { return SlotToVariant(value_); }
void XmlElement::SetValue(const rtl::Variant& value) { store_->SetSlot(value_, value); }

WideString XmlLeaf::Wide() const { return WideString(BlockWide(value_.block)); }
void XmlLeaf::SetWide(std::u16string_view text) { store_->SetWideSlot(value_, text); }
rtl::Variant XmlText::Value() const { return SlotToVariant(value_); }
void XmlText::SetValue(const rtl::Variant& value) { store_->SetSlot(value_, value); }

const WideString& XmlProcessingInstruction::Target() const { return store_->Names().NameOf(targetId_); }
WideString XmlProcessingInstruction::Data() const { return WideString(BlockWide(data_.block)); }
void XmlProcessingInstruction::SetData(std::u16string_view data) { store_->SetWideSlot(data_, data); }

rtl::Variant XmlAttributeRef::value() const { return SlotToVariant(*slot_); }

// ---- attributes ---------------------------------------------------------------

XmlAttributeList XmlBody::Attributes() const {
  // The name table is fetched only when there are attributes to name.
  return {attrCount_ ? store_->NamesIfAny() : nullptr, attrs_, attrCount_};
}

// Linear scan in attribute order; the first slot with the name wins.
const XmlValueSlot* XmlBody::FindSlot(std::u16string_view name) const {
  if (attrCount_ == 0) return nullptr;
  // A handful of attributes per node: comparing names costs less than a look-up.
  const XmlNameTable& names = *store_->NamesIfAny();
  for (uint32_t i = 0; i < attrCount_; ++i)
    if (names.NameOf(attrs_[i].nameId) == name) return &attrs_[i];
  return nullptr;
}

XmlValueSlot& XmlBody::SlotFor(std::u16string_view name) {
  // Returns the existing slot, or appends an empty one carrying the interned name. The reference
  // lasts only until the next growth of the array.
  if (const XmlValueSlot* s = FindSlot(name)) return const_cast<XmlValueSlot&>(*s);
  int32_t id = store_->Names().Intern(name);
  if (attrCount_ == attrCapacity_) GrowAttrs(attrCount_ + 1);
  XmlValueSlot& slot = attrs_[attrCount_++];
  slot = XmlValueSlot{};
  slot.nameId = id;
  return slot;
}

void XmlBody::GrowAttrs(uint32_t atLeast) {
  // The capacity is the largest of the requested size, double the current one, and 4. The slots
  // are moved by memcpy, so their blocks keep their owner, and the old array is freed only if it
  // came from the heap.
  uint32_t capacity = std::max({atLeast, attrCapacity_ * 2, 4u});
  auto* grown = static_cast<XmlValueSlot*>(store_->HeapAlloc(sizeof(XmlValueSlot) * capacity));
  if (attrCount_) std::memcpy(static_cast<void*>(grown), attrs_, sizeof(XmlValueSlot) * attrCount_);
  if (attrsOnHeap_) store_->HeapFree(attrs_);
  attrs_ = grown;
  attrCapacity_ = capacity;
  attrsOnHeap_ = true;
}

std::optional<rtl::Variant> XmlBody::FindAttr(std::u16string_view name) const {
  const XmlValueSlot* s = FindSlot(name);
  if (!s) return std::nullopt;
  return SlotToVariant(*s);
}

void XmlBody::SetAttrValue(std::u16string_view name, const rtl::Variant& value) { store_->SetSlot(SlotFor(name), value); }

void XmlBody::SetAttrValues(const std::vector<XmlAttribute>& attrs) {
  // Grows once for all of them. The indexed path below writes past attrCount_ without checking
  // capacity, so this must come first.
  if (attrCount_ + attrs.size() > attrCapacity_) GrowAttrs(uint32_t(attrCount_ + attrs.size()));
  if (attrCount_ + attrs.size() <= 16) {
    for (const auto& a : attrs) SetAttrValue(a.name, a.value);
    return;
  }
  // Many at once: an index by name id instead of a scan per attribute.
  std::unordered_map<int32_t, uint32_t> index;
  XmlNameTable& names = store_->Names();
  for (uint32_t i = 0; i < attrCount_; ++i) index.emplace(attrs_[i].nameId, i);
  for (const auto& a : attrs) {
    int32_t id = names.Intern(a.name);
    // A name given twice in the list gets a single slot, and its last value stays.
    auto [it, added] = index.emplace(id, attrCount_);
    if (added) {
      XmlValueSlot& slot = attrs_[attrCount_++];
      slot = XmlValueSlot{};
      slot.nameId = id;
    }
    store_->SetSlot(attrs_[it->second], a.value);
  }
}

void XmlBody::SetAttr(std::u16string_view name, std::u16string_view value) {
  store_->SetWideSlot(SlotFor(name), value);
}

void XmlBody::SetIntAttr(std::u16string_view name, int32_t value) {
  // Stores the integer directly, with no variant in between.
  XmlValueSlot& s = SlotFor(name);
  store_->FreeSlot(s);
  s.type = rtl::varInteger;
  s.i = value;
}

void XmlBody::SetBoolAttr(std::u16string_view name, bool value) {
  XmlValueSlot& s = SlotFor(name);
  store_->FreeSlot(s);
  s.type = rtl::varBoolean;
  s.i = value ? 1 : 0;
}

void XmlBody::SetFloatAttr(std::u16string_view name, double value) { SetAttrValue(name, rtl::Variant(value)); }
void XmlBody::SetInt64Attr(std::u16string_view name, int64_t value) { SetAttrValue(name, rtl::Variant(value)); }

void XmlBody::SetHexAttr(std::u16string_view name, uint32_t value) {
  char buf[16];
  // Stored as eight upper-case hex digits in ANSI text; for example, 255 becomes "000000FF".
  std::snprintf(buf, sizeof buf, "%08X", unsigned(value));
  SetAttrValue(name, rtl::Variant::FromAnsi(buf));
}

WideString XmlBody::GetAttr(std::u16string_view name, std::u16string_view defaultValue) const {
  const XmlValueSlot* s = FindSlot(name);
  if (!s) return WideString(defaultValue);
  // Wide text is returned as stored; any other kind goes through the variant's ToWide.
  if (s->type == rtl::varOleStr) return WideString(BlockWide(s->block));
  return SlotToVariant(*s).ToWide();
}

std::optional<std::u16string_view> XmlBody::TextAttrView(std::u16string_view name) const {
  const XmlValueSlot* s = FindSlot(name);
  if (!s || s->type != rtl::varOleStr) return std::nullopt;
  // The view points into the store and holds only until the attribute is changed or removed.
  return BlockWide(s->block);
}

int32_t XmlBody::GetIntAttr(std::u16string_view name, int32_t defaultValue) const {
  const XmlValueSlot* s = FindSlot(name);
  if (!s) return defaultValue;
  if (s->type == rtl::varInteger) return int32_t(s->i);
  // An unsigned 32-bit attribute is read as its 32-bit pattern: the getter
  // asks for 32 bits, not for a range check.
  if (s->type == rtl::varLongWord) return int32_t(uint32_t(s->i));
  return SlotToVariant(*s).ToInt32();
}

bool XmlBody::GetBoolAttr(std::u16string_view name, bool defaultValue) const {
  const XmlValueSlot* s = FindSlot(name);
  if (!s) return defaultValue;
  if (s->type == rtl::varBoolean) return s->i != 0;
  return SlotToVariant(*s).ToBool();
}

double XmlBody::GetFloatAttr(std::u16string_view name, double defaultValue) const {
  const XmlValueSlot* s = FindSlot(name);
  return s ? SlotToVariant(*s).ToDouble() : defaultValue;
}

int64_t XmlBody::GetInt64Attr(std::u16string_view name, int64_t defaultValue) const {
  const XmlValueSlot* s = FindSlot(name);
  return s ? SlotToVariant(*s).ToInt64() : defaultValue;
}

uint32_t XmlBody::GetHexAttr(std::u16string_view name, uint32_t defaultValue) const {
  const XmlValueSlot* s = FindSlot(name);
  if (!s) return defaultValue;
  rtl::Variant v = SlotToVariant(*s);
  if (v.IsString()) {
    // Hex digits with or without "$"/"0x"; the value is 32-bit whatever sign.
    WideString t = rtl::Trim(v.ToWide());
    // A "0x" prefix is dropped and "$" is added unless present, so "0xFF" and "FF" both parse as
    // $FF = 255. Anything from INT32_MIN to UINT32_MAX is accepted and returned as its 32-bit
    // pattern.
    if (t.size() > 1 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) t.erase(0, 2);
    if (t.empty() || t[0] != u'$') t.insert(t.begin(), u'$');
    int64_t out = 0;
    if (!rtl::TryStrToInt64(t, out) || out < INT32_MIN || out > int64_t(UINT32_MAX))
      throw rtl::EVariantError("Could not convert variant of type (" + std::string(rtl::VarTypeName(v.Type())) +
                               ") into type (LongWord)");
    return uint32_t(out);
  }
  // Non-text values keep only the low 32 bits of their Int64 conversion.
  return uint32_t(v.ToInt64());
}

bool XmlBody::RemoveAttr(std::u16string_view name) {
  const XmlValueSlot* s = FindSlot(name);
  if (!s) return false;
  size_t at = size_t(s - attrs_);
  store_->FreeSlot(attrs_[at]);
  // Later slots move down one place, so the attributes keep their order.
  std::memmove(static_cast<void*>(attrs_ + at), attrs_ + at + 1, sizeof(XmlValueSlot) * (attrCount_ - at - 1));
  --attrCount_;
  return true;
}

// ---- children -----------------------------------------------------------------

XmlNode& XmlBody::Child(size_t index) {
  if (index >= childCount_) throw std::out_of_range("XmlBody::Child: index out of range");
  return *children_[index];
}

const XmlNode& XmlBody::Child(size_t index) const {
  if (index >= childCount_) throw std::out_of_range("XmlBody::Child: index out of range");
  return *children_[index];
}

// Only elements are kept, in document order; text, comments and instructions are skipped.
std::vector<XmlElement*> XmlBody::ChildElements() const {
  std::vector<XmlElement*> out;
  for (XmlNode* c : Children())
    if (XmlElement* e = c->AsElement()) out.push_back(e);
  return out;
}

XmlElement* XmlBody::FindChild(std::u16string_view name) const {
  for (XmlNode* c : Children())
    if (XmlElement* e = c->AsElement(); e && e->Name() == name) return e;
  return nullptr;
}

XmlElement& XmlBody::FindOrCreateChild(std::u16string_view name) {
  if (XmlElement* e = FindChild(name)) return *e;
  return AppendElement(name);
}

void XmlBody::GrowChildren(uint32_t atLeast) {
  // Grows like the attribute array: at least atLeast, double and 4, and the old array is freed
  // only if it came from the heap.
  uint32_t capacity = std::max({atLeast, childCapacity_ * 2, 4u});
  auto* grown = static_cast<XmlNode**>(store_->HeapAlloc(sizeof(XmlNode*) * capacity));
  if (childCount_) std::memcpy(grown, children_, sizeof(XmlNode*) * childCount_);
  if (childrenOnHeap_) store_->HeapFree(children_);
  children_ = grown;
  childCapacity_ = capacity;
  childrenOnHeap_ = true;
}

void XmlBody::ReserveChildren(size_t more) {
  if (childCount_ + more > childCapacity_) GrowChildren(uint32_t(childCount_ + more));
}

XmlNode& XmlBody::Adopt(XmlNode* node) {
  // Appends the pointer; the node's memory stays with the store.
  if (childCount_ == childCapacity_) GrowChildren(childCount_ + 1);
  children_[childCount_++] = node;
  return *node;
}

XmlElement& XmlBody::AppendElement(std::u16string_view name) {
  // The node is made in this body's store, so names resolve through this store's table.
  int32_t id = store_->Names().Intern(name);
  return static_cast<XmlElement&>(Adopt(store_->NewElement(id)));
}

// The value is stored in the slot before the node is appended.
XmlText& XmlBody::AppendText(const rtl::Variant& value) {
  XmlText* t = store_->NewText();
  store_->SetSlot(XmlAccess::Value(*t), value);
  return static_cast<XmlText&>(Adopt(t));
}

XmlCData& XmlBody::AppendCData(std::u16string_view data) {
  XmlCData* c = store_->NewCData();
  c->SetData(data);
  return static_cast<XmlCData&>(Adopt(c));
}

XmlComment& XmlBody::AppendComment(std::u16string_view text) {
  XmlComment* c = store_->NewComment();
  c->SetText(text);
  return static_cast<XmlComment&>(Adopt(c));
}

XmlProcessingInstruction& XmlBody::AppendProcessingInstruction(std::u16string_view target, std::u16string_view data) {
  XmlProcessingInstruction* pi = store_->NewProcessingInstruction(store_->Names().Intern(target));
  pi->SetData(data);
  return static_cast<XmlProcessingInstruction&>(Adopt(pi));
}

namespace {

void CopyAttrs(const XmlBody& from, XmlBody& to) {
  // Names are copied as text and interned into the target's table, so copying between documents
  // with different tables keeps the names.
  for (const auto& a : from.Attributes()) to.SetAttrValue(a.name(), a.value());
}

}  // namespace

XmlElement& XmlBody::AppendCopy(const XmlElement& element) {
  // Iterative, as deep as the source is.
  XmlElement& top = AppendElement(element.Name());
  std::vector<std::pair<const XmlElement*, XmlElement*>> pending{{&element, &top}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    to->SetValue(from->Value());
    CopyAttrs(*from, *to);
    // One growth for all children of this element; the elements already queued are not moved by
    // it, so the pointers to them stay valid.
    to->ReserveChildren(from->ChildCount());
    for (XmlNode* child : from->Children()) {
      switch (child->Kind()) {
        case XmlNodeKind::Element: {
          const XmlElement* e = child->AsElement();
          pending.emplace_back(e, &to->AppendElement(e->Name()));
          break;
        }
        case XmlNodeKind::Text: to->AppendText(child->AsText()->Value()); break;
        case XmlNodeKind::CData: to->AppendCData(child->AsCData()->Data()); break;
        case XmlNodeKind::Comment: to->AppendComment(child->AsComment()->Text()); break;
        case XmlNodeKind::ProcessingInstruction: {
          const XmlProcessingInstruction* pi = child->AsProcessingInstruction();
          CopyAttrs(*pi, to->AppendProcessingInstruction(pi->Target(), pi->Data()));
          break;
        }
      }
    }
  }
  return top;
}

void XmlBody::RemoveChild(size_t index) {
  if (index >= childCount_) throw std::out_of_range("XmlBody::RemoveChild: index out of range");
  XmlNode* node = children_[index];
  // Detached first, keeping the order of the remaining children; then the node and its subtree go
  // to the store's free lists.
  std::memmove(children_ + index, children_ + index + 1, sizeof(XmlNode*) * (childCount_ - index - 1));
  --childCount_;
  store_->Release(node);
}

bool XmlBody::RemoveChild(const XmlNode& node) {
  for (uint32_t i = 0; i < childCount_; ++i)
    if (children_[i] == &node) {
      RemoveChild(size_t(i));
      return true;
    }
  return false;
}

void XmlBody::ForgetContent() {
  // Drops the pointers without freeing anything, for content that has been taken over by another
  // body or has gone with a store Reset.
  attrs_ = nullptr;
  children_ = nullptr;
  attrCount_ = attrCapacity_ = childCount_ = childCapacity_ = 0;
  attrsOnHeap_ = childrenOnHeap_ = false;
}

void XmlBody::TakeBody(XmlBody& from) {
  // A shallow transfer that includes the store pointer; the source then holds nothing.
  store_ = from.store_;
  attrs_ = from.attrs_;
  children_ = from.children_;
  attrCount_ = from.attrCount_;
  attrCapacity_ = from.attrCapacity_;
  childCount_ = from.childCount_;
  childCapacity_ = from.childCapacity_;
  attrsOnHeap_ = from.attrsOnHeap_;
  childrenOnHeap_ = from.childrenOnHeap_;
  from.ForgetContent();
}

// ---- document -----------------------------------------------------------------

XmlDocument::XmlDocument() : XmlBody(nullptr), owned_(std::make_unique<XmlStore>()) { store_ = owned_.get(); }

XmlDocument::XmlDocument(std::shared_ptr<XmlNameTable> names)
    : XmlBody(nullptr), owned_(std::make_unique<XmlStore>(std::move(names))) {
  // The store is made first, and the body points at it.
  store_ = owned_.get();
}

XmlDocument::XmlDocument(XmlDocument&& from) noexcept : XmlBody(nullptr), owned_(std::move(from.owned_)) {
  // The source is given a fresh empty store on the same name table; if that allocation throws, the
  // source is left with no store.
  TakeBody(from);
  // The moved-from document stays usable, empty, on the same table.
  from.store_ = nullptr;
  try {
    from.owned_ = std::make_unique<XmlStore>(store_->NamesIfAny() ? store_->SharedNames() : nullptr);
    from.store_ = from.owned_.get();
  } catch (...) {
  }
}

XmlDocument& XmlDocument::operator=(XmlDocument&& from) noexcept {
  if (this == &from) return *this;
  // The table is captured before from's store moves here, so the source goes on using the same
  // names.
  std::shared_ptr<XmlNameTable> names = from.store_->NamesIfAny() ? from.store_->SharedNames() : nullptr;
  // The moved-from document takes over this one's store, emptied: a load
  // that moves its result into place then costs no store of its own.
  std::unique_ptr<XmlStore> old = std::move(owned_);
  TakeBody(from);
  owned_ = std::move(from.owned_);
  // The old store is emptied and reused for the source instead of being freed.
  if (old) {
    old->Reset();
    old->SetNames(std::move(names));
  } else {
    try {
      old = std::make_unique<XmlStore>(std::move(names));
    } catch (...) {
    }
  }
  from.owned_ = std::move(old);
  from.store_ = from.owned_.get();
  return *this;
}

XmlDocument::~XmlDocument() = default;

XmlDocument XmlDocument::Create(std::u16string_view rootName, std::u16string_view version,
                                std::u16string_view encoding, std::shared_ptr<XmlNameTable> names) {
  XmlDocument doc(std::move(names));
  // For example, version "1.0" with no encoding gives version="1.0" encoding="utf-8".
  if (encoding.empty()) encoding = u"utf-8";
  WideString data = u"version=\"" + WideString(version) + u"\" encoding=\"" + WideString(encoding) + u"\"";
  // The declaration comes first and the root second, so DocumentElement finds the root.
  doc.AppendProcessingInstruction(u"xml", data);
  doc.AppendElement(rootName);
  return doc;
}

// The first element child, passing over instructions and comments before it.
XmlElement* XmlDocument::DocumentElement() const {
  for (XmlNode* c : Children())
    if (XmlElement* e = c->AsElement()) return e;
  return nullptr;
}

XmlNameTable& XmlDocument::NameTable() const { return store_->Names(); }
const std::shared_ptr<XmlNameTable>& XmlDocument::SharedNameTable() const { return store_->SharedNames(); }

void XmlDocument::SetNameTable(std::shared_ptr<XmlNameTable> names) {
  // A null table is replaced by a new empty one.
  if (!names) names = std::make_shared<XmlNameTable>();
  const XmlNameTable* old = store_->NamesIfAny();
  if (old && old != names.get()) {
    // The content keeps its names: every id is taken over into the new table.
    std::vector<XmlBody*> pending{this};
    // Negative ids stay as they are; any other id is re-interned by its text in the new table.
    // Text, CDATA and comment nodes carry no ids, so only attributes, element names and
    // instruction targets are walked.
    auto move = [&](int32_t& id) { id = id < 0 ? id : names->Intern(old->NameOf(id)); };
    while (!pending.empty()) {
      XmlBody* b = pending.back();
      pending.pop_back();
      for (uint32_t i = 0; i < b->AttributeCount(); ++i) move(const_cast<XmlValueSlot*>(XmlAccess::Attrs(*b))[i].nameId);
      for (XmlNode* c : b->Children()) {
        if (XmlElement* e = c->AsElement()) {
          move(XmlAccess::NameIdRef(*e));
          pending.push_back(e);
        } else if (XmlProcessingInstruction* pi = c->AsProcessingInstruction()) {
          move(XmlAccess::TargetIdRef(*pi));
          pending.push_back(pi);
        }
      }
    }
  }
  store_->SetNames(std::move(names));
}

void XmlDocument::Clear() {
  // The whole store goes at once; the table stays.
  std::shared_ptr<XmlNameTable> names = store_->NamesIfAny() ? store_->SharedNames() : nullptr;
  // Everything in the store goes at once with Reset. ForgetContent then drops the document's own
  // arrays, which lived in that freed memory.
  store_->Reset();
  store_->SetNames(std::move(names));
  ForgetContent();
}

}  // namespace forall
