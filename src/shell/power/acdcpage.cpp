/*
 * Runs the AC/DC power-measuring page. TfrmACDC builds the control strip and four TfrmACDCchannel
 * frames, each bound to one channel of meter_. Each frame keeps its mode, hold, THD limit and
 * calibration fields in the value store, copies them into its channel's scaling, and shows
 * scoreboards, an oscilloscope and a history drawn by TPowerPlot. Start checks the device and each
 * shown channel's scaling, then arms meter_ and starts the unit with a callback into
 * meter_.OnAcdcData. A 100 ms timer ticks the meter, refreshes frames that received a block, and
 * stops the measurement at the end of the period. Stop halts the unit and records a league
 * measurement; a league class fixes the settings and locks their controls.
 */
#include "shell/power/acdcpage.h"

#include "core/format.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/safefile.h"
#include "core/stationdir.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "devices/catalogue.h"
#include "devices/tamselunits.h"
#include "display/powerframes.h"
#include "competition/leagues.h"
#include "engine/power/powerclass.h"
#include "engine/session.h"
#include "shell/pages/pagemodel.h"
#include "shell/power/acdcrecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A single monotonic clock starts on the first call. Its readings are used only as differences
// between a start time and now.
qint64 NowMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// Sets both the object name and the accessible name, then returns the same widget so that creation
// and naming fit in one expression.
template <class W>
W* Named(W* w, const QString& caption, const char* objectName) {
  w->setObjectName(QString::fromLatin1(objectName));
  w->setAccessibleName(caption);
  return w;
}

// An editable box also accepts typed text; a non-editable one offers only the given items.
QComboBox* Combo(const QStringList& items, const QString& caption, const char* name, bool editable = false) {
  auto* c = Named(new QComboBox, caption, name);
  c->addItems(items);
  c->setEditable(editable);
  return c;
}

QLineEdit* Edit(const QString& caption, const char* name) {
  auto* e = Named(new QLineEdit, caption, name);
  e->setMaximumWidth(90);
  return e;
}

QCheckBox* Check(const QString& caption, const char* name, bool on) {
  auto* c = Named(new QCheckBox(caption), caption, name);
  c->setChecked(on);
  return c;
}

QPushButton* Button(const QString& caption, const char* name) { return Named(new QPushButton(caption), caption, name); }

// Gives 1 to 10, then 20 to 100 in steps of ten: 19 items in all.
QStringList MultiplierItems() {
  QStringList l;
  for (int i = 1; i <= 10; ++i) l << QString::number(i);
  for (int i = 20; i <= 100; i += 10) l << QString::number(i);
  return l;
}

QColor FromBoardColor(boardtext::Color c) { return QColor(QRgb(boardtext::RgbOf(c))); }

// The unit the page started, when it is still open (a device scan may have
// closed it since).
TTamsel* LiveUnit(TTamsel* unit) {
  if (!unit) return nullptr;
  // Only addresses are compared, so a pointer to a unit that has since been closed is never
  // dereferenced here.
  for (const auto& u : devices::TamselDevList())
    if (u.get() == unit) return unit;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TPowerPlot

TPowerPlot::TPowerPlot(const QString& name, QWidget* parent) : QWidget(parent) {
  // The name serves as both the object name and the accessible name.
  setObjectName(name);
  setAccessibleName(name);
  setMinimumHeight(60);
}

void TPowerPlot::setCurves(const std::vector<Curve>& curves, double xMin, double xMax, double yMin, double yMax,
                           const QString& unit, int lamp) {
  lines_.clear();
  colors_.clear();
  for (const Curve& c : curves) {
    std::vector<QPointF> pts;
    // At most one point per two pixels of width: drawing follows the pixels.
    const int step = std::max(1, c.n / std::max(1, width() / 2));
    pts.reserve(size_t(c.n / step + 1));
    // When a curve has no x array, the sample index is its x.
    for (int i = 0; i < c.n; i += step) pts.emplace_back(c.x ? double(c.x[i]) : double(i), double(c.y[i]));
    lines_.push_back(std::move(pts));
    colors_.push_back(c.color);
  }
  // A range of no width (a steady DC level, a single row) is centred on its
  // value, so a flat curve runs through the middle instead of along an edge.
  xMin_ = xMax > xMin ? xMin : xMin - 1;
  // For example, xMin = xMax = 5 becomes the range 4 to 6.
  xMax_ = xMax > xMin ? xMax : xMin + 1;
  yMin_ = yMax > yMin ? yMin : yMin - 1;
  yMax_ = yMax > yMin ? yMax : yMin + 1;
  unit_ = unit;
  lamp_ = lamp;
  static const char* lamps[] = {"green", "yellow", "red"};
  // The same text becomes the accessible description. A lamp name is added only for lamp values 0
  // to 2.
  state_ = Format("%d curves, x %s to %s %s", {int(lines_.size()), FloatToText(xMin_, 2), FloatToText(xMax_, 2), unit});
  if (lamp >= 0 && lamp <= 2) state_ += QStringLiteral(", power lamp ") + QLatin1String(lamps[lamp]);
  setAccessibleDescription(state_);
  // render rebuilds the image now, and update only schedules the paint that copies it.
  render();
  update();
}

// On a resize the points kept at the old width are drawn again at the new size; they are not
// thinned again.
void TPowerPlot::resizeEvent(QResizeEvent*) { render(); }

// Draws into an off-screen image that paintEvent copies. The plot frame leaves 30 pixels at the
// left, 6 at the right, 4 at the top and 16 at the bottom, where the unit is written.
void TPowerPlot::render() {
  if (width() <= 0 || height() <= 0) return;
  image_ = QImage(size(), QImage::Format_RGB32);
  image_.fill(Qt::black);
  QPainter p(&image_);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(30, 4, width() - 36, height() - 20);
  p.setPen(QColor(60, 60, 60));
  p.drawRect(r);
  p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
  p.setPen(Qt::lightGray);
  p.drawText(QRectF(0, height() - 16, width() - 4, 16), Qt::AlignRight | Qt::AlignVCenter, unit_);
  // Maps the data range linearly onto the frame, with y inverted so that larger values are drawn
  // higher. setCurves ensures that neither range has zero width.
  auto map = [&](const QPointF& v) {
    return QPointF(r.left() + (v.x() - xMin_) / (xMax_ - xMin_) * r.width(),
                   r.bottom() - (v.y() - yMin_) / (yMax_ - yMin_) * r.height());
  };
  for (size_t c = 0; c < lines_.size(); ++c) {
    p.setPen(QPen(colors_[c], 1.2));
    QPolygonF poly;
    poly.reserve(qsizetype(lines_[c].size()));
    for (const QPointF& v : lines_[c])
      if (v.x() >= xMin_ && v.x() <= xMax_) poly << map(v);
    // A polyline of one point has no length, so a lone point is drawn as a small dot.
    if (poly.size() == 1) p.drawEllipse(poly.first(), 2, 2);
    else p.drawPolyline(poly);
  }
  // A negative lamp draws no lamp; a value above 2 is drawn red.
  if (lamp_ >= 0) {
    const QColor colors[] = {Qt::green, Qt::yellow, Qt::red};
    p.setBrush(colors[std::clamp(lamp_, 0, 2)]);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(width() - 12, 12), 6, 6);
  }
}

void TPowerPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Nothing is drawn until render has produced an image at a real size.
  if (!image_.isNull()) p.drawImage(0, 0, image_);
}

// ---------------------------------------------------------------------------
// TfrmACDCchannel

QString TfrmACDCchannel::key(const char* fmt) const { return Format(fmt, {number_}); }

// The widgets are built first, then the stored settings are loaded with filling_ set, and the
// handlers are connected last. Loading therefore never writes values back to the store.
TfrmACDCchannel::TfrmACDCchannel(int number, TPowerChannel& ch, QWidget* parent)
    : QWidget(parent), number_(number), ch_(ch) {
  setObjectName(QStringLiteral("frmACDCchannel%1").arg(number));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(2, 2, 2, 2);
  box->setSpacing(2);

  auto* title = new QLabel(QStringLiteral("Channel %1").arg(number));
  title->setObjectName(QStringLiteral("lblChannel"));
  box->addWidget(title);

  // Settings row.
  auto* row = new QHBoxLayout;
  cbbMode = Combo({QStringLiteral("AC"), QStringLiteral("DC")}, QStringLiteral("Mode"), "cbbMode");
  cbbDisplayMode = Combo({}, QStringLiteral("Display mode"), "cbbDisplayMode");
  cbbHold = Combo({}, QStringLiteral("Hold"), "cbbHold");
  lblTHD = new QLabel(QStringLiteral("THD, %"));
  QStringList thd;
  // THD items run from 0.1 to 2.0 in steps of 0.1, and the box also takes typed values.
  for (int i = 1; i <= 20; ++i) thd << FloatToText(i / 10.0, 1);
  cbbTHD = Combo(thd, QStringLiteral("THD limit"), "cbbTHD", true);
  btnCalibration = Button(QStringLiteral("Calibration"), "btnCalibration");
  row->addWidget(cbbMode);
  row->addWidget(cbbDisplayMode);
  row->addWidget(cbbHold);
  row->addWidget(lblTHD);
  row->addWidget(cbbTHD);
  row->addWidget(btnCalibration);
  row->addStretch(1);
  box->addLayout(row);

  // Calibration panel (hidden until asked for).
  pnlSettings = new QWidget;
  pnlSettings->setObjectName(QStringLiteral("pnlSettings"));
  auto* g = new QGridLayout(pnlSettings);
  g->setContentsMargins(0, 0, 0, 0);
  eReferenceV = Edit(QStringLiteral("Reference value Volts"), "eReferenceV");
  eReferenceA = Edit(QStringLiteral("Reference value Amperes"), "eReferenceA");
  eAutoCalV = Edit(QStringLiteral("Auto Calibration Volts"), "eAutoCalV");
  eAutoCalA = Edit(QStringLiteral("Auto Calibration Amperes"), "eAutoCalA");
  btnAutoCalV = Button(QStringLiteral("Auto Calibration"), "btnAutoCalV");
  btnAutoCalV->setAccessibleName(QStringLiteral("Auto Calibration Volts"));
  btnAutoCalA = Button(QStringLiteral("Auto Calibration"), "btnAutoCalA");
  btnAutoCalA->setAccessibleName(QStringLiteral("Auto Calibration Amperes"));
  btnCalReset = Button(QStringLiteral("Reset"), "btnCalReset");
  btnCalReset->setAccessibleName(QStringLiteral("Reset calibration"));
  eVoltDivider = Edit(QStringLiteral("Volts Divider"), "eVoltDivider");
  eAmpersDivider = Edit(QStringLiteral("Ampers Divider"), "eAmpersDivider");
  cbbVoltMult = Combo(MultiplierItems(), QStringLiteral("Volt multiplier"), "cbbVoltMult", true);
  cbbAmperMult = Combo(MultiplierItems(), QStringLiteral("Amper multiplier"), "cbbAmperMult", true);
  // r is the row counter shared with addRow. After the four rows it is 4, so Reset goes to row 4,
  // column 3.
  int r = 0;
  auto addRow = [&](const QString& label, QWidget* a, QWidget* b = nullptr, QWidget* c = nullptr) {
    g->addWidget(new QLabel(label), r, 0);
    g->addWidget(a, r, 1);
    if (b) g->addWidget(b, r, 2);
    if (c) g->addWidget(c, r, 3);
    ++r;
  };
  addRow(QStringLiteral("Reference value Volts"), eReferenceV, eAutoCalV, btnAutoCalV);
  addRow(QStringLiteral("Reference value Amperes"), eReferenceA, eAutoCalA, btnAutoCalA);
  addRow(QStringLiteral("Volts Divider"), eVoltDivider, new QLabel(QStringLiteral("Ampers Divider")), eAmpersDivider);
  addRow(QStringLiteral("Volt multiplier"), cbbVoltMult, new QLabel(QStringLiteral("Amper multiplier")), cbbAmperMult);
  g->addWidget(btnCalReset, r, 3);
  pnlSettings->hide();
  box->addWidget(pnlSettings);

  // Roll-up boxes.
  auto* roll = new QHBoxLayout;
  chkRollUp = Check(QStringLiteral("Score"), "chkRollUp", true);
  chkRollUpWave1 = Check(QStringLiteral("Oscilloscope"), "chkRollUpWave1", true);
  chkRollUpWave2 = Check(QStringLiteral("Value Bar"), "chkRollUpWave2", true);
  roll->addWidget(chkRollUp);
  roll->addWidget(chkRollUpWave1);
  roll->addWidget(chkRollUpWave2);
  roll->addStretch(1);
  box->addLayout(roll);

  // Scoreboards.
  scoreArea_ = new QWidget;
  auto* sb = new QVBoxLayout(scoreArea_);
  sb->setContentsMargins(0, 0, 0, 0);
  FTabloAC = new TframeTabloAC;
  FTabloDC = new TfrmTabloDC;
  FTabloAC->setObjectName(QStringLiteral("FTabloAC"));
  FTabloDC->setObjectName(QStringLiteral("FTabloDC"));
  sb->addWidget(FTabloAC);
  sb->addWidget(FTabloDC);
  box->addWidget(scoreArea_, 1);

  // Oscilloscope.
  scopeArea_ = new QWidget;
  auto* so = new QVBoxLayout(scopeArea_);
  so->setContentsMargins(0, 0, 0, 0);
  auto* sr = new QHBoxLayout;
  chkShowVolt = Check(QStringLiteral("Show Volts"), "chkShowVolt", true);
  chkShowAmperes = Check(QStringLiteral("Show Amperes"), "chkShowAmperes", true);
  QStringList scales;
  for (int s = 1; s <= 128; s *= 2) scales << QString::number(s);
  cbbWaveScale = Combo(scales, QStringLiteral("Wave scale"), "cbbWaveScale");
  sr->addWidget(chkShowVolt);
  sr->addWidget(chkShowAmperes);
  sr->addWidget(cbbWaveScale);
  sr->addStretch(1);
  so->addLayout(sr);
  scope = new TPowerPlot(QStringLiteral("Oscilloscope %1").arg(number));
  so->addWidget(scope, 1);
  box->addWidget(scopeArea_, 1);

  // History plot.
  historyArea_ = new QWidget;
  auto* ho = new QVBoxLayout(historyArea_);
  ho->setContentsMargins(0, 0, 0, 0);
  auto* hr = new QHBoxLayout;
  chkShowVolt2 = Check(QStringLiteral("Show Volts"), "chkShowVolt2", true);
  chkShowVolt2->setAccessibleName(QStringLiteral("Show Volts in history"));
  chkShowAmperes2 = Check(QStringLiteral("Show Amperes"), "chkShowAmperes2", true);
  chkShowAmperes2->setAccessibleName(QStringLiteral("Show Amperes in history"));
  chkShowPower = Check(QStringLiteral("Show Power"), "chkShowPower", true);
  cbbXAxis = Combo({}, QStringLiteral("X axis"), "cbbXAxis");
  btnAcDcExport = Button(QStringLiteral("Export"), "btnAcDcExport");
  hr->addWidget(chkShowVolt2);
  hr->addWidget(chkShowAmperes2);
  hr->addWidget(chkShowPower);
  hr->addWidget(cbbXAxis);
  hr->addWidget(btnAcDcExport);
  hr->addStretch(1);
  ho->addLayout(hr);
  history = new TPowerPlot(QStringLiteral("History %1").arg(number));
  ho->addWidget(history, 1);
  box->addWidget(historyArea_, 1);

  // Settings from the value store (defaults of the key table).
  filling_ = true;
  // A stored mode is clamped to 0 (AC) or 1 (DC).
  cbbMode->setCurrentIndex(std::clamp(int(soReadInt(key("PWR%d-mode"), 0)), 0, 1));
  cbbTHD->setCurrentText(soReadString(key("PWR%d-thd"), QStringLiteral("1")));
  eVoltDivider->setText(soReadString(key("PWR%d-volts-divider"), QStringLiteral("0")));
  eAmpersDivider->setText(soReadString(key("PWR%d-ampers-divider"), QStringLiteral("0")));
  eReferenceV->setText(soReadString(key("PWR%d-reference-volts"), QStringLiteral("0")));
  eReferenceA->setText(soReadString(key("PWR%d-reference-ampers"), QStringLiteral("0")));
  eAutoCalV->setText(soReadString(key("PWR%d-autocal-volts"), QStringLiteral("0")));
  eAutoCalA->setText(soReadString(key("PWR%d-autocal-ampers"), QStringLiteral("0")));
  cbbVoltMult->setCurrentText(soReadString(key("PWR%d-mult-volt"), QStringLiteral("1")));
  cbbAmperMult->setCurrentText(soReadString(key("PWR%d-mult-amper"), QStringLiteral("1")));
  // The channel takes the stored mode before fillHoldItems asks it for the hold items.
  ch_.SetMode(cbbMode->currentIndex() == 0);
  fillHoldItems();
  const int hold = int(soReadInt(key("PWR%d-hold"), 0));
  // A stored hold past the end of the list falls back to item 0.
  cbbHold->setCurrentIndex(hold < cbbHold->count() ? hold : 0);
  ch_.holdIndex = cbbHold->currentIndex();
  // filling_ is cleared before cbbModeChange, so that call stores the mode unless a class is
  // fixed. UpdateScaling then copies the loaded fields into the channel, and UpdateMult passes the
  // multipliers to both scoreboards.
  filling_ = false;
  cbbModeChange();
  UpdateScaling();
  UpdateMult();

  // Handlers.
  connect(cbbMode, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) cbbModeChange();
  });
  connect(cbbHold, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) cbbHoldChange();
  });
  connect(cbbDisplayMode, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) cbbDisplayModeChange();
  });
  // When the text is left, a value that is not a number or lies outside 0 to 100 is replaced by
  // "1" with a limit of 1. A valid value is stored unless a class fixes it.
  connect(cbbTHD->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    double v = 0;
    if (ParseFloatText(cbbTHD->currentText(), &v) && v >= 0 && v <= 100) {
      if (!classFixed_) ValueStore::instance().putString(key("PWR%d-thd"), cbbTHD->currentText());
      ch_.thdLimit = v;
    } else {
      cbbTHD->setCurrentText(QStringLiteral("1"));
      ch_.thdLimit = 1;
    }
  });
  // While the user types, only valid values change the limit, and nothing is stored.
  connect(cbbTHD, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    double v = 0;
    if (ParseFloatText(t, &v) && v >= 0 && v <= 100) ch_.thdLimit = v;
  });
  // Every change to these edits is stored at once and the scaling rebuilt. Whether the scaling can
  // be used is checked only when a divider edit is left.
  auto storeEdit = [this](QLineEdit* e, const char* fmt) {
    connect(e, &QLineEdit::textChanged, this, [this, e, fmt] {
      ValueStore::instance().putString(key(fmt), e->text());
      UpdateScaling();
    });
  };
  storeEdit(eVoltDivider, "PWR%d-volts-divider");
  storeEdit(eAmpersDivider, "PWR%d-ampers-divider");
  storeEdit(eReferenceV, "PWR%d-reference-volts");
  storeEdit(eReferenceA, "PWR%d-reference-ampers");
  storeEdit(eAutoCalV, "PWR%d-autocal-volts");
  storeEdit(eAutoCalA, "PWR%d-autocal-ampers");
  // A divider that makes its base zero is refused when the edit is left.
  for (QLineEdit* e : {eVoltDivider, eAmpersDivider})
    connect(e, &QLineEdit::editingFinished, this, [this] {
      QString why;
      if (!UpdateScaling(&why)) MsgWarning(this, why, false);
    });
  // Multiplier text that is not a number, or lies outside 0 to 100, is neither stored nor applied.
  auto storeMult = [this](QComboBox* c, const char* fmt) {
    connect(c, &QComboBox::currentTextChanged, this, [this, fmt](const QString& t) {
      double v = 0;
      if (!ParseFloatText(t, &v) || v < 0 || v > 100) return;
      ValueStore::instance().putString(key(fmt), t);
      UpdateScaling();
      UpdateMult();
    });
  };
  storeMult(cbbVoltMult, "PWR%d-mult-volt");
  storeMult(cbbAmperMult, "PWR%d-mult-amper");
  connect(btnAutoCalV, &QPushButton::clicked, this, [this] { autoCal(true); });
  connect(btnAutoCalA, &QPushButton::clicked, this, [this] { autoCal(false); });
  // Each setText fires textChanged, so each of the six zeros is stored and the scaling is rebuilt
  // once per edit.
  connect(btnCalReset, &QPushButton::clicked, this, [this] {
    for (QLineEdit* e : {eReferenceV, eReferenceA, eAutoCalV, eAutoCalA, eVoltDivider, eAmpersDivider})
      e->setText(QStringLiteral("0"));
  });
  connect(btnCalibration, &QPushButton::clicked, this, [this] {
    pnlSettings->setVisible(!pnlSettings->isVisible());
    relayout();
  });
  // The three roll-up boxes show or hide the score, oscilloscope and history areas.
  for (QCheckBox* c : {chkRollUp, chkRollUpWave1, chkRollUpWave2}) connect(c, &QCheckBox::toggled, this, [this] { relayout(); });
  for (QCheckBox* c : {chkShowVolt, chkShowAmperes}) connect(c, &QCheckBox::toggled, this, [this] { drawScope(); });
  connect(cbbWaveScale, &QComboBox::currentIndexChanged, this, [this] { drawScope(); });
  for (QCheckBox* c : {chkShowVolt2, chkShowAmperes2, chkShowPower})
    connect(c, &QCheckBox::toggled, this, [this] { drawHistory(); });
  connect(cbbXAxis, &QComboBox::currentIndexChanged, this, [this] {
    if (filling_) return;
    // The axis is stored per channel and per mode. For example, channel 1 in DC uses
    // "PWR1_1-x_axis".
    ValueStore::instance().putInt(Format("PWR%d_%d-x_axis", {number_, isAc() ? 0 : 1}), cbbXAxis->currentIndex());
    drawHistory();
  });
  // The default asks for a file under the writable station directory's "banks" folder, which it
  // creates first. It is a member, so it can be replaced; an empty result cancels the export.
  chooseExportFile = [this] {
    const QString dir = QDir(StationDir::writable()).filePath(QStringLiteral("banks"));
    QDir().mkpath(dir);
    return QFileDialog::getSaveFileName(this, QStringLiteral("Export"), dir, QStringLiteral("CSV files (*.csv)"));
  };
  connect(btnAcDcExport, &QPushButton::clicked, this, [this] {
    QString path = chooseExportFile ? chooseExportFile() : QString();
    if (path.isEmpty()) return;
    // A name with no suffix gets ".csv".
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    QString why;
    if (!ExportHistory(path, &why)) MsgError(this, QStringLiteral("The history could not be saved to %1: %2").arg(path, why));
  });
  relayout();
}

