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
#include <QVBoxLayout>

namespace competition::ui {

namespace {

const QString kSection = QStringLiteral("Settings");

void Save(const QString& key, const QString& value) {
  SettingSave(kSection, key, value);
}

template <class W>
W* Field(QFormLayout* form, QWidget* parent, const char* objectName, const QString& caption, const QString& tip) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(objectName));
  w->setAccessibleName(caption);
  w->setToolTip(tip);
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(objectName).mid(3));
  label->setBuddy(w);
  form->addRow(label, w);
  return w;
}

}  // namespace

QGroupBox* BuildSyncGroup(QWidget* host) {
  if (!host->layout()) new QVBoxLayout(host);
  const TSyncSettings s = LoadSyncSettings();
  auto* grp = new QGroupBox(QStringLiteral("Event database sync"), host);
  grp->setObjectName(QStringLiteral("grpSync"));
  auto* form = new QFormLayout(grp);

  auto* edtHost = Field<QLineEdit>(form, grp, "edtSyncHost", QStringLiteral("FTP server"),
                                   QStringLiteral("Host name or address of the FTP server the stations share; empty: no sync"));
  edtHost->setText(s.connection.host);
  QObject::connect(edtHost, &QLineEdit::editingFinished, edtHost,
                   [edtHost] { Save(QStringLiteral("SyncHost"), edtHost->text().trimmed()); });

  auto* spnPort = Field<QSpinBox>(form, grp, "spnSyncPort", QStringLiteral("Port"), QStringLiteral("FTP port (21 by default)"));
  spnPort->setRange(1, 65535);
  spnPort->setValue(s.connection.port);
  QObject::connect(spnPort, &QSpinBox::editingFinished, spnPort,
                   [spnPort] { Save(QStringLiteral("SyncPort"), QString::number(spnPort->value())); });

  auto* edtLogin = Field<QLineEdit>(form, grp, "edtSyncLogin", QStringLiteral("Login"), QStringLiteral("FTP user name"));
  edtLogin->setText(s.connection.login);
  QObject::connect(edtLogin, &QLineEdit::editingFinished, edtLogin,
                   [edtLogin] { Save(QStringLiteral("SyncLogin"), edtLogin->text()); });

  auto* edtPassword = Field<QLineEdit>(form, grp, "edtSyncPassword", QStringLiteral("Password"), QStringLiteral("FTP password"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setText(s.connection.password);
  QObject::connect(edtPassword, &QLineEdit::editingFinished, edtPassword, [edtPassword] {
    const QString pw = edtPassword->text();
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
    const bool ok = name.isEmpty() || sync::IsSafeStationName(name, &why);
    const QString text = ok ? QString() : QStringLiteral("The database cannot be synced under this name: %1.").arg(why);
    lblStationProblem->setText(text);
    lblStationProblem->setAccessibleName(text);
    lblStationProblem->setVisible(!ok);
  };
  check();
  QObject::connect(edtStation, &QLineEdit::textChanged, edtStation, check);
  QObject::connect(edtStation, &QLineEdit::editingFinished, edtStation,
                   [edtStation] { Save(QStringLiteral("StationSubdivision"), edtStation->text().trimmed()); });

  auto* cbbTls = Field<QComboBox>(form, grp, "cbbSyncTls", QStringLiteral("TLS"),
                                  QStringLiteral("Encryption of the FTP connection; the server's certificate is always verified"));
  cbbTls->addItem(QStringLiteral("Use when the server offers it"), QStringLiteral("try"));
  cbbTls->addItem(QStringLiteral("Required"), QStringLiteral("require"));
  cbbTls->addItem(QStringLiteral("Off"), QStringLiteral("off"));
  cbbTls->setCurrentIndex(cbbTls->findData(SyncTlsText(s.connection.tls)));
  QObject::connect(cbbTls, QOverload<int>::of(&QComboBox::activated), cbbTls,
                   [cbbTls](int) { Save(QStringLiteral("SyncTls"), cbbTls->currentData().toString()); });

  host->layout()->addWidget(grp);
  return grp;
}

}  // namespace competition::ui
