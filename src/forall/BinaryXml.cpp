// The binary XML form (layout in BinaryXml.h) and the file loader (text goes
// to XmlTextReader). Divisions: error texts; packed counts; writer; binary
// reader; loading from bytes and files.
//
// The reader trusts nothing in its input: every count and length is checked
// against the bytes that remain before anything is allocated for it, nesting
// is bounded, name ids are range-checked, and the name table's hash index is
// rebuilt from the names (the file's bucket records are only checked for
// structure). A load goes into a scratch document and is moved into place
// only when complete, so a failed load leaves the caller's document cleared.
#include "forall/BinaryXml.h"

#include "forall/XmlStore.h"
#include "forall/XmlTextReader.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace forall {

// ---- error texts ----------------------------------------------------------------

namespace {

constexpr const char* kReadDataError = "Read data error";
constexpr const char* kReadValueError = "Read value error: Invalid type";
constexpr const char* kReadNodeError = "BinaryXML read error: incorrect node type";
constexpr const char* kWriteValueError = "Write value error: Invalid type";
constexpr const char* kWriteNodeError = "BinaryXML write error: incorrect node type";
// Our own, for what the form allows but a sound reader refuses.
constexpr const char* kReadDepthError = "BinaryXML read error: nesting deeper than 256 levels";
constexpr const char* kWriteDepthError = "BinaryXML write error: nesting deeper than 256 levels";
constexpr const char* kReadNameIdError = "BinaryXML read error: name identifier out of range";
constexpr const char* kReadNameTableError = "BinaryXML read error: invalid name table";

static_assert(kXmlMaxDepth == 256, "the depth error texts name the limit");
// Numbers and UTF-16 units are copied between memory and the file as they are.
static_assert(std::endian::native == std::endian::little, "the file is little-endian");

[[noreturn]] void ReadFail(const char* text) { throw rtl::EReadError(text); }
[[noreturn]] void WriteFail(const char* text) { throw rtl::EWriteError(text); }

}  // namespace

// ---- packed counts --------------------------------------------------------------

void WritePackedCount(std::string& out, int32_t value) {
  if (value >= 0 && value <= 127) {
    out.push_back(char(value));
  } else if (value >= 128 && value <= 0x7EFF) {
    out.push_back(char((value >> 8) | 0x80));
    out.push_back(char(value & 0xFF));
  } else {
    uint32_t u = uint32_t(value);
    out.push_back(char(0xFF));
    for (int i = 0; i < 4; ++i) out.push_back(char((u >> (8 * i)) & 0xFF));
  }
}

int32_t ReadPackedCount(std::string_view bytes, size_t& pos) {
  if (pos >= bytes.size()) ReadFail(kReadDataError);
  uint8_t b0 = uint8_t(bytes[pos]);
  if (b0 < 0x80) {
    pos += 1;
    return b0;
  }
  if (b0 == 0xFF) {
    if (bytes.size() - pos < 5) ReadFail(kReadDataError);
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(bytes[pos + 1 + size_t(i)])) << (8 * i);
    pos += 5;
    return int32_t(u);
  }
  if (bytes.size() - pos < 2) ReadFail(kReadDataError);
  int32_t v = (int32_t(b0 & 0x7F) << 8) | int32_t(uint8_t(bytes[pos + 1]));
  pos += 2;
  return v;
}

// ---- writer ---------------------------------------------------------------------

namespace {

template <typename T>
void PutLE(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // little-endian host: the bytes are already in file order
  out.append(bytes, sizeof(T));
}

class Writer {
 public:
  Writer(std::string& out, const XmlNameTable& names, uint32_t options)
      : out_(out), names_(names), written_(&names), wide_((options & kBinaryXmlWideStrings) != 0) {
    if (!wide_ && !SurviveCodePage(names)) {
      remap_ = true;
      // 8-bit names come back from the file as the code page gives them, and
      // a reader looks them up under the hash of that text. So the table is
      // written as it will be read: names through the code page and back,
      // buckets from those names, and every id the first one of its
      // converted name (two names the code page cannot tell apart become one).
      std::vector<WideString> converted;
      converted.reserve(size_t(names.Count()));
      for (int32_t id = 0; id < names.Count(); ++id)
        converted.push_back(rtl::AnsiToWide(rtl::WideToAnsi(names.Name(id))));
      converted_.emplace(XmlNameTable::FromNames(std::move(converted), names.BucketCount()));
      written_ = &*converted_;
      writtenId_.reserve(size_t(names.Count()));
      for (int32_t id = 0; id < names.Count(); ++id) writtenId_.push_back(converted_->Find(converted_->Name(id)));
    }
  }

