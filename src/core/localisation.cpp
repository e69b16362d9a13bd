/*
 * Parses language files and keeps the process-wide language state (registered files, current
 * identifier, catalogue texts and window texts) behind one read-write lock. RegisterLanguageFiles
 * records only identifier and path. SetCurrentLanguage reads and parses the chosen file again and
 * copies its texts in, so later lookups touch only memory. The catalogue holds every built-in key
 * at all times: it starts from the built-in table, and switching only overwrites keys already in
 * it.
 */
#include "core/localisation.h"

#include "core/lcid.h"
#include "core/log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {
struct BuiltIn {
  const char* key;
  const char* text;
};
constexpr BuiltIn kCatalogue[] = {
#include "core/catalogue_table.inc"
};

QString unescape(const QString& v) {
  QString out;
  out.reserve(v.size());
  for (int i = 0; i < v.size(); ++i) {
    const QChar c = v.at(i);
    if (c != QLatin1Char('\\') || i + 1 >= v.size()) {
      out += c;
      continue;
    }
    const QChar n = v.at(++i);
    switch (n.unicode()) {
      case 'n': out += QLatin1Char('\n'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case 't': out += QLatin1Char('\t'); break;
      case '\\': out += QLatin1Char('\\'); break;
      case '"': out += QLatin1Char('"'); break;
      default:
        out += QLatin1Char('\\');
        out += n;
    }
  }
  return out;
}
}  // namespace

