// Check: posted calls run on the main thread in order, only when it
// processes, and calls posted meanwhile wait for the next round; Synchronize
// from another thread runs on the main thread and hands back exceptions;
// timers fire by the injected clock, once per round, until stopped.
#include "platform/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

TEST(MainThreadQueue, PostedCallsRunInOrderWhenProcessed) {
  PlainMainThreadQueue q;
  std::vector<int> seen;
  std::thread t([&] {
    for (int i = 0; i < 3; ++i) q.Post([&seen, i] { seen.push_back(i); });
  });
  t.join();
  EXPECT_TRUE(seen.empty());
  q.Post([&] { q.Post([&] { seen.push_back(99); }); });
  q.ProcessMessages();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  q.ProcessMessages();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 99}));
}

TEST(MainThreadQueue, SynchronizeRunsOnTheMainThread) {
  PlainMainThreadQueue q;
  EXPECT_TRUE(q.IsMainThread());
  std::thread::id ranOn;
  std::atomic<bool> done{false};
  bool threw = false;
  std::thread t([&] {
    q.Synchronize([&] { ranOn = std::this_thread::get_id(); });
    try {
      q.Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    done = true;
  });
  while (!done) {
    q.WaitForWork(50);
    q.ProcessMessages();
  }
  t.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(threw);
  int direct = 0;
  q.Synchronize([&] { ++direct; });  // on the main thread: at once
  EXPECT_EQ(direct, 1);
}

TEST(MainThreadQueue, TimersFollowTheClock) {
  rtl::FakeClock clock;
  PlainMainThreadQueue q(clock);
  int a = 0, b = 0;
  int ta = q.StartTimer(100, [&] { ++a; });
  q.StartTimer(250, [&] { ++b; });
  q.ProcessMessages();
  EXPECT_EQ(a, 0);
  clock.SleepMs(100);
  q.ProcessMessages();
  EXPECT_EQ(a, 1);
  clock.SleepMs(1000);  // a late round fires once, not ten times
  q.ProcessMessages();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  q.StopTimer(ta);
  clock.SleepMs(1000);
  q.ProcessMessages();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
}
