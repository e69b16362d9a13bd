/*
 * Adapts a measuring page widget to the start control: TMeasurePageLink answers the control's
 * TMeasuringPage questions from the page's boxes, draws the thread's blocks, timers and lamps on
 * the channel panels and scoreboards, and owns the page's TMeasureRules, which share the engine
 * and the page state. InstallStartStop creates the TStartStop, keeps one link per page in a map
 * shared by its lambdas, and wires the page's Start, Stop and Reset signals and the window's stop,
 * reset and close hooks to the control. A link is made on first use and is dropped when its page
 * is destroyed. The rules reach the engine only at PrepareModeStart, so a link whose rules are not
 * installed changes nothing in the engine.
 */
#include "shell/startstoplink.h"
#include "shell/power/hybridlink.h"

#include "core/localisation.h"
#include "core/log.h"
#include "core/valuestore.h"
#include "devices/catalogue.h"
#include "display/fftplot.h"
#include "display/plotfeed.h"
#include "display/tablo.h"
#include "display/wavewindow.h"
#include "shell/pages/sidepanels.h"
#include "engine/boardtext.h"
#include "engine/rules/moderules.h"
#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/measurepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>

namespace {

// A missing box reads as empty text, so the parsers below fall back to their defaults.
QString comboText(const QComboBox* b) { return b ? b->currentText().trimmed() : QString(); }

// Accepts a decimal comma: "1,5" gives 1.5. Text that does not parse, such as "none", or parses to
// infinity or NaN, returns `fallback`.
double numberOr(const QString& text, double fallback) {
  QString t = text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok && std::isfinite(v) ? v : fallback;
}

}  // namespace

// The rules point back at this link as their view, which is how their show calls reach the page's
// plots and scoreboards.
TMeasurePageLink::TMeasurePageLink(TMeasurePage* page, TMeasureEngine& engine)
    : page_(page), engine_(engine), rules_(std::make_unique<TMeasureRules>(engine, page->state)) {
  rules_->view = this;
}

TMeasurePageLink::~TMeasurePageLink() {
  // The engine keeps a raw pointer to the rules installed by PrepareModeStart; it is cleared here
  // so the engine is not left pointing at rules this link is destroying. Rules of another link are
  // left in place.
  if (engine_.rules == rules_.get()) engine_.rules = nullptr;
}

TTablo* TMeasurePageLink::tablo(int c) {
  // Only channels 0 to 3 have panels; any other index, or a panel without a scoreboard, yields
  // null, and every caller skips a null scoreboard.
  TChannelPanel* cp = c >= 0 && c < 4 ? page_->ChannelPanel[c] : nullptr;
  if (!cp || !cp->tablo) return nullptr;
  if (!windLoaded_[size_t(c)]) {
    // InitChannel: the channel's wind coefficients as stored, once.
    windLoaded_[size_t(c)] = true;
    // Each coefficient falls back to "1.0" when nothing is stored for the channel.
    auto wind = [c](int k) { return soReadString(boardtext::WindKey(c, k), QStringLiteral("1.0")); };
    cp->tablo->setWindKoeffs(wind(1), wind(2), wind(3));
  }
  return cp->tablo;
}

// The channel's windowed scoreboard, while its "Windowed" box is checked.
static TTablo* windowedTablo(TMeasurePage* page, int c) {
  // Null unless the panel has a windowed scoreboard, a scoreboard panel and its check box, and
  // that box is checked.
  TChannelPanel* cp = c >= 0 && c < 4 ? page->ChannelPanel[c] : nullptr;
  if (!cp || !cp->TabloWindowed || !cp->TabloPanel || !cp->TabloPanel->chkWindowed) return nullptr;
  return cp->TabloPanel->chkWindowed->isChecked() ? cp->TabloWindowed : nullptr;
}

TPageState& TMeasurePageLink::PageState() { return page_->state; }
bool TMeasurePageLink::IsLeaguePage() const { return page_->isLeague(); }
int TMeasurePageLink::ChannelIndex() const {
  // Without a channel box this reads 0, not -1.
  return page_->s_cbbChannels ? page_->s_cbbChannels->currentIndex() : 0;
}
// Keeps the count within the four panels: 0 reads as 1, 6 as 4.
int TMeasurePageLink::ShownChannels() const { return std::clamp(page_->shownChannels(), 1, 4); }

