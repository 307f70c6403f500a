// Check: controls hold their state without any widget, keep parent and
// page lists consistent, publish defaults that match a new object, and
// drive forms' modal results headless.
#include "classes/FormStream.h"
#include "controls/ControlClasses.h"
#include "controls/Dialogs.h"
#include "controls/ElButtons.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ElEdits.h"
#include "controls/ElGroups.h"
#include "controls/ElPgCtl.h"
#include "controls/ElSpin.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/MyTntDialogs.h"
#include "controls/SelectDir.h"
#include "controls/StdCtrls.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace controls;
using classes::TClassInfo;
using rtl::WideString;

// A new object needs no line in a form stream: every published default
// matches what the constructor set, for every class.
TEST(ControlClassesTest, NewObjectsHoldTheirPublishedDefaults) {
  // Each registered class is built with a fresh form as owner. Only properties that have a
  // default, are stored for that object and can be read are checked, so a class may leave a
  // property unstored without failing here.
  for (const TClassInfo* cls : ControlClasses()) {
    SCOPED_TRACE(cls->ClassName());
    TForm owner(nullptr);
    classes::TComponent* obj = cls->Create(&owner);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->ClassName(), cls->ClassName());
    for (const classes::TPropInfo* prop : cls->Props()) {
      if (prop->HasDefault() && prop->IsStored(*obj) && prop->IsReadable()) {
        EXPECT_TRUE(prop->IsDefaultValue(*obj)) << prop->Name() << " = " << prop->GetOrd(*obj);
      }
    }
  }
}

// Registration must come first: GetClass looks names up in what RegisterControlClasses put in.
TEST(ControlClassesTest, FormStreamsFindEveryClassByName) {
  RegisterControlClasses();
  // "telcheckgroup" is written in lower case on purpose: the lookup has to find the class whatever
  // the case of the name.
  for (const char* name : {"TForm", "TElEdit", "TElTabSheet", "telcheckgroup", "TTntSaveDialog", "TPanel"}) {
    const TClassInfo* cls = classes::GetClass(name);
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_TRUE(cls->IsComponentClass());
  }
  // Walks one step up the class chain: the popup button's parent class is reported as
  // TCustomElPopupButton.
  EXPECT_EQ(classes::GetClass("TElPopupButton")->ClassParent()->ClassName(), "TCustomElPopupButton");
}

TEST(ControlClassesTest, PropertiesReachTheObjectsStateByName) {
  TForm owner(nullptr);
  auto* edit = new TElEdit(&owner);
  const TClassInfo& cls = edit->ClassInfo();
  // MaxLength goes in before Text, so the later "abc" is cut to its first 2 characters and Text
  // reads "ab".
  cls.FindProp("MaxLength")->SetOrd(*edit, 2);
  cls.FindProp("Text")->SetWideStr(*edit, u"abc");
  // "width" is lower case: FindProp has to match property names regardless of case.
  cls.FindProp("width")->SetOrd(*edit, 200);
  EXPECT_EQ(edit->Text(), u"ab");
  EXPECT_EQ(edit->Width(), 200);
  // An object property hands back the very object the getter returns, compared here by pointer.
  EXPECT_EQ(cls.FindProp("Lines")->GetObject(*edit), edit->Lines());
  // Property types are known by the names the form stream uses for them, not by the C++ type.
  EXPECT_EQ(cls.FindProp("BorderStyle")->PropType().Name(), "TBorderStyle");
  EXPECT_EQ(cls.FindProp("Color")->PropType().Name(), "TColor");
  EXPECT_EQ(cls.FindProp("OnChange")->PropType().Name(), "TNotifyEvent");
  // The wide dialog's properties hide the 8-bit ones of the same names.
  TTntOpenDialog dialog(nullptr);
  // The wide dialog's FileName is a wide-string property, while looking the same name up on
  // TOpenDialog's class gives the 8-bit kind.
  EXPECT_EQ(dialog.ClassInfo().FindProp("FileName")->Kind(), classes::tkWString);
  EXPECT_EQ(TOpenDialog::StaticClassInfo().FindProp("FileName")->Kind(), classes::tkString);
}

TEST(ControlTreeTest, ParentListsFollowMovesAndFrees) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  auto* a = new TButton(&form);
  auto* b = new TElEdit(&form);
  // The form owns all three controls, but the parent set here decides which control list each one
  // is in.
  panel->SetParent(&form);
  a->SetParent(panel);
  b->SetParent(panel);
  EXPECT_EQ(panel->ControlCount(), 2);
  EXPECT_EQ(a->ParentForm(), &form);
  // Moving b takes it out of the panel's list and puts it in the form's list, which then holds
  // panel and b.
  b->SetParent(&form);
  EXPECT_EQ(panel->ControlCount(), 1);
  EXPECT_EQ(form.ControlCount(), 2);
  // A control may not be its own parent; the attempt throws rtl::Exception.
  EXPECT_THROW(panel->SetParent(panel), rtl::Exception);
  // Freeing a control takes it out of its parent's list at once, so the panel is left with no
  // children.
  delete a;
  EXPECT_EQ(panel->ControlCount(), 0);
  auto* c = new TLabel(&form);
  c->SetParent(panel);
  delete panel;  // orphans c, which the form still owns and frees
  EXPECT_EQ(c->Parent(), nullptr);
  // The freed panel left the form's list too, so only b remains there.
  EXPECT_EQ(form.ControlCount(), 1);
}

