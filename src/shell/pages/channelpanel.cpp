/*
 * Builds one measuring channel's column: a scoreboard element, a wave element and a spectrum
 * element, each a TElementPanel with a TPanel2 title row of controls above a content area. TPanel2
 * places its controls in order, keeps held groups together, wraps them into further rows and sets
 * its height from the row count. TChannelPanel stacks the three elements below an optional
 * power-settings frame: LayoutElements re-lays each title row for the new width, then splits the
 * remaining height among the expanded elements. Two scoreboards, one in the scoreboard element and
 * one without a parent for its own window, get the same mode, caption and extra-info settings.
 */
#include "shell/pages/channelpanel.h"

#include "core/localisation.h"
#include "core/log.h"
#include "display/pictures.h"
#include "display/tablo.h"
#include "display/panelplots.h"
#include "engine/enginestate.h"
#include "shell/power/pwrsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------------------
// TPanel2

TPanel2::TPanel2(QWidget* parent) : QWidget(parent) {}

// Null widgets are ignored. Items are sorted and placed only while automatic sizing is on; before
// that they collect in insertion order, so a caller adds every control first and then calls
// SetAutoSizeChilds(true) once.
void TPanel2::AddItem(QWidget* w, int order, bool holdWithNext) {
  if (!w) return;
  w->setParent(this);
  items_.push_back({w, order, holdWithNext});
  // A control that appears or disappears re-runs the row's layout.
  w->installEventFilter(this);
  // Once automatic sizing is on, each later addition re-sorts the list and lays the row out again.
  if (auto_) SetAutoSizeChilds(true);
}

void TPanel2::SetAutoSizeChilds(bool on) {
  auto_ = on;
  // The stable sort keeps insertion order among equal order values, so btnSave (314) stays before
  // btnLoad (314). Realign groups sorted neighbours, so a held control needs its partner to have
  // the next order value.
  if (on) std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
  Realign();
}

bool TPanel2::eventFilter(QObject* o, QEvent* e) {
  // busy_ drops show and hide notices raised while Realign itself is placing controls; the base
  // filter's result is returned, so the event still reaches the control.
  if ((e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent) && !busy_) Realign();
  return QWidget::eventFilter(o, e);
}

void TPanel2::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Realign();
}

// Places the shown controls left to right in rows FshiftY high and sets the panel's height to fit.
// With auto sizing off or no parent it does nothing. A nested call does nothing either, such as
// one from resizeEvent after setFixedHeight or from the event filter.
void TPanel2::Realign() {
  if (!auto_ || !parentWidget() || busy_) return;
  busy_ = true;
  try {
    int x = 0, y = 0;
    const int n = int(items_.size());
    auto shown = [this](int i) { return items_[size_t(i)].w && !items_[size_t(i)].w->isHidden(); };
    auto widthOf = [this](int i) {
      QWidget* w = items_[size_t(i)].w;
      return std::max(w->sizeHint().width(), w->minimumWidth());
    };
    for (int i = 0; i < n;) {
      // The group: this item and the items held to it.
      int last = i;
      while (last < n - 1 && items_[size_t(last)].hold) ++last;
      // Group width counts shown items only, plus FshiftX / 2 after each shown held item, even
      // when the item after it is hidden.
      int groupWidth = 0;
      for (int k = i; k <= last; ++k) {
        if (!shown(k)) continue;
        groupWidth += widthOf(k);
        if (items_[size_t(k)].hold) groupWidth += FshiftX / 2;
      }
      bool any = false;
      for (int k = i; k <= last; ++k) any = any || shown(k);
      // A group whose members are all hidden takes no space and adds no gap.
      if (any) {
        // The wrap test applies to every group, the first included: the group plus one gap must
        // fit 50 pixels short of the right edge. A wrapped row starts at x = 80 and also gets the
        // gap, so its first control sits at 86. Example, width 400: after a row reaching x = 326,
        // a 50-pixel group needs 326 + 50 + 6 = 382 > 350, so it moves to y = 25, x = 86.
        if (width() - 50 < x + groupWidth + FshiftX) {
          x = 80;
          y += FshiftY;
        }
        if (x != 0) x += FshiftX;
        for (int k = i; k <= last; ++k) {
          if (!shown(k)) continue;
          QWidget* w = items_[size_t(k)].w;
          // A control is at most one row tall and is centred in its row; a 21-pixel hint gives h =
          // 21 and an offset of (25 - 21) / 2 = 2.
          const int h = std::min(w->sizeHint().height(), FshiftY);
          const int wd = widthOf(k);
          w->setGeometry(x, y + (FshiftY - h) / 2, wd, h);
          x += wd;
          if (items_[size_t(k)].hold) x += FshiftX / 2;
        }
      }
      i = last + 1;
    }
    // One FshiftY per row used: two rows give 25 + 25 = 50.
    setFixedHeight(FshiftY + y);
  } catch (const std::exception& ex) {
    // A std::exception thrown while placing is logged with the parent's name and the item count;
    // busy_ is still cleared below, so later layouts run.
    LogFormat("TPanel2.Resize except: %s (%s: FShowList.Count = %d)",
              {QString::fromUtf8(ex.what()), parentWidget()->objectName(), int(items_.size())});
  }
  busy_ = false;
}