  // Whether every name comes back from the code page as it is, so the table
  // can be written as the document has it. With UTF-8 only surrogate units
  // can change (a lone one becomes U+FFFD); other code pages are not checked
  // name by name here, they take the converting path.
  static bool SurviveCodePage(const XmlNameTable& names) {
    if (!rtl::CodePageIsUtf8()) return false;
    for (int32_t id = 0; id < names.Count(); ++id)
      for (char16_t c : names.Name(id))
        if (c >= 0xD800 && c <= 0xDFFF) return false;
    return true;
  }

  void NameTable() {
    WritePackedCount(out_, written_->Count());
    for (int32_t id = 0; id < written_->Count(); ++id) String(names_.Name(id));
    WritePackedCount(out_, int32_t(written_->BucketCount()));
    WritePackedCount(out_, int32_t(written_->Buckets().size()));
    for (const auto& [bucket, ids] : written_->Buckets()) {
      WritePackedCount(out_, int32_t(bucket));
      WritePackedCount(out_, int32_t(ids.size()));
      for (int32_t id : ids) PutLE<int32_t>(out_, id);
    }
  }

  void Body(const XmlBody& body, int depth) {
    size_t count = body.AttributeCount();
    WritePackedCount(out_, int32_t(count));
    const XmlValueSlot* attrs = XmlAccess::Attrs(body);
    for (size_t i = 0; i < count; ++i) {
      WritePackedCount(out_, NameId(attrs[i].nameId));
      Value(attrs[i]);
    }
    WritePackedCount(out_, int32_t(body.ChildCount()));
    for (XmlNode* child : body.Children()) Node(*child, depth);
  }

 private:
  void Node(const XmlNode& node, int depth) {
    switch (node.Kind()) {
      case XmlNodeKind::Element: {
        if (depth + 1 > kXmlMaxDepth) WriteFail(kWriteDepthError);
        const XmlElement& e = *node.AsElement();
        out_.push_back(char(XmlNodeKind::Element));
        WritePackedCount(out_, NameId(XmlAccess::NameId(e)));
        // The own value and child nodes exclude each other in the file.
        if (e.ChildCount() == 0) Value(XmlAccess::Value(e));
        else Value(XmlValueSlot{});
        Body(e, depth + 1);
        return;
      }
      case XmlNodeKind::Text:
        out_.push_back(char(XmlNodeKind::Text));
        Value(XmlAccess::Value(*node.AsText()));
        return;
      case XmlNodeKind::CData:
        out_.push_back(char(XmlNodeKind::CData));
        String(BlockWide(XmlAccess::Value(*node.AsCData()).block));
        return;
      case XmlNodeKind::Comment:
        out_.push_back(char(XmlNodeKind::Comment));
        String(BlockWide(XmlAccess::Value(*node.AsComment()).block));
        return;
      case XmlNodeKind::ProcessingInstruction: {
        if (depth + 1 > kXmlMaxDepth) WriteFail(kWriteDepthError);
        const XmlProcessingInstruction& pi = *node.AsProcessingInstruction();
        out_.push_back(char(XmlNodeKind::ProcessingInstruction));
        WritePackedCount(out_, NameId(XmlAccess::TargetId(pi)));
        String(BlockWide(XmlAccess::Data(pi).block));
        Body(pi, depth + 1);
        return;
      }
    }
    WriteFail(kWriteNodeError);
  }

  int32_t NameId(int32_t id) const { return !remap_ || id == XmlNameTable::kNoName ? id : writtenId_[size_t(id)]; }