TEST(ControlTreeTest, BringToFrontAndSendToBackReorderOnlyTheirOwnParent) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  // Three buttons go into the panel in the order c0, c1, c2, which is the starting order of its
  // list.
  TControl* c[3];
  for (auto*& x : c) {
    x = new TButton(&form);
    x->SetParent(panel);
  }
  auto order = [&] {
    std::vector<TControl*> v;
    for (int i = 0; i < panel->ControlCount(); ++i) v.push_back(panel->Controls(i));
    return v;
  };
  // BringToFront moves a control to the end of its parent's list, so [c0, c1, c2] becomes [c1, c2,
  // c0]. SendToBack then moves c2 to the start, giving [c2, c1, c0].
  c[0]->BringToFront();
  EXPECT_EQ(order(), (std::vector<TControl*>{c[1], c[2], c[0]}));
  c[2]->SendToBack();
  EXPECT_EQ(order(), (std::vector<TControl*>{c[2], c[1], c[0]}));
  // Only the panel's list changed; the form still holds just the panel.
  EXPECT_EQ(form.ControlCount(), 1);
  auto* loose = new TButton(&form);
  loose->BringToFront();  // no parent: nothing to reorder
  EXPECT_EQ(loose->Parent(), nullptr);
}

TEST(ControlTreeTest, OnlyVisibleEnabledControlsOnAFormCanTakeTheFocus) {
  struct Case {
    const char* what;
    bool onForm, panelVisible, panelEnabled, editVisible, editEnabled, canFocus;
  };
  // Each row switches off one condition: only the first row, where everything is on a form, shown
  // and enabled, may focus.
  for (const Case& k : std::vector<Case>{
           {"all shown and enabled", true, true, true, true, true, true},
           {"not on a form", false, true, true, true, true, false},
           {"parent hidden", true, false, true, true, true, false},
           {"parent disabled", true, true, false, true, true, false},
           {"itself hidden", true, true, true, false, true, false},
           {"itself disabled", true, true, true, true, false, false},
       }) {
    SCOPED_TRACE(k.what);
    TForm form(nullptr);
    // The form is made visible so only the panel's and the edit's own flags decide each row.
    form.SetVisible(true);
    // The panel lives on the stack and has no owner, so each round takes it off the form itself
    // before both go out of scope.
    TPanel panel(nullptr);
    auto* edit = new TEdit(&form);
    if (k.onForm) panel.SetParent(&form);
    panel.SetVisible(k.panelVisible);
    panel.SetEnabled(k.panelEnabled);
    edit->SetParent(&panel);
    edit->SetVisible(k.editVisible);
    edit->SetEnabled(k.editEnabled);
    // CanFocus needs the edit and every parent up to a form to be visible and enabled.
    EXPECT_EQ(edit->CanFocus(), k.canFocus);
    if (k.canFocus) {
      EXPECT_NO_THROW(edit->SetFocus());
      EXPECT_FALSE(edit->Focused());  // headless: no window has the focus
    } else {
      // Asking a control that cannot focus for the focus throws EInvalidOperation rather than
      // doing nothing.
      EXPECT_THROW(edit->SetFocus(), EInvalidOperation);
    }
    panel.SetParent(nullptr);
  }
}

// A widget set that only keeps the timers it was asked to run.
class TimerWidgetSet : public TWidgetSet {
 public:
  // Timers by id: each keeps its interval in milliseconds and the tick callback, so a test can
  // read the interval and fire a tick by hand.
  std::map<int, std::pair<uint32_t, std::function<void()>>> timers;
  // Ids start at 1 and grow with each start; a stopped id is never handed out again.
  int last = 0;
  // No peer is made, so controls keep their state with no native widget behind them.
  std::unique_ptr<TControlPeer> CreatePeer(TControl&) override { return nullptr; }
  void RunModal(TCustomForm&) override {}
  void ProcessMessages() override {}
  WideString ClipboardText() override { return {}; }
  void SetClipboardText(const WideString&) override {}
  int StartTimer(uint32_t ms, std::function<void()> tick) override {
    timers[++last] = {ms, std::move(tick)};
    return last;
  }
  // Erasing an id that is not in the map leaves the map as it was.
  void StopTimer(int id) override { timers.erase(id); }
};

TEST(TimerTest, RunsWhileEnabledWithAnIntervalAndStopsWhenFreed) {
  TForm owner(nullptr);
  // Created before any widget set is installed: nothing can run it, so Running stays false.
  auto* headless = new TTimer(&owner);
  EXPECT_FALSE(headless->Running());  // nothing to run it
  TimerWidgetSet widgets;
  // The widget set is installed globally and points at a local, so it is taken off again at the
  // end of the test.
  SetWidgetSet(&widgets);
  auto* timer = new TTimer(&owner);
  int ticks = 0;
  struct Counter {
    int* ticks;
    void Tick(classes::TObject*) { ++*ticks; }
  } counter{&ticks};
  // Assigning a handler to an enabled timer starts it. The one timer that appears runs at the
  // default 1000 ms.
  timer->OnTimer = classes::TNotifyEvent::Bind<&Counter::Tick>(&counter);
  ASSERT_EQ(widgets.timers.size(), 1u);
  EXPECT_EQ(widgets.timers.begin()->second.first, 1000u);
  // Calling the stored callback stands for one tick arriving, and it reaches the bound handler.
  widgets.timers.begin()->second.second();
  EXPECT_EQ(ticks, 1);
  // A new interval stops the running timer and starts another one, so the map still holds a single
  // entry, now at 250 ms.
  timer->SetInterval(250);
  ASSERT_EQ(widgets.timers.size(), 1u);  // restarted, not added
  EXPECT_EQ(widgets.timers.begin()->second.first, 250u);
  timer->SetEnabled(false);
  EXPECT_TRUE(widgets.timers.empty());
  timer->SetEnabled(true);
  // An interval of 0 stops the timer even while it is enabled; a non-zero interval starts it
  // again.
  timer->SetInterval(0);
  EXPECT_FALSE(timer->Running());
  timer->SetInterval(10);
  EXPECT_TRUE(timer->Running());
  // Freeing the timer stops it, so no callback is left pointing at a deleted object.
  delete timer;
  EXPECT_TRUE(widgets.timers.empty());
  SetWidgetSet(nullptr);
}