bool TfrmACDCchannel::isAc() const { return cbbMode->currentIndex() == 0; }

// The hold items follow the channel count, so the list is rebuilt.
void TfrmACDCchannel::SetChannelCount(int count) {
  ch_.SetChannelCount(count);
  fillHoldItems();
}

// The previous index is kept while it is still in range, otherwise 0. filling_ is saved and
// restored rather than cleared, so a call made during the constructor or cbbModeChange does not
// end their guard early.
void TfrmACDCchannel::fillHoldItems() {
  const bool was = filling_;
  filling_ = true;
  const int previous = cbbHold->currentIndex();
  cbbHold->clear();
  cbbHold->addItems(ch_.HoldItems());
  cbbHold->setCurrentIndex(previous >= 0 && previous < cbbHold->count() ? previous : 0);
  ch_.holdIndex = cbbHold->currentIndex();
  filling_ = was;
  // The THD box shows only in AC with the last hold item chosen. For example, with three items it
  // shows at index 2.
  const bool thd = isAc() && cbbHold->currentIndex() == cbbHold->count() - 1;
  lblTHD->setVisible(thd);
  cbbTHD->setVisible(thd);
}

// Items come from PowerDisplayModes (1 for AC, 2 for DC), and each carries its enum value as item
// data. On the first fill (previous is -1) the stored index is used; later the current index is
// kept, clamped to the new count. The chosen mode is then applied, and it is stored only when no
// outer fill is running.
void TfrmACDCchannel::fillDisplayModes() {
  const bool was = filling_;
  filling_ = true;
  const int previous = cbbDisplayMode->currentIndex();
  cbbDisplayMode->clear();
  for (TDisplayModes m : PowerDisplayModes(isAc() ? 1 : 2))
    cbbDisplayMode->addItem(PowerDisplayModeCaption(m), int(m));
  int choice = previous < 0 ? int(soReadInt(key("PWR%d-display_mode"), 0)) : previous;
  cbbDisplayMode->setCurrentIndex(std::clamp(choice, 0, cbbDisplayMode->count() - 1));
  filling_ = was;
  cbbDisplayModeChange();
}

