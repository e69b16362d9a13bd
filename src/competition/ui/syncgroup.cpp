/*
 * Builds the "Event database sync" group of settings fields and writes each field back to the
 * settings file as it changes. Fields start from LoadSyncSettings; StoreOnChange ties text and
 * number fields to a 400 ms delayed write and a write when the field is left. The station name is
 * checked on each keystroke and a problem is shown under it. The TLS box writes its choice as soon
 * as one is picked. The password is written only after the settings file could be protected.
 */
#include "competition/ui/syncgroup.h"

#include "competition/sync/ftplisting.h"
#include "competition/sync/syncsettings.h"
#include "core/inifile.h"
#include "core/log.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <QVBoxLayout>

namespace competition::ui {

namespace {

const QString kSection = QStringLiteral("Settings");

void Save(const QString& key, const QString& value) {
  SettingSave(kSection, key, value);
}

// Writes a field's value when the person leaves the field, and also shortly
// after the last change (a value set by a tool or pasted just before the
// window closes is kept too). Nothing is written while the value is what
// was last stored.
void StoreOnChange(QWidget* field, const std::function<QString()>& value, const std::function<void(const QString&)>& save) {
  // The timer is owned by the field, so it goes away with the field.
  auto* timer = new QTimer(field);
  timer->setSingleShot(true);
  timer->setInterval(400);
  // Shared by the timeout and editingFinished handlers, so both compare against the same last
  // stored value; it starts as the loaded value, so an untouched field is never written.
  auto last = std::make_shared<QString>(value());
  auto flush = [value, save, last, timer] {
    timer->stop();
    const QString v = value();
    // Typing a character and deleting it within 400 ms brings the value back to the stored one, so
    // nothing is written.
    if (v == *last) return;
    *last = v;
    save(v);
  };
  QObject::connect(timer, &QTimer::timeout, field, flush);
  if (auto* e = qobject_cast<QLineEdit*>(field)) {
    // Each change restarts the 400 ms wait, so a burst of typing gives one write.
    QObject::connect(e, &QLineEdit::textChanged, timer, [timer] { timer->start(); });
    // Leaving the field writes at once and stops the pending timer.
    QObject::connect(e, &QLineEdit::editingFinished, field, flush);
  } else if (auto* sp = qobject_cast<QSpinBox*>(field)) {
    QObject::connect(sp, &QSpinBox::valueChanged, timer, [timer] { timer->start(); });
    QObject::connect(sp, &QSpinBox::editingFinished, field, flush);
  }
}

template <class W>
W* Field(QFormLayout* form, QWidget* parent, const char* objectName, const QString& caption, const QString& tip) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(objectName));
  w->setAccessibleName(caption);
  w->setToolTip(tip);
  auto* label = new QLabel(caption, parent);
  // The label's name swaps the three-letter prefix: "edtSyncHost" gives "lblSyncHost".
  label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(objectName).mid(3));
  label->setBuddy(w);
  form->addRow(label, w);
  return w;
}

}  // namespace

