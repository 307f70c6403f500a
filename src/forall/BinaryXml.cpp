// The binary XML form (layout in BinaryXml.h) and the file loader (text goes
// to XmlTextReader). Divisions: error texts; packed counts; writer; binary
// reader; loading from bytes and files.
//
// The reader trusts nothing in its input: every count and length is checked
// against the bytes that remain before anything is allocated for it, nesting
// is bounded, name ids are range-checked, and the name table's hash index is
// rebuilt from the names (the file's bucket records are only checked for
// structure). A failed load leaves the caller's document cleared: the binary
// reader clears what it filled, the text reader fills a scratch document.
#include "forall/BinaryXml.h"

#include "forall/XmlStore.h"
#include "forall/XmlTextReader.h"
#include "platform/PollWait.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/InputFile.h"
#include "rtl/Streams.h"
#include "rtl/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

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

// Writing to a file: the bytes go out a flush's worth at a time, so the
// buffer stays under malloc's mapping threshold (128 KB) and its memory is
// reused from file to file; a mapped buffer would cost a page fault per
// 4 KB of every file.
constexpr size_t kFlushBytes = 64 * 1024;
constexpr size_t kWriterBufferBytes = kFlushBytes + 4096;

class Writer {
 public:
  // With a file, the bytes go to it whenever a good part has gathered, so
  // a large document needs no buffer of its whole size.
  Writer(std::string& out, const XmlNameTable& names, uint32_t options, rtl::AtomicFileWriter* file = nullptr)
      : out_(out), file_(file), names_(names), written_(&names), wide_((options & kBinaryXmlWideStrings) != 0) {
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
    // One pass over the sorted pairs, rather than a map of lists built for it.
    uint32_t bucketCount = written_->BucketCount();
    std::vector<std::pair<uint32_t, int32_t>> pairs = written_->BucketPairs();
    size_t used = 0;
    for (size_t i = 0; i < pairs.size(); ++i) used += i == 0 || pairs[i].first != pairs[i - 1].first;
    WritePackedCount(out_, int32_t(bucketCount));
    WritePackedCount(out_, int32_t(used));
    for (size_t i = 0; i < pairs.size();) {
      size_t j = i;
      while (j < pairs.size() && pairs[j].first == pairs[i].first) ++j;
      WritePackedCount(out_, int32_t(pairs[i].first));
      WritePackedCount(out_, int32_t(j - i));
      for (; i < j; ++i) PutLE<int32_t>(out_, pairs[i].second);
    }
  }

  void Body(const XmlBody& body, int depth) {
    size_t count = body.AttributeCount();
    const XmlValueSlot* attrs = XmlAccess::Attrs(body);
    if (remap_) {
      MergedAttributes(attrs, count);
    } else {
      WritePackedCount(out_, int32_t(count));
      for (size_t i = 0; i < count; ++i) {
        WritePackedCount(out_, NameId(attrs[i].nameId));
        Value(attrs[i]);
      }
    }
    WritePackedCount(out_, int32_t(body.ChildCount()));
    for (XmlNode* child : body.Children()) {
      Node(*child, depth);
      if (file_ && out_.size() >= kFlushBytes) Flush();
    }
  }

  void Flush() {
    file_->Write(out_);
    out_.clear();  // the capacity stays for what follows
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

  // Attributes whose names the code page makes one (or which are both
  // empty) would be written under one id, and a reader folds them into the
  // first one's place, a later value winning. They are written folded that
  // way, so a document read back saves to the same bytes.
  void MergedAttributes(const XmlValueSlot* attrs, size_t count) {
    std::vector<const XmlValueSlot*> kept;
    kept.reserve(count);
    std::unordered_map<int32_t, size_t> at;
    for (size_t i = 0; i < count; ++i) {
      auto [it, added] = at.emplace(NameId(attrs[i].nameId), kept.size());
      if (added) kept.push_back(&attrs[i]);
      else kept[it->second] = &attrs[i];
    }
    WritePackedCount(out_, int32_t(kept.size()));
    for (const XmlValueSlot* a : kept) {
      WritePackedCount(out_, NameId(a->nameId));
      Value(*a);
    }
  }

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
    Raw(reinterpret_cast<const char*>(s.data()), s.size() * 2);  // little-endian host
  }

  void Bytes(std::string_view b) {
    WritePackedCount(out_, int32_t(b.size()));
    Raw(b.data(), b.size());
  }