QWidget* TMeasurePageLink::optionWidget(TPageOption o) const {
  switch (o) {
    case TPageOption::MeasurePeriod: return page_->s_cbbMeasurePeriod;
    case TPageOption::ChannelBox: return page_->s_cbbChannels;
    // Both bounds read the same box; the page mode decides which meaning it has.
    case TPageOption::FreqBound:
    case TPageOption::SubsonicBound: return page_->cbbFreqBound;
    case TPageOption::Rounding: return page_->cbbRounding;
    case TPageOption::PowerLimitMax: return page_->cbbPowerLimitMax;
    case TPageOption::PowerLimitMin: return page_->cbbPowerLimitMin;
    case TPageOption::AvgAmpMin: return page_->cbbAVGminAmp;
    case TPageOption::AvgAmpMax: return page_->cbbAVGmaxAmp;
    case TPageOption::AvgPeriod: return page_->cbbAVGPeriod;
    case TPageOption::Magnum: return page_->cbbCalType;
    // The RTA and the SQL hybrid ranges share the same two frequency boxes.
    case TPageOption::RtaFreqMin:
    case TPageOption::HybridFreqMin: return page_->cbbPFoPminFreq;
    case TPageOption::RtaFreqMax:
    case TPageOption::HybridFreqMax: return page_->cbbPFoPmaxFreq;
    case TPageOption::HybridBox: return page_->cbbHybrid;
    // The left box (under "Min.amp.") holds the minimum.
    case TPageOption::HybridAmpMin: return page_->hybrid_max_amp;
    case TPageOption::HybridAmpMax: return page_->hybrid_min_amp;
    case TPageOption::TopOctaves: return page_->hybrid_octaves;
    case TPageOption::PeakCounter: return page_->chkPeakCounter;
    case TPageOption::PeakCounterCount: return page_->pnlPeakCounter ? page_->pnlPeakCounter->cbCount : nullptr;
  }
  return nullptr;
}

// A combo box gives its trimmed current text and a check box its label; any other widget, or none,
// gives empty text.
QString TMeasurePageLink::OptionText(TPageOption o) const {
  QWidget* w = optionWidget(o);
  if (auto* b = qobject_cast<QComboBox*>(w)) return comboText(b);
  if (auto* c = qobject_cast<QCheckBox*>(w)) return c->text();
  return {};
}

bool TMeasurePageLink::OptionShown(TPageOption o) const {
  // The tone counter is the mode rules' (FinishRun closes it).
  if (o == TPageOption::PeakCounter) return false;
  QWidget* w = optionWidget(o);
  // Visibility is judged relative to the page, so a box counts as shown even while the page's tab
  // is not the current one.
  return w && w->isVisibleTo(page_);
}

bool TMeasurePageLink::OptionChecked(TPageOption o) const {
  auto* c = qobject_cast<QCheckBox*>(optionWidget(o));
  return c && c->isChecked();
}

int TMeasurePageLink::OptionIndex(TPageOption o) const {
  auto* b = qobject_cast<QComboBox*>(optionWidget(o));
  return b ? b->currentIndex() : -1;
}

QStringList TMeasurePageLink::OptionItems(TPageOption o) const {
  QStringList items;
  if (auto* b = qobject_cast<QComboBox*>(optionWidget(o)))
    for (int i = 0; i < b->count(); ++i) items << b->itemText(i);
  return items;
}

void TMeasurePageLink::SetOptionText(TPageOption o, const QString& text) {
  auto* b = qobject_cast<QComboBox*>(optionWidget(o));
  if (!b) return;
  // An exact item match is selected; failing that, an editable box takes the text as typed, and a
  // fixed box without that item stays as it was.
  const int i = b->findText(text);
  if (i >= 0)
    b->setCurrentIndex(i);
  else if (b->isEditable())
    b->setEditText(text);
}

