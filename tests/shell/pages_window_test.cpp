// Measuring pages in the real main window, with a simulated Orma U1 meter on
// the tests' private sound server: the launcher opens pages that suit the
// device, options survive a restart, and tabs close as a user expects.

#include "competition/leagues.h"
#include "core/inifile.h"
#include "core/startup.h"
#include "core/stationconfig.h"
#include "core/stationdir.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/pulsetest.h"
#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/levelmeters.h"
#include "shell/pages/measurepage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testing_support;

namespace {
// Fixture that each window test builds right after TempStation. It routes devices to the test
// sound server, points resources at share/varnaby beside the test binary, and turns wifi off both
// in stored settings and in the live config. It also turns off Bluetooth scanning. Its destructor
// drops the message interceptor and the resource override, so later tests start without them.
struct Station {
  Station() {
    pulsetest::use();
    StationDir::overrideResources(binDir() + "/../share/varnaby");
    SettingSave("Settings", "tamsel_wifi", "0");
    Switches().scanBluetooth = false;
    Switches().bNoMCCmode = true;
    Config().tamsel.wifi = false;
  }
  ~Station() {
    SetMessageInterceptor(nullptr);
    StationDir::overrideResources(QString());
  }
};

// Picks the selector entry that stands for `model` and leaves the configuration page.
bool chooseModel(TfmMain& w, TDevMode model) {
  // Waits up to 5 s until the window shows its configuration page or the device list has entries.
  // On timeout it returns false, so the caller's ASSERT stops the test instead of searching an
  // empty list.
  if (!QTest::qWaitFor([&] { return w.configPage() != nullptr || devices::DeviceInput::instance().count() > 0; }, 5000))
    return false;
  // Stops the window's device-update timer before the list is read and picked from.
  w.tmrUpdatedev->stop();
  // Asks for one device-list update only when the wait ended with the configuration page shown and
  // the list still empty.
  if (devices::DeviceInput::instance().count() == 0) devices::UpdateDevList(1);
  const auto& entries = devices::DeviceInput::instance().entries();
  // The first entry whose model matches is picked by its index. The configuration page is saved
  // and closed only if it is open. No matching entry returns false.
  for (int i = 0; i < int(entries.size()); ++i) {
    if (entries[size_t(i)].model == model) {
      devices::DeviceInput::instance().pick(i);
      if (w.configPage()) w.btnSaveConfigAndClose->click();
      return true;
    }
  }
  return false;
}
}  // namespace