// ---- forms -------------------------------------------------------------------------

TEST(FormTest, ShowModalHeadlessReturnsWhatTheFormWasGiven) {
  struct Case {
    const char* name;
    TModalResult buttonResult;
    bool click;
    TModalResult expected;
  };
  // A button with no modal result still closes the form as mrCancel, and so does a form that
  // nothing closes.
  const Case cases[] = {
      {"button with mrOk clicked", mrOk, true, mrOk},
      {"button with mrYes clicked", mrYes, true, mrYes},
      {"button without result clicked", mrNone, true, mrCancel},
      {"nothing clicked", mrOk, false, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    // The button belongs to the form, so clicking it sets the form's modal result when the button
    // carries one.
    auto* button = new TElPopupButton(&form);
    button->SetParent(&form);
    button->SetModalResult(c.buttonResult);
    struct Clicker {
      TElPopupButton* button;
      bool click;
      void Show(classes::TObject*) {
        if (click) button->Click();
      }
    } clicker{button, c.click};
    // OnShow runs inside ShowModal, so the click happens while the form is modal.
    form.OnShow = TNotifyEvent::Bind<&Clicker::Show>(&clicker);
    // With no window to wait on, ShowModal returns at once. Afterwards the form is hidden and no
    // longer modal.
    EXPECT_EQ(form.ShowModal(), c.expected);
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.InModal());
  }
}

TEST(FormTest, CloseQueryCanKeepAModalFormOpen) {
  TForm form(nullptr);
  struct Guard {
    int asked = 0;
    // The first question is refused (asked becomes 1, and 1 > 1 is false); every later one is
    // allowed.
    void Query(classes::TObject*, bool& canClose) { canClose = ++asked > 1; }
  } guard;
  form.OnCloseQuery = TCloseQueryEvent::Bind<&Guard::Query>(&guard);
  form.SetVisible(true);
  // Setting a modal result asks OnCloseQuery. On refusal the result goes back to mrNone and the
  // form is not finished.
  form.SetModalResult(mrOk);
  EXPECT_FALSE(form.ModalFinished());
  EXPECT_EQ(form.ModalResult(), mrNone);
  // The second request is allowed, so the form is finished.
  form.SetModalResult(mrOk);
  EXPECT_TRUE(form.ModalFinished());
}

// ---- edits -------------------------------------------------------------------------

