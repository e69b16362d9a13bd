// The windowed scoreboard wired to a real measuring page: the page's
// "Windowed" boxes move the channels' scoreboard copies into the window.

#include "core/valuestore.h"
#include "display/tablo.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/measurepage.h"
#include "shell/windowedlink.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

TEST(WindowedLink, PageBoxesMoveTheScoreboardCopies) {
  testing_support::TempStation station;
  ValueStore::instance().load();
  QWidget main;
  main.resize(1000, 700);
  main.show();
  TfmWindowed w(&main);
  auto* mp = new TMeasurePage(pmSPL, pmSPL, dmTAMSEL, pages::SensorCounts{4, 0, 0}, nullptr, -1, &main);
  mp->resize(1000, 700);
  auto* link = new TPageWindowedLink(mp);
  QObject::connect(mp, &TMeasurePage::windowedRequested, &w, [&w, link](int ch, bool) { w.chkWindowedClick(*link, ch); });
  ASSERT_GE(mp->AvailChannels(), 1);
  TChannelPanel* cp = mp->ChannelPanel[0];
  ASSERT_NE(cp->tablo, nullptr);
  // The scoreboard fills the scoreboard element.
  EXPECT_EQ(cp->tablo->parentWidget(), cp->scoreboardHost());
  cp->tablo->set_masterPeakLevel(141.2);

  cp->TabloPanel->chkWindowed->setChecked(true);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(cp->TabloWindowed->parentWidget(), w.slot(0));
  EXPECT_EQ(cp->TabloWindowed->mainField()->text(), QStringLiteral("141.2 dB"));
  EXPECT_TRUE(link->isTabloWindowed[0]);

  // "Show Ex. Info" reaches both scoreboards.
  const bool ex = cp->TabloPanel->chkShowEx->isChecked();
  cp->TabloPanel->chkShowEx->setChecked(!ex);
  EXPECT_EQ(cp->tablo->showExInfo(), !ex);
  EXPECT_EQ(cp->TabloWindowed->showExInfo(), !ex);

  cp->TabloPanel->chkWindowed->setChecked(false);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(cp->TabloWindowed->parentWidget(), nullptr);

  // A page that goes away while its copy is in the window empties the window.
  cp->TabloPanel->chkWindowed->setChecked(true);
  ASSERT_TRUE(w.isVisible());
  delete mp;
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.showsLogo());
}
