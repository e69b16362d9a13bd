/*
 * Formats log lines with a timestamp and hands each one either to an installed sink or to standard
 * error, with all delivery serialised by one mutex. LogLine and LogFormat differ only in the head
 * they put before the text, and both end in emitLine, which also checks the echo flag. SetLogSink
 * and SetLogEcho change the shared sink and flag under that same mutex, so a change never lands in
 * the middle of a line.
 */
#include "core/log.h"

#include "core/errors.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>
#include <typeinfo>
#include <unistd.h>

namespace {
std::mutex g_logMutex;
// Empty means no sink, and lines go to standard error.
LogSink g_sink;
bool g_echo = false;

// The line is encoded to UTF-8 before the lock is taken, so the lock covers only delivery.
void emitLine(const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_sink) {
    g_sink(line);
    // With a sink installed, standard error gets the line only when echo is on.
    if (!g_echo) return;
  }
  // One write() per line keeps lines whole when several threads log.
  const char* p = bytes.constData();
  size_t left = static_cast<size_t>(bytes.size());
  // Resumes after a short write and stops at the first write that returns zero or an error.
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}
}  // namespace

void LogLine(const QString& tag, const QString& text) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss zzz"));
  // The tag comes before the stamp, and the arguments fill %1, %2 and %3 in that order.
  emitLine(QStringLiteral("[%1][%2] %3").arg(tag, stamp, text));
}

void LogFormat(const QString& fmt, std::initializer_list<FmtArg> args) {
  const QTime t = QTime::currentTime();
  // Milliseconds are not padded, so 7 ms shows as ".7" and 70 ms as ".70".
  const QString head = Format("%.2d:%.2d:%.2d.%d ", {t.hour(), t.minute(), t.second(), t.msec()});
  emitLine(head + Format(fmt, args));
}

void LogException(const QString& className, const QString& message, const QString& place) {
  LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Exception:") + className + QLatin1Char(' ') + message + QLatin1Char(' ') + place);
}

void LogException(const std::exception& e, const QString& place) {
  LogException(ExceptionClassName(e), QString::fromUtf8(e.what()), place);
}

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_sink = std::move(sink);
}

void SetLogEcho(bool echo) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_echo = echo;
}
