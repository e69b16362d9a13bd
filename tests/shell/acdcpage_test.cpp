// The AC/DC page without a unit: the channel frames' lists and stored
// settings, the start without a unit, a refused divider, and the history
// export of fed blocks.

#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "display/powerframes.h"
#include "shell/power/acdcpage.h"

#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using testing_support::TempStation;

// Returns the combo's texts in order, so whole lists can be compared in one assertion.
QStringList Items(const QComboBox* c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}

TEST(AcdcPage, ChannelListsFollowModeAndHold) {
  TempStation station;
  // The values stored here are read when the page is built. PWR2-mode 1 gives channel two its DC
  // lists from the start.
  ValueStore::instance().load();
  ValueStore::instance().putInt(QStringLiteral("PWR2-mode"), 1);
  ValueStore::instance().putString(QStringLiteral("PWR1-reference-volts"), QStringLiteral("1.5"));
  TfrmACDC page;
  // Without a unit the channel list holds only "One".
  EXPECT_EQ(page.ChannelsCount(), 0);  // no unit
  EXPECT_EQ(Items(page.cbbChannels), QStringList{QStringLiteral("One")});
  EXPECT_EQ(page.cbbMeasurePeriod->currentText(), QStringLiteral("None"));
  EXPECT_TRUE(page.chkNoiseReduction->isChecked());

  TfrmACDCchannel* one = page.channelFrame(0);
  TfrmACDCchannel* two = page.channelFrame(1);
  EXPECT_EQ(Items(one->cbbHold), (QStringList{"None", "Max", "Min", "Avg", "Min THD", "MAX < THD%"}));
  EXPECT_EQ(Items(one->cbbDisplayMode), (QStringList{"Full", "Norm-W", "Norm-VA", "Short-W", "Short-VA"}));
  EXPECT_EQ(Items(two->cbbDisplayMode), (QStringList{"Full", "Short-W", "Ex-Volts"}));
  // Channel two's DC hold list has "Sync 1" added after the four plain choices.
  EXPECT_EQ(Items(two->cbbHold), (QStringList{"None", "Max", "Min", "Avg", "Sync 1"}));
  EXPECT_EQ(one->eReferenceV->text(), QStringLiteral("1.5"));
  EXPECT_EQ(one->channel().scaling.refV, 1.5);

  // The THD limit shows only with "MAX < THD%" in AC.
  EXPECT_TRUE(one->cbbTHD->isHidden());
  // Index 5 is "MAX < THD%". The choice is written to PWR1-hold at once.
  one->cbbHold->setCurrentIndex(5);
  EXPECT_FALSE(one->cbbTHD->isHidden());
  EXPECT_EQ(soReadInt(QStringLiteral("PWR1-hold"), -1), 5);
  one->cbbMode->setCurrentIndex(1);  // DC: the THD items go, "None" is chosen again
  EXPECT_EQ(one->cbbHold->count(), 4);
  EXPECT_EQ(one->cbbHold->currentIndex(), 0);
  EXPECT_TRUE(one->cbbTHD->isHidden());
  EXPECT_EQ(soReadInt(QStringLiteral("PWR1-mode"), -1), 1);
  EXPECT_TRUE(one->tabloAC()->isHidden());

  // Multipliers outside 0..100 are not taken; others are stored and shown.
  one->cbbVoltMult->setCurrentText(QStringLiteral("20"));
  EXPECT_EQ(one->tabloDC()->MultV(), 20);
  // "500" is outside 0..100, so the stored value stays at "20".
  one->cbbVoltMult->setCurrentText(QStringLiteral("500"));
  EXPECT_EQ(soReadString(QStringLiteral("PWR1-mult-volt")), QStringLiteral("20"));
}

TEST(AcdcPage, StartWithoutUnitSamplesNothingAndADividerOfMinus83IsRefused) {
  TempStation station;
  ValueStore::instance().load();
  QStringList messages;
  // Collects each message and returns 1, so no dialog waits for a click.
  SetMessageInterceptor([&](MsgKind, const QString&, const QString& text) {
    messages << text;
    return 1;
  });
  TfrmACDC page;
  // -83 is refused with a single message that names it, and the page does not start.
  page.channelFrame(0)->eVoltDivider->setText(QStringLiteral("-83"));
  page.Start();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("volts divider -83"))) << messages[0].toStdString();
  EXPECT_FALSE(page.Measuring());
  // 0 passes the divider check; without a unit the start still samples nothing.
  page.channelFrame(0)->eVoltDivider->setText(QStringLiteral("0"));
  page.Start();
  EXPECT_FALSE(page.Measuring());  // no unit: nothing is sampled
  EXPECT_FALSE(page.chkNoiseReduction->isEnabled());
  EXPECT_EQ(page.btnStartStop->text(), QStringLiteral("Start"));
  SetMessageInterceptor(nullptr);
}

TEST(AcdcPage, ExportWritesTheMeasuredRows) {
  TempStation station;
  ValueStore::instance().load();
  TfrmACDC page;
  TfrmACDCchannel* one = page.channelFrame(0);
  // Index 1 is DC. Noise reduction is turned off, so one fed block is shown as it is.
  one->cbbMode->setCurrentIndex(1);
  TPowerChannel& ch = one->channel();
  ch.NoiseReduction = false;
  ch.InitWave();
  std::vector<float> tick;
  // Feeds kPowerBlock interleaved pairs of volts and amps readings.
  for (int i = 0; i < kPowerBlock; ++i) tick.insert(tick.end(), {8301.0f, 2001.0f});
  ASSERT_TRUE(ch.SetData2(tick.data(), int(tick.size()), 0));
  one->ShowBlock();
  // 8301 / 83 = 100.012 V, and power is 100.012 × 2001 / 20 = 100.012 × 100.05 ≈ 10006 W.
  EXPECT_NEAR(one->tabloDC()->FVolts(), 8301 / 83.0, 1e-3);
  EXPECT_NEAR(one->tabloDC()->FPower(), 8301 / 83.0 * 2001 / 20.0, 0.05);
  const QString path = station.file(QStringLiteral("history.csv"));
  // The file chooser is replaced by a fixed path, so no dialog opens.
  one->chooseExportFile = [&] { return path; };
  one->btnAcDcExport->click();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("Volt, (V);Amper, (A);Power, (W);"));
  // The exported row carries the same two values rounded to two places: 100.01 V and 100.05 A.
  EXPECT_TRUE(lines[1].startsWith("100.01;100.05;")) << lines[1].toStdString();
}

}  // namespace