void TMeasurePageLink::SetMeasuringControls(bool measuring) {
  page_->btnStart->setVisible(!measuring);
  page_->btnStop->setVisible(measuring);
  if (measuring) {
    // League pages lock the whole strip; others keep Reset and the RTA
    // display choice.
    QStringList except;
    // These names are the panels kept enabled; an empty list disables the whole strip.
    if (!IsLeaguePage()) except << QStringLiteral("pResetChannels") << QStringLiteral("pPeakFreqOrPoints");
    page_->DisableOptions(except);
  } else {
    page_->EnableOptions();
  }
  // The first two wave plots ignore the mouse while measuring.
  for (int c = 0; c < 2; ++c)
    if (TChannelPanel* cp = page_->ChannelPanel[c]) cp->waveHost()->setAttribute(Qt::WA_TransparentForMouseEvents, measuring);
  for (TChannelPanel* cp : page_->ChannelPanel) {
    if (!cp) continue;
    if (TWaveWindow32* w = cp->waveView(); w && cp->tag() < 2) w->LockMouseEvent = measuring;
    // Releasing the read-out repaints the spectrum only between runs.
    if (TFFTPlot32* f = cp->spectrumView()) f->MeasureRunning = measuring;
  }
  (measuring ? page_->btnStop : page_->btnStart)->setFocus();
}

void TMeasurePageLink::ShowChannelStop(int c) {
  for (TTablo* t : {tablo(c), windowedTablo(page_, c)})
    if (t) t->ShowStringTime(QStringLiteral("STOP!"), boardtext::clRed);
}

void TMeasurePageLink::PaintLevelRed(int c) {
  for (TTablo* t : {tablo(c), windowedTablo(page_, c)})
    if (t) t->setMasterPeakLevelBkColor(boardtext::clRed);
}

void TMeasurePageLink::RefreshChannel(int c) {
  const TChannelState& P = page_->state.channel(c);
  // The red and lime marks come from the mode rules' state for this channel, not from the page
  // state.
  const TScoreboardMarks& marks = rules_->rs(c).marks;
  // The audience's copy shows the same values while its box is checked.
  for (TTablo* t : {tablo(c), windowedTablo(page_, c)}) {
    if (!t) continue;
    t->setMode(page_->state.ActiveMode);
    t->set_masterPeakLevelSuffix(P.masterPeakLevelSuffix);
    t->set_masterPeakLevel(P.masterPeakLevel);
    t->setMasterPeakFreq(P.masterPeakFreqProperty);
    t->set_slavePeakLevel(P.slavePeakLevel);
    t->setMasterPeakLevelBkColor(marks.masterBkRed ? boardtext::clRed : boardtext::clBlack);
    t->setSlavePeakLevelBkColor(marks.slaveBkRed ? boardtext::clRed : boardtext::clBlack);
    t->setMasterPeakLevelColor(marks.masterRed ? boardtext::clRed : boardtext::clLime);
  }
}

void TMeasurePageLink::SetChannelTimer(int c, unsigned seconds) {
  // The colour is the block step's (yellow while measuring).
  for (TTablo* t : {tablo(c), windowedTablo(page_, c)})
    if (t) t->set_timer(int(seconds));
}