TEST(ElEditTest, TextAndLinesStayInStep) {
  TElMemo memo(nullptr);
  int changes = 0;
  struct Counter {
    int* n;
    void Changed(classes::TObject*) { ++*n; }
  } counter{&changes};
  memo.OnChange = TNotifyEvent::Bind<&Counter::Changed>(&counter);
  // Mixed line breaks split into 3 lines, and Text keeps the exact string it was given until the
  // lines change.
  memo.SetText(u"one\r\ntwo\nthree");
  EXPECT_EQ(memo.Lines()->Count(), 3);
  EXPECT_EQ(memo.Lines()->Strings(2), u"three");
  EXPECT_EQ(memo.Text(), u"one\r\ntwo\nthree");
  // Adding a line rebuilds Text with "\r\n" between every line. The count is 2: one change for
  // SetText and one for Add.
  memo.Lines()->Add(u"four");
  EXPECT_EQ(memo.Text(), u"one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(changes, 2);
  // Undo brings back the text exactly as it was before Add, with its original line breaks.
  memo.Undo();
  EXPECT_EQ(memo.Text(), u"one\r\ntwo\nthree");
  // Changing the case converts the text already held, not only later typing.
  memo.SetCharCase(eecUpperCase);
  EXPECT_EQ(memo.Lines()->Strings(0), u"ONE");
}

TEST(ElEditTest, TheUndoListKeepsTheNewestRecordsAndHandsOnePopped) {
  TElActionList list;
  // With room for 3, inserting "a" to "e" keeps c, d and e, and e is on top.
  list.SetMaxUndo(3);
  for (char16_t c : std::u16string(u"abcde")) list.AddAction(atInsert, {0, 0}, {1, 0}, WideString(1, c));
  EXPECT_EQ(list.PeekItem()->CString, u"e");
  // Lowering the limit to 2 drops c, the oldest, and keeps d and e.
  list.SetMaxUndo(2);  // the oldest go first
  // PopItem hands the record and its ownership to the caller; PushItem takes it back, hence
  // release().
  std::unique_ptr<TElAction> popped(list.PopItem());
  ASSERT_TRUE(popped);
  EXPECT_EQ(popped->CString, u"e");
  EXPECT_EQ(list.PeekItem()->CString, u"d");
  list.PushItem(popped.release());
  EXPECT_EQ(list.PeekItem()->CString, u"e");
  // While locked, both AddAction and PushItem leave the list as it was; the pushed record is
  // deleted rather than leaked.
  list.Lock();
  list.AddAction(atInsert, {0, 0}, {1, 0}, u"locked");
  list.PushItem(new TElAction());  // taken and dropped while locked
  list.UnLock();
  // After unlocking, e then d come off, leaving nothing to undo; popping from the empty list gives
  // nullptr.
  std::unique_ptr<TElAction> newest(list.PopItem());
  EXPECT_EQ(newest->CString, u"e");
  std::unique_ptr<TElAction> last(list.PopItem());
  EXPECT_EQ(last->CString, u"d");
  EXPECT_FALSE(list.CanUndo());
  EXPECT_EQ(list.PopItem(), nullptr);
}

TEST(ElEditTest, CaretAndCharacterPositionsMapBothWays) {
  TElMemo memo(nullptr);
  // Character positions count "\r\n" as two characters, so "ab\r\n" ends at 4, "cde\r\n" at 9, the
  // empty line at 11, and "f" ends at 12.
  memo.SetText(u"ab\r\ncde\r\n\r\nf");
  struct Case {
    int32_t charNum;
    TPoint caret;
  };
  const Case cases[] = {{0, {0, 0}}, {2, {2, 0}}, {4, {0, 1}}, {7, {3, 1}}, {9, {0, 2}}, {11, {0, 3}}, {12, {1, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charNum);
    TPoint p = memo.CaretFromChar(c.charNum);
    EXPECT_EQ(p, c.caret);
    EXPECT_EQ(memo.CharFromCaret(p.X, p.Y), c.charNum);
  }
  // A position past the end maps to the end of the text, (1, 3).
  EXPECT_EQ(memo.CaretFromChar(99), (TPoint{1, 3}));
}

TEST(ElEditTest, SelectionAndClipboard) {
  TElEdit edit(nullptr);
  edit.SetText(u"hello world");
  edit.SetSelStart(6);
  edit.SetSelLength(5);
  EXPECT_EQ(edit.SelText(), u"world");
  // Cutting removes the selected "world" and puts it on the clipboard, which ClipboardText then
  // returns.
  edit.CutToClipboard();
  EXPECT_EQ(edit.Text(), u"hello ");
  EXPECT_EQ(ClipboardText(), u"world");
  edit.SetSelStart(0);
  // With the caret at 0 and no selection, pasting inserts in front of the text.
  edit.PasteFromClipboard();
  EXPECT_EQ(edit.Text(), u"worldhello ");
  EXPECT_EQ(edit.GetNextWord(0), 11);  // "worldhello" is one word, then the blank
  // Asking from 12, past the 11 characters, gives the text length 11; going back from 11 reaches
  // the word start 0.
  EXPECT_EQ(edit.GetNextWord(12), 11);
  EXPECT_EQ(edit.GetPrevWord(11), 0);
  edit.SetReadOnly(true);
  // UserSetText stands for typing and is refused on a read-only edit, while SetText earlier was
  // not.
  edit.UserSetText(u"typed");
  EXPECT_EQ(edit.Text(), u"worldhello ");
}

TEST(ElSpinTest, ValueStaysInItsLimitsAndShowsAsText) {
  TElSpinEdit spin(nullptr);
  spin.SetMaxValue(10);
  spin.SetMinValue(-2);
  // 42 is above MaxValue, so the value is clamped to 10 and the text shows "10".
  spin.SetValue(42);
  EXPECT_EQ(spin.Value(), 10);
  EXPECT_EQ(spin.Text(), u"10");
  spin.SetIncrement(5);
  // DownClick subtracts the increment: 10 - 5 = 5.
  spin.DownClick();
  EXPECT_EQ(spin.Value(), 5);
  spin.UserSetText(u"7");
  EXPECT_EQ(spin.Value(), 7);
  // "x" is not a number, so ValueFromText keeps the last value 7 and writes "7" back into the
  // text.
  spin.UserSetText(u"x");
  spin.ValueFromText();
  EXPECT_EQ(spin.Text(), u"7");

  TElFloatSpinEdit f(nullptr);
  f.SetDigits(3);
  // The text is rounded to 3 digits, "1.235", but the value keeps full precision, so UpClick gives
  // 1.23456 + 1 = 2.23456.
  f.SetValue(1.23456);
  EXPECT_EQ(f.Text(), u"1.235");
  f.UpClick();
  EXPECT_DOUBLE_EQ(f.Value(), 2.23456);
}

// ---- choices -----------------------------------------------------------------------

TEST(ChoiceTest, CheckBoxStatesFollowAllowGrayed) {
  struct Case {
    bool allowGrayed;
    std::vector<TCheckBoxState> afterToggles;
  };
  // Without AllowGrayed a toggle flips between checked and unchecked. With it the cycle is
  // unchecked, checked, grayed, unchecked, for both classes alike.
  const Case cases[] = {
      {false, {cbChecked, cbUnchecked, cbChecked}},
      {true, {cbChecked, cbGrayed, cbUnchecked}},
  };
  for (const Case& c : cases) {
    TElCheckBox box(nullptr);
    TCheckBox std(nullptr);
    box.SetAllowGrayed(c.allowGrayed);
    std.SetAllowGrayed(c.allowGrayed);
    for (TCheckBoxState expected : c.afterToggles) {
      box.Toggle();
      std.Toggle();
      EXPECT_EQ(box.State(), expected);
      EXPECT_EQ(std.State(), expected);
    }
  }
  TElCheckBox box(nullptr);
  box.SetState(cbGrayed);  // refused without AllowGrayed
  EXPECT_EQ(box.State(), cbUnchecked);
}

// Each class's radio buttons turn off only their own kind under one parent:
// the class library's and the pack's each keep one of their own checked.
TEST(ChoiceTest, RadioButtonsAreExclusiveAmongTheirOwnClassUnderOneParent) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  auto* elA = new TElRadioButton(&form);
  auto* elB = new TElRadioButton(&form);
  auto* stdA = new TRadioButton(&form);
  auto* stdB = new TRadioButton(&form);
  auto* elsewhere = new TElRadioButton(&form);
  // Four buttons share the panel, while elsewhere sits directly on the form and is checked first.
  for (TControl* r : std::initializer_list<TControl*>{elA, elB, stdA, stdB}) r->SetParent(panel);
  elsewhere->SetParent(&form);
  elsewhere->SetChecked(true);

  elA->SetChecked(true);
  stdA->SetChecked(true);
  EXPECT_TRUE(elA->Checked());
  EXPECT_TRUE(stdA->Checked());
  // Checking elB clears elA, the same class under the same parent, but leaves stdA, which is of
  // the other class.
  elB->SetChecked(true);
  EXPECT_FALSE(elA->Checked());
  EXPECT_TRUE(stdA->Checked());
  stdB->SetChecked(true);
  EXPECT_FALSE(stdA->Checked());
  EXPECT_TRUE(elB->Checked());
  // elsewhere has another parent, so no check under the panel ever cleared it.
  EXPECT_TRUE(elsewhere->Checked());
}

TEST(ChoiceTest, ComboItemIndexAndText) {
  TElComboBox combo(nullptr);
  combo.Items()->Add(u"red");
  combo.Items()->Add(u"green");
  combo.SetItemIndex(1);
  EXPECT_EQ(combo.Text(), u"green");
  // Setting text that matches an item selects it; text matching none gives index -1.
  combo.SetText(u"red");
  EXPECT_EQ(combo.ItemIndex(), 0);
  combo.SetText(u"blue");
  EXPECT_EQ(combo.ItemIndex(), -1);
  // Only 2 items exist, so index 2 throws rtl::EListError.
  EXPECT_THROW(combo.SetItemIndex(2), rtl::EListError);
  // In csDropDownList style, text that is not an item is refused, and the text stays "blue".
  combo.SetStyle(csDropDownList);
  combo.SetText(u"nothing listed");
  EXPECT_EQ(combo.Text(), u"blue");
  combo.Items()->Clear();
  EXPECT_EQ(combo.ItemIndex(), -1);

  TComboBox std(nullptr);
  // The standard combo's items take narrow strings, while Text reads back wide.
  std.Items()->Add("a");
  std.SetItemIndex(0);
  EXPECT_EQ(std.Text(), u"a");
}

TEST(ChoiceTest, ComboHistoryKeepsTheLatestTextsFirst) {
  TElComboBox combo(nullptr);
  combo.AutoHistory = true;
  combo.AutoHistoryLimit = 2;
  // The history runs a, then b a, then a b (the repeated "a" moves to the front and is not added
  // twice), then c a b, and the limit of 2 cuts it to c a.
  for (const char16_t* t : {u"a", u"b", u"a", u"c"}) {
    combo.SetText(t);
    combo.AutoHistoryUpdate();
  }
  ASSERT_EQ(combo.Items()->Count(), 2);
  EXPECT_EQ(combo.Items()->Strings(0), u"c");
  EXPECT_EQ(combo.Items()->Strings(1), u"a");
}

TEST(ChoiceTest, GroupsKeepOneStatePerItem) {
  TElCheckGroup checks(nullptr);
  checks.Items()->Add(u"x");
  checks.Items()->Add(u"y");
  checks.SetChecked(1, true);
  EXPECT_FALSE(checks.Checked(0));
  EXPECT_TRUE(checks.Checked(1));
  // With 2 items, index 2 throws rtl::EListError.
  EXPECT_THROW(checks.SetChecked(2, true), rtl::EListError);
  // The group refuses grayed here, so item 0 stays unchecked.
  checks.SetState(0, cbGrayed);
  EXPECT_EQ(checks.State(0), cbUnchecked);

  TElRadioGroup radios(nullptr);
  radios.Items()->Add(u"x");
  radios.SetItemIndex(0);
  EXPECT_EQ(radios.ItemIndex(), 0);
  // Clearing the items resets the selection to -1, and index 0 on the empty list throws.
  radios.Items()->Clear();
  EXPECT_EQ(radios.ItemIndex(), -1);
  EXPECT_THROW(radios.SetItemIndex(0), rtl::EListError);
}

TEST(ButtonTest, SwitchesAndGroupsOfPopupButtons) {
  TForm form(nullptr);
  auto* a = new TElPopupButton(&form);
  auto* b = new TElPopupButton(&form);
  a->SetParent(&form);
  b->SetParent(&form);
  // Sharing a non-zero GroupIndex makes the two buttons exclusive: clicking one releases the
  // other.
  a->GroupIndex = b->GroupIndex = 1;
  a->Click();
  EXPECT_TRUE(a->Down());
  b->Click();
  EXPECT_FALSE(a->Down());
  EXPECT_TRUE(b->Down());
  b->SetDown(false);  // the last down button of a group stays down
  EXPECT_TRUE(b->Down());
  b->AllowAllUp = true;
  b->SetDown(false);
  EXPECT_FALSE(b->Down());
  // s keeps the default group. As a switch, each click flips Down, so two clicks leave it up.
  auto* s = new TElPopupButton(&form);
  s->IsSwitch = true;
  s->Click();
  s->Click();
  EXPECT_FALSE(s->Down());
}

// ---- pages -------------------------------------------------------------------------

TEST(PageControlTest, SheetsJoinByParentOrPageControl) {
  TForm form(nullptr);
  auto* pages = new TElPageControl(&form);
  pages->SetParent(&form);
  auto* one = new TElTabSheet(&form);
  one->SetParent(pages);  // as the form stream puts it
  auto* two = new TElTabSheet(&form);
  // Joining by SetPageControl also makes the page control the sheet's parent, as checked below.
  two->SetPageControl(pages);
  auto* three = pages->NewPage();
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(two->Parent(), pages);
  // The first sheet to join becomes the active page.
  EXPECT_EQ(pages->ActivePage(), one);
  EXPECT_EQ(three->PageIndex(), 2);

  // TabIndex counts visible tabs only, so with two hidden, three sits at tab 1 though its
  // PageIndex is 2.
  two->SetTabVisible(false);
  EXPECT_EQ(three->TabIndex(), 1);
  // With the third argument true the hidden two is skipped. Going backward from one wraps round to
  // three, and with the third argument false the next page is two.
  EXPECT_EQ(pages->FindNextPage(one, true, true, true), three);
  EXPECT_EQ(pages->FindNextPage(one, false, true, true), three);  // wraps
  EXPECT_EQ(pages->FindNextPage(one, true, false, true), two);
  // Moving on from one skips the hidden two and activates three.
  pages->SelectNextPage(true);
  EXPECT_EQ(pages->ActivePage(), three);

  three->SetPageIndex(0);
  EXPECT_EQ(pages->Pages(0), three);
  // Freeing the active page takes it out of the list, and another page becomes active rather than
  // none.
  delete three;
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_NE(pages->ActivePage(), nullptr);
  TElTabSheet foreign(nullptr);
  // A sheet that is not one of the control's pages is not accepted as the active page.
  pages->SetActivePage(&foreign);
  EXPECT_NE(pages->ActivePage(), &foreign);
  // Only 2 pages remain, so index 5 throws rtl::EListError.
  EXPECT_THROW(pages->Pages(5), rtl::EListError);
}

// A designed form keeps its nesting through the form stream: controls are
// written inside their parents and read back into them.
TEST(ControlTreeTest, NestedControlsCrossTheFormStream) {
  RegisterControlClasses();
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetName(u"pnlOuter");
  panel->SetParent(&form);
  auto* group = new TElGroupBox(&form);
  group->SetName(u"grpInner");
  group->SetParent(panel);
  auto* edit = new TElEdit(&form);
  edit->SetName(u"edtName");
  edit->SetParent(group);
  edit->SetText(u"value");
  edit->SetBounds(8, 16, 120, 21);

  // Every control is owned by the form, but the stream has to write each one inside its parent for
  // the nesting to come back.
  std::string bytes = classes::WriteComponentRes("eee", form);
  TForm back(nullptr);
  classes::ReadComponentRes(bytes, back);

  auto* panel2 = dynamic_cast<TPanel*>(back.FindComponent(u"pnlOuter"));
  auto* group2 = dynamic_cast<TElGroupBox*>(back.FindComponent(u"grpInner"));
  auto* edit2 = dynamic_cast<TElEdit*>(back.FindComponent(u"edtName"));
  ASSERT_NE(panel2, nullptr);
  ASSERT_NE(group2, nullptr);
  ASSERT_NE(edit2, nullptr);
  EXPECT_EQ(panel2->Parent(), &back);
  EXPECT_EQ(group2->Parent(), panel2);
  EXPECT_EQ(edit2->Parent(), group2);
  EXPECT_EQ(edit2->Text(), u"value");
  EXPECT_EQ(edit2->Left(), 8);
  EXPECT_EQ(edit2->Width(), 120);
  // The same tree writes the same bytes again.
  EXPECT_EQ(classes::WriteComponentRes("eee", back), bytes);
}

namespace {

// Pairs a property name with a form value to build a record by hand.
classes::TFormProperty Prop(const char* name, classes::TFormValue value) { return {name, std::move(value)}; }
classes::TFormProperty IntProp(const char* name, int64_t v) { return Prop(name, classes::TFormValue::Integer(v)); }

// Builds one component record with its class, name, properties and nested child records, in the
// same form the stream reader takes.
classes::TFormComponent Record(const char* cls, const char* name, std::vector<classes::TFormProperty> props,
                               std::vector<classes::TFormComponent> children = {}) {
  classes::TFormComponent c;
  c.ClassName = cls;
  c.Name = name;
  c.Props = std::move(props);
  c.Children = std::move(children);
  return c;
}

}  // namespace

// A form as the product's designer stores it, with Anchors on a button and
// an edit (and a property of the edit that is not modelled here): the
// anchors are read, the bytes come back as they were, and the controls
// follow the form when it is resized.
TEST(ControlTreeTest, AnchorsFromADesignedFormAreReadKeptAndLaidOut) {
  using classes::TFormValue;
  RegisterControlClasses();
  classes::TFormResource designed;
  designed.Name = "EEE";
  // The form is 400 wide, with a bottom panel holding an OK button anchored top-right, and an edit
  // anchored left, top and right that also carries BorderSides.
  designed.Root = Record(
      "TForm", "frmTest",
      {IntProp("Left", 0), IntProp("Top", 0), IntProp("Width", 400), IntProp("Height", 300)},
      {Record("TPanel", "pnlBottom",
              {IntProp("Left", 0), IntProp("Top", 250), IntProp("Width", 400), IntProp("Height", 50),
               Prop("Align", TFormValue::Ident("alBottom")), Prop("BevelOuter", TFormValue::Ident("bvNone")),
               IntProp("TabOrder", 0)},
              {Record("TButton", "btOk",
                      {IntProp("Left", 300), IntProp("Top", 10), IntProp("Width", 75), IntProp("Height", 25),
                       Prop("Anchors", TFormValue::Set({"akTop", "akRight"})),
                       Prop("Caption", TFormValue::String("OK")), IntProp("TabOrder", 0)})}),
       Record("TElEdit", "edPath",
              {IntProp("Left", 8), IntProp("Top", 8), IntProp("Width", 384), IntProp("Height", 21),
               Prop("BorderSides", TFormValue::Set({"ebsLeft", "ebsTop"})),
               Prop("Anchors", TFormValue::Set({"akLeft", "akTop", "akRight"})), IntProp("TabOrder", 1)})});
  // The record tree is written straight to bytes, without any control being built, as a designer's
  // file would be.
  std::string bytes = classes::WriteFormResource(designed);

  TForm form(nullptr);
  classes::ReadComponentRes(bytes, form);
  auto* ok = dynamic_cast<TButton*>(form.FindComponent(u"btOk"));
  auto* path = dynamic_cast<TElEdit*>(form.FindComponent(u"edPath"));
  ASSERT_TRUE(ok && path);
  EXPECT_EQ(ok->Anchors(), (TAnchors{akTop, akRight}));
  EXPECT_EQ(path->Anchors(), (TAnchors{akLeft, akTop, akRight}));
  // Writing the read form gives back the same bytes, so BorderSides and property order survive the
  // round trip.
  EXPECT_EQ(classes::WriteComponentRes("eee", form), bytes);

  // The form grows by 200: the button's left goes from 300 to 500 and the edit's width from 384 to
  // 584.
  form.SetWidth(600);
  EXPECT_EQ(ok->Left(), 500);
  EXPECT_EQ(path->Width(), 584);
}

// Anchors are written where each class publishes them (after the bounds,
// before the class's next property) and only when they are not the default.
TEST(ControlTreeTest, AnchorsAreWrittenInTheirPlaceWhenNotTheDefault) {
  struct Case {
    std::function<TControl*()> make;
    // The properties each class publishes right after Anchors differ, so each row names the one
    // expected next.
    const char* next;  // the property written right after Anchors
  };
  const Case cases[] = {
      {[] { return new TButton(nullptr); }, "Caption"},
      {[] { return new TLabel(nullptr); }, "Caption"},
      {[] { return new TPanel(nullptr); }, "BevelOuter"},
      {[] { return new TElEdit(nullptr); }, "Color"},
      {[] { return new TElComboBox(nullptr); }, "Color"},
      {[] { return new TElCheckBox(nullptr); }, "Color"},
      {[] { return new TElGraphicButton(nullptr); }, "Caption"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TControl> control(c.make());
    SCOPED_TRACE(control->ClassName());
    // Caption, colour and the panel's bevel are set away from their defaults so that the property
    // after Anchors is actually written.
    control->SetCaption(u"x");
    control->SetColor(classes::clRed);
    if (auto* panel = dynamic_cast<TPanel*>(control.get())) panel->SetBevelOuter(bvLowered);
    auto names = [&] {
      std::vector<std::string> out;
      for (const auto& p : classes::WriteComponent(*control).Props) out.push_back(p.Name);
      return out;
    };
    std::vector<std::string> plain = names();
    // Left at the default, Anchors is not written at all.
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "Anchors"), plain.end());
    control->SetAnchors({akRight, akBottom});
    std::vector<std::string> anchored = names();
    auto at = std::find(anchored.begin(), anchored.end(), "Anchors");
    ASSERT_NE(at, anchored.end());
    ASSERT_NE(at + 1, anchored.end());
    EXPECT_EQ(*(at + 1), c.next);

    // The record is read into a fresh object of the same class to show the anchors come back.
    classes::TFormComponent record = classes::WriteComponent(*control);
    std::unique_ptr<TControl> back(c.make());
    classes::ReadComponent(record, *back);
    EXPECT_EQ(back->Anchors(), (TAnchors{akRight, akBottom}));
  }
}

