/*
 * Builds the delay-finder page and connects its controls to the session in `Session`. The
 * constructor lays out the widgets, fills the device lists, connects the signals, runs `Init` and
 * then starts a 100 ms timer. Each control handler copies the user's choice into `Session` and
 * redraws what depends on it. `Timer1Timer` polls `Session.Tick()`: it redraws the wave forms
 * while samples arrive, and redraws the delay curves in any phase other than recording. The bank
 * buttons capture, show, save, load and export the bank curves, and printing renders the whole
 * widget onto one landscape page.
 */
#include "shell/delay/delayframe.h"

#include "core/format.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/safefile.h"
#include "core/stationdir.h"
#include "core/ui/msgbox.h"
#include "display/fftplot.h"
#include "display/panelplots.h"
#include "display/wavewindow.h"
#include "engine/banks/bankfile.h"
#include "platform/audio_endpoints.h"
#include "shell/pages/measurepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace delay;

namespace {

// Looks the key up in the text catalogue; keys are passed as Latin-1 literals.
QString tr2(const char* key) { return CatalogueText(QString::fromLatin1(key)); }

// The label's accessible name is its own text, so screen readers announce the same words that are
// shown.
QLabel* caption(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setAccessibleName(text);
  return l;
}

// The object name lets the combo be found by name; the accessible name is separate and can differ
// from the caption beside it.
QComboBox* combo(QWidget* parent, const char* name, const QString& accessible) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setAccessibleName(accessible);
  return c;
}

// Maps `Session.DelaySubMode` to the catalogue key of the unit shown on the delay plots. Every
// mode other than meters, phase or amplitude falls back to the millisecond key.
QString unitKey(int mode) {
  switch (mode) {
    case dsmMeters:
      return QStringLiteral("CSTR_DELAYFINDER_METERS");
    case dsmPhase:
      return QStringLiteral("CSTR_DELAYFINDER_DEGREE");
    case dsmAmplitude:
      return QStringLiteral("CSTR_DELAYFINDER_AMPLITUDE");
    default:
      return QStringLiteral("CSTR_DELAYFINDER_MSEC");
  }
}

}  // namespace