// ---------------------------------------------------------------------------
// TElementPanel

namespace {
// These builders create a control on the given parent with an object name. Combo boxes grow to
// their longest entry, which widens the sizeHint that TPanel2 uses.
QCheckBox* check(QWidget* parent, const char* name, const QString& text, bool checked = false) {
  auto c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  c->setChecked(checked);
  return c;
}
QComboBox* combo(QWidget* parent, const char* name, const QString& accessibleName) {
  auto c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setAccessibleName(accessibleName);
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}
QLabel* label(QWidget* parent, const char* name, const QString& text) {
  auto l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

// A placeholder for a widget another part of the station provides: a dark
// area with a short caption, named for assistive tools.
class TPlaceholder : public QLabel {
 public:
  TPlaceholder(const QString& name, const QString& accessible, QWidget* parent) : QLabel(parent) {
    setObjectName(name);
    setAccessibleName(accessible);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x10, 0x14, 0x18));
    p.setColor(QPalette::WindowText, QColor(0x6c, 0xd0, 0x6c));
    setPalette(p);
    setMinimumHeight(0);
  }
};
}  // namespace

TElementPanel::TElementPanel(TElementMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  // Indexed by the enum value: emTablo, emWave and emSpectrum give ScorePanel, ScopePanel and
  // SpectrumPanel.
  static const char* const names[] = {"ScorePanel", "ScopePanel", "SpectrumPanel"};
  setObjectName(QLatin1String(names[mode]));
  TitlePanel = new TPanel2(this);
  TitlePanel->setObjectName(QStringLiteral("TitlePanel"));
  ContentPanel = new QWidget(this);
  ContentPanel->setObjectName(QStringLiteral("ContentPanel"));
  // The margin-free vertical layout holds the scoreboard or plot added later; waveView and
  // spectrumView find it as a direct child of ContentPanel.
  auto box = new QVBoxLayout(ContentPanel);
  box->setContentsMargins(0, 0, 0, 0);

  chbShowResult = check(TitlePanel, "chbShowResult", QStringLiteral("Result"), true);
  QFont bold = chbShowResult->font();
  bold.setBold(true);
  chbShowResult->setFont(bold);
  // Order values decide the sequence: Result (2), Windowed (3, scoreboard only) and Show Ex. Info
  // (4) come first in every element.
  TitlePanel->AddItem(chbShowResult, 2, false);
  chkShowEx = check(TitlePanel, "chkShowEx", QStringLiteral("Show Ex. Info"));
  TitlePanel->AddItem(chkShowEx, 4, false);

  switch (mode) {
    case emTablo: {
      chbShowResult->setAccessibleDescription(QStringLiteral("Scoreboard"));
      chkWindowed = check(TitlePanel, "chkWindowed", QStringLiteral("Windowed"));
      TitlePanel->AddItem(chkWindowed, 3, false);
      btnPowerCalibration = new QPushButton(QStringLiteral("Calibration"), TitlePanel);
      btnPowerCalibration->setObjectName(QStringLiteral("btnPowerCalibration"));
      btnPowerCalibration->hide();
      // Hidden at start; when it is shown, the event filter re-runs the row layout.
      TitlePanel->AddItem(btnPowerCalibration, 314, false);
      break;
    }
    case emWave: {
      chbShowResult->setAccessibleDescription(QStringLiteral("Wave view"));
      lblWaveView = label(TitlePanel, "lblWaveView", CatalogueText(QStringLiteral("CSTR_ELEMENT_WAVEVIEW")));
      cbbWaveView = combo(TitlePanel, "cbbWaveView", QString());
      cbbWaveView->addItems({CatalogueText(QStringLiteral("CSTR_WAVEVIEW_FORM")),
                             CatalogueText(QStringLiteral("CSTR_WAVEVIEW_INTIME"))});
      lblWaveView->setBuddy(cbbWaveView);
      // The label is held with its combo box (order 204), so the two never wrap apart.
      TitlePanel->AddItem(lblWaveView, 203, true);
      TitlePanel->AddItem(cbbWaveView, 204, false);
      box->addWidget(NewPanelWaveView(ContentPanel));
      break;
    }
    case emSpectrum: {
      chbShowResult->setAccessibleDescription(QStringLiteral("Spectrum"));
      chkAutoSpectrum = check(TitlePanel, "chkAutoSpectrum", QStringLiteral("Auto"), true);
      TitlePanel->AddItem(chkAutoSpectrum, 304, false);
      chkLogScale = check(TitlePanel, "chkLogScale", QStringLiteral("Log"));
      TitlePanel->AddItem(chkLogScale, 303, false);
      lblDBRange = label(TitlePanel, "lblDBRange", QStringLiteral("dB range"));
      cbbDBRangeMin = combo(TitlePanel, "cbbDBRangeMin", QStringLiteral("dB range minimum"));
      cbbDBRangeMax = combo(TitlePanel, "cbbDBRangeMax", QStringLiteral("dB range maximum"));
      lblDBRange->setBuddy(cbbDBRangeMin);
      TitlePanel->AddItem(lblDBRange, 316, true);
      // Label, minimum and maximum form one group of three: the first two are held and the maximum
      // is not.
      TitlePanel->AddItem(cbbDBRangeMin, 317, true);
      TitlePanel->AddItem(cbbDBRangeMax, 318, false);
      lblHzRange = label(TitlePanel, "lblHzRange", QStringLiteral("Hz range"));
      cbbHzRangeMin = combo(TitlePanel, "cbbHzRangeMin", QStringLiteral("Hz range minimum"));
      cbbHzRangeMax = combo(TitlePanel, "cbbHzRangeMax", QStringLiteral("Hz range maximum"));
      lblHzRange->setBuddy(cbbHzRangeMin);
      TitlePanel->AddItem(lblHzRange, 319, true);
      TitlePanel->AddItem(cbbHzRangeMin, 320, true);
      TitlePanel->AddItem(cbbHzRangeMax, 321, false);
      chkRTAAverage = check(TitlePanel, "chkRTAAverage", QStringLiteral("Average"), true);
      TitlePanel->AddItem(chkRTAAverage, 322, false);
      lblOctave = label(TitlePanel, "lblOctave", QStringLiteral("Octave"));
      cbbOctave = combo(TitlePanel, "cbbOctave", QString());
      lblOctave->setBuddy(cbbOctave);
      TitlePanel->AddItem(lblOctave, 323, true);
      TitlePanel->AddItem(cbbOctave, 324, false);
      // The octave and weighting pairs start hidden and take no space until shown.
      lblOctave->hide();
      cbbOctave->hide();
      lblWeighting = label(TitlePanel, "lblWeighting", QStringLiteral("Weighting"));
      cbbWeighting = combo(TitlePanel, "cbbWeighting", QString());
      cbbWeighting->addItems({QStringLiteral("none"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                              QStringLiteral("D")});
      lblWeighting->setBuddy(cbbWeighting);
      TitlePanel->AddItem(lblWeighting, 325, true);
      TitlePanel->AddItem(cbbWeighting, 326, false);
      lblWeighting->hide();
      cbbWeighting->hide();
      static const char* const bankColours[] = {"red", "yellow", "aqua", "fuchsia"};
      static const char* const bankNames[] = {"Red", "Yellow", "Aqua", "Fuchsia"};
      // Each bank is a coloured round button held with its checkbox; orders 305 to 312 put the
      // four pairs between Auto (304) and Export (313).
      for (int b = 0; b < 4; ++b) {
        btnBank[b] = new QToolButton(TitlePanel);
        btnBank[b]->setObjectName(QStringLiteral("btnBank%1").arg(b + 1));
        btnBank[b]->setAccessibleName(QStringLiteral("%1 bank").arg(QLatin1String(bankNames[b])));
        btnBank[b]->setFixedSize(16, 16);
        btnBank[b]->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #444; border-radius: 8px; }")
                                      .arg(QLatin1String(bankColours[b])));
        chkBank[b] = check(TitlePanel, "", QString());
        chkBank[b]->setObjectName(QStringLiteral("chkBank%1").arg(b + 1));
        chkBank[b]->setAccessibleName(QStringLiteral("Show %1 bank").arg(QString::fromLatin1(bankNames[b]).toLower()));
        TitlePanel->AddItem(btnBank[b], 305 + 2 * b, true);
        TitlePanel->AddItem(chkBank[b], 306 + 2 * b, false);
      }
      btnExport = new QPushButton(QStringLiteral("Export"), TitlePanel);
      btnExport->setObjectName(QStringLiteral("btnExport"));
      btnSave = new QPushButton(QStringLiteral("Save"), TitlePanel);
      btnSave->setObjectName(QStringLiteral("btnSave"));
      btnLoad = new QPushButton(QStringLiteral("Load"), TitlePanel);
      btnLoad->setObjectName(QStringLiteral("btnLoad"));
      btnExport->setEnabled(false);
      btnSave->setEnabled(false);
      TitlePanel->AddItem(btnExport, 313, false);
      TitlePanel->AddItem(btnSave, 314, false);
      TitlePanel->AddItem(btnLoad, 314, false);
      box->addWidget(NewPanelSpectrumView(ContentPanel));
      break;
    }
  }
  // Switching automatic sizing on sorts all controls once and places them.
  TitlePanel->SetAutoSizeChilds(true);
  // This fixed height lasts only until the next Realign, which sets the height from the rows
  // again.
  if (mode == emSpectrum) TitlePanel->setFixedHeight(44);
}

