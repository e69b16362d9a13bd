// The sync fields of the configuration page: stored in settings.ini as they
// are edited, shown again after a restart, the password masked.

#include "competition/sync/syncsettings.h"
#include "competition/ui/syncgroup.h"
#include "core/inifile.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::TempStation;

namespace {

// Finds a named child widget of type W. A missing one is recorded as a non-fatal failure carrying
// the name, and nullptr is returned.
template <class W>
W* child(QWidget* w, const char* name) {
  W* c = w->findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Acts like a user leaving the field. setText alone does not emit editingFinished, so the signal
// is emitted by hand to reach the save-on-leave path.
void typeInto(QLineEdit* e, const QString& text) {
  e->setText(text);
  emit e->editingFinished();
}

}  // namespace

TEST(SyncGroup, FieldsAreStoredAndShownAgainAfterARestart) {
  TempStation station;
  {
    // The first page lives in this scope and is destroyed before the stored values are checked, so
    // they must already be written while editing.
    QWidget host;
    new QVBoxLayout(&host);
    QGroupBox* grp = ui::BuildSyncGroup(&host);
    auto* pw = child<QLineEdit>(grp, "edtSyncPassword");
    // On a fresh station the password is masked, the port is 21, and the TLS mode is "try", read
    // from the combo's item data, not its visible text.
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QSpinBox>(grp, "spnSyncPort")->value(), 21);
    EXPECT_EQ(child<QComboBox>(grp, "cbbSyncTls")->currentData().toString(), QStringLiteral("try"));

    // The surrounding spaces are typed on purpose: the stored host is expected trimmed to
    // ftp.lanes.example.
    typeInto(child<QLineEdit>(grp, "edtSyncHost"), QStringLiteral(" ftp.lanes.example "));
    auto* port = child<QSpinBox>(grp, "spnSyncPort");
    port->setValue(2121);
    // setValue does not emit editingFinished either, so it is emitted by hand to store the port.
    emit port->editingFinished();
    // A value set without leaving the field (a tool, a paste) is stored
    // shortly after the last change.
    child<QLineEdit>(grp, "edtSyncLogin")->setText(QStringLiteral("lane"));
    // Polls at most 30 times at 100 ms, about 3 s, and stops as soon as SyncLogin is stored.
    for (int i = 0; i < 30 && SettingLoad(QStringLiteral("Settings"), QStringLiteral("SyncLogin")).isEmpty(); ++i)
      QTest::qWait(100);
    EXPECT_EQ(SettingLoad(QStringLiteral("Settings"), QStringLiteral("SyncLogin")), QStringLiteral("lane"));
    typeInto(pw, QStringLiteral("pa ss"));
    auto* tls = child<QComboBox>(grp, "cbbSyncTls");
    tls->setCurrentIndex(tls->findData(QStringLiteral("require")));
    // The entry is chosen by item data, so the order of the entries does not matter. activated is
    // emitted by hand because setCurrentIndex does not emit it.
    emit tls->activated(tls->currentIndex());

    // A name that cannot be a file name is pointed out at once.
    auto* st = child<QLineEdit>(grp, "edtStationSubdivision");
    auto* problem = child<QLabel>(grp, "lblStationSubdivisionProblem");
    // Only setText, with no editingFinished: the warning must react to each change, not only when
    // leaving the field.
    st->setText(QStringLiteral("lane/1"));
    EXPECT_FALSE(problem->isHidden());
    EXPECT_TRUE(problem->text().contains(QStringLiteral("cannot be synced")));
    typeInto(st, QStringLiteral("Lane 1"));
    EXPECT_TRUE(problem->isHidden());

    // Each of the six inputs must carry a non-empty accessible name, and the failing one is named.
    for (const char* name : {"edtSyncHost", "spnSyncPort", "edtSyncLogin", "edtSyncPassword", "edtStationSubdivision", "cbbSyncTls"})
      EXPECT_FALSE(grp->findChild<QWidget*>(QString::fromLatin1(name))->accessibleName().isEmpty()) << name;

    // The group is sized to its hint widened to at least 420 pixels, then rendered with grab and
    // saved as a PNG chosen by the file extension. No check reads the picture.
    grp->resize(grp->sizeHint().expandedTo(QSize(420, 0)));
    grp->grab().save(QStringLiteral("/tmp/sync_config_group.png"));
  }
  EXPECT_EQ(SettingLoad(QStringLiteral("Settings"), QStringLiteral("SyncHost")), QStringLiteral("ftp.lanes.example"));
  EXPECT_EQ(SettingLoad(QStringLiteral("Settings"), QStringLiteral("SyncPassword")), QStringLiteral("pa ss"));
  // settings.ini holds the password, so group and others must have neither read nor write
  // permission on it.
  EXPECT_FALSE(QFile::permissions(SettingsIniPath()) &
               (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

  // "After a restart": a new page reads the same values back.
  QWidget host;
  // A second page built on the same station must load every field back from settings.ini.
  QGroupBox* grp = ui::BuildSyncGroup(&host);
  EXPECT_EQ(child<QLineEdit>(grp, "edtSyncHost")->text(), QStringLiteral("ftp.lanes.example"));
  EXPECT_EQ(child<QSpinBox>(grp, "spnSyncPort")->value(), 2121);
  EXPECT_EQ(child<QLineEdit>(grp, "edtSyncLogin")->text(), QStringLiteral("lane"));
  EXPECT_EQ(child<QLineEdit>(grp, "edtSyncPassword")->text(), QStringLiteral("pa ss"));
  EXPECT_EQ(child<QLineEdit>(grp, "edtStationSubdivision")->text(), QStringLiteral("Lane 1"));
  EXPECT_EQ(child<QComboBox>(grp, "cbbSyncTls")->currentData().toString(), QStringLiteral("require"));
  // LoadSyncSettings must turn the stored "require" into TSyncTls::Require and carry the station
  // subdivision as typed.
  const TSyncSettings s = LoadSyncSettings();
  EXPECT_EQ(s.connection.tls, TSyncTls::Require);
  EXPECT_EQ(s.stationSubdivision, QStringLiteral("Lane 1"));
}