// Restores the axis stored for the current mode. Drawing picks it up at the next drawHistory.
void TfrmACDCchannel::fillXAxis() {
  const bool was = filling_;
  filling_ = true;
  cbbXAxis->clear();
  cbbXAxis->addItems(PowerXAxisItems(isAc()));
  const int x = int(soReadInt(Format("PWR%d_%d-x_axis", {number_, isAc() ? 0 : 1}), 0));
  cbbXAxis->setCurrentIndex(x >= 0 && x < cbbXAxis->count() ? x : 0);
  filling_ = was;
}

// The axis and display-mode lists are refilled for the new mode, and the channel switches before
// the hold list is rebuilt from it. The mode is stored only for a user change outside a class.
void TfrmACDCchannel::cbbModeChange() {
  const bool ac = isAc();
  fillXAxis();
  FTabloAC->setVisible(ac);
  FTabloDC->setVisible(!ac);
  fillDisplayModes();
  if (!filling_ && !classFixed_) ValueStore::instance().putInt(key("PWR%d-mode"), cbbMode->currentIndex());
  ch_.SetMode(ac);
  fillHoldItems();
}

// The hold choice is stored unless a class fixes it.
void TfrmACDCchannel::cbbHoldChange() {
  if (!classFixed_) ValueStore::instance().putInt(key("PWR%d-hold"), cbbHold->currentIndex());
  ch_.holdIndex = cbbHold->currentIndex();
  const bool thd = isAc() && cbbHold->currentIndex() == cbbHold->count() - 1;
  lblTHD->setVisible(thd);
  cbbTHD->setVisible(thd);
}

// The scoreboard gets the enum value from the item data, while the store keeps the list index.
void TfrmACDCchannel::cbbDisplayModeChange() {
  const int i = cbbDisplayMode->currentIndex();
  if (i < 0) return;
  const TDisplayModes m = TDisplayModes(cbbDisplayMode->itemData(i).toInt());
  if (isAc()) FTabloAC->SetDisplayMode(m);
  else FTabloDC->SetDisplayMode(m);
  if (!filling_) ValueStore::instance().putInt(key("PWR%d-display_mode"), i);
}

// Starts from a copy of the channel's scaling, so fields not set here, such as acdcDivider, keep
// their values. The scaling is applied even when it cannot be used; the return value only reports
// that, with the reason in error. The THD limit is refreshed too.
bool TfrmACDCchannel::UpdateScaling(QString* error) {
  TPowerScaling s = ch_.scaling;
  s.voltDivider = DividerFromText(eVoltDivider->text());
  s.amperDivider = DividerFromText(eAmpersDivider->text());
  s.refV = ReferenceFromText(eReferenceV->text());
  s.refA = ReferenceFromText(eReferenceA->text());
  s.multV = MultiplierFromText(cbbVoltMult->currentText());
  s.multA = MultiplierFromText(cbbAmperMult->currentText());
  ch_.scaling = s;
  double thd = 1;
  if (ParseFloatText(cbbTHD->currentText(), &thd) && thd >= 0 && thd <= 100) ch_.thdLimit = thd;
  return PowerScalingUsable(s, error);
}

void TfrmACDCchannel::UpdateMult() {
  for (TPowerFrameBase* f : {static_cast<TPowerFrameBase*>(FTabloAC), static_cast<TPowerFrameBase*>(FTabloDC)}) {
    f->SetMultV(ch_.scaling.multV);
    f->SetMultA(ch_.scaling.multA);
  }
}

// A target that is not a number is passed as 0. Only on success does the reference field change,
// and its textChanged handler then stores it and rebuilds the scaling.
void TfrmACDCchannel::autoCal(bool volts) {
  double target = 0, ref = 0;
  ParseFloatText((volts ? eAutoCalV : eAutoCalA)->text(), &target);
  const bool ok = volts ? ch_.AutoCalVolts(target, &ref) : ch_.AutoCalAmpers(target, &ref);
  if (!ok) return;  // no history row yet
  (volts ? eReferenceV : eReferenceA)->setText(FloatToShortText(ref));
}