bool TElementPanel::expanded() const { return chbShowResult->isChecked(); }

TWaveWindow32* TChannelPanel::waveView() const {
  // Returns null when no TWaveWindow32 is a direct child of the host.
  return WavePanel->ContentPanel->findChild<TWaveWindow32*>(QString(), Qt::FindDirectChildrenOnly);
}

TFFTPlot32* TChannelPanel::spectrumView() const {
  return SpectrumPanel->ContentPanel->findChild<TFFTPlot32*>(QString(), Qt::FindDirectChildrenOnly);
}

int TElementPanel::titleHeight() const { return TitlePanel->height(); }

// Gives the title row the element's width at its current height. The explicit Realign covers the
// case where the width did not change and setGeometry raises no resize.
void TElementPanel::relayoutTitle() {
  TitlePanel->setGeometry(0, 0, width(), TitlePanel->height());
  TitlePanel->Realign();
}

// The title row is laid out first because its height depends on the width. The content fills what
// is left below it, clamped at zero, and is hidden while the element is rolled up.
void TElementPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  relayoutTitle();
  const int th = TitlePanel->height();
  ContentPanel->setGeometry(0, th, width(), std::max(0, height() - th));
  ContentPanel->setVisible(expanded());
}

// ---------------------------------------------------------------------------
// TChannelPanel