  // With a file, a long value goes into the buffer a flush's worth at a
  // time, so the buffer never grows past one.
  void Raw(const char* p, size_t n) {
    while (file_ && out_.size() + n >= kFlushBytes) {
      size_t part = kFlushBytes - std::min(out_.size(), kFlushBytes);
      out_.append(p, part);
      Flush();
      p += part;
      n -= part;
    }
    out_.append(p, n);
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
  rtl::AtomicFileWriter* file_;
  const XmlNameTable& names_;                             // the document's
  std::optional<XmlNameTable> converted_;                 // 8-bit only: as a reader will see it
  const XmlNameTable* written_;                           // whose index the file carries
  std::vector<int32_t> writtenId_;                        // 8-bit only: document id -> id written
  bool wide_;
  bool remap_ = false;                                    // names change through the code page
};

}  // namespace

namespace {

// The header, the name table and the tree into `out`; with a file, `out`
// is the buffer whose bytes go to it, the last of them here.
void WriteDocument(std::string& out, const XmlDocument& doc, uint32_t options, rtl::AtomicFileWriter* file) {
  out.append(kBinaryXmlHeader);
  PutLE<uint32_t>(out, options);
  // Every name the tree uses is already in the table: nodes hold ids into it.
  Writer w(out, doc.NameTable(), options, file);
  w.NameTable();
  w.Body(doc, 0);
  if (file) w.Flush();
}

void SaveXmlTo(const XmlDocument& doc, rtl::AtomicFileWriter& file, uint32_t options) {
  std::string buffer;
  buffer.reserve(kWriterBufferBytes);  // a flush's worth and room for the short value that crosses it
  WriteDocument(buffer, doc, options, &file);
  file.Commit();
}

}  // namespace

std::string SaveXmlToBytes(const XmlDocument& doc, uint32_t options) {
  std::string out;
  WriteDocument(out, doc, options, nullptr);
  return out;
}

void SaveXmlToFile(const XmlDocument& doc, const WideString& fileName, uint32_t options) {
  // Written to a temporary file that replaces the old one only when whole: a
  // failed save never leaves a truncated file behind.
  rtl::AtomicFileWriter file(rtl::Utf16ToUtf8(fileName));
  SaveXmlTo(doc, file, options);
}

void SaveXmlToFile(const XmlDocument& doc, const WideString& fileName, uint32_t options, mode_t mode) {
  rtl::AtomicFileWriter file(rtl::Utf16ToUtf8(fileName), mode);
  SaveXmlTo(doc, file, options);
}

// ---- binary reader ---------------------------------------------------------------

namespace {

class Reader {
 public:
  explicit Reader(std::string_view in)
      : in_(in), end_(reinterpret_cast<const uint8_t*>(in.data()) + in.size()) {}

  // Fills a cleared document in its own store, on the file's name table (a
  // load does not first build a fresh table only to drop it). A failed load
  // clears the document again and gives it back the table it had.
  void Load(XmlDocument& doc) {
    XmlStore& store = XmlAccess::Store(doc);
    std::shared_ptr<XmlNameTable> own = store.NamesIfAny() ? store.SharedNames() : nullptr;
    try {
      Cursor p = Begin() + kBinaryXmlHeader.size();
      wide_ = (Fixed<uint32_t>(p) & kBinaryXmlWideStrings) != 0;
      utf8_ = rtl::CodePageIsUtf8();
      store.SetNames(NameTable(p));
      nameCount_ = store.NamesIfAny()->Count();
      store_ = &store;
      // One arena chunk for the whole load: values take about the size of
      // the input, nodes and lists as much again.
      store.Expect(2 * size_t(end_ - p) + 1024);
      Body(p, doc, 0);
    } catch (...) {
      doc.Clear();
      XmlAccess::Store(doc).SetNames(std::move(own));
      throw;
    }
  }

 private:
  // The hot path reads through a cursor the caller keeps in a local (its
  // address never escapes), so it stays in a register across the stores
  // into the arena instead of going back to memory after each one.
  using Cursor = const uint8_t*;

  const uint8_t* Begin() const { return reinterpret_cast<const uint8_t*>(in_.data()); }

  [[noreturn]] static void Truncated() { ReadFail(kReadDataError); }

