// MainThreadQueue: how work from other threads reaches the main thread.
// Scripts compile, run and are debugged on the main thread; threads of the
// transport, serial ports and timers hand their events over through this
// queue and never run script code themselves.
//
//   Post             queue a call for the main thread (any thread)
//   ProcessMessages  run what is queued and the timers that are due (main thread)
//   Synchronize      run a call on the main thread and wait for it (any thread;
//                    on the main thread it runs at once)
//   StartTimer       call on the main thread every interval, until StopTimer
//
// One queue is installed for the process (InstallMainThreadQueue): the
// designer installs its Qt-backed one, which lives with the windows that need
// Qt (the designer's user-interface module); headless runs and tests use
// PlainMainThreadQueue, whose main thread is the one that made it and whose
// timers take their time from an injected clock.
#pragma once

#include "rtl/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

class MainThreadQueue {
 public:
  using Call = std::function<void()>;
  virtual ~MainThreadQueue() = default;
  virtual void Post(Call call) = 0;
  virtual void ProcessMessages() = 0;
  virtual void Synchronize(Call call) = 0;
  // Returns a timer id > 0.
  virtual int StartTimer(unsigned intervalMs, Call call) = 0;
  virtual void StopTimer(int id) = 0;
  virtual bool IsMainThread() const = 0;
};

// The process's queue; a PlainMainThreadQueue made on first use when none
// was installed. Install before other threads start; the installed queue is
// not owned and must outlive its use.
MainThreadQueue& MainQueue();
void InstallMainThreadQueue(MainThreadQueue* queue);

class PlainMainThreadQueue : public MainThreadQueue {
 public:
  explicit PlainMainThreadQueue(rtl::Clock& clock = rtl::SystemClock());

  void Post(Call call) override;
  // Runs the calls queued when it starts (calls they post wait for the next
  // round, so a call that re-posts itself cannot starve the caller) and then
  // every timer whose time has come, once.
  void ProcessMessages() override;
  // An exception thrown by the call is passed on to the caller.
  void Synchronize(Call call) override;
  int StartTimer(unsigned intervalMs, Call call) override;
  void StopTimer(int id) override;
  bool IsMainThread() const override { return std::this_thread::get_id() == mainThread_; }

  // Blocks the main thread until a call is posted or timeoutMs of real time
  // pass; for loops that have nothing else to do than wait for work.
  void WaitForWork(unsigned timeoutMs);

 private:
  struct Timer {
    unsigned intervalMs;
    uint64_t due;
    Call call;
  };
  rtl::Clock& clock_;
  std::thread::id mainThread_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Call> calls_;
  std::map<int, Timer> timers_;
  int nextTimer_ = 1;
};

}  // namespace platform