// Copies the channel's latest board values to the scoreboard of the current mode, with THD in red
// when flagged. Efficiency is set only while it is shown. Both plots are then redrawn.
void TfrmACDCchannel::ShowBlock() {
  if (isAc()) {
    const TAcBoardValues& b = ch_.ac();
    FTabloAC->SetMultV(b.multV);
    FTabloAC->SetMultA(b.multA);
    FTabloAC->SetVolts(b.volts);
    FTabloAC->SetAmperes(b.amperes);
    FTabloAC->SetPower(b.power);
    FTabloAC->SetActivePower(b.activePower);
    FTabloAC->SetPowerK(b.powerK);
    FTabloAC->SetImpedans(b.impedans);
    FTabloAC->SetFreq(b.freq);
    FTabloAC->SetTHD(b.thd);
    FTabloAC->SetThdColor(b.thdRed ? boardtext::clRed : boardtext::clBlack);
  } else {
    const TDcBoardValues& b = ch_.dc();
    FTabloDC->SetMultV(b.multV);
    FTabloDC->SetMultA(b.multA);
    FTabloDC->SetPower(b.power);
    FTabloDC->SetVolts(b.volts);
    FTabloDC->SetAmperes(b.amperes);
    FTabloDC->SetMinVolts(b.minVolts);
    FTabloDC->SetMaxVolts(b.maxVolts);
    if (ch_.kpdShown) FTabloDC->SetKpd(b.kpd);
  }
  drawScope();
  drawHistory();
}

// With no samples an empty plot is shown, with the lamp capped at 2.
void TfrmACDCchannel::drawScope() {
  const int n = ch_.ScopeLength();
  if (n <= 0) {
    scope->setCurves({}, 0, 1, -1, 1, QString(), ch_.LastValid() >= 2 ? 2 : ch_.LastValid());
    return;
  }
  // Wave-scale item k zooms by 2^k around the middle. For example, with n = 1024 and k = 3, R =
  // 128 and from = 448, so samples 448 to 575 are shown.
  const int k = std::max(0, cbbWaveScale->currentIndex());
  const int R = std::max(1, int(std::ceil(double(n) / double(1 << k))));
  const int from = (n - R) / 2;
  double peak = 0;
  std::vector<TPowerPlot::Curve> curves;
  if (chkShowVolt->isChecked()) {
    for (int i = from; i < from + R; ++i) peak = std::max(peak, double(std::abs(ch_.ScopeV()[size_t(i)])));
    curves.push_back({nullptr, ch_.ScopeV().data(), n, QColor(Qt::cyan)});
  }
  if (chkShowAmperes->isChecked()) {
    for (int i = from; i < from + R; ++i) peak = std::max(peak, double(std::abs(ch_.ScopeA()[size_t(i)])));
    curves.push_back({nullptr, ch_.ScopeA().data(), n, FromBoardColor(12566527)});
  }
  // The y range is plus or minus the largest magnitude in the window. With both boxes unticked the
  // peak is 0, and setCurves widens the range to -1 to 1. A negative LastValid draws no lamp.
  scope->setCurves(curves, from, from + R - 1, -peak, peak, QString(), std::min(ch_.LastValid(), 2));
}

// The axis choice picks a column: 0 means the row index as time, and the other values are
// measurement columns whose range is taken from the data. The values are kept in the hx_, hv_, ha_
// and hp_ members.
void TfrmACDCchannel::drawHistory() {
  const int rows = ch_.ValuePos();
  const bool ac = isAc();
  const int x = std::max(0, cbbXAxis->currentIndex());
  hx_.resize(size_t(rows));
  hv_.resize(size_t(rows));
  ha_.resize(size_t(rows));
  hp_.resize(size_t(rows));
  auto column = [ac](const TValues& v, int c) -> float {
    if (ac) {
      const float cols[] = {0, v.vSqrVolt, v.vSqrAmper, v.vSqrPower, v.vActivePower, v.vImpedans, v.vPowerK, v.vTHD, v.vFreq};
      return cols[std::clamp(c, 0, 8)];
    }
    const float cols[] = {0, v.vAvgVolt, v.vAvgAmper, v.vPower, v.vImpedans};
    return cols[std::clamp(c, 0, 4)];
  };
  // With 0 or 1 rows the time axis spans 0 to 1. lo and hi start at 0, so the y range always
  // includes zero.
  double lo = 0, hi = 0, xlo = 0, xhi = std::max(1, rows - 1);
  bool first = true;
  for (int i = 0; i < rows; ++i) {
    const TValues& v = ch_.Row(i);
    hx_[size_t(i)] = x == 0 ? float(i) : column(v, x);
    hv_[size_t(i)] = ac ? v.vSqrVolt : v.vAvgVolt;
    ha_[size_t(i)] = ac ? v.vSqrAmper : v.vAvgAmper;
    hp_[size_t(i)] = ac ? v.vSqrPower : v.vPower;
    if (x > 0) {
      xlo = first ? hx_[size_t(i)] : std::min(xlo, double(hx_[size_t(i)]));
      xhi = first ? hx_[size_t(i)] : std::max(xhi, double(hx_[size_t(i)]));
    }
    first = false;
  }
  std::vector<TPowerPlot::Curve> curves;
  const float* xs = x == 0 ? nullptr : hx_.data();
  // A curve that is also the chosen x axis is not drawn, nor is any curve when there are no rows.
  auto add = [&](bool shown, bool isAxis, const std::vector<float>& ys, QColor c) {
    if (!shown || isAxis || rows == 0) return;
    for (float y : ys) {
      lo = std::min(lo, double(y));
      hi = std::max(hi, double(y));
    }
    curves.push_back({xs, ys.data(), rows, c});
  };
  add(chkShowVolt2->isChecked(), x == 1, hv_, QColor(Qt::cyan));
  add(chkShowAmperes2->isChecked(), x == 2, ha_, FromBoardColor(12566527));
  add(chkShowPower->isChecked(), x == 3, hp_, QColor(Qt::green));
  // The unit label follows the x-axis choice, with separate lists for AC and DC.
  static const char* acUnits[] = {"Sec", "V", "A", "SQR(VA)", "SQR(W)", "Ohm", "K", "%", "Hz"};
  static const char* dcUnits[] = {"Sec", "V", "A", "SQR(W)", "Ohm"};
  const QString unit = QString::fromLatin1(ac ? acUnits[std::clamp(x, 0, 8)] : dcUnits[std::clamp(x, 0, 4)]);
  history->setCurves(curves, xlo, xhi, lo, hi, unit);
  // The tooltip gives the channel's hint for the last row.
  history->setToolTip(rows > 0 ? ch_.HistoryHint(rows - 1) : QString());
}

void TfrmACDCchannel::SetMeasureTime(int seconds) {
  if (isAc()) FTabloAC->SetTime(seconds);
  else FTabloDC->SetTime(seconds);
}

// While measuring, the time is shown in yellow and the x axis cannot be changed.
void TfrmACDCchannel::OnStartMeasure() {
  cbbXAxis->setEnabled(false);
  for (TPowerFrameBase* f : {static_cast<TPowerFrameBase*>(FTabloAC), static_cast<TPowerFrameBase*>(FTabloDC)})
    f->SetTimeColor(boardtext::clYellow);
}