  std::string_view Bytes(Cursor& p) const {
    int32_t n = ItemCount(p, 1);
    std::string_view b(reinterpret_cast<const char*>(p), size_t(n));
    p += n;
    return b;
  }

  // Whether 8-bit text is plain ASCII in a code page that keeps ASCII as it
  // is (UTF-8), so its units are its bytes.
  bool PlainAscii(std::string_view b) const {
    if (!utf8_) return false;
    uint8_t high = 0;
    for (char c : b) high |= uint8_t(c);
    return high < 0x80;
  }

  // The next name of the file, made in place in the table.
  void AddName(Cursor& p, XmlNameTable& table) const {
    if (wide_) {
      int32_t n = ItemCount(p, 2);
      WideString& name = XmlAccess::AddLoadedName(table, size_t(n), u'\0');
      std::memcpy(name.data(), p, size_t(n) * 2);  // little-endian host
      p += size_t(n) * 2;
      return;
    }
    std::string_view b = Bytes(p);
    if (PlainAscii(b)) XmlAccess::AddLoadedName(table, b.begin(), b.end());
    else XmlAccess::AddLoadedName(table, rtl::AnsiToWide(b));
  }

  // Widens 8-bit text unit by unit; false when it was not plain ASCII (and
  // so must go through the code page after all).
  static bool WidenAscii(char16_t* to, std::string_view b) {
    uint8_t high = 0;
    for (size_t i = 0; i < b.size(); ++i) {
      to[i] = char16_t(uint8_t(b[i]));
      high |= uint8_t(b[i]);
    }
    return high < 0x80;
  }

  // A string field (CDATA, comment, PI data) into a slot, as UTF-16;
  // returns the cursor past it.
  Cursor StringSlot(Cursor p, XmlValueSlot& slot) {
    slot.type = rtl::varOleStr;
    if (wide_) {
      slot.block = Block(p, 2);
      return p;
    }
    std::string_view b = Bytes(p);
    if (b.empty()) return p;
    if (utf8_) {
      auto* block = static_cast<uint32_t*>(store_->Bump(sizeof(uint32_t) + 2 * b.size(), alignof(uint32_t)));
      if (WidenAscii(reinterpret_cast<char16_t*>(block + 1), b)) {
        *block = uint32_t(b.size());
        slot.block = block;
        return p;
      }
      // Not ASCII: the room taken stays unused, as the arena never gives back.
    }
    WideString w = rtl::AnsiToWide(b);
    slot.block = store_->StoreBlock(w.data(), w.size(), 2, false);
    return p;
  }

  Cursor StringLeaf(Cursor p, XmlBody& body, XmlLeaf* leaf) {
    XmlAccess::Append(body, leaf);
    return StringSlot(p, XmlAccess::Value(*leaf));
  }

  std::shared_ptr<XmlNameTable> NameTable(Cursor& p) {
    int32_t n = ItemCount(p, 1);  // an empty name is one byte
    std::shared_ptr<XmlNameTable> table = XmlAccess::LoadingNames(size_t(n));
    // The fixed names are checked where they lie and shared, not stored
    // again. A damaged name anywhere in the list is a read error first.
    bool fixedNames = n >= XmlNameTable::kFixedNameCount;
    std::string_view usual = FixedNamesAsWritten();
    if (fixedNames && (wide_ || utf8_) && size_t(end_ - p) >= usual.size() && std::memcmp(p, usual.data(), usual.size()) == 0) {
      p += usual.size();
    } else {
      for (int32_t i = 0; i < std::min(n, XmlNameTable::kFixedNameCount); ++i)
        fixedNames &= IsName(p, XmlNameTable::FixedName(i));
    }
    for (int32_t i = XmlNameTable::kFixedNameCount; i < n; ++i) AddName(p, *table);
    if (!fixedNames) ReadFail(kReadNameTableError);

    int32_t buckets = Count(p);
    if (buckets < 1) ReadFail(kReadNameTableError);
    int32_t used = ItemCount(p, 2);  // bucket number and length, one byte each at least
    if (used > buckets) ReadFail(kReadNameTableError);
    int64_t previous = -1;
    for (int32_t k = 0; k < used; ++k) {
      int32_t bucket = Count(p);
      if (bucket <= previous || bucket >= buckets) ReadFail(kReadNameTableError);
      previous = bucket;
      int32_t len = ItemCount(p, 4);
      for (int32_t i = 0; i < len; ++i) {
        int32_t id = Fixed<int32_t, true>(p);  // the count was checked against the bytes left
        if (uint32_t(id) >= uint32_t(n)) ReadFail(kReadNameTableError);
      }
    }
    // The index the product's programs look names up in is rebuilt from the
    // names: a file whose buckets disagree with the hash cannot make us add
    // a name twice.
    XmlAccess::SetBucketCount(*table, uint32_t(buckets));
    return table;
  }

