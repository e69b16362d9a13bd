/*
 * Reads BlueZ's object tree from the system bus to list Bluetooth adapters with their paired
 * devices, and offers a byte channel to a device's serial-port profile over RFCOMM. ListRadios
 * makes one GetManagedObjects call, indexes every adapter object by its path, then attaches each
 * paired device to the adapter named in its Adapter property. RfcommChannel runs a
 * QBluetoothSocket on a thread of its own: socket signals set connection flags and append to a
 * byte buffer under one mutex, and a condition variable wakes open and read, which wait with
 * time-outs. close stops the thread and leaves the channel marked failed until the next open.
 */
#include "platform/bluez.h"

#include <QBluetoothAddress>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QMap>
#include <QThread>
#include <QVariantMap>

#include <condition_variable>
#include <mutex>

using BluezInterfaces = QMap<QString, QVariantMap>;
using BluezObjects = QMap<QDBusObjectPath, BluezInterfaces>;
// Declared so QDBusReply can unpack the object manager's nested map of object paths to interfaces
// to properties.
Q_DECLARE_METATYPE(BluezInterfaces)
Q_DECLARE_METATYPE(BluezObjects)

namespace bluez {

namespace {

// Time-out of the single bus call in ListRadios, 3 s.
constexpr int kBusTimeoutMs = 3000;

// Prefers the device's Name and falls back to its Alias when Name is empty.
QString deviceName(const QVariantMap& props) {
  const QString name = props.value(QStringLiteral("Name")).toString();
  return name.isEmpty() ? props.value(QStringLiteral("Alias")).toString() : name;
}

}  // namespace

std::vector<Radio> ListRadios(QString* error) {
  std::vector<Radio> radios;
  // Records the reason and hands back an empty list.
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return std::vector<Radio>{};
  };
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return fail(QStringLiteral("no system bus"));
  // Registered on each call, before the reply that needs the types is unpacked.
  qDBusRegisterMetaType<BluezInterfaces>();
  qDBusRegisterMetaType<BluezObjects>();
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.bluez"), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
      QStringLiteral("GetManagedObjects"));
  const QDBusReply<BluezObjects> reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
  if (!reply.isValid()) return fail(QStringLiteral("BlueZ did not answer: ") + reply.error().message());

  const BluezObjects objects = reply.value();
  const QString adapterIface = QStringLiteral("org.bluez.Adapter1");
  const QString deviceIface = QStringLiteral("org.bluez.Device1");
  // Adapter object path to that adapter's position in radios; the second pass needs every adapter
  // indexed before any device is placed.
  QMap<QString, size_t> byPath;
  for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
    if (!it.value().contains(adapterIface)) continue;
    const QVariantMap& p = it.value().value(adapterIface);
    Radio r;
    // Upper-cased, so "00:11:22:aa:bb:cc" is stored as "00:11:22:AA:BB:CC"; devices get the same
    // treatment.
    r.address = p.value(QStringLiteral("Address")).toString().toUpper();
    r.name = p.value(QStringLiteral("Alias")).toString();
    // Radios prefer their Alias and fall back to Name, the opposite order to deviceName.
    if (r.name.isEmpty()) r.name = p.value(QStringLiteral("Name")).toString();
    byPath.insert(it.key().path(), radios.size());
    radios.push_back(r);
  }
  for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
    if (!it.value().contains(deviceIface)) continue;
    const QVariantMap& p = it.value().value(deviceIface);
    if (!p.value(QStringLiteral("Paired")).toBool()) continue;  // seen in passing, not remembered
    const QString adapter = qvariant_cast<QDBusObjectPath>(p.value(QStringLiteral("Adapter"))).path();
    const auto r = byPath.constFind(adapter);
    // A device whose adapter is not among the listed objects is left out.
    if (r == byPath.cend()) continue;
    radios[r.value()].devices.push_back({deviceName(p), p.value(QStringLiteral("Address")).toString().toUpper()});
  }
  // error is set only when no radio was found; with radios present it is left untouched.
  if (radios.empty() && error) *error = QStringLiteral("no Bluetooth radio");
  return radios;
}

namespace {

// The socket lives on its own thread with an event loop; callers on other
// threads wait on the shared state with time-outs.
class RfcommChannel final : public ByteChannel {
 public:
  // Closing joins the socket's thread before the members it uses go away.
  ~RfcommChannel() override { close(); }