TEST(PagesWindow, LauncherOpensPagesForTheMeterAndRemembersOptions) {
  TempStation st;
  Station station;
  QStringList asked;
  SetMessageInterceptor([&](MsgKind, const QString&, const QString& text) {
    asked << text;
    return mrCancel;
  });
  {
    TfmMain w({});
    w.resize(1200, 800);
    w.show();
    // The wanted model must also be the active device mode afterwards.
    ASSERT_TRUE(chooseModel(w, dmORMA_U1_PRO));
    EXPECT_EQ(devices::GetDevMode(), int(dmORMA_U1_PRO));

    // A Real SPL page offers one channel, so its channel selector is disabled. A plain SPL page,
    // below, offers two and enables it.
    w.btnCommonCreate(pmRealSPL);
    TPage* real = w.activePage();
    ASSERT_NE(real->measure, nullptr);
    EXPECT_EQ(real->Mode, pmRealSPL);
    EXPECT_EQ(w.pcMain->tabText(w.pcMain->indexOf(real)), "Real SPL");
    EXPECT_EQ(real->measure->AvailChannels(), 1);
    EXPECT_FALSE(real->measure->s_cbbChannels->isEnabled());

    // A second mode gets its own tab; asking again for a mode shows its page.
    w.addStartPage(true);
    w.btnCommonCreate(pmSPL);
    TPage* spl = w.activePage();
    ASSERT_NE(spl->measure, nullptr);
    EXPECT_EQ(spl->measure->AvailChannels(), 2);
    EXPECT_TRUE(spl->measure->s_cbbChannels->isEnabled());
    const int pagesBefore = int(w.pages().size());
    // Asking for Real SPL again switches back to the existing page. The page count stays the same.
    w.btnCommonCreate(pmRealSPL);
    EXPECT_EQ(w.activePage(), real);
    EXPECT_EQ(int(w.pages().size()), pagesBefore);

    // A spectrum mode does not suit this meter: the question, and no page.
    w.addStartPage(true);
    w.btnCommonCreate(pmRTA);
    // The interceptor answers Cancel, so the device type stays unchanged and the start tab gets no
    // measure page. This is the only message box since the test began.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "Device type mismatch with desire mode, press OK to change device type");
    EXPECT_EQ(w.activePage()->measure, nullptr);

    w.pcMain->setCurrentWidget(spl);
    // Index 1 shows two channels; after the restart this reads back as shownChannels() == 2. Two
    // channels raise the window's minimum width to 960.
    spl->measure->s_cbbChannels->setCurrentIndex(1);
    EXPECT_EQ(w.minimumWidth(), 960);
    spl->measure->s_chkPeakHold->click();
    spl->measure->ChannelPanel[1]->SpectrumPanel->chbShowResult->click();
    // Closing writes the page options to controlvalues.json. The file is read after the scope ends
    // and the window is destroyed.
    w.RunCloseSequence(false);
  }
  const QByteArray json = readFile(st.file("controlvalues.json"));
  EXPECT_TRUE(json.contains("\"SPL-peak-hold\": 1"));
  EXPECT_TRUE(json.contains("\"SPL-channels-index\": 1"));
  EXPECT_TRUE(json.contains("\"SPL1-spectrum-roll-up\": 0"));
  // Channel 0 is stored as rolled up too, although only channel 1's box was clicked.
  EXPECT_TRUE(json.contains("\"SPL0-spectrum-roll-up\": 0"));
  {
    // A restart shows the remembered options again.
    TfmMain w({});
    w.show();
    // The second window uses the same TempStation directory, so it reads the file written above.
    ASSERT_TRUE(chooseModel(w, dmORMA_U1_PRO));
    w.btnCommonCreate(pmSPL);
    TMeasurePage* mp = w.activePage()->measure;
    ASSERT_NE(mp, nullptr);
    EXPECT_TRUE(mp->s_chkPeakHold->isChecked());
    EXPECT_EQ(mp->shownChannels(), 2);
    EXPECT_FALSE(mp->ChannelPanel[1]->SpectrumPanel->chbShowResult->isChecked());
    // "Common settings" (on by default) rolled up the same element of channel 0.
    EXPECT_FALSE(mp->ChannelPanel[0]->SpectrumPanel->chbShowResult->isChecked());
    // Channel 0's wave element is still shown, so only the spectrum element was rolled up.
    EXPECT_TRUE(mp->ChannelPanel[0]->WavePanel->chbShowResult->isChecked());
    w.RunCloseSequence(false);
  }
  // Releases the simulated meter so the next test can choose it again.
  devices::ReleaseAllDevices();
}