// When stopped, both scoreboards show the time in red.
void TfrmACDCchannel::OnStopMeasure() {
  for (TPowerFrameBase* f : {static_cast<TPowerFrameBase*>(FTabloAC), static_cast<TPowerFrameBase*>(FTabloDC)}) {
    f->SetTimeColor(boardtext::clRed);
    f->SetTime(-99);
  }
  cbbXAxis->setEnabled(true);
}

// Clears the channel data and both scoreboards, reapplies the multipliers, then redraws both
// plots.
void TfrmACDCchannel::Reset() {
  ch_.Reset();
  FTabloAC->Reset();
  FTabloDC->Reset();
  FTabloAC->SetThdColor(boardtext::clBlack);
  UpdateMult();
  drawScope();
  drawHistory();
}

void TfrmACDCchannel::ShowKpd(bool on) {
  ch_.kpdShown = on;
  FTabloDC->setKpdVisible(on);
}

// Builds the lines from the channel's rows, the current mode, whether efficiency is shown, and the
// axis choice.
bool TfrmACDCchannel::ExportHistory(const QString& path, QString* error) {
  // Spreadsheets read the user's decimal separator.
  const QChar decimal = QLocale::system().decimalPoint().at(0);
  const QStringList lines =
      HistoryCsvLines(ch_.Rows(), ch_.ValuePos(), isAc(), ch_.kpdShown, cbbXAxis->currentIndex(), decimal);
  // An empty history writes no file and counts as success. Otherwise the lines are joined with
  // CRLF, end with CRLF, and are written atomically as UTF-8.
  if (lines.isEmpty()) return true;
  return core::WriteFileAtomically(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), error);
}

// classFixed_ is set first, so the mode, hold and THD changes made below are not stored over the
// user's own settings.
void TfrmACDCchannel::ApplyClass(const QString& thd, int mode, int hold) {
  classFixed_ = true;
  cbbTHD->setCurrentText(thd);
  cbbTHD->setEnabled(false);
  double limit = 1;
  ch_.thdLimit = ParseFloatText(thd, &limit) && limit >= 0 && limit <= 100 ? limit : 1;
  // 0 AC, 1 DC, 2 the user's choice (starting from AC).
  const int wanted = mode == 1 ? 1 : 0;
  if (cbbMode->currentIndex() != wanted) cbbMode->setCurrentIndex(wanted);
  cbbModeChange();  // also when the index stayed: the hold list follows the channel count
  cbbMode->setEnabled(mode == 2);
  cbbHold->setCurrentIndex(HoldIndexOfClassValue(hold, isAc(), cbbHold->count()));
  cbbHoldChange();
  // Only a class hold of 0 leaves the hold box to the user.
  cbbHold->setEnabled(hold == 0);
  UpdateMult();
}

// Takes the values shown on both scoreboards, whatever the mode, for recording a measurement.
TAcdcShown TfrmACDCchannel::Shown() const {
  TAcdcShown s;
  s.ac = isAc();
  s.dcPower = FTabloDC->FPower();
  s.dcVolts = FTabloDC->FVolts();
  s.dcAmperes = FTabloDC->FAmperes();
  s.kpd = FTabloDC->IKpd();
  s.acApparent = FTabloAC->FPower();
  s.acActive = FTabloAC->FActivePower();
  s.acPowerK = FTabloAC->FPowerK();
  s.acVolts = FTabloAC->FVolts();
  s.acAmperes = FTabloAC->FAmperes();
  s.acOhm = FTabloAC->FImpedans();
  s.acHz = FTabloAC->FFreq();
  s.acThd = FTabloAC->FTHD();
  return s;
}

// Shows the areas whose roll-up box is ticked, then passes the multipliers to the scoreboards
// again.
void TfrmACDCchannel::relayout() {
  scoreArea_->setVisible(chkRollUp->isChecked());
  scopeArea_->setVisible(chkRollUpWave1->isChecked());
  historyArea_->setVisible(chkRollUpWave2->isChecked());
  UpdateMult();
}

// ---------------------------------------------------------------------------
// TfrmACDC

