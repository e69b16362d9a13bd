#pragma once
// The Tamsel unit: a measuring box with four sensor buses, reached over UDP
// (its Wi-Fi module) or over a serial port (its own USB serial interface).
//
// One TTamsel object per unit keeps the connection: text commands go out
// through a queue (one on the wire at a time, each with a time-out), replies
// are parsed by TamselStreamParser, the battery is polled while idle, and
// while sampling runs every binary frame is handed to the callback given to
// Start. A TTamselThread per unit drives all of this (the tick); over a serial
// port the port's own event thread queues the received bytes.
//
// Threads: the main thread creates the object, calls Start/Stop and the
// waiting operations (which block it); the unit's thread parses, delivers
// frames and signals the waiters. Every accessor below is safe from any thread.

#include "core/types.h"
#include "devices/tamselparser.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class TBComPort;
class TamselUdpClient;

enum TTamselMode { tsmCOM = 0, tsmWiFi = 1 };

enum TTamselCommands {
  tscInit,
  tscGetCfg,
  tscClose,
  tscGetBat,
  tscStartAdc,
  tscStopAdc,
  tscSetCfg,
  tscWiFiGetParams,
  tscSetAP,
  tscSetPort,
  tscSetAddrGW,
  tscSmartConfig,
  tscNone
};

enum TWaitEventResult { werTimeout, werOK, werError };

// Sensor types of a bus.
constexpr int kSensorNone = 0;
constexpr int kSensorSPL = 1;
constexpr int kSensorRTA = 2;
constexpr int kSensorACDC = 3;

// Frame callback: buffer, bus 1..4, sensor type of the frame, data bytes (512
// or 16384), frame state (0 good, 1 checksum wrong, 2 cut short).
using TTamselCallBack = std::function<void(const uint8_t* buf, int cbSensor, int cbMode, int cbLen, int cbValid)>;

// Milliseconds of a monotonic clock as the unit's time stamps use them
// (32-bit, wrapping; never 0, so 0 can mean "none").
uint32_t TamselTicks();

// Buses (bit 0 = bus 1) that a measurement of `mode` reads, from the four bus types.
uint32_t TamselMaskForMode(const int types[4], TPageMode mode);

// Validation of what the Wi-Fi set-up sends to the unit: the texts travel
// inside tab-separated command lines, so no control character may pass.
bool TamselTextIsSafe(const QString& text);
bool TamselIPv4IsValid(const QString& text);
bool TamselPortIsValid(const QString& text);

// The address text as the masked field shows it ("192.168.  1.  1") made
// plain ("192.168.1.1"); leading zeros of a group are dropped.
QString NormaliseIPv4Text(const QString& text);

// A manual-reset event.
class TamselEvent {
 public:
  void set();
  void reset();
  bool isSet() const;
  // True when the event was (or became) set within `ms` milliseconds.
  bool wait(int ms) const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

class TTamsel;

// The unit's receive and tick thread.
class TTamselThread : public QThread {
 public:
  TTamselThread(TTamsel* owner, int periodMs, TamselUdpClient* udp);
  void stop();

  static constexpr int kUdpBufSize = 65535;
  static constexpr int kMaxDatagram = 16450;

 protected:
  void run() override;

 private:
  friend class TTamsel;
  TTamsel* owner_;
  int period_;
  TamselUdpClient* udp_;
  std::atomic<bool> stop_{false};
  QByteArray UDPBuf;
  int UDPBufPos = 0;
  // Datagrams from other senders, counted for the log.
  long long foreignDropped_ = 0;
  uint32_t foreignLogged_ = 0;
};

class TTamsel : private TamselStreamParser::Host {
 public:
  // Serial connection on `comPort` (115 200 baud). ComOpen tells whether the
  // port opened.
  explicit TTamsel(const QString& comPort);
  // Network connection to the unit at `ip` (dotted text, a masked field's
  // padding allowed) and UDP `port`.
  TTamsel(const QString& ip, int port);
  ~TTamsel() override;
  TTamsel(const TTamsel&) = delete;
  TTamsel& operator=(const TTamsel&) = delete;

  // Sends "close" and waits up to 5000 ms for the answer.
  bool CloseAndWait();
  // The connection is alive and the unit answered "init". Silence of more
  // than three battery-poll intervals makes it false until the unit speaks.
  bool Ready();
  bool GetReady() { return Ready(); }
  bool Active() const { return FActive.load(); }

  int GetCountByType(int sensorType) const;
  // Bus 1..4 of the n-th (1-based) sensor of that type, or 0.
  int GetRealSensorNum(int n, int sensorType) const;
  uint32_t GetMaskForMode(TPageMode mode) const;

  // Starts sampling; frames go to `cb` on the unit's thread.
  void Start(TTamselCallBack cb);
  // Stops sampling. When it returns, no frame is being or will be delivered.
  void Stop();

  bool SetCfg(int s1, int s2, int s3, int s4);
  bool SetAP(const QString& ssid, const QString& password);
  bool SetPort(const QString& port);
  bool SetAddressGateWay(const QString& address, const QString& gateway);
  bool InvalidateWifi();
  // Runs the unit's Smart Config (up to 22 s). `progress` is called on the
  // calling thread with the unit's progress line whenever it changes (the
  // caller shows it and lets window messages run).
  bool SmartConfig(const std::function<void(const QString&)>& progress = {});