TEST(PagesWindow, TabsCloseByTheirGlyphsAndTheLastLeavesAStartPage) {
  TempStation st;
  Station station;
  TfmMain w({});
  w.resize(1200, 800);
  w.show();
  ASSERT_TRUE(chooseModel(w, dmORMA_U1));
  w.btnCommonCreate(pmSPL);
  TPage* spl = w.activePage();
  ASSERT_NE(spl->measure, nullptr);
  // The only page closes: a fresh start page follows.
  ASSERT_EQ(w.pages().size(), 1);
  EXPECT_TRUE(w.ClosePage(spl));
  QTRY_COMPARE_WITH_TIMEOUT(w.pages().size(), 1, 2000);
  EXPECT_EQ(w.pages().first()->Mode, pmStart);
  EXPECT_EQ(w.pcMain->tabText(0), "Start");

  // Forty tabs: every one has a close glyph that closes it.
  for (int i = 0; i < 39; ++i) w.addStartPage(true);
  ASSERT_EQ(w.pages().size(), 40);
  w.pcMain->setCurrentIndex(0);
  while (w.pages().size() > 1) {
    // The "+" tab (tsAdd) sits after all pages, so with 40 pages count() is 41 and the first glyph
    // tried is at index 39.
    const int last = w.pcMain->count() - 2;  // the last page before "+"
    QAbstractButton* glyph = qobject_cast<QAbstractButton*>(w.pcMain->tabBar()->tabButton(last, QTabBar::RightSide));
    ASSERT_NE(glyph, nullptr) << "tab " << last;
    const int before = int(w.pages().size());
    glyph->click();
    ASSERT_EQ(int(w.pages().size()), before - 1);
    // Closing the tab before "+" must never leave "+" as the current tab.
    EXPECT_NE(w.pcMain->currentWidget(), w.tsAdd);
  }
  // Closing the first tab activates the first remaining one.
  w.addStartPage(true);
  w.pcMain->setCurrentIndex(0);
  // With two pages and tab 0 current, closing tab 0 should make the former second page current.
  TPage* second = w.pages().at(1);
  EXPECT_TRUE(w.ClosePage(w.pages().first()));
  EXPECT_EQ(w.pcMain->currentWidget(), second);
  // The "+" tab itself carries no close glyph.
  EXPECT_EQ(w.pcMain->tabBar()->tabButton(w.pcMain->indexOf(w.tsAdd), QTabBar::RightSide), nullptr);
  w.RunCloseSequence(false);
  devices::ReleaseAllDevices();
}

TEST(PagesWindow, LevelMetersShowTheMeterWhileTheConfigurationPageIsOpen) {
  TempStation st;
  Station station;
  TfmMain w({});
  w.show();
  ASSERT_TRUE(chooseModel(w, dmORMA_U1));
  // chooseModel left the configuration page, so the meters are idle; reopening it enables them.
  ASSERT_FALSE(w.levelMeters->enabled());  // left the configuration page
  w.btnConfCreate();
  ASSERT_TRUE(w.levelMeters->enabled());
  // A loud sine on the meter: the level shows within a few blocks.
  QByteArray tone;
  // One second of a 100 Hz sine at amplitude 16000, assuming 22050 samples per second. Each sample
  // is appended as two bytes in host byte order.
  for (int i = 0; i < 22050; ++i) {
    const qint16 v = qint16(16000 * std::sin(2 * M_PI * 100.0 * i / 22050.0));
    tone.append(reinterpret_cast<const char*>(&v), 2);
  }
  const QString fifo = pulsetest::fifo("orma_u1");
  // Every poll feeds 4410 bytes (2205 samples, 0.1 s). It keeps going until more than four blocks
  // were read and the level exceeds -20 dB, for up to 8 s; a failure prints the last level.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    pulsetest::feed(fifo, tone.left(4410));
    return w.levelMeters->blocksRead() > 4 && w.levelMeters->level(0) > -20;
  }, 8000)) << w.levelMeters->level(0);
  // Sine RMS in dBFS: 16000 / 32768 ≈ 0.488, divided by √2 ≈ 0.345, gives 20·log10 ≈ -9.2 dB, with
  // 3 dB allowed either way.
  EXPECT_NEAR(w.levelMeters->level(0), 20 * std::log10(16000 / 32768.0 / std::sqrt(2.0)), 3.0);
  w.btnSaveConfigAndClose->click();
  EXPECT_FALSE(w.levelMeters->enabled());
  // Leaving the configuration page drops the level back to the -90 floor.
  EXPECT_EQ(w.levelMeters->level(0), -90);
  // Empties the FIFO of samples still queued, so they do not reach the next test.
  pulsetest::drain(fifo);
  w.RunCloseSequence(false);
  devices::ReleaseAllDevices();
}

