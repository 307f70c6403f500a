// Check: components free what they own in reverse order, leave their owner when freed, tell other components so references are cleared, keep names valid and unique per owner with the Delphi texts, move between owners safely, and TPersistent assigns or refuses with the Delphi text.
#include "classes/Classes.h"

#include "ErrorText.h"
#include "SampleClasses.h"
#include "classes/ClassesErrors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace classes;
using namespace sample;

namespace {

using Log = std::vector<std::string>;

// A control that logs, named, owned by `owner`.
TSampleControl* Logged(TComponent* owner, const char16_t* name) {
  // The returned pointer stays owned by owner, which frees it; logging starts only after the name
  // is set.
  auto* c = new TSampleControl(owner);
  c->SetName(name);
  c->SetLogging(true);
  return c;
}

class ComponentTest : public ::testing::Test {
 protected:
  // EventLog is shared by every test, so it is emptied on both sides of each one.
  void SetUp() override { EventLog().clear(); }
  void TearDown() override { EventLog().clear(); }
};

}  // namespace

// ---- ownership --------------------------------------------------------------------------

TEST_F(ComponentTest, OwnerFreesItsComponentsLastInsertedFirstAndMarksThemDestroyingBeforehand) {
  auto* form = new TSampleControl(nullptr);
  form->SetName(u"Form");
  TSampleControl* a = Logged(form, u"A");
  Logged(form, u"B");
  Logged(a, u"A1");  // owned by A, freed with it
  Logged(form, u"C");
  // Logging for the form is switched on and the log emptied only now, so just the deletion's
  // events are compared.
  form->SetLogging(true);
  EventLog().clear();

  // A1 belongs to A, so it goes while A is freed, after A's own line.
  delete form;
  // The form's own destructor body runs first, then its components go, last
  // first, each already marked as being destroyed; no notifications fly
  // between components that all go together.
  EXPECT_EQ(EventLog(), (Log{"free Form", "free C (destroying)", "free B (destroying)", "free A (destroying)",
                             "free A1 (destroying)"}));
}

TEST_F(ComponentTest, FreedComponentLeavesItsOwnerAndSiblingsDropTheirReferences) {
  // On the stack: its destructor frees a and c at the end of the test.
  TComponent form(nullptr);
  TSampleControl* a = Logged(&form, u"A");
  TSampleControl* b = Logged(&form, u"B");
  TSampleControl* c = Logged(&form, u"C");
  // Both a and c refer to b, so freeing b must reach each of them.
  a->SetBuddy(b);
  c->SetBuddy(b);
  EventLog().clear();

  // Deleting an owned component directly takes it out of the owner's list, so c moves from index 2
  // to 1.
  delete b;
  EXPECT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(form.Components(0), a);
  EXPECT_EQ(form.Components(1), c);
  EXPECT_EQ(form.FindComponent(u"B"), nullptr);
  EXPECT_EQ(a->Buddy(), nullptr);
  EXPECT_EQ(c->Buddy(), nullptr);
  // The owner tells every component it holds, last first.
  EXPECT_EQ(EventLog(), (Log{"free B", "C remove B", "A remove B"}));
}

TEST_F(ComponentTest, FreeNotificationClearsReferencesAcrossOwnersInBothDirections) {
  TComponent form1(nullptr);
  // Held by unique_ptr so the second form can be freed partway through, with reset.
  auto form2 = std::make_unique<TComponent>(nullptr);
  TSampleControl* edit = Logged(&form1, u"Edit");
  TSampleControl* label = Logged(form2.get(), u"Label");
  edit->SetBuddy(label);
  label->SetBuddy(edit);
  EventLog().clear();

  delete edit;  // the label, elsewhere, hears of it
  EXPECT_EQ(label->Buddy(), nullptr);
  EXPECT_EQ(EventLog(), (Log{"free Edit", "Label remove Edit"}));

  // The link went with the edit: freeing the label's form now must not
  // reach the freed edit (it would log or crash).
  EventLog().clear();
  // Only the label's own free is logged; no notification goes to the deleted edit.
  form2.reset();
  EXPECT_EQ(EventLog(), (Log{"free Label (destroying)"}));
}

TEST_F(ComponentTest, RemovedFreeNotificationIsNotCalled) {
  TComponent form1(nullptr), form2(nullptr);
  TSampleControl* edit = Logged(&form1, u"Edit");
  TSampleControl* other = Logged(&form2, u"Other");
  TSampleControl* label = Logged(&form2, u"Label");
  edit->SetBuddy(label);
  // Replacing the buddy drops the notification link to the label, so the label's death does not
  // touch edit; "Other remove Label" comes from sharing form2 as owner.
  edit->SetBuddy(other);  // drops the link to the label
  EventLog().clear();

  delete label;
  EXPECT_EQ(edit->Buddy(), other);
  EXPECT_EQ(EventLog(), (Log{"free Label", "Other remove Label"}));
}

