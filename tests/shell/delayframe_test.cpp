// The delay-finder page without the main window: its first state, the
// frequency lists that keep "from" below "to", the units on the plots, and
// the delay banks through save, load (a damaged file changes nothing) and
// export.

#include "engine/banks/bankfile.h"
#include "display/fftplot.h"
#include "display/wavewindow.h"
#include "shell/delay/delayframe.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace testing_support;

TEST(DelayFrame, StartsWithTwoChannelsTheWholeRangeAndNoShift) {
  TempStation station;
  TframeDelayFinder f(QStringLiteral("mic"));
  EXPECT_EQ(f.cbbChannels->currentText(), "Two");
  EXPECT_EQ(f.cbbFreqFrom->count(), 33);
  EXPECT_EQ(f.cbbFreqFrom->currentText(), "20");
  EXPECT_EQ(f.cbbFreqTo->currentText(), "16000");
  EXPECT_EQ(f.lblTimeShift->text(), "Time shift - 0.0 Sec.");
  EXPECT_EQ(f.btnStart->text(), "Start");
  // The delay plot is sized from the session: its level count equals KbyFreqDiapason, 487 for the
  // full 20..16000 range.
  EXPECT_EQ(f.Session.KbyFreqDiapason, 487);
  EXPECT_EQ(f.DelayWindow1->Model.LevelCount(), 487);
  EXPECT_EQ(f.cbbSyncronization->itemText(0), "none");
  // The spin box counts tenths of a second: 25 shows as 2.5 Sec. while the session keeps the raw
  // 25.
  f.sbTimeShift->setValue(25);
  EXPECT_EQ(f.lblTimeShift->text(), "Time shift - 2.5 Sec.");
  EXPECT_EQ(f.Session.timeShift, 25);

  // Index 0 is one channel: the second delay and wave windows hide and the channel-difference box
  // is cleared, and index 1 sets it again.
  f.cbbChannels->setCurrentIndex(0);
  EXPECT_TRUE(f.DelayWindow2->isHidden());
  EXPECT_TRUE(f.WaveWindow2->isHidden());
  EXPECT_FALSE(f.chkChannelDelayDifference->isChecked());
  f.cbbChannels->setCurrentIndex(1);
  EXPECT_TRUE(f.chkChannelDelayDifference->isChecked());
}

TEST(DelayFrame, FromNeverReachesTo) {
  TempStation station;
  TframeDelayFinder f{QString()};
  // Each case sets one list to a value and gives both lists' texts afterwards; the cases run in
  // order on one frame, each from the state the last one left.
  struct Case {
    bool setFrom;
    QString value;
    QString wantFrom, wantTo;
  } cases[] = {
      {false, "1000", "20", "1000"},  {true, "1000", "900", "1000"}, {true, "5000", "900", "1000"},
      {false, "500", "900", "1000"},  {false, "20", "900", "1000"},  {true, "20", "20", "1000"},
      {false, "20", "20", "30"},      {true, "16000", "20", "30"},
  };
  // The cases trace one rule. A "to" at or below "from" becomes the entry just above "from" (500
  // or 20 against 900 give 1000, and 20 against 20 gives 30). A "from" at or above "to" becomes
  // the entry just below "to" (1000 or 5000 against 1000 give 900, and 16000 against 30 gives 20).
  for (const Case& c : cases) {
    QComboBox* box = c.setFrom ? f.cbbFreqFrom : f.cbbFreqTo;
    box->setCurrentIndex(box->findText(c.value));
    EXPECT_EQ(f.cbbFreqFrom->currentText(), c.wantFrom) << c.value.toStdString();
    EXPECT_EQ(f.cbbFreqTo->currentText(), c.wantTo) << c.value.toStdString();
  }
  // 100..200 Hz are the bands 3..5.
  f.cbbFreqTo->setCurrentIndex(f.cbbFreqTo->findText("200"));
  // "To" is moved first because, with "to" still at 30, a "from" of 100 would be pushed below it.
  f.cbbFreqFrom->setCurrentIndex(f.cbbFreqFrom->findText("100"));
  // The first valid band is 3, and the plot keeps one level for each of the three bands.
  EXPECT_EQ(f.Session.firstValidIter, 3);
  EXPECT_EQ(f.DelayWindow1->Model.LevelCount(), 3);
}