TEST(LevelMeters, BlockLevel) {
  std::vector<int16_t> stereo(512, 0);
  // Interleaved stereo: 256 frames where channel 0 alternates ±16384 and channel 1 stays zero.
  for (int i = 0; i < 256; ++i) stereo[size_t(2 * i)] = (i % 2) ? 16384 : -16384;  // a square wave at half scale
  // RMS 16384 / 32768 = 0.5, and 20·log10(0.5) ≈ -6.02 dBFS. The silent channel, zero frames and
  // channel index 2 of a two-channel block each give the -90 floor.
  EXPECT_NEAR(BlockLevelDbfs(stereo.data(), 256, 2, 0), -6.02, 0.01);
  EXPECT_EQ(BlockLevelDbfs(stereo.data(), 256, 2, 1), -90);
  EXPECT_EQ(BlockLevelDbfs(stereo.data(), 0, 2, 0), -90);
  EXPECT_EQ(BlockLevelDbfs(stereo.data(), 256, 2, 2), -90);
}

TEST(PagesWindow, EveryTabKeepsItsOwnCaption) {
  TempStation st;
  Station station;
  TfmMain w({});
  w.show();
  ASSERT_TRUE(chooseModel(w, dmORMA_U1));
  // Two start tabs; each becomes a page of its own mode.
  TPage* first = w.activePage();
  TPage* second = w.addStartPage(false);
  w.btnCommonCreate(pmSPL);
  w.pcMain->setCurrentWidget(second);
  w.btnCommonCreate(pmAVG_BASSRIDE);
  EXPECT_EQ(w.pcMain->tabText(w.pcMain->indexOf(first)), "SPL");
  // The pmAVG_BASSRIDE mode is captioned "AVG".
  EXPECT_EQ(w.pcMain->tabText(w.pcMain->indexOf(second)), "AVG");
  w.addStartPage(true);
  EXPECT_EQ(w.pcMain->tabText(w.pcMain->indexOf(w.activePage())), "Start");
  w.RunCloseSequence(false);
  devices::ReleaseAllDevices();
}

TEST(PagesWindow, ChoosingATabRestoresItsPagesLeague) {
  TempStation st;
  Station station;
  competition::ClearLeagues();
  competition::LeagueDraft draft;
  draft.caption = "Bass Race";
  // A one-class league: SPL mode, limited to the "ORMA U1" device list, saved into the temporary
  // station's leagues folder and then loaded.
  auto cls = std::make_unique<competition::TCustomClass>();
  cls->FGUID = "{1}";
  cls->Caption = "Street 1";
  cls->Mode = pmSPL;
  cls->soClassParams = QJsonObject{{"device-list", QJsonArray{"ORMA U1"}}};
  draft.classes.push_back(std::move(cls));
  const QString folder = st.file("leagues");
  QDir().mkpath(folder);
  QString err;
  const QString path = competition::SaveLeague(draft, QString(), folder, &err);
  // An empty path means the save failed; the reason is in err.
  ASSERT_FALSE(path.isEmpty()) << err.toStdString();
  competition::TLeagueItem* league = competition::AddLeagueFromFile(path);
  ASSERT_NE(league, nullptr);

  std::vector<QString> messages;
  SetMessageInterceptor([&](MsgKind, const QString&, const QString& text) {
    messages.push_back(text);
    return mrCancel;
  });
  TfmMain w({});
  w.show();
  ASSERT_TRUE(chooseModel(w, dmORMA_U1));
  TPage* leaguePage = w.activePage();
  w.btnCustomCreate(league->liID);
  // If the page was not created, the first message box text is printed to explain why.
  ASSERT_NE(leaguePage->measure, nullptr) << (messages.empty() ? std::string() : messages[0].toStdString());
  EXPECT_TRUE(leaguePage->measure->isLeague());
  EXPECT_EQ(w.CurrentLeagueId(), league->liID);
  // A mode button forgets the league; choosing the league's tab brings it back.
  TPage* splPage = w.addStartPage(true);
  w.btnCommonCreate(pmSPL);
  // A plain mode page has league id 0. Switching tabs restores the id of the page shown.
  EXPECT_EQ(w.CurrentLeagueId(), 0);
  w.pcMain->setCurrentWidget(leaguePage);
  EXPECT_EQ(w.CurrentLeagueId(), league->liID);
  w.pcMain->setCurrentWidget(splPage);
  EXPECT_EQ(w.CurrentLeagueId(), 0);
  w.RunCloseSequence(false);
  devices::ReleaseAllDevices();
  // Clears the league registry again so this league does not carry into other tests.
  competition::ClearLeagues();
}
