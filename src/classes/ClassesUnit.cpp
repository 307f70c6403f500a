/*
 * Provides the classes unit to scripts: the stream classes pass each call to the run-time
 * library's stream, TStrings builds every operation on a descendant's abstract accessors, and
 * TStringList forwards to the rtl::TStringList it owns. The text, comma, delimited, file and
 * stream forms of TStrings copy the lines out with Snapshot, which also carries this list's
 * separators, or parse into an rtl list and write it back with ReplaceLines. Each routine here
 * that takes a script's TStream goes through NativeOf, so a nil stream raises an error instead of
 * being dereferenced.
 */
#include "classes/ClassesUnit.h"
#include "classes/FormStream.h"
#include "classes/StringsAlgorithms.h"

#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <algorithm>

namespace classes {

namespace {

// ORDER: as the import unit declares them.
constexpr TIntConstant kStreamConstants[] = {
    {"fmCreate", rtl::fmCreate},
    {"fmOpenRead", rtl::fmOpenRead},
    {"fmOpenWrite", rtl::fmOpenWrite},
    {"fmOpenReadWrite", rtl::fmOpenReadWrite},
    {"fmShareCompat", rtl::fmShareCompat},
    {"fmShareExclusive", rtl::fmShareExclusive},
    {"fmShareDenyWrite", rtl::fmShareDenyWrite},
    {"fmShareDenyRead", rtl::fmShareDenyRead},
    {"fmShareDenyNone", rtl::fmShareDenyNone},
    {"soFromBeginning", rtl::soFromBeginning},
    {"soFromCurrent", rtl::soFromCurrent},
    {"soFromEnd", rtl::soFromEnd},
};

// Scripts can pass nil where a stream is expected; that is their error, not
// a crash.
rtl::TStream& NativeOf(TStream* stream, bool reading) {
  // Which exception is raised depends on the direction: a nil source gives EReadError and a nil
  // target gives EWriteError.
  if (stream == nullptr) {
    if (reading) throw rtl::EReadError("Stream read error");
    throw rtl::EWriteError("Stream write error");
  }
  return stream->Native();
}

}  // namespace

std::span<const TIntConstant> StreamConstants() { return kStreamConstants; }

const TTypeInfo& TypeInfoFor(TypeTag<rtl::TDuplicates>) {
  static const TTypeInfo& info = TTypeInfo::NewEnum("TDuplicates", {"dupIgnore", "dupAccept", "dupError"});
  return info;
}

// ---- streams ---------------------------------------------------------------------------

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  return native_->CopyFrom(NativeOf(source, true), count);
}

void TMemoryStream::LoadFromStream(TStream* source) { memory_.LoadFromStream(NativeOf(source, true)); }

void TMemoryStream::SaveToStream(TStream* target) const { memory_.SaveToStream(NativeOf(target, false)); }

std::string TStringStream::ReadString(int64_t count) {
  // The count is clamped to the bytes left after the position, so size 10 at position 7 with count
  // 5 reads 3 bytes. A negative count, or a position past the end, reads nothing.
  int64_t left = data_.Size() - data_.Position();
  count = std::clamp<int64_t>(count, 0, std::max<int64_t>(left, 0));
  std::string s(size_t(count), '\0');
  // The string is shrunk to the bytes Read actually returned, so a short read leaves no trailing
  // zero bytes.
  s.resize(size_t(data_.Read(s.data(), count)));
  return s;
}

// ---- TStrings ----------------------------------------------------------------------------

TObject* TStrings::GetObject(int index) const {
  // The index is still checked, so that a bad index gives the same error here as in a descendant
  // that holds objects.
  if (index < 0 || index >= GetCount()) detail::StringsIndexError(index);
  return nullptr;
}

void TStrings::PutObject(int index, TObject*) {
  if (index < 0 || index >= GetCount()) detail::StringsIndexError(index);
}

int TStrings::Add(const std::string& s) { return detail::AddLine(*this, s); }

int TStrings::AddObject(const std::string& s, TObject* object) { return detail::AddLineObject(*this, s, object); }

void TStrings::AddStrings(TStrings* strings) {
  if (strings != nullptr) detail::AddSnapshot(*this, strings->Snapshot());
}

void TStrings::InsertObject(int index, const std::string& s, TObject* object) {
  detail::InsertLineObject(*this, index, s, object);
}

void TStrings::Exchange(int index1, int index2) { detail::ExchangeLines(*this, index1, index2); }

void TStrings::Move(int curIndex, int newIndex) { detail::MoveLine(*this, curIndex, newIndex); }

void TStrings::DefineProperties(TFormFiler& filer) { DefineStringsProperty(filer, *this); }

void TStrings::Assign(TPersistent* source) {
  if (auto* strings = dynamic_cast<TStrings*>(source)) {
    // Assigning a list to itself returns at once, without replacing any lines.
    if (strings == this) return;
    ReplaceLines(strings->Snapshot());
    return;
  }
  TPersistent::Assign(source);
}

bool TStrings::Equals(TStrings* strings) const { return detail::SameLines<TStrings>(*this, strings); }

int TStrings::IndexOf(const std::string& s) const { return detail::IndexOfLine(*this, s); }

int TStrings::IndexOfName(const std::string& name) const {
  return detail::IndexOfNameIn(*this, name, nameValueSeparator_);
}