void TMeasurePageLink::fillRuleSettings() {
  TModeRuleSettings& s = rules_->settings;
  // The rounding box's index plus one, kept within 1 to 2: index 0 gives 1 digit, index 1 gives 2,
  // and no selection (-1) gives 1.
  s.roundDigits = std::clamp(OptionIndex(TPageOption::Rounding) + 1, 1, 2);
  s.avgPeriod = AvgPeriodFromText(comboText(page_->cbbAVGPeriod));
  s.classMin = numberOr(comboText(page_->cbbAVGminAmp), 0);
  s.classMax = numberOr(comboText(page_->cbbAVGmaxAmp), 0);
  s.realMinSpl = WholeNumberOr(comboText(page_->cbbMinimalSPL), 0);
  // The same box is read twice: as a whole number with 120 as the fallback for Real SPL, and as a
  // decimal with 0 as the fallback for Subsonic.
  s.realFreqBound = WholeNumberOr(comboText(page_->cbbFreqBound), 120);
  s.realFreqIndent = WholeNumberOr(comboText(page_->cbbFreqIndent), 0);
  s.subsonicBound = numberOr(comboText(page_->cbbFreqBound), 0);
  s.targetFreq = numberOr(comboText(page_->cbbTargetFreq), -1);
  s.targetCoeff = numberOr(comboText(page_->cbbTargetCoeff), 1.0);
  s.windUnit = page_->cbbMeasUnit ? std::max(0, page_->cbbMeasUnit->currentIndex()) : 0;
  s.windAlgo = page_->cbbMeasAlgo ? std::max(0, page_->cbbMeasAlgo->currentIndex()) : 0;
  // With no parsable coefficient the value is NaN.
  s.windCoeff = numberOr(comboText(page_->cbbMeasCoeff), std::nan(""));
  s.hybridSum = page_->hybrid_sum_results && page_->hybrid_sum_results->isChecked();
  s.toneBoxShown = page_->chkPeakCounter && page_->chkPeakCounter->isVisibleTo(page_);
  // A ticked box counts only while the box is shown.
  s.toneBoxTicked = s.toneBoxShown && page_->chkPeakCounter->isChecked();
  if (TPeakCounterPanel* pc = page_->pnlPeakCounter) {
    s.toneLevel = pc->Level();
    s.toneMinCount = pc->MinCount();
    s.toneMinDuration = pc->MinDuration();
    s.toneMaxDuration = pc->MaxDuration();
  }
  // RTA points: the rules as they stand in the page's grid, in row order.
  if (TEjectionsPanel* ej = page_->pnlEjections) s.pointsRules = ej->Rows();
  s.pointsMaxScore = numberOr(comboText(page_->cbbMaxScore), 100);
  const int shown = ShownChannels();
  // Channels below the shown count are measured and visible, the rest are not: with two shown,
  // channels 0 and 1 are set and 2 and 3 are cleared.
  for (int c = 0; c < 4; ++c) s.measured[size_t(c)] = s.visible[size_t(c)] = c < shown;
}

void TMeasurePageLink::PrepareModeStart() {
  // The settings are filled before the rules are installed and prepared, so PrepareRun sees this
  // Start's box values.
  fillRuleSettings();
  engine_.rules = rules_.get();
  // Lets a rule end the run early; the callback is set by InstallStartStop.
  rules_->terminate = terminateRun;
  rules_->PrepareRun();
  // A page fed by a Tamsel unit shows each channel's data lamp, and the
  // power lamp where a hybrid pairing's power sensor reports.
  for (int c = 0; c < 4; ++c) {
    TChannelPanel* cp = page_->ChannelPanel[c];
    if (!cp || !cp->waveView()) continue;
    const bool tamsel = page_->PageDevMode == dmTAMSEL;
    cp->waveView()->Plot.SPLLedEnabled = tamsel;
    cp->waveView()->Plot.PWRLedEnabled =
        tamsel && HybridPowerLampShown(page_->state.HybridMode, page_->state.HybridChannels, c);
    cp->waveView()->Refresh();
  }
  // Only the shown channels' scoreboards are reset to black backgrounds, a white timer and the
  // chosen rounding.
  for (int c = 0; c < ShownChannels(); ++c) {
    if (TTablo* t = tablo(c)) {
      t->setRoundDigits(rules_->settings.roundDigits);
      t->ReSetColors();
      t->setMasterPeakLevelBkColor(boardtext::clBlack);
      t->setTimerColor(boardtext::clWhite);
    }
  }
}

// Lamps are turned off on every panel, shown or not, before the tone counters of the shown
// channels are closed and their labels drawn.
void TMeasurePageLink::FinishRun() {
  for (TChannelPanel* cp : page_->ChannelPanel)
    if (cp && cp->waveView()) cp->waveView()->HideLed();
  std::vector<int> shown;
  for (int c = 0; c < ShownChannels(); ++c) shown.push_back(c);
  rules_->FinishToneCounters(shown);
  ShowToneBoxes();
}

void TMeasurePageLink::ClearCollectedLevels() { rules_->ClearSubsonicLists(); }

