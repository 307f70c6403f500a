// The XML document model of the product: documents, elements with ordered
// typed attributes and an optional value of their own, text, CDATA,
// processing instructions and comments, plus the name table in which the
// binary form (BinaryXml.h) stores every name.
//
// Every XML file and attribute bag the system handles is built with this
// model and saved through BinaryXml.h; the text reader fills the same model.
//
// Ownership: a parent owns its children (unique_ptr); a node pointer stays
// valid until the node is removed or its document is cleared, so callers may
// keep a pointer to an element they found.
#pragma once

#include "rtl/Text.h"
#include "rtl/Variant.h"

#include <cstdint>
#include <map>
#include <memory>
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

  // A table holding exactly these names in this order (the binary reader's
  // entry); the index is built from the names, never taken from a file.
  // A repeated name keeps its own id; look-ups find the first.
  static XmlNameTable FromNames(std::vector<WideString> names, uint32_t bucketCount);

  // h = h * 33 + unit over the UTF-16 units, unsigned 32-bit with wrap-around.
  static uint32_t Hash(std::u16string_view name);

  // The id of the name, adding it with the next free id when it is new;
  // kNoName for the empty name.
  int32_t Intern(std::u16string_view name);
  // The id of the name, or kNoName when it is empty or absent.
  int32_t Find(std::u16string_view name) const;
  // The name of an id in 0..Count()-1; throws std::out_of_range otherwise.
  const WideString& Name(int32_t id) const;
  int32_t Count() const { return int32_t(names_.size()); }

  uint32_t BucketCount() const { return bucketCount_; }
  // The non-empty buckets in ascending bucket order, each with its ids in the
  // order the names were added. Stored sparsely: a table read from a file
  // costs memory for its names, not for its bucket count. Made when first
  // asked for (only a writer needs them), so a load does not pay for them.
  const std::map<uint32_t, std::vector<int32_t>>& Buckets() const;

 private:
  struct Empty {};
  explicit XmlNameTable(Empty, uint32_t bucketCount);
  void AddName(WideString name);

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
  };

  std::vector<WideString> names_;
  uint32_t bucketCount_;
  // The buckets are the index as the file carries it; look-ups go through a
  // map of their own so that a table read from a file with one bucket (or
  // crafted collisions) does not make every look-up scan all names.
  mutable std::map<uint32_t, std::vector<int32_t>> buckets_;
  mutable bool bucketsMade_ = false;
  std::unordered_map<WideString, int32_t, NameHash, std::equal_to<>> lookup_;  // first id of each name
};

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

class XmlNode {
 public:
  virtual ~XmlNode() = default;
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

 private:
  XmlNodeKind kind_;
};

// An attribute: a name and a typed value (the codes of rtl::VarType).
struct XmlAttribute {
  WideString name;
  rtl::Variant value;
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
  XmlBody() = default;
  XmlBody(XmlBody&&) noexcept = default;
  XmlBody& operator=(XmlBody&&) noexcept = default;
  virtual ~XmlBody() = default;

  // -- attributes
  const std::vector<XmlAttribute>& Attributes() const { return attributes_; }
  size_t AttributeCount() const { return attributes_.size(); }
  const rtl::Variant* FindAttr(std::u16string_view name) const;  // nullptr when absent
  bool HasAttr(std::u16string_view name) const { return FindAttr(name) != nullptr; }

  void SetAttrValue(std::u16string_view name, rtl::Variant value);  // any type code
  // SetAttrValue for many attributes at once (the readers' entry): the same
  // result, without a scan of the list per attribute.
  void SetAttrValues(std::vector<XmlAttribute> attrs);
  void SetAttr(std::u16string_view name, WideString value);        // code 8, wide string
  void SetIntAttr(std::u16string_view name, int32_t value);        // code 3
  void SetBoolAttr(std::u16string_view name, bool value);          // code 11
  void SetFloatAttr(std::u16string_view name, double value);       // code 5
  void SetInt64Attr(std::u16string_view name, int64_t value);      // code 20
  // Code 256: the value as 8 upper-case hexadecimal digits in an 8-bit string.
  void SetHexAttr(std::u16string_view name, uint32_t value);

  WideString GetAttr(std::u16string_view name, std::u16string_view defaultValue = u"") const;
  int32_t GetIntAttr(std::u16string_view name, int32_t defaultValue = 0) const;
  bool GetBoolAttr(std::u16string_view name, bool defaultValue = false) const;
  double GetFloatAttr(std::u16string_view name, double defaultValue = 0.0) const;
  int64_t GetInt64Attr(std::u16string_view name, int64_t defaultValue = 0) const;
  // Reads hexadecimal digits (a text value) or takes an integer value as it is.
  uint32_t GetHexAttr(std::u16string_view name, uint32_t defaultValue = 0) const;

  bool RemoveAttr(std::u16string_view name);  // false when absent
  void ClearAttrs() { attributes_.clear(); }