  void String(std::u16string_view s) {
    if (wide_) {
      WideUnits(s);
    } else if (rtl::CodePageIsUtf8()) {
      size_t at = out_.size();
      out_.push_back(0);  // the count, once the length is known
      size_t before = out_.size();
      rtl::AppendUtf8(out_, s);
      int32_t n = int32_t(out_.size() - before);
      if (n > 127) {
        std::string count;
        WritePackedCount(count, n);
        out_.replace(at, 1, count);
      } else {
        out_[at] = char(n);
      }
    } else {
      Bytes(rtl::WideToAnsi(s));
    }
  }

  void WideUnits(std::u16string_view s) {
    WritePackedCount(out_, int32_t(s.size()));
    out_.append(reinterpret_cast<const char*>(s.data()), s.size() * 2);  // little-endian host
  }

  void Bytes(std::string_view b) {
    WritePackedCount(out_, int32_t(b.size()));
    out_.append(b);
  }

  void Value(const XmlValueSlot& v) {
    switch (v.type) {
      case rtl::varEmpty:
      case rtl::varNull:
      case rtl::varSmallint:
      case rtl::varInteger:
      case rtl::varSingle:
      case rtl::varDouble:
      case rtl::varCurrency:
      case rtl::varDate:
      case rtl::varOleStr:
      case rtl::varBoolean:
      case rtl::varShortInt:
      case rtl::varByte:
      case rtl::varWord:
      case rtl::varLongWord:
      case rtl::varInt64:
      case rtl::varString:
      case rtl::varByteArray:
        break;
      default:
        WriteFail(kWriteValueError);
    }
    WritePackedCount(out_, int32_t(v.type));
    switch (v.type) {
      case rtl::varSmallint: PutLE<int16_t>(out_, int16_t(v.i)); break;
      case rtl::varInteger: PutLE<int32_t>(out_, int32_t(v.i)); break;
      case rtl::varSingle: PutLE<float>(out_, v.f); break;
      case rtl::varDouble:
      case rtl::varDate: PutLE<double>(out_, v.d); break;
      case rtl::varCurrency: PutLE<int64_t>(out_, v.i); break;
      case rtl::varOleStr: WideUnits(BlockWide(v.block)); break;  // always UTF-16
      case rtl::varBoolean: PutLE<uint16_t>(out_, v.i ? 0xFFFF : 0); break;
      case rtl::varShortInt: PutLE<int8_t>(out_, int8_t(v.i)); break;
      case rtl::varByte: PutLE<uint8_t>(out_, uint8_t(v.i)); break;
      case rtl::varWord: PutLE<uint16_t>(out_, uint16_t(v.i)); break;
      case rtl::varLongWord: PutLE<uint32_t>(out_, uint32_t(v.i)); break;
      case rtl::varInt64: PutLE<int64_t>(out_, v.i); break;
      case rtl::varString:
      case rtl::varByteArray: Bytes(BlockBytes(v.block)); break;  // always 8-bit
      default: break;  // empty and null carry no bytes
    }
  }

  std::string& out_;
  const XmlNameTable& names_;                             // the document's
  std::optional<XmlNameTable> converted_;                 // 8-bit only: as a reader will see it
  const XmlNameTable* written_;                           // whose index the file carries
  std::vector<int32_t> writtenId_;                        // 8-bit only: document id -> id written
  bool wide_;
  bool remap_ = false;                                    // names change through the code page
};

}  // namespace

std::string SaveXmlToBytes(const XmlDocument& doc, uint32_t options) {
  // Every name the tree uses is already in the table: nodes hold ids into it.
  const XmlNameTable& names = doc.NameTable();
  std::string out(kBinaryXmlHeader);
  PutLE<uint32_t>(out, options);
  Writer w(out, names, options);
  w.NameTable();
  w.Body(doc, 0);
  return out;
}

void SaveXmlToFile(const XmlDocument& doc, const WideString& fileName, uint32_t options) {
  // The bytes are complete before the file is touched, and the file is
  // replaced whole: a failed save never leaves a truncated file behind.
  std::string bytes = SaveXmlToBytes(doc, options);
  rtl::WriteFileAtomic(rtl::Utf16ToUtf8(fileName), bytes);
}

