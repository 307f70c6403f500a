// The XML document model of the product: documents, elements with ordered
// typed attributes and an optional value of their own, text, CDATA,
// processing instructions and comments, plus the name table in which the
// binary form (BinaryXml.h) stores every name.
//
// Every XML file and attribute bag the system handles is built with this
// model and saved through BinaryXml.h; the text reader fills the same model.
//
// Storage: a document keeps its nodes, attribute lists, child lists and the
// values the readers load in a store of its own (one arena, freed whole);
// names are ids into the name table, never copied per node; values stay in
// their stored form until a getter asks for them. What is set after a load
// lives in separately freed blocks, so a bag that is set over and over does
// not grow. A node pointer stays valid until the node is removed or its
// document is cleared, so callers may keep a pointer to an element they
// found.
#pragma once

#include "rtl/Text.h"
#include "rtl/Variant.h"

#include <bit>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace forall {

using rtl::WideString;

// ---- name table -------------------------------------------------------------
//
// The distinct names (element names, attribute names, processing-instruction
// targets) of a document, each with a 32-bit identifier, and a hash index over
// them. The binary form stores names only as identifiers into this table and
// writes the table, index included, in front of the tree.
//
// Invariants (the product's other programs rely on them when they read a
// file): the first five names are "#text", "#cdata-section", "#comment",
// "#document" and "xml" with the ids 0..4; names compare case-sensitively;
// a name lives in bucket Hash(name) % BucketCount(), and a bucket lists its
// ids in the order the names were added.
//
// Sharing: the product had one unlocked table for the whole process. Here each
// document has its own table (documents may share one through the
// shared_ptr when they are created together), so documents on different
// threads or in different scripts never touch a common unlocked structure.
// Readers accept any table, so files stay valid either way.
class XmlNameTable {
 public:
  static constexpr uint32_t kDefaultBucketCount = 4096;
  static constexpr int32_t kNoName = -1;  // the identifier of the empty name
  static constexpr int32_t kTextName = 0;
  static constexpr int32_t kCDataName = 1;
  static constexpr int32_t kCommentName = 2;
  static constexpr int32_t kDocumentName = 3;
  static constexpr int32_t kXmlName = 4;
  static constexpr int32_t kFixedNameCount = 5;

  // A fresh table holding the five fixed names. bucketCount must be >= 1.
  explicit XmlNameTable(uint32_t bucketCount = kDefaultBucketCount);
  XmlNameTable(XmlNameTable&& from) noexcept;
  XmlNameTable& operator=(XmlNameTable&&) = delete;
  XmlNameTable(const XmlNameTable&) = delete;
  XmlNameTable& operator=(const XmlNameTable&) = delete;
  ~XmlNameTable();

  // A table holding exactly these names in this order (the first five must
  // be the fixed names; std::invalid_argument otherwise); the index is built
  // from the names, never taken from a file. A repeated name keeps its own
  // id; look-ups find the first.
  static XmlNameTable FromNames(std::vector<WideString> names, uint32_t bucketCount);

  // The fixed name of an id in 0..kFixedNameCount-1.
  static const WideString& FixedName(int32_t id);

  // h = h * 33 + unit over the UTF-16 units, unsigned 32-bit with wrap-around.
  static uint32_t Hash(std::u16string_view name);

  // The id of the name, adding it with the next free id when it is new;
  // kNoName for the empty name.
  int32_t Intern(std::u16string_view name);
  // The id of the name, or kNoName when it is empty or absent.
  int32_t Find(std::u16string_view name) const;
  // The name of an id in 0..Count()-1; throws std::out_of_range otherwise.
  // The reference stays valid as long as the table: adding names does not
  // move the ones before.
  const WideString& Name(int32_t id) const;
  // The same for an id the caller knows to be valid; the empty name for kNoName.
  const WideString& NameOf(int32_t id) const;
  int32_t Count() const { return count_; }

  uint32_t BucketCount() const { return bucketCount_; }
  // The index as a file carries it: (bucket, id) for every name, sorted, so
  // the non-empty buckets come in ascending order, each with its ids in the
  // order the names were added. Made on request (only a writer needs it), so
  // neither a load nor a name added pays for it.
  std::vector<std::pair<uint32_t, int32_t>> BucketPairs() const;
  // The same grouped by bucket.
  std::map<uint32_t, std::vector<int32_t>> Buckets() const;

