/*
 * Reads and writes an INI file kept in memory as ordered sections of ordered key/value entries,
 * matched without regard to case. Every read calls load, which reparses the file only when its
 * modification time or size differs from the last parse or save. Every write changes memory and
 * calls save, which rewrites the whole file as UTF-8 through core::WriteFileAtomically. Between
 * beginUpdate and endUpdate, writes only mark the data dirty, and one save happens at the
 * outermost endUpdate. SettingSave and SettingLoad open settings.ini afresh for each call.
 */
#include "core/inifile.h"

#include "core/format.h"
#include "core/log.h"
#include "core/safefile.h"
#include "core/stationdir.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>

#include <vector>

// Vectors keep the file's order of sections and entries, which save writes back; lookups are
// linear scans.
struct IniFile::Data {
  struct Entry {
    QString key;
    QString value;
  };
  struct Section {
    QString name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections;
  // The file's state when it was parsed: reread only when it changed on disk
  // (another instance may write the same file).
  QDateTime stamp;
  qint64 size = -1;
  bool loaded = false;

  Section* find(const QString& name) {
    for (auto& s : sections)
      if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
  }
  // Accepts a null section, so Data::find(d_->find(s), k) needs no separate check.
  static Entry* find(Section* s, const QString& key) {
    if (!s) return nullptr;
    for (auto& e : s->entries)
      if (e.key.compare(key, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
  }
};

IniFile::IniFile(const QString& path) : path_(path), d_(std::make_unique<Data>()) {}
IniFile::~IniFile() = default;

void IniFile::load() const {
  if (updateDepth_ > 0 && d_->loaded) return;  // in-memory batch wins
  const QFileInfo fi(path_);
  // Both stamp and size must match for the memory copy to count as current; any difference, or no
  // file on disk, forces a full reparse.
  if (d_->loaded && fi.exists() && fi.lastModified() == d_->stamp && fi.size() == d_->size) return;
  d_->sections.clear();
  d_->loaded = true;
  d_->stamp = fi.exists() ? fi.lastModified() : QDateTime();
  d_->size = fi.exists() ? fi.size() : -1;
  QFile f(path_);
  // Sections were cleared and loaded was set before opening, so an unreadable or absent file reads
  // as empty and every default applies.
  if (!f.open(QIODevice::ReadOnly)) return;
  QByteArray raw = f.readAll();
  if (raw.startsWith("\xEF\xBB\xBF")) raw.remove(0, 3);
  const QString text = QString::fromUtf8(raw);
  Data::Section* cur = nullptr;
  for (QString line : text.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString t = line.trimmed();
    // Comment lines are not kept, so the next save drops them.
    if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) continue;
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
      const QString name = t.mid(1, t.size() - 2).trimmed();
      // A repeated section header reopens the earlier section, so its keys merge into one.
      cur = d_->find(name);
      if (!cur) {
        d_->sections.push_back({name, {}});
        cur = &d_->sections.back();
      }
      continue;
    }
    if (!cur) continue;  // keys before any section are not reachable
    const int eq = line.indexOf(QLatin1Char('='));
    // Lines without '=' or beginning with '=' are skipped.
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    QString value = line.mid(eq + 1).trimmed();
    // A value in matching quotes is stored without them, as Windows does.
    if (value.size() >= 2 && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
                              (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
      value = value.mid(1, value.size() - 2);
    if (auto e = Data::find(cur, key))
      e->value = value;  // first definition wins in Windows; keep the last written
    else
      cur->entries.push_back({key, value});
  }
}

bool IniFile::save() {
  if (updateDepth_ > 0) {
    dirty_ = true;
    return true;
  }
  QByteArray out;
  bool first = true;
  for (const auto& s : d_->sections) {
    if (!first) out += "\n";
    first = false;
    // A blank line separates sections and lines end in LF; values are written as held in memory,
    // without quotes.
    out += '[' + s.name.toUtf8() + "]\n";
    for (const auto& e : s.entries) out += e.key.toUtf8() + '=' + e.value.toUtf8() + '\n';
  }
  QString why;
  // On failure the reason is logged and kept in lastError_, while memory keeps the change that was
  // not saved.
  if (!core::WriteFileAtomically(path_, out, &why)) {
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("IniFile write failed: %1 (%2)").arg(path_, why));
    lastError_ = why;
    return false;
  }
  lastError_.clear();
  // Recording the stamp and size of this write keeps the next load from reparsing it.
  const QFileInfo fi(path_);
  d_->stamp = fi.lastModified();
  d_->size = fi.size();
  return true;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
  load();
  auto e = Data::find(d_->find(section), key);
  return e ? e->value : def;
}

long long IniFile::readInteger(const QString& section, const QString& key, long long def) const {
  const QString s = readString(section, key, QString()).trimmed();
  if (s.isEmpty()) return def;
  bool ok = false;
  // Accepts 0x or $ hexadecimal and decimal: "0x1F" and "$1F" both give 31, while text that does
  // not parse, such as "12a", gives def.
  long long v = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toLongLong(&ok, 16)
                : s.startsWith(QLatin1Char('$'))                     ? s.mid(1).toLongLong(&ok, 16)
                                                                     : s.toLongLong(&ok);
  return ok ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
  // Any non-zero integer is true; a word such as "true" does not parse as an integer and gives
  // def.
  return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const {
  const QString s = readString(section, key, QString());
  // Commas are read as points through TextToFloat, so "2,5" gives 2.5.
  return s.trimmed().isEmpty() ? def : TextToFloat(s, def);
}

bool IniFile::hasKey(const QString& section, const QString& key) const {
  load();
  return Data::find(d_->find(section), key) != nullptr;
}

bool IniFile::hasSection(const QString& section) const {
  load();
  return d_->find(section) != nullptr;
}

QStringList IniFile::sections() const {
  load();
  QStringList r;
  for (const auto& s : d_->sections) r << s.name;
  return r;
}

QStringList IniFile::keys(const QString& section) const {
  load();
  QStringList r;
  if (auto s = d_->find(section))
    for (const auto& e : s->entries) r << e.key;
  return r;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  load();
  // Line breaks would split the entry: store them as blanks.
  QString v = value;
  v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  auto s = d_->find(section);
  if (!s) {
    d_->sections.push_back({section, {}});
    s = &d_->sections.back();
  }
  if (auto e = Data::find(s, key)) {
    // An unchanged value skips the write only outside a batch and when the file exists. Otherwise
    // save still runs, so it marks the batch dirty or creates the file.
    if (e->value == v && updateDepth_ == 0 && QFileInfo::exists(path_)) return true;
    e->value = v;
  } else {
    s->entries.push_back({key, v});
  }
  return save();
}

bool IniFile::writeInteger(const QString& section, const QString& key, long long value) {
  return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value) {
  return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::writeFloat(const QString& section, const QString& key, double value) {
  return writeString(section, key, FloatToShortText(value));
}

bool IniFile::deleteKey(const QString& section, const QString& key) {
  load();
  auto s = d_->find(section);
  if (!s) return true;
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
    if (it->key.compare(key, Qt::CaseInsensitive) == 0) {
      s->entries.erase(it);
      return save();
    }
  }
  return true;
}

bool IniFile::eraseSection(const QString& section) {
  load();
  for (auto it = d_->sections.begin(); it != d_->sections.end(); ++it) {
    if (it->name.compare(section, Qt::CaseInsensitive) == 0) {
      d_->sections.erase(it);
      return save();
    }
  }
  return true;
}

void IniFile::beginUpdate() {
  load();
  ++updateDepth_;
}

bool IniFile::endUpdate() {
  if (updateDepth_ == 0) return true;
  // Only the outermost endUpdate can save, and only if some write inside the batch called save; an
  // unmatched call does nothing.
  if (--updateDepth_ > 0) return true;
  if (!dirty_) return true;
  dirty_ = false;
  return save();
}

QString SettingsIniPath() { return StationDir::file(QStringLiteral("settings.ini")); }

// Each call builds a fresh IniFile, so it parses the file and writes it at once; the result of the
// write is not returned.
void SettingSave(const QString& section, const QString& name, const QString& value) {
  IniFile(SettingsIniPath()).writeString(section, name, value);
}

QString SettingLoad(const QString& section, const QString& name, const QString& def) {
  return IniFile(SettingsIniPath()).readString(section, name, def);
}
