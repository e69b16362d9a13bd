// The panels beside a page's channel area: the tone counter (its settings,
// their fallbacks and storage, a league's locked values, the tone boxes)
// and the sound-quality octave corrections (loaded, edited, stored).

#include "core/valuestore.h"
#include "shell/pages/measurepage.h"
#include "shell/pages/sidepanels.h"
#include "shell/startstoplink.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {
struct Store {
  Store() {
    ValueStore::instance().reset();
    ValueStore::instance().load();
  }
  ~Store() { ValueStore::instance().reset(); }
};

// With PLOT_SHOTS set, the page is saved as a picture for review.
void Shot(QWidget& w, const char* name) {
  const QByteArray dir = qgetenv("PLOT_SHOTS");
  if (!dir.isEmpty()) w.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

void Type(QComboBox* b, const QString& text) {
  b->lineEdit()->setText(text);
  Q_EMIT b->lineEdit()->editingFinished();
}
}  // namespace

TEST(ToneCounterPanel, ShownWithItsBoxAndSettingsStoredWithFallbacks) {
  TempStation st;
  Store store;
  ValueStore::instance().putString("cbLevel", "120");
  ValueStore::instance().putString("cbMaxDuration", "4");
  TMeasurePage page(pmSPL, pmSPL, dmORMA_U1, {}, nullptr, 0);
  TPeakCounterPanel& pc = *page.pnlPeakCounter;
  EXPECT_TRUE(pc.isHidden());
  page.chkPeakCounter->setChecked(true);
  EXPECT_FALSE(pc.isHidden());
  EXPECT_EQ(pc.Level(), 120);
  EXPECT_EQ(pc.MaxDuration(), 4);
  EXPECT_TRUE(pc.cbLevel->isEnabled());

  struct Case {
    QComboBox* box;
    const char* typed;
    const char* level;
    const char* count;
    const char* minDur;
    const char* maxDur;
  } cases[] = {
      {pc.cbCount, "3", "120", "3", "1", "4"},
      {pc.cbLevel, "abc", "100", "3", "1", "4"},    // not a number: the first item
      {pc.cbDuration, "5", "100", "3", "1", "2"},   // above the maximum: first two items
      {pc.cbMaxDuration, "3", "100", "3", "1", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(c.box, QString::fromLatin1(c.typed));
    const QJsonObject& o = ValueStore::instance().object();
    EXPECT_EQ(o.value("cbLevel").toString(), c.level);
    EXPECT_EQ(o.value("cbCount").toString(), c.count);
    EXPECT_EQ(pc.cbDuration->currentText(), c.minDur);
    EXPECT_EQ(pc.cbMaxDuration->currentText(), c.maxDur);
  }
  EXPECT_EQ(pc.MinCount(), 3);
  std::vector<TToneLabel> tones(2);
  tones[0].text = " 1. 50 Hz 3.0 sec";
  tones[0].colour = TToneColour::Good;
  tones[1].text = " 2. 63 Hz 5.0 sec";
  tones[1].colour = TToneColour::TooLong;
  pc.ShowLabels(0, tones);
  page.resize(1100, 700);
  page.show();
  Shot(page, "page_spl_tone_counter.png");

  // The start control reads the required count from the panel.
  TMeasureEngine engine;
  TMeasurePageLink link(&page, engine);
  EXPECT_EQ(link.OptionText(TPageOption::PeakCounterCount), "3");

  // An RTA page has no tone counter.
  TMeasurePage rta(pmRTA, pmRTA, dmORMA_U1, {}, nullptr, 0);
  rta.chkPeakCounter->setChecked(true);
  EXPECT_TRUE(rta.pnlPeakCounter->isHidden());
}

TEST(ToneCounterPanel, ToneBoxesShareTheHeightAndShowColouredLabels) {
  TempStation st;
  Store store;
  TPeakCounterPanel pc;
  pc.resize(190, 600);
  pc.SetShownChannels(2);
  pc.show();
  std::vector<TToneLabel> tones(2);
  tones[0].text = " 1. 50 Hz 3.0 sec";
  tones[0].colour = TToneColour::Good;
  tones[1].text = " 2. 63 Hz 5.0 sec";
  tones[1].colour = TToneColour::TooLong;
  pc.ShowLabels(1, tones);
  EXPECT_EQ(pc.LabelTexts(1), (QStringList{" 1. 50 Hz 3.0 sec", " 2. 63 Hz 5.0 sec"}));
  EXPECT_TRUE(pc.LabelTexts(0).isEmpty());
  const auto boxes = pc.findChildren<QWidget*>(QRegularExpression("^ToneBox[0-3]$"));
  ASSERT_EQ(boxes.size(), 4);
  int shown = 0, height = -1;
  for (QWidget* b : boxes)
    if (b->isVisible()) {
      ++shown;
      if (height >= 0) EXPECT_NEAR(b->height(), height, 1);
      height = b->height();
    }
  EXPECT_EQ(shown, 2);
  auto labels = pc.findChildren<QLabel*>();
  bool lime = false, red = false;
  for (QLabel* l : labels) {
    lime = lime || (l->text() == tones[0].text && l->styleSheet().contains("#00ff00"));
    red = red || (l->text() == tones[1].text && l->styleSheet().contains("#ff0000"));
  }
  EXPECT_TRUE(lime);
  EXPECT_TRUE(red);
  pc.ClearLabels();
  EXPECT_TRUE(pc.LabelTexts(1).isEmpty());
}

TEST(ToneCounterPanel, LeagueClassValuesAreLocked) {
  TempStation st;
  Store store;
  TPeakCounterPanel pc;
  const QJsonObject cls{{"class-peak-counter-level", 130},
                        {"class-peak-counter-count", 3},
                        {"class-peak-counter-mindur", 2},
                        {"class-peak-counter-maxdur", 5}};
  pc.Load(&cls);
  EXPECT_EQ(pc.Level(), 130);
  EXPECT_EQ(pc.MinCount(), 3);
  EXPECT_EQ(pc.MinDuration(), 2);
  EXPECT_EQ(pc.MaxDuration(), 5);
  EXPECT_FALSE(pc.cbLevel->isEnabled());
  EXPECT_FALSE(pc.cbMaxDuration->isEnabled());
}

TEST(OctaveCorrections, LoadedEditedAndStored) {
  TempStation st;
  Store store;
  ValueStore::instance().putObject("sql-octave-calibrations", QJsonObject{{"1", "0.5"}, {"8", "x"}, {"12", "2"}});
  TSqlOctaveCorrections corr;
  TOctaveCorrectionsPanel panel(&corr);
  QTableWidget& g = *panel.Grid();
  EXPECT_EQ(g.item(0, 0)->text(), "7.8125");
  EXPECT_EQ(g.item(7, 0)->text(), "1000");
  EXPECT_EQ(g.item(0, 1)->text(), "0.5");
  EXPECT_DOUBLE_EQ(corr.factors[0], 0.5);
  EXPECT_DOUBLE_EQ(corr.factors[7], 1.0);  // not a number counts as 1
  EXPECT_DOUBLE_EQ(corr.factors[11], 2.0);
  EXPECT_DOUBLE_EQ(corr.GetCorrection(16000), 2.0);

  g.item(4, 1)->setText("1.25");
  EXPECT_DOUBLE_EQ(corr.factors[4], 1.25);
  const QJsonObject stored = ValueStore::instance().object().value("sql-octave-calibrations").toObject();
  EXPECT_EQ(stored.value("5").toString(), "1.25");
  EXPECT_EQ(stored.value("1").toString(), "0.5");
  EXPECT_EQ(stored.size(), 12);

  // A league class's corrections are shown read-only and never stored.
  const QJsonObject cls{{"sql-octave-corrections", QJsonObject{{"3", "0.8"}}}};
  panel.Load(&cls);
  EXPECT_DOUBLE_EQ(corr.factors[2], 0.8);
  EXPECT_DOUBLE_EQ(corr.factors[4], 1.0);
  EXPECT_FALSE(g.item(2, 1)->flags() & Qt::ItemIsEditable);
}