  // Only the table's own makers can name this, so the constructor below is
  // open to make_shared and to nobody else.
  class Empty {
    Empty() = default;
    friend class XmlNameTable;
    friend struct XmlAccess;
  };
  // The fixed names and room for about `names` names in all.
  XmlNameTable(Empty, uint32_t bucketCount, size_t names);

 private:
  friend struct XmlAccess;  // the binary reader fills a table name by name

  void AddName(WideString name);
  // Room for the next name, in a chunk made when first needed; Added()
  // then books the name made there under the next id.
  WideString* NextRoom();
  void Added();
  void MakeLookup() const;
  size_t ChunkCapacity(int k) const { return size_t(1) << (k == 0 ? shift_ : shift_ + uint32_t(k) - 1); }
  // A name past the fixed ones, by id (valid, >= kFixedNameCount).
  const WideString& Stored(int32_t id) const {
    uint32_t s = uint32_t(id - kFixedNameCount);
    if (s < (1u << shift_)) return chunks_[0][s];
    int k = int(std::bit_width(s >> shift_));
    return chunks_[k][s - (1u << (shift_ + uint32_t(k) - 1))];
  }

  // The look-up: open addressing over a power-of-two array, each slot the
  // name's hash and id, so a probe compares names only when hashes match
  // and adding a name allocates nothing but the array's doubling.
  struct LookupSlot {
    uint32_t hash;
    int32_t id;  // -1: empty
  };
  static uint32_t LookupHash(std::u16string_view name) {
    return uint32_t(std::hash<std::u16string_view>()(name));
  }
  int32_t FindHashed(std::u16string_view name, uint32_t hash) const;
  // Books a name the look-up does not hold yet; the array doubles at half full.
  void LookupInsert(uint32_t hash, int32_t id) const;

  // The fixed names are shared by every table; the others live in chunks
  // that never move, so Name() references survive additions. Chunk 0 holds
  // 2^shift_ names, chunk k > 0 as many as all before it, so an id finds its
  // chunk by its highest bit. A table read from a file gets chunk 0 sized
  // for all its names: one allocation.
  static constexpr int kMaxChunks = 32;
  WideString* chunks_[kMaxChunks] = {};
  int32_t count_ = kFixedNameCount;
  uint32_t shift_ = 3;
  uint32_t bucketCount_;
  // Look-ups do not go through the file's buckets but an index of their
  // own, so that a table read from a file with one bucket (or crafted
  // collisions) does not make every look-up scan all names.
  // First id of each name. Made on the first look-up: a reader addresses
  // names by id and never needs it.
  mutable std::vector<LookupSlot> lookup_;
  mutable size_t lookupUsed_ = 0;
  mutable bool lookupMade_ = false;
};


// ---- stored values ------------------------------------------------------------

class XmlStore;   // the arena and free lists of a document (XmlStore.h)
struct XmlAccess;  // the readers' and writers' way to the stored form (XmlStore.h)

// A typed value as the document stores it: the type code (rtl::VarType) and
// its payload. Strings and byte arrays point at a block of the document's
// store holding their length (32-bit) and then their UTF-16 units or bytes.
// Attributes carry their name id in the same record.
struct XmlValueSlot {
  uint16_t type = 0;
  uint8_t onHeap = 0;  // the payload block was set after a load and is freed on its own
  uint8_t spare = 0;
  int32_t nameId = -1;
  union {
    int64_t i = 0;  // integer kinds, currency (scaled), boolean (0 / 1)
    uint64_t u;     // varUInt64
    double d;       // double, date
    float f;        // single
    const uint32_t* block;  // strings and byte arrays; nullptr when empty
  };
};
static_assert(sizeof(XmlValueSlot) == 16, "an attribute is 16 bytes");

// ---- nodes ------------------------------------------------------------------

// The node kinds and their codes in the binary form.
enum class XmlNodeKind : uint8_t {
  Element = 1,
  Text = 3,
  CData = 4,
  ProcessingInstruction = 7,
  Comment = 8,
};