TfrmACDC::TfrmACDC(QWidget* parent) : QWidget(parent) {
  // Builds the strip, applies the stored settings in the numbered steps, and creates all four
  // channel frames, showing only the chosen count. It then starts a 100 ms timer that also runs
  // while idle; Timer1Timer returns at once then.
  setObjectName(QStringLiteral("frmACDC"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(4, 4, 4, 4);
  auto* strip = new QHBoxLayout;
  btnStartStop = Button(QStringLiteral("Start"), "btnStartStop");
  cbbChannels = Combo({}, QStringLiteral("Channels"), "cbbChannels");
  // "None" means no measure period, so there is no automatic stop.
  cbbMeasurePeriod = Combo({"None", "10", "20", "30", "40", "50", "60", "120", "240"}, QStringLiteral("Measure period"),
                           "cbbMeasurePeriod", true);
  chkNoiseReduction = Check(QStringLiteral("Noise Reduction"), "chkNoiseReduction", true);
  btnReset = Button(QStringLiteral("Reset"), "btnReset");
  strip->addWidget(btnStartStop);
  strip->addWidget(new QLabel(QStringLiteral("Channels:")));
  strip->addWidget(cbbChannels);
  strip->addWidget(new QLabel(QStringLiteral("Measure period:")));
  strip->addWidget(cbbMeasurePeriod);
  strip->addWidget(chkNoiseReduction);
  strip->addWidget(btnReset);
  // The class box of a league page.
  panClassList = new QWidget;
  panClassList->setObjectName(QStringLiteral("panClassList"));
  {
    auto* cl = new QHBoxLayout(panClassList);
    cl->setContentsMargins(0, 0, 0, 0);
    cbbClassList = Combo({}, QStringLiteral("Custom class:"), "cbbClassList");
    cbbClassList->setMinimumWidth(200);
    cbbClassList->setMaxVisibleItems(16);
    cl->addWidget(new QLabel(QStringLiteral("Custom class:")));
    cl->addWidget(cbbClassList);
  }
  panClassList->hide();
  strip->addWidget(panClassList);
  strip->addStretch(1);
  box->addLayout(strip);
  channelsHost_ = new QWidget;
  auto* hl = new QHBoxLayout(channelsHost_);
  hl->setContentsMargins(0, 0, 0, 0);
  box->addWidget(channelsHost_, 1);

  // 1. Measure period.
  const long long period = soReadInt(QStringLiteral("PWR-measure-period"), 0);
  // A stored period of 0 or less shows "None".
  cbbMeasurePeriod->setCurrentText(period > 0 ? QString::number(period) : QStringLiteral("None"));
  // 2. The unit's AC/DC sensors.
  unit_ = devices::CurrentTamselUnit();
  // With no current unit the sensor count is 0.
  FChannelsCount = unit_ ? unit_->GetCountByType(3) : 0;
  // 3. Channel counts.
  cbbChannels->addItem(CatalogueText(QStringLiteral("CSTR_ELEMENT_SINGLE")));
  if (FChannelsCount > 1) cbbChannels->addItem(CatalogueText(QStringLiteral("CSTR_ELEMENT_DUAL")));
  if (FChannelsCount > 2) cbbChannels->addItem(CatalogueText(QStringLiteral("CSTR_ELEMENT_TRIPLE")));
  if (FChannelsCount > 3) cbbChannels->addItem(CatalogueText(QStringLiteral("CSTR_ELEMENT_QUADRO")));
  const int stored = int(soReadInt(QStringLiteral("PWR-channel-count"), 0));
  cbbChannels->setCurrentIndex(stored >= 0 && stored < cbbChannels->count() ? stored : 0);
  // 4. Noise reduction.
  chkNoiseReduction->setChecked(soReadInt(QStringLiteral("PWR-noise-reduction"), 1) != 0);
  // 5. Channels.
  for (int k = 0; k < 4; ++k) {
    // Frame k is bound to meter channel k, and all four are always created.
    frames_[size_t(k)] = new TfrmACDCchannel(k + 1, meter_.channel(k), channelsHost_);
    frames_[size_t(k)]->SetChannelCount(cbbChannels->currentIndex() + 1);
    hl->addWidget(frames_[size_t(k)], 1);
  }
  FrameResize();

  connect(btnStartStop, &QPushButton::clicked, this, [this] {
    if (FMeasureStarted) Stop(true);
    else Start();
  });
  connect(btnReset, &QPushButton::clicked, this, [this] {
    for (TfrmACDCchannel* f : frames_) f->Reset();
  });
  connect(cbbChannels, &QComboBox::currentIndexChanged, this, [this] { cbbChannelsChange(); });
  connect(cbbClassList, &QComboBox::currentIndexChanged, this, [this] { cbbClassListChange(); });
  connect(cbbMeasurePeriod, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    // Any text that is not a non-negative whole number, "None" included, stores 0.
    if (isLeague()) return;  // the class sets it; the user's own period stays stored
    bool ok = false;
    const int v = t.trimmed().toInt(&ok);
    if (ok && v >= 0) {
      ValueStore::instance().putInt(QStringLiteral("PWR-measure-period"), v);
    } else if (t != QLatin1String("None")) {
      ValueStore::instance().putInt(QStringLiteral("PWR-measure-period"), 0);
    } else {
      ValueStore::instance().putInt(QStringLiteral("PWR-measure-period"), 0);
    }
  });
  connect(chkNoiseReduction, &QCheckBox::toggled, this, [this](bool on) {
    if (!isLeague()) ValueStore::instance().putInt(QStringLiteral("PWR-noise-reduction"), on ? 1 : 0);
  });
  // The timer runs from construction onward; Timer1Timer does nothing until a measurement starts.
  Timer1.setInterval(100);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1.start();
}

TfrmACDC::~TfrmACDC() {
  // The unit is stopped only while measuring and only when it is still listed. Exceptions are
  // swallowed so that none leaves the destructor.
  if (TTamsel* unit = FMeasureStarted ? LiveUnit(unit_) : nullptr) {
    try {
      unit->Stop();
    } catch (...) {
    }
  }
}

QString TfrmACDC::caption() const { return QStringLiteral("PWR"); }

// Shows at least one channel, even while no channel item is selected.
int TfrmACDC::shownChannels() const { return std::max(1, cbbChannels->currentIndex() + 1); }

void TfrmACDC::FrameResize() {
  const int n = shownChannels();
  for (int k = 0; k < 4; ++k) frames_[size_t(k)]->setVisible(k < n);
}

void TfrmACDC::cbbChannelsChange() {
  FrameResize();
  // The channel count is stored only outside a league.
  if (!isLeague()) ValueStore::instance().putInt(QStringLiteral("PWR-channel-count"), cbbChannels->currentIndex());
  const int count = cbbChannels->currentIndex() + 1;
  for (int k = 0; k < 4; ++k) frames_[size_t(k)]->SetChannelCount(count);
}

void TfrmACDC::SetLeague(competition::TLeagueItem* league, int classIndex) {
  league_ = league;
  panClassList->setVisible(league != nullptr);
  {
    // Signals are blocked while the list is rebuilt, so cbbClassListChange does not run for the
    // cleared, refilled or unselected states.
    const QSignalBlocker quiet(cbbClassList);
    cbbClassList->clear();
    if (league)
      for (const auto& c : league->liAllClassesList) cbbClassList->addItem(c->Caption);
    cbbClassList->setCurrentIndex(-1);
  }
  classIdx = -1;
  // Choosing the given class fires the signal, which applies that class through
  // cbbClassListChange.
  if (league && classIndex >= 0 && classIndex < cbbClassList->count()) cbbClassList->setCurrentIndex(classIndex);
}

void TfrmACDC::cbbClassListChange() {
  if (!league_) return;
  const int idx = cbbClassList->currentIndex();
  if (idx < 0 || idx >= int(league_->liAllClassesList.size())) return;
  const competition::TCustomClass& cls = *league_->liAllClassesList[size_t(idx)];
  if (cls.Mode != pmACDC) {
    // Only a power class measures here: the previous class comes back.
    {
      // The selection returns to the previous class with signals blocked. When there was none
      // (classIdx -1), the selection is cleared.
      const QSignalBlocker quiet(cbbClassList);
      cbbClassList->setCurrentIndex(classIdx);
    }
    MsgWarning(this, CatalogueText(QStringLiteral("CSTR_WRONG_CLASS")), false);
    return;
  }
  classIdx = idx;
  const QJsonObject& p = cls.soClassParams;
  // 1. Channel count, lowered to what the unit offers.
  const int channels = std::clamp(pages::ClassInt(p, QStringLiteral("allow-two-channels"), 0), 0, cbbChannels->count() - 1);
  cbbChannels->setCurrentIndex(channels);
  cbbChannelsChange();
  cbbChannels->setEnabled(false);
  // 2. Noise reduction and measure period.
  chkNoiseReduction->setChecked(pages::ClassInt(p, QStringLiteral("pwr-noise-reduce"), 0) != 0);
  chkNoiseReduction->setEnabled(false);
  const int period = pages::ClassInt(p, QStringLiteral("measure-period"), 0);
  cbbMeasurePeriod->setCurrentText(period > 0 ? QString::number(period) : QStringLiteral("None"));
  cbbMeasurePeriod->setEnabled(false);
  // 3. Each shown channel's THD limit, mode and hold.
  for (int k = 1; k <= shownChannels(); ++k)
    frames_[size_t(k - 1)]->ApplyClass(pages::ClassText(p, Format("pwr-thd-%d", {k}), QStringLiteral("1")),
                                       pages::ClassInt(p, Format("pwr-mode-%d", {k}), 0),
                                       pages::ClassInt(p, Format("pwr-hold-%d", {k}), 0));
}

void TfrmACDC::recordEventMeasure(bool premature) {
  // The member's own class decides the layout, not the class chosen in the box. Without a member,
  // a league, a valid class or a non-negative layout, nothing is recorded.
  competition::TMember* member = eventMember ? eventMember() : nullptr;
  if (!member || !league_) return;
  const int idx = member->classIndex;
  if (idx < 0 || idx >= int(league_->liAllClassesList.size())) return;
  const QJsonObject& p = league_->liAllClassesList[size_t(idx)]->soClassParams;
  const int layout = GetPwrClassParam([&p](const QString& k, int fallback) { return pages::ClassInt(p, k, fallback); });
  if (layout < 0) return;
  std::vector<TAcdcShown> shown;
  // Snapshots are taken only from the shown channels.
  for (int k = 0; k < shownChannels(); ++k) shown.push_back(frames_[size_t(k)]->Shown());
  const competition::AcdcResult r = AcdcResultOf(layout, shown, FMeasureTime, premature);
  if (competition::TMeasure* ms = competition::RecordAcdcMeasure(member, r))
    LogFormat("AC/DC measurement %d recorded: %s %s", {ms->Number, FloatToText(r.ResultPower, 2), r.Edizm});
}

void TfrmACDC::SetMeasureTime(int seconds) {
  FMeasureTime = seconds;
  // A countdown shows the time left. For example, with a target of 60 and 15 seconds elapsed, the
  // boards show 45.
  const int shown = countDown_ ? FTargetMeasureTime - seconds : seconds;
  for (TfrmACDCchannel* f : frames_) f->SetMeasureTime(shown);
}

// Channel positions are reset and the dividers set to 1 before any check, so they change even when
// the start is refused. The device, compatibility and scaling checks all come before the measuring
// flag is set.
void TfrmACDC::Start() {
  const int count = shownChannels();
  // Sets up one channel per power sensor, at least one and at most four.
  for (int k = 0; k < std::max(1, FChannelsCount) && k < 4; ++k) {
    meter_.channel(k).scaling.acdcDivider = 1;
    meter_.channel(k).ResetPos();
  }
  // 2. A device came or went since the last configuration.
  if (devices::DeviceChangePending()) {
    MsgWarning(this, CatalogueText(QStringLiteral("CSTR_NEED_RECONFIG_DEVICES")), false);
    return;
  }
  unit_ = devices::CurrentTamselUnit();
  TTamselSensorCounts counts;
  if (unit_) counts.power = unit_->GetCountByType(3);
  // 3. The page must fit the device with the chosen channel count.
  if (unit_ && !CompatiblePageAndDevMode(pmACDC, dmTAMSEL, counts, count, hmNONE)) {
    MsgConfirm(this, CatalogueText(QStringLiteral("CSTR_INCOMPATIBLE_DEVICE")));
    return;
  }
  // A divider that makes its base zero would divide every block by zero.
  for (int k = 0; k < count; ++k) {
    QString why;
    if (!frames_[size_t(k)]->UpdateScaling(&why)) {
      MsgWarning(this, QStringLiteral("Channel %1: %2").arg(k + 1).arg(why), false);
      return;
    }
  }
  if (setMeasuringFlag) setMeasuringFlag(true);
  for (int k = 0; k < std::max(1, FChannelsCount) && k < 4; ++k) {
    meter_.channel(k).InitWave();
    // A channel the divider10 callback picks gets a divider of 10.
    if (divider10 && divider10(k + 1)) meter_.channel(k).scaling.acdcDivider = 10;
  }
  bool ok = false;
  FTargetMeasureTime = cbbMeasurePeriod->currentText().trimmed().toInt(&ok);
  // Non-numeric text such as "None" gives a period of 0, which means no automatic stop.
  if (!ok || FTargetMeasureTime < 0) FTargetMeasureTime = 0;
  // A countdown needs both the ticked option and a period.
  countDown_ = countDownTicked && countDownTicked() && FTargetMeasureTime > 0;
  // 7. Efficiency fields of AC/DC pairs.
  meter_.ApplyEfficiencyFields(count == 3 ? 2 : count);
  for (int k = 0; k < 4; ++k) frames_[size_t(k)]->ShowKpd(meter_.channel(k).kpdShown);
  // Three channels are treated as two pairs, so the third channel never shows efficiency.
  if (count == 3) frames_[2]->ShowKpd(false);
  reportedErrors_.clear();
  // Without a unit nothing starts and the measuring flag is cleared again, but noise reduction is
  // still locked below.
  if (unit_) {
    meter_.Arm(int(unit_->GetMaskForMode(pmACDC)));
    btnStartStop->setText(QStringLiteral("Stop"));
    btnStartStop->setAccessibleName(QStringLiteral("Stop"));
    cbbMeasurePeriod->setEnabled(false);
    if (chkNoiseReduction->isChecked()) DesignPowerFilter(kPowerSampleRate, 1000, 1000);
    for (int k = 0; k < 4; ++k) meter_.channel(k).NoiseReduction = chkNoiseReduction->isChecked();
    TPowerMeter* meter = &meter_;
    // The callback captures only the meter, which receives each raw block from the unit.
    unit_->Start([meter](const uint8_t* buf, int bus, int type, int len, int valid) {
      meter->OnAcdcData(buf, bus, type, len, valid);
    });
    FMeasureStarted = true;
    // The start time is the base from which Timer1Timer counts elapsed seconds.
    FMeasureStartTime = NowMs();
    SetMeasureTime(0);
    for (TfrmACDCchannel* f : frames_) f->OnStartMeasure();
  } else if (setMeasuringFlag) {
    setMeasuringFlag(false);
  }
  chkNoiseReduction->setEnabled(false);
}

void TfrmACDC::Stop(bool byHand) {
  const bool wasMeasuring = FMeasureStarted;
  // Premature: stopped by hand before the measure period ended.
  const bool premature = byHand && FTargetMeasureTime > 0 && FMeasureTime < FTargetMeasureTime;
  chkNoiseReduction->setEnabled(!isLeague());
  if (TTamsel* unit = LiveUnit(unit_)) {
    try {
      unit->Stop();
    } catch (...) {
    }
  }
  if (setMeasuringFlag) setMeasuringFlag(false);
  FMeasureStarted = false;
  btnStartStop->setText(QStringLiteral("Start"));
  btnStartStop->setAccessibleName(QStringLiteral("Start"));
  cbbMeasurePeriod->setEnabled(!isLeague());
  for (TfrmACDCchannel* f : frames_) f->OnStopMeasure();
  // A Stop while not measuring only resets the controls. Nothing is recorded and measureStopped is
  // not called.
  if (!wasMeasuring) return;
  try {
    recordEventMeasure(premature);
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("TfrmACDC.Stop except: ") + QString::fromUtf8(e.what()));
  }
  if (measureStopped) measureStopped();
  if (premature) MsgWarning(this, CatalogueText(QStringLiteral("CSTR_MEASURING_TERMINATED")), false);
}

