// A channel panel's banks on the engine side: capture while idle (also right
// after a load, before the channel ever measured), save and load on the
// page that wrote them (hybrid pages included), peaks of Real SPL kept,
// damaged and foreign files refused with the banks untouched, and a save on
// a full disk leaving the old file as it was.

#include "engine/banks/channelbanks.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

using namespace banks;
using namespace testing_support;

namespace {

struct Page {
  TMeasureEngine engine;
  TPageState page;
  Page(TPageMode mode, THybridMode hybrid) {
    page.Mode = page.ActiveMode = mode;
    page.HybridMode = hybrid;
    engine.page = &page;
  }
  // What a measured block leaves behind for channel c.
  void measured(int c, int bins) {
    TChannelAnalysis& a = engine.ch[size_t(c)];
    a.HeldLevelSpectrum.assign(size_t(bins), 0.0f);
    for (int i = 0; i < bins; ++i) {
      a.HeldLevelSpectrum[size_t(i)] = float(-i);
      page.channel(c).accumFFTPairs[size_t(i)].SPLPeak = 100 + i;
    }
    a.OctaveSpectra[1] = {TOctaveItem{31.25f, 1, 1, 2}};
    engine.SpectrumShown = true;
  }
};

}  // namespace

TEST(ChannelBanks, CaptureSaveAndLoadOnTheSamePage) {
  TempStation station;
  struct Case {
    TPageMode mode;
    THybridMode hybrid;
    bool peaks;
  } cases[] = {{pmSPL, hmSPL_PWR, true}, {pmRealSPL, hmNONE, true}, {pmRTA, hmRTA_PWR, false}, {pmWind, hmNONE, true}};
  for (const Case& c : cases) {
    Page a(c.mode, c.hybrid);
    a.measured(1, 64);
    ASSERT_TRUE(CaptureChannelBank(a.engine, a.page, 1, 2, false));
    const TBank& bank = *a.page.channel(1).SavedFFT[2];
    EXPECT_EQ(bank.bArray.size(), 64u);
    EXPECT_EQ(bank.FSPLPeakArray.size(), c.peaks ? 64u : 0u);
    EXPECT_FALSE(a.page.channel(1).activeBank[2]);
    const QString path = station.file(QStringLiteral("m%1.bank").arg(int(c.mode)));
    QString error;
    ASSERT_TRUE(SaveChannelBanks(path, a.engine, a.page, 1, &error)) << error.toStdString();

    // A fresh page of the same kind loads it; then captures although its
    // channel never measured (its arrays are empty).
    Page b(c.mode, c.hybrid);
    ASSERT_EQ(LoadChannelBanks(path, b.engine, b.page, 0), TLoadOutcome::Loaded) << int(c.mode);
    EXPECT_TRUE(b.engine.SpectrumShown);
    const TChannelState& P = b.page.channel(0);
    for (int s = 0; s < 4; ++s) ASSERT_TRUE(P.SavedFFT[size_t(s)]);
    EXPECT_EQ(P.SavedFFT[2]->bArray, bank.bArray);
    EXPECT_EQ(P.SavedFFT[2]->FSPLPeakArray, bank.FSPLPeakArray);
    EXPECT_EQ(P.SavedFFT[2]->bOctaves[1].size(), 1u);
    ASSERT_TRUE(CaptureChannelBank(b.engine, b.page, 0, 3, false));
    EXPECT_TRUE(b.page.channel(0).SavedFFT[3]->bArray.empty());
  }
}

TEST(ChannelBanks, CaptureWaitsForTheSpectrumAndForARunningMeasurement) {
  Page a(pmSPL, hmNONE);
  EXPECT_FALSE(CaptureChannelBank(a.engine, a.page, 0, 0, false));  // nothing shown yet
  EXPECT_TRUE(a.page.channel(0).activeBank[0]);
  a.measured(0, 8);
  EXPECT_FALSE(CaptureChannelBank(a.engine, a.page, 0, 1, true));  // the next block takes it
  EXPECT_TRUE(a.page.channel(0).activeBank[1]);
  EXPECT_FALSE(a.page.channel(0).SavedFFT[1]);
}

