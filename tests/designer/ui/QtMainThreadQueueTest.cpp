// The Qt-backed main-thread queue; the application object comes from the
// test environment of PluginsFormTest.cpp.
#include "designer/ui/QtMainThreadQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <stdexcept>
#include <thread>

using designer::ui::QtMainThreadQueue;

namespace {

// Runs ProcessMessages on the calling thread until done() is true. It returns false once more than
// 5000 ms have passed, so a call that never arrives fails the ASSERT instead of hanging the test.
template <class Done>
bool PumpUntil(QtMainThreadQueue& q, Done done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 5000) return false;
    q.ProcessMessages();
  }
  return true;
}

TEST(QtMainThreadQueue, CallsFromOtherThreadsRunOnTheMainThreadInOrder) {
  QtMainThreadQueue q;
  std::vector<int> order;
  std::atomic<bool> otherThread{false};
  // The worker only posts and then ends. The join at 41 makes sure all three calls are queued
  // before the main thread processes any of them.
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      q.Post([&, i] {
        // Checked inside each posted call; if any call runs off the main thread, the flag is set.
        if (!q.IsMainThread()) otherThread = true;
        order.push_back(i);
      });
  });
  worker.join();
  EXPECT_TRUE(order.empty());  // nothing runs before the main thread processes
  ASSERT_TRUE(PumpUntil(q, [&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(otherThread);
}

TEST(QtMainThreadQueue, SynchronizeWaitsAndPassesExceptionsOn) {
  QtMainThreadQueue q;
  int value = 0;
  std::string error;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    // Synchronize blocks the worker until the main thread has run the call. The worker therefore
    // reaches finished only while the test thread pumps, and the join has to come after PumpUntil;
    // joining first would leave both threads waiting.
    q.Synchronize([&] { value = q.IsMainThread() ? 42 : -1; });
    try {
      // The exception is thrown on the main thread and arrives in the worker's catch, which
      // records e.what().
      q.Synchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::exception& e) {
      error = e.what();
    }
    finished = true;
  });
  ASSERT_TRUE(PumpUntil(q, [&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(error, "from the main thread");
  // On the main thread the call runs at once.
  q.Synchronize([&] { value = 7; });
  EXPECT_EQ(value, 7);
}

TEST(QtMainThreadQueue, TimersRepeatUntilStoppedEvenFromTheirOwnCall) {
  QtMainThreadQueue q;
  int ticks = 0;
  int id = 0;
  // The call captures id by reference, so by the time it fires it sees the value StartTimer
  // returned. On its third tick it stops its own timer.
  id = q.StartTimer(1, [&] {
    if (++ticks == 3) q.StopTimer(id);
  });
  ASSERT_GT(id, 0);
  ASSERT_TRUE(PumpUntil(q, [&] { return ticks >= 3; }));
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 50) q.ProcessMessages();
  EXPECT_EQ(ticks, 3);
  q.StopTimer(id);  // a second stop does nothing
  // An id that was never handed out is ignored too.
  q.StopTimer(12345);
}

}  // namespace
