/*
 * Implements the wide-string lists. The abstract base builds its text, file, stream, comma-text
 * and name=value operations on the storage calls a descendant supplies. TWideStringsOnList keeps
 * the items in an rtl::TWideStringList and replaces its whole content by first filling a fresh
 * list that has the same order rules, then taking those items in one update. TLMDWideStringArray
 * adds a little-endian binary form: it reads every remaining byte of the stream, parses them into
 * a fresh list, and puts the stream back where it started if anything fails.
 */
#include "classes/WideStrings.h"
#include "classes/FormStream.h"
#include "classes/StringsAlgorithms.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/TextFile.h"

#include <algorithm>

namespace classes {

namespace {

// A null stream raises EReadError when reading and EWriteError when writing, so each direction
// reports its own error.
rtl::TStream& NativeOf(TStream* stream, bool reading) {
  if (stream == nullptr) {
    if (reading) throw rtl::EReadError("Stream read error");
    throw rtl::EWriteError("Stream write error");
  }
  return stream->Native();
}

// With CR LF or an empty break, splitting is left to TWideStringList::SetText. Otherwise the split
// is exact. For example, "a|b|" with "|" gives "a" then "b", and start reaches the size, so no
// empty last line. Empty text gives no lines.
std::vector<rtl::WideString> SplitAt(const rtl::WideString& text, const rtl::WideString& lineBreak) {
  std::vector<rtl::WideString> lines;
  if (lineBreak.empty() || lineBreak == u"\r\n") {
    rtl::TWideStringList split;
    split.SetText(text);
    for (int i = 0; i < split.Count(); ++i) lines.push_back(split.Strings(i));
    return lines;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t at = text.find(lineBreak, start);
    if (at == rtl::WideString::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, at - start));
    start = at + lineBreak.size();
  }
  return lines;
}

// If the position is past the end, left clamps to 0 and the result is empty.
std::string ReadRest(rtl::TStream& stream) {
  int64_t left = std::max<int64_t>(stream.Size() - stream.Position(), 0);
  std::string bytes(size_t(left), '\0');
  stream.ReadBuffer(bytes.data(), left);
  return bytes;
}

}  // namespace

// ---- TLMDWideStrings ----------------------------------------------------------------------

int TLMDWideStrings::Add(const rtl::WideString& s) { return detail::AddLine(*this, s); }

int TLMDWideStrings::AddObject(const rtl::WideString& s, TObject* object) {
  return detail::AddLineObject(*this, s, object);
}

void TLMDWideStrings::AddStrings(TLMDWideStrings* strings) {
  if (strings != nullptr) detail::AddSnapshot(*this, strings->Snapshot());
}

void TLMDWideStrings::Exchange(int index1, int index2) { detail::ExchangeLines(*this, index1, index2); }

void TLMDWideStrings::Move(int curIndex, int newIndex) { detail::MoveLine(*this, curIndex, newIndex); }

int TLMDWideStrings::IndexOf(const rtl::WideString& s) const { return detail::IndexOfLine(*this, s); }

int TLMDWideStrings::IndexOfName(const rtl::WideString& name) const {
  return detail::IndexOfNameIn(*this, name, u'=');
}

// The break follows every line, the last included; an empty list gives empty text.
rtl::WideString TLMDWideStrings::GetText() const {
  rtl::WideString text;
  for (int i = 0; i < GetCount(); ++i) {
    text += Get(i);
    text += lineBreak_;
  }
  return text;
}

void TLMDWideStrings::SetText(const rtl::WideString& text) { ReplaceLines(SplitAt(text, lineBreak_)); }

void TLMDWideStrings::LoadFromFile(const rtl::WideString& fileName) {
  // Read and deny writers while reading, as the run-time lists do.
  TFileStream file(rtl::Utf16ToUtf8(fileName), rtl::fmOpenRead | rtl::fmShareDenyWrite);
  LoadFromStream(&file);
}