// A font set on a control is its own (ParentFont goes off) and is the one
// stored; controls that take their parent's font follow the parent's, and
// only a control's own font is written. A form stream that holds a font
// without ParentFont (as written before) gives the control that font.
TEST(ControlFontTest, OwnFontsAreKeptAndStoredParentFontsFollow) {
  RegisterControlClasses();
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetName(u"pnl");
  panel->SetParent(&form);
  auto* inherits = new TElLabel(&form);
  inherits->SetName(u"lbInherits");
  inherits->SetParent(panel);
  auto* own = new TElLabel(&form);
  own->SetName(u"lbOwn");
  own->SetParent(panel);
  // Setting the size makes the font the label's own: ParentFont goes off, and size 16 gives Height
  // -21.
  own->Font()->SetSize(16);
  EXPECT_FALSE(own->ParentFont());
  EXPECT_EQ(own->Font()->Height(), -21);
  EXPECT_TRUE(inherits->ParentFont());

  // A change to the form's font reaches the inheriting label through the panel; the label with its
  // own font keeps "MS Sans Serif".
  form.Font()->SetName("Arial");
  EXPECT_EQ(inherits->Font()->Name(), "Arial");
  EXPECT_TRUE(inherits->ParentFont());
  EXPECT_EQ(own->Font()->Name(), "MS Sans Serif");

  // The written bytes are read back as a record tree, so the property names each label stored can
  // be inspected.
  const classes::TFormResource res = classes::ReadFormResource(classes::WriteComponentRes("eee", form));
  auto propsOf = [&](const std::string& name) {
    std::vector<std::string> names;
    // Root.Children[0] is the panel, the form's only child, and its children are the two labels.
    for (const auto& c : res.Root.Children[0].Children)
      if (c.Name == name)
        for (const auto& p : c.Props) names.push_back(p.Name);
    return names;
  };
  auto has = [](const std::vector<std::string>& v, const char* n) { return std::find(v.begin(), v.end(), n) != v.end(); };
  EXPECT_TRUE(has(propsOf("lbOwn"), "Font.Height"));
  EXPECT_TRUE(has(propsOf("lbOwn"), "ParentFont"));
  EXPECT_FALSE(has(propsOf("lbInherits"), "Font.Height"));

  // Written by a designer that kept ParentFont on beside a changed font.
  TForm back(nullptr);
  // A copy of the tree with every ParentFont line removed, as a stream that stored only the font
  // would look.
  classes::TFormComponent old = res.Root;
  for (auto& c : old.Children[0].Children) {
    std::erase_if(c.Props, [](const classes::TFormProperty& p) { return p.Name == "ParentFont"; });
  }
  classes::ReadComponentRes(classes::WriteFormResource({"EEE", 0x1030, old}), back);
  auto* own2 = dynamic_cast<TElLabel*>(back.FindComponent(u"lbOwn"));
  ASSERT_NE(own2, nullptr);
  // The stored font is applied, and the label does not follow its parent's font.
  EXPECT_EQ(own2->Font()->Height(), -21);
  EXPECT_FALSE(own2->ParentFont());
}

