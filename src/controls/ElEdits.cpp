// The pack's edits: text and lines kept in step, selection, caret
// arithmetic, undo and the clipboard.
#include "controls/ElEdits.h"

#include "rtl/Exceptions.h"

#include <algorithm>

namespace controls {

namespace {

// Lines of a text split at CRLF, LF or CR.
std::vector<WideString> SplitLines(const WideString& text) {
  // Starts with one empty line, so empty text yields one line and a trailing break yields a
  // trailing empty line; "a\r\nb\n" gives "a", "b", "".
  std::vector<WideString> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // A CR directly followed by LF counts as a single break; LF followed by CR counts as two.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

bool IsWordChar(char16_t c) {
  // Every char above 127 counts as a word char, punctuation included.
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 127;
}

}  // namespace

// ---- TElActionList ---------------------------------------------------------------------

void TElActionList::AddAction(TElActionType action, TPoint startPos, TPoint endPos, const WideString& text) {
  if (lock_ > 0) return;
  auto item = std::make_unique<TElAction>();
  item->Action = action;
  item->StartPos = startPos;
  item->EndPos = endPos;
  item->CString = text;
  // Ownership passes to PushItem, which wraps the pointer again at once.
  PushItem(item.release());
}

void TElActionList::PushItem(TElAction* item) {
  std::unique_ptr<TElAction> owned(item);
  // A null item, a locked list or a MaxUndo of 0 drops the item, which the unique_ptr then
  // deletes.
  if (!owned || lock_ > 0 || maxUndo_ <= 0) return;
  items_.push_back(std::move(owned));
  DropBeyondMax();
}

TElAction* TElActionList::PeekItem() const { return items_.empty() ? nullptr : items_.back().get(); }

// The caller owns the returned item; it is null when the list is empty.
TElAction* TElActionList::PopItem() {
  if (items_.empty()) return nullptr;
  TElAction* item = items_.back().release();
  items_.pop_back();
  return item;
}

void TElActionList::Clear() { items_.clear(); }

void TElActionList::SetMaxUndo(int32_t value) {
  // Negative values become 0, which empties the list.
  maxUndo_ = std::max(value, 0);
  DropBeyondMax();
}

// Oldest entries sit at the front: with MaxUndo 2 and three items, the first one pushed is
// dropped.
void TElActionList::DropBeyondMax() {
  while (int32_t(items_.size()) > maxUndo_) items_.pop_front();
}

// ---- TElEditStrings --------------------------------------------------------------------

WideString TElEditStrings::GetReText() const {
  WideString text;
  for (int i = 0; i < Count(); ++i) {
    // Lines are joined with CRLF and no trailing break; an empty list gives empty text.
    if (i > 0) text += u"\r\n";
    text += Strings(i);
  }
  return text;
}

// Splices s in at the caret and leaves the caret after it. For example, line "abcd" with caret x 2
// and s "X\nY" gives "abX" and "Ycd", with the caret at x 1 on the next line.
void TElEditStrings::InsertText(int32_t& caretX, int32_t& caretY, const WideString& s) {
  // An empty list gets one line, so there is always a line to insert into.
  if (Count() == 0) Add(WideString());
  caretY = std::clamp(caretY, 0, Count() - 1);
  WideString line = Strings(caretY);
  caretX = std::clamp(caretX, 0, int32_t(line.size()));
  std::vector<WideString> parts = SplitLines(s);
  WideString tail = line.substr(size_t(caretX));
  BeginUpdate();
  SetStrings(caretY, line.substr(0, size_t(caretX)) + parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) Insert(caretY + int(i), parts[i]);
  caretY += int32_t(parts.size()) - 1;
  WideString last = Strings(caretY);
  caretX = int32_t(last.size());
  SetStrings(caretY, last + tail);
  EndUpdate();
}

void TElEditStrings::CaretToParagraph(int32_t caretX, int32_t caretY, int32_t& paragraph, int32_t& index) const {
  // Paragraphs map one to one onto lines, so both conversions just copy the coordinates.
  paragraph = caretY;
  index = caretX;
}

void TElEditStrings::CaretFromParagraph(int32_t paragraph, int32_t index, int32_t& caretX, int32_t& caretY) const {
  caretY = paragraph;
  caretX = index;
}

// Cuts up to len chars off the front: s "hello" with len 2 returns "he" and leaves "llo". realStr
// is false when nothing was cut.
WideString TElEditStrings::CutString(WideString& s, int32_t len, bool& realStr) const {
  len = std::clamp(len, 0, int32_t(s.size()));
  realStr = len > 0;
  WideString head = s.substr(0, size_t(len));
  s.erase(0, size_t(len));
  return head;
}

// ---- TCustomElEdit ---------------------------------------------------------------------

TCustomElEdit::TCustomElEdit(TComponent* owner)
    : TElXPThemedControl(owner),
      lines_(std::make_unique<TElEditStrings>()),
      background_(std::make_unique<classes::TBitmap>()) {
  SetBounds(0, 0, 121, 21);
  SetColor(classes::clWindow);
  SetTabStop(true);
  lines_->SetOwnedByParent();
  background_->SetOwnedByParent();
  lines_->OnChange = classes::TNotifyEvent::Bind<&TCustomElEdit::LinesChanged>(this);
}

TCustomElEdit::~TCustomElEdit() { lines_->OnChange.Clear(); }

WideString TCustomElEdit::Normalized(const WideString& value) const {
  WideString text = value;
  // A MaxLength of 0 means no limit; truncation comes before the case change.
  if (maxLength_ > 0 && text.size() > size_t(maxLength_)) text.resize(size_t(maxLength_));
  if (charCase_ == eecUpperCase) text = rtl::WideUpperCase(text);
  if (charCase_ == eecLowerCase) text = rtl::WideLowerCase(text);
  return text;
}

void TCustomElEdit::ReplaceText(const WideString& value, bool byUser) {
  WideString text = Normalized(value);
  // Unchanged text records no undo, fires no OnChange and leaves modified_ as it was.
  if (text == Text()) return;
  // The whole old text is recorded, and Undo puts CString back in one step.
  undo_.AddAction(atDeleteSel, {0, 0}, CaretFromChar(int32_t(Text().size())), Text());
  // When LinesChanged is the caller, the lines already hold the text. Otherwise they are rebuilt
  // here, and syncing_ stops the rebuild's OnChange from re-entering through LinesChanged.
  if (!syncing_) {
    syncing_ = true;
    std::vector<WideString> lines = SplitLines(text);
    lines_->BeginUpdate();
    lines_->Clear();
    for (const WideString& line : lines) lines_->Add(line);
    lines_->EndUpdate();
    syncing_ = false;
  }
  TElXPThemedControl::SetText(text);
  // The selection is clamped to the new length: with text of length 3, a start of 5 and length of
  // 2 become 3 and 0.
  selStart_ = std::min(selStart_, int32_t(text.size()));
  selLength_ = std::min(selLength_, int32_t(text.size()) - selStart_);
  SetCaretXY(caret_);
  modified_ = byUser;
  // NotifyUserChangeOnly keeps programmatic changes silent; user edits always fire OnChange.
  if (byUser || !NotifyUserChangeOnly) OnChange(this);
}

void TCustomElEdit::SetText(const WideString& value) { ReplaceText(value, false); }

void TCustomElEdit::UserSetText(const WideString& value) {
  if (readOnly_) {
    Changed(TControlChange::Caption);  // the peer shows the old text again
    return;
  }
  ReplaceText(value, true);
}

void TCustomElEdit::LinesChanged(TObject*) {
  if (syncing_) return;
  syncing_ = true;
  ReplaceText(lines_->GetReText(), false);
  syncing_ = false;
}

void TCustomElEdit::SetLines(classes::TLMDWideStrings* value) {
  if (value != nullptr) lines_->Assign(value);
}

void TCustomElEdit::SetSelStart(int32_t value) {
  // Setting the start collapses the selection and moves the caret there.
  selStart_ = std::clamp(value, 0, int32_t(Text().size()));
  selLength_ = 0;
  caret_ = CaretFromChar(selStart_);
  Changed(TControlChange::State);
  OnSelectionChange(this);
}

void TCustomElEdit::SetSelLength(int32_t value) {
  // The length can reach at most the end of the text, and the caret follows the selection's end.
  selLength_ = std::clamp(value, 0, int32_t(Text().size()) - selStart_);
  caret_ = CaretFromChar(selStart_ + selLength_);
  Changed(TControlChange::State);
  OnSelectionChange(this);
}

WideString TCustomElEdit::SelText() const { return Text().substr(size_t(selStart_), size_t(selLength_)); }

void TCustomElEdit::SetSelText(const WideString& value) {
  WideString text = Text();
  text.replace(size_t(selStart_), size_t(selLength_), value);
  int32_t start = selStart_;
  // ReplaceText clamps the selection, so the selection is set afterwards. For example, "abcd" with
  // two chars selected from 1 and value "XYZ" gives "aXYZd" with the caret at 4.
  ReplaceText(text, false);
  selStart_ = std::min(start + int32_t(value.size()), int32_t(Text().size()));
  selLength_ = 0;
  caret_ = CaretFromChar(selStart_);
}

void TCustomElEdit::SelectAll() {
  SetSelStart(0);
  SetSelLength(int32_t(Text().size()));
}

void TCustomElEdit::SetCaretXY(TPoint value) {
  // With no lines, the caret is forced to (0, 0).
  int32_t lineCount = std::max(lines_->Count(), 1);
  value.Y = std::clamp(value.Y, 0, lineCount - 1);
  int32_t lineLength = lines_->Count() == 0 ? 0 : int32_t(lines_->Strings(value.Y).size());
  value.X = std::clamp(value.X, 0, lineLength);
  caret_ = value;
}

// Counts X and Y through the text: in "ab\r\ncd", char 4 gives (0, 1), while char 3, between CR
// and LF, gives (2, 0).
TPoint TCustomElEdit::CaretFromChar(int32_t charNum) const {
  const WideString& text = Text();
  charNum = std::clamp(charNum, 0, int32_t(text.size()));
  TPoint p;
  for (int32_t i = 0; i < charNum; ++i) {
    if (text[size_t(i)] == u'\r' && size_t(i + 1) < text.size() && text[size_t(i + 1)] == u'\n') {
      if (i + 1 == charNum) break;  // between CR and LF: the end of the line
      ++i;
      ++p.Y;
      p.X = 0;
    } else if (text[size_t(i)] == u'\n' || text[size_t(i)] == u'\r') {
      ++p.Y;
      p.X = 0;
    } else {
      ++p.X;
    }
  }
  return p;
}

int32_t TCustomElEdit::CharFromCaret(int32_t x, int32_t y) const {
  int32_t pos = 0;
  y = std::clamp(y, 0, std::max(lines_->Count(), 1) - 1);
  // Each earlier line adds its length plus 2 for CRLF, as GetReText joins them; lines "ab" and
  // "cd" at (1, 1) give 4 + 1 = 5.
  for (int32_t line = 0; line < y; ++line) pos += int32_t(lines_->Strings(line).size()) + 2;
  int32_t length = lines_->Count() == 0 ? 0 : int32_t(lines_->Strings(y).size());
  return pos + std::clamp(x, 0, length);
}

void TCustomElEdit::CaretFromPos(TPoint pos, int32_t& caretX, int32_t& caretY) const {
  caretX = pos.X;
  caretY = pos.Y;
}

// Skips the rest of the current word, then the separators: in "foo  bar", index 1 gives 5.
int32_t TCustomElEdit::GetNextWord(int32_t index) const {
  const WideString& text = Text();
  size_t i = size_t(std::clamp(index, 0, int32_t(text.size())));
  while (i < text.size() && IsWordChar(text[i])) ++i;
  while (i < text.size() && !IsWordChar(text[i])) ++i;
  return int32_t(i);
}

// Skips separators to the left, then the word: in "foo  bar", index 5 gives 0.
int32_t TCustomElEdit::GetPrevWord(int32_t index) const {
  const WideString& text = Text();
  size_t i = size_t(std::clamp(index, 0, int32_t(text.size())));
  while (i > 0 && !IsWordChar(text[i - 1])) --i;
  while (i > 0 && IsWordChar(text[i - 1])) --i;
  return int32_t(i);
}

void TCustomElEdit::CopyToClipboard() {
  // Nothing is copied from an empty selection or while a password char is set.
  if (selLength_ > 0 && passwordChar_ == 0) controls::SetClipboardText(SelText());
}

void TCustomElEdit::CutToClipboard() {
  // Copying comes first because SetSelText then removes the selection.
  if (readOnly_ || selLength_ == 0) return;
  CopyToClipboard();
  SetSelText(WideString());
}

void TCustomElEdit::PasteFromClipboard() {
  if (readOnly_) return;
  WideString text = controls::ClipboardText();
  OnPasteClipboardText(this, text);
  // Single-line edits keep only the first line of the pasted text.
  if (!multiline_) text = SplitLines(text)[0];
  SetSelText(text);
}

void TCustomElEdit::Undo() {
  std::unique_ptr<TElAction> item(undo_.PopItem());
  if (!item) return;
  // Locked so that ReplaceText does not push the undo itself as a new action.
  undo_.Lock();
  ReplaceText(item->CString, false);
  undo_.UnLock();
}

void TCustomElEdit::Scroll(TElEditScrollDir dir) {
  constexpr int32_t page = 10;
  switch (dir) {
    case esdLineUp: SetTopLine(topLine_ - 1); break;
    case esdLineDown: SetTopLine(topLine_ + 1); break;
    case esdPageUp: SetTopLine(topLine_ - page); break;
    case esdPageDown: SetTopLine(topLine_ + page); break;
  }
}

void TCustomElEdit::ScrollCaret() {
  // Only scrolls up; a caret below the top line does not move it.
  if (caret_.Y < topLine_) SetTopLine(caret_.Y);
}

void TCustomElEdit::SetTopLine(int32_t value) {
  // The top line stays within 0 .. Count-1, and is 0 when there are no lines.
  topLine_ = std::clamp(value, 0, std::max(lines_->Count() - 1, 0));
  Changed(TControlChange::State);
}

void TCustomElEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  Changed(TControlChange::State);
}
void TCustomElEdit::SetMaxLength(int32_t value) {
  // Negative values become 0, meaning no limit.
  maxLength_ = std::max(value, 0);
  Changed(TControlChange::State);
}
void TCustomElEdit::SetPasswordChar(char16_t value) {
  passwordChar_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomElEdit::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomElEdit::SetMultiline(bool value) {
  multiline_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomElEdit::SetWordWrap(bool value) {
  wordWrap_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomElEdit::SetFlat(bool value) {
  flat_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomElEdit::SetCharCase(TElEditCharCase value) {
  charCase_ = value;
  // Re-setting the text makes Normalized apply the new case; changing back does not restore the
  // previous letters.
  SetText(Text());
}
void TCustomElEdit::SetBackground(classes::TBitmap* value) {
  if (value != nullptr) background_->Assign(value);
}

TCustomElMemo::TCustomElMemo(TComponent* owner) : TCustomElEdit(owner) {
  SetBounds(0, 0, 185, 89);
  // A memo is a multi-line, word-wrapping edit with a larger default size.
  SetMultiline(true);
  SetWordWrap(true);
}

}  // namespace controls

CV_CLASS_INFO(controls::TElXPThemedControl)
CV_CLASS_INFO(controls::TElAction)
CV_CLASS_INFO(controls::TElActionList)
CV_CLASS_INFO(controls::TElParagraph)
CV_CLASS_INFO(controls::TElParagraphList)
CV_CLASS_INFO(controls::TElEditStrings)
CV_CLASS_INFO(controls::TCustomElEdit)
CV_CLASS_INFO(controls::TElEdit)
CV_CLASS_INFO(controls::TCustomElMemo)
CV_CLASS_INFO(controls::TElMemo)