// The whole encoding is built in memory first, so the file is written in a single atomic replace.
void TLMDWideStrings::SaveToFile(const rtl::WideString& fileName) const {
  TMemoryStream bytes;
  SaveToStream(&bytes);
  rtl::WriteFileAtomic(rtl::Utf16ToUtf8(fileName),
                       std::string_view(bytes.Memory(), size_t(bytes.Size())));
}

void TLMDWideStrings::LoadFromStream(TStream* stream) {
  rtl::DecodedText decoded = rtl::DecodeText(ReadRest(NativeOf(stream, true)));
  // If SetText throws, saveUnicode_ is left as it was, because it is set only afterwards.
  SetText(decoded.text);
  saveUnicode_ = decoded.encoding == rtl::TextEncoding::Utf16LE || decoded.encoding == rtl::TextEncoding::Utf16BE;
}

void TLMDWideStrings::SaveToStream(TStream* stream) const {
  rtl::TStream& target = NativeOf(stream, false);
  rtl::WideString text = GetText();
  // UTF-16LE is written when SaveUnicode is on or the code page cannot hold the text. The mark is
  // written when StoreBOM is on or the UTF-16 was forced. Example: with SaveUnicode and StoreBOM
  // both off, text outside the code page still gets UTF-16LE with a mark.
  std::string bytes = saveUnicode_ || !rtl::FitsCodePage(text)
                          ? rtl::EncodeText(text, rtl::TextEncoding::Utf16LE, storeBOM_ || !saveUnicode_)
                          : rtl::EncodeText(text, rtl::TextEncoding::Ansi, false);
  target.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TLMDWideStrings::BeginUpdate() {
  // updateCount_ counts nesting, so only the step from 0 to 1 calls SetUpdateState(true).
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TLMDWideStrings::EndUpdate() {
  if (updateCount_ == 0) return;  // an unpaired EndUpdate changes nothing
  if (--updateCount_ == 0) SetUpdateState(false);
}

bool TLMDWideStrings::Equals(TLMDWideStrings* strings) const {
  return detail::SameLines<TLMDWideStrings>(*this, strings);
}

int TLMDWideStrings::IndexOfObject(const TObject* object) const {
  return detail::IndexOfObjectIn(*this, object);
}

void TLMDWideStrings::InsertObject(int index, const rtl::WideString& s, TObject* object) {
  detail::InsertLineObject(*this, index, s, object);
}

void TLMDWideStrings::DefineProperties(TFormFiler& filer) { DefineStringsProperty(filer, *this); }

void TLMDWideStrings::Assign(TPersistent* source) {
  if (auto* strings = dynamic_cast<TLMDWideStrings*>(source)) {
    // Assigning the list to itself returns without touching its lines.
    if (strings == this) return;
    detail::ReplaceWithSnapshot(*this, strings->Snapshot());
    return;
  }
  // Any source that is not a TLMDWideStrings is left to TPersistent::Assign.
  TPersistent::Assign(source);
}

rtl::WideString TLMDWideStrings::CommaText() const { return Snapshot().CommaText(); }

void TLMDWideStrings::SetCommaText(const rtl::WideString& text) {
  rtl::TWideStringList split;
  // The parsing is done in a separate list, so ReplaceLines gets the finished lines and the lists
  // can check them all before any change.
  split.SetCommaText(text);
  std::vector<rtl::WideString> lines;
  for (int i = 0; i < split.Count(); ++i) lines.push_back(split.Strings(i));
  ReplaceLines(std::move(lines));
}

rtl::WideString TLMDWideStrings::Names(int index) const { return detail::NameOfLine(Get(index), u'='); }

rtl::WideString TLMDWideStrings::Values(const rtl::WideString& name) const {
  return detail::ValueOfName(*this, name, u'=');
}

void TLMDWideStrings::SetValues(const rtl::WideString& name, const rtl::WideString& value) {
  detail::SetValueOfName(*this, name, value, u'=');
}

int TLMDWideStrings::CompareStrings(const rtl::WideString& a, const rtl::WideString& b) const {
  return rtl::CompareTextWide(a, b);
}

void TLMDWideStrings::SetUpdateState(bool) {}

void TLMDWideStrings::ReplaceLines(std::vector<rtl::WideString> lines) {
  detail::InUpdate(*this, [&] {
    Clear();
    for (const rtl::WideString& line : lines) Add(line);
  });
}

// The copy holds the lines and object pointers apart from the live list. AddStrings takes it
// before adding, so adding a list to itself adds each line once.
rtl::TWideStringList TLMDWideStrings::Snapshot() const {
  rtl::TWideStringList lines;
  for (int i = 0; i < GetCount(); ++i) lines.AddObject(Get(i), GetObject(i));
  return lines;
}

// ---- the lists ------------------------------------------------------------------------------

namespace detail {

TWideStringsOnList::TWideStringsOnList() {
  // The rtl list's change callbacks are passed on with this wrapper as the sender.
  list_.OnChanging = [this] { OnChanging(this); };
  list_.OnChange = [this] { OnChange(this); };
}

void TWideStringsOnList::SetCapacity(int capacity) {
  // Example: a list of three lines given SetCapacity(2) raises "List capacity out of bounds (2)".
  if (capacity < GetCount()) {
    throw rtl::EStringListError("List capacity out of bounds (" + std::to_string(capacity) + ")");
  }
  capacity_ = capacity;
}

void TWideStringsOnList::SetUpdateState(bool updating) {
  if (updating)
    list_.BeginUpdate();
  else
    list_.EndUpdate();
}

// Because the fresh list carries the same case, duplicate and sorted settings, its own Add applies
// the rules list_ would, and any refusal happens there.
rtl::TWideStringList TWideStringsOnList::EmptyLike() const {
  rtl::TWideStringList fresh;
  fresh.SetCaseSensitive(list_.CaseSensitive());
  fresh.SetDuplicates(list_.Duplicates());
  fresh.SetSorted(list_.Sorted());
  return fresh;
}

// Clearing and adding inside one BeginUpdate/EndUpdate pair makes the change callbacks fire for
// the outer pair only. Items that came through EmptyLike already meet the rules, so none is
// refused.
void TWideStringsOnList::TakeItems(const rtl::TWideStringList& fresh) {
  list_.BeginUpdate();
  list_.Clear();
  for (int i = 0; i < fresh.Count(); ++i) list_.AddObject(fresh.Strings(i), fresh.Objects(i));
  list_.EndUpdate();
}

void TWideStringsOnList::ReplaceLines(std::vector<rtl::WideString> lines) {
  // Built aside first: a duplicate refused part-way leaves the list whole.
  rtl::TWideStringList fresh = EmptyLike();
  for (const rtl::WideString& line : lines) fresh.Add(line);
  TakeItems(fresh);
}

}  // namespace detail

void TLMDWideStringList::CustomSort(TLMDWideStringListSortCompare compare) {
  if (compare == nullptr) return;
  // The rtl list argument is ignored, and the script's comparison is given this wrapper instead.
  list_.CustomSort([this, compare](rtl::TWideStringList&, int i, int j) { return compare(this, i, j); });
}

namespace {

constexpr char kArrayMagic[4] = {'L', 'W', 'S', 'A'};
constexpr uint32_t kArrayVersion = 1;
constexpr uint32_t kFlagAssociated = 1;

// Writes the value low byte first: 0x01020304 becomes the bytes 04 03 02 01.
void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
}

// Reads the binary form from bytes already taken from the stream.
class BinaryReader {
 public:
  explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}
  size_t Left() const { return bytes_.size() - at_; }
  uint32_t U32() {
    Need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes_[at_ + size_t(i)])) << (8 * i);
    at_ += 4;
    return v;
  }
  uint64_t U64() {
    uint64_t lo = U32();
    // The low word comes first, the order in which SaveToBinaryStream writes a handle.
    return uint64_t(U32()) << 32 | lo;
  }
  rtl::WideString Units(uint32_t count) {
    // The multiply is done in 64 bits, so a count of 0x80000000 asks for 2^32 bytes rather than
    // wrapping to 0.
    Need(uint64_t(count) * 2);
    rtl::WideString s(count, u'\0');
    for (uint32_t i = 0; i < count; ++i) {
      s[i] = char16_t(uint8_t(bytes_[at_]) | uint8_t(bytes_[at_ + 1]) << 8);
      at_ += 2;
    }
    return s;
  }
  size_t Position() const { return at_; }

 private:
  void Need(uint64_t n) const {
    if (n > Left()) throw rtl::EReadError("Stream read error");
  }
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

