/*
 * Builds and runs one measuring page: a top bar with Start, Stop and Print, a TSandwich strip of
 * option panels, optional side panels, and up to four channel panels. Every control reads from and
 * writes to the page's shared `state`. The constructor builds the widgets with loading_ raised,
 * wires the handlers and then calls cbbQClassChange. That call fixes the active mode (from the
 * league class on league pages, from the page mode otherwise), shows the panels the mode uses, and
 * calls SetRanges to fill each box from the class parameters or the value store. After that, most
 * handlers copy the user's choice into state and, outside league pages, into the store under a
 * mode-prefixed or plain key. loading_ is the guard that stops programmatic changes from being
 * stored or from running handlers again, so code that sets boxes raises it first and then restores
 * the earlier value.
 */
#include "shell/pages/measurepage.h"

#include "engine/session.h"
#include "shell/calibrationui.h"

#include "competition/leagues.h"
#include "core/format.h"
#include "core/inifile.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "devices/deviceinput.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/sandwich.h"
#include "shell/pages/sidepanels.h"
#include "shell/power/pwrsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace pages;

namespace {
// Name of the dynamic property that keeps each top-bar button's tooltip from build time, so
// SetToolTipsEnabled can clear the tooltips and later put back the same text.
const char* const kDesignedTip = "designedToolTip";

// Editable boxes get NoInsert, so typed text never becomes a new list entry; their handlers read
// currentText instead. AdjustToContents sizes the box to its widest item, and at most 16 rows drop
// down at once.
QComboBox* makeCombo(QWidget* parent, const char* name, const QStringList& items, bool editable = false) {
  auto c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->addItems(items);
  c->setEditable(editable);
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  c->setMaxVisibleItems(16);
  if (editable) c->setInsertPolicy(QComboBox::NoInsert);
  return c;
}
QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& text) {
  auto c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  return c;
}
// A null buddy leaves the label on its own. The strip uses this for captions that sit over a row
// of two boxes, where those boxes get their own accessible names.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  if (buddy) l->setBuddy(buddy);  // the box reports the label's text as its name
  return l;
}
// A labelled box stacked as label over box, the way the strip shows its options.
QWidget* stacked(QWidget* parent, QLabel* l, QWidget* w) {
  // The label and the widget are both reparented into the new column, so callers may create them
  // with the panel as parent. The column has no margins and 2 px between label and box.
  auto col = new QWidget(parent);
  auto v = new QVBoxLayout(col);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  l->setParent(col);
  w->setParent(col);
  v->addWidget(l);
  v->addWidget(w);
  return col;
}
// Inclusive list from `from` up to `to` by `step`. For example, numbers(100, 160, 5) gives the 13
// texts "100", "105" … "160", and from > to gives an empty list. Each call here passes a positive
// step.
QStringList numbers(int from, int to, int step) {
  QStringList r;
  for (int v = from; v <= to; v += step) r << QString::number(v);
  return r;
}
// The device input's minimal level text, trimmed and parsed as a whole number. Empty or
// non-numeric text gives 0. The result feeds RangeDefaultsFor in loadChannelRanges.
int minimalLevelSetting() {
  bool ok = false;
  const int v = devices::DeviceInput::instance().minimalLevelText().trimmed().toInt(&ok);
  return ok ? v : 0;
}
// Three cases. An exact match selects that row. An editable box with no match shows the text as
// typed, which is how stored values outside the list survive. A fixed box with no match falls back
// to fallbackIndex clamped to [-1, count-1], so an empty box ends with no selection.
void selectText(QComboBox* c, const QString& text, int fallbackIndex = 0) {
  const int i = c->findText(text);
  if (i >= 0)
    c->setCurrentIndex(i);
  else if (c->isEditable())
    c->setEditText(text);
  else
    c->setCurrentIndex(std::clamp(fallbackIndex, -1, c->count() - 1));
}
}  // namespace

// A 56×56 pixmap on a transparent background, drawn with a 3 px pen in the given ink. It has an
// outlined sheet going in, a filled rounded body and a white page coming out with two print lines.
// The caller passes the palette's button text colour, so the icon matches the theme it was built
// under.
QIcon PrinterIcon(const QColor& ink) {
  // Drawn rather than taken from a symbol font, which a system may lack.
  QPixmap pm(56, 56);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 3));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(15, 5, 26, 16));                  // the paper going in
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(5, 21, 46, 20), 4, 4);     // the body
  p.setBrush(Qt::white);
  p.drawRect(QRectF(15, 34, 26, 17));                 // the page coming out
  p.drawLine(QPointF(19, 41), QPointF(37, 41));
  p.drawLine(QPointF(19, 46), QPointF(33, 46));
  return QIcon(pm);
}

// Takes the page mode and sub-mode, the device kind and the sensor counts, plus an optional league
// and class index. A null league makes a plain mode page.
TMeasurePage::TMeasurePage(TPageMode mode, TPageMode subMode, TDevMode dev, const SensorCounts& sensors,
                           competition::TLeagueItem* league, int classIndex, QWidget* parent)
    : QWidget(parent), PageDevMode(dev), sensors_(sensors) {
  setObjectName(QStringLiteral("pnlMeasurePage"));
  state.Mode = mode;
  state.ActiveMode = subMode;
  state.SubMode = subMode;
  // Only the id is kept. league() looks the item up again on every call, and an id of 0 means no
  // league.
  leagueId_ = league ? league->liID : 0;
  state.classIndex = classIndex;
  // The available channel count is clamped to 1..4, the range that the "One".."Four" channel list
  // and minimumWindowWidth assume. A device with no matching sensors still gets one channel panel.
  int avail = AvailChannelsFor(mode == pmCustom, subMode, dev, sensors);
  state.AvailChannels = std::clamp(avail, 1, 4);
  state.SecondChannelEnabled = SecondChannelAllowed(subMode, dev, sensors);
  // Raised for the whole build so that anything filled now is never written back through putInt or
  // putString.
  loading_ = true;
  // A throw while building is logged, not passed on, so the page object is still constructed.
  try {
    buildTopBar();
    buildStrip();
    buildChannels();
  } catch (const std::exception& e) {
    LogLine(QStringLiteral(".CreateMode except: ") + QString::fromUtf8(e.what()));
  }
  loading_ = false;
  // Handlers are connected only after every box is built and filled, so the build itself runs none
  // of them.
  wireStripHandlers();
  for (int ch = 0; ch < state.AvailChannels; ++ch) wireChannelHandlers(ch);
  // The first full load. It picks the mode, shows its panels and fills the values. The argument
  // false skips the device check and prompt that a user's class choice gets.
  cbbQClassChange(false);
  // Runs last, when every label exists and has its final text.
  syncAccessibleNames();
}

// For each label that has a buddy, the buddy's accessible name becomes the label text without '&'
// mnemonic marks, so "&Unit" would give "Unit". Labels without a buddy are skipped, which leaves
// the names set directly on boxes such as cbbAVGminAmp as they are.
void TMeasurePage::syncAccessibleNames() {
  for (QLabel* l : findChildren<QLabel*>()) {
    QWidget* b = l->buddy();
    if (b) b->setAccessibleName(l->text().remove(QLatin1Char('&')));
  }
}

// An id of 0 returns null without a lookup. Any other id is resolved fresh on each call.
competition::TLeagueItem* TMeasurePage::league() const {
  return leagueId_ ? competition::LeagueById(leagueId_) : nullptr;
}

// Null when there is no league or classIndex falls outside the class list. The returned pointer
// comes from the league's list and is not owned by the page.
const competition::TCustomClass* TMeasurePage::currentClass() const {
  competition::TLeagueItem* l = league();
  if (!l || state.classIndex < 0 || state.classIndex >= int(l->liAllClassesList.size())) return nullptr;
  return l->liAllClassesList[size_t(state.classIndex)].get();
}

// An empty object when there is no class, so each ClassInt or ClassText lookup on it falls back to
// its default.
QJsonObject TMeasurePage::classParams() const {
  const competition::TCustomClass* c = currentClass();
  return c ? c->soClassParams : QJsonObject();
}

// League pages show the league's caption, or an empty string if the lookup fails. Other pages use
// catalogue text for the listed modes and PageModeName for the rest.
QString TMeasurePage::caption() const {
  if (isLeague()) {
    competition::TLeagueItem* l = league();
    return l ? l->liCaption : QString();
  }
  switch (state.Mode) {
    case pmSPL: return CatalogueText(QStringLiteral("CSTR_SPL_CAPTION"));
    case pmRTA: return CatalogueText(QStringLiteral("CSTR_RTA_CAPTION"));
    case pmSQL_LGAMES: return CatalogueText(QStringLiteral("CSTR_SQL_CAPTION"));
    case pmAVG_BASSRIDE: return CatalogueText(QStringLiteral("CSTR_AVG_CAPTION"));
    case pmWind: return CatalogueText(QStringLiteral("CSTR_WIND_CAPTION"));
    case pmRealSPL: return CatalogueText(QStringLiteral("CSTR_REALSPL_CAPTION"));
    case pmAllAroundSPL: return CatalogueText(QStringLiteral("CSTR_ALLAROUNDSPL_CAPTION"));
    case pmSubsonicSuicide: return CatalogueText(QStringLiteral("CSTR_SUBSONICSUICIDE_CAPTION"));
    default: return PageModeName(state.Mode);
  }
}

// ---------------------------------------------------------------------------
// Keys. League pages never write mode-prefixed keys: the class decides.

QString TMeasurePage::key(const char* pattern, int channel) const {
  // The empty result is the signal putInt and putString test before storing. Patterns carry %s for
  // the mode prefix and, in per-channel patterns, %d for the channel.
  if (isLeague()) return QString();
  return FormatModeKey(pattern, state.ActiveMode, channel);
}

void TMeasurePage::putInt(const char* pattern, long long v, int channel) {
  // While loading, values being shown from the store or the class are not written back.
  if (loading_) return;
  const QString k = key(pattern, channel);
  if (!k.isEmpty()) ValueStore::instance().putInt(k, v);
}

void TMeasurePage::putString(const char* pattern, const QString& v, int channel) {
  if (loading_) return;
  const QString k = key(pattern, channel);
  if (!k.isEmpty()) ValueStore::instance().putString(k, v);
}

// Plain keys are shared by every mode, for example "measure-unit". They are still never written on
// league pages or while loading.
void TMeasurePage::putPlainInt(const QString& k, long long v) {
  if (!loading_ && !isLeague()) ValueStore::instance().putInt(k, v);
}

void TMeasurePage::putPlainString(const QString& k, const QString& v) {
  if (!loading_ && !isLeague()) ValueStore::instance().putString(k, v);
}

// Builds the key directly rather than through key(), so it reads the mode-prefixed value on league
// pages too. Callers choose class values there where the class decides. Returns def when the store
// has no entry.
int TMeasurePage::readInt(const char* pattern, int def, int channel) const {
  const QString k = FormatModeKey(pattern, state.ActiveMode, channel);
  return int(soReadInt(k, def));
}

// Accepts null. Locking disables the widget but leaves it visible, so a class-fixed value stays
// readable.
void TMeasurePage::lock(QWidget* w, bool locked) {
  if (w) w->setEnabled(!locked);
}

// ---------------------------------------------------------------------------
// Building

