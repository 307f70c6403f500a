// The pack's themed control base and its edits and memos, as designed
// parameter forms hold them: TElXPThemedControl, the undo records
// (TElAction, TElActionList), the line store (TElEditStrings), and
// TCustomElEdit with TElEdit and TElMemo.
//
// An edit's text is its Lines joined with CRLF (one line unless Multiline);
// caret positions are (column, line), 0-based, as the pack counts them.
// There is no word wrap of our own: a paragraph is a line.
#pragma once

#include "controls/Controls.h"

#include <deque>
#include <memory>
#include <vector>

namespace controls {

using classes::TPoint;

class TElXPThemedControl : public TCustomControl {
  CV_CLASS(TElXPThemedControl, TCustomControl)
 public:
  explicit TElXPThemedControl(TComponent* owner) : TCustomControl(owner) {}
  bool UseXPThemes = true;
};

CV_ENUM(TElActionType, atInsert, atDelete, atLineBreak, atGroupBreak, atPaste, atBackSpace, atDeleteSel,
        atInsertSel)
CV_ENUM(TElEditCharCase, eecNormal, eecUpperCase, eecLowerCase)
CV_ENUM(TElEditScrollDir, esdLineUp, esdLineDown, esdPageUp, esdPageDown)
CV_EVENT(TElKeyPressExEvent, "Sender : TObject; var Key : TElFString",
         void(TObject* Sender, rtl::WideString& Key))
CV_EVENT(TElPasteClipboardEvent, "Sender : TObject; var AClipboardText : TElFString",
         void(TObject* Sender, rtl::WideString& AClipboardText))
CV_EVENT(TElHTMLLinkClickEvent, "Sender : TObject; HRef : TLMDString", void(TObject* Sender, rtl::WideString HRef))

// One undoable edit: what was done, the text, where it started and ended.
class TElAction : public classes::TPersistent {
  CV_CLASS(TElAction, TPersistent)
 public:
  TElAction() = default;
  TElActionType Action = atInsert;
  WideString CString;
  TPoint StartPos;
  TPoint EndPos;
};

// The undo stack: PushItem drops the oldest record beyond MaxUndo; while
// locked (Lock .. UnLock, nested) nothing is recorded.
class TElActionList : public classes::TPersistent {
  CV_CLASS(TElActionList, TPersistent)
 public:
  TElActionList() = default;

  void AddAction(TElActionType action, TPoint startPos, TPoint endPos, const WideString& text);
  // Takes ownership of `item`.
  void PushItem(TElAction* item);
  // The newest record (nullptr when empty); PopItem hands it to the caller.
  TElAction* PeekItem() const;
  TElAction* PopItem();
  void Clear();
  void Lock() { ++lock_; }
  void UnLock() {
    if (lock_ > 0) --lock_;
  }
  bool CanUndo() const { return !items_.empty(); }
  int32_t MaxUndo() const { return maxUndo_; }
  void SetMaxUndo(int32_t value);

 private:
  void DropBeyondMax();
  std::deque<std::unique_ptr<TElAction>> items_;  // oldest first
  int32_t maxUndo_ = 10;
  int lock_ = 0;
};

class TElParagraph : public classes::TLMDWideStringList {
  CV_CLASS(TElParagraph, TLMDWideStringList)
 public:
  TElParagraph() = default;
};

class TElParagraphList : public classes::TPersistent {
  CV_CLASS(TElParagraphList, TPersistent)
 public:
  TElParagraphList() = default;
};

// The lines of an edit. Paragraph and line are one here.
class TElEditStrings : public classes::TLMDWideStringList {
  CV_CLASS(TElEditStrings, TLMDWideStringList)
 public:
  TElEditStrings() = default;

