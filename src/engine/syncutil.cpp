/*
 * Implements the engine's waiting primitives: an auto-reset event and a stop flag, each a mutex
 * with a condition variable, plus two invokers that run a step for the user-interface thread. The
 * Qt invoker posts a lambda to the application's event loop and then polls a shared state every 20
 * ms. A stop request can therefore cancel a step that has not begun, but a step that has already
 * started is always waited for.
 */
#include "engine/syncutil.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <thread>

void TAutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_);
    set_ = true;
  }
  // The flag was written under the lock, so a waiter between its predicate check and its wait
  // cannot miss it; notifying after unlocking lets the woken thread take the mutex at once.
  cv_.notify_one();
}

void TAutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_);
  set_ = false;
}

bool TAutoResetEvent::WaitFor(int ms) {
  std::unique_lock<std::mutex> lock(m_);
  // With ms <= 0 there is no wait at all, so WaitFor(0) only polls; the predicate also absorbs
  // spurious wakeups.
  if (!set_ && ms > 0) cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
  if (!set_) return false;
  // Consuming the flag here is the auto-reset: when several waiters wake, only the first to take
  // the mutex sees it set.
  set_ = false;
  return true;
}

void TStopFlag::Raise() {
  {
    std::lock_guard<std::mutex> lock(m_);
    // Storing under the mutex closes the gap in which SleepFor has checked the flag but not yet
    // begun waiting.
    flag_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

bool TStopFlag::SleepFor(int ms) {
  std::unique_lock<std::mutex> lock(m_);
  if (ms <= 0) {
    lock.unlock();
    std::this_thread::yield();
    return !IsSet();
  }
  // wait_for returns true when the predicate held, that is when raised, so the result is negated:
  // true means the whole sleep elapsed.
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return IsSet(); });
}

bool TDirectInvoker::Run(const std::function<void()>& step, const TStopFlag*) {
  step();
  return true;
}

namespace {
// Shared between the waiting thread and the posted call, so that either side
// may finish last.
struct PostedStep {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool done = false;
  bool cancelled = false;
};
}  // namespace

bool TQtMainThreadInvoker::Run(const std::function<void()>& step, const TStopFlag* stop) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application, or already on its thread, the step runs in place; posting and then
  // waiting on the same thread would never finish.
  if (!app || QThread::currentThread() == app->thread()) {
    step();
    return true;
  }
  auto state = std::make_shared<PostedStep>();
  // The step is only called while this function waits, so the reference to
  // it stays valid; a cancelled step is never called.
  const std::function<void()>* stepPtr = &step;
  QMetaObject::invokeMethod(
      app,
      [state, stepPtr] {
        {
          std::lock_guard<std::mutex> lock(state->m);
          // Both flags are read and written under one mutex, so either the posted call sees the
          // cancellation or the waiter sees the step started, never neither.
          if (state->cancelled) return;
          state->started = true;
        }
        // Exceptions are swallowed so that done is always set and the waiting thread always wakes.
        try {
          (*stepPtr)();
        } catch (...) {
        }
        {
          std::lock_guard<std::mutex> lock(state->m);
          state->done = true;
        }
        state->cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(state->m);
  for (;;) {
    if (state->cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return state->done; })) return true;
    if (stop && stop->IsSet() && !state->started) {
      state->cancelled = true;
      return false;
    }
  }
}
