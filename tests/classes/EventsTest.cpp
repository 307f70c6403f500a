// Check: an event holds a native or a script handler in one (code, data) slot, compares equal only for the same code and the same target, calls nothing when empty, writes var parameters back, and crosses the property table as one value.
#include "classes/Events.h"

#include "SampleClasses.h"
#include "classes/Classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace classes;
using namespace sample;

namespace {

// A form with handlers, as a native event target.
struct TListener {
  std::vector<std::string> calls;
  std::string name;

  void Clicked(TObject* sender) { calls.push_back(name + " clicked by " + sender->ClassName()); }
  void Pressed(TObject* sender) { calls.push_back(name + " pressed"); }
  void UpperKey(TObject*, char& key) {
    if (key >= 'a' && key <= 'z') key = char(key - 32);
  }
};

// What a script engine supplies: its own thunk and a closure of its own.
struct ScriptClosure {
  int calls = 0;
  char replacement = 0;
};
void ScriptClickThunk(void* data, TObject*) { ++static_cast<ScriptClosure*>(data)->calls; }
void OtherScriptThunk(void* data, TObject*) { static_cast<ScriptClosure*>(data)->calls += 100; }
void ScriptKeyThunk(void* data, TObject*, char& key) {
  auto* closure = static_cast<ScriptClosure*>(data);
  ++closure->calls;
  key = closure->replacement;
}

}  // namespace

TEST(Events, NativeHandlerIsCalledOnItsTargetWithTheEventsArguments) {
  TListener form{{}, "Form1"};
  TSampleButton button(nullptr);
  button.OnClick() = TNotifyEvent::Bind<&TListener::Clicked>(&form);
  EXPECT_TRUE(button.OnClick().Assigned());
  button.Click();
  button.Click();
  EXPECT_EQ(form.calls, (std::vector<std::string>{"Form1 clicked by TSampleButton", "Form1 clicked by TSampleButton"}));
}

TEST(Events, EmptyEventCallsNothingAndClearEmptiesIt) {
  TSampleControl control(nullptr);
  EXPECT_FALSE(control.OnClick().Assigned());
  control.Click();  // no handler: nothing happens
  EXPECT_EQ(control.ClickCount(), 1);
  ScriptClosure closure;
  control.OnClick() = TNotifyEvent(&ScriptClickThunk, &closure);
  control.Click();
  control.OnClick().Clear();
  control.Click();
  EXPECT_EQ(closure.calls, 1);
}

TEST(Events, EqualOnlyForTheSameCodeAndTheSameTarget) {
  TListener a, b;
  ScriptClosure c1, c2;
  TNotifyEvent aClicked = TNotifyEvent::Bind<&TListener::Clicked>(&a);
  struct Case {
    TNotifyEvent x, y;
    bool equal;
    const char* what;
  } cases[] = {
      {aClicked, TNotifyEvent::Bind<&TListener::Clicked>(&a), true, "same member, same target"},
      {aClicked, TNotifyEvent::Bind<&TListener::Clicked>(&b), false, "same member, other target"},
      {aClicked, TNotifyEvent::Bind<&TListener::Pressed>(&a), false, "other member, same target"},
      {aClicked, TNotifyEvent(), false, "assigned and empty"},
      {TNotifyEvent(), TNotifyEvent(), true, "both empty"},
      {TNotifyEvent(&ScriptClickThunk, &c1), TNotifyEvent(&ScriptClickThunk, &c1), true, "same thunk, same closure"},
      {TNotifyEvent(&ScriptClickThunk, &c1), TNotifyEvent(&ScriptClickThunk, &c2), false, "same thunk, other closure"},
      {TNotifyEvent(&ScriptClickThunk, &c1), TNotifyEvent(&OtherScriptThunk, &c1), false, "other thunk, same closure"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.x == k.y, k.equal) << k.what;
    EXPECT_EQ(k.x.Method() == k.y.Method(), k.equal) << k.what;
  }
}

TEST(Events, VarParameterIsWrittenBackByNativeAndScriptHandlers) {
  TListener form;
  TSampleControl edit(nullptr);
  EXPECT_EQ(edit.KeyPress('q'), 'q');  // no handler: the key stays
  edit.OnKeyPress() = TKeyPressEvent::Bind<&TListener::UpperKey>(&form);
  EXPECT_EQ(edit.KeyPress('q'), 'Q');
  EXPECT_EQ(edit.KeyPress('7'), '7');

  ScriptClosure script;
  script.replacement = '#';
  edit.OnKeyPress() = TKeyPressEvent(&ScriptKeyThunk, &script);
  EXPECT_EQ(edit.KeyPress('q'), '#');
  EXPECT_EQ(script.calls, 1);
}

TEST(Events, EventPropertyIsReadAndWrittenAsOneMethodValue) {
  TListener form{{}, "Form1"};
  TSampleControl a(nullptr), b(nullptr);
  const TPropInfo& onClick = *a.ClassInfo().FindProp("OnClick");
  a.OnClick() = TNotifyEvent::Bind<&TListener::Clicked>(&form);

  // Copy a's handler to b through the table: same code, same target.
  TMethod m = onClick.GetMethod(a);
  EXPECT_EQ(m, a.OnClick().Method());
  onClick.SetMethod(b, m);
  EXPECT_EQ(b.OnClick(), a.OnClick());
  b.Click();
  EXPECT_EQ(form.calls, (std::vector<std::string>{"Form1 clicked by TSampleControl"}));

  // A script handler set through the table reaches the component's slot.
  ScriptClosure script;
  onClick.SetMethod(b, TMethod{reinterpret_cast<TCodePointer>(&ScriptClickThunk), &script});
  b.Click();
  EXPECT_EQ(script.calls, 1);
  EXPECT_EQ(onClick.GetMethod(b).Data, &script);

  onClick.SetMethod(b, TMethod{});
  EXPECT_FALSE(b.OnClick().Assigned());
  EXPECT_TRUE(onClick.IsDefaultValue(b));
}

namespace eventshape {
struct TRectLike {
  int32_t Left, Top;
};
CV_EVENT(TRectEvent, "Sender: TObject; Rect: TRect", void(classes::TObject* Sender, TRectLike Rect))
CV_EVENT(THandleEvent, "Sender: TObject; Wnd: HWND", void(classes::TObject* Sender, uintptr_t Wnd))
}  // namespace eventshape

// Check: an event type describes its parameters for handlers that know no
// C++ types, and has no shape when a parameter has no descriptor.
TEST(EventShapeTest, ParametersDescribedOrNoShape) {
  const TEventShape* key = TypeInfoOf<TKeyPressEvent>().EventShape();
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->Params.size(), 2u);
  EXPECT_EQ(key->Params[0].Type().Kind(), tkClass);
  EXPECT_FALSE(key->Params[0].ByRef);
  EXPECT_EQ(key->Params[1].Type().Kind(), tkChar);
  EXPECT_TRUE(key->Params[1].ByRef);
  EXPECT_NE(key->Thunk, nullptr);
  EXPECT_EQ(TypeInfoOf<eventshape::TRectEvent>().EventShape(), nullptr);
  EXPECT_EQ(TypeInfoOf<eventshape::THandleEvent>().EventShape(), nullptr);
}