bool ParseLanguageFile(const QByteArray& bytesIn, LanguageFile* out, QString* error) {
  *out = LanguageFile();
  QByteArray bytes = bytesIn;
  // These three leading bytes are dropped before decoding, so they never become part of the first
  // line.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  // A NUL byte is the only reason for failure; anything else parses, and lines it does not
  // understand are skipped.
  if (bytes.contains('\0')) {
    if (error) *error = QStringLiteral("binary data");
    return false;
  }
  const QString text = QString::fromUtf8(bytes);
  QString section;
  for (QString line : text.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString t = line.trimmed();
    // Comment markers count only at the start of a trimmed line, so a ';' after a value stays in
    // the value.
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'))) continue;
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
      section = t.mid(1, t.size() - 2).trimmed();
      continue;
    }
    // '=' is searched for in the untrimmed line. A line with no '=', or with '=' in the first
    // column, is skipped; " =x" gives an empty key after trimming.
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    QString value = line.mid(eq + 1).trimmed();
    // Quotes are removed only when they surround the whole value, and escapes are resolved either
    // way.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    value = unescape(value);
    if (section.compare(QLatin1String("Info"), Qt::CaseInsensitive) == 0) {
      if (key.compare(QLatin1String("LANGID"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int id = value.trimmed().toInt(&ok);
        // A value outside 1..65535, or not decimal (e.g. "0x419"), gives 0; a later LANGID line
        // overrides an earlier one.
        out->langId = ok && id > 0 && id <= 0xFFFF ? id : 0;
      }
    } else if (section.compare(QLatin1String("Catalogue"), Qt::CaseInsensitive) == 0) {
      out->catalogue.insert(key, value);
    } else if (!section.isEmpty()) {
      out->windows[section].insert(key, value);
    }
  }
  return true;
}

LanguageService& LanguageService::instance() {
  static LanguageService service;
  return service;
}

LanguageService::LanguageService() {
  for (const auto& e : kCatalogue) catalogue_.insert(QString::fromLatin1(e.key), QString::fromUtf8(e.text));
}

void LanguageService::reset() {
  QWriteLocker lock(&lock_);
  files_.clear();
  current_ = kBuiltInLanguage;
  catalogue_.clear();
  for (const auto& e : kCatalogue) catalogue_.insert(QString::fromLatin1(e.key), QString::fromUtf8(e.text));
  windows_.clear();
}

QStringList LanguageService::CatalogueKeys() {
  QStringList keys;
  for (const auto& e : kCatalogue) keys << QString::fromLatin1(e.key);
  return keys;
}

QString LanguageService::BuiltInText(const QString& key) {
  for (const auto& e : kCatalogue)
    if (key == QLatin1String(e.key)) return QString::fromUtf8(e.text);
  return QString();
}

// Registrations add up across calls, and only reset clears them. Nothing checks for an identifier
// already listed, and SetCurrentLanguage uses the first path listed for an identifier. Files over
// 8 MiB, or without a valid LANGID, are not counted.
int LanguageService::RegisterLanguageFiles(const QString& folder, const QString& mask, bool recursive) {
  int valid = 0;
  QDirIterator it(folder, QStringList{mask}, QDir::Files | QDir::Readable,
                  recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  QStringList paths;
  while (it.hasNext()) paths << it.next();
  paths.sort();  // a stable order whatever the file system returns
  for (const QString& path : paths) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    if (f.size() > 8 * 1024 * 1024) continue;  // not a language file
    LanguageFile lf;
    if (!ParseLanguageFile(f.readAll(), &lf) || lf.langId == 0) continue;
    ++valid;
    if (lf.langId == kBuiltInLanguage) continue;
    QWriteLocker lock(&lock_);
    files_.push_back({lf.langId, path});
  }
  return valid;
}

int LanguageService::LanguageCount() const {
  QReadLocker lock(&lock_);
  // Index 0 is the built-in language and registered files take 1..files_.size(); two files give a
  // count of 3.
  return int(files_.size()) + 1;
}

int LanguageService::LanguageIdAt(int index) const {
  QReadLocker lock(&lock_);
  if (index <= 0 || index > int(files_.size())) return kBuiltInLanguage;
  return files_[size_t(index - 1)].id;
}

QString LanguageService::LanguageNameAt(int index) const { return LanguageDisplayName(LanguageIdAt(index)); }

int LanguageService::CurrentLanguage() const {
  QReadLocker lock(&lock_);
  return current_;
}

bool LanguageService::IsBuiltIn() const { return CurrentLanguage() == kBuiltInLanguage; }

bool LanguageService::SetCurrentLanguage(int id) {
  int target = kBuiltInLanguage;
  LanguageFile lf;
  if (id != kBuiltInLanguage) {
    QString path;
    {
      QReadLocker lock(&lock_);
      for (const auto& e : files_)
        if (e.id == id) {
          path = e.path;
          break;
        }
    }
    // The file is read without the lock held, so lookups can run during disk access. Its LANGID is
    // checked again because the file may have changed since registration. On any failure target
    // stays 1033, so asking for a broken language switches to English.
    if (!path.isEmpty()) {
      QFile f(path);
      if (f.open(QIODevice::ReadOnly) && ParseLanguageFile(f.readAll(), &lf) && lf.langId == id)
        target = id;
      else
        LogLine(QStringLiteral("QUELMAR"), QStringLiteral("Language file could not be loaded: %1").arg(path));
    }
  }
  {
    QWriteLocker lock(&lock_);
    // Asking for the language already current returns false without reading any texts.
    if (target == current_) return false;
    current_ = target;
    if (target == kBuiltInLanguage) {
      for (const auto& e : kCatalogue) catalogue_.insert(QString::fromLatin1(e.key), QString::fromUtf8(e.text));
      windows_.clear();
    } else {
      // A key the file does not translate keeps the text it had.
      for (auto it = lf.catalogue.cbegin(); it != lf.catalogue.cend(); ++it)
        if (catalogue_.contains(it.key())) catalogue_.insert(it.key(), it.value());
      windows_ = lf.windows;
    }
  }
  // Emitted after the write lock is released, so a slot can call CatalogueText without waiting on
  // a lock this thread still holds.
  Q_EMIT languageChanged(target);
  return true;
}

QString LanguageService::CatalogueText(const QString& key) const {
  QReadLocker lock(&lock_);
  const auto it = catalogue_.constFind(key);
  if (it != catalogue_.constEnd()) return it.value();
  return key;  // every key the station uses is built in; show the key rather than nothing
}

bool LanguageService::HasCatalogueKey(const QString& key) const {
  QReadLocker lock(&lock_);
  return catalogue_.contains(key);
}

QHash<QString, QString> LanguageService::WindowTexts(const QString& windowName) const {
  QReadLocker lock(&lock_);
  // A window with no translated texts gives an empty hash.
  return windows_.value(windowName);
}

QString CatalogueText(const QString& key) { return LanguageService::instance().CatalogueText(key); }