  // Inserts S (which may hold CRLF or LF line breaks) at the caret and
  // moves the caret behind it; a caret beyond the text is pulled in.
  void InsertText(int32_t& caretX, int32_t& caretY, const WideString& s);
  int32_t IndexToParagraph(int32_t index) const { return index; }
  void CaretToParagraph(int32_t caretX, int32_t caretY, int32_t& paragraph, int32_t& index) const;
  void CaretFromParagraph(int32_t paragraph, int32_t index, int32_t& caretX, int32_t& caretY) const;
  // The text with CRLF between lines (none after the last).
  WideString GetReText() const;
  // Cuts the first Len units off S and returns them; RealStr tells whether
  // anything was cut.
  WideString CutString(WideString& s, int32_t len, bool& realStr) const;

  int32_t ParagraphCount() const { return Count(); }
  WideString ParagraphStrings(int32_t index) const { return Strings(index); }
  void SetParagraphStrings(int32_t index, const WideString& s) { SetStrings(index, s); }
};

class TCustomElEdit : public TElXPThemedControl {
  CV_CLASS(TCustomElEdit, TElXPThemedControl)
 public:
  explicit TCustomElEdit(TComponent* owner);
  ~TCustomElEdit() override;

  // The text; setting it replaces every line, records an undo step and
  // fires OnChange (also for the user's typing, unless
  // NotifyUserChangeOnly is set and a script made the change).
  void SetText(const WideString& value) override;
  void UserSetText(const WideString& value);

  TElEditStrings* Lines() const { return lines_.get(); }
  // The published view of Lines (type "TLMDStrings").
  classes::TLMDWideStrings* LinesStrings() const { return lines_.get(); }
  void SetLines(classes::TLMDWideStrings* value);
  int32_t LinesCount() const { return lines_->Count(); }

  // Selection, in UTF-16 units of Text.
  int32_t SelStart() const { return selStart_; }
  void SetSelStart(int32_t value);
  int32_t SelLength() const { return selLength_; }
  void SetSelLength(int32_t value);
  WideString SelText() const;
  void SetSelText(const WideString& value);
  WideString SelectedText() const { return SelText(); }
  void SelectAll();

  // Caret (column, line).
  int32_t CaretX() const { return caret_.X; }
  void SetCaretX(int32_t value) { SetCaretXY({value, caret_.Y}); }
  int32_t CaretY() const { return caret_.Y; }
  void SetCaretY(int32_t value) { SetCaretXY({caret_.X, value}); }
  TPoint CaretXY() const { return caret_; }
  // Pulled into the text.
  void SetCaretXY(TPoint value);
  TPoint CaretFromChar(int32_t charNum) const;
  int32_t CharFromCaret(int32_t x, int32_t y) const;
  // Character position of a caret and back (the pack's pixel positions are
  // character positions here: one unit per column, one per line).
  virtual TPoint PosFromCaret(int32_t x, int32_t y) const { return {x, y}; }
  virtual void CaretFromPos(TPoint pos, int32_t& caretX, int32_t& caretY) const;
  // The start of the next word after index / of the word before it.
  int32_t GetNextWord(int32_t index) const;
  int32_t GetPrevWord(int32_t index) const;