QString MeasureLogLine(const QDateTime& when, const QString& text) {
  // Two-digit day, month and year, then the time with milliseconds as three digits (zzz).
  return QStringLiteral("[%1] %2").arg(when.toString(QStringLiteral("dd.MM.yy hh:mm:ss zzz")), text);
}

TChannelPanel::TChannelPanel(int tag, TChannelState* state, TPageMode activeMode, QWidget* parent)
    : QWidget(parent), tag_(tag), state_(state) {
  // tag is zero-based: tag 0 is named ChannelPanel0 but announced as Channel 1, and the power
  // frame gets tag + 1.
  setObjectName(QStringLiteral("ChannelPanel%1").arg(tag));
  setAccessibleName(QStringLiteral("Channel %1").arg(tag + 1));
  powerFrame_ = new TfrmPwrSettings(tag + 1, this);
  powerFrame_->hide();
  TabloPanel = new TElementPanel(emTablo, this);
  WavePanel = new TElementPanel(emWave, this);
  SpectrumPanel = new TElementPanel(emSpectrum, this);
  // The scoreboard takes the place of the element's placeholder.
  if (QLabel* ph = TabloPanel->ContentPanel->findChild<QLabel*>(QStringLiteral("tablo"))) delete ph;
  tablo = new TTablo(TabloPanel->ContentPanel);
  tablo->setObjectName(QStringLiteral("tablo"));
  TabloPanel->ContentPanel->layout()->addWidget(tablo);
  // Created without a parent, so the destructor deletes it.
  TabloWindowed = new TTablo();
  TabloWindowed->setObjectName(QStringLiteral("TabloWindowed"));
  // Both scoreboards get the same channel, mode, watermark and extra-info state; the toggle
  // handler below keeps the extra-info state in step.
  for (TTablo* t : {tablo, TabloWindowed}) {
    t->setChannel(tag);
    t->setMode(activeMode);
    t->setWatermark(&StationWatermarkPicture());
    t->setShowExInfo(TabloPanel->chkShowEx->isChecked());
  }
  connect(TabloPanel->chkShowEx, &QCheckBox::toggled, this, [this](bool on) {
    tablo->setShowExInfo(on);
    TabloWindowed->setShowExInfo(on);
  });
  // The scoreboards start with one decimal. SetCaption(QString()) clears the stored caption and
  // the area names.
  SetTabloMode(activeMode, 1);
  SetCaption(QString());
  const TElementPanel* els[] = {TabloPanel, WavePanel, SpectrumPanel};
  // The index i matches TElementMode, so rollUpChanged reports emTablo, emWave or emSpectrum.
  for (int i = 0; i < 3; ++i) {
    connect(els[i]->chbShowResult, &QCheckBox::toggled, this, [this, i](bool on) {
      LayoutElements();
      Q_EMIT rollUpChanged(i, on);
    });
  }
  // Signal-to-signal connection: ticking Windowed is only passed on as windowedChanged.
  connect(TabloPanel->chkWindowed, &QCheckBox::toggled, this, &TChannelPanel::windowedChanged);
  // The scoreboard's "Calibration" button shows or hides the power settings.
  connect(TabloPanel->btnPowerCalibration, &QPushButton::clicked, this, [this] {
    // Flips the frame's visibility, then lays out again so the elements move down below it or back
    // up.
    powerFrame_->setVisible(powerFrame_->isHidden());
    LayoutElements();
  });
  setAutoFillBackground(true);
}

