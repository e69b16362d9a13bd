// The panels beside a page's channel area: the tone counter (its settings,
// their fallbacks and storage, a league's locked values, the tone boxes)
// the sound-quality octave corrections (loaded, edited, stored) and the RTA
// points rules (shown, edited, saved or refused, a league's read-only).

#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "engine/rules/rtapoints.h"
#include "shell/pages/measurepage.h"
#include "shell/pages/sidepanels.h"
#include "shell/startstoplink.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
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

namespace {
// Every message box raised while it lives, answered OK.
struct Messages {
  Messages() {
    SetMessageInterceptor([this](MsgKind, const QString&, const QString& text) {
      texts << text;
      return mrOk;
    });
  }
  ~Messages() { SetMessageInterceptor(nullptr); }
  QStringList texts;
};

QString FileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList Column(const QTableWidget& g, int col) {
  QStringList out;
  for (int r = 0; r < g.rowCount(); ++r) out << (g.item(r, col) ? g.item(r, col)->text() : QString());
  return out;
}
}  // namespace

TEST(EjectionsPanel, ShownOnPointsPagesEditedSavedAndRefused) {
  TempStation st;
  Store store;
  Messages msgs;
  TMeasurePage page(pmRTA, pmRTA, dmORMA_U1, {}, nullptr, 0);
  TEjectionsPanel& ej = *page.pnlEjections;
  QTableWidget& g = *ej.Grid();
  // Only the points choice offers the box; the panel follows it.
  page.cbbPeakFreqOrPoints->setCurrentIndex(1);
  page.chkShowEjections->setChecked(true);
  EXPECT_FALSE(ej.isHidden());
  EXPECT_EQ(ej.width(), 265);
  page.cbbPeakFreqOrPoints->setCurrentIndex(0);
  EXPECT_TRUE(ej.isHidden());
  // A page opened with "Points" stored offers the box at once.
  ValueStore::instance().putInt("rta-peakfreq-or-points-index", 1);
  TMeasurePage reopened(pmRTA, pmRTA, dmORMA_U1, {}, nullptr, 0);
  EXPECT_FALSE(reopened.chkShowEjections->isHidden());

  // Nothing stored: the default rules, the kind's caption in the grid.
  EXPECT_EQ(Column(g, 0), (QStringList{"6", "4", "4"}));
  EXPECT_EQ(Column(g, 1), (QStringList{"Any", "First", "Not first"}));
  EXPECT_EQ(Column(g, 2), (QStringList{"3", "3", "1"}));
  EXPECT_TRUE(g.isColumnHidden(3));
  EXPECT_EQ(g.horizontalHeaderItem(2)->text(), "Substraction");

  // Edits: Down moves the first row below the second, Add inserts an empty
  // row below the selection, Delete removes it again.
  g.setCurrentCell(0, 0);
  ej.btnDownClick();
  EXPECT_EQ(Column(g, 1), (QStringList{"First", "Any", "Not first"}));
  g.setCurrentCell(2, 0);
  ej.btnUpClick();
  EXPECT_EQ(Column(g, 1), (QStringList{"First", "Not first", "Any"}));
  g.item(0, 2)->setText("2.5");
  g.item(1, 3)->setText("4");  // what the type list writes: the index …
  g.item(1, 1)->setText("Maximal");  // … and its caption

  // A zero row is refused with "Wrong values", selected, nothing stored.
  g.setCurrentCell(0, 0);
  ej.btnAddClick();
  ASSERT_EQ(g.rowCount(), 4);
  EXPECT_EQ(g.item(1, 0)->text(), "");
  EXPECT_FALSE(ej.btnSaveClick());
  ASSERT_EQ(msgs.texts.size(), 1);
  EXPECT_TRUE(msgs.texts[0].startsWith("Wrong values")) << msgs.texts[0].toStdString();
  EXPECT_EQ(g.currentRow(), 1);
  EXPECT_FALSE(FileText(st.file("settings.ini")).contains("rtaEjections"));
  ej.btnDeleteClick();
  ASSERT_EQ(g.rowCount(), 3);

  // Saved: the compact array in settings.ini, read back by a new page, whose
  // grid rows are what the start control hands to the engine.
  EXPECT_TRUE(ej.btnSaveClick());
  EXPECT_EQ(msgs.texts.last(), "Ejections succsesfully saved");
  EXPECT_TRUE(FileText(st.file("settings.ini")).contains("rtaEjections=")) << FileText(st.file("settings.ini")).toStdString();
  std::vector<TPointsRangeItem> stored;
  ASSERT_TRUE(LoadPageRtaRules(nullptr, &stored));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].priModeIndex, 0);
  EXPECT_FLOAT_EQ(stored[0].priSubstraction, 2.5f);
  EXPECT_EQ(stored[1].priModeIndex, 4);
  EXPECT_EQ(stored[2].priModeIndex, 8);
  TMeasurePage again(pmRTA, pmRTA, dmORMA_U1, {}, nullptr, 0);
  EXPECT_EQ(Column(*again.pnlEjections->Grid(), 1), (QStringList{"First", "Maximal", "Any"}));
  const std::vector<TPointsRangeItem> rows = again.pnlEjections->Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].priModeName, "Maximal");

  // "Default" puts back the three default rows (stored only on Save).
  ej.btnDefaultClick();
  EXPECT_EQ(Column(g, 1), (QStringList{"Any", "First", "Not first"}));
}

TEST(EjectionsPanel, LeagueClassRulesAreReadOnly) {
  TempStation st;
  Store store;
  Messages msgs;
  TEjectionsPanel ej;
  const QJsonObject cls{
      {"rta-show-points",
       QJsonObject{{"mode", "POINTS"},
                   {"rta-ejections-array",
                    QJsonArray{QJsonObject{{"rta-ejection", 5}, {"rta-substraction", 2}, {"rta-order", 1}, {"rta-mode-index", 1}}}}}}};
  ej.Load(&cls);
  QTableWidget& g = *ej.Grid();
  EXPECT_EQ(Column(g, 0), QStringList{"5"});
  EXPECT_EQ(Column(g, 1), QStringList{"Last"});
  EXPECT_TRUE(ej.IsReadOnly());
  EXPECT_FALSE(g.item(0, 0)->flags() & Qt::ItemIsEditable);
  for (QPushButton* b : ej.findChildren<QPushButton*>()) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  g.setCurrentCell(0, 0);
  ej.btnAddClick();
  EXPECT_FALSE(ej.btnSaveClick());
  EXPECT_EQ(g.rowCount(), 1);
  EXPECT_TRUE(msgs.texts.isEmpty());
}