void SaveXmlToFile(const XmlDocument& doc, const WideString& fileName, uint32_t options, mode_t mode) {
  std::string bytes = SaveXmlToBytes(doc, options);
  rtl::WriteFileAtomic(rtl::Utf16ToUtf8(fileName), bytes, mode);
}

// ---- binary reader ---------------------------------------------------------------

namespace {

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  // The document comes into being on the file's name table, so a load does
  // not first build a fresh table only to drop it.
  XmlDocument Load() {
    pos_ = kBinaryXmlHeader.size();
    wide_ = (Fixed<uint32_t>() & kBinaryXmlWideStrings) != 0;
    utf8_ = rtl::CodePageIsUtf8();
    std::shared_ptr<XmlNameTable> table = NameTable();
    nameCount_ = table->Count();
    marks_.Prepare(size_t(nameCount_));
    XmlDocument doc(std::move(table));
    store_ = &XmlAccess::Store(doc);
    // Values take about the size of the input, nodes and lists as much again.
    store_->Expect(2 * (in_.size() - pos_) + 1024);
    Body(doc, 0);
    return doc;
  }

 private:
  size_t Remaining() const { return in_.size() - pos_; }

  void Need(uint64_t n) const {
    if (n > Remaining()) ReadFail(kReadDataError);
  }