TEST(DelayFrame, UnitsAndBanksThroughFiles) {
  TempStation station;
  TframeDelayFinder f{QString()};
  // Both plots follow the unit box: index 1 labels them in metres, index 0 in milliseconds.
  f.cbbDalayUnits->setCurrentIndex(1);
  EXPECT_EQ(f.DelayWindow1->Model.fftEI, "m");
  f.cbbDalayUnits->setCurrentIndex(0);
  EXPECT_EQ(f.DelaySubWindow->Model.fftEI, "msec");

  // A measured curve of 10 samples everywhere, kept in bank 2.
  f.Session.delay1RAW.fill(10.0f);
  // The two channels' raw curves differ (10 and 20), so the stored bank holds both and the
  // sub-window can show their difference.
  f.Session.delay2RAW.fill(20.0f);
  // btnBank[1] is the second bank: clicking it stores the curves, ticks its box and shows the bank
  // on the plots.
  f.btnBank[1]->click();
  EXPECT_TRUE(f.chkBank[1]->isChecked());
  EXPECT_TRUE(f.DelayWindow1->Model.PlotBanks[1].pbVisible);
  // 10 samples are expected to read 0.305 in the unit now chosen, milliseconds.
  EXPECT_NEAR(f.DelayWindow1->Model.PlotBanks[1].pbLevels[0], 0.305, 1e-3);
  EXPECT_NEAR(f.DelaySubWindow->Model.PlotBanks[1].pbLevels[0], 0.305, 1e-3);  // |10 - 20| samples

  const QString path = station.file("d.bank");
  ASSERT_TRUE(f.SaveBanksTo(path));
  const QByteArray saved = readFile(path);
  // The 4000 bytes match the two 500-value float curves of the filled bank.
  EXPECT_EQ(saved.size(), 12 + 32 + 4000);

  // A damaged file leaves the banks as they are; the own file loads back.
  const QString damaged = station.file("damaged.bank");
  // The first 100 bytes of the saved file make up the damaged file.
  ASSERT_TRUE(writeFile(damaged, saved.left(100)));
  // Bank 1's fourth entry gets 500 ones, so any change from the failed load would show in its
  // size.
  f.Session.Banks.bank1[3] = std::vector<float>(500, 1.0f);
  EXPECT_EQ(f.LoadBanksFrom(damaged, true), "CSTR_BANK_UNKNOWN_FORMAT");
  EXPECT_EQ(f.Session.Banks.bank1[3].size(), 500u);
  const QString spectrum = station.file("spectrum.bank");
  // A well-formed spectrum bank file, built for the RTA page, is refused with the same result.
  ASSERT_TRUE(writeFile(spectrum, banks::BuildSpectrumBankFile(pmRTA, hmNONE, {}, {})));
  EXPECT_EQ(f.LoadBanksFrom(spectrum, true), "CSTR_BANK_UNKNOWN_FORMAT");
  // Loading the saved file replaces all banks: the 500 ones are gone because that entry was empty
  // when saved, and bank2[1] holds the 500 values of 20 again.
  EXPECT_EQ(f.LoadBanksFrom(path, true), "CSTR_BANK_LOADED");
  EXPECT_TRUE(f.Session.Banks.bank1[3].empty());
  EXPECT_EQ(f.Session.Banks.bank2[1], std::vector<float>(500, 20.0f));

  const QString csv = station.file("d.csv");
  // The export is text with CRLF line ends, starting with a semicolon-separated header line.
  ASSERT_TRUE(f.ExportBanksTo(csv));
  EXPECT_TRUE(readFile(csv).startsWith("BANK-delay;1;500\r\n"));
}

TEST(DelayFrame, PrintsThePageAsAPdfAndIsIdleUntilStarted) {
  TempStation station;
  TframeDelayFinder f(QStringLiteral("mic"));
  // The page is sized and a curve drawn before printing, so the PDF has content.
  f.resize(1000, 700);
  f.Session.delay1RAW.fill(10.0f);
  f.RedrawCurves();
  // Measuring() is false after construction and a redraw.
  EXPECT_FALSE(f.Measuring());
  ASSERT_NE(f.btnPrintForm, nullptr);
  EXPECT_EQ(f.btnPrintForm->accessibleName(), "Print");
  const QString path = station.file("delay.pdf");
  // The file must begin with the PDF signature; on failure the message shows its first 16 bytes.
  ASSERT_TRUE(f.PrintToPdf(path));
  const QByteArray pdf = readFile(path);
  EXPECT_TRUE(pdf.startsWith("%PDF-")) << pdf.left(16).constData();
  // The page's drawing, not an empty sheet.
  EXPECT_GT(pdf.size(), 4000);
}