void TMeasurePage::buildTopBar() {
  // The outer layout stacks the top bar over the body. The body is added with stretch 1 and takes
  // all remaining height.
  auto outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto top = new QWidget(this);
  top->setObjectName(QStringLiteral("pnlTop"));
  // 71 px fits the 62 px buttons plus 4 px margins above and below (62 + 4 + 4 = 70).
  top->setFixedHeight(71);
  auto h = new QHBoxLayout(top);
  h->setContentsMargins(4, 4, 4, 4);
  h->setSpacing(6);
  btnStart = new QPushButton(QStringLiteral("Start"), top);
  btnStart->setObjectName(QStringLiteral("btnStart"));
  btnStart->setFixedSize(62, 62);
  QFont bold = btnStart->font();
  bold.setBold(true);
  btnStart->setFont(bold);
  btnStart->setToolTip(QStringLiteral("Start"));
  btnStop = new QPushButton(QStringLiteral("Stop"), top);
  btnStop->setObjectName(QStringLiteral("btnStop"));
  btnStop->setFixedSize(62, 62);
  btnStop->setFont(bold);
  btnStop->setToolTip(QStringLiteral("Stop"));
  // Only Start shows on a new page.
  btnStop->hide();
  sSandwich = new TSandwich(top);
  sSandwich->setStripHeight(63);
  btnPrint = new QPushButton(top);
  btnPrint->setObjectName(QStringLiteral("btnPrint"));
  // The print button carries only an icon, so its accessible name and tooltip give it text.
  btnPrint->setAccessibleName(QStringLiteral("Print"));
  btnPrint->setToolTip(QStringLiteral("Print"));
  btnPrint->setFixedSize(44, 44);
  btnPrint->setIcon(PrinterIcon(palette().color(QPalette::ButtonText)));
  btnPrint->setIconSize(QSize(28, 28));
  // Keeps each button's build-time tooltip in a property for SetToolTipsEnabled.
  for (QPushButton* b : {btnStart, btnStop, btnPrint}) b->setProperty(kDesignedTip, b->toolTip());
  h->addWidget(btnStart);
  h->addWidget(btnStop);
  // Stretch 1 gives the strip all the width left between the buttons, the badge and Print.
  h->addWidget(sSandwich, 1);
  // Whether the device's level is calibrated against a known level.
  h->addWidget(new TCalibrationBadge([this] { return state.ActiveMode; }, top));
  h->addWidget(btnPrint);
  outer->addWidget(top);
  // The page only forwards the clicks as its own signals; the receivers decide what starting,
  // stopping or printing does.
  connect(btnStart, &QPushButton::clicked, this, &TMeasurePage::startRequested);
  connect(btnStop, &QPushButton::clicked, this, &TMeasurePage::stopRequested);
  connect(btnPrint, &QPushButton::clicked, this, &TMeasurePage::printRequested);

  // Below the top bar: the octave corrections at the left, the channel
  // area, the tone counter at the right.
  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  // The octave corrections panel gets a pointer to the state's member of the same name and works
  // on it in place.
  frmOctaveCorrectionsSQL = new TOctaveCorrectionsPanel(&state.frmOctaveCorrectionsSQL, this);
  frmOctaveCorrectionsSQL->hide();
  pnlEjections = new TEjectionsPanel(this);
  pnlEjections->hide();
  pnlChannels = new QWidget(this);
  pnlChannels->setObjectName(QStringLiteral("pnlChannels"));
  // The filter lets eventFilter re-lay the channel panels whenever the channel area itself changes
  // size, not only the whole page.
  pnlChannels->installEventFilter(this);
  pnlPeakCounter = new TPeakCounterPanel(this);
  // All three side panels start hidden. updateSidePanels shows each one from its checkbox.
  pnlPeakCounter->hide();
  body->addWidget(frmOctaveCorrectionsSQL);
  body->addWidget(pnlEjections);
  body->addWidget(pnlChannels, 1);
  body->addWidget(pnlPeakCounter);
  outer->addLayout(body, 1);
}

// A side panel shows only when its checkbox is both checked and not hidden, where hidden means the
// active mode does not offer it. isHidden tests the checkbox's own flag, so the result does not
// depend on whether the page is on screen yet.
void TMeasurePage::updateSidePanels() {
  pnlPeakCounter->SetShownChannels(state.shownChannels);
  pnlPeakCounter->setVisible(!chkPeakCounter->isHidden() && chkPeakCounter->isChecked());
  frmOctaveCorrectionsSQL->setVisible(!chkShowOctaveCorrections->isHidden() && chkShowOctaveCorrections->isChecked());
  pnlEjections->setVisible(!chkShowEjections->isHidden() && chkShowEjections->isChecked());
}

// Each strip panel is created by name, and applyPanelVisibility later finds it by that name. Boxes
// that depend on the mode or class start empty or with placeholder lists, and loadStripOptions
// refills them.
void TMeasurePage::buildStrip() {
  TSandwich* s = sSandwich;
  // Adds a widget to the named panel's own layout inside the sandwich.
  auto add = [s](QWidget* panel, QWidget* w) { s->PanelLayout(panel)->addWidget(w); };
  const QStringList oneToTen = numbers(1, 10, 1);

  QWidget* p = s->AddPanel(QStringLiteral("pResetChannels"));
  btnReset = new QPushButton(QStringLiteral("Reset"), p);
  btnReset->setObjectName(QStringLiteral("btnReset"));
  btnDefault = new QPushButton(QStringLiteral("Default"), p);
  btnDefault->setObjectName(QStringLiteral("btnDefault"));
  s_chkPeakHold = makeCheck(p, "s_chkPeakHold", QStringLiteral("Peak hold"));
  {
    auto col = new QWidget(p);
    auto v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(btnReset);
    v->addWidget(btnDefault);
    add(p, col);
    add(p, s_chkPeakHold);
  }
  connect(btnReset, &QPushButton::clicked, this, &TMeasurePage::resetRequested);
  // Default resets the page here through SetDefault, while Reset is only forwarded as a signal.
  connect(btnDefault, &QPushButton::clicked, this, &TMeasurePage::SetDefault);

  p = s->AddPanel(QStringLiteral("pChannels"));
  // Left empty here; loadStripOptions fills "One".."Four" up to the page's or the class's channel
  // count.
  s_cbbChannels = makeCombo(p, "s_cbbChannels", {});
  add(p, stacked(p, makeLabel(p, "lblChannels", QStringLiteral("Channels"), s_cbbChannels), s_cbbChannels));
  cbCommonSettings = makeCheck(p, "cbCommonSettings", QStringLiteral("Common settings"));
  add(p, cbCommonSettings);

  p = s->AddPanel(QStringLiteral("pRoundingTo"));
  // Index i means i + 1 decimal places; the rounding handler and loadStripOptions both apply this.
  cbbRounding = makeCombo(p, "cbbRounding", {QStringLiteral("One decimal"), QStringLiteral("Two decimal places")});
  add(p, stacked(p, makeLabel(p, "lblRounding", QStringLiteral("Rounding to"), cbbRounding), cbbRounding));
  chkPeakCounter = makeCheck(p, "chkPeakCounter", QStringLiteral("Peak counter"));
  chkNoiseReduction = makeCheck(p, "chkNoiseReduction", QStringLiteral("Noise Reduction"));
  add(p, chkPeakCounter);
  add(p, chkNoiseReduction);

  p = s->AddPanel(QStringLiteral("pMeasurePeriod"));
  // Editable, so a typed period is possible. It is parsed and normalised by onTypedMeasurePeriod.
  s_cbbMeasurePeriod = makeCombo(p, "s_cbbMeasurePeriod", MeasurePeriodList(), true);
  add(p, stacked(p, makeLabel(p, "lblMeasurePeriod", QStringLiteral("Measure period, s"), s_cbbMeasurePeriod),
                 s_cbbMeasurePeriod));

  p = s->AddPanel(QStringLiteral("pMeasUnit"));
  cbbMeasUnit = makeCombo(p, "cbbMeasUnit", {QStringLiteral("m/s"), QStringLiteral("km/h"), QStringLiteral("mph")});
  add(p, stacked(p, makeLabel(p, "lblMeasUnit", QStringLiteral("Unit"), cbbMeasUnit), cbbMeasUnit));
  p = s->AddPanel(QStringLiteral("pMeasAlgo"));
  cbbMeasAlgo = makeCombo(p, "cbbMeasAlgo", {QStringLiteral("AMP"), QStringLiteral("RMS"), QStringLiteral("FZ")});
  add(p, stacked(p, makeLabel(p, "lblMeasAlgo", QStringLiteral("Algorithm"), cbbMeasAlgo), cbbMeasAlgo));
  p = s->AddPanel(QStringLiteral("pMeasCoeff"));
  // Lists 1..10, but the value kept is windCoeff10 in tenths. Typed fractions are read by
  // onTypedWindCoeff.
  cbbMeasCoeff = makeCombo(p, "cbbMeasCoeff", oneToTen, true);
  add(p, stacked(p, makeLabel(p, "lblMeasCoeff", QStringLiteral("Coefficient"), cbbMeasCoeff), cbbMeasCoeff));

  p = s->AddPanel(QStringLiteral("pClassList"));
  s_cbbCustomClass = makeCombo(p, "s_cbbCustomClass", {});
  // A fixed 200 px width with minimum-contents sizing keeps long class captions from widening the
  // strip.
  s_cbbCustomClass->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  s_cbbCustomClass->setFixedWidth(200);
  add(p, stacked(p, makeLabel(p, "lblClass", QStringLiteral("Class"), s_cbbCustomClass), s_cbbCustomClass));
  chkQualifying = makeCheck(p, "chkQualifying", QStringLiteral("Qualifying Class"));
  chkQualifying->setAttribute(Qt::WA_TransparentForMouseEvents);  // shows the class's setting only
  // No focus as well, so the keyboard cannot toggle the box either.
  chkQualifying->setFocusPolicy(Qt::NoFocus);
  add(p, chkQualifying);

  p = s->AddPanel(QStringLiteral("pFreqBound"));
  // Filled with the default upper bound of 120 for now; loadStripOptions refills it with the
  // mode's or class's upper bound.
  cbbFreqBound = makeCombo(p, "cbbFreqBound", FreqBoundList(120));
  add(p, stacked(p, makeLabel(p, "lblFreqBound", QStringLiteral("Freq.bound, Hz"), cbbFreqBound), cbbFreqBound));
  s_chkFreqDetector = makeCheck(p, "s_chkFreqDetector", QStringLiteral("Peak detection"));
  add(p, s_chkFreqDetector);

  p = s->AddPanel(QStringLiteral("pRealSPLparams"));
  // Values 0..40 in steps of one, so an entry's index equals its value; loadStripOptions selects
  // by index.
  cbbFreqIndent = makeCombo(p, "cbbFreqIndent", numbers(0, 40, 1));
  add(p, stacked(p, makeLabel(p, "lblFreqIndent", QStringLiteral("Freq Indent"), cbbFreqIndent), cbbFreqIndent));
  // Thirteen levels, 100..160 in steps of 5, the same list loadStripOptions snaps the stored level
  // to.
  cbbMinimalSPL = makeCombo(p, "cbbMinimalSPL", numbers(100, 160, 5));
  add(p, stacked(p, makeLabel(p, "lblMinimalSPL", QStringLiteral("Minimal SPL"), cbbMinimalSPL), cbbMinimalSPL));

  p = s->AddPanel(QStringLiteral("pAVGperiod"));
  cbbAVGPeriod = makeCombo(p, "cbbAVGPeriod", oneToTen, true);
  add(p, stacked(p, makeLabel(p, "lblAVGPeriod", QStringLiteral("Period"), cbbAVGPeriod), cbbAVGPeriod));

  p = s->AddPanel(QStringLiteral("pAVGAvailAmplitudes"));
  {
    // Both boxes list 0..200 in steps of 10 (21 entries) and are editable, so other typed values
    // are kept as text.
    cbbAVGminAmp = makeCombo(p, "cbbAVGminAmp", numbers(0, 200, 10), true);
    cbbAVGmaxAmp = makeCombo(p, "cbbAVGmaxAmp", numbers(0, 200, 10), true);
    cbbAVGminAmp->setAccessibleName(QStringLiteral("Minimum amplitude"));
    cbbAVGmaxAmp->setAccessibleName(QStringLiteral("Maximum amplitude"));
    auto row = new QWidget(p);
    auto hl = new QHBoxLayout(row);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(cbbAVGminAmp);
    hl->addWidget(cbbAVGmaxAmp);
    // No buddy, since the caption spans two boxes; their accessible names are set just above.
    auto l = makeLabel(p, "lblAVGAmp", CatalogueText(QStringLiteral("CSTR_AVG_AMP_CAPTION")), nullptr);
    add(p, stacked(p, l, row));
  }

  p = s->AddPanel(QStringLiteral("pTarget"), 1111);
  {
    // "none" comes first, then 10..120 Hz in steps of 10, 13 entries in all.
    QStringList freqs{QStringLiteral("none")};
    freqs << numbers(10, 120, 10);
    cbbTargetFreq = makeCombo(p, "cbbTargetFreq", freqs);
    cbbTargetCoeff = makeCombo(p, "cbbTargetCoeff",
                               {QStringLiteral("0.1"), QStringLiteral("0.25"), QStringLiteral("0.5"),
                                QStringLiteral("0.75"), QStringLiteral("1.0")});
    add(p, stacked(p, makeLabel(p, "lblTargetFreq", QStringLiteral("Target, Hz"), cbbTargetFreq), cbbTargetFreq));
    add(p, stacked(p, makeLabel(p, "lblTargetCoeff", QStringLiteral("Coefficient"), cbbTargetCoeff), cbbTargetCoeff));
  }

  p = s->AddPanel(QStringLiteral("pMagnum"));
  cbbCalType = makeCombo(p, "cbbCalType", {QStringLiteral("Classic"), QStringLiteral("Magnum")});
  add(p, stacked(p, makeLabel(p, "lblCalType", QStringLiteral("Cal Type"), cbbCalType), cbbCalType));

  p = s->AddPanel(QStringLiteral("pPeakFreqOrPoints"));
  // The index matters elsewhere: 1 ("Points") shows the scoring boxes and 2 ("THD") hides the
  // min/max frequency panel.
  cbbPeakFreqOrPoints = makeCombo(p, "cbbPeakFreqOrPoints",
                                  {QStringLiteral("Peak"), QStringLiteral("Points"), QStringLiteral("THD"),
                                   QStringLiteral("Average"), QStringLiteral("Integral average")});
  add(p, stacked(p, makeLabel(p, "lblPeakFreqOrPoints", CatalogueText(QStringLiteral("CSTR_FREQ_OR_POINTS_CAPTION")),
                              cbbPeakFreqOrPoints),
                 cbbPeakFreqOrPoints));
  cbbRTAAveraging = makeCombo(p, "cbbRTAAveraging", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"),
                                                    QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50"),
                                                    QStringLiteral("100")}, true);
  add(p, stacked(p, makeLabel(p, "lblRTAAveraging", QStringLiteral("Averaging"), cbbRTAAveraging), cbbRTAAveraging));

  p = s->AddPanel(QStringLiteral("pPeakFreqOrPoints2"));
  {
    QStringList f;
    // Both boxes hold the same FrequencyList(10, 22000) that loadStripOptions uses with
    // ChooseRange, so a chosen index maps straight back to a list value.
    for (int v : FrequencyList(10, 22000)) f << QString::number(v);
    cbbPFoPminFreq = makeCombo(p, "cbbPFoPminFreq", f);
    cbbPFoPmaxFreq = makeCombo(p, "cbbPFoPmaxFreq", f);
    add(p, stacked(p, makeLabel(p, "lblPFoPminFreq", QStringLiteral("Min, Hz"), cbbPFoPminFreq), cbbPFoPminFreq));
    add(p, stacked(p, makeLabel(p, "lblPFoPmaxFreq", QStringLiteral("Max, Hz"), cbbPFoPmaxFreq), cbbPFoPmaxFreq));
    chkShowEjections = makeCheck(p, "chkShowEjections", QStringLiteral("Show ejections"));
    chkShowOctaveCorrections = makeCheck(p, "chkShowOctaveCorrections", QStringLiteral("Show octave corrections"));
    add(p, chkShowEjections);
    add(p, chkShowOctaveCorrections);
    cbbMaxScore = makeCombo(p, "cbbMaxScore", {QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("100")}, true);
    add(p, stacked(p, makeLabel(p, "lblMaxScore", QStringLiteral("Maximum score"), cbbMaxScore), cbbMaxScore));
    cbbBase = makeCombo(p, "cbbBase", numbers(60, 140, 10), true);
    add(p, stacked(p, makeLabel(p, "lblBase", QStringLiteral("Base"), cbbBase), cbbBase));
  }

  p = s->AddPanel(QStringLiteral("pHybridSelector"));
  // A placeholder until fillHybridSelector replaces the items for the active mode and sensors.
  cbbHybrid = makeCombo(p, "cbbHybrid", {QStringLiteral("none")});
  add(p, stacked(p, makeLabel(p, "lblHybrid", QStringLiteral("Hybrid mode"), cbbHybrid), cbbHybrid));

  p = s->AddPanel(QStringLiteral("pHybridAvAmp"));
  hybrid_max_amp = makeCombo(p, "hybrid_max_amp", HybridMinAmpList());
  hybrid_min_amp = makeCombo(p, "hybrid_min_amp", HybridMaxAmpList());
  add(p, stacked(p, makeLabel(p, "lblHybridMinAmp", QStringLiteral("Min.amp."), hybrid_max_amp), hybrid_max_amp));
  add(p, stacked(p, makeLabel(p, "lblHybridMaxAmp", QStringLiteral("Max.amp."), hybrid_min_amp), hybrid_min_amp));

  p = s->AddPanel(QStringLiteral("pTopOctaves"));
  hybrid_octaves = makeCombo(p, "hybrid_octaves", OctaveList());
  add(p, stacked(p, makeLabel(p, "lblHybridOctaves", QStringLiteral("Octave"), hybrid_octaves), hybrid_octaves));
  hybrid_sum_results = makeCheck(p, "hybrid_sum_results", QStringLiteral("Sum results"));
  add(p, hybrid_sum_results);

  p = s->AddPanel(QStringLiteral("pPowerLimit"));
  // Index 0 is AC. The AC mode box shows only then, both here on load and in the power mode
  // handler.
  cbbPowerMode = makeCombo(p, "cbbPowerMode", {QStringLiteral("AC"), QStringLiteral("DC")});
  add(p, stacked(p, makeLabel(p, "lblPowerMode", QStringLiteral("Mode"), cbbPowerMode), cbbPowerMode));
  cbbPowerACMode = makeCombo(p, "cbbPowerACMode", {QStringLiteral("Total, VA"), QStringLiteral("Active, W")});
  cbbPowerACMode->setAccessibleName(QStringLiteral("AC mode"));
  add(p, cbbPowerACMode);
  cbbPowerHold = makeCombo(p, "cbbPowerHold", {QStringLiteral("None"), QStringLiteral("Max"), QStringLiteral("Min"),
                                               QStringLiteral("Max SPL"), QStringLiteral("Avg")});
  add(p, stacked(p, makeLabel(p, "lblPowerHold", QStringLiteral("Hold"), cbbPowerHold), cbbPowerHold));
  cbbPowerLimitMax = makeCombo(p, "cbbPowerLimitMax", PowerLimitList());
  cbbPowerLimitMin = makeCombo(p, "cbbPowerLimitMin", PowerLimitList());
  cbbPowerLimitMax->setAccessibleName(QStringLiteral("Power limit maximum"));
  cbbPowerLimitMin->setAccessibleName(QStringLiteral("Power limit minimum"));
  {
    auto row = new QWidget(p);
    auto hl = new QHBoxLayout(row);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(cbbPowerLimitMin);
    hl->addWidget(cbbPowerLimitMax);
    // The caption covers both limit boxes, so it has no buddy.
    add(p, stacked(p, makeLabel(p, "lblPowerLimit", QStringLiteral("Power limit"), nullptr), row));
  }
  chkPowerNoiseReduction = makeCheck(p, "chkPowerNoiseReduction", QStringLiteral("Noise Reduction"));
  add(p, chkPowerNoiseReduction);

  // Panels the page's mode does not use start hidden; cbbQClassChange decides.
  for (QWidget* panel : s->Panels()) panel->hide();
}