  template <typename T>
  T Fixed() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, in_.data() + pos_, sizeof(T));  // little-endian host
    pos_ += sizeof(T);
    return v;
  }

  int32_t Count() {
    // Nearly every count in a file is below 128: one byte, read in place.
    if (pos_ < in_.size() && uint8_t(in_[pos_]) < 0x80) return uint8_t(in_[pos_++]);
    return ReadPackedCount(in_, pos_);
  }

  // A count of items that each take at least minBytes: it must fit what is
  // left, so no count can make the reader allocate beyond its input.
  int32_t ItemCount(uint64_t minBytes) {
    int32_t n = Count();
    if (n < 0) ReadFail(kReadDataError);
    Need(uint64_t(n) * minBytes);
    return n;
  }

  std::string_view Bytes() {
    int32_t n = ItemCount(1);
    std::string_view b = in_.substr(pos_, size_t(n));
    pos_ += size_t(n);
    return b;
  }

  WideString WideUnits() {
    int32_t n = ItemCount(2);
    WideString s(size_t(n), u'\0');
    std::memcpy(s.data(), in_.data() + pos_, size_t(n) * 2);  // little-endian host
    pos_ += size_t(n) * 2;
    return s;
  }

  // Whether 8-bit text is plain ASCII in a code page that keeps ASCII as it
  // is (UTF-8), so its units are its bytes.
  bool PlainAscii(std::string_view b) const {
    if (!utf8_) return false;
    uint8_t high = 0;
    for (char c : b) high |= uint8_t(c);
    return high < 0x80;
  }

  WideString String() {
    if (wide_) return WideUnits();
    std::string_view b = Bytes();
    return PlainAscii(b) ? WideString(b.begin(), b.end()) : rtl::AnsiToWide(b);
  }

  // A block of the store holding the next payload as it is in the file.
  const uint32_t* Block(size_t unitSize) {
    // StoreBlock's arena path, in line: most values of a document come
    // through here, and ItemCount has already bounded the length.
    int32_t n = ItemCount(unitSize);
    if (n == 0) return nullptr;
    size_t bytes = size_t(n) * unitSize;
    auto* block = static_cast<uint32_t*>(store_->Bump(sizeof(uint32_t) + bytes, alignof(uint32_t)));
    *block = uint32_t(n);
    std::memcpy(block + 1, in_.data() + pos_, bytes);
    pos_ += bytes;
    return block;
  }

  // A string field (CDATA, comment, PI data) into a slot, as UTF-16.
  void StringSlot(XmlValueSlot& slot) {
    slot.type = rtl::varOleStr;
    if (wide_) {
      slot.block = Block(2);
      return;
    }
    std::string_view b = Bytes();
    if (b.empty()) return;
    if (PlainAscii(b)) {
      auto* block = static_cast<uint32_t*>(store_->Bump(sizeof(uint32_t) + 2 * b.size(), alignof(uint32_t)));
      *block = uint32_t(b.size());
      auto* units = reinterpret_cast<char16_t*>(block + 1);
      for (size_t i = 0; i < b.size(); ++i) units[i] = char16_t(uint8_t(b[i]));
      slot.block = block;
      return;
    }
    WideString w = rtl::AnsiToWide(b);
    slot.block = store_->StoreBlock(w.data(), w.size(), 2, false);
  }

  void StringLeaf(XmlBody& body, XmlLeaf* leaf) {
    XmlAccess::Append(body, leaf);
    StringSlot(XmlAccess::Value(*leaf));
  }

  std::shared_ptr<XmlNameTable> NameTable() {
    int32_t n = ItemCount(1);  // an empty name is one byte
    std::vector<WideString> names;
    names.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) names.push_back(String());
    static const XmlNameTable fixed;  // read only: the first names every table has
    if (n < XmlNameTable::kFixedNameCount) ReadFail(kReadNameTableError);
    for (int32_t i = 0; i < XmlNameTable::kFixedNameCount; ++i)
      if (names[size_t(i)] != fixed.Name(i)) ReadFail(kReadNameTableError);

    int32_t buckets = Count();
    if (buckets < 1) ReadFail(kReadNameTableError);
    int32_t used = ItemCount(2);  // bucket number and length, one byte each at least
    if (used > buckets) ReadFail(kReadNameTableError);
    int64_t previous = -1;
    for (int32_t k = 0; k < used; ++k) {
      int32_t bucket = Count();
      if (bucket <= previous || bucket >= buckets) ReadFail(kReadNameTableError);
      previous = bucket;
      int32_t len = ItemCount(4);
      for (int32_t i = 0; i < len; ++i) {
        int32_t id = Fixed<int32_t>();
        if (id < 0 || id >= n) ReadFail(kReadNameTableError);
      }
    }
    // The index the product's programs look names up in is rebuilt from the
    // names: a file whose buckets disagree with the hash cannot make us add
    // a name twice.
    return XmlNameTable::SharedFromNames(std::move(names), uint32_t(buckets));
  }

  int32_t NameId() {
    int32_t id = Count();
    if (id == XmlNameTable::kNoName) return id;
    if (id < 0 || id >= nameCount_) ReadFail(kReadNameIdError);
    return id;
  }

  void Value(XmlValueSlot& slot) {
    int32_t t = Count();
    switch (t) {
      case rtl::varEmpty:
      case rtl::varNull: break;
      case rtl::varSmallint: slot.i = Fixed<int16_t>(); break;
      case rtl::varInteger: slot.i = Fixed<int32_t>(); break;
      case rtl::varSingle: slot.f = Fixed<float>(); break;
      case rtl::varDouble:
      case rtl::varDate: slot.d = Fixed<double>(); break;
      case rtl::varCurrency: slot.i = Fixed<int64_t>(); break;
      case rtl::varOleStr: slot.block = Block(2); break;  // always UTF-16
      case rtl::varBoolean: slot.i = Fixed<uint16_t>() != 0; break;
      case rtl::varShortInt: slot.i = Fixed<int8_t>(); break;
      case rtl::varByte: slot.i = Fixed<uint8_t>(); break;
      case rtl::varWord: slot.i = Fixed<uint16_t>(); break;
      case rtl::varLongWord: slot.i = Fixed<uint32_t>(); break;
      case rtl::varInt64: slot.i = Fixed<int64_t>(); break;
      case rtl::varString:
      case rtl::varByteArray: slot.block = Block(1); break;  // always 8-bit
      default:
        ReadFail(kReadValueError);
    }
    slot.type = uint16_t(t);
  }

  void Body(XmlBody& body, int depth) {
    int32_t count = ItemCount(2);  // name id and type code
    if (count > 0) {
      XmlValueSlot* slots = XmlAccess::ArenaAttrs(body, uint32_t(count));
      marks_.StartList();
      bool repeated = false;
      for (int32_t i = 0; i < count; ++i) {
        XmlValueSlot& s = slots[i];
        s = XmlValueSlot{};
        s.nameId = NameId();
        repeated |= marks_.Seen(s.nameId);
        Value(s);
      }
      if (repeated) XmlAccess::FoldRepeatedNames(body);
    }
    int32_t children = ItemCount(2);  // the smallest record is a kind byte and a type code
    // The count is only bounded by the bytes left, and every level of a
    // crafted file may claim them all: room for what a real body needs, and
    // a larger one grows as it is read.
    constexpr int32_t kReserveAtMost = 4096;
    XmlAccess::ArenaChildren(body, uint32_t(std::min(children, kReserveAtMost)));
    for (int32_t i = 0; i < children; ++i) {
      Need(1);
      uint8_t kind = uint8_t(in_[pos_++]);
      switch (XmlNodeKind(kind)) {
        case XmlNodeKind::Element: {
          if (depth + 1 > kXmlMaxDepth) ReadFail(kReadDepthError);
          XmlElement* e = store_->NewElement(NameId());
          XmlAccess::Append(body, e);
          Value(XmlAccess::Value(*e));
          Body(*e, depth + 1);
          break;
        }
        case XmlNodeKind::Text: {
          XmlText* t = store_->NewText();
          XmlAccess::Append(body, t);
          Value(XmlAccess::Value(*t));
          break;
        }
        case XmlNodeKind::CData: StringLeaf(body, store_->NewCData()); break;
        case XmlNodeKind::Comment: StringLeaf(body, store_->NewComment()); break;
        case XmlNodeKind::ProcessingInstruction: {
          if (depth + 1 > kXmlMaxDepth) ReadFail(kReadDepthError);
          XmlProcessingInstruction* pi = store_->NewProcessingInstruction(NameId());
          XmlAccess::Append(body, pi);
          StringSlot(XmlAccess::Data(*pi));
          Body(*pi, depth + 1);
          break;
        }
        default:
          ReadFail(kReadNodeError);
      }
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  bool wide_ = false;
  bool utf8_ = false;
  int32_t nameCount_ = 0;
  XmlStore* store_ = nullptr;
  XmlNameMarks marks_;
};

}  // namespace