class XmlElement;
class XmlText;
class XmlCData;
class XmlComment;
class XmlProcessingInstruction;

// Nodes live in their document's store and are made only through the
// Append calls of their parent (a free-standing XmlElement has a store of
// its own); they are neither copied nor deleted through a pointer.
class XmlNode {
 public:
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  XmlNodeKind Kind() const { return kind_; }

  // The node as its kind, or nullptr when it is of another kind.
  XmlElement* AsElement();
  const XmlElement* AsElement() const;
  XmlText* AsText();
  const XmlText* AsText() const;
  XmlCData* AsCData();
  const XmlCData* AsCData() const;
  XmlComment* AsComment();
  const XmlComment* AsComment() const;
  XmlProcessingInstruction* AsProcessingInstruction();
  const XmlProcessingInstruction* AsProcessingInstruction() const;

 protected:
  explicit XmlNode(XmlNodeKind kind) : kind_(kind) {}
  ~XmlNode() = default;

 private:
  XmlNodeKind kind_;
};

// An attribute given by name and value (the bulk setter's input).
struct XmlAttribute {
  WideString name;
  rtl::Variant value;
};

// One attribute of a node as its list shows it: the name from the table and
// the value converted when asked for.
class XmlAttributeRef {
 public:
  XmlAttributeRef(const XmlNameTable* names, const XmlValueSlot* slot) : names_(names), slot_(slot) {}
  const WideString& name() const { return names_->NameOf(slot_->nameId); }
  rtl::Variant value() const;
  rtl::VarType type() const { return rtl::VarType(slot_->type); }

 private:
  const XmlNameTable* names_;
  const XmlValueSlot* slot_;
};

// The attributes of a node in file (or creation) order. Valid until the
// node's attributes change.
class XmlAttributeList {
 public:
  class iterator {
   public:
    using value_type = XmlAttributeRef;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const XmlNameTable* names, const XmlValueSlot* at) : names_(names), at_(at) {}
    XmlAttributeRef operator*() const { return {names_, at_}; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    const XmlNameTable* names_ = nullptr;
    const XmlValueSlot* at_ = nullptr;
  };

  XmlAttributeList(const XmlNameTable* names, const XmlValueSlot* first, size_t count)
      : names_(names), first_(first), count_(count) {}
  iterator begin() const { return {names_, first_}; }
  iterator end() const { return {names_, first_ + count_}; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  XmlAttributeRef operator[](size_t i) const { return {names_, first_ + i}; }

 private:
  const XmlNameTable* names_;
  const XmlValueSlot* first_;
  size_t count_;
};

// The child nodes of a node in order. Valid until the node's children change.
class XmlChildList {
 public:
  XmlChildList(XmlNode* const* first, size_t count) : first_(first), count_(count) {}
  XmlNode* const* begin() const { return first_; }
  XmlNode* const* end() const { return first_ + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  XmlNode* operator[](size_t i) const { return first_[i]; }

 private:
  XmlNode* const* first_;
  size_t count_;
};

// Attributes and child nodes: the part that the document, elements and
// processing instructions share (the "node body" of the binary form).
//
// Attributes keep their order of creation; setting an existing one replaces
// its value in place. Getters convert the stored value to the type asked for
// and return the caller's default when the attribute is absent; a value that
// cannot be converted raises rtl::EVariantError.
class XmlBody {
 public:
  XmlBody(const XmlBody&) = delete;
  XmlBody& operator=(const XmlBody&) = delete;

  // -- attributes
  XmlAttributeList Attributes() const;
  size_t AttributeCount() const { return attrCount_; }
  std::optional<rtl::Variant> FindAttr(std::u16string_view name) const;  // nullopt when absent
  bool HasAttr(std::u16string_view name) const { return FindSlot(name) != nullptr; }