TChannelPanel::~TChannelPanel() {
  // The windowed copy may sit in the windowed scoreboard's window; deleting
  // it takes it out of there.
  delete TabloWindowed;
}

void TChannelPanel::SetTabloMode(TPageMode mode, int roundDigits) {
  for (TTablo* t : {tablo, TabloWindowed}) {
    // Null scoreboards are skipped.
    if (!t) continue;
    t->setMode(mode);
    t->setRoundDigits(roundDigits);
  }
}

void TChannelPanel::SetCaption(const QString& caption) {
  // Without a state, the caption only reaches the scoreboards.
  if (state_) state_->Caption = caption;
  // The caption ("Kickpanel", ...) is the area name drawn in the main field's
  // corner; the scoreboard names its channel only where the mode gives names.
  for (TTablo* t : {tablo, TabloWindowed})
    if (t) t->setAreaName(caption);
}

void TChannelPanel::AddMeasureLog(const QString& text) {
  // Nothing is logged when the panel has no state.
  if (state_) state_->MeasureLog << MeasureLogLine(QDateTime::currentDateTime(), text);
}

void TChannelPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutElements();
}

// Stacks the power frame and the three elements top to bottom in scoreboard, wave, spectrum order.
// A rolled-up element gets only its title height; the expanded ones share the rest.
void TChannelPanel::LayoutElements() {
  // A small inset keeps neighbouring channels apart.
  const int inset = 3;
  const int w = std::max(0, width() - 2 * inset);
  TElementPanel* els[] = {TabloPanel, WavePanel, SpectrumPanel};
  // Title rows first: their heights follow the width.
  for (TElementPanel* el : els) {
    // resize keeps the old height; relayoutTitle then recomputes the title row for width w.
    el->resize(w, el->height());
    el->relayoutTitle();
  }
  int top = 0;
  if (!powerFrame_->isHidden()) {
    powerFrame_->setGeometry(inset, 0, w, powerFrame_->sizeHint().height());
    top = powerFrame_->height();
  }
  int titles = 0, expandedCount = 0;
  for (TElementPanel* el : els) {
    titles += el->titleHeight();
    if (el->expanded()) ++expandedCount;
  }
  // Example: height 600, no power frame, titles 25 + 25 + 50 = 100, all three expanded: free 500,
  // share 166, spare 2. The scoreboard gets 25 + 168 = 193, wave 191 and spectrum 216.
  const int free = std::max(0, height() - top - titles);
  const int share = expandedCount ? free / expandedCount : 0;
  // The scoreboard sits at the top; the wave and spectrum holders are
  // bottom-aligned below it. Rounding goes to the scoreboard.
  int spare = free - share * expandedCount;
  int y = top;
  for (TElementPanel* el : els) {
    int h = el->titleHeight();
    if (el->expanded()) {
      h += share;
      // The remainder goes only to an expanded scoreboard; when it is rolled up, those pixels stay
      // unused at the bottom.
      if (el == TabloPanel) h += spare;
    }
    // setGeometry triggers TElementPanel::resizeEvent, which places the title and content inside
    // the element.
    el->setGeometry(inset, y, w, h);
    el->ContentPanel->setVisible(el->expanded());
    y += h;
  }
}