// One panel per available channel. Each gets a pointer to its own channel state and the active
// mode at build time, and only the first is visible until cbbChannelsChange. Entries past
// AvailChannels are never created, and every loop over ChannelPanel stops at AvailChannels.
void TMeasurePage::buildChannels() {
  for (int ch = 0; ch < state.AvailChannels; ++ch) {
    auto cp = new TChannelPanel(ch, &state.channel(ch), state.ActiveMode, pnlChannels);
    ChannelPanel[ch] = cp;
    cp->setVisible(ch == 0);
    TElementPanel* sp = cp->SpectrumPanel;
    // Index 0 of the octave box is "none", so a stored octave index of 0 means no octave band.
    sp->cbbOctave->addItem(QStringLiteral("none"));
    sp->cbbOctave->addItems(OctaveList());
  }
}

// ---------------------------------------------------------------------------
// Mode and class

void TMeasurePage::cbbQClassChange(bool fromUser) {
  // The previous flag is restored, not cleared, so a call made during construction or from
  // SetRanges keeps the caller's loading state.
  const bool wasLoading = loading_;
  loading_ = true;
  try {
    if (isLeague()) {
      // currentIndex is -1 on an empty box, so it is raised to 0.
      int idx = std::max(0, s_cbbCustomClass->currentIndex());
      competition::TLeagueItem* l = league();
      // The class list is filled only once, while the box is empty. The start index is
      // state.classIndex clamped to the list: a class index of 7 with 3 classes selects 2, and an
      // empty list leaves index 0 with no chosen class.
      if (s_cbbCustomClass->count() == 0 && l) {
        for (const auto& c : l->liAllClassesList) s_cbbCustomClass->addItem(c->Caption);
        idx = std::clamp(state.classIndex, 0, std::max(0, s_cbbCustomClass->count() - 1));
        s_cbbCustomClass->setCurrentIndex(idx);
      }
      const competition::TCustomClass* chosen =
          l && idx < int(l->liAllClassesList.size()) ? l->liAllClassesList[size_t(idx)].get() : nullptr;
      // Only a user's choice is checked against the device. Choosing All Around SPL on a device
      // that does not fit puts the box back on the last accepted class while loading_ is still up,
      // so its handler ignores the change. The function then returns before touching state.
      // Confirming the message asks for the configuration page.
      if (fromUser && chosen && chosen->Mode == pmAllAroundSPL && !PageFitsDevice(pmAllAroundSPL, PageDevMode, sensors_, 3)) {
        s_cbbCustomClass->setCurrentIndex(std::max(0, rememberedClass_));
        loading_ = wasLoading;
        if (MsgConfirm(this, CatalogueText(QStringLiteral("CSTR_INCOMPATIBLE_DEVICE"))) == mrOk)
          Q_EMIT configurationRequested();
        return;
      }
      // rememberedClass_ changes only after a class is accepted, so it is always the class to
      // return to when one is refused.
      state.classIndex = idx;
      rememberedClass_ = idx;
      // With no chosen class the previous active mode stays.
      if (chosen) state.ActiveMode = chosen->Mode;
      state.SubMode = state.ActiveMode;
      // A Tamsel league page narrows its channels to the sensors of the class's kind.
      const int narrowed = LeagueChannelsForClass(state.ActiveMode, PageDevMode, sensors_, state.AvailChannels);
      // A second channel is allowed when the sensors permit it, or when the device is not
      // dmTAMSEL, has more than one channel and the class is neither Real SPL nor All Around SPL.
      state.SecondChannelEnabled = SecondChannelAllowed(state.ActiveMode, PageDevMode, sensors_) ||
                                   (PageDevMode != dmTAMSEL && state.AvailChannels > 1 && state.ActiveMode != pmRealSPL &&
                                    state.ActiveMode != pmAllAroundSPL);
      // The narrowed count rides on the channel box as a dynamic property, clamped to
      // 1..AvailChannels, for loadStripOptions to size the list. For example, a narrowed count of
      // 0 with four channels becomes 1.
      s_cbbChannels->setProperty("leagueChannels", std::clamp(narrowed, 1, state.AvailChannels));
      // Display only: the box mirrors the class's "qualifying-class" flag, and mouse and focus are
      // off.
      chkQualifying->setChecked(ClassInt(classParams(), QStringLiteral("qualifying-class"), 0) != 0);
    } else {
      // Plain pages always measure in their own page mode.
      state.ActiveMode = state.Mode;
      state.SubMode = state.Mode;
    }
    // Hybrid state is reset before applyPanelVisibility, whose updateHybrid call sets it again
    // from the refilled selector.
    state.HybridMode = hmNONE;
    state.HybridChannels = 0;
    applyPanelVisibility();
    for (int ch = 0; ch < state.AvailChannels; ++ch) {
      ChannelPanel[ch]->SetCaption(ChannelCaption(state.ActiveMode, ch));
      ChannelPanel[ch]->SetTabloMode(state.ActiveMode, state.iRoundDigits);
      ChannelPanel[ch]->SpectrumPanel->chkRTAAverage->setVisible(state.ActiveMode == pmRTA);
    }
    // Restored before SetRanges so its own save and restore, and the steps it runs after loading,
    // see the caller's flag.
    loading_ = wasLoading;
    SetRanges();
  } catch (const std::exception& e) {
    // A throw is logged. The flag is restored again just below, because the throw may skip the
    // restore above.
    LogLine(QStringLiteral("cbbQClassChange except: ") + QString::fromUtf8(e.what()));
  }
  loading_ = wasLoading;
  // Runs even after an exception. It shows channel panels to match the channel box, resizes them
  // and re-lays the strip.
  cbbChannelsChange();
  sSandwich->Realign();
}

