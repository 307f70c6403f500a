/*
 * Runs other threads' calls on the thread that owns context_, through Qt's queued calls on that
 * object. Post queues without waiting, and Synchronize blocks until the main thread has run the
 * call. Timers are QTimers made on and parented to context_, kept in timers_ by id under mutex_,
 * so any thread can start and stop them.
 */
#include "designer/ui/QtMainThreadQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <exception>

namespace designer::ui {

QtMainThreadQueue::QtMainThreadQueue() = default;

QtMainThreadQueue::~QtMainThreadQueue() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, timer] : timers_) delete timer;
  timers_.clear();
}

void QtMainThreadQueue::Post(Call call) {
  // Queued even from the main thread, so the call runs later from the event loop, never inside
  // Post.
  QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
}

void QtMainThreadQueue::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtMainThreadQueue::Synchronize(Call call) {
  // A blocking queued call from the main thread would wait on itself, so here the call runs
  // directly.
  if (IsMainThread()) {
    call();
    return;
  }
  std::exception_ptr error;
  // The lambda may capture by reference because the caller waits until it has run; an exception is
  // carried back and thrown again below.
  QMetaObject::invokeMethod(
      &context_,
      [&] {
        try {
          call();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

int QtMainThreadQueue::StartTimer(unsigned intervalMs, Call call) {
  int id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = ++nextTimer_;
  }
  auto start = [this, id, intervalMs, call = std::move(call)] {
    auto* timer = new QTimer(&context_);
    QObject::connect(timer, &QTimer::timeout, &context_, call);
    timer->start(int(intervalMs));
    std::lock_guard<std::mutex> lock(mutex_);
    timers_[id] = timer;
  };
  if (IsMainThread())
    start();
  else
    Synchronize(start);
  return id;
}

void QtMainThreadQueue::StopTimer(int id) {
  auto stop = [this, id] {
    QTimer* timer = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = timers_.find(id);
      if (it == timers_.end()) return;
      timer = it->second;
      timers_.erase(it);
    }
    timer->stop();
    // A timer may be stopped from its own call, so it goes when that returns.
    timer->deleteLater();
  };
  if (IsMainThread())
    stop();
  else
    Synchronize(stop);
}

bool QtMainThreadQueue::IsMainThread() const { return QThread::currentThread() == context_.thread(); }

}  // namespace designer::ui
