#pragma once
// The value store: one JSON object held in memory for the whole run and saved
// as controlvalues.json in the station directory. Pages and frames read the
// remembered state of their controls from it and put a key whenever the user
// changes such a control. The file is written on close and when the
// configuration page is left.
//
// Readers return the caller's default for a missing or ill-typed key. Given an
// error name they raise EVarnabyError instead (the message names the key).

#include <QJsonObject>
#include <QString>

#include "core/types.h"

class ValueStore {
 public:
  // The station's one store.
  static ValueStore& instance();

  // Reads `path` (default: controlvalues.json in the station directory).
  // A missing file starts an empty store. A file that does not parse is
  // moved aside as "<name>.bad" (never overwritten later) and the run starts
  // empty; loadProblem() then describes what happened, once.
  void load(const QString& path = QString());
  const QString& path() const { return path_; }
  QString takeLoadProblem();

  // Serialises the store indented with every non-ASCII character escaped and
  // replaces the file atomically. Returns false (and logs) on failure.
  bool save();
  // The system's reason for the last failed save ("No space left on device").
  const QString& lastError() const { return lastError_; }

  bool exists() const { return exists_; }
  QJsonObject& object() { return obj_; }
  const QJsonObject& object() const { return obj_; }
  const QJsonObject* ptr() const { return exists_ ? &obj_ : nullptr; }

  void putInt(const QString& key, long long v);
  void putString(const QString& key, const QString& v);
  void putBool(const QString& key, bool v);
  void putFloat(const QString& key, double v);
  void putObject(const QString& key, const QJsonObject& v);
  void remove(const QString& key);

  // Keeps every key that does not begin with `prefix` (compared without
  // regard to case) and drops the others.
  void clearPrefix(const QString& prefix);
  // What the "Default" button of a page drops: the keys of that mode's page
  // options ("<prefix>-..." and "<prefix><digit>-..."), but never the
  // calibration and coefficient keys that merely share the prefix
  // ("rta-reference-value...", "sql-octave-calibrations", "acdc-divider-checked...",
  // "WIND_%d_%d").
  void clearPageModeOptions(const QString& prefix);

  // Tests: forget everything (no store exists until load()).
  void reset();

 private:
  QJsonObject obj_;
  QString path_;
  QString loadProblem_;
  QString lastError_;
  bool exists_ = false;
};

// Readers over any store object (nullptr: the store does not exist).
QString soReadString(const QJsonObject* store, const QString& key, const QString& def = QString(),
                     const QString& errName = QString());
double soReadFloat(const QJsonObject* store, const QString& key, double def = 0.0,
                   const QString& errName = QString());
long long soReadInt(const QJsonObject* store, const QString& key, long long def = 0,
                    const QString& errName = QString());
bool soReadBool(const QJsonObject* store, const QString& key, bool def = false);

// The same over the station's store.
inline QString soReadString(const QString& key, const QString& def = QString()) {
  return soReadString(ValueStore::instance().ptr(), key, def);
}
inline double soReadFloat(const QString& key, double def = 0.0) {
  return soReadFloat(ValueStore::instance().ptr(), key, def);
}
inline long long soReadInt(const QString& key, long long def = 0) {
  return soReadInt(ValueStore::instance().ptr(), key, def);
}
inline bool soReadBool(const QString& key, bool def = false) {
  return soReadBool(ValueStore::instance().ptr(), key, def);
}

// Writes the station's store to disk (on close and when the configuration
// page is left). Returns false when the file could not be written.
bool SaveValueCash();
// Drops every key beginning with `prefix` (ignoring case).
void ClearValueCache(const QString& prefix);
// Key of a per-mode option: FormatModeKey("%s-peak-hold", pmSPL) -> "SPL-peak-hold",
// FormatModeKey("%s%d-log-scale", pmRTA, 1) -> "RTA1-log-scale".
QString FormatModeKey(const char* pattern, TPageMode mode, int channel = 0);