// An AutoSize label measures its caption (here by the headless estimate),
// keeps its right edge when right-aligned, and keeps its size with
// AutoSize off or words wrapped.
TEST(LabelTest, AutoSizeFollowsCaptionAndFont) {
  struct Case {
    bool autoSize;
    bool wordWrap;
    TAlignment alignment;
    int width;  // expected
    int left;
  };
  // 10 characters at 6 pixels each (Height -11): 60.
  const Case cases[] = {
      {true, false, taLeftJustify, 60, 100},
      {true, false, taRightJustify, 60, 105},
      {false, false, taLeftJustify, 65, 100},
      {true, true, taLeftJustify, 65, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TForm form(nullptr);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    // AutoSize goes off before the bounds, so the 65-pixel width holds until the case's own flags
    // are applied.
    label->SetAutoSize(false);
    label->SetBounds(100, 10, 65, 13);
    label->SetWordWrap(c.wordWrap);
    label->SetAlignment(c.alignment);
    // Right-justified, the right edge at 165 stays put: 165 - 60 = 105 for the new left.
    label->SetAutoSize(c.autoSize);
    label->SetCaption(u"Your name:");
    EXPECT_EQ(label->Width(), c.width);
    EXPECT_EQ(label->Left(), c.left);
  }
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  // The "&" marks an accelerator and is not measured: 4 characters at 6 pixels give width 24.
  label->SetCaption(u"&Name");
  EXPECT_EQ(label->Width(), 24);
  EXPECT_EQ(label->Height(), 13);
  // A taller font measures again: width 44 and height 25.
  label->Font()->SetHeight(-21);
  EXPECT_EQ(label->Width(), 44);
  EXPECT_EQ(label->Height(), 25);
}

// Sheets take the page control's display area, whatever their own bounds
// say, and follow its size and tab position.
TEST(PageControlTest, SheetsFillTheDisplayArea) {
  TForm form(nullptr);
  auto* pages = new TElPageControl(&form);
  pages->SetParent(&form);
  pages->SetBounds(8, 8, 300, 200);
  auto* sheet = new TElTabSheet(&form);
  sheet->SetPageControl(pages);
  auto bounds = [&] { return std::vector<int>{sheet->Left(), sheet->Top(), sheet->Width(), sheet->Height()}; };
  // The display area is read once; the sheet must match it whatever bounds it is given.
  const classes::TRect r = pages->DisplayRect();
  EXPECT_EQ(bounds(), (std::vector<int>{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top}));
  // Tabs on top make the top margin larger than the side margin, and the sides share the same
  // margin r.Left.
  EXPECT_GT(r.Top, r.Left);
  EXPECT_EQ(r.Right - r.Left, 300 - 2 * r.Left);
  // Bounds set by hand on a sheet are overridden by the display area.
  sheet->SetBounds(0, 0, 200, 150);
  EXPECT_EQ(bounds(), (std::vector<int>{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top}));
  pages->SetWidth(400);
  EXPECT_EQ(sheet->Width(), 400 - 2 * r.Left);
  // With the tabs at the bottom, the top margin shrinks to the side margin r.Left.
  pages->SetTabPosition(etpBottom);
  EXPECT_EQ(sheet->Top(), r.Left);
  // Without tabs, the sheet loses only r.Left at the top and at the bottom: 200 - 2 * r.Left.
  pages->SetShowTabs(false);
  EXPECT_EQ(sheet->Height(), 200 - 2 * r.Left);
}

// TabOrder is the place among the parent's windowed children: new ones
// come last, a change moves one and closes up the others (kept within the
// list), a freed one leaves, and stored values are put in place on loading.
TEST(ControlTreeTest, TabOrderIsThePlaceInTheParentsTabList) {
  RegisterControlClasses();
  TForm form(nullptr);
  std::vector<TElEdit*> edits;
  for (const char16_t* name : {u"e0", u"e1", u"e2", u"e3"}) {
    auto* e = new TElEdit(&form);
    e->SetName(name);
    e->SetParent(&form);
    edits.push_back(e);
  }
  // A label is not windowed and takes no place, so the edits keep orders 0 to 3.
  auto* label = new TLabel(&form);
  label->SetParent(&form);  // not windowed: no place
  auto orders = [&] {
    std::vector<int> v;
    for (TElEdit* e : edits) v.push_back(e->TabOrder());
    return v;
  };
  EXPECT_EQ(orders(), (std::vector<int>{0, 1, 2, 3}));
  // Moving e3 to 0 pushes the others one place up: [1, 2, 3, 0].
  edits[3]->SetTabOrder(0);
  EXPECT_EQ(orders(), (std::vector<int>{1, 2, 3, 0}));
  // 99 is clamped to the last place 3. e0 moves there from 1, and e1 and e2 close up: [3, 1, 2,
  // 0].
  edits[0]->SetTabOrder(99);
  EXPECT_EQ(orders(), (std::vector<int>{3, 1, 2, 0}));
  // -5 is clamped to 0. e1 moves there from 1, and e3 moves from 0 to 1: [3, 0, 2, 1].
  edits[1]->SetTabOrder(-5);
  EXPECT_EQ(orders(), (std::vector<int>{3, 0, 2, 1}));

  // The stored TabOrder values are put back in place on loading, whatever order the edits are read
  // in.
  const std::string bytes = classes::WriteComponentRes("eee", form);
  TForm back(nullptr);
  classes::ReadComponentRes(bytes, back);
  std::vector<int> read;
  for (const char16_t* name : {u"e0", u"e1", u"e2", u"e3"})
    read.push_back(dynamic_cast<TElEdit*>(back.FindComponent(name))->TabOrder());
  EXPECT_EQ(read, (std::vector<int>{3, 0, 2, 1}));

  // Freeing e1, at place 0, closes up the rest: e0 goes from 3 to 2, e2 from 2 to 1, and e3 from 1
  // to 0.
  delete edits[1];
  edits.erase(edits.begin() + 1);
  EXPECT_EQ(orders(), (std::vector<int>{2, 1, 0}));
}