void TMeasurePage::applyPanelVisibility() {
  // The order matters. The hybrid selector is refilled and read first because several panels
  // depend on its text and on whether its panel shows.
  const TPageMode m = state.ActiveMode;
  auto show = [this](const char* name, bool on) {
    if (QWidget* p = sSandwich->Panel(QLatin1String(name))) p->setVisible(on);
  };
  // The five SPL-style modes, which share the frequency bound and calibration type panels.
  const bool fiveSpl = m == pmSPL || m == pmAVG_BASSRIDE || m == pmRealSPL || m == pmAllAroundSPL || m == pmSubsonicSuicide;
  show("pClassList", isLeague());
  show("pResetChannels", true);
  show("pMeasurePeriod", true);
  show("pRoundingTo", true);
  show("pChannels", true);
  fillHybridSelector();
  updateHybrid();
  const QString hybrid = cbbHybrid->currentText();
  // Read from the selector panel's own hidden flag, just set by fillHybridSelector.
  const bool hybridShown = !sSandwich->Panel(QStringLiteral("pHybridSelector"))->isHidden();
  show("pRealSPLparams", m == pmRealSPL);
  show("pFreqBound", fiveSpl);
  show("pMagnum", fiveSpl || m == pmWind);
  show("pAVGAvailAmplitudes", m == pmAVG_BASSRIDE || m == pmSQL_LGAMES);
  show("pAVGperiod", m == pmAVG_BASSRIDE);
  s_chkPeakHold->setVisible(m == pmSPL || m == pmRTA || m == pmRealSPL || m == pmWind);
  show("pPeakFreqOrPoints", m == pmRTA);
  // With RTA, "THD" (2) hides the min/max frequency panel, and "Points" (1) also shows ejections,
  // maximum score and base.
  const int pfop = cbbPeakFreqOrPoints->currentIndex();
  show("pPeakFreqOrPoints2", (m == pmRTA && pfop != 2) || m == pmSQL_LGAMES ||
                                 (hybridShown && hybrid == QLatin1String("SQL")));
  const bool points = m == pmRTA && pfop == 1;
  chkShowEjections->setVisible(points);
  // The parent is the stacked column, so the caption hides together with the box.
  cbbMaxScore->parentWidget()->setVisible(points);
  cbbBase->parentWidget()->setVisible(points);
  // Octave corrections need the RBR switch and either SQL or the SPL+SQL hybrid.
  chkShowOctaveCorrections->setVisible(Switches().bRBRMode && (m == pmSQL_LGAMES || state.HybridMode == hmSPL_SQL));
  show("pHybridAvAmp", hybridShown && hybrid == QLatin1String("SQL"));
  show("pTopOctaves", hybridShown && hybrid == QLatin1String("SQL"));
  show("pPowerLimit", hybridShown && hybrid == QLatin1String("PWR"));
  show("pMeasUnit", m == pmWind);
  show("pMeasAlgo", m == pmWind);
  show("pMeasCoeff", m == pmWind);
  // Uses SubMode. On league pages it equals the class's mode; on plain pages it is the page mode.
  show("pTarget", state.SubMode == pmSPL || state.SubMode == pmAVG_BASSRIDE);
  chkPeakCounter->setVisible(PeakCounterShown(m));
  chkNoiseReduction->setVisible(!(m == pmSPL || m == pmAVG_BASSRIDE));
  chkPowerNoiseReduction->setVisible(m == pmSPL || m == pmAVG_BASSRIDE || m == pmWind);
  cbbPowerACMode->setVisible(cbbPowerMode->currentIndex() == 0);
  updateSidePanels();
}

// Rebuilds the hybrid selector's items and choice for the active mode, then shows or hides its
// panel.
void TMeasurePage::fillHybridSelector() {
  // What the box lists and selects is the measuring session's rule, shared
  // with the start control.
  const TPageMode m = state.ActiveMode;
  // The list depends on the mode, the device and the SPL, RTA and AC/DC sensor counts.
  const QStringList items = HybridSelectorItems(m, PageDevMode, {sensors_.spl, sensors_.rta, sensors_.acdc});
  QString want;
  if (isLeague()) {
    const competition::TCustomClass* c = currentClass();
    // League pages take the class's hybrid mode and lock the box. Plain pages read the remembered
    // choice from the settings section "Hybrid-<mode number>", key "Mode", with "none" as the
    // default.
    want = HybridItemOfClass(c ? c->HybridMode : hmNONE);
    lock(cbbHybrid, true);
  } else {
    want = SettingLoad(QStringLiteral("Hybrid-%1").arg(int(m)), QStringLiteral("Mode"), QStringLiteral("none"));
    lock(cbbHybrid, false);
  }
  {
    // Refilling is not the user's choice: the box's change handler would
    // store the passing "none" over the remembered pairing before it is
    // read back, and relay the page out for every step.
    const QSignalBlocker quiet(cbbHybrid);
    cbbHybrid->clear();
    cbbHybrid->addItems(items);
    // HybridSelection maps the wanted text onto the new items; if findText still returns -1, the
    // first entry is selected.
    cbbHybrid->setCurrentIndex(std::max(0, cbbHybrid->findText(HybridSelection(items, want))));
  }
  if (QWidget* p = sSandwich->Panel(QStringLiteral("pHybridSelector"))) p->setVisible(HybridSelectorShown(m));
}

// Turns the selector's state into a hybrid mode and a channel count through UpdateHybrid, using
// the shown channel count. applyPanelVisibility and cbbChannelsChange call this, so it follows
// both mode and channel changes.
void TMeasurePage::updateHybrid() {
  const THybridChoice h = ::UpdateHybrid(state.ActiveMode, HybridSelectorShown(state.ActiveMode), cbbHybrid->currentText(),
                                         {sensors_.spl, sensors_.rta, sensors_.acdc}, state.shownChannels);
  // Kept in state, where applyPanelVisibility tests hmSPL_SQL for octave corrections.
  state.HybridMode = h.mode;
  state.HybridChannels = h.channels;
  // A panel paired with a power sensor offers its power settings.
  for (int ch = 0; ch < state.AvailChannels; ++ch)
    if (TChannelPanel* cp = ChannelPanel[ch]) ShowPowerSettingsButton(cp, HybridPowerLampShown(h.mode, h.channels, ch));
}

// ---------------------------------------------------------------------------
// Options: lists and values from the class or the store

void TMeasurePage::SetRanges() {
  // Restores the caller's flag at the end, so it can run both during loading and after it.
  const bool wasLoading = loading_;
  loading_ = true;
  try {
    // Strip options must come first: loadChannelRanges reads the SQL frequency range and rounding
    // digits that loadStripOptions leaves in state.
    loadStripOptions();
    for (int ch = 0; ch < state.AvailChannels; ++ch) loadChannelRanges(ch);
  } catch (const std::exception& e) {
    // A throw is logged, and loading goes on with the side panels, so some channels may keep their
    // earlier ranges.
    LogException(e, QStringLiteral(" SetRanges"));
  }
  loading_ = wasLoading;
  // The side panels follow the class (locked) or the stored values.
  const QJsonObject params = classParams();
  // League pages pass the class parameters and plain pages pass null. The pointer refers to a
  // local and is valid only during each Load call.
  pnlPeakCounter->Load(isLeague() ? &params : nullptr);
  frmOctaveCorrectionsSQL->Load(isLeague() ? &params : nullptr);
  pnlEjections->Load(isLeague() ? &params : nullptr);
  // The stored choices (e.g. "Points" on an RTA page) decide which panels
  // show, so the visibility is settled after they are loaded. Refilling the
  // hybrid box on the way can come back here: once is enough.
  if (!settlingPanels_) {
    // settlingPanels_ is raised only around this call, so a re-entry while visibility is being
    // applied takes the else branch.
    settlingPanels_ = true;
    applyPanelVisibility();
    settlingPanels_ = false;
  } else {
    // A nested call only refreshes the side panels.
    updateSidePanels();
  }
  // Re-lays the strip after panels have been shown or hidden.
  sSandwich->Realign();
}