void TfrmACDC::Timer1Timer() {
  if (!FMeasureStarted) return;
  try {
    QStringList errors;
    // Tick returns a bit mask of the channels that received a new block. For example, 0b101
    // refreshes frames 0 and 2.
    const int computed = meter_.Tick(shownChannels(), &errors);
    meter_.UpdateEfficiency();
    for (int k = 0; k < 4; ++k)
      if (computed & (1 << k)) frames_[size_t(k)]->ShowBlock();
    // Each distinct error is logged once per measurement, because Start clears the list.
    for (const QString& e : errors)
      if (!reportedErrors_.contains(e)) {
        reportedErrors_ << e;
        LogLine(QStringLiteral("QUELMAR"), e);
      }
    // Time comes from the clock, not from counting ticks. The period check runs only when the
    // whole-second count changes.
    const int seconds = int((NowMs() - FMeasureStartTime) / 1000);
    if (seconds != FMeasureTime) {
      LogFormat("================================================> Compare TIME: ct:%d lim:%d",
                {FMeasureTime, FTargetMeasureTime});
      SetMeasureTime(seconds);
      if (FTargetMeasureTime > 0 && FMeasureTime >= FTargetMeasureTime) Stop();
    }
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("TfrmACDC.Timer1Timer except: ") + QString::fromUtf8(e.what()));
  }
}