TEST_F(ComponentTest, InsertComponentMovesAComponentBetweenOwnersAndTellsBoth) {
  TComponent form1(nullptr);
  auto* form2 = new TSampleControl(nullptr);
  form2->SetName(u"Form2");
  TSampleControl* old = Logged(&form1, u"Old");
  TSampleControl* moved = Logged(&form1, u"Moved");
  form2->SetLogging(true);
  EventLog().clear();

  // The component is first removed, telling itself and its old sibling, then inserted, telling
  // itself and the new owner, in that order.
  form2->InsertComponent(moved);
  EXPECT_EQ(moved->Owner(), form2);
  EXPECT_EQ(form1.ComponentCount(), 1);
  EXPECT_EQ(form1.Components(0), old);
  // FindComponent ignores case: "moved" finds "Moved".
  EXPECT_EQ(form2->FindComponent(u"moved"), moved);
  EXPECT_EQ(EventLog(), (Log{"Moved remove self", "Old remove Moved", "Moved insert self", "Form2 insert Moved"}));

  // Freed once, by its new owner only.
  EventLog().clear();
  // Only the new owner frees the moved component; form1 keeps just "Old" and does not free it
  // again.
  delete form2;
  EXPECT_EQ(EventLog(), (Log{"free Form2", "free Moved (destroying)"}));
  EXPECT_EQ(form1.ComponentCount(), 1);
}

TEST_F(ComponentTest, OwnerCyclesAreRefused) {
  TComponent form(nullptr);
  auto* panel = new TComponent(&form);
  auto* inner = new TComponent(panel);
  // Each pair would make an owner chain loop back: the first would take the second as one of its
  // components.
  for (auto pair : {std::pair{&form, &form}, std::pair{panel, &form}, std::pair{inner, &form},
                    std::pair{inner, panel}}) {
    EXPECT_EQ(ErrorOf([&] { pair.first->InsertComponent(pair.second); }),
              "EComponentError: A component cannot own itself or one of its owners");
  }
  // Every refusal leaves the ownerships as they were.
  EXPECT_EQ(form.Owner(), nullptr);
  EXPECT_EQ(panel->Owner(), &form);
  EXPECT_EQ(inner->Owner(), panel);
}

TEST_F(ComponentTest, RemoveComponentHandsTheComponentToTheCaller) {
  TComponent form(nullptr), stranger(nullptr);
  auto* a = new TComponent(&form);
  // RemoveComponent clears the owner and hands the object to the caller, which the unique_ptr then
  // takes over.
  form.RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 0);
  std::unique_ptr<TComponent> owned(a);
  stranger.RemoveComponent(a);  // not its own: nothing happens
  EXPECT_EQ(a->Owner(), nullptr);
}

TEST_F(ComponentTest, ComponentsAreListedInInsertionOrderAndIndexesAreChecked) {
  TComponent form(nullptr);
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  b->SetName(u"Btn_2");
  ASSERT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(form.Components(0), a);
  EXPECT_EQ(form.Components(1), b);
  // The error text carries the bad index, for -1 as for 2.
  EXPECT_EQ(ErrorOf([&] { form.Components(2); }), "EListError: List index out of bounds (2)");
  EXPECT_EQ(ErrorOf([&] { form.Components(-1); }), "EListError: List index out of bounds (-1)");
  EXPECT_EQ(form.FindComponent(u"BTN_2"), b);
  EXPECT_EQ(form.FindComponent(u""), nullptr) << "an unnamed component is not found by the empty name";
  EXPECT_EQ(form.FindComponent(u"Btn"), nullptr);
}

// ---- names ------------------------------------------------------------------------------------

TEST_F(ComponentTest, NamesMustBeIdentifiers) {
  // An empty name is allowed, letters beyond ASCII and dots are not; "no error" is what ErrorOf
  // yields when nothing throws.
  struct Case {
    const char16_t* name;
    const char* error;
  } cases[] = {
      {u"Button1", "no error"},
      {u"_x9", "no error"},
      {u"", "no error"},
      {u"1abc", "EComponentError: '1abc' is not a valid component name"},
      {u"a b", "EComponentError: 'a b' is not a valid component name"},
      {u"Gr\u00FC\u00DFe", "EComponentError: 'Gr\u00FC\u00DFe' is not a valid component name"},
      {u"a.b", "EComponentError: 'a.b' is not a valid component name"},
  };
  for (const auto& c : cases) {
    TComponent comp(nullptr);
    comp.SetName(u"Before");
    std::string error = ErrorOf([&] { comp.SetName(c.name); });
    EXPECT_EQ(error, c.error) << rtl::Utf16ToUtf8(c.name);
    // A refused name leaves the previous one, "Before", in place.
    EXPECT_EQ(comp.Name(), error == "no error" ? rtl::WideString(c.name) : u"Before");
  }
}