// ---- loading from bytes and files ------------------------------------------------

void LoadXmlFromBytes(XmlDocument& doc, std::string_view bytes) {
  doc.Clear();
  // Both paths fill a scratch document so a failure half-way leaves nothing
  // of the partial tree in the caller's document.
  if (bytes.size() > kBinaryXmlHeader.size() && bytes.substr(0, kBinaryXmlHeader.size()) == kBinaryXmlHeader) {
    XmlDocument loaded = Reader(bytes).Load();
    doc = std::move(loaded);
  } else {
    XmlDocument loaded(doc.SharedNameTable());
    ParseXmlText(loaded, bytes);
    doc = std::move(loaded);
  }
}

bool LoadXmlFromFile(const WideString& fileName, XmlDocument& doc) {
  doc.Clear();
  std::string path = rtl::Utf16ToUtf8(fileName);
  std::string bytes = rtl::ReadFileBytes(path);
  if (bytes.empty()) return false;
  try {
    LoadXmlFromBytes(doc, bytes);
  } catch (const rtl::Exception& e) {
    throw rtl::Exception(e.MessageUtf8() + "\r\n" + path);
  }
  return true;
}

bool LoadXmlDocument(XmlDocument& doc, const WideString& fileName, rtl::Clock& clock) {
  constexpr int kOpenTries = 51;
  constexpr unsigned kOpenRetryMs = 150;
  doc.Clear();
  std::string path = rtl::Utf16ToUtf8(fileName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;

  // The probe: readable, and no other program of the product writing it (a
  // writer holds an exclusive flock). Released at once; the read follows.
  int failures = 0;
  for (;;) {
    int err = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
    } else {
      int locked = ::flock(fd, LOCK_SH | LOCK_NB);
      err = locked == 0 ? 0 : errno;
      ::close(fd);
      if (locked == 0) break;
    }
    std::string text = std::strerror(err);
    clock.SleepMs(kOpenRetryMs);
    if (++failures >= kOpenTries)
      throw rtl::EFOpenError("Can not open file " + path + " because error " + text);
  }
  return LoadXmlFromFile(fileName, doc);
}

}  // namespace forall