void TMeasurePageLink::SetResetEnabled(bool enabled) {
  if (page_->btnReset) page_->btnReset->setEnabled(enabled);
}

QString TMeasurePageLink::WindUnit() const {
  return WindUnitText(page_->cbbMeasUnit ? std::max(0, page_->cbbMeasUnit->currentIndex()) : 0);
}

void TMeasurePageLink::ShowCountDown(int remaining) {
  // Counts down as "3", "2", "1" and then shows "GO!" once `remaining` reaches 0 or less.
  const QString text = remaining > 0 ? QString::number(remaining) : QStringLiteral("GO!");
  for (int c = 0; c < ShownChannels(); ++c)
    if (TTablo* t = tablo(c)) t->ShowStringTime(text, boardtext::clYellow);
}

// Only the displayed seconds are used; the first count is ignored.
void TMeasurePageLink::ShowMeasureTime(unsigned, unsigned shown) {
  for (int c = 0; c < ShownChannels(); ++c) SetChannelTimer(c, shown);
}

void TMeasurePageLink::PrepareRTAPoints() { rules_->PrepareRTAPoints(); }

void TMeasurePageLink::ShowToneBoxes() {
  TPeakCounterPanel* pc = page_->pnlPeakCounter;
  // Labels appear only when the tone box was ticked at the last Start, since `toneBoxTicked` is
  // filled in PrepareModeStart.
  if (!pc || !rules_->settings.toneBoxTicked) return;
  for (int c = 0; c < ShownChannels(); ++c) pc->ShowLabels(c, rules_->rs(c).PeakCounter.labels);
}

void TMeasurePageLink::ClearToneBoxes() {
  // All four channels' counters are cleared, not only the shown ones.
  for (int c = 0; c < 4; ++c) rules_->rs(c).PeakCounter.Clear();
  if (page_->pnlPeakCounter) page_->pnlPeakCounter->ClearLabels();
}

void TMeasurePageLink::ShowMode() {
  rules_->ShowMode();
  ShowToneBoxes();
  for (int c = 0; c < ShownChannels(); ++c) {
    RefreshChannel(c);
    TChannelPanel* cp = page_->ChannelPanel[c];
    TFFTPlot32* f = cp ? cp->spectrumView() : nullptr;
    if (!f) continue;
    TChannelState& P = page_->state.channel(c);
    FeedSpectrumPlot(*f, P.spectrumPlot);
    // The engine thins RTA points to the columns the plot has.
    P.spectrumWidthPx = f->isVisible() ? std::max(0, f->PlotRect().width() - 2) : 0;
  }
}

void TMeasurePageLink::ShowWaves(const TWaveBlock& block) {
  // A block with fewer channels than are shown draws only those it has, and the other panels keep
  // their last wave.
  const int n = std::min(ShownChannels(), block.channelCount);
  for (int c = 0; c < n; ++c) {
    TChannelPanel* cp = page_->ChannelPanel[c];
    TWaveWindow32* w = cp ? cp->waveView() : nullptr;
    if (!w || !block.channels || !block.channels[c]) continue;
    const TChannelState& P = page_->state.channel(c);
    ShowChannelWave(*w, P, page_->state.ActiveMode, block.channels[c], block.blockSize, block.sampleRate, P.waveView);
    w->SetTHD(float(engine_.ch[size_t(c)].ThdValue));
    w->HideLed();  // a lamp lit by an earlier block goes back to white
  }
  // Every measured channel's timer reads yellow while blocks arrive, on the
  // audience's copy too.
  for (int c = 0; c < ShownChannels(); ++c)
    for (TTablo* t : {tablo(c), windowedTablo(page_, c)})
      if (t) t->setTimerColor(boardtext::clYellow);
}

void TMeasurePageLink::CalcGybridPWR(int panel, const float* buf, int n, bool) {
  // Only panels 0 and 1 carry hybrid power, and only where the page has that many channels.
  if (panel < 0 || panel > 1 || panel >= page_->AvailChannels()) return;
  ShowHybridPowerBlock(page_, tablo(panel), page_->state.channel(panel), panel, buf, n);
}