TEST_F(ComponentTest, DuplicateNamesWithinOneOwnerAreRefused) {
  TComponent form(nullptr), other(nullptr);
  auto* a = new TComponent(&form);
  auto* b = new TComponent(&form);
  a->SetName(u"Button1");
  // Names clash without regard to case; the message quotes the new name as given and b stays
  // unnamed.
  EXPECT_EQ(ErrorOf([&] { b->SetName(u"BUTTON1"); }), "EComponentError: A component named BUTTON1 already exists");
  EXPECT_EQ(b->Name(), u"");
  // Changing only the case of its own name is no clash, since the only match is itself.
  a->SetName(u"BUTTON1");  // its own name in another case
  EXPECT_EQ(a->Name(), u"BUTTON1");
  b->SetName(u"Button2");

  // Another owner may use the name, but cannot take in a second one.
  auto* c = new TComponent(&other);
  c->SetName(u"button1");
  // The move checks names in the new owner first, so on a clash c stays with other and neither
  // count changes.
  EXPECT_EQ(ErrorOf([&] { form.InsertComponent(c); }), "EComponentError: A component named button1 already exists");
  EXPECT_EQ(c->Owner(), &other);
  EXPECT_EQ(other.ComponentCount(), 1);
  EXPECT_EQ(form.ComponentCount(), 2);

  // Components without owner have nobody to clash with.
  TComponent loose1(nullptr), loose2(nullptr);
  loose1.SetName(u"Same");
  loose2.SetName(u"Same");
  EXPECT_EQ(loose2.Name(), u"Same");
}

// ---- state ---------------------------------------------------------------------------------------

TEST_F(ComponentTest, DesigningPassesToOwnedAndInsertedComponentsAndStreamingFlagsAreSeparate) {
  TComponent form(nullptr);
  auto* panel = new TComponent(&form);
  auto* edit = new TComponent(panel);
  // Designing reaches every level below the form, grandchild edit included.
  form.SetDesigning(true);
  EXPECT_TRUE(edit->ComponentState() & csDesigning);
  // A component created under a designing owner starts out designing.
  auto* late = new TComponent(&form);
  EXPECT_TRUE(late->ComponentState() & csDesigning);
  // The second argument false confines the change to panel, so edit stays designing.
  panel->SetDesigning(false, false);
  EXPECT_FALSE(panel->ComponentState() & csDesigning);
  EXPECT_TRUE(edit->ComponentState() & csDesigning);

  // Only loading and reading are taken; csDestroying is ignored here.
  form.SetStreamingState(csLoading | csReading | csDestroying, true);
  EXPECT_EQ(form.ComponentState(), csDesigning | csLoading | csReading) << "csDestroying is not the stream's";
  form.SetStreamingState(csLoading, false);
  EXPECT_EQ(form.ComponentState(), csDesigning | csReading);
}

TEST_F(ComponentTest, TagIsAPublishedInteger) {
  TComponent c(nullptr);
  c.SetTag(-5);
  EXPECT_EQ(c.ClassInfo().FindProp("Tag")->GetOrd(c), -5);
  // Setting Name through the property table runs the same identifier check, as the next call with
  // "9" shows.
  c.ClassInfo().FindProp("Name")->SetWideStr(c, u"Named");
  EXPECT_EQ(c.Name(), u"Named");
  EXPECT_EQ(ErrorOf([&] { c.ClassInfo().FindProp("Name")->SetWideStr(c, u"9"); }),
            "EComponentError: '9' is not a valid component name");
}

// ---- TPersistent ------------------------------------------------------------------------------------

TEST_F(ComponentTest, AssignCopiesWhatAClassKnowsAndRefusesTheRestWithTheDelphiText) {
  TSampleFont font, other;
  other.Size = 12;
  other.FontName = u"Mono";
  font.Assign(&other);
  EXPECT_EQ(font.Size, 12);
  EXPECT_EQ(font.FontName, u"Mono");

  TSampleBrush brush;  // knows how to put itself into a font
  brush.Width = 5;
  // Brush supplies the copy itself: its Width lands in the font's Size, 5.
  font.Assign(&brush);
  EXPECT_EQ(font.Size, 5);

  TSampleControl control(nullptr);
  // When neither side knows how to copy, EConvertError names both classes, or "nil" for a null
  // source; brush to font works, but font to brush does not.
  EXPECT_EQ(ErrorOf([&] { font.Assign(&control); }), "EConvertError: Cannot assign a TSampleControl to a TSampleFont");
  EXPECT_EQ(ErrorOf([&] { font.Assign(nullptr); }), "EConvertError: Cannot assign a nil to a TSampleFont");
  EXPECT_EQ(ErrorOf([&] { brush.Assign(&font); }), "EConvertError: Cannot assign a TSampleFont to a TSampleBrush");
  // None of the refused assigns changed the font.
  EXPECT_EQ(font.Size, 5);
}

TEST_F(ComponentTest, NamePathIsTheComponentNameOrTheOwnersPathAndTheClassName) {
  TComponent form(nullptr);
  form.SetName(u"Form1");
  auto* button = new TSampleButton(&form);
  button->SetName(u"OkButton");
  // A named component's path is its own name, without the owner's "Form1".
  EXPECT_EQ(button->GetNamePath(), u"OkButton");
  TSampleFont font(button);
  // A persistent owned by a component gets that component's path, a dot and its class name.
  EXPECT_EQ(font.GetNamePath(), u"OkButton.TSampleFont");
  TSampleFont loose;
  // With no owner the path is the class name alone.
  EXPECT_EQ(loose.GetNamePath(), u"TSampleFont");
}
