/*
 * Holds the process-wide queue pointer and implements the plain queue. A mutex guards the posted
 * calls, the timers and the next timer id, and a condition variable wakes WaitForWork when Post
 * adds a call. Calls and timer callbacks run with the mutex released, so they may post calls or
 * start and stop timers themselves.
 */
#include "platform/MainThreadQueue.h"

#include <atomic>
#include <exception>
#include <future>
#include <vector>

namespace platform {

namespace {
std::atomic<MainThreadQueue*> gInstalled{nullptr};
}  // namespace

MainThreadQueue& MainQueue() {
  if (MainThreadQueue* q = gInstalled.load()) return *q;
  static PlainMainThreadQueue plain;
  MainThreadQueue* expected = nullptr;
  // The fallback is installed only if nothing was installed meanwhile, and the installed queue is
  // returned either way; the fallback's main thread is the first thread to construct it here.
  gInstalled.compare_exchange_strong(expected, &plain);
  return *gInstalled.load();
}

void InstallMainThreadQueue(MainThreadQueue* queue) { gInstalled.store(queue); }

PlainMainThreadQueue::PlainMainThreadQueue(rtl::Clock& clock)
    : clock_(clock), mainThread_(std::this_thread::get_id()) {}

void PlainMainThreadQueue::Post(Call call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  posted_.notify_all();
}

void PlainMainThreadQueue::ProcessMessages() {
  std::deque<Call> now;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now.swap(calls_);
  }
  for (auto& call : now) call();

  // Timers: each due one runs once per round; its next time counts from
  // now, so a late round does not fire a burst of catch-up ticks.
  std::vector<int> due;
  uint64_t t = clock_.NowMs();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, timer] : timers_)
      if (timer.due <= t) due.push_back(id);
  }
  for (int id : due) {
    Call call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;  // stopped by an earlier tick
      it->second.due = t + it->second.intervalMs;
      // The call is copied so it can run unlocked and may stop its own timer.
      call = it->second.call;
    }
    call();
  }
}

void PlainMainThreadQueue::Synchronize(Call call) {
  if (IsMainThread()) {
    call();
    return;
  }
  // The promise is held in a shared_ptr because std::function needs a copyable callable; the
  // caller waits in get() until a round of ProcessMessages runs the call.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  Post([call = std::move(call), done] {
    try {
      call();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  result.get();
}

int PlainMainThreadQueue::StartTimer(unsigned intervalMs, Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1 and only grow, so a stopped id is never given out again.
  int id = nextTimer_++;
  timers_[id] = Timer{intervalMs, clock_.NowMs() + intervalMs, std::move(call)};
  return id;
}

void PlainMainThreadQueue::StopTimer(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.erase(id);
}

void PlainMainThreadQueue::WaitForWork(unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !calls_.empty(); });
}

}  // namespace platform