// Loads every strip option with the same pattern. On league pages the value comes from the class
// and often locks the control; on plain pages it comes from the store. The matching state field is
// then taken back from the control, so state always equals what is shown. SetRanges calls this
// with loading_ raised, so none of the selections made here are stored.
void TMeasurePage::loadStripOptions() {
  const TPageMode m = state.ActiveMode;
  const bool lg = isLeague();
  const QJsonObject cp = classParams();

  // Peak hold.
  bool hold = readInt("%s-peak-hold", 0) != 0;
  bool holdLocked = false;
  // Real SPL forces peak hold on and locks it. A league class index of 1 forces it off and 2
  // forces it on, both locked. Any other class value keeps the stored choice, unlocked.
  if (m == pmRealSPL) {
    hold = true;
    holdLocked = true;
  } else if (lg) {
    const int idx = ClassInt(cp, QStringLiteral("peak-hold-index"), 0);
    if (idx == 1 || idx == 2) {
      hold = idx == 2;
      holdLocked = true;
    }
  }
  s_chkPeakHold->setChecked(hold);
  lock(s_chkPeakHold, holdLocked);
  // A hidden peak hold box never turns peak hold on.
  state.vPeakHold = hold && !s_chkPeakHold->isHidden();

  // Channels: "One" ... up to the page's count.
  static const char* const counts[] = {"One", "Two", "Three", "Four"};
  int avail = state.AvailChannels;
  // League pages use the narrowed count stored by cbbQClassChange when it is positive.
  if (lg) avail = s_cbbChannels->property("leagueChannels").toInt() > 0 ? s_cbbChannels->property("leagueChannels").toInt() : avail;
  s_cbbChannels->clear();
  for (int i = 0; i < avail; ++i) s_cbbChannels->addItem(QLatin1String(counts[i]));
  int chIdx = 0;
  // All Around SPL selects index 2, three channels. The clamp below lowers it if fewer exist, so
  // two available channels give index 1.
  if (m == pmAllAroundSPL)
    chIdx = 2;
  else if (lg)
    chIdx = std::clamp(ClassInt(cp, QStringLiteral("allow-two-channels"), 0), 0, avail - 1);
  else
    chIdx = readInt("%s-channels-index", 0);
  s_cbbChannels->setCurrentIndex(std::clamp(chIdx, 0, avail - 1));
  // Locked when a second channel is not allowed, and always for Real SPL and All Around SPL.
  lock(s_cbbChannels, !state.SecondChannelEnabled || m == pmRealSPL || m == pmAllAroundSPL);
  // Defaults to on when nothing is stored, and reads the mode key on league pages too.
  cbCommonSettings->setChecked(readInt("%s-common-settings", 1) != 0);

  // Rounding.
  int rounding = lg ? ClassInt(cp, QStringLiteral("decimals"), 0) : readInt("%s-rounding-index", 0);
  cbbRounding->setCurrentIndex(std::clamp(rounding, 0, 1));
  lock(cbbRounding, lg);
  state.iRoundDigits = cbbRounding->currentIndex() + 1;
  chkPeakCounter->setChecked(lg ? ClassInt(cp, QStringLiteral("class-peak-counter-selected"), 0) != 0
                                : readInt("%s-peak-counter", 0) != 0);
  lock(chkPeakCounter, lg);
  // A hidden peak counter box never turns the counter on.
  state.peakCounter = chkPeakCounter->isChecked() && !chkPeakCounter->isHidden();

  // Measure period.
  int period = readInt("%s-measure-period", 0);
  bool periodLocked = false;
  // A positive class period fixes and locks the period. A class value of 0 or less means no limit,
  // but the user may still choose one.
  if (lg) {
    const int cls = ClassInt(cp, QStringLiteral("measure-period"), 0);
    if (cls > 0) {
      period = cls;
      periodLocked = true;
    } else {
      period = 0;
    }
  }
  // Negative stored values become 0, which is shown as "none".
  state.measurePeriod = std::max(0, period);
  selectText(s_cbbMeasurePeriod, state.measurePeriod > 0 ? QString::number(state.measurePeriod) : QStringLiteral("none"));
  lock(s_cbbMeasurePeriod, periodLocked);

  // Wind.
  if (lg) {
    state.windUnit = ClassInt(cp, QStringLiteral("wind-meas-unit"), 0);
    state.windAlgo = ClassInt(cp, QStringLiteral("wind-algorithm"), 0);
    state.windCoeff10 = ParseWindCoeff(ClassText(cp, QStringLiteral("wind-coefficient"), QStringLiteral("1")));
  } else {
    state.windUnit = int(soReadInt(QStringLiteral("measure-unit"), 0));
    state.windAlgo = int(soReadInt(QStringLiteral("measure-algo"), 0));
    state.windCoeff10 = int(soReadInt(QStringLiteral("measure-coeff"), 10));
    // The stored coefficient is in tenths; anything outside 1..1000 falls back to 10, that is 1.0.
    if (state.windCoeff10 < 1 || state.windCoeff10 > 1000) state.windCoeff10 = 10;
  }
  // Clamped to the three listed units and algorithms. A coefficient of 25 is looked up as "2.5".
  cbbMeasUnit->setCurrentIndex(std::clamp(state.windUnit, 0, 2));
  cbbMeasAlgo->setCurrentIndex(std::clamp(state.windAlgo, 0, 2));
  selectText(cbbMeasCoeff, FloatToShortText(state.windCoeff10 / 10.0));
  for (QWidget* w : {static_cast<QWidget*>(cbbMeasUnit), static_cast<QWidget*>(cbbMeasAlgo),
                     static_cast<QWidget*>(cbbMeasCoeff)})
    lock(w, lg);

  // Frequency bound and peak detection.
  int upper = 120;
  if (lg) {
    upper = ClassInt(cp, QStringLiteral("frequency-limit-value"), 0);
    if (upper <= 0) upper = 120;
  }
  bool boundLocked = lg;
  int bound = lg ? upper : readInt("%s-freq-bound", 120);
  bool detector = lg ? ClassInt(cp, QStringLiteral("peak-detection"), 0) != 0
                     : soReadInt(QStringLiteral("freq-detector"), 0) != 0;
  bool detectorLocked = lg;
  // These three modes fix the bound at 60 Hz, or 32 Hz for Subsonic Suicide, turn peak detection
  // off and lock both controls.
  if (m == pmRealSPL || m == pmAllAroundSPL || m == pmSubsonicSuicide) {
    upper = bound = m == pmSubsonicSuicide ? 32 : 60;
    detector = false;
    detectorLocked = boundLocked = true;
  }
  state.freqBoundUpper = upper;
  cbbFreqBound->clear();
  cbbFreqBound->addItems(FreqBoundList(upper));
  // Clamped to 10..upper, so a stored 200 on a 60 Hz mode becomes 60. If the text is not listed,
  // the last entry is chosen, and state then takes the box's text.
  bound = std::clamp(bound, 10, upper);
  selectText(cbbFreqBound, QString::number(bound), cbbFreqBound->count() - 1);
  state.freqBound = cbbFreqBound->currentText().toInt();
  lock(cbbFreqBound, boundLocked);
  s_chkFreqDetector->setChecked(detector);
  lock(s_chkFreqDetector, detectorLocked);
  state.s_chkFreqDetector = detector;
  // Every channel keeps a copy of the strip's bound.
  for (int ch = 0; ch < state.AvailChannels; ++ch) state.channel(ch).cpFreqBound = state.freqBound;

  // Real SPL.
  state.freqIndent = lg ? ClassInt(cp, QStringLiteral("realspl-freq-indent"), 10) : readInt("%s-freq-indent", 10);
  state.minimalSpl = lg ? ClassInt(cp, QStringLiteral("realspl-minimal-spl"), 135) : readInt("%s-minimal-spl", 135);
  state.freqIndent = std::clamp(state.freqIndent, 0, 40);
  state.minimalSpl = std::clamp(state.minimalSpl, 100, 160);
  cbbFreqIndent->setCurrentIndex(state.freqIndent);
  cbbMinimalSPL->setCurrentIndex(NearestIndex({100, 105, 110, 115, 120, 125, 130, 135, 140, 145, 150, 155, 160}, state.minimalSpl));
  state.minimalSpl = cbbMinimalSPL->currentText().toInt();
  lock(cbbFreqIndent, lg);
  lock(cbbMinimalSPL, lg);

  // AVG period: All Around SPL and Subsonic Suicide offer only "1".
  cbbAVGPeriod->clear();
  if (m == pmAllAroundSPL || m == pmSubsonicSuicide)
    cbbAVGPeriod->addItem(QStringLiteral("1"));
  else
    cbbAVGPeriod->addItems(numbers(1, 10, 1));
  int avgPeriod = lg ? ClassInt(cp, QStringLiteral("avg-period"), 1) : int(soReadInt(QStringLiteral("avg-period"), 1));
  if (m == pmAllAroundSPL || m == pmSubsonicSuicide) avgPeriod = 1;
  // Clamped to 1..20 while the list holds 1..10. The box is editable, so a stored 15 is shown as
  // typed text.
  state.avgPeriod = std::clamp(avgPeriod, 1, 20);
  selectText(cbbAVGPeriod, QString::number(state.avgPeriod));
  lock(cbbAVGPeriod, lg);

  // Available amplitudes.
  if (lg) {
    // League amplitudes come from a class object chosen by mode. Its "min-freq" and "max-freq"
    // entries give the limits, and if either is absent 0 and 200 are used.
    const QJsonObject a = cp.value(m == pmSQL_LGAMES ? QStringLiteral("sql-avail-amplitudes")
                                                     : QStringLiteral("avg-avail-amplitudes")).toObject();
    state.avgAmpMin = a.contains(QStringLiteral("min-freq")) ? FloatToShortText(a.value(QStringLiteral("min-freq")).toDouble()) : QStringLiteral("0");
    state.avgAmpMax = a.contains(QStringLiteral("max-freq")) ? FloatToShortText(a.value(QStringLiteral("max-freq")).toDouble()) : QStringLiteral("200");
  } else {
    const QString pre = m == pmSQL_LGAMES ? QStringLiteral("sql") : QStringLiteral("avg");
    state.avgAmpMin = soReadString(pre + QStringLiteral("-avail-amp-min"), QStringLiteral("0"));
    state.avgAmpMax = soReadString(pre + QStringLiteral("-avail-amp-max"), QStringLiteral("200"));
  }
  selectText(cbbAVGminAmp, state.avgAmpMin);
  selectText(cbbAVGmaxAmp, state.avgAmpMax);
  lock(cbbAVGminAmp, lg);
  lock(cbbAVGmaxAmp, lg);

  // Target.
  const bool avgTarget = state.SubMode == pmAVG_BASSRIDE;
  if (lg) {
    state.targetFreq = ClassText(cp, QStringLiteral("class-target-freq"), QStringLiteral("none"));
    state.targetCoeff = ClassText(cp, QStringLiteral("class-target-coeff"), QStringLiteral("1.0"));
  } else {
    state.targetFreq = soReadString(avgTarget ? QStringLiteral("target-freq-avg") : QStringLiteral("target-freq-spl"), QStringLiteral("none"));
    state.targetCoeff = soReadString(avgTarget ? QStringLiteral("target-coeff-avg") : QStringLiteral("target-coeff-spl"), QStringLiteral("1.0"));
  }
  selectText(cbbTargetFreq, state.targetFreq);
  // Unlisted text falls back to the first entry, "none", for the frequency and to the last entry,
  // "1.0", for the coefficient. state is then taken back from the boxes.
  selectText(cbbTargetCoeff, state.targetCoeff, cbbTargetCoeff->count() - 1);
  state.targetFreq = cbbTargetFreq->currentText();
  state.targetCoeff = cbbTargetCoeff->currentText();
  lock(cbbTargetFreq, lg);
  lock(cbbTargetCoeff, lg);

  // Calibration type: class 0 free, 1 Classic, 2 Magnum.
  int cal = int(soReadInt(QStringLiteral("calibration-type"), 0));
  bool calLocked = false;
  if (lg) {
    const int c = ClassInt(cp, QStringLiteral("calibration-type"), 0);
    if (c == 1 || c == 2) {
      // The class value is offset by one into the box: class 1 becomes index 0 and class 2 becomes
      // index 1.
      cal = c - 1;
      calLocked = true;
    }
  }
  cbbCalType->setCurrentIndex(std::clamp(cal, 0, 1));
  state.calibrationType = cbbCalType->currentIndex();
  lock(cbbCalType, calLocked);

  // RTA display choices.
  cbbPeakFreqOrPoints->setCurrentIndex(std::clamp(int(soReadInt(QStringLiteral("rta-peakfreq-or-points-index"), 0)), 0, 4));
  state.cbbPeakFreqOrPoints = cbbPeakFreqOrPoints->currentIndex();
  selectText(cbbRTAAveraging, QString::number(soReadInt(QStringLiteral("rta-averaging"), 1)));
  const bool sql = m == pmSQL_LGAMES;
  // SQL and RTA keep their own frequency ranges; every other mode uses the hybrid keys.
  const QString fminKey = sql ? QStringLiteral("sql-min-freq") : m == pmRTA ? QStringLiteral("rta-min-freq") : QStringLiteral("hybrid_freq_min");
  const QString fmaxKey = sql ? QStringLiteral("sql-max-freq") : m == pmRTA ? QStringLiteral("rta-max-freq") : QStringLiteral("hybrid_freq_max");
  QList<int> flist = FrequencyList(10, 22000);
  int fmin = int(soReadInt(fminKey, 10)), fmax = int(soReadInt(fmaxKey, 22000));
  // A league class overrides the range only for the ends its "sql-freq-range" object contains.
  if (lg) {
    const QJsonObject r = cp.value(QStringLiteral("sql-freq-range")).toObject();
    if (r.contains(QStringLiteral("min-freq"))) fmin = ClassInt(r, QStringLiteral("min-freq"), fmin);
    if (r.contains(QStringLiteral("max-freq"))) fmax = ClassInt(r, QStringLiteral("max-freq"), fmax);
  }
  // ChooseRange gives indexes into flist, so state keeps list values and not the raw stored
  // numbers.
  const RangeChoice fr = ChooseRange(flist, fmin, fmax);
  cbbPFoPminFreq->setCurrentIndex(fr.minIndex);
  cbbPFoPmaxFreq->setCurrentIndex(fr.maxIndex);
  state.cbbPFoPminFreq = flist[fr.minIndex];
  state.cbbPFoPmaxFreq = flist[fr.maxIndex];
  lock(cbbPFoPminFreq, lg);
  lock(cbbPFoPmaxFreq, lg);
  selectText(cbbMaxScore, soReadString(QStringLiteral("rta-max-score"), QStringLiteral("100")));
  selectText(cbbBase, soReadString(QStringLiteral("rta-value-of-base"), QStringLiteral("90")));

  // Hybrid pairing boxes.
  const QJsonObject ha = cp.value(QStringLiteral("sql-avail-amplitudes")).toObject();
  // A league class with SQL amplitudes selects those texts. Otherwise the stored indexes are
  // clamped to each list.
  if (lg && !ha.isEmpty()) {
    selectText(hybrid_max_amp, FloatToShortText(ha.value(QStringLiteral("min-freq")).toDouble()));
    selectText(hybrid_min_amp, FloatToShortText(ha.value(QStringLiteral("max-freq")).toDouble()), hybrid_min_amp->count() - 1);
  } else {
    hybrid_max_amp->setCurrentIndex(std::clamp(int(soReadInt(QStringLiteral("hybrid_max_amp"), 0)), 0, hybrid_max_amp->count() - 1));
    hybrid_min_amp->setCurrentIndex(std::clamp(int(soReadInt(QStringLiteral("hybrid_min_amp"), hybrid_min_amp->count() - 1)), 0,
                                               hybrid_min_amp->count() - 1));
  }
  lock(hybrid_max_amp, lg);
  lock(hybrid_min_amp, lg);
  state.hybridMinAmpIndex = hybrid_max_amp->currentIndex();
  state.hybridMaxAmpIndex = hybrid_min_amp->currentIndex();
  // The stored octave index is clamped to 0..5.
  hybrid_octaves->setCurrentIndex(std::clamp(int(soReadInt(QStringLiteral("hybrid_octaves"), 0)), 0, 5));
  hybrid_sum_results->setChecked(soReadInt(QStringLiteral("hybrid_sum_results"), 0) != 0);
  state.hybridOctaveIndex = hybrid_octaves->currentIndex();
  state.hybridSumResults = hybrid_sum_results->isChecked();

  // Power settings.
  int pmode = int(soReadInt(QStringLiteral("PWR-mode"), 0)), pac = int(soReadInt(QStringLiteral("PWR-mode-ac"), 0)),
      phold = int(soReadInt(QStringLiteral("PWR-hold"), 0));
  bool pmLocked = false, pacLocked = false, pholdLocked = false;
  if (lg) {
    // The class defaults 2, 2 and 5 lie outside each valid range and mean "left to the user". A
    // class power-hold of 3 selects "Max SPL" and locks the box.
    const int cm = ClassInt(cp, QStringLiteral("power-mode"), 2), ca = ClassInt(cp, QStringLiteral("power-ac-mode"), 2),
              ch = ClassInt(cp, QStringLiteral("power-hold"), 5);
    if (cm == 0 || cm == 1) pmode = cm, pmLocked = true;
    if (ca == 0 || ca == 1) pac = ca, pacLocked = true;
    if (ch >= 0 && ch <= 4) phold = ch, pholdLocked = true;
  }
  cbbPowerMode->setCurrentIndex(std::clamp(pmode, 0, 1));
  cbbPowerACMode->setCurrentIndex(std::clamp(pac, 0, 1));
  cbbPowerHold->setCurrentIndex(std::clamp(phold, 0, 4));
  lock(cbbPowerMode, pmLocked);
  lock(cbbPowerACMode, pacLocked);
  lock(cbbPowerHold, pholdLocked);
  state.powerModeIndex = cbbPowerMode->currentIndex();
  state.acModeIndex = cbbPowerACMode->currentIndex();
  state.powerHold = cbbPowerHold->currentIndex();
  QString lmax = soReadString(QStringLiteral("power-limit"), QStringLiteral("none"));
  QString lmin = soReadString(QStringLiteral("power-limit-min"), QStringLiteral("none"));
  bool limLocked = false;
  if (lg) {
    // A class value of -1 means unset. Setting either limit locks both boxes.
    const int cmax = ClassInt(cp, QStringLiteral("power-limit"), -1), cmin = ClassInt(cp, QStringLiteral("power-limit-min"), -1);
    if (cmax >= 0) lmax = QString::number(cmax), limLocked = true;
    if (cmin >= 0) lmin = QString::number(cmin), limLocked = true;
  }
  selectText(cbbPowerLimitMax, lmax);
  selectText(cbbPowerLimitMin, lmin);
  // The limits are kept as the boxes' texts, "none" included.
  state.powerLimit = cbbPowerLimitMax->currentText();
  state.powerLimitMin = cbbPowerLimitMin->currentText();
  lock(cbbPowerLimitMax, limLocked);
  lock(cbbPowerLimitMin, limLocked);
}

