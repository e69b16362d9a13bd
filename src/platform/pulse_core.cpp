/*
 * Runs one libpulse threaded main loop and one context for the whole process, both created on the
 * first call to instance(). Callers take a Lock, call ensure to connect or reconnect, and then
 * block in waitFor or waitOperation until a callback on the server thread signals progress. A
 * thread-local lock depth guards those waits. Subscription events about sources and sinks go to
 * the registered listeners, which live in this object and not in the context, so they survive
 * reconnections. SoundResultText turns the layer's result codes into log text.
 */
#include "platform/pulse_core.h"

#include "core/log.h"

#include <algorithm>

namespace platform {

namespace {
// The upper bound, in milliseconds, for the context to reach a final state in ensure.
constexpr int kConnectTimeoutMs = 3000;
// How often this thread holds the loop's lock. Waiting releases the lock
// once only, so a wait under a nested lock would never wake up.
thread_local int lockDepth = 0;
}

PulseConnection& PulseConnection::instance() {
  // A function-local static, built on the first call and destroyed at process exit.
  static PulseConnection c;
  return c;
}

PulseConnection::PulseConnection() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_) {
    pa_threaded_mainloop_set_name(loop_, "varnaby-sound");
    // When the thread cannot start, loop_ stays null: ensure and waitFor then fail, and signal
    // does nothing.
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }
  if (!loop_) LogLine(QStringLiteral("Sound server thread could not be started"));
}

PulseConnection::~PulseConnection() {
  if (!loop_) return;
  // The context is released under the lock while the thread still runs; only after that is the
  // thread stopped.
  pa_threaded_mainloop_lock(loop_);
  dropContext();
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

PulseConnection::Lock::Lock() {
  // Without a loop nothing is locked, but the depth is still counted so that it stays balanced
  // with the destructor.
  if (auto l = PulseConnection::instance().loop_) pa_threaded_mainloop_lock(l);
  ++lockDepth;
}

PulseConnection::Lock::~Lock() {
  --lockDepth;
  if (auto l = PulseConnection::instance().loop_) pa_threaded_mainloop_unlock(l);
}

void PulseConnection::dropContext() {
  if (!context_) return;
  // The callbacks are cleared first so that disconnecting cannot call back into this object for a
  // context that is being dropped.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

bool PulseConnection::ready() const {
  return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void PulseConnection::signal() {
  if (loop_) pa_threaded_mainloop_signal(loop_, 0);
}

void PulseConnection::onState(pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }

void PulseConnection::onEvent(pa_context*, pa_subscription_event_type_t t, uint32_t idx, void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  // Copy: a listener may remove itself.
  const auto listeners = me->listeners_;
  for (const auto& e : listeners) e.fn(t, idx);
}

bool PulseConnection::ensure(QString* error) {
  if (!loop_) {
    lastError_ = QStringLiteral("no sound server thread");
    if (error) *error = lastError_;
    return false;
  }
  // A ready context is reused. Any other context, whether failed, terminated or still connecting,
  // is dropped and replaced.
  if (ready()) return true;
  dropContext();
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Varnaby");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "varnaby");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Varnaby", props);
  pa_proplist_free(props);
  if (!context_) {
    lastError_ = QStringLiteral("cannot create a sound server context");
    if (error) *error = lastError_;
    return false;
  }
  pa_context_set_state_callback(context_, &PulseConnection::onState, this);
  // Never start a server: the station uses the one the session runs.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    lastError_ = QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
    dropContext();
    if (error) *error = lastError_;
    return false;
  }
  // Waits for READY or a final failure; onState signals the loop on each state change.
  const bool ok = waitFor(
      [this] {
        const auto s = pa_context_get_state(context_);
        return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
      },
      kConnectTimeoutMs);
  if (!ok || pa_context_get_state(context_) != PA_CONTEXT_READY) {
    // ok without READY means the server refused the connection; not ok means the timeout passed.
    lastError_ = ok ? QString::fromUtf8(pa_strerror(pa_context_errno(context_)))
                    : QStringLiteral("the sound server did not answer");
    dropContext();
    if (error) *error = lastError_;
    return false;
  }
  // The subscription is set up on each new ready context, so listeners keep hearing events after a
  // reconnection.
  pa_context_set_subscribe_callback(context_, &PulseConnection::onEvent, this);
  const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK);
  waitOperation(pa_context_subscribe(context_, mask, nullptr, nullptr));
  return true;
}