  virtual void CutToClipboard();
  virtual void CopyToClipboard();
  virtual void PasteFromClipboard();
  void Undo();
  void ClearUndo() { undo_.Clear(); }
  bool GetCanUndo() const { return undo_.CanUndo(); }
  bool CanUndo() const { return GetCanUndo(); }
  void Scroll(TElEditScrollDir dir);
  void ScrollCaret();

  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool MouseOver() const { return false; }
  int32_t TopLine() const { return topLine_; }
  void SetTopLine(int32_t value);
  int32_t LeftChar() const { return leftChar_; }
  void SetLeftChar(int32_t value) { leftChar_ = value < 0 ? 0 : value; }

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  int32_t MaxLength() const { return maxLength_; }
  void SetMaxLength(int32_t value);
  char16_t PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char16_t value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool Multiline() const { return multiline_; }
  void SetMultiline(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  TElEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TElEditCharCase value);
  int32_t MaxUndoLevel() const { return undo_.MaxUndo(); }
  void SetMaxUndoLevel(int32_t value) { undo_.SetMaxUndo(value); }

#define TCUSTOMELEDIT_FIELDS(X)                                   \
  X(int32_t, LeftMargin, 1, CV_NT)                                \
  X(int32_t, RightMargin, 2, CV_NT)                               \
  X(int32_t, TopMargin, 1, CV_NT)                                 \
  X(bool, HandleDialogKeys, false, CV_NT)                         \
  X(bool, AlignBottom, true, CV_NT)                               \
  X(bool, NotifyUserChangeOnly, false, CV_NT)                     \
  X(TColor, BorderColorDkShadow, classes::cl3DDkShadow, CV_CLR)   \
  X(TColor, BorderColorFace, classes::clBtnFace, CV_CLR)          \
  X(TColor, BorderColorShadow, classes::clBtnShadow, CV_CLR)      \
  X(TColor, BorderColorHighlight, classes::clBtnHighlight, CV_CLR) \
  X(TColor, BorderColorWindow, classes::clWindow, CV_CLR)
  TCUSTOMELEDIT_FIELDS(CV_DECLARE_FIELD)

#define TELEDIT_FIELDS(X)                                        \
  X(bool, AutoSize, true, CV_NT)                                 \
  X(bool, UseBackground, false, CV_NT)                           \
  X(bool, RightAlignedText, false, CV_NT)                        \
  X(bool, RightAlignedView, false, CV_NT)                        \
  X(bool, Transparent, false, CV_NT)                             \
  X(bool, FlatFocusedScrollBars, false, CV_NT)                   \
  X(bool, WantTabs, false, CV_NT)                                \
  X(uint8_t, BorderStyle, 1, &BorderStyleTypeInfo())             \
  X(bool, AutoSelect, false, CV_NT)                              \
  X(bool, HideSelection, true, CV_NT)                            \
  X(int32_t, TabSpaces, 4, CV_NT)                                \
  X(TColor, LineBorderActiveColor, classes::clBlack, CV_CLR)     \
  X(TColor, LineBorderInactiveColor, classes::clBlack, CV_CLR)   \
  X(TScrollStyle, ScrollBars, ssNone, CV_NT)                     \
  X(bool, UseSystemMenu, true, CV_NT)                            \
  X(bool, LocalizedSystemMenu, false, CV_NT)
  TELEDIT_FIELDS(CV_DECLARE_FIELD)
  classes::TBitmap* Background() const { return background_.get(); }
  void SetBackground(classes::TBitmap* value);

  TNotifyEvent OnChange;
  TNotifyEvent OnSelectionChange;
  TElPasteClipboardEvent OnPasteClipboardText;

 protected:
  WideString Normalized(const WideString& value) const;
  void ReplaceText(const WideString& value, bool byUser);

 private:
  CV_PUBLISHED(p) {
    TCUSTOMELEDIT_FIELDS(CV_PUBLISH_FIELD)
    CV_EV(UseXPThemes).Default(true);
  }
  void LinesChanged(TObject* sender);

