// Check: a handle resolves to its object only while that object lives, never to another object that reuses its slot, only to the class asked for, and never for a number that was not handed out, also with objects made and freed on many threads.
#include "classes/ObjectHandles.h"

#include "SampleClasses.h"
#include "classes/Classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace classes;
using namespace sample;

TEST(ObjectHandles, HandleResolvesWhileTheObjectLivesAndNotAfter) {
  auto control = std::make_unique<TSampleControl>(nullptr);
  TObjectHandle h = control->ObjectHandle();
  EXPECT_FALSE(h.IsNull());
  EXPECT_EQ(ResolveHandle(h), control.get());
  control.reset();
  EXPECT_EQ(ResolveHandle(h), nullptr);
}

TEST(ObjectHandles, ReusedSlotGetsANewGenerationAndTheOldHandleStaysDead) {
  auto first = std::make_unique<TSampleControl>(nullptr);
  TObjectHandle old = first->ObjectHandle();
  first.reset();
  // The table hands out the slot it got back last.
  auto second = std::make_unique<TSampleButton>(nullptr);
  TObjectHandle now = second->ObjectHandle();
  ASSERT_EQ(now.Index, old.Index) << "the test needs the slot reused";
  EXPECT_NE(now.Generation, old.Generation);
  EXPECT_EQ(ResolveHandle(old), nullptr);
  EXPECT_EQ(ResolveHandle<TSampleControl>(old), nullptr);
  EXPECT_EQ(ResolveHandle(now), second.get());
}

TEST(ObjectHandles, TypedResolutionChecksTheClass) {
  TComponent form(nullptr);
  auto* control = new TSampleControl(&form);
  auto* button = new TSampleButton(&form);
  TSampleFont font;
  EXPECT_EQ(ResolveHandle<TSampleButton>(button->ObjectHandle()), button);
  EXPECT_EQ(ResolveHandle<TSampleControl>(button->ObjectHandle()), button) << "a descendant is a control";
  EXPECT_EQ(ResolveHandle<TSampleButton>(control->ObjectHandle()), nullptr) << "a control is no button";
  EXPECT_EQ(ResolveHandle<TComponent>(font.ObjectHandle()), nullptr);
  EXPECT_EQ(ResolveHandle<TPersistent>(font.ObjectHandle()), &font);
  EXPECT_EQ(ResolveHandle<TObject>(form.ObjectHandle()), &form);
}

TEST(ObjectHandles, NumbersThatWereNeverHandedOutResolveToNothing) {
  TSampleControl live(nullptr);
  TObjectHandle h = live.ObjectHandle();
  EXPECT_EQ(TObjectHandle::FromValue(h.Value()), h);
  EXPECT_EQ(ResolveHandle(TObjectHandle::FromValue(h.Value())), &live);
  struct Case {
    TObjectHandle handle;
    const char* what;
  } cases[] = {
      {TObjectHandle{}, "the null handle"},
      {TObjectHandle{h.Index, h.Generation + 1}, "the slot's next (free) generation"},
      {TObjectHandle{h.Index, h.Generation + 2}, "a generation not reached yet"},
      {TObjectHandle{h.Index, 0}, "generation 0"},
      {TObjectHandle{h.Index + 100000, 1}, "a slot never used"},
      {TObjectHandle{UINT32_MAX, 1}, "beyond the table"},
      {TObjectHandle::FromValue(~uint64_t(0)), "all bits set"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveHandle(c.handle), nullptr) << c.what;
}

TEST(ObjectHandles, ComponentsFreedByTheirOwnerLoseTheirHandles) {
  auto form = std::make_unique<TComponent>(nullptr);
  std::vector<TObjectHandle> handles;
  for (int i = 0; i < 5; ++i) handles.push_back((new TSampleControl(form.get()))->ObjectHandle());
  for (TObjectHandle h : handles) EXPECT_NE(ResolveHandle<TSampleControl>(h), nullptr);
  form.reset();
  for (TObjectHandle h : handles) EXPECT_EQ(ResolveHandle(h), nullptr);
}

// Threads make and free objects in rounds while checking their own handles;
// every handle alive at the same time must be distinct, and every freed one
// dead, whatever the other threads do to the table meanwhile.
TEST(ObjectHandles, ObjectsMadeAndFreedOnManyThreadsKeepTheirHandlesApart) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  constexpr int kBatch = 32;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<TObject>> mine;
        std::vector<TObjectHandle> handles;
        for (int i = 0; i < kBatch; ++i) {
          mine.push_back(i % 2 ? std::unique_ptr<TObject>(new TSampleFont) : std::make_unique<TPersistent>());
          handles.push_back(mine.back()->ObjectHandle());
        }
        for (int i = 0; i < kBatch; ++i) {
          if (ResolveHandle(handles[size_t(i)]) != mine[size_t(i)].get()) ++failures[size_t(t)];
          bool isFont = ResolveHandle<TSampleFont>(handles[size_t(i)]) != nullptr;
          if (isFont != (i % 2 == 1)) ++failures[size_t(t)];
        }
        mine.clear();
        for (TObjectHandle h : handles) {
          if (ResolveHandle(h) != nullptr) ++failures[size_t(t)];
        }
      }
    });
  }
  // Meanwhile an object of the main thread keeps resolving to itself.
  TSampleControl steady(nullptr);
  int steadyFailures = 0;
  for (int i = 0; i < 20000; ++i) {
    if (ResolveHandle(steady.ObjectHandle()) != &steady) ++steadyFailures;
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
  EXPECT_EQ(steadyFailures, 0);
}

TEST(ObjectHandles, LiveObjectsNeverShareAHandle) {
  std::vector<std::unique_ptr<TObject>> objects;
  std::set<uint64_t> seen;
  for (int i = 0; i < 10000; ++i) {
    objects.push_back(std::make_unique<TObject>());
    EXPECT_TRUE(seen.insert(objects.back()->ObjectHandle().Value()).second);
    if (i % 3 == 0) {  // free some on the way, so slots are reused
      seen.erase(objects.front()->ObjectHandle().Value());
      objects.erase(objects.begin());
    }
  }
  for (const auto& o : objects) EXPECT_EQ(ResolveHandle(o->ObjectHandle()), o.get());
}