bool PulseConnection::waitFor(const std::function<bool()>& done, int timeoutMs) {
  if (!loop_) return false;
  // A condition that is already true returns at once, before the lock check below.
  if (done()) return true;
  // Waiting on the loop's own thread would block the thread that has to signal. A nested lock
  // would stay held during the wait. Both cases are refused.
  if (lockDepth != 1 || pa_threaded_mainloop_in_thread(loop_)) {
    LogLine(QStringLiteral("Sound server: a wait with the lock not held exactly once was refused"));
    return false;
  }
  struct Timer {
    bool expired = false;
    PulseConnection* self = nullptr;
  } timer{false, this};
  pa_time_event* ev = nullptr;
  if (context_) {
    // Worked: with timeoutMs 3000 the timer is set 3,000,000 µs after the real-time clock's
    // current value. When it fires, it marks the Timer and signals, which wakes the loop below.
    ev = pa_context_rttime_new(
        context_, pa_rtclock_now() + pa_usec_t(timeoutMs) * 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
          auto* t = static_cast<Timer*>(ud);
          t->expired = true;
          t->self->signal();
        },
        &timer);
  }
  bool result = false;
  for (;;) {
    if (done()) {
      result = true;
      break;
    }
    // Without a context no timer exists, so the condition is checked once and the call returns
    // false instead of waiting with no bound.
    if (timer.expired || !ev) break;
    // A failed connection never completes anything.
    if (context_) {
      const auto s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) {
        result = done();
        break;
      }
    }
    // Releases the lock while blocked and takes it again when a callback calls signal().
    pa_threaded_mainloop_wait(loop_);
  }
  // The timer is freed before the stack Timer it points to goes out of scope.
  if (ev) pa_threaded_mainloop_get_api(loop_)->time_free(ev);
  return result;
}

bool PulseConnection::waitOperation(pa_operation* op, int timeoutMs) {
  if (!op) return false;
  // Operations of this connection signal the loop when they finish.
  pa_operation_set_state_callback(
      op, [](pa_operation*, void*) { PulseConnection::instance().signal(); }, nullptr);
  const bool ok = waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
  // On timeout the operation is cancelled, so its callbacks no longer run.
  if (!ok) pa_operation_cancel(op);
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  // True only when the wait succeeded and the operation ended DONE rather than cancelled or
  // failed.
  return ok && done;
}

QString PulseConnection::lastError() const { return lastError_; }

int PulseConnection::addListener(Listener l) {
  Lock lock;  // the loop's lock is recursive
  // Ids count up from 1, so callers can use 0 to mean no listener.
  const int id = nextListener_++;
  listeners_.push_back({id, std::move(l)});
  return id;
}

void PulseConnection::removeListener(int id) {
  Lock lock;
  // An unknown id removes nothing.
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const Entry& e) { return e.id == id; }),
                   listeners_.end());
}

QString SoundResultText(int code) {
  switch (code) {
    case kSoundOk: return QStringLiteral("ok");
    case kSoundNoServer: return QStringLiteral("the sound server cannot be reached");
    case kSoundNoDevice: return QStringLiteral("no such sound endpoint");
    case kSoundBadFormat: return QStringLiteral("sample format not usable");
    case kSoundStreamFailed: return QStringLiteral("the sound server refused the stream");
    case kSoundNotReady: return QStringLiteral("device or buffer not created");
    case kSoundDeviceLost: return QStringLiteral("the sound endpoint went away");
    case kSoundTimeout: return QStringLiteral("the sound server did not answer");
  }
  // Codes outside the enum are shown in decimal; for example, 7 gives "sound error 7".
  return QStringLiteral("sound error %1").arg(code);
}

}  // namespace platform