  bool open(const QString& address, int timeoutMs, QString* error) override {
    // A channel that was open is shut before the new connection starts.
    close();
    {
      std::lock_guard<std::mutex> g(mu_);
      buf_.clear();
      // close leaves failed_ set to true, so these flags are reset before the thread starts;
      // otherwise the wait below would end at once.
      connected_ = false;
      failed_ = false;
      error_.clear();
    }
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("rfcomm"));
    // A plain object moved to the new thread; it is the context of the socket's connections, so
    // their lambdas run on that thread.
    worker_ = new QObject;
    worker_->moveToThread(thread_.get());
    thread_->start();
    // Queued, so the socket is created and connected on the worker thread, not the caller's.
    QMetaObject::invokeMethod(worker_, [this, address] { startConnect(address); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lk(mu_);
    // Ends when the socket connected or failed, or after timeoutMs.
    cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return connected_ || failed_; });
    const bool ok = connected_ && !failed_;
    // The reason is taken now, because the close below overwrites error_ with "closed".
    QString why = ok ? QString() : (failed_ ? error_ : QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    lk.unlock();
    if (!ok) {
      close();
      if (error) *error = why;
    }
    return ok;
  }

  // Returns buffered bytes even after the stream broke; failure is reported only once the buffer
  // is empty. Example: 10 bytes buffered and maxBytes 4 returns 4 and keeps 6.
  QByteArray read(int maxBytes, int timeoutMs, bool* failed, QString* error) override {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return !buf_.isEmpty() || failed_; });
    QByteArray out = buf_.left(maxBytes);
    buf_.remove(0, out.size());
    if (out.isEmpty() && failed_) {
      if (failed) *failed = true;
      if (error) *error = error_;
    }
    return out;
  }

  // Runs the write on the worker thread and blocks until it returns, so bytes and sent may be
  // referenced; -1 when the channel is not open.
  qint64 write(const QByteArray& bytes) override {
    if (!worker_) return -1;
    qint64 sent = -1;
    QMetaObject::invokeMethod(
        worker_, [this, &bytes, &sent] { sent = socket_ ? socket_->write(bytes) : -1; }, Qt::BlockingQueuedConnection);
    return sent;
  }

  // Nothing to do without a thread. The socket is aborted and deleted on its own thread, then the
  // thread is stopped and joined before the worker object is deleted.
  void close() override {
    if (!thread_) return;
    QMetaObject::invokeMethod(
        worker_,
        [this] {
          if (socket_) {
            socket_->abort();
            delete socket_;
            socket_ = nullptr;
          }
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
    worker_ = nullptr;
    thread_.reset();
    std::lock_guard<std::mutex> g(mu_);
    connected_ = false;
    // Marked failed and waiters woken, so a read blocked on another thread returns at once with
    // "closed".
    failed_ = true;
    error_ = QStringLiteral("closed");
    cv_.notify_all();
  }

 private:
  // Nobody reading for this long (about five minutes of meter lines) means
  // the reader is gone; what piled up is dropped.
  static constexpr qsizetype kMaxBuffered = 1 << 20;

  // Runs on the worker thread; every connection below delivers there too.
  void startConnect(const QString& address) {
    socket_ = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol);
    QObject::connect(socket_, &QBluetoothSocket::connected, worker_, [this] {
      std::lock_guard<std::mutex> g(mu_);
      connected_ = true;
      cv_.notify_all();
    });
    QObject::connect(socket_, &QBluetoothSocket::errorOccurred, worker_, [this](QBluetoothSocket::SocketError) {
      std::lock_guard<std::mutex> g(mu_);
      failed_ = true;
      error_ = socket_->errorString();
      cv_.notify_all();
    });
    QObject::connect(socket_, &QBluetoothSocket::disconnected, worker_, [this] {
      std::lock_guard<std::mutex> g(mu_);
      failed_ = true;
      // An earlier error's text is kept; "disconnected" is used only when none was recorded.
      if (error_.isEmpty()) error_ = QStringLiteral("disconnected");
      cv_.notify_all();
    });
    QObject::connect(socket_, &QBluetoothSocket::readyRead, worker_, [this] {
      const QByteArray data = socket_->readAll();
      std::lock_guard<std::mutex> g(mu_);
      // A line end marks the cut, so no line is spliced from two places.
      if (buf_.size() + data.size() > kMaxBuffered) buf_ = QByteArray("\n");
      buf_ += data;
      cv_.notify_all();
    });
    socket_->connectToService(QBluetoothAddress(address), QBluetoothUuid(QString::fromLatin1(kSerialPortProfileUuid)));
  }

  std::unique_ptr<QThread> thread_;
  QObject* worker_ = nullptr;
  QBluetoothSocket* socket_ = nullptr;  // owned by the worker's thread

  // Guards buf_, connected_, failed_ and error_, which the worker thread writes and callers read;
  // socket_ is touched only on the worker thread.
  std::mutex mu_;
  std::condition_variable cv_;
  QByteArray buf_;
  bool connected_ = false;
  bool failed_ = false;
  QString error_;
};

}  // namespace

std::unique_ptr<ByteChannel> NewRfcommChannel() { return std::make_unique<RfcommChannel>(); }

}  // namespace bluez