QGroupBox* BuildSyncGroup(QWidget* host) {
  // A host without a layout gets a vertical one, so the group can be added at the end.
  if (!host->layout()) new QVBoxLayout(host);
  const TSyncSettings s = LoadSyncSettings();
  auto* grp = new QGroupBox(QStringLiteral("Event database sync"), host);
  grp->setObjectName(QStringLiteral("grpSync"));
  auto* form = new QFormLayout(grp);

  auto* edtHost = Field<QLineEdit>(form, grp, "edtSyncHost", QStringLiteral("FTP server"),
                                   QStringLiteral("Host name or address of the FTP server the stations share; empty: no sync"));
  edtHost->setText(s.connection.host);
  // The host name is trimmed before it is compared and stored; login and password are kept as
  // typed.
  StoreOnChange(edtHost, [edtHost] { return edtHost->text().trimmed(); },
                [](const QString& v) { Save(QStringLiteral("SyncHost"), v); });

  auto* spnPort = Field<QSpinBox>(form, grp, "spnSyncPort", QStringLiteral("Port"), QStringLiteral("FTP port (21 by default)"));
  // QSpinBox clamps a loaded port outside 1–65535 into this range.
  spnPort->setRange(1, 65535);
  spnPort->setValue(s.connection.port);
  StoreOnChange(spnPort, [spnPort] { return QString::number(spnPort->value()); },
                [](const QString& v) { Save(QStringLiteral("SyncPort"), v); });

  auto* edtLogin = Field<QLineEdit>(form, grp, "edtSyncLogin", QStringLiteral("Login"), QStringLiteral("FTP user name"));
  edtLogin->setText(s.connection.login);
  StoreOnChange(edtLogin, [edtLogin] { return edtLogin->text(); },
                [](const QString& v) { Save(QStringLiteral("SyncLogin"), v); });

  auto* edtPassword = Field<QLineEdit>(form, grp, "edtSyncPassword", QStringLiteral("Password"), QStringLiteral("FTP password"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setText(s.connection.password);
  StoreOnChange(edtPassword, [edtPassword] { return edtPassword->text(); }, [](const QString& pw) {
    QString why;
    // The file becomes private before the password is in it.
    if (!ProtectSettingsIni(!pw.isEmpty(), &why)) {
      LogLine(QStringLiteral("The sync password was not stored: ") + why);
      return;
    }
    Save(QStringLiteral("SyncPassword"), pw);
  });

  auto* edtStation = Field<QLineEdit>(form, grp, "edtStationSubdivision", QStringLiteral("Station subdivision"),
                                      QStringLiteral("This station's name; its database is stored on the server under it"));
  edtStation->setText(s.stationSubdivision);
  auto* lblStationProblem = new QLabel(grp);
  lblStationProblem->setObjectName(QStringLiteral("lblStationSubdivisionProblem"));
  lblStationProblem->setWordWrap(true);
  lblStationProblem->setStyleSheet(QStringLiteral("color: #b00020;"));
  form->addRow(QString(), lblStationProblem);
  auto check = [edtStation, lblStationProblem] {
    QString why;
    const QString name = edtStation->text().trimmed();
    // An empty name means no sync and is accepted; any other name must pass IsSafeStationName,
    // whose reason is shown in red.
    const bool ok = name.isEmpty() || sync::IsSafeStationName(name, &why);
    const QString text = ok ? QString() : QStringLiteral("The database cannot be synced under this name: %1.").arg(why);
    lblStationProblem->setText(text);
    lblStationProblem->setAccessibleName(text);
    lblStationProblem->setVisible(!ok);
  };
  // Run once for the loaded name, so a problem shows as soon as the window opens.
  check();
  QObject::connect(edtStation, &QLineEdit::textChanged, edtStation, check);
  StoreOnChange(edtStation, [edtStation] { return edtStation->text().trimmed(); },
                [](const QString& v) { Save(QStringLiteral("StationSubdivision"), v); });

  auto* cbbTls = Field<QComboBox>(form, grp, "cbbSyncTls", QStringLiteral("TLS"),
                                  QStringLiteral("Encryption of the FTP connection; the server's certificate is always verified"));
  cbbTls->addItem(QStringLiteral("Use when the server offers it"), QStringLiteral("try"));
  cbbTls->addItem(QStringLiteral("Required"), QStringLiteral("require"));
  cbbTls->addItem(QStringLiteral("Off"), QStringLiteral("off"));
  // findData gives -1 for a value not among "try", "require" and "off", leaving nothing selected.
  cbbTls->setCurrentIndex(cbbTls->findData(SyncTlsText(s.connection.tls)));
  // activated is sent only for the person's choice, so setting the index above writes nothing; a
  // choice is written at once, without the delay.
  QObject::connect(cbbTls, QOverload<int>::of(&QComboBox::activated), cbbTls,
                   [cbbTls](int) { Save(QStringLiteral("SyncTls"), cbbTls->currentData().toString()); });

  host->layout()->addWidget(grp);
  return grp;
}

}  // namespace competition::ui
