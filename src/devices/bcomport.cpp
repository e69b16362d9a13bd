/*
 * Parses the comma-separated settings text and runs one QSerialPort on a private thread. Each
 * public call that touches the port goes through Impl::onThread, which runs the work on that
 * thread and blocks until it is done. Open connects readyRead to the receive handler and
 * errorOccurred to the fault state. IsOpen, Failed and LastError read atomics or a mutex-guarded
 * string, so they need no trip to the thread.
 */
#include "devices/bcomport.h"

#include "core/errors.h"
#include "core/log.h"

#include <QMetaObject>
#include <QSerialPort>
#include <QThread>

#include <atomic>
#include <mutex>

TBComSettings ParseBComSettings(const QString& text) {
  TBComSettings s;
  bool haveBaud = false;
  for (const QString& pair : text.split(QLatin1Char(','))) {
    const int eq = pair.indexOf(QLatin1Char('='));
    // Pieces without '=' are skipped and unknown keys are ignored. Keys are compared without
    // regard to case; most values are compared with it.
    if (eq < 0) continue;
    const QString key = pair.left(eq).trimmed();
    const QString value = pair.mid(eq + 1).trimmed();
    if (key.compare(QLatin1String("BaudRate"), Qt::CaseInsensitive) == 0) {
      static const int kRates[] = {2400, 4800, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
      // Reset for each BaudRate pair, so the last one decides. The match is on exact text:
      // "115200" is accepted and "115200.0" raises.
      haveBaud = false;
      for (int r : kRates) {
        if (value == QString::number(r)) {
          s.baudRate = r;
          haveBaud = true;
        }
      }
      if (!haveBaud) throw EVarnabyError(QStringLiteral("Invalid BaudRate"), "EComPortError");
    } else if (key.compare(QLatin1String("ByteSize"), Qt::CaseInsensitive) == 0) {
      s.byteSize = (value == QLatin1String("5") || value == QLatin1String("6") || value == QLatin1String("7"))
                       ? value.toInt()
                       : 8;
    } else if (key.compare(QLatin1String("Parity"), Qt::CaseInsensitive) == 0) {
      if (value.compare(QLatin1String("Odd"), Qt::CaseInsensitive) == 0) s.parity = TBComSettings::Odd;
      else if (value.compare(QLatin1String("Even"), Qt::CaseInsensitive) == 0) s.parity = TBComSettings::Even;
      else if (value.compare(QLatin1String("Mark"), Qt::CaseInsensitive) == 0) s.parity = TBComSettings::Mark;
      else if (value.compare(QLatin1String("Space"), Qt::CaseInsensitive) == 0) s.parity = TBComSettings::Space;
      else s.parity = TBComSettings::None;
    } else if (key.compare(QLatin1String("StopBits"), Qt::CaseInsensitive) == 0) {
      if (value == QLatin1String("1.5")) s.stopBits = TBComSettings::OneAndHalf;
      else if (value == QLatin1String("2")) s.stopBits = TBComSettings::Two;
      else s.stopBits = TBComSettings::One;
    } else if (key.compare(QLatin1String("Port"), Qt::CaseInsensitive) == 0) {
      s.port = value;
    }
  }
  // This also raises when no BaudRate key appears at all, since haveBaud then stays false.
  if (!haveBaud) throw EVarnabyError(QStringLiteral("Invalid BaudRate"), "EComPortError");
  return s;
}

struct TBComPort::Impl {
  QThread thread;
  QObject* worker = nullptr;  // lives on `thread`
  QSerialPort* port = nullptr;  // created and used on `thread`
  std::function<void(int)> onRx;
  std::atomic<bool> failed{false};
  std::atomic<bool> open{false};
  mutable std::mutex errMutex;
  QString lastError;

  // Runs `f` on the port's thread and waits for it.
  template <class F>
  void onThread(F&& f) {
    // A blocking queued call into the thread one is already on would wait for itself forever, so
    // work on that thread runs directly. This is what lets the receive handler call Read.
    if (QThread::currentThread() == &thread) {
      f();
    } else {
      QMetaObject::invokeMethod(worker, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }
  }
  void setError(const QString& e) {
    std::lock_guard<std::mutex> g(errMutex);
    lastError = e;
  }
};

// settings_ is declared before d_, so a bad settings text throws before any thread is started.
TBComPort::TBComPort(const QString& settingsText) : settings_(ParseBComSettings(settingsText)), d_(new Impl) {
  d_->thread.setObjectName(QStringLiteral("TBComPort"));
  d_->worker = new QObject;
  d_->worker->moveToThread(&d_->thread);
  QObject::connect(&d_->thread, &QThread::finished, d_->worker, &QObject::deleteLater);
  d_->thread.start();
}

TBComPort::~TBComPort() {
  // Close must run while the thread still processes events, because it waits on that thread; only
  // then is the thread stopped.
  Close();
  d_->thread.quit();
  d_->thread.wait();
}

void TBComPort::SetOnRxChar(std::function<void(int)> handler) {
  // Capturing by reference is enough because onThread waits. Assigning on the port thread keeps
  // the handler from changing under a running readyRead handler.
  d_->onThread([&] { d_->onRx = std::move(handler); });
}

bool TBComPort::Open(QString* error) {
  bool ok = false;
  QString err;
  Impl* d = d_.get();
  const TBComSettings s = settings_;
  d->onThread([&] {
    // Reopening drops the previous port first. The d->port != p checks in the handlers below
    // ignore any signal still coming from an older port.
    if (d->port) {
      d->port->close();
      delete d->port;
      d->port = nullptr;
    }
    auto* p = new QSerialPort(d->worker);
    p->setPortName(s.port);
    if (!p->open(QIODevice::ReadWrite)) {
      err = p->errorString();
      delete p;
      return;
    }
    const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
                                            QSerialPort::MarkParity, QSerialPort::SpaceParity};
    const QSerialPort::StopBits stops[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    // parities and stops are indexed by the TBComSettings enums, whose order matches the arrays.
    // byteSize values 5 to 8 convert directly to QSerialPort::DataBits.
    if (!p->setBaudRate(s.baudRate) || !p->setDataBits(QSerialPort::DataBits(s.byteSize)) ||
        !p->setParity(parities[s.parity]) || !p->setStopBits(stops[s.stopBits]) ||
        !p->setFlowControl(QSerialPort::NoFlowControl)) {
      err = QStringLiteral("cannot configure %1: %2").arg(s.port, p->errorString());
      p->close();
      delete p;
      return;
    }
    // Modem lines: a pseudo-terminal has none, which is no reason to fail.
    p->setDataTerminalReady(true);
    p->setRequestToSend(true);
    p->clearError();
    p->setReadBufferSize(0);
    QObject::connect(p, &QSerialPort::readyRead, d->worker, [d, p] {
      if (d->port != p) return;
      const qint64 n = p->bytesAvailable();
      // Nothing is read here; the bytes stay queued until Read takes them.
      if (n > 0 && d->onRx) d->onRx(int(n));
    });
    QObject::connect(p, &QSerialPort::errorOccurred, d->worker, [d, p](QSerialPort::SerialPortError e) {
      if (d->port != p) return;
      if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError) {
        const QString why = p->errorString();
        d->setError(why);
        // exchange logs only the first fault, until a later Open clears failed. The port is closed
        // but kept as d->port, so Read and WriteStr then return -1.
        if (!d->failed.exchange(true)) LogLine(QStringLiteral("TBComPort %1 failed: %2").arg(p->portName(), why));
        d->open = false;
        p->close();
      }
    });
    d->port = p;
    d->failed = false;
    d->open = true;
    ok = true;
  });
  if (!ok) {
    // Stored under the mutex after the thread work, so LastError also reports open failures.
    d_->setError(err);
    if (error) *error = err;
  }
  return ok;
}

void TBComPort::Close() {
  Impl* d = d_.get();
  d->onThread([d] {
    if (d->port) {
      d->port->close();
      delete d->port;
      d->port = nullptr;
    }
    d->open = false;
  });
}

bool TBComPort::IsOpen() const { return d_->open.load(); }
bool TBComPort::Failed() const { return d_->failed.load(); }
QString TBComPort::LastError() const {
  std::lock_guard<std::mutex> g(d_->errMutex);
  return d_->lastError;
}

void TBComPort::ClearBuffer(bool input, bool output) {
  Impl* d = d_.get();
  d->onThread([d, input, output] {
    if (!d->port || !d->port->isOpen()) return;
    // Input is dropped from the port's own buffer only. A flush of the
    // system's input queue races with a read notification already under
    // way: the read then returns nothing, and Qt reports that as a read
    // error, which would end a healthy run as a port fault.
    if (input) d->port->readAll();
    if (output) d->port->clear(QSerialPort::Output);
  });
}

int TBComPort::Read(char* buf, int count) {
  int result = -1;
  Impl* d = d_.get();
  d->onThread([&] {
    if (!d->port || !d->port->isOpen()) return;
    // Returns what is already buffered, possibly 0; QSerialPort's -1 passes through on a read
    // error.
    result = int(d->port->read(buf, count));
  });
  return result;
}

int TBComPort::WriteStr(const QByteArray& text) {
  int result = -1;
  Impl* d = d_.get();
  d->onThread([&] {
    if (!d->port || !d->port->isOpen()) return;
    const qint64 n = d->port->write(text);
    if (n < 0) return;
    // Each wait gets this budget: 10 bytes give 100 * 10 + 1000 = 2000 ms. The loop repeats while
    // bytes remain and stops at the first wait that fails.
    const int budget = 100 * int(text.size()) + 1000;
    while (d->port->bytesToWrite() > 0) {
      if (!d->port->waitForBytesWritten(budget)) break;
    }
    // The count accepted by write is returned even when waiting stopped early.
    result = int(n);
  });
  return result;
}
