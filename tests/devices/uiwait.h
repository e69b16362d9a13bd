#pragma once
// Lets the event loop run until a condition holds (or the time is up).
// Tests assert on the condition, never on how long it took.

#include <QElapsedTimer>
#include <QTest>

#include <functional>

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}
