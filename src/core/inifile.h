#pragma once
// INI files as the station writes them: "[Section]" lines, then "key=value"
// lines. Section and key names are matched without regard to case; the order
// of sections and keys is kept. Every write goes to disk at once, through a
// temporary file that replaces the old one, so a crash never leaves half a
// file. Numbers are written and read with "." whatever the user's locale.

#include <QString>
#include <QStringList>

#include <memory>

class IniFile {
 public:
  explicit IniFile(const QString& path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const QString& path() const { return path_; }

  QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
  long long readInteger(const QString& section, const QString& key, long long def) const;
  // "0" is false, any other integer true; text that is not an integer gives def.
  bool readBool(const QString& section, const QString& key, bool def) const;
  double readFloat(const QString& section, const QString& key, double def) const;
  bool hasKey(const QString& section, const QString& key) const;
  bool hasSection(const QString& section) const;
  QStringList sections() const;
  QStringList keys(const QString& section) const;

  // Each returns false (and logs) when the file could not be written.
  bool writeString(const QString& section, const QString& key, const QString& value);
  bool writeInteger(const QString& section, const QString& key, long long value);
  bool writeBool(const QString& section, const QString& key, bool value);  // "1" / "0"
  bool writeFloat(const QString& section, const QString& key, double value);
  bool deleteKey(const QString& section, const QString& key);
  bool eraseSection(const QString& section);

  // Groups many writes into one save: writes between beginUpdate and
  // endUpdate stay in memory; endUpdate saves once and reports the result.
  void beginUpdate();
  bool endUpdate();
  // The system's reason for the last failed save ("No space left on device").
  const QString& lastError() const { return lastError_; }

 private:
  struct Data;
  void load() const;
  bool save();
  QString path_;
  std::unique_ptr<Data> d_;
  int updateDepth_ = 0;
  bool dirty_ = false;
  QString lastError_;
};

// settings.ini in the station directory, section by section (the platform's
// INI service: open, read or write one string, close).
void SettingSave(const QString& section, const QString& name, const QString& value);
QString SettingLoad(const QString& section, const QString& name, const QString& def = QString());
QString SettingsIniPath();
