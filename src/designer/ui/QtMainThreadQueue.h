// QtMainThreadQueue: the main-thread queue of the designer, on Qt's event
// loop, so calls that other threads post (message transport, timers of
// components) run while the windows run theirs, and ProcessMessages keeps
// the windows alive while a script waits.
#pragma once

#include "platform/MainThreadQueue.h"

#include <QObject>

#include <map>
#include <mutex>

class QTimer;

namespace designer::ui {

class QtMainThreadQueue : public platform::MainThreadQueue {
 public:
  // Made on the thread that runs the application's event loop, after the
  // application object exists.
  QtMainThreadQueue();
  ~QtMainThreadQueue() override;

  void Post(Call call) override;
  void ProcessMessages() override;
  // An exception thrown by the call is passed on to the caller.
  void Synchronize(Call call) override;
  // Timers live on the main thread; from another thread the start and the
  // stop are handed over to it.
  int StartTimer(unsigned intervalMs, Call call) override;
  void StopTimer(int id) override;
  bool IsMainThread() const override;

 private:
  QObject context_;
  std::mutex mutex_;
  std::map<int, QTimer*> timers_;
  int nextTimer_ = 0;
};

}  // namespace designer::ui