  // The fixed names as every writer puts them (one compare for all five).
  std::string_view FixedNamesAsWritten() const {
    auto make = [](bool wide) {
      std::string out;
      for (int32_t i = 0; i < XmlNameTable::kFixedNameCount; ++i) {
        const WideString& name = XmlNameTable::FixedName(i);
        WritePackedCount(out, int32_t(name.size()));
        for (char16_t c : name) {
          out.push_back(char(c));
          if (wide) out.push_back(char(c >> 8));
        }
      }
      return out;
    };
    static const std::string narrow = make(false), wide = make(true);
    return wide_ ? wide : narrow;
  }

  // Whether the next string is this one (ASCII), reading past it.
  bool IsName(Cursor& p, const WideString& name) const {
    if (wide_) {
      int32_t n = ItemCount(p, 2);
      bool same = size_t(n) == name.size() && std::memcmp(p, name.data(), name.size() * 2) == 0;
      p += size_t(n) * 2;
      return same;
    }
    std::string_view b = Bytes(p);
    if (!PlainAscii(b)) return rtl::AnsiToWide(b) == name;
    return b.size() == name.size() && std::equal(b.begin(), b.end(), name.begin());
  }

  // Reads marked Room run where the caller has already seen that at least
  // the bytes they can take are left (see kValueRoom), so they skip their
  // own end tests; elsewhere every read tests the end itself.
  template <typename T, bool Room = false>
  [[gnu::always_inline]] T Fixed(Cursor& p) const {
    if (!Room && size_t(end_ - p) < sizeof(T)) Truncated();
    T v;
    std::memcpy(&v, p, sizeof(T));  // little-endian host
    p += sizeof(T);
    return v;
  }

  // A packed count takes at most this many bytes.
  static constexpr ptrdiff_t kCountRoom = 5;
  // Enough for an attribute's name id, its type code and its largest fixed
  // value, or the length of its payload.
  static constexpr ptrdiff_t kValueRoom = 2 * kCountRoom + 8;

  template <bool Room = false>
  [[gnu::always_inline]] int32_t Count(Cursor& p) const {
    if constexpr (Room) {
      if (*p < 0x80) return *p++;
      if (*p != 0xFF) {
        int32_t v = (int32_t(*p & 0x7F) << 8) | int32_t(p[1]);
        p += 2;
        return v;
      }
      uint32_t u;
      std::memcpy(&u, p + 1, sizeof u);  // little-endian host
      p += 5;
      return int32_t(u);
    }
    // Nearly every count in a file is below 128: one byte, read in place;
    // most others (longer texts, bucket numbers) take two.
    if (p != end_ && *p < 0x80) return *p++;
    if (end_ - p >= 2 && *p != 0xFF) {
      int32_t v = (int32_t(*p & 0x7F) << 8) | int32_t(p[1]);
      p += 2;
      return v;
    }
    auto [value, next] = LongCount(p);
    p = next;
    return value;
  }

  struct Counted {
    int32_t value;
    Cursor next;
  };
  [[gnu::noinline]] Counted LongCount(Cursor p) const {
    size_t pos = size_t(p - Begin());
    int32_t v = ReadPackedCount(in_, pos);
    return {v, Begin() + pos};
  }

  // A count of items that each take at least minBytes: it must fit what is
  // left, so no count can make the reader allocate beyond its input.
  // (One test for both: a negative count times at most 4 is, unsigned,
  // above any size the input can have.)
  template <bool Room = false>
  [[gnu::always_inline]] int32_t ItemCount(Cursor& p, int64_t minBytes) const {
    static_assert(sizeof(size_t) == 8);
    int32_t n = Count<Room>(p);
    if (uint64_t(int64_t(n) * minBytes) > uint64_t(end_ - p)) Truncated();
    return n;
  }