// The order matters: `Init` runs only after every widget exists and every signal is connected,
// because it calls handlers that touch the labels, panels and plots. The timer starts last, so its
// first tick sees a prepared page.
TframeDelayFinder::TframeDelayFinder(const QString& inGUID, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TframeDelayFinder"));
  Session.inGUID = inGUID;
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  root->setSpacing(4);

  // ---- top panel ----
  top_ = new QWidget(this);
  top_->setObjectName(QStringLiteral("pnlTop"));
  auto* rows = new QVBoxLayout(top_);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* row1 = new QHBoxLayout();
  auto* row2 = new QHBoxLayout();
  rows->addLayout(row1);
  rows->addLayout(row2);

  btnStart = new QPushButton(tr2("CSTR_DELAYFINDER_START"), top_);
  btnStart->setObjectName(QStringLiteral("btnStart"));
  btnStart->setAccessibleName(btnStart->text());
  btnStart->setMinimumWidth(90);
  row1->addWidget(btnStart);

  row1->addWidget(caption(top_, QStringLiteral("Channels")));
  cbbChannels = combo(top_, "cbbChannels", QStringLiteral("Channels"));
  cbbChannels->addItems({QStringLiteral("One"), QStringLiteral("Two")});
  // Index 1 means two channels in `cbbChannelsSelect`. No handler is connected yet, so nothing
  // runs here.
  cbbChannels->setCurrentIndex(1);
  row1->addWidget(cbbChannels);

  row1->addWidget(caption(top_, QStringLiteral("Output")));
  cbbOutputDevice = combo(top_, "cbbOutputDevice", QStringLiteral("Output device"));
  cbbOutputDevice->setMinimumWidth(160);
  row1->addWidget(cbbOutputDevice, 1);

  row1->addWidget(caption(top_, QStringLiteral("Synchronization")));
  cbbSyncronization = combo(top_, "cbbSyncronization", QStringLiteral("Synchronization"));
  cbbSyncronization->setMinimumWidth(120);
  row1->addWidget(cbbSyncronization, 1);

  row2->addWidget(caption(top_, QStringLiteral("From")));
  cbbFreqFrom = combo(top_, "cbbFreqFrom", QStringLiteral("From, Hz"));
  row2->addWidget(cbbFreqFrom);
  row2->addWidget(caption(top_, QStringLiteral("To")));
  cbbFreqTo = combo(top_, "cbbFreqTo", QStringLiteral("To, Hz"));
  row2->addWidget(cbbFreqTo);
  // Each frequency is stored as item data. `PrepareWaves` and `cbbFreqChange` read that data, not
  // the text.
  for (int f : FrequencyItems()) {
    cbbFreqFrom->addItem(QString::number(f), f);
    cbbFreqTo->addItem(QString::number(f), f);
  }

  cbbDalayUnits = combo(top_, "cbbDalayUnits", QStringLiteral("Units"));
  // The selected index is copied unchanged into `Session.DelaySubMode`.
  cbbDalayUnits->addItems({QStringLiteral("Milliseconds"), QStringLiteral("Meters"), QStringLiteral("Phase")});
  row2->addWidget(cbbDalayUnits);

  sbTimeShift = new QScrollBar(Qt::Horizontal, top_);
  sbTimeShift->setObjectName(QStringLiteral("sbTimeShift"));
  sbTimeShift->setAccessibleName(QStringLiteral("Time shift"));
  // The value is in tenths of a second, as `SetTimeShift` shows it: 50 reads as 5.0 and a page
  // step of 5 moves 0.5.
  sbTimeShift->setRange(0, 50);
  sbTimeShift->setPageStep(5);
  sbTimeShift->setMinimumWidth(100);
  row2->addWidget(sbTimeShift);
  lblTimeShift = new QLabel(top_);
  lblTimeShift->setObjectName(QStringLiteral("lblTimeShift"));
  row2->addWidget(lblTimeShift);

  // Bank index `b` (0 to 3) ties together `btnBank[b]`, `chkBank[b]`, `Session.bankShown[b]` and
  // the plots' `PlotBanks[b]`.
  static const char* const colours[] = {"red", "yellow", "blue", "fuchsia"};
  static const char* const names[] = {"Red", "Yellow", "Blue", "Fuchsia"};
  for (int b = 0; b < 4; ++b) {
    btnBank[b] = new QToolButton(top_);
    btnBank[b]->setObjectName(QStringLiteral("btnBank%1").arg(b + 1));
    btnBank[b]->setAccessibleName(QStringLiteral("%1 bank").arg(QLatin1String(names[b])));
    btnBank[b]->setFixedSize(18, 18);
    btnBank[b]->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #444; }").arg(QLatin1String(colours[b])));
    chkBank[b] = new QCheckBox(top_);
    chkBank[b]->setObjectName(QStringLiteral("chkBank%1").arg(b + 1));
    chkBank[b]->setAccessibleName(QStringLiteral("Show %1 bank").arg(QString::fromLatin1(names[b]).toLower()));
    row2->addWidget(btnBank[b]);
    row2->addWidget(chkBank[b]);
    // `b` is captured by value, so each button and check box passes its own bank index.
    connect(btnBank[b], &QToolButton::clicked, this, [this, b] { btnBankClick(b); });
    connect(chkBank[b], &QCheckBox::toggled, this, [this, b] { chkBankChanged(b); });
  }
  // The buttons are added to the second row in the order they are created.
  auto button = [&](const char* name, const QString& text) {
    auto* p = new QPushButton(text, top_);
    p->setObjectName(QLatin1String(name));
    p->setAccessibleName(text);
    row2->addWidget(p);
    return p;
  };
  btnSaveBank = button("btnSaveBank", QStringLiteral("Save"));
  btnLoadBank = button("btnLoadBank", QStringLiteral("Load"));
  btnExportBank = button("btnExportBank", QStringLiteral("Export"));
  btnPrintForm = new QPushButton(top_);
  btnPrintForm->setObjectName(QStringLiteral("btnPrintForm"));
  btnPrintForm->setAccessibleName(QStringLiteral("Print"));
  btnPrintForm->setToolTip(QStringLiteral("Print"));
  // The icon is drawn in the palette's button text colour, so it matches the theme that is current
  // at construction.
  btnPrintForm->setIcon(PrinterIcon(palette().color(QPalette::ButtonText)));
  btnPrintForm->setIconSize(QSize(20, 20));
  btnPrintForm->setFixedSize(30, 30);
  row2->addWidget(btnPrintForm);
  row2->addStretch(1);
  root->addWidget(top_);

  // ---- view switches ----
  auto* views = new QHBoxLayout();
  // Every view switch starts checked, and each toggle re-runs `Relayout`.
  auto check = [&](const char* name, const QString& text) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(QLatin1String(name));
    c->setAccessibleName(text);
    c->setChecked(true);
    views->addWidget(c);
    connect(c, &QCheckBox::toggled, this, [this] { Relayout(); });
    return c;
  };
  chkSampleWaveForm = check("chkSampleWaveForm", QStringLiteral("Sample WaveForm"));
  chkGroupDelay = check("chkGroupDelay", QStringLiteral("Group Delay"));
  chkChannelDelayDifference = check("chkChannelDelayDifference", QStringLiteral("Channel Delay Difference"));
  views->addStretch(1);
  root->addLayout(views);

  // ---- plots ----
  auto pair = [&](QWidget** panel, const char* name) {
    *panel = new QWidget(this);
    (*panel)->setObjectName(QLatin1String(name));
    // Each panel gets stretch 1 in the root layout, so the visible panels share the remaining
    // height equally.
    auto* h = new QHBoxLayout(*panel);
    h->setContentsMargins(0, 0, 0, 0);
    root->addWidget(*panel, 1);
    return h;
  };
  QHBoxLayout* waves = pair(&wavePanel_, "pnlWave");
  WaveWindow1 = new TWaveWindow32(wavePanel_, 2);
  WaveWindow2 = new TWaveWindow32(wavePanel_, 2);
  WaveWindow1->setObjectName(QStringLiteral("WaveWindow1"));
  WaveWindow2->setObjectName(QStringLiteral("WaveWindow2"));
  WaveWindow1->setAccessibleName(QStringLiteral("Sample WaveForm 1"));
  WaveWindow2->setAccessibleName(QStringLiteral("Sample WaveForm 2"));
  waves->addWidget(WaveWindow1);
  waves->addWidget(WaveWindow2);
  QHBoxLayout* groups = pair(&groupPanel_, "pnlGroupDelay");
  DelayWindow1 = new TFFTPlot32(groupPanel_);
  DelayWindow2 = new TFFTPlot32(groupPanel_);
  DelayWindow1->setObjectName(QStringLiteral("DelayWindow1"));
  DelayWindow2->setObjectName(QStringLiteral("DelayWindow2"));
  DelayWindow1->setAccessibleName(QStringLiteral("Group Delay 1"));
  DelayWindow2->setAccessibleName(QStringLiteral("Group Delay 2"));
  groups->addWidget(DelayWindow1);
  groups->addWidget(DelayWindow2);
  QHBoxLayout* diff = pair(&diffPanel_, "pnlDifference");
  DelaySubWindow = new TFFTPlot32(diffPanel_);
  DelaySubWindow->setObjectName(QStringLiteral("DelaySubWindow"));
  DelaySubWindow->setAccessibleName(QStringLiteral("Channel Delay Difference"));
  diff->addWidget(DelaySubWindow);
  for (TWaveWindow32* w : {WaveWindow1, WaveWindow2}) {
    ApplyPanelPlotLook(*w);
    w->Plot.TypeLine = ptlNone;
    w->Plot.THDDisabled = true;
    w->Data.Props[0].lpLineColor32 = 0xFF00FF00u;  // lime: the test signal
    w->Data.Props[1].lpLineColor32 = 0xFFFF0000u;  // red: the microphone
  }
  // All three delay plots start with an amplitude range of 0 to 1. `SetPlotCurve` later replaces
  // the maximum with one derived from the data.
  for (TFFTPlot32* p : {DelayWindow1, DelayWindow2, DelaySubWindow}) {
    ApplyPanelPlotLook(*p);
    p->Model.Mode = pmDelayFinder;
    p->Model.LogScale = true;
    p->Model.FreqScale = 1000;
    p->Model.MinAmp = 0;
    p->Model.MaxAmp = 1;
  }

  // ---- devices ----
  cbbSyncronization->addItem(QStringLiteral("none"), QString());
  std::vector<platform::AudioEndpoint> eps;
  // A return value of 0 counts as success. On any other result the list keeps only "none".
  if (platform::EnumCaptureEndpoints(eps) == 0)
    for (const auto& e : eps) cbbSyncronization->addItem(e.description, e.guid);
  cbbSyncronization->setCurrentIndex(0);
  eps.clear();
  // Each playback endpoint is logged and added with its GUID as item data.
  if (platform::EnumPlaybackEndpoints(eps) == 0)
    for (const auto& e : eps) {
      LogLine(QStringLiteral("DelayFinder"),
              QStringLiteral("[DELAY FINDER] Output device: name=%1, GUID=%2").arg(e.description, e.guid));
      cbbOutputDevice->addItem(e.description, e.guid);
    }
  // With no playback endpoint the index stays -1, and `btnStartClick` then refuses to start.
  if (cbbOutputDevice->count() > 0) cbbOutputDevice->setCurrentIndex(0);

  // The handlers are connected only after the combos are filled, so filling them triggers none of
  // the handlers.
  connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  connect(cbbChannels, &QComboBox::currentIndexChanged, this, [this] { cbbChannelsSelect(); });
  connect(cbbDalayUnits, &QComboBox::currentIndexChanged, this, [this] { cbbDalayUnitsChange(); });
  connect(cbbFreqFrom, &QComboBox::currentIndexChanged, this, [this] { cbbFreqChange(true); });
  connect(cbbFreqTo, &QComboBox::currentIndexChanged, this, [this] { cbbFreqChange(false); });
  connect(sbTimeShift, &QScrollBar::valueChanged, this, [this](int v) { SetTimeShift(v); });
  connect(btnSaveBank, &QPushButton::clicked, this, [this] { btnSaveBankClick(); });
  connect(btnLoadBank, &QPushButton::clicked, this, [this] { btnLoadBankClick(); });
  connect(btnExportBank, &QPushButton::clicked, this, [this] { btnExportBankClick(); });

  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  connect(btnPrintForm, &QPushButton::clicked, this, [this] { btnPrintFormClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // `Init` runs before the timer starts, so the first poll already finds the ranges and plots
  // prepared.
  Init();
  Timer1->start();
}

TframeDelayFinder::~TframeDelayFinder() {
  // The timer is stopped first, so no `Timer1Timer` call can reach half-destroyed widgets while
  // members are torn down.
  Timer1->stop();
  // The session's destructor ends the recording and waits (bounded) for the
  // band workers; nothing they use is freed before.
}

// Resets the page to its default state: the raw delays are cleared, the time shift goes to 0 and
// the widest frequency range is selected. It then pushes the channel and unit choices into
// `Session`, clears the wave views and draws the curves.
void TframeDelayFinder::Init() {
  Session.delay1RAW.fill(0);
  Session.delay2RAW.fill(0);
  SetTimeShift(0);
  {
    // With the signals blocked, `cbbFreqChange` does not run while only one of the two combos has
    // moved; both are read together in `PrepareWaves`.
    const QSignalBlocker a(cbbFreqFrom), b(cbbFreqTo);
    cbbFreqFrom->setCurrentIndex(0);
    cbbFreqTo->setCurrentIndex(cbbFreqTo->count() - 1);
  }
  cbbChannelsSelect();
  cbbDalayUnitsChange();
  PrepareWaves();
  RedrawCurves();
}

// `mkpath` runs on every call and its result is ignored, so the returned path may not exist if
// creation failed.
QString TframeDelayFinder::BanksFolder() {
  const QString dir = StationDir::file(QStringLiteral("banks"));
  QDir().mkpath(dir);
  return dir;
}

// The value is in tenths of a second: 25 gives "2.5". The scroll bar is set only when it differs,
// so the `valueChanged` call back into this method stops after one round.
void TframeDelayFinder::SetTimeShift(int value) {
  Session.timeShift = value;
  const QString text = Format("%s - %.1f %s", {tr2("CSTR_TIME_SHIFT"), value / 10.0, tr2("CSTR_TIME_SHIFT_SEC")});
  lblTimeShift->setText(text);
  lblTimeShift->setAccessibleName(text);
  if (sbTimeShift->value() != value) sbTimeShift->setValue(value);
}

// Copies the frequency choice into `Session` and zeroes both wave windows. It resets the drawn
// positions and sizes the delay plots to `Session.KbyFreqDiapason` levels. `btnStartClick` calls
// it before each start.
void TframeDelayFinder::PrepareWaves() {
  Session.freqFrom = cbbFreqFrom->currentData().toInt();
  Session.freqTo = cbbFreqTo->currentData().toInt();
  Session.RecomputeRange();
  for (TWaveWindow32* w : {WaveWindow1, WaveWindow2}) {
    // Each window is resized to `kDelaySegment` samples and keeps the colour of its layer 0.
    w->Data.SetAllParams(kDelaySegment, 0, 1, dtWave, 3, w->Data.Props[0].lpLineColor32, 255, 1);
    std::fill_n(w->Data.LayerData(0), kDelaySegment, 0.0f);
    std::fill_n(w->Data.LayerData(1), kDelaySegment, 0.0f);
    w->Data.MarkChanged();
    // The vertical range of ±1.1 leaves a tenth of margin around full-scale samples of ±1.
    w->Plot.ZoomTo(0, kDelaySegment, -1.1, 1.1);
    w->Refresh();
  }
  // This forgets what was drawn, so the next `DrawRecording` does not treat its first positions as
  // already shown.
  shownRecord_ = shownSync_ = -1;
  for (TFFTPlot32* p : {DelayWindow1, DelayWindow2, DelaySubWindow}) {
    p->SetLevelCount(Session.KbyFreqDiapason);
    p->Model.fftEI = CatalogueText(unitKey(Session.DelaySubMode));
    p->Model.MinAmp = 0;
  }
}

// Index 0 gives one channel and index 1 gives two. With one channel the difference view is
// unchecked; that toggle runs `Relayout` as well.
void TframeDelayFinder::cbbChannelsSelect() {
  Session.numChannels = cbbChannels->currentIndex() + 1;
  const bool two = Session.numChannels == 2;
  chkChannelDelayDifference->setChecked(two);
  Relayout();
}

void TframeDelayFinder::Relayout() {
  // Reads the combo directly rather than `Session.numChannels`, so this works before any handler
  // has updated the session.
  const bool two = cbbChannels->currentIndex() == 1;
  wavePanel_->setVisible(chkSampleWaveForm->isChecked());
  groupPanel_->setVisible(chkGroupDelay->isChecked());
  diffPanel_->setVisible(chkChannelDelayDifference->isChecked());
  WaveWindow2->setVisible(two);
  DelayWindow2->setVisible(two);
}

// Relabels the unit on all three delay plots and redraws, because the curve values depend on
// `DelaySubMode`.
void TframeDelayFinder::cbbDalayUnitsChange() {
  Session.DelaySubMode = cbbDalayUnits->currentIndex();
  const QString unit = CatalogueText(unitKey(Session.DelaySubMode));
  for (TFFTPlot32* p : {DelayWindow1, DelayWindow2, DelaySubWindow}) p->Model.fftEI = unit;
  RedrawCurves();
}

// `KeepFromBelowTo` is told which combo the user moved and may change either index. The results
// are written back with signals blocked, so this handler does not run again for its own change.
void TframeDelayFinder::cbbFreqChange(bool fromChanged) {
  int f = cbbFreqFrom->currentIndex(), t = cbbFreqTo->currentIndex();
  KeepFromBelowTo(fromChanged, &f, &t, cbbFreqFrom->count());
  {
    const QSignalBlocker a(cbbFreqFrom), b(cbbFreqTo);
    cbbFreqFrom->setCurrentIndex(f);
    cbbFreqTo->setCurrentIndex(t);
  }
  Session.freqFrom = cbbFreqFrom->currentData().toInt();
  Session.freqTo = cbbFreqTo->currentData().toInt();
  Session.RecomputeRange();
  RedrawCurves();
}

// `which` selects the curve: 1 is channel 1, 2 is channel 2 and 3 is the difference, as
// `RedrawCurves` passes them. The model's levels, frequency range, bank overlays and amplitude
// range are rewritten between setting and clearing `Lock`, and the plot is refreshed afterwards.
void TframeDelayFinder::SetPlotCurve(TFFTPlot32* plot, int which) {
  const TDelayCurve c = Session.Curve(which);
  TSpectrumModel& m = plot->Model;
  m.Lock = true;
  m.SetLevelCount(int(c.levels.size()));
  for (size_t j = 0; j < c.levels.size(); ++j) {
    TLevel& l = m.Levels[j];
    l.Position = l.Max = c.levels[j];
    l.FMin = c.fmin[j];
    l.FMax = c.fmax[j];
  }
  if (!c.levels.empty()) {
    // The lowest frequency is at least 1: an `fmin` of 0 gives `FreqMin` = 1. An empty curve keeps
    // the previous frequency range.
    m.FreqMin = std::max(1.0f, c.fmin.front());
    m.FreqMax = c.fmax.back();
  }
  for (int b = 0; b < 4; ++b) {
    TPlotBank& pb = m.PlotBanks[size_t(b)];
    // Channel 1 needs only `bank1`. Channel 2 and the difference curve also need `bank2` to hold
    // data.
    const bool shown = Session.bankShown[size_t(b)] && !Session.Banks.bank1[size_t(b)].empty() &&
                       (which == 1 || !Session.Banks.bank2[size_t(b)].empty());
    pb.pbVisible = shown;
    if (shown) {
      const TDelayCurve bc = Session.BankCurve(which, b);
      // At most the overlay's existing length is copied; extra values are dropped and unfilled
      // slots keep their old values.
      for (size_t j = 0; j < bc.levels.size() && j < pb.pbLevels.size(); ++j) pb.pbLevels[j] = bc.levels[j];
    }
  }
  m.MinAmp = 0;
  // A tenth above the largest value, so a flat curve does not sit on the frame.
  m.MaxAmp = Session.MaxAmplitude(which) * 1.1;
  m.Lock = false;
  plot->Refresh();
}

// Always redraws all three plots, so any change to the session, units or banks shows everywhere at
// once.
void TframeDelayFinder::RedrawCurves() {
  SetPlotCurve(DelayWindow1, 1);
  SetPlotCurve(DelayWindow2, 2);
  SetPlotCurve(DelaySubWindow, 3);
}

// `findChildren` is recursive, so every widget under the top panel is switched, except Start,
// which must stay usable as Stop.
void TframeDelayFinder::SetTopEnabled(bool on) {
  for (QWidget* w : top_->findChildren<QWidget*>())
    if (w != btnStart) w->setEnabled(on);
}

// From idle, this copies every current choice into `Session` and clears the views before starting,
// because the top panel is disabled while the measurement runs. In any other phase the same
// `PressStart` call is used to stop. The immediate `Timer1Timer` call updates the button without
// waiting up to 100 ms.
void TframeDelayFinder::btnStartClick() {
  if (Session.Phase() == TDelayFinderSession::Idle) {
    if (cbbOutputDevice->currentIndex() < 0) {
      LogLine(QStringLiteral("DelayFinder"),
              QStringLiteral("btnStartClick except: ") + tr2("CSTR_DF_WRONG_OUTPUT_DEVICE"));
      return;
    }
    Session.DelaySubMode = cbbDalayUnits->currentIndex();
    Session.numChannels = cbbChannels->currentIndex() + 1;
    Session.timeShift = sbTimeShift->value();
    Session.outGUID = cbbOutputDevice->currentData().toString();
    Session.syncGUID = cbbSyncronization->currentData().toString();
    PrepareWaves();
    QString error;
    // On failure the error text is neither shown nor logged here, and the views stay cleared.
    if (!Session.PressStart(&error)) return;
    // The reference trace is yellow when a synchronization device is chosen and lime otherwise.
    WaveWindow1->Data.Props[0].lpLineColor32 = WaveWindow2->Data.Props[0].lpLineColor32 =
        Session.syncGUID.isEmpty() ? 0xFF00FF00u : 0xFFFFFF00u;
    RedrawCurves();
  } else {
    Session.PressStart();
  }
  Timer1Timer();
}

// Copies newly recorded samples into the wave windows. The positions are loaded with acquire
// ordering to pair with the writer. If neither position has moved since the last draw, nothing is
// repainted.
void TframeDelayFinder::DrawRecording() {
  auto buf = Session.Buffers();
  if (!buf) return;
  const int rec = buf->recordPos.load(std::memory_order_acquire);
  const int sync = buf->syncRecordPos.load(std::memory_order_acquire);
  if (rec == shownRecord_ && sync == shownSync_) return;
  const std::vector<float>& ref = buf->useSync ? buf->syncData : buf->channel1;
  TWaveWindow32* views[2] = {WaveWindow1, WaveWindow2};
  for (int c = 0; c < buf->numChannels; ++c) {
    TWaveWindow32* w = views[c];
    float* layer0 = w->Data.LayerData(0);
    float* layer1 = w->Data.LayerData(1);
    if (!layer0 || !layer1) continue;
    // Channel `c` reads from the segment starting at `c * kDelaySegment`. Only samples below the
    // recorded position are copied: if `rec` is `base + 100`, the first 100 points of that channel
    // are filled.
    const size_t base = size_t(c) * kDelaySegment;
    // Layer 0: the reference as far as it is known; layer 1: the microphone.
    if (buf->useSync) {
      for (int i = 0; i < kDelaySegment && int(base) + i < sync; ++i) layer0[i] = ref[base + size_t(i)];
    } else {
      // Without sync the reference is the played signal, known in full, so up to `kDelaySegment`
      // samples are copied at once.
      const std::vector<float>& sig = c == 0 ? buf->channel1 : buf->channel2;
      std::copy_n(sig.begin(), std::min<size_t>(sig.size(), kDelaySegment), layer0);
    }
    for (int i = 0; i < kDelaySegment && int(base) + i < rec; ++i) layer1[i] = buf->rtaData[base + size_t(i)];
    w->Data.MarkChanged();
    w->Refresh();
  }
  shownRecord_ = rec;
  shownSync_ = sync;
}

// Polls the session. The button label and the top panel's enabled state change only when measuring
// starts or stops, or while a start is pending. "Stop" is shown only while `onDelayMeasure` is
// set. Exceptions are logged, so later ticks still run.
void TframeDelayFinder::Timer1Timer() {
  try {
    const bool changed = Session.Tick();
    const bool measuring = Session.Phase() != TDelayFinderSession::Idle;
    if (measuring != wasMeasuring_ || Session.StartPending()) {
      const QString text = tr2(measuring && Session.onDelayMeasure ? "CSTR_DELAYFINDER_STOP" : "CSTR_DELAYFINDER_START");
      btnStart->setText(text);
      btnStart->setAccessibleName(text);
      SetTopEnabled(!measuring);
      wasMeasuring_ = measuring;
    } else if (measuring && !Session.onDelayMeasure && btnStart->text() != tr2("CSTR_DELAYFINDER_START")) {
      btnStart->setText(tr2("CSTR_DELAYFINDER_START"));
      btnStart->setAccessibleName(btnStart->text());
    }
    if (changed) {
      DrawRecording();
      // During recording only the waves are redrawn; the curves follow once the phase leaves
      // recording.
      if (Session.Phase() != TDelayFinderSession::Recording) RedrawCurves();
    }
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("DelayFinder"), QStringLiteral("TframeDelayFinder.Timer1Timer except: ") + QString::fromUtf8(e.what()));
  }
}