// Refills one channel's level and frequency range boxes, scale and octave options, and roll-up
// flags. League pages use the mode defaults from RangeDefaultsFor; plain pages use the stored
// per-channel values. Each range goes through ChooseRange, so the channel state keeps values that
// are in the lists.
void TMeasurePage::loadChannelRanges(int ch) {
  TChannelPanel* cp = ChannelPanel[ch];
  TElementPanel* sp = cp->SpectrumPanel;
  TChannelState& cs = state.channel(ch);
  const TPageMode m = state.ActiveMode;
  const bool lg = isLeague();
  // The SQL range just set by loadStripOptions shapes the defaults, so SQL pages reload channel
  // ranges after that range changes.
  int sqlLo = state.cbbPFoPminFreq, sqlHi = state.cbbPFoPmaxFreq;
  const RangeDefaults d = RangeDefaultsFor(m, minimalLevelSetting(), sqlLo, sqlHi);

  const QList<int> levels = LevelList(d.levelLowest);
  QStringList lt;
  for (int v : levels) lt << QString::number(v);
  sp->cbbDBRangeMin->clear();
  sp->cbbDBRangeMax->clear();
  sp->cbbDBRangeMin->addItems(lt);
  sp->cbbDBRangeMax->addItems(lt);
  const RangeChoice lr = ChooseRange(levels, lg ? d.levelMin : readInt("%s%d-db-range-min-value", d.levelMin, ch),
                                     lg ? d.levelMax : readInt("%s%d-db-range-max-value", d.levelMax, ch));
  sp->cbbDBRangeMin->setCurrentIndex(lr.minIndex);
  sp->cbbDBRangeMax->setCurrentIndex(lr.maxIndex);
  cs.vAmpMin = levels[lr.minIndex];
  cs.vAmpMax = levels[lr.maxIndex];

  const QList<int> freqs = FrequencyList(d.freqLo, d.freqHi);
  QStringList ft;
  for (int v : freqs) ft << QString::number(v);
  sp->cbbHzRangeMin->clear();
  sp->cbbHzRangeMax->clear();
  sp->cbbHzRangeMin->addItems(ft);
  sp->cbbHzRangeMax->addItems(ft);
  const RangeChoice fr = ChooseRange(freqs, lg ? d.freqMin : readInt("%s%d-hz-range-min-value", d.freqMin, ch),
                                     lg ? d.freqMax : readInt("%s%d-hz-range-max-value", d.freqMax, ch));
  sp->cbbHzRangeMin->setCurrentIndex(fr.minIndex);
  sp->cbbHzRangeMax->setCurrentIndex(fr.maxIndex);
  cs.vFreqMin = freqs[fr.minIndex];
  cs.vFreqMax = freqs[fr.maxIndex];
  // mFreqMin and mFreqMax keep the ends of the whole list, while vFreqMin and vFreqMax keep the
  // chosen range.
  cs.mFreqMin = d.freqLo;
  cs.mFreqMax = d.freqHi;

  // SQL pages force a linear scale and lock the box.
  cs.chkLogScale = m != pmSQL_LGAMES && readInt("%s%d-log-scale", 0, ch) != 0;
  sp->chkLogScale->setChecked(cs.chkLogScale);
  lock(sp->chkLogScale, m == pmSQL_LGAMES);
  // League pages force automatic spectrum and lock it.
  cs.chkAutoSpectrum = lg || readInt("%s%d-spectrum-auto", 1, ch) != 0;
  sp->chkAutoSpectrum->setChecked(cs.chkAutoSpectrum);
  lock(sp->chkAutoSpectrum, lg);
  cs.chkRTAAverage = readInt("%s%d-average-spectrum", 1, ch) != 0;
  sp->chkRTAAverage->setChecked(cs.chkRTAAverage);
  // Clamped to the octave list, where index 0 is "none".
  cs.octaveIndex = std::clamp(readInt("%s%d-octave-index", 0, ch), 0, sp->cbbOctave->count() - 1);
  sp->cbbOctave->setCurrentIndex(cs.octaveIndex);
  cs.cbbOctave = sp->cbbOctave->currentText();
  cs.iRoundDigits = state.iRoundDigits;
  cp->SetTabloMode(m, state.iRoundDigits);

  // Roll-up and windowed state (league pages keep everything expanded).
  const bool tablo = lg || readInt("%s%d-tablo-roll-up", 1, ch) != 0;
  const bool wave = lg || readInt("%s%d-wave-roll-up", 1, ch) != 0;
  const bool spectrumShown = lg || readInt("%s%d-spectrum-roll-up", 1, ch) != 0;
  cp->TabloPanel->chbShowResult->setChecked(tablo);
  cp->WavePanel->chbShowResult->setChecked(wave);
  cp->SpectrumPanel->chbShowResult->setChecked(spectrumShown);
  cs.tabloRollUp = tablo;
  cs.waveRollUp = wave;
  cs.spectrumRollUp = spectrumShown;
  cs.windowed = !lg && readInt("%s%d-tablo-windowed", 0, ch) != 0;
  cp->TabloPanel->chkWindowed->setChecked(cs.windowed);
  // The panel is laid out again once its roll-up flags are set.
  cp->LayoutElements();
}

// Clears the active mode's stored options (plain pages only) and reloads from the defaults. It
// then re-applies the channel count, re-announces every channel's windowed flag so the windowed
// scoreboards follow, and resizes.
void TMeasurePage::SetDefault() {
  if (!isLeague()) ValueStore::instance().clearPageModeOptions(PageModePrefix(state.ActiveMode));
  SetRanges();
  cbbChannelsChange();
  for (int ch = 0; ch < state.AvailChannels; ++ch) Q_EMIT windowedRequested(ch, state.channel(ch).windowed);
  FormResize();
}

// ---------------------------------------------------------------------------
// Handlers: each writes the state and the store