  template <bool Room = false>
  [[gnu::always_inline]] int32_t NameId(Cursor& p) const {
    int32_t id = Count<Room>(p);
    if (uint32_t(id) < uint32_t(nameCount_) || id == XmlNameTable::kNoName) return id;
    ReadFail(kReadNameIdError);
  }

  // A block of the store holding the next payload as it is in the file.
  template <bool Room = false>
  [[gnu::always_inline]] const uint32_t* Block(Cursor& p, size_t unitSize) {
    int32_t n = ItemCount<Room>(p, int64_t(unitSize));
    if (n == 0) return nullptr;
    size_t bytes = size_t(n) * unitSize;
    auto* block = static_cast<uint32_t*>(store_->Bump(sizeof(uint32_t) + bytes, alignof(uint32_t)));
    *block = uint32_t(n);
    CopyPayload(block + 1, p, bytes);
    p += bytes;
    return block;
  }

  // n bytes, N <= n <= 2N: two moves of N bytes that meet or overlap.
  template <size_t N>
  [[gnu::always_inline]] static void CopyTwice(char* to, const uint8_t* from, size_t n) {
    std::memcpy(to, from, N);  // constant sizes: register moves, no call
    std::memcpy(to + n - N, from + n - N, N);
  }
  // Most values are a few dozen bytes: copied in place instead of by a call
  // (which also costs the registers the loop keeps); longer ones go to memcpy.
  [[gnu::always_inline]] static void CopyPayload(void* to, const uint8_t* from, size_t n) {
    auto* d = static_cast<char*>(to);
    if (n > 128) std::memcpy(d, from, n);
    else if (n >= 64) CopyTwice<64>(d, from, n);
    else if (n >= 32) CopyTwice<32>(d, from, n);
    else if (n >= 16) CopyTwice<16>(d, from, n);
    else if (n >= 8) CopyTwice<8>(d, from, n);
    else if (n >= 4) CopyTwice<4>(d, from, n);
    else
      for (size_t i = 0; i < n; ++i) d[i] = char(from[i]);
  }

  // The next value, written into its slot whole.
  template <bool Room = false>
  [[gnu::always_inline]] void Value(Cursor& p, XmlValueSlot& slot, int32_t nameId = XmlNameTable::kNoName) {
    int32_t t = Count<Room>(p);
    TypedValue<Room>(p, slot, nameId, t);
  }
  // The same once the type code is read.
  template <bool Room>
  [[gnu::always_inline]] void TypedValue(Cursor& p, XmlValueSlot& slot, int32_t nameId, int32_t t) {
    XmlValueSlot v;
    v.nameId = nameId;
    // Most values are text: ahead of the table jump.
    if (t == rtl::varOleStr) {
      v.block = Block<Room>(p, 2);  // always UTF-16
      v.type = rtl::varOleStr;
      slot = v;
      return;
    }
    switch (t) {
      case rtl::varEmpty:
      case rtl::varNull: break;
      case rtl::varSmallint: v.i = Fixed<int16_t, Room>(p); break;
      case rtl::varInteger: v.i = Fixed<int32_t, Room>(p); break;
      case rtl::varSingle: v.f = Fixed<float, Room>(p); break;
      case rtl::varDouble:
      case rtl::varDate: v.d = Fixed<double, Room>(p); break;
      case rtl::varCurrency: v.i = Fixed<int64_t, Room>(p); break;
      case rtl::varBoolean: v.i = Fixed<uint16_t, Room>(p) != 0; break;
      case rtl::varShortInt: v.i = Fixed<int8_t, Room>(p); break;
      case rtl::varByte: v.i = Fixed<uint8_t, Room>(p); break;
      case rtl::varWord: v.i = Fixed<uint16_t, Room>(p); break;
      case rtl::varLongWord: v.i = Fixed<uint32_t, Room>(p); break;
      case rtl::varInt64: v.i = Fixed<int64_t, Room>(p); break;
      case rtl::varString:
      case rtl::varByteArray: v.block = Block<Room>(p, 1); break;  // always 8-bit
      default:
        ReadFail(kReadValueError);
    }
    v.type = uint16_t(t);
    slot = v;
  }