// The check box is ticked with its signal blocked, so `chkBankChanged` does not run; the curves
// are redrawn once below.
void TframeDelayFinder::btnBankClick(int b) {
  Session.CaptureBank(b);
  {
    const QSignalBlocker block(chkBank[b]);
    chkBank[b]->setChecked(true);
  }
  RedrawCurves();
}

void TframeDelayFinder::chkBankChanged(int b) {
  Session.bankShown[size_t(b)] = chkBank[b]->isChecked();
  RedrawCurves();
}

// Serialises all banks and writes the file atomically. A failure is logged and reported through
// `error` when given; the user is not shown a message.
bool TframeDelayFinder::SaveBanksTo(const QString& path, QString* error) {
  QString why;
  if (core::WriteFileAtomically(path, banks::BuildDelayBankFile(Session.Banks), &why)) return true;
  LogLine(QStringLiteral("DelayFinder"), QStringLiteral("btnSaveBankClick except: ") + why);
  if (error) *error = why;
  return false;
}

// If the file cannot be opened, this logs the error and returns an empty key, with no message box
// and no redraw. Any file that was read triggers a redraw, and only a successful read changes the
// banks.
QString TframeDelayFinder::LoadBanksFrom(const QString& path, bool quiet) {
  QFile f(path);
  QString key;
  if (!f.open(QIODevice::ReadOnly)) {
    LogLine(QStringLiteral("Delay Finder"), QStringLiteral("load bank except: ") + f.errorString());
    return QString();
  }
  banks::TDelayBankSet set;
  QString why;
  switch (banks::ReadDelayBankFile(f.readAll(), &set, &why)) {
    case banks::TBankReadResult::Ok:
      // Only a whole, checked file replaces the eight banks.
      Session.Banks = std::move(set);
      key = QStringLiteral("CSTR_BANK_LOADED");
      break;
    case banks::TBankReadResult::IncompatibleMode:
      key = QStringLiteral("CSTR_BANK_UNCOMPATIBLE_MODE");
      break;
    default:
      LogLine(QStringLiteral("Delay Finder"), QStringLiteral("load bank except: ") + why);
      key = QStringLiteral("CSTR_BANK_UNKNOWN_FORMAT");
      break;
  }
  RedrawCurves();
  if (!quiet) MsgInfo(this, CatalogueText(key));
  return key;
}