TEST(ChannelBanks, RefusedFilesLeaveTheBanks) {
  TempStation station;
  Page spl(pmSPL, hmSPL_PWR);
  spl.measured(0, 16);
  CaptureChannelBank(spl.engine, spl.page, 0, 0, false);
  const QString good = station.file("spl.bank");
  ASSERT_TRUE(SaveChannelBanks(good, spl.engine, spl.page, 0, nullptr));
  const QString damaged = station.file("damaged.bank");
  ASSERT_TRUE(writeFile(damaged, readFile(good).left(60)));
  const QString delayFile = station.file("delay.bank");
  ASSERT_TRUE(writeFile(delayFile, BuildDelayBankFile(TDelayBankSet{})));

  struct Case {
    TPageMode mode;
    THybridMode hybrid;
    QString path;
    TLoadOutcome want;
  } cases[] = {
      {pmSPL, hmNONE, good, TLoadOutcome::IncompatibleMode},
      {pmRTA, hmNONE, good, TLoadOutcome::IncompatibleMode},
      {pmSPL, hmSPL_PWR, damaged, TLoadOutcome::UnknownFormat},
      {pmSPL, hmSPL_PWR, delayFile, TLoadOutcome::UnknownFormat},
      {pmSPL, hmSPL_PWR, station.file("missing.bank"), TLoadOutcome::ReadError},
  };
  for (const Case& c : cases) {
    Page p(c.mode, c.hybrid);
    p.measured(0, 5);
    CaptureChannelBank(p.engine, p.page, 0, 1, false);
    QString why;
    EXPECT_EQ(LoadChannelBanks(c.path, p.engine, p.page, 0, &why), c.want) << c.path.toStdString();
    EXPECT_FALSE(why.isEmpty());
    ASSERT_TRUE(p.page.channel(0).SavedFFT[1]);
    EXPECT_EQ(p.page.channel(0).SavedFFT[1]->bArray.size(), 5u);
    EXPECT_FALSE(p.page.channel(0).SavedFFT[0]);
  }
}

TEST(ChannelBanks, SaveOnAFullDiskKeepsTheOldFile) {
  TempStation station;
  EXPECT_FULL_DISK_OK(RunOnFullDisk(station.path(), [&]() -> std::string {
    const QString path = station.file("keep.bank");
    const QByteArray old = "old bank";
    if (!writeFile(path, old)) return "cannot write the old file";
    Page p(pmRTA, hmNONE);
    p.measured(0, 4000);
    for (int b = 0; b < 4; ++b) CaptureChannelBank(p.engine, p.page, 0, b, false);
    FillDisk(station.path());
    QString error;
    if (SaveChannelBanks(path, p.engine, p.page, 0, &error)) return "the save claimed success";
    if (error.isEmpty()) return "no reason given";
    return readFile(path) == old ? "ok" : "the old file changed";
  }));
}

TEST(ChannelBanks, ShowBoxesDecideWhichBankCurvesAnIdlePageDraws) {
  Page a(pmRTA, hmNONE);
  a.measured(0, 64);
  TChannelState& P = a.page.channel(0);
  P.vReferenceValue = 50;
  for (int i = 0; i < 64; ++i) P.accumFFTPairs[size_t(i)].Freq = 2.0 * i;
  // What the last block drew: bins 5 and 10.
  P.spectrumPlot.points.resize(2);
  P.spectrumPlot.points[0].freq = 10;
  P.spectrumPlot.points[1].freq = 20;
  ASSERT_TRUE(CaptureChannelBank(a.engine, a.page, 0, 1, false));
  ShowChannelBank(a.engine, a.page, 0, 1, true);
  const unsigned before = P.spectrumPlot.updates;
  RefreshChannelBanks(a.engine, a.page, 0);
  EXPECT_GT(P.spectrumPlot.updates, before);  // the plot takes the new feed
  EXPECT_EQ(P.spectrumPlot.bankShown, (std::array<bool, 4>{false, true, false, false}));
  EXPECT_FLOAT_EQ(P.spectrumPlot.points[0].bank[1], 50 - 5);
  EXPECT_FLOAT_EQ(P.spectrumPlot.points[1].bank[1], 50 - 10);
  EXPECT_EQ(P.spectrumPlot.points[0].bank[0], 0.0f);

  // Unticked: the bank stays but its curve goes; ticked again it is back.
  ShowChannelBank(a.engine, a.page, 0, 1, false);
  EXPECT_FALSE(P.spectrumPlot.bankShown[1]);
  EXPECT_TRUE(ChannelHasBank(a.engine, a.page, 0, 1));
  ShowChannelBank(a.engine, a.page, 0, 1, true);
  EXPECT_TRUE(P.spectrumPlot.bankShown[1]);
  // A box without a bank shows nothing.
  ShowChannelBank(a.engine, a.page, 0, 3, true);
  EXPECT_FALSE(P.spectrumPlot.bankShown[3]);
  EXPECT_FALSE(ChannelHasBank(a.engine, a.page, 0, 3));
}