  [[gnu::always_inline]] void Attributes(Cursor& p, XmlBody& body, uint32_t count) {
    XmlValueSlot* slots = XmlAccess::ArenaAttrs(body, count);
    bool repeated = false;
    constexpr uint32_t kShortList = 16;
    if (count <= kShortList) {
      // A short list looks for a repeated name among the ids before it, and
      // only when a 64-bit mask of the ids seen says it may be there.
      uint64_t seen = 0;
      for (uint32_t i = 0; i < count; ++i) {
        bool room = end_ - p >= kValueRoom;
        int32_t id, t = 0;
        // Name id and type code are nearly always a byte each: both at once.
        bool small = room && (p[0] | p[1]) < 0x80;
        if (small) {
          id = p[0];
          t = p[1];
          p += 2;
          if (id >= nameCount_) ReadFail(kReadNameIdError);
        } else {
          id = room ? NameId<true>(p) : NameId(p);
        }
        uint64_t bit = uint64_t(1) << (uint32_t(id) & 63);
        if (seen & bit)
          for (uint32_t j = 0; j < i; ++j) repeated |= slots[j].nameId == id;
        seen |= bit;
        if (small) TypedValue<true>(p, slots[i], id, t);
        else if (room) Value<true>(p, slots[i], id);
        else Value(p, slots[i], id);
      }
    } else {
      if (!marksReady_) marks_.Prepare(size_t(nameCount_));
      marksReady_ = true;
      marks_.StartList();
      for (uint32_t i = 0; i < count; ++i) {
        int32_t id = NameId(p);
        repeated |= marks_.Seen(id);
        Value(p, slots[i], id);
      }
    }
    if (repeated) XmlAccess::FoldRepeatedNames(body);
  }

  // The attributes of a body; returns its child count.
  [[gnu::always_inline]] int32_t BodyHead(Cursor& p, XmlBody& body) {
    return BodyRest(p, body, ItemCount(p, 2));  // name id and type code
  }
  // The same once the attribute count is read (and checked).
  [[gnu::always_inline]] int32_t BodyRest(Cursor& p, XmlBody& body, int32_t count) {
    if (count > 0) Attributes(p, body, uint32_t(count));
    return ItemCount(p, 2);  // the smallest record is a kind byte and a type code
  }

  // Returns the cursor past the body.
  Cursor Body(Cursor p, XmlBody& body, int depth) {
    int32_t children = BodyHead(p, body);
    return children ? Children(p, body, children, depth) : p;
  }

  // Most elements have no children: theirs are read here in line, and only
  // an element with children costs a call.
  Cursor Children(Cursor p, XmlBody& body, int32_t children, int depth) {
    // The count is only bounded by the bytes left, and every level of a
    // crafted file may claim them all: room for what a real body needs, and
    // a larger one grows as it is read.
    constexpr int32_t kReserveAtMost = 4096;
    XmlAccess::ArenaChildren(body, uint32_t(std::min(children, kReserveAtMost)));
    for (int32_t i = 0; i < children; ++i) {
      // The usual element head in four bytes: its kind, a one-byte name id,
      // no value of its own and a one-byte attribute count.
      if (end_ - p >= 4) {
        uint32_t head;
        std::memcpy(&head, p, sizeof head);  // little-endian host
        if ((head & 0x80FF80FF) == uint32_t(XmlNodeKind::Element)) {
          if (depth + 1 > kXmlMaxDepth) ReadFail(kReadDepthError);
          int32_t id = int32_t((head >> 8) & 0xFF);
          if (id >= nameCount_) ReadFail(kReadNameIdError);
          int32_t attrs = int32_t(head >> 24);
          p += 4;
          if (uint64_t(attrs) * 2 > uint64_t(end_ - p)) Truncated();
          XmlElement* e = store_->NewElement(id);
          XmlAccess::Append(body, e);
          if (int32_t inner = BodyRest(p, *e, attrs)) p = Children(p, *e, inner, depth + 1);
          continue;
        }
      }
      if (p == end_) Truncated();
      switch (XmlNodeKind(*p++)) {
        case XmlNodeKind::Element: {
          if (depth + 1 > kXmlMaxDepth) ReadFail(kReadDepthError);
          XmlElement* e = store_->NewElement(NameId(p));
          XmlAccess::Append(body, e);
          // Nearly every element has no value of its own: the new one is empty.
          if (p != end_ && *p == rtl::varEmpty) ++p;
          else Value(p, XmlAccess::Value(*e));
          if (int32_t inner = BodyHead(p, *e)) p = Children(p, *e, inner, depth + 1);
          break;
        }
        case XmlNodeKind::Text: {
          XmlText* t = store_->NewText();
          XmlAccess::Append(body, t);
          Value(p, XmlAccess::Value(*t));
          break;
        }
        case XmlNodeKind::CData: p = StringLeaf(p, body, store_->NewCData()); break;
        case XmlNodeKind::Comment: p = StringLeaf(p, body, store_->NewComment()); break;
        case XmlNodeKind::ProcessingInstruction: {
          if (depth + 1 > kXmlMaxDepth) ReadFail(kReadDepthError);
          XmlProcessingInstruction* pi = store_->NewProcessingInstruction(NameId(p));
          XmlAccess::Append(body, pi);
          p = Body(StringSlot(p, XmlAccess::Data(*pi)), *pi, depth + 1);
          break;
        }
        default:
          ReadFail(kReadNodeError);
      }
    }
    return p;
  }