void TMeasurePageLink::ShowLamps(int lampFlags, int hybridLampFlags) {
  for (int c = 0; c < ShownChannels(); ++c) {
    TChannelPanel* cp = page_->ChannelPanel[c];
    if (TWaveWindow32* w = cp ? cp->waveView() : nullptr) {
      ShowLampFromFlags(*w, lampFlags, c, false);
      // Hybrid items report on the first two panels, in bits 0/1 (+4, +8).
      if (c < 2) ShowLampFromFlags(*w, hybridLampFlags, c, true);
    }
  }
}

// ---------------------------------------------------------------------------

TStartStop* InstallStartStop(TfmMain* window) {
  // The window becomes the control's parent and owns it; the map is shared so that every lambda
  // below sees the same links.
  auto* control = new TStartStop(window, window);
  auto links = std::make_shared<std::map<TMeasurePage*, std::unique_ptr<TMeasurePageLink>>>();
  // Returns the page's link, creating it on first use; later calls for the same page return the
  // same link and rules.
  auto linkOf = [links, control](TMeasurePage* mp) -> TMeasurePageLink* {
    auto it = links->find(mp);
    if (it != links->end()) return it->second.get();
    auto link = std::make_unique<TMeasurePageLink>(mp, control->Engine());
    TMeasurePageLink* raw = link.get();
    // The Real SPL rule ends the run itself once it has its three values.
    raw->terminateRun = [control] {
      // Does nothing when no thread exists.
      if (TMeasureThread* t = control->Thread()) t->Terminate();
    };
    (*links)[mp] = std::move(link);
    // The link, with its rules, goes when its page is destroyed; the connection is tied to the
    // control, so it is dropped if the control goes first.
    QObject::connect(mp, &QObject::destroyed, control, [links, mp] { links->erase(mp); });
    return raw;
  };
  QObject::connect(window, &TfmMain::measurePageCreated, control, [control, linkOf](TPage* page) {
    TMeasurePage* mp = page ? page->measure : nullptr;
    if (!mp) return;
    TMeasurePageLink* link = linkOf(mp);
    // Draws each available channel's current state as soon as the page exists, before any Start.
    for (int c = 0; c < mp->AvailChannels(); ++c) link->RefreshChannel(c);
    QObject::connect(mp, &TMeasurePage::startRequested, control, [control, link] { control->btnStartClick(link); });
    QObject::connect(mp, &TMeasurePage::stopRequested, control, [control] { control->btnStopClick(); });
    QObject::connect(mp, &TMeasurePage::resetRequested, control, [control, link] { control->ResetChannels(link); });
  });
  window->isMeasuring = [control] { return control->Measuring(); };
  // A device coming or going mid-run leaves a run that cannot count: it
  // ends as a device failure (never a stored result). The station closing
  // (Ctrl+F4, a signal) ends it with StopReason 3.
  window->stopMeasurement = [control] {
    // A device change pending means the run cannot count, so it is stopped as a device failure
    // with the reconfigure message; otherwise it ends as closing.
    if (devices::DeviceChangePending())
      control->StopNow(srDeviceFailed, CatalogueText(QStringLiteral("CSTR_NEED_RECONFIG_DEVICES")));
    else
      control->StopNow(srClosing);
  };
  window->resetActiveChannels = [window, control, linkOf] {
    TPage* p = window->activePage();
    // Resets only the active page, and only when it is a measuring page.
    if (p && p->measure) control->ResetChannels(linkOf(p->measure));
  };
  // Keeps any closing hook already installed and calls it after this one, so both handlers run for
  // each closing page.
  auto previousClosing = window->measurePageClosing;
  window->measurePageClosing = [control, links, previousClosing](TPage* page) {
    if (page && page->measure) {
      // A page that never had a link is skipped here; looking it up through the map avoids
      // creating a link only to close it.
      auto it = links->find(page->measure);
      if (it != links->end()) control->PageClosing(it->second.get());
    }
    if (previousClosing) previousClosing(page);
  };
  // Unchecked when the window has no Count Down box.
  control->countDownChecked = [window] { return window->chbCountDown && window->chbCountDown->isChecked(); };
  control->openConfiguration = [window] { window->btnConfCreate(); };
  return control;
}