  // -- children
  const std::vector<std::unique_ptr<XmlNode>>& Children() const { return children_; }
  size_t ChildCount() const { return children_.size(); }
  XmlNode& Child(size_t index) { return *children_.at(index); }
  const XmlNode& Child(size_t index) const { return *children_.at(index); }
  // The child elements in order (other node kinds skipped).
  std::vector<XmlElement*> ChildElements() const;

  // The first child element with this name (case-sensitive), or nullptr.
  XmlElement* FindChild(std::u16string_view name) const;
  // The first child element with this name, appended when there is none.
  XmlElement& FindOrCreateChild(std::u16string_view name);

  XmlElement& AppendElement(std::u16string_view name);
  XmlText& AppendText(rtl::Variant value);
  XmlCData& AppendCData(WideString data);
  XmlComment& AppendComment(WideString text);
  XmlProcessingInstruction& AppendProcessingInstruction(std::u16string_view target, WideString data);
  XmlNode& AppendChild(std::unique_ptr<XmlNode> node);
  // Room for this many more children (the readers know the count before
  // the children come); appending works the same without it.
  void ReserveChildren(size_t more) { children_.reserve(children_.size() + more); }

  void RemoveChild(size_t index);               // throws std::out_of_range
  bool RemoveChild(const XmlNode& node);        // false when it is not a child here
  void ClearChildren() { children_.clear(); }

 private:
  std::vector<XmlAttribute> attributes_;
  std::vector<std::unique_ptr<XmlNode>> children_;
};

// An element: name, attributes, an optional typed value of its own, children.
// The binary form keeps the own value only while the element has no
// children; an element with children is written with the empty value.
class XmlElement : public XmlNode, public XmlBody {
 public:
  explicit XmlElement(std::u16string_view name) : XmlNode(XmlNodeKind::Element), name_(name) {}
  const WideString& Name() const { return name_; }
  void SetName(std::u16string_view name) { name_ = WideString(name); }
  const rtl::Variant& Value() const { return value_; }
  void SetValue(rtl::Variant value) { value_ = std::move(value); }

 private:
  WideString name_;
  rtl::Variant value_;
};

class XmlText : public XmlNode {
 public:
  explicit XmlText(rtl::Variant value) : XmlNode(XmlNodeKind::Text), value_(std::move(value)) {}
  const rtl::Variant& Value() const { return value_; }
  void SetValue(rtl::Variant value) { value_ = std::move(value); }

 private:
  rtl::Variant value_;
};

class XmlCData : public XmlNode {
 public:
  explicit XmlCData(WideString data) : XmlNode(XmlNodeKind::CData), data_(std::move(data)) {}
  const WideString& Data() const { return data_; }
  void SetData(WideString data) { data_ = std::move(data); }

 private:
  WideString data_;
};

class XmlComment : public XmlNode {
 public:
  explicit XmlComment(WideString text) : XmlNode(XmlNodeKind::Comment), text_(std::move(text)) {}
  const WideString& Text() const { return text_; }
  void SetText(WideString text) { text_ = std::move(text); }

 private:
  WideString text_;
};

// A processing instruction: target, data text, and (in the binary form) a
// node body of its own, empty in practice. The declaration is the one with
// the target "xml".
class XmlProcessingInstruction : public XmlNode, public XmlBody {
 public:
  XmlProcessingInstruction(std::u16string_view target, WideString data)
      : XmlNode(XmlNodeKind::ProcessingInstruction), target_(target), data_(std::move(data)) {}
  const WideString& Target() const { return target_; }
  void SetTarget(std::u16string_view target) { target_ = WideString(target); }
  const WideString& Data() const { return data_; }
  void SetData(WideString data) { data_ = std::move(data); }

 private:
  WideString target_;
  WideString data_;
};

// A document: attributes (the system sets none), top-level children and the
// name table its binary form is written with.
class XmlDocument : public XmlBody {
 public:
  // A document with a fresh name table of its own.
  XmlDocument();
  // A document on a given table (documents created together may share one).
  explicit XmlDocument(std::shared_ptr<XmlNameTable> names);
  XmlDocument(XmlDocument&&) noexcept = default;
  XmlDocument& operator=(XmlDocument&&) noexcept = default;

  // A new document holding the declaration (target "xml", data
  // version="<version>" encoding="<encoding>") and the root element.
  static XmlDocument Create(std::u16string_view rootName, std::u16string_view version = u"1.0",
                            std::u16string_view encoding = u"utf-8",
                            std::shared_ptr<XmlNameTable> names = nullptr);

  // The first top-level element, or nullptr.
  XmlElement* DocumentElement() const;

  XmlNameTable& NameTable() const { return *names_; }
  const std::shared_ptr<XmlNameTable>& SharedNameTable() const { return names_; }
  void SetNameTable(std::shared_ptr<XmlNameTable> names);  // nullptr gives a fresh table

  // Removes attributes and children; the name table stays.
  void Clear();

 private:
  std::shared_ptr<XmlNameTable> names_;  // never null
};

}  // namespace forall
