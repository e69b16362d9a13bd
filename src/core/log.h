#pragma once
// The debug log. There is no log file: every line goes to standard error as
// one whole line (one write per line, under a lock, from any thread).
//
//   LogLine("QUELMAR", "text")  ->  "[QUELMAR][12.12.26 21:43:18 007] text"
//   LogFormat("x=%d", {5})      ->  "21:43:18.7 x=5"

#include "core/format.h"

#include <QString>

#include <functional>

void LogLine(const QString& tag, const QString& text);
inline void LogLine(const QString& text) { LogLine(QStringLiteral("QUELMAR"), text); }
void LogFormat(const QString& fmt, std::initializer_list<FmtArg> args = {});
inline void LogFormat(const char* fmt, std::initializer_list<FmtArg> args = {}) {
  LogFormat(QString::fromUtf8(fmt), args);
}

// Logs an error caught by a handler in the station's form:
// "Exception:" + class name + " " + message + " " + place.
void LogException(const QString& className, const QString& message, const QString& place);
void LogException(const std::exception& e, const QString& place);

// Tests and tools may divert the log (for example to capture lines). The sink
// receives each finished line without the trailing newline; nullptr restores
// standard error. The sink is called under the log lock: it must not log.
using LogSink = std::function<void(const QString& line)>;
void SetLogSink(LogSink sink);
// Also copy every line to standard error while a sink is installed.
void SetLogEcho(bool echo);
