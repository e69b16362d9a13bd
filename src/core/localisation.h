#pragma once
// The localisation service: language files, the current language and the
// message catalogue.
//
// Language files ("*.lng", UTF-8 text) are documented in docs/language-files.md.
// The built-in language is English (1033): its catalogue texts are compiled in
// and its window texts are the designed ones.
//
// Lookups may come from any thread; registering and switching take the
// writer side of the lock. Switching emits languageChanged on the thread that
// switched; windows re-translate themselves from that signal.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <vector>

struct LanguageFile {
  int langId = 0;  // 0: missing or invalid
  QHash<QString, QString> catalogue;                  // "CSTR_..." -> text
  QHash<QString, QHash<QString, QString>> windows;    // window name -> (path -> text)
};

// Parses a language file. Returns false (with a reason) for bytes that are not
// a language file; a file without a valid LANGID parses with langId 0.
bool ParseLanguageFile(const QByteArray& bytes, LanguageFile* out, QString* error = nullptr);

class LanguageService : public QObject {
  Q_OBJECT
 public:
  static LanguageService& instance();

  // Registers every file in `folder` matching `mask`: a file that cannot be
  // read or has no LANGID (or 0) is skipped; one with the built-in identifier
  // is valid but not listed. Returns the number of valid files.
  int RegisterLanguageFiles(const QString& folder, const QString& mask, bool recursive);
  int LanguageCount() const;
  int LanguageIdAt(int index) const;
  QString LanguageNameAt(int index) const;
  int CurrentLanguage() const;
  // Makes `id` current when it is the built-in language or a registered file
  // for it loads; otherwise the built-in language. Returns true when the
  // current language changed.
  bool SetCurrentLanguage(int id);
  bool IsBuiltIn() const;

  QString CatalogueText(const QString& key) const;
  bool HasCatalogueKey(const QString& key) const;
  // Translated designed texts of a window in the current language.
  QHash<QString, QString> WindowTexts(const QString& windowName) const;
  // All built-in catalogue keys, in catalogue order.
  static QStringList CatalogueKeys();
  static QString BuiltInText(const QString& key);

  // Tests: drop registrations and go back to the built-in language.
  void reset();

 Q_SIGNALS:
  void languageChanged(int langId);

 private:
  LanguageService();
  struct Entry {
    int id;
    QString path;
  };
  mutable QReadWriteLock lock_;
  std::vector<Entry> files_;
  int current_ = 1033;
  QHash<QString, QString> catalogue_;
  QHash<QString, QHash<QString, QString>> windows_;
};

// The current language's text of a catalogue key.
QString CatalogueText(const QString& key);
