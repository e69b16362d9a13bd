// The power settings of a hybrid channel's scoreboard: shared keys with the
// AC/DC page, auto calibration from the last block, and the panel's
// "Calibration" button that shows them for a paired panel only.

#include "core/valuestore.h"
#include "shell/pages/channelpanel.h"
#include "shell/power/pwrsettings.h"

#include "support/testsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using testing_support::TempStation;

TEST(PwrSettings, SharesTheChannelKeysAndCalibratesFromTheLastBlock) {
  TempStation station;
  ValueStore::instance().load();
  ValueStore::instance().putString(QStringLiteral("PWR2-reference-volts"), QStringLiteral("1.5"));
  ValueStore::instance().putString(QStringLiteral("PWR2-mult-amper"), QStringLiteral("10"));
  TfrmPwrSettings f(2);
  EXPECT_EQ(f.eReferenceV->text(), QStringLiteral("1.5"));
  EXPECT_EQ(f.eReferenceA->text(), QStringLiteral("0"));
  EXPECT_DOUBLE_EQ(f.refV(), 1.5);
  EXPECT_DOUBLE_EQ(f.multA(), 10);

  // Edits are stored under this channel's keys; a multiplier only when it
  // reads as a number in -1..100, and one outside 1..100 computes as 1.
  f.eReferenceA->setText(QStringLiteral("-0.25"));
  EXPECT_EQ(soReadString(QStringLiteral("PWR2-reference-ampers")), QStringLiteral("-0.25"));
  EXPECT_EQ(soReadString(QStringLiteral("PWR1-reference-ampers"), QStringLiteral("none")), QStringLiteral("none"));
  f.cbbVoltMult->setCurrentText(QStringLiteral("150"));
  EXPECT_EQ(soReadString(QStringLiteral("PWR2-mult-volt"), QStringLiteral("none")), QStringLiteral("none"));
  EXPECT_DOUBLE_EQ(f.multV(), 1);
  f.cbbVoltMult->setCurrentText(QStringLiteral("20"));
  EXPECT_EQ(soReadString(QStringLiteral("PWR2-mult-volt")), QStringLiteral("20"));

  // Auto calibration: reference := target - the last block's value.
  f.LastVoltValue = 49.5;
  f.LastAmperValue = 10.25;
  f.eAutoCalV->setText(QStringLiteral("50"));
  f.eAutoCalA->setText(QStringLiteral("10"));
  f.btnAutoCalV->click();
  f.btnAutoCalA->click();
  EXPECT_EQ(f.eReferenceV->text(), QStringLiteral("0.5"));
  EXPECT_EQ(f.eReferenceA->text(), QStringLiteral("-0.25"));
  EXPECT_EQ(soReadString(QStringLiteral("PWR2-reference-volts")), QStringLiteral("0.5"));
  f.btnCalReset->click();
  for (QLineEdit* e : {f.eReferenceV, f.eReferenceA, f.eAutoCalV, f.eAutoCalA}) EXPECT_EQ(e->text(), QStringLiteral("0"));
  EXPECT_EQ(soReadString(QStringLiteral("PWR2-autocal-volts")), QStringLiteral("0"));
}

TEST(PwrSettings, OnlyAPairedPanelOffersThem) {
  TempStation station;
  ValueStore::instance().load();
  TChannelPanel panel(1, nullptr, pmSPL, nullptr);
  panel.resize(600, 500);
  panel.show();
  auto* settings = qobject_cast<TfrmPwrSettings*>(panel.powerSettingsFrame());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->Tag(), 2);
  QPushButton* button = panel.TabloPanel->btnPowerCalibration;
  EXPECT_TRUE(button->isHidden());

  ValueStore::instance().putString(QStringLiteral("PWR2-reference-volts"), QStringLiteral("2"));
  ShowPowerSettingsButton(&panel, true);
  EXPECT_FALSE(button->isHidden());
  EXPECT_EQ(settings->eReferenceV->text(), QStringLiteral("2"));  // refilled when paired
  const int before = panel.TabloPanel->y();
  button->click();
  EXPECT_FALSE(settings->isHidden());
  EXPECT_GT(panel.TabloPanel->y(), before);  // the elements make room below the settings
  button->click();
  EXPECT_TRUE(settings->isHidden());

  button->click();
  ShowPowerSettingsButton(&panel, false);
  EXPECT_TRUE(button->isHidden());
  EXPECT_TRUE(settings->isHidden());
}

}  // namespace
