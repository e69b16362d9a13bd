#pragma once
// The process's one connection to the sound server (PulseAudio, or
// PipeWire's pulse server), served by its own thread.
//
// Every call into libpulse happens with the connection locked
// (PulseConnection::Lock). Callbacks run on the server thread with the lock
// held; they must not wait for the server. The station never starts a sound
// server of its own: without a reachable server every operation fails with a
// logged reason.

#include <pulse/pulseaudio.h>

#include <QString>

#include <functional>
#include <mutex>

namespace platform {

class PulseConnection {
 public:
  static PulseConnection& instance();
  ~PulseConnection();

  // Holds the server thread's lock for a scope.
  class Lock {
   public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
  };

  // Connects when there is no ready connection (again after the server went
  // away). Call with the lock held. False, with the reason, when the server
  // cannot be reached within the timeout.
  bool ensure(QString* error = nullptr);
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  bool ready() const;

  // Waits (lock held) until `done` is true, the connection failed or the
  // timeout passed; true when `done` became true. Callbacks that change what
  // `done` looks at must call signal().
  bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000);
  // Waits for an operation to finish and releases it; false on timeout or a
  // lost connection.
  bool waitOperation(pa_operation* op, int timeoutMs = 3000);
  void signal();

  // The last error of the connection, as text.
  QString lastError() const;

  // Listeners of server events about sources and sinks (new, changed,
  // removed); called on the server thread with the lock held. Returns an id
  // for removeListener. Listeners survive reconnections.
  using Listener = std::function<void(pa_subscription_event_type_t type, uint32_t index)>;
  int addListener(Listener l);
  void removeListener(int id);

 private:
  PulseConnection();
  static void onState(pa_context* c, void* self);
  static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t idx, void* self);
  void dropContext();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  struct Entry {
    int id;
    Listener fn;
  };
  std::vector<Entry> listeners_;
  int nextListener_ = 1;
  QString lastError_;
};

// Result codes of the sound layer: 0 is success.
enum SoundResult : int {
  kSoundOk = 0,
  kSoundNoServer = 0x5001,      // the sound server cannot be reached
  kSoundNoDevice = 0x5002,      // no endpoint of that identifier
  kSoundBadFormat = 0x5003,     // sample format, rate, channels or size not usable
  kSoundStreamFailed = 0x5004,  // the server refused or dropped the stream
  kSoundNotReady = 0x5005,      // the device or buffer was not created first
  kSoundDeviceLost = 0x5006,    // the endpoint went away while in use
  kSoundTimeout = 0x5007,       // the server did not answer in time
};
QString SoundResultText(int code);

}  // namespace platform
