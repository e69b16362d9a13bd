#pragma once
// Thread helpers of the measuring engine: auto-reset events, a sleep that a
// stop request cuts short, and the "synchronous call" that runs a show step
// on the user-interface thread while the calling thread waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// An auto-reset event: Set() wakes one waiter (or the next one to wait);
// a successful wait resets it.
class TAutoResetEvent {
 public:
  void Set();
  void Reset();
  // Waits up to `ms` milliseconds (0 polls); true when the event was set.
  bool WaitFor(int ms);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

// The terminated flag of a thread, with a sleep that ends early when the
// flag is raised.
class TStopFlag {
 public:
  bool IsSet() const { return flag_.load(std::memory_order_acquire); }
  void Raise();
  void Clear() { flag_.store(false, std::memory_order_release); }
  // Sleeps up to `ms` milliseconds; returns early (false) when raised.
  bool SleepFor(int ms);

 private:
  std::atomic<bool> flag_{false};
  std::mutex m_;
  std::condition_variable cv_;
};

// Runs a step "synchronously" on the thread that owns the user interface.
// Run() returns true when the step ran; false when it was abandoned because
// `stop` was raised before it started (so a thread asked to stop never waits
// on a user-interface thread that is itself waiting for the thread).
class TSyncInvoker {
 public:
  virtual ~TSyncInvoker() = default;
  virtual bool Run(const std::function<void()>& step, const TStopFlag* stop) = 0;
};

// Runs the step on the calling thread (command-line tools, tests, and the
// user-interface thread itself).
class TDirectInvoker : public TSyncInvoker {
 public:
  bool Run(const std::function<void()>& step, const TStopFlag* stop) override;
};

// Posts the step to the Qt application's main thread and waits for it; on
// the main thread itself the step runs at once. While waiting it re-checks
// `stop` every 20 ms; a step that has not started by then is cancelled.
class TQtMainThreadInvoker : public TSyncInvoker {
 public:
  bool Run(const std::function<void()>& step, const TStopFlag* stop) override;
};

// Milliseconds of a monotonic clock.
inline long long TickCountMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