  std::string_view in_;
  const uint8_t* end_;
  bool wide_ = false;
  bool utf8_ = false;
  bool marksReady_ = false;
  int32_t nameCount_ = 0;
  XmlStore* store_ = nullptr;
  XmlNameMarks marks_;  // for long attribute lists
};

}  // namespace

// ---- loading from bytes and files ------------------------------------------------

void LoadXmlFromBytes(XmlDocument& doc, std::string_view bytes) {
  doc.Clear();
  // A failure half-way leaves nothing of the partial tree in the caller's
  // document (see the readers).
  if (bytes.size() > kBinaryXmlHeader.size() && bytes.substr(0, kBinaryXmlHeader.size()) == kBinaryXmlHeader) {
    Reader(bytes).Load(doc);
  } else {
    ParseXmlText(doc, bytes);
  }
}

namespace {

// Past this a file is refused before it is read: a document in memory takes
// several times its file's size, and no file the programs write comes near.
constexpr size_t kLargestDocument = size_t(512) << 20;

// Loads what an open file holds; false when it is empty. A failure leaves
// the document cleared.
bool LoadOpenFile(rtl::InputFile& file, XmlDocument& doc) {
  bool loaded = false;
  try {
    // The reader copies what it keeps: nothing of the document points into
    // the file's bytes once they are gone.
    file.ReadWhole(kLargestDocument, [&](std::string_view bytes) {
      if (bytes.empty()) return;
      try {
        LoadXmlFromBytes(doc, bytes);
      } catch (const rtl::Exception& e) {
        throw rtl::Exception(e.MessageUtf8() + "\r\n" + file.Path());
      }
      loaded = true;
    });
  } catch (...) {
    doc.Clear();
    throw;
  }
  return loaded;
}

}  // namespace

bool LoadXmlFromFile(const WideString& fileName, XmlDocument& doc) {
  doc.Clear();
  rtl::InputFile file = rtl::InputFile::Open(rtl::Utf16ToUtf8(fileName), rtl::fmShareDenyNone);
  return LoadOpenFile(file, doc);
}

bool LoadXmlDocument(XmlDocument& doc, const WideString& fileName, rtl::Clock& clock) {
  // Looked at once and after each of 51 waits of 150 ms.
  constexpr int kOpenWaits = 51;
  constexpr unsigned kOpenRetryMs = 150;
  doc.Clear();
  std::string path = rtl::Utf16ToUtf8(fileName);

  // The probe: readable, and no other program of the product writing it (a
  // writer holds an exclusive flock). The file is read through the opening
  // that passed the probe, under its shared lock.
  std::optional<rtl::InputFile> file;
  int err = 0;
  auto probe = [&] {
    if ((file = rtl::InputFile::TryOpen(path, rtl::fmShareDenyWrite, err))) return 1;
    // A file that is not there is no error, nor is a folder; one that is
    // no file at all is refused at once; one that is there and cannot be
    // opened is tried again.
    struct stat st {};
    if (err == EISDIR || ::stat(path.c_str(), &st) != 0) return -1;
    if (err == rtl::InputFile::kNotRegularFile || err == EINVAL) rtl::InputFile::ThrowOpenError(path, err);
    return 0;
  };
  switch (platform::Retry(probe, 1 + kOpenWaits, kOpenRetryMs, clock)) {
    case platform::PollOutcome::Ready: return LoadOpenFile(*file, doc);
    case platform::PollOutcome::Timeout:
      throw rtl::EFOpenError("Can not open file " + path + " because error " + std::strerror(err));
    default: return false;
  }
}

}  // namespace forall