void TMeasurePage::wireStripHandlers() {
  using CB = QComboBox;
  // Most handlers below return while loading, and index handlers also return on -1, which a
  // cleared box reports.
  connect(s_chkPeakHold, &QCheckBox::toggled, this, [this](bool on) {
    if (loading_) return;
    state.vPeakHold = on && !s_chkPeakHold->isHidden();
    putInt("%s-peak-hold", on ? 1 : 0);
  });
  // Stores the index and re-shows the channel panels to match it.
  connect(s_cbbChannels, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    putInt("%s-channels-index", i);
    cbbChannelsChange();
  });
  connect(cbCommonSettings, &QCheckBox::toggled, this, [this](bool on) {
    if (loading_) return;
    // Common settings count only while the box is visible. Turning them on copies channel 0's
    // settings straight away.
    state.cbCommonSettings = on && !cbCommonSettings->isHidden();
    putInt("%s-common-settings", on ? 1 : 0);
    applyCommonSettings();
  });
  connect(cbbRounding, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    // The new digit count goes to every channel's state and display, not only the shown ones.
    state.iRoundDigits = i + 1;
    for (int ch = 0; ch < state.AvailChannels; ++ch) {
      state.channel(ch).iRoundDigits = i + 1;
      ChannelPanel[ch]->SetTabloMode(state.ActiveMode, i + 1);
    }
    putInt("%s-rounding-index", i);
  });
  connect(chkPeakCounter, &QCheckBox::toggled, this, [this](bool on) {
    // Placed before the loading check, so the side panel follows the box even while values are
    // being loaded.
    updateSidePanels();
    if (loading_) return;
    state.peakCounter = on;
    putInt("%s-peak-counter", on ? 1 : 0);
  });
  connect(chkShowOctaveCorrections, &QCheckBox::toggled, this, [this] { updateSidePanels(); });
  connect(chkShowEjections, &QCheckBox::toggled, this, [this] { updateSidePanels(); });
  // Noise reduction lives only in state. It is not stored and not guarded by loading_.
  connect(chkNoiseReduction, &QCheckBox::toggled, this, [this](bool on) { state.noiseReduction = on; });
  // Both picking from the list and finishing a typed entry go through the same parser.
  connect(s_cbbMeasurePeriod, &CB::activated, this, [this] { onTypedMeasurePeriod(); });
  connect(s_cbbMeasurePeriod->lineEdit(), &QLineEdit::editingFinished, this, [this] { onTypedMeasurePeriod(); });
  connect(cbbMeasUnit, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.windUnit = i;
    putPlainInt(QStringLiteral("measure-unit"), i);
  });
  connect(cbbMeasAlgo, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.windAlgo = i;
    putPlainInt(QStringLiteral("measure-algo"), i);
  });
  connect(cbbMeasCoeff, &CB::activated, this, [this] { onTypedWindCoeff(); });
  connect(cbbMeasCoeff->lineEdit(), &QLineEdit::editingFinished, this, [this] { onTypedWindCoeff(); });
  // A class picked by the user goes through the device check in cbbQClassChange.
  connect(s_cbbCustomClass, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    cbbQClassChange(true);
  });
  connect(cbbFreqBound, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    // The bound is read from the box text and copied to every channel.
    state.freqBound = cbbFreqBound->currentText().toInt();
    for (int ch = 0; ch < state.AvailChannels; ++ch) state.channel(ch).cpFreqBound = state.freqBound;
    putInt("%s-freq-bound", state.freqBound);
  });
  connect(s_chkFreqDetector, &QCheckBox::toggled, this, [this](bool on) {
    if (loading_) return;
    state.s_chkFreqDetector = on;
    putPlainInt(QStringLiteral("freq-detector"), on ? 1 : 0);
  });
  connect(cbbFreqIndent, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.freqIndent = i;
    putInt("%s-freq-indent", i);
  });
  connect(cbbMinimalSPL, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.minimalSpl = cbbMinimalSPL->currentText().toInt();
    putInt("%s-minimal-spl", state.minimalSpl);
  });
  connect(cbbAVGPeriod, &CB::activated, this, [this] { onTypedAvgPeriod(); });
  connect(cbbAVGPeriod->lineEdit(), &QLineEdit::editingFinished, this, [this] { onTypedAvgPeriod(); });
  // Amplitudes are stored as trimmed text under a prefix chosen by the active mode: "sql" on SQL
  // pages and "avg" otherwise.
  auto ampChanged = [this] {
    if (loading_) return;
    state.avgAmpMin = cbbAVGminAmp->currentText().trimmed();
    state.avgAmpMax = cbbAVGmaxAmp->currentText().trimmed();
    const QString pre = state.ActiveMode == pmSQL_LGAMES ? QStringLiteral("sql") : QStringLiteral("avg");
    putPlainString(pre + QStringLiteral("-avail-amp-min"), state.avgAmpMin);
    putPlainString(pre + QStringLiteral("-avail-amp-max"), state.avgAmpMax);
  };
  for (CB* c : {cbbAVGminAmp, cbbAVGmaxAmp}) {
    connect(c, &CB::activated, this, ampChanged);
    connect(c->lineEdit(), &QLineEdit::editingFinished, this, ampChanged);
  }
  // Either box stores both target values under the AVG or SPL keys, chosen by SubMode.
  auto targetChanged = [this] {
    if (loading_) return;
    state.targetFreq = cbbTargetFreq->currentText();
    state.targetCoeff = cbbTargetCoeff->currentText();
    const bool avg = state.SubMode == pmAVG_BASSRIDE;
    putPlainString(avg ? QStringLiteral("target-freq-avg") : QStringLiteral("target-freq-spl"), state.targetFreq);
    putPlainString(avg ? QStringLiteral("target-coeff-avg") : QStringLiteral("target-coeff-spl"), state.targetCoeff);
  };
  connect(cbbTargetFreq, &CB::currentIndexChanged, this, targetChanged);
  connect(cbbTargetCoeff, &CB::currentIndexChanged, this, targetChanged);
  connect(cbbCalType, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.calibrationType = i;
    putPlainInt(QStringLiteral("calibration-type"), i);
  });
  connect(cbbPeakFreqOrPoints, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.cbbPeakFreqOrPoints = i;
    putPlainInt(QStringLiteral("rta-peakfreq-or-points-index"), i);
    // The display choice decides which RTA panels show, so visibility is recomputed.
    applyPanelVisibility();
  });
  connect(cbbRTAAveraging, &CB::activated, this, [this] {
    if (loading_) return;
    // Parsed with 1 as the fallback and then kept within 1..100, so "0" becomes 1 and "500"
    // becomes 100. The box then shows the kept value.
    const int v = ParseWholeNumber(cbbRTAAveraging->currentText(), 1);
    state.cbbRTAAverageAmp = v < 1 ? 1 : std::min(v, 100);
    cbbRTAAveraging->setEditText(QString::number(state.cbbRTAAverageAmp));
    putPlainInt(QStringLiteral("rta-averaging"), state.cbbRTAAverageAmp);
  });
  // Handles a change to either end of the min/max frequency range.
  auto pfopFreq = [this](bool isMin) {
    if (loading_) return;
    int lo = cbbPFoPminFreq->currentText().toInt(), hi = cbbPFoPmaxFreq->currentText().toInt();
    // The changed end is reset while loading_ is up: the minimum to the first entry, the maximum
    // to the last. Both ends are then read again.
    if (lo >= hi) {
      // A range whose minimum is not below its maximum is never kept.
      loading_ = true;
      if (isMin)
        cbbPFoPminFreq->setCurrentIndex(0);
      else
        cbbPFoPmaxFreq->setCurrentIndex(cbbPFoPmaxFreq->count() - 1);
      loading_ = false;
      lo = cbbPFoPminFreq->currentText().toInt();
      hi = cbbPFoPmaxFreq->currentText().toInt();
    }
    state.cbbPFoPminFreq = lo;
    state.cbbPFoPmaxFreq = hi;
    const TPageMode m = state.ActiveMode;
    const QString pre = m == pmSQL_LGAMES ? QStringLiteral("sql") : m == pmRTA ? QStringLiteral("rta") : QStringLiteral("hybrid");
    // Hybrid keys use underscores; SQL and RTA build "<prefix>-min-freq" and "<prefix>-max-freq".
    if (pre == QLatin1String("hybrid")) {
      putPlainInt(QStringLiteral("hybrid_freq_min"), lo);
      putPlainInt(QStringLiteral("hybrid_freq_max"), hi);
    } else {
      putPlainInt(pre + QStringLiteral("-min-freq"), lo);
      putPlainInt(pre + QStringLiteral("-max-freq"), hi);
    }
    // SQL channel ranges depend on this range through RangeDefaultsFor, so they are reloaded
    // without storing.
    if (m == pmSQL_LGAMES) {
      loading_ = true;
      for (int ch = 0; ch < state.AvailChannels; ++ch) loadChannelRanges(ch);
      loading_ = false;
    }
  };
  // Each connection holds its own copy of the lambda, which captures only this.
  connect(cbbPFoPminFreq, &CB::currentIndexChanged, this, [pfopFreq] { pfopFreq(true); });
  connect(cbbPFoPmaxFreq, &CB::currentIndexChanged, this, [pfopFreq] { pfopFreq(false); });
  connect(cbbMaxScore, &CB::activated, this, [this] {
    if (!loading_) putPlainString(QStringLiteral("rta-max-score"), cbbMaxScore->currentText());
  });
  connect(cbbBase, &CB::activated, this, [this] {
    if (!loading_) putPlainString(QStringLiteral("rta-value-of-base"), cbbBase->currentText());
  });
  connect(cbbHybrid, &CB::currentIndexChanged, this, [this](int i) {
    // League pages lock the box, so a change there is ignored.
    if (loading_ || i < 0 || isLeague()) return;
    // The choice is saved per mode in the same settings section fillHybridSelector reads. The
    // class change that follows rebuilds visibility and values for the new pairing.
    SettingSave(QStringLiteral("Hybrid-%1").arg(int(state.ActiveMode)), QStringLiteral("Mode"), cbbHybrid->currentText());
    cbbQClassChange(false);
  });
  connect(hybrid_max_amp, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.hybridMinAmpIndex = i;
    putPlainInt(QStringLiteral("hybrid_max_amp"), i);
  });
  connect(hybrid_min_amp, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.hybridMaxAmpIndex = i;
    putPlainInt(QStringLiteral("hybrid_min_amp"), i);
  });
  connect(hybrid_octaves, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.hybridOctaveIndex = i;
    putPlainInt(QStringLiteral("hybrid_octaves"), i);
  });
  connect(hybrid_sum_results, &QCheckBox::toggled, this, [this](bool on) {
    if (loading_) return;
    state.hybridSumResults = on;
    putPlainInt(QStringLiteral("hybrid_sum_results"), on ? 1 : 0);
  });
  connect(cbbPowerMode, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.powerModeIndex = i;
    // The AC mode box shows only while AC (index 0) is selected.
    cbbPowerACMode->setVisible(i == 0);
    putPlainInt(QStringLiteral("PWR-mode"), i);
  });
  connect(cbbPowerACMode, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.acModeIndex = i;
    putPlainInt(QStringLiteral("PWR-mode-ac"), i);
  });
  connect(cbbPowerHold, &CB::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    state.powerHold = i;
    putPlainInt(QStringLiteral("PWR-hold"), i);
  });
  connect(cbbPowerLimitMax, &CB::currentIndexChanged, this, [this] {
    if (loading_) return;
    state.powerLimit = cbbPowerLimitMax->currentText();
    putPlainString(QStringLiteral("power-limit"), state.powerLimit);
  });
  connect(cbbPowerLimitMin, &CB::currentIndexChanged, this, [this] {
    if (loading_) return;
    state.powerLimitMin = cbbPowerLimitMin->currentText();
    putPlainString(QStringLiteral("power-limit-min"), state.powerLimitMin);
  });
}

// Parses the typed or picked period, then shows it in normal form under loading_ so the box change
// is not handled twice. A positive period shows as its number and 0 shows as "none".
void TMeasurePage::onTypedMeasurePeriod() {
  if (loading_) return;
  // Text that is not a whole number means no time limit, and shows so.
  state.measurePeriod = ParseMeasurePeriod(s_cbbMeasurePeriod->currentText());
  loading_ = true;
  selectText(s_cbbMeasurePeriod, state.measurePeriod > 0 ? QString::number(state.measurePeriod) : QStringLiteral("none"));
  loading_ = false;
  putInt("%s-measure-period", state.measurePeriod);
}

// Parses the period and shows the parsed number back in the box before storing it.
void TMeasurePage::onTypedAvgPeriod() {
  if (loading_) return;
  state.avgPeriod = ParseAvgPeriod(cbbAVGPeriod->currentText());
  loading_ = true;
  selectText(cbbAVGPeriod, QString::number(state.avgPeriod));
  loading_ = false;
  putPlainInt(QStringLiteral("avg-period"), state.avgPeriod);
}

// The coefficient is kept in tenths and shown divided by ten, so 25 is shown as "2.5".
void TMeasurePage::onTypedWindCoeff() {
  if (loading_) return;
  state.windCoeff10 = ParseWindCoeff(cbbMeasCoeff->currentText());
  loading_ = true;
  selectText(cbbMeasCoeff, FloatToShortText(state.windCoeff10 / 10.0));
  loading_ = false;
  putPlainInt(QStringLiteral("measure-coeff"), state.windCoeff10);
}

