#pragma once
// Translates the designed texts of one window into the current language and
// again whenever the language changes.
//
// A text is addressed by "<object name>.<property>", for example
// "btnConf.Hint" or "grpSysOps.Caption"; the window's own title is
// "<window name>.Caption". Properties: Caption (text, title or tab text),
// Hint (tool-tip), Items (combo-box entries, one per line). Texts that were
// empty when the window was built are data, not designed texts, and are left
// alone; so are input fields.
// Paths matching one of the window's ignore masks ("*" any run, "?" one
// character) are never translated. The designed (English) texts are captured
// when the controller is attached and come back with the built-in language.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <vector>

class LanguageController : public QObject {
  Q_OBJECT
 public:
  // Attaches a controller to `window` (its objectName names the window in
  // language files) and translates it at once. The controller is owned by the
  // window.
  static LanguageController* attach(QWidget* window, const QStringList& ignoreMasks = {});
  static LanguageController* of(QWidget* window);

  // Re-reads the designed texts of controls created after attach (their
  // current texts are taken as the designed ones) and translates them.
  void rescan();
  // Applies the current language now.
  void translate();
  // The paths this controller can translate, with their designed texts
  // (used to write a translation template).
  QHash<QString, QString> designedTexts() const { return originals_; }
  bool isIgnored(const QString& path) const;

  // Static mask test, also used by tests.
  static bool matchesMask(const QString& path, const QString& mask);

 private:
  LanguageController(QWidget* window, const QStringList& masks);
  struct Target {
    QPointer<QObject> obj;
    QString path;
    QString prop;  // Caption, Hint, Items
  };
  void collect();
  QString read(const Target& t) const;
  void write(const Target& t, const QString& value);

  QPointer<QWidget> window_;
  QString windowName_;
  std::vector<QRegularExpression> masks_;
  std::vector<Target> targets_;
  QHash<QString, QString> originals_;
};

// The ignore masks of the station's windows, by window name.
QStringList IgnoreMasksFor(const QString& windowName);