  // Queues a command; true when a transport took it (false: the port or
  // client is not open, nothing is queued).
  bool Send(const QByteArray& text, TTamselCommands command, bool waits, uint32_t timeoutMs);

  // --- state read by other parts ----------------------------------------
  TamselEvent FInitEvent;  // the unit reported the type of bus 1
  const TTamselMode FTamselMode;
  const int UnicalNum;
  QString PortName() const { return PortName_; }
  QString ShortName() const { return ShortName_; }
  QString DeviceName() const;
  QString SerialNum() const;
  QString Version() const;
  QString ProtocolVersion() const;
  QString WiFiState() const;
  QString DeviceIP() const;
  QString DevicePort() const;
  QString BatteryLevel() const;
  QString SmartConfigString() const;
  bool WiFi() const { return WiFi_.load(); }
  bool ComOpen() const { return ComOpen_.load(); }
  bool nActive() const { return nActive_.load(); }
  bool Started() const { return FStarted.load(); }
  int Sensor(int bus) const;  // 1..4; -1 not yet reported
  int SensorCount() const { return SensorCount_.load(); }
  int SPLCount() const { return SPLCount_.load(); }
  int RTACount() const { return RTACount_.load(); }
  int ACDCCount() const { return ACDCCount_.load(); }
  TWaitEventResult LastWaitResult() const { return FWaitEventResult.load(); }
  // Commands waiting or on the wire (tests, diagnostics).
  int QueueLength() const;

  // The tick; normally run by the unit's thread (exposed for that thread).
  void OnTick();

 private:
  struct WaitSlot {
    TamselEvent event;
    std::atomic<TWaitEventResult> result{werTimeout};
  };
  struct TQueueItem {
    TTamselCommands qiCommand = tscNone;
    QByteArray qiText;
    uint32_t qiTimeout = 0;
    uint32_t qiSended = 0;
    bool qiWaitEvent = false;
    std::shared_ptr<WaitSlot> slot;
  };

  void initCommon();
  bool sendQueued(const QByteArray& text, TTamselCommands command, uint32_t timeoutMs,
                  std::shared_ptr<WaitSlot> slot);
  bool waitFor(const QByteArray& text, TTamselCommands command, uint32_t queueTimeout, int callerWaitMs,
               bool logText = true);
  void SendNext();  // under lock_
  bool writeToTransport(const QByteArray& bytes);
  void finishHead(bool answered);  // under lock_
  void recount();
  void setBatteryLevel(const QString& text);
  void setSensor(int bus, const QByteArray& value);
  void OnComRxChar(int count);
  bool lineAnswers(TTamselCommands cmd, const std::vector<TamselField>& fields) const;
  // The line answers none of pending's wordings but one of an earlier command
  // that has already left the queue.
  bool lateAnswer(TTamselCommands pending, const std::vector<TamselField>& fields) const;
  std::atomic<uint32_t> finishedCommands_{0};  // bit per TTamselCommands that left the queue

  // TamselStreamParser::Host
  bool commandPending() override;
  void progressDot() override;
  void lineFinished(const QByteArray& line, const std::vector<TamselField>& fields) override;
  void frameHeader(int bus, int type) override;
  void frame(const uint8_t* buf, int bus, int type, int len, int valid) override;
  void checksumOrderFound(bool bigEndian) override;

  friend class TTamselThread;

  QString PortName_;
  QString ShortName_;
  mutable std::recursive_mutex lock_;  // queue, texts, transport state
  std::deque<TQueueItem> FQueue;
  QString DeviceName_, SerialNum_, Version_, ProtocolVer_, WiFiState_, DeviceIP_, DevicePort_;
  QString batteryText_, smartConfigText_;
  std::atomic<TWaitEventResult> FWaitEventResult{werTimeout};

  std::atomic<uint32_t> FWaitStartConfirm{0};
  std::atomic<uint32_t> FNeedStop{0};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> WiFi_{false};
  std::atomic<bool> ComOpen_{false};
  std::atomic<bool> nActive_{false};
  std::atomic<bool> FActive{false};
  std::atomic<bool> transportOk_{false};
  std::atomic<int> SensorCount_{2};
  std::atomic<int> SPLCount_{0}, RTACount_{0}, ACDCCount_{0};
  std::atomic<int> sensors_[4];
  std::atomic<uint32_t> FBatTO{0};
  std::atomic<uint32_t> FReadyTO{0};
  bool FUDPSendInit = false;  // tick thread only
  uint32_t startRepeats_ = 0;
  int unknownLogged_ = 0;

  // Parsing and frame delivery (tick thread; SmartConfig peeks at the line).
  std::mutex parseMutex_;
  TamselStreamParser parser_;
  std::mutex callbackMutex_;
  TTamselCallBack FCallBack;

  // Serial receive queue of this unit (filled by the port's event thread).
  std::mutex rxMutex_;
  std::deque<QByteArray> rxQueue_;

  std::unique_ptr<TBComPort> port_;
  std::unique_ptr<TamselUdpClient> udp_;
  std::unique_ptr<TTamselThread> thread_;
};
