// Check: both radio groups (the class library's and the pack's) follow one items-and-index rule: read from a form
// stream, an index that comes before the items is kept and no click fires while loading; afterwards a change clicks
// once and an index outside the items is an error.
#include "controls/ElGroups.h"
#include "controls/ExtCtrls.h"

#include "classes/FormStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace controls;

namespace {

struct ClickCounter {
  int clicks = 0;
  void Clicked(classes::TObject*) { ++clicks; }
};

struct Case {
  const char* name;
  std::function<TControl*()> make;
  std::function<void(TControl*)> fillItems;  // "a", "b", "c"
  std::function<int32_t(TControl*)> itemIndex;
  std::function<void(TControl*, int32_t)> setItemIndex;
  std::function<void(TControl*)> clearItems;
};

template <class G>
Case CaseOf(const char* name, std::function<void(G*)> fill) {
  return {name,
          [] { return new G(nullptr); },
          [fill](TControl* c) { fill(static_cast<G*>(c)); },
          [](TControl* c) { return static_cast<G*>(c)->ItemIndex(); },
          [](TControl* c, int32_t i) { static_cast<G*>(c)->SetItemIndex(i); },
          [](TControl* c) { static_cast<G*>(c)->Items()->Clear(); }};
}

std::vector<Case> Cases() {
  return {
      CaseOf<TRadioGroup>("TRadioGroup", [](TRadioGroup* g) { g->Items()->SetText("a\r\nb\r\nc"); }),
      CaseOf<TElRadioGroup>("TElRadioGroup", [](TElRadioGroup* g) { g->Items()->SetText(u"a\r\nb\r\nc"); }),
  };
}

}  // namespace

TEST(RadioGroupsTest, LoadingKeepsTheIndexAndClicksNothing) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TControl> source(c.make());
    source->SetName(u"Choice");
    c.fillItems(source.get());
    c.setItemIndex(source.get(), 2);
    // The index is published before the items, so it is read first.
    classes::TFormComponent record = classes::WriteComponent(*source);

    std::unique_ptr<TControl> target(c.make());
    ClickCounter counter;
    target->OnClick = classes::TNotifyEvent::Bind<&ClickCounter::Clicked>(&counter);
    classes::ReadComponent(record, *target);
    EXPECT_EQ(c.itemIndex(target.get()), 2);
    EXPECT_EQ(counter.clicks, 0);

    c.setItemIndex(target.get(), 0);
    c.setItemIndex(target.get(), 0);
    EXPECT_EQ(counter.clicks, 1);
    EXPECT_THROW(c.setItemIndex(target.get(), 3), rtl::EListError);
    EXPECT_EQ(c.itemIndex(target.get()), 0);
    c.clearItems(target.get());
    EXPECT_EQ(c.itemIndex(target.get()), -1);
  }
}

TEST(RadioGroupsTest, AStoredIndexBeyondTheStoredItemsIsDroppedWhenLoadingEnds) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TControl> source(c.make());
    source->SetName(u"Choice");
    c.setItemIndex(source.get(), -1);
    classes::TFormComponent record = classes::WriteComponent(*source);
    // A stream written elsewhere: index 5 with no items.
    record.Props.insert(record.Props.begin(), classes::TFormProperty{"ItemIndex", classes::TFormValue::Integer(5)});

    std::unique_ptr<TControl> target(c.make());
    ClickCounter counter;
    target->OnClick = classes::TNotifyEvent::Bind<&ClickCounter::Clicked>(&counter);
    classes::ReadComponent(record, *target);
    EXPECT_EQ(c.itemIndex(target.get()), -1);
    EXPECT_EQ(counter.clicks, 0);
  }
}