// Connects one channel panel's controls to state and the store. cs is bound once to this channel's
// state entry. Changes on channel 0 are passed on to the other shown channels through
// applyCommonSettings; changes on any other channel stay on that channel.
void TMeasurePage::wireChannelHandlers(int ch) {
  TChannelPanel* cp = ChannelPanel[ch];
  TElementPanel* sp = cp->SpectrumPanel;
  TChannelState& cs = state.channel(ch);
  connect(cp, &TChannelPanel::rollUpChanged, this, [this, ch](int element, bool on) { onRollUp(ch, element, on); });
  connect(cp, &TChannelPanel::windowedChanged, this, [this, ch](bool on) {
    if (loading_) return;
    state.channel(ch).windowed = on;
    putInt("%s%d-tablo-windowed", on ? 1 : 0, ch);
    // The windowed scoreboard for this channel is opened or closed by whoever receives the signal.
    Q_EMIT windowedRequested(ch, on);
    if (ch == 0) applyCommonSettings();
  });
  // Each range box tells onRangeChange whether it is a level or frequency box and whether it is a
  // minimum or maximum.
  connect(sp->cbbDBRangeMin, &QComboBox::currentIndexChanged, this, [this, ch] { onRangeChange(ch, true, true); });
  connect(sp->cbbDBRangeMax, &QComboBox::currentIndexChanged, this, [this, ch] { onRangeChange(ch, true, false); });
  connect(sp->cbbHzRangeMin, &QComboBox::currentIndexChanged, this, [this, ch] { onRangeChange(ch, false, true); });
  connect(sp->cbbHzRangeMax, &QComboBox::currentIndexChanged, this, [this, ch] { onRangeChange(ch, false, false); });
  connect(sp->chkLogScale, &QCheckBox::toggled, this, [this, ch, &cs](bool on) {
    if (loading_) return;
    cs.chkLogScale = on;
    putInt("%s%d-log-scale", on ? 1 : 0, ch);
    if (ch == 0) applyCommonSettings();
  });
  connect(sp->chkAutoSpectrum, &QCheckBox::toggled, this, [this, ch, &cs](bool on) {
    if (loading_) return;
    cs.chkAutoSpectrum = on;
    putInt("%s%d-spectrum-auto", on ? 1 : 0, ch);
  });
  connect(sp->chkRTAAverage, &QCheckBox::toggled, this, [this, ch, &cs](bool on) {
    if (loading_) return;
    cs.chkRTAAverage = on;
    putInt("%s%d-average-spectrum", on ? 1 : 0, ch);
    if (ch == 0) applyCommonSettings();
  });
  connect(sp->cbbOctave, &QComboBox::currentIndexChanged, this, [this, ch, &cs, sp](int i) {
    if (loading_ || i < 0) return;
    cs.octaveIndex = i;
    cs.cbbOctave = sp->cbbOctave->currentText();
    putInt("%s%d-octave-index", i, ch);
    if (ch == 0) applyCommonSettings();
  });
  // Weighting is kept only in state and is not stored.
  connect(sp->cbbWeighting, &QComboBox::currentIndexChanged, this, [this, ch, &cs](int i) {
    if (loading_ || i < 0) return;
    cs.cbbWeighting = i;
    if (ch == 0) applyCommonSettings();
  });
  // The extra-info box on any of the three element panels sets the same channel flag.
  for (TElementPanel* el : {cp->TabloPanel, cp->WavePanel, cp->SpectrumPanel}) {
    connect(el->chkShowEx, &QCheckBox::toggled, this, [this, ch, &cs](bool on) {
      if (loading_) return;
      cs.showExInfo = on;
      if (ch == 0) applyCommonSettings();
    });
  }
  // Not guarded by loading_, and -1 from a cleared box becomes 0.
  connect(cp->WavePanel->cbbWaveView, &QComboBox::currentIndexChanged, this, [&cs](int i) { cs.waveView = std::max(0, i); });
}

// Stores one channel's level or frequency range after a box change and keeps minimum below
// maximum.
void TMeasurePage::onRangeChange(int ch, bool level, bool isMin) {
  if (loading_) return;
  TElementPanel* sp = ChannelPanel[ch]->SpectrumPanel;
  TChannelState& cs = state.channel(ch);
  QComboBox* mn = level ? sp->cbbDBRangeMin : sp->cbbHzRangeMin;
  QComboBox* mx = level ? sp->cbbDBRangeMax : sp->cbbHzRangeMax;
  if (mn->currentIndex() < 0 || mx->currentIndex() < 0) return;
  // A minimum at or above the maximum goes back to the first entry, so the
  // stored range is always a real one.
  if (mn->currentText().toInt() >= mx->currentText().toInt()) {
    loading_ = true;
    mn->setCurrentIndex(0);
    if (mn->currentText().toInt() >= mx->currentText().toInt()) mx->setCurrentIndex(mx->count() - 1);
    loading_ = false;
  }
  Q_UNUSED(isMin);
  // Both ends are stored even if only one box changed.
  const int lo = mn->currentText().toInt(), hi = mx->currentText().toInt();
  if (level) {
    cs.vAmpMin = lo;
    cs.vAmpMax = hi;
    putInt("%s%d-db-range-min-value", lo, ch);
    putInt("%s%d-db-range-max-value", hi, ch);
  } else {
    cs.vFreqMin = lo;
    cs.vFreqMax = hi;
    putInt("%s%d-hz-range-min-value", lo, ch);
    putInt("%s%d-hz-range-max-value", hi, ch);
  }
  if (ch == 0) applyCommonSettings();
}

// Records one element's roll-up for a channel in state and the store, and with common settings
// repeats it on the other shown channels.
void TMeasurePage::onRollUp(int ch, int element, bool expanded) {
  if (loading_) return;
  static const char* const patterns[] = {"%s%d-tablo-roll-up", "%s%d-wave-roll-up", "%s%d-spectrum-roll-up"};
  // The element picks both the state flag and the key pattern.
  auto apply = [this, element, expanded](int c) {
    TChannelState& cs = state.channel(c);
    (element == emTablo ? cs.tabloRollUp : element == emWave ? cs.waveRollUp : cs.spectrumRollUp) = expanded;
    putInt(patterns[element], expanded ? 1 : 0, c);
  };
  apply(ch);
  // With common settings a roll-up on any channel applies to all shown ones.
  if (state.shownChannels > 1 && cbCommonSettings->isChecked()) {
    // Other channels' boxes are set while loading_ is up, so their own roll-up signals return at
    // once instead of calling back in here. Their state and keys are then written by apply.
    loading_ = true;
    for (int c = 0; c < state.shownChannels; ++c) {
      if (c == ch) continue;
      TChannelPanel* p = ChannelPanel[c];
      TElementPanel* el = element == emTablo ? p->TabloPanel : element == emWave ? p->WavePanel : p->SpectrumPanel;
      el->chbShowResult->setChecked(expanded);
      p->LayoutElements();
    }
    loading_ = false;
    for (int c = 0; c < state.shownChannels; ++c)
      if (c != ch) apply(c);
  }
  // The channel area is laid out again because expanded elements change panel heights.
  FormResize();
}

// Copies channel 0's spectrum settings, extra-info and windowed flags onto each other shown
// channel. It uses the boxes' setters, so each channel's own handlers update its state and keys.
// It does nothing with fewer than two shown channels or with the common settings box unchecked or
// hidden. The handlers of channels 1 and up never call back here.
void TMeasurePage::applyCommonSettings() {
  if (state.shownChannels < 2 || !cbCommonSettings->isChecked() || cbCommonSettings->isHidden()) return;
  TChannelPanel* src = ChannelPanel[0];
  for (int c = 1; c < state.shownChannels; ++c) {
    TChannelPanel* dst = ChannelPanel[c];
    TElementPanel* s = src->SpectrumPanel;
    TElementPanel* d = dst->SpectrumPanel;
    // Through the handlers, so each channel's state and keys follow.
    d->cbbDBRangeMax->setCurrentIndex(s->cbbDBRangeMax->currentIndex());
    d->cbbDBRangeMin->setCurrentIndex(s->cbbDBRangeMin->currentIndex());
    d->cbbHzRangeMax->setCurrentIndex(s->cbbHzRangeMax->currentIndex());
    d->cbbHzRangeMin->setCurrentIndex(s->cbbHzRangeMin->currentIndex());
    d->cbbOctave->setCurrentIndex(s->cbbOctave->currentIndex());
    d->chkRTAAverage->setChecked(s->chkRTAAverage->isChecked());
    d->chkLogScale->setChecked(s->chkLogScale->isChecked());
    d->cbbWeighting->setCurrentIndex(s->cbbWeighting->currentIndex());
    dst->TabloPanel->chkShowEx->setChecked(src->TabloPanel->chkShowEx->isChecked());
    dst->TabloPanel->chkWindowed->setChecked(src->TabloPanel->chkWindowed->isChecked());
  }
}

// Shows channels 1..index+1 from the channel box, clamped to the available count. It then updates
// the hybrid pairing, which depends on the shown count, copies common settings unless loading, and
// announces the new minimum width.
void TMeasurePage::cbbChannelsChange() {
  const int idx = std::clamp(s_cbbChannels->currentIndex(), 0, state.AvailChannels - 1);
  state.shownChannels = idx + 1;
  for (int ch = 0; ch < state.AvailChannels; ++ch) ChannelPanel[ch]->setVisible(ch < state.shownChannels);
  cbCommonSettings->setVisible(state.shownChannels > 1);
  state.cbCommonSettings = cbCommonSettings->isChecked() && state.shownChannels > 1;
  updateHybrid();
  if (!loading_) applyCommonSettings();
  updateSidePanels();
  FormResize();
  Q_EMIT minimumWidthChanged(minimumWindowWidth());
}

// 480 px per shown channel, so three channels need 1440 px.
int TMeasurePage::minimumWindowWidth() const { return 480 * std::clamp(state.shownChannels, 1, 4); }

// ---------------------------------------------------------------------------
// Layout

void TMeasurePage::FormResize() {
  // Shown panels split the channel area evenly, and the last takes the remainder. With 1000 px and
  // three channels the widths are 333, 333 and 334.
  const int n = std::clamp(state.shownChannels, 1, state.AvailChannels);
  const int W = pnlChannels->width(), H = pnlChannels->height();
  const int w = W / n;
  int x = 0;
  for (int ch = 0; ch < n; ++ch) {
    const int width = ch == n - 1 ? W - x : w;  // the last panel takes the rounding
    ChannelPanel[ch]->setGeometry(x, 0, width, H);
    ChannelPanel[ch]->LayoutElements();
    x += width;
  }
}

void TMeasurePage::resizeEvent(QResizeEvent* e) {
  // The base handler runs first, so the channel area already has its new size.
  QWidget::resizeEvent(e);
  FormResize();
}

bool TMeasurePage::eventFilter(QObject* o, QEvent* e) {
  // Resizes of the channel area alone, such as a side panel showing or hiding, also re-lay the
  // channels.
  if (o == pnlChannels && e->type() == QEvent::Resize) FormResize();
  return QWidget::eventFilter(o, e);
}

// Delegates to the strip, which disables its options for a measurement except the named ones.
void TMeasurePage::DisableOptions(const QStringList& except) { sSandwich->DisableForMeasure(except); }

void TMeasurePage::EnableOptions() {
  // Enabling everything also unlocks class-fixed boxes, so SetRanges must follow to lock them
  // again.
  sSandwich->EnableAll();
  // Locks of the class or mode come back.
  SetRanges();
}

// Off clears the three buttons' tooltips, and on restores the text saved at build time.
void TMeasurePage::SetToolTipsEnabled(bool on) {
  toolTipsOn_ = on;
  for (QPushButton* b : {btnStart, btnStop, btnPrint})
    b->setToolTip(on ? b->property(kDesignedTip).toString() : QString());
}

// ---------------------------------------------------------------------------
// The windowed scoreboard's view of the page

QString TMeasurePage::measuringUnit() const { return cbbMeasUnit->currentText(); }

// False for any channel number outside the available ones.
bool TMeasurePage::windowedChecked(int n) const {
  return n >= 0 && n < state.AvailChannels && ChannelPanel[n]->TabloPanel->chkWindowed->isChecked();
}

// Sets the box while loading_ is up, so the windowed handler neither stores the value nor emits
// windowedRequested back to the caller. Only state changes, and the previous loading flag is
// restored.
void TMeasurePage::setWindowedChecked(int n, bool on) {
  if (n < 0 || n >= state.AvailChannels) return;
  const bool was = loading_;
  loading_ = true;
  ChannelPanel[n]->TabloPanel->chkWindowed->setChecked(on);
  state.channel(n).windowed = on;
  loading_ = was;
}

// True only with at least two shown channels and the box checked.
bool TMeasurePage::commonSettingsOn() const {
  return state.shownChannels > 1 && cbCommonSettings->isChecked();
}

// Null for any channel number outside the available ones; the same holds for tabloWindowed.
TTablo* TMeasurePage::tablo(int n) {
  return n >= 0 && n < state.AvailChannels ? ChannelPanel[n]->tablo : nullptr;
}

TTablo* TMeasurePage::tabloWindowed(int n) {
  return n >= 0 && n < state.AvailChannels ? ChannelPanel[n]->TabloWindowed : nullptr;
}