  std::unique_ptr<TElEditStrings> lines_;
  std::unique_ptr<classes::TBitmap> background_;
  TElActionList undo_;
  int32_t selStart_ = 0;
  int32_t selLength_ = 0;
  TPoint caret_;
  int32_t topLine_ = 0;
  int32_t leftChar_ = 0;
  bool modified_ = false;
  bool readOnly_ = false;
  int32_t maxLength_ = 0;
  char16_t passwordChar_ = 0;
  TAlignment alignment_ = taLeftJustify;
  bool multiline_ = false;
  bool wordWrap_ = false;
  bool flat_ = false;
  TElEditCharCase charCase_ = eecNormal;
  bool syncing_ = false;
};

// What TElEdit, TElMemo and the pack's other edits publish beside
// TCustomElEdit's own, in the pack's order (Multiline comes separately).
#define CV_ELEDIT_PUBLISHED_HEAD                                             \
  CV_EV(AutoSize).Default(true);                                             \
  CV_PR(Alignment).Default(taLeftJustify);                                   \
  CV_PR(Background);                                                         \
  CV_PR(CharCase).Default(eecNormal);                                        \
  CV_EV(UseBackground).Default(false);                                       \
  CV_EV(RightAlignedText).Default(false);                                    \
  CV_EV(RightAlignedView).Default(false);                                    \
  CV_PR(PasswordChar).Default(char16_t(0));                                  \
  CV_PR(MaxLength).Default(0);                                               \
  CV_EV(Transparent).Default(false);                                         \
  CV_EV(FlatFocusedScrollBars).Default(false);                               \
  CV_PR(ReadOnly).Default(false);                                            \
  CV_EV(WantTabs).Default(false);                                            \
  CV_EV(BorderStyle).Type(BorderStyleTypeInfo()).Default(uint8_t(1));       \
  CV_EV(AutoSelect).Default(false);                                          \
  CV_EV(HideSelection).Default(true);                                        \
  CV_EV(TabSpaces).Default(4);                                               \
  p.Property("Lines", &ThisClass::LinesStrings, &ThisClass::SetLines);      \
  CV_PR(Text);                                                               \
  CV_PR(Flat).Default(false);                                                \
  CV_EV(LineBorderActiveColor).Type(::classes::ColorTypeInfo()).Default(classes::clBlack);   \
  CV_EV(LineBorderInactiveColor).Type(::classes::ColorTypeInfo()).Default(classes::clBlack); \
  CV_PR(MaxUndoLevel).Default(10);                                           \
  CV_PR(WordWrap).Default(false)

#define CV_ELEDIT_PUBLISHED_TAIL                                             \
  CV_EV(ScrollBars).Default(ssNone);                                         \
  CV_EV(UseSystemMenu).Default(true);                                        \
  CV_EV(LocalizedSystemMenu).Default(false);                                 \
  CV_EV(OnChange);                                                           \
  CV_EV(OnSelectionChange);                                                  \
  CV_EV(OnPasteClipboardText);                                               \
  CV_ANCHORS_PR;                                                             \
  CV_COLOR_PR(Color, classes::clWindow);                                     \
  CV_PR(Ctl3D).Default(true);                                                \
  CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));            \
  CV_PR(DragMode).Default(dmManual);                                         \
  CV_PR(Enabled).Default(true);                                              \
  CV_FONT_PR;                                                                \
  CV_PR(ParentColor).Default(false);                                         \
  CV_PR(ParentCtl3D).Default(true);                                          \
  CV_PR(ParentFont).Default(true);                                           \
  CV_PR(ParentShowHint).Default(true);                                       \
  CV_PR(PopupMenu);                                                          \
  CV_PR(ShowHint).Default(false);                                            \
  CV_PR(TabOrder).Default(-1);                                               \
  CV_PR(TabStop).Default(true);                                              \
  CV_PR(Visible).Default(true);                                              \
  CV_EV(OnClick);                                                            \
  CV_EV(OnDblClick);                                                         \
  CV_DRAG_EVENTS;                                                            \
  CV_EV(OnEnter);                                                            \
  CV_EV(OnExit);                                                             \
  CV_KEY_EVENTS;                                                             \
  CV_MOUSE_EVENTS

class TElEdit : public TCustomElEdit {
  CV_CLASS(TElEdit, TCustomElEdit)
 public:
  explicit TElEdit(TComponent* owner) : TCustomElEdit(owner) {}

 private:
  CV_PUBLISHED(p) {
    CV_ELEDIT_PUBLISHED_HEAD;
    CV_PR(Multiline).Default(false);
    CV_ELEDIT_PUBLISHED_TAIL;
  }
};

class TCustomElMemo : public TCustomElEdit {
  CV_CLASS(TCustomElMemo, TCustomElEdit)
 public:
  explicit TCustomElMemo(TComponent* owner);
};

class TElMemo : public TCustomElMemo {
  CV_CLASS(TElMemo, TCustomElMemo)
 public:
  explicit TElMemo(TComponent* owner) : TCustomElMemo(owner) {}

 private:
  CV_PUBLISHED(p) {
    CV_ELEDIT_PUBLISHED_HEAD;
    CV_PR(WordWrap).Default(true);  // a memo wraps
    CV_ELEDIT_PUBLISHED_TAIL;
  }
};

}  // namespace controls