// Writes the banks as CSV in the current delay units, using the user's decimal separator. Empty
// output counts as success and creates no file.
bool TframeDelayFinder::ExportBanksTo(const QString& path, QString* error) {
  const QStringList lines = banks::DelayBankCsv(Session.Banks, Session.DelaySubMode, banks::TCsvNumbers{banks::UserDecimalPoint()});
  if (lines.isEmpty()) return true;  // nothing to write
  QString why;
  if (core::WriteFileAtomically(path, banks::CsvBytes(lines), &why)) return true;
  LogLine(QStringLiteral("DelayFinder"), QStringLiteral("btnExportBankClick except: ") + why);
  if (error) *error = why;
  return false;
}

// Cancelling, or accepting with no file selected, does nothing. Save failures are only logged,
// through `SaveBanksTo`.
void TframeDelayFinder::btnSaveBankClick() {
  QFileDialog dlg(this, QString(), BanksFolder(), QStringLiteral("Binary file (*.bank)"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(QStringLiteral("bank"));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  SaveBanksTo(dlg.selectedFiles().first());
}

void TframeDelayFinder::btnLoadBankClick() {
  // Only an existing file can be chosen; the result message comes from `LoadBanksFrom`.
  QFileDialog dlg(this, QString(), BanksFolder(), QStringLiteral("Bank file (*.bank)"));
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(QStringLiteral("bank"));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  LoadBanksFrom(dlg.selectedFiles().first());
}

void TframeDelayFinder::btnExportBankClick() {
  // As with saving, export failures reach only the log.
  QFileDialog dlg(this, QString(), BanksFolder(), QStringLiteral("Text file (*.csv)"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(QStringLiteral("csv"));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  ExportBanksTo(dlg.selectedFiles().first());
}

bool TframeDelayFinder::Measuring() const {
  // A pending start counts as measuring even while the phase is still idle.
  return Session.Phase() != TDelayFinderSession::Idle || Session.StartPending();
}

// Renders the widget and its children into the device's viewport at one uniform scale. Example: a
// widget of 1500×800 on a viewport of 9000×6000 gives min(6, 7.5) = 6, which fills the width and
// 4800 of the 6000 units of height.
bool TframeDelayFinder::PrintTo(QPagedPaintDevice& device) {
  device.setPageOrientation(QPageLayout::Landscape);
  QPainter painter;
  if (!painter.begin(&device)) return false;
  const QRect area = painter.viewport();
  const QSize size = this->size();
  // The comma expression ends the painter before returning false.
  if (size.isEmpty() || area.isEmpty()) return painter.end(), false;
  // One page, the form's proportions kept.
  const double scale = std::min(double(area.width()) / size.width(), double(area.height()) / size.height());
  painter.scale(scale, scale);
  render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  return painter.end();
}

bool TframeDelayFinder::PrintToPdf(const QString& path) {
  // The printer is set to high resolution and PDF output, and `PrintTo` sets the landscape
  // orientation.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  return PrintTo(printer);
}

// Cancelling the dialog prints nothing. A painter that cannot begin on the printer is only logged.
void TframeDelayFinder::btnPrintFormClick() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(CatalogueText(QStringLiteral("CSTR_DELAY_FINDER_CAPTION")));
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintDialog dlg(&printer, this);
  dlg.setWindowTitle(QStringLiteral("Print"));
  if (dlg.exec() != QDialog::Accepted) return;
  if (!PrintTo(printer)) LogLine(QStringLiteral("DelayFinder"), QStringLiteral("btnPrintFormClick except: the printer cannot be used"));
}