int TStrings::IndexOfObject(const TObject* object) const { return detail::IndexOfObjectIn(*this, object); }

std::string TStrings::Names(int index) const { return detail::NameOfLine(Get(index), nameValueSeparator_); }

std::string TStrings::Values(const std::string& name) const {
  return detail::ValueOfName(*this, name, nameValueSeparator_);
}

void TStrings::SetValues(const std::string& name, const std::string& value) {
  detail::SetValueOfName(*this, name, value, nameValueSeparator_);
}

std::string TStrings::Text() const { return Snapshot().Text(); }

void TStrings::SetText(const std::string& text) {
  rtl::TStringList lines;
  lines.SetText(text);
  ReplaceLines(lines);
}

std::string TStrings::CommaText() const { return Snapshot().CommaText(); }

void TStrings::SetCommaText(const std::string& text) {
  rtl::TStringList lines;
  lines.SetCommaText(text);
  ReplaceLines(lines);
}

std::string TStrings::DelimitedText() const { return Snapshot().DelimitedText(); }

void TStrings::SetDelimitedText(const std::string& text) {
  // Parsing starts from a snapshot rather than an empty list, because the snapshot carries this
  // list's Delimiter and QuoteChar and the split must use them.
  rtl::TStringList lines = Snapshot();
  lines.SetDelimitedText(text);
  ReplaceLines(lines);
}

void TStrings::LoadFromFile(const std::string& fileName) {
  rtl::TStringList lines;
  lines.LoadFromFile(fileName);
  ReplaceLines(lines);
}

void TStrings::SaveToFile(const std::string& fileName) const { Snapshot().SaveToFile(fileName); }

void TStrings::LoadFromStream(TStream* stream) {
  rtl::TStringList lines;
  lines.LoadFromStream(NativeOf(stream, true));
  ReplaceLines(lines);
}

void TStrings::SaveToStream(TStream* stream) const { Snapshot().SaveToStream(NativeOf(stream, false)); }

void TStrings::BeginUpdate() {
  // The post-increment makes only the 0 to 1 step call SetUpdateState. For Begin, Begin, End, End,
  // true is sent at the first call and false at the last.
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  if (updateCount_ == 0) return;  // an unpaired EndUpdate changes nothing
  if (--updateCount_ == 0) SetUpdateState(false);
}

int TStrings::CompareStrings(const std::string& a, const std::string& b) const {
  // A default rtl list is built once and shared, only so that its comparison rule can be borrowed.
  static const rtl::TStringList caseInsensitive;
  return caseInsensitive.CompareStrings(a, b);
}

void TStrings::SetUpdateState(bool) {}

rtl::TStringList TStrings::Snapshot() const {
  rtl::TStringList lines;
  lines.SetDelimiter(delimiter_);
  lines.SetQuoteChar(quoteChar_);
  lines.SetNameValueSeparator(nameValueSeparator_);
  // Each object is read through GetObject, so a descendant without objects gives nil for every
  // line.
  for (int i = 0; i < GetCount(); ++i) lines.AddObject(Get(i), GetObject(i));
  return lines;
}

void TStrings::ReplaceLines(const rtl::TStringList& lines) { detail::ReplaceWithSnapshot(*this, lines); }

// ---- TStringList ------------------------------------------------------------------------

TStringList::TStringList() {
  // The rtl list's notifications are passed on as TNotifyEvents with this list as Sender. The
  // lambdas capture this, and list_ is a member, so the lambdas cannot outlive the object.
  list_.OnChanging = [this] { OnChanging(this); };
  list_.OnChange = [this] { OnChange(this); };
}

int TStringList::IndexOf(const std::string& s) const {
  // A sorted list finds by binary search, which uses the same comparison.
  if (!list_.Sorted()) return list_.IndexOf(s);
  int index = 0;
  // When the string is absent, Find sets index to the insertion point, so -1 is returned instead.
  return list_.Find(s, index) ? index : -1;
}

void TStringList::LoadFromStream(TStream* stream) { list_.LoadFromStream(NativeOf(stream, true)); }

void TStringList::SaveToStream(TStream* stream) const { list_.SaveToStream(NativeOf(stream, false)); }

void TStringList::CustomSort(TStringListSortCompare compare) {
  if (compare == nullptr) return;
  // The adapter ignores the rtl list it is given and passes this list, so that the script's
  // compare can use its accessors.
  list_.CustomSort([this, compare](rtl::TStringList&, int i, int j) { return compare(this, i, j); });
}

void TStringList::SetUpdateState(bool updating) {
  // Update state is passed to list_'s own BeginUpdate and EndUpdate. Its change notifications
  // therefore follow the outermost pair.
  if (updating)
    list_.BeginUpdate();
  else
    list_.EndUpdate();
}

}  // namespace classes

// Each class of this unit is registered with its class info, so the script engine can create and
// check it.
CV_CLASS_INFO(classes::TStream)
CV_CLASS_INFO(classes::THandleStream)
CV_CLASS_INFO(classes::TFileStream)
CV_CLASS_INFO(classes::TMemoryStream)
CV_CLASS_INFO(classes::TStringStream)
CV_CLASS_INFO(classes::TStrings)
CV_CLASS_INFO(classes::TStringList)