void TLMDWideStringArray::SaveToBinaryStream(TStream* stream) const {
  rtl::TStream& target = NativeOf(stream, false);
  std::string b(kArrayMagic, 4);
  Put32(b, kArrayVersion);
  Put32(b, storeAssociatedData_ ? kFlagAssociated : 0);
  Put32(b, uint32_t(GetCount()));
  for (int i = 0; i < GetCount(); ++i) {
    const rtl::WideString& s = list_.Strings(i);
    Put32(b, uint32_t(s.size()));
    for (char16_t c : s) {
      b.push_back(char(c));
      b.push_back(char(c >> 8));
    }
    if (storeAssociatedData_) {
      // The handle is written as its low 32 bits and then its high 32 bits, which is the order U64
      // reads back.
      uint64_t handle = HandleOf(GetObject(i)).Value();
      Put32(b, uint32_t(handle));
      Put32(b, uint32_t(handle >> 32));
    }
  }
  target.WriteBuffer(b.data(), int64_t(b.size()));
}

void TLMDWideStringArray::LoadFromBinaryStream(TStream* stream) {
  rtl::TStream& source = NativeOf(stream, true);
  // start is kept so that a failure can put the stream back, and a success can place it just past
  // the bytes used.
  const int64_t start = source.Position();
  std::string bytes = ReadRest(source);
  try {
    BinaryReader r(bytes);
    if (r.Left() < 4 || bytes.compare(0, 4, kArrayMagic, 4) != 0) throw rtl::EReadError("Invalid stream format");
    // The magic was already compared directly in the bytes, so its four bytes are only skipped
    // here.
    r.U32();
    uint32_t version = r.U32(), flags = r.U32(), count = r.U32();
    // An unknown version, or any flag bit other than bit 0, is rejected as an invalid format.
    if (version != kArrayVersion || (flags & ~kFlagAssociated) != 0) throw rtl::EReadError("Invalid stream format");
    const bool associated = flags & kFlagAssociated;
    // Each entry takes at least its length field (and its handle).
    if (uint64_t(count) * (associated ? 12 : 4) > r.Left()) throw rtl::EReadError("Stream read error");
    rtl::TWideStringList fresh = EmptyLike();
    for (uint32_t i = 0; i < count; ++i) {
      // Each string's unit count is checked again against the bytes left by Units.
      rtl::WideString s = r.Units(r.U32());
      // A handle is read only when the flag was set, which matches how the entry was written.
      TObject* object = associated ? ItemObjectOf(TObjectHandle::FromValue(r.U64())) : nullptr;
      fresh.AddObject(s, object);
    }
    // The items are taken only after every entry has been parsed, so a failure part-way leaves
    // list_ unchanged.
    TakeItems(fresh);
    // Leave the stream just past what was read, as a reader of a longer
    // stream expects.
    source.SetPosition(start + int64_t(r.Position()));
  } catch (...) {
    // Any exception, whether from parsing or from taking the items, restores the starting position
    // before it is rethrown.
    source.SetPosition(start);
    throw;
  }
}

}  // namespace classes

CV_CLASS_INFO(classes::TLMDWideStrings)
CV_CLASS_INFO(classes::TLMDWideStringList)
CV_CLASS_INFO(classes::TLMDWideStringArray)