  void SetAttrValue(std::u16string_view name, const rtl::Variant& value);  // any type code
  // SetAttrValue for many attributes at once: the same result.
  void SetAttrValues(const std::vector<XmlAttribute>& attrs);
  void SetAttr(std::u16string_view name, std::u16string_view value);  // code 8, wide string
  void SetIntAttr(std::u16string_view name, int32_t value);           // code 3
  void SetBoolAttr(std::u16string_view name, bool value);             // code 11
  void SetFloatAttr(std::u16string_view name, double value);          // code 5
  void SetInt64Attr(std::u16string_view name, int64_t value);         // code 20
  // Code 256: the value as 8 upper-case hexadecimal digits in an 8-bit string.
  void SetHexAttr(std::u16string_view name, uint32_t value);

  WideString GetAttr(std::u16string_view name, std::u16string_view defaultValue = u"") const;
  // The text of a text attribute (code 8) where it is kept, without a copy;
  // valid until the attribute or the document changes. nullopt when the
  // attribute is absent or holds another type (GetAttr converts those).
  std::optional<std::u16string_view> TextAttrView(std::u16string_view name) const;
  int32_t GetIntAttr(std::u16string_view name, int32_t defaultValue = 0) const;
  bool GetBoolAttr(std::u16string_view name, bool defaultValue = false) const;
  double GetFloatAttr(std::u16string_view name, double defaultValue = 0.0) const;
  int64_t GetInt64Attr(std::u16string_view name, int64_t defaultValue = 0) const;
  // Reads hexadecimal digits (a text value) or takes an integer value as it is.
  uint32_t GetHexAttr(std::u16string_view name, uint32_t defaultValue = 0) const;

  bool RemoveAttr(std::u16string_view name);  // false when absent

  // -- children
  XmlChildList Children() const { return {children_, childCount_}; }
  size_t ChildCount() const { return childCount_; }
  XmlNode& Child(size_t index);  // throws std::out_of_range
  const XmlNode& Child(size_t index) const;
  // The child elements in order (other node kinds skipped).
  std::vector<XmlElement*> ChildElements() const;

  // The first child element with this name (case-sensitive), or nullptr.
  XmlElement* FindChild(std::u16string_view name) const;
  // The first child element with this name, appended when there is none.
  XmlElement& FindOrCreateChild(std::u16string_view name);

  XmlElement& AppendElement(std::u16string_view name);
  XmlText& AppendText(const rtl::Variant& value);
  XmlCData& AppendCData(std::u16string_view data);
  XmlComment& AppendComment(std::u16string_view text);
  XmlProcessingInstruction& AppendProcessingInstruction(std::u16string_view target, std::u16string_view data);
  // A deep copy of an element (of this or another document) appended here.
  XmlElement& AppendCopy(const XmlElement& element);
  // Room for this many more children; appending works the same without it.
  void ReserveChildren(size_t more);

  void RemoveChild(size_t index);         // throws std::out_of_range
  bool RemoveChild(const XmlNode& node);  // false when it is not a child here

 protected:
  explicit XmlBody(XmlStore* store) : store_(store) {}
  ~XmlBody() = default;
  // Takes the content and store of another body (a document's move).
  void TakeBody(XmlBody& from);
  // Drops the lists without freeing them (their store was reset).
  void ForgetContent();

  XmlStore* store_;

 private:
  friend class XmlStore;
  friend struct XmlAccess;

  const XmlValueSlot* FindSlot(std::u16string_view name) const;
  XmlValueSlot& SlotFor(std::u16string_view name);  // appended (empty) when absent
  void GrowAttrs(uint32_t atLeast);
  void GrowChildren(uint32_t atLeast);
  XmlNode& Adopt(XmlNode* node);

  XmlValueSlot* attrs_ = nullptr;
  XmlNode** children_ = nullptr;
  uint32_t attrCount_ = 0;
  uint32_t attrCapacity_ = 0;
  uint32_t childCount_ = 0;
  uint32_t childCapacity_ = 0;
  bool attrsOnHeap_ = false;
  bool childrenOnHeap_ = false;
};

// An element: name, attributes, an optional typed value of its own, children.
// The binary form keeps the own value only while the element has no
// children; an element with children is written with the empty value.
class XmlElement : public XmlNode, public XmlBody {
 public:
  // A free-standing element with a store (and name table) of its own.
  explicit XmlElement(std::u16string_view name);
  ~XmlElement();

  const WideString& Name() const;
  void SetName(std::u16string_view name);
  rtl::Variant Value() const;
  void SetValue(const rtl::Variant& value);

 private:
  friend class XmlStore;
  friend struct XmlAccess;
  XmlElement(XmlStore* store, int32_t nameId) : XmlNode(XmlNodeKind::Element), XmlBody(store), nameId_(nameId) {}

  // A free-standing element owns its store; the others live in their
  // document's. A flag rather than an owner: it fits the base's tail
  // padding (before nameId_, or it would not), and every element of every
  // document would pay for an owner's pointer.
  bool freeStanding_ = false;
  int32_t nameId_;
  XmlValueSlot value_;
};

// The part text, CDATA and comment nodes share: one stored value.
class XmlLeaf : public XmlNode {
 protected:
  XmlLeaf(XmlNodeKind kind, XmlStore* store) : XmlNode(kind), store_(store) {}
  ~XmlLeaf() = default;
  WideString Wide() const;
  void SetWide(std::u16string_view text);

  XmlStore* store_;
  XmlValueSlot value_;

 private:
  friend class XmlStore;
  friend struct XmlAccess;
};

class XmlText : public XmlLeaf {
 public:
  rtl::Variant Value() const;
  void SetValue(const rtl::Variant& value);

 private:
  friend class XmlStore;
  explicit XmlText(XmlStore* store) : XmlLeaf(XmlNodeKind::Text, store) {}
};

class XmlCData : public XmlLeaf {
 public:
  WideString Data() const { return Wide(); }
  void SetData(std::u16string_view data) { SetWide(data); }

 private:
  friend class XmlStore;
  explicit XmlCData(XmlStore* store) : XmlLeaf(XmlNodeKind::CData, store) {}
};

class XmlComment : public XmlLeaf {
 public:
  WideString Text() const { return Wide(); }
  void SetText(std::u16string_view text) { SetWide(text); }

 private:
  friend class XmlStore;
  explicit XmlComment(XmlStore* store) : XmlLeaf(XmlNodeKind::Comment, store) {}
};

// A processing instruction: target, data text, and (in the binary form) a
// node body of its own, empty in practice. The declaration is the one with
// the target "xml".
class XmlProcessingInstruction : public XmlNode, public XmlBody {
 public:
  const WideString& Target() const;
  WideString Data() const;
  void SetData(std::u16string_view data);

 private:
  friend class XmlStore;
  friend struct XmlAccess;
  XmlProcessingInstruction(XmlStore* store, int32_t targetId)
      : XmlNode(XmlNodeKind::ProcessingInstruction), XmlBody(store), targetId_(targetId) {}

  int32_t targetId_;
  XmlValueSlot data_;
};

// A document: attributes (the system sets none), top-level children and the
// name table its binary form is written with.
class XmlDocument : public XmlBody {
 public:
  // A document with a fresh name table of its own (made when first needed).
  XmlDocument();
  // A document on a given table (documents created together may share one).
  explicit XmlDocument(std::shared_ptr<XmlNameTable> names);
  XmlDocument(XmlDocument&& from) noexcept;
  XmlDocument& operator=(XmlDocument&& from) noexcept;
  ~XmlDocument();

  // A new document holding the declaration (target "xml", data
  // version="<version>" encoding="<encoding>") and the root element.
  static XmlDocument Create(std::u16string_view rootName, std::u16string_view version = u"1.0",
                            std::u16string_view encoding = u"utf-8",
                            std::shared_ptr<XmlNameTable> names = nullptr);

  // The first top-level element, or nullptr.
  XmlElement* DocumentElement() const;

  XmlNameTable& NameTable() const;
  const std::shared_ptr<XmlNameTable>& SharedNameTable() const;
  // nullptr gives a fresh table; the names of the content move to the new table.
  void SetNameTable(std::shared_ptr<XmlNameTable> names);

  // Removes attributes and children; the name table stays.
  void Clear();

 private:
  // The store that XmlBody::store_ points into; a moved-from document gets
  // a fresh one.
  std::unique_ptr<XmlStore> owned_;
};

}  // namespace forall
