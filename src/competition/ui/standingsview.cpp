/*
 * Draws an event's knock-out bracket as one fixed-size frame per pair, placed on a scrolling
 * field, and turns the referee's clicks in those frames into bracket changes. Each TStandingItem
 * is built from a StandingFramePlan and a StandingItemState and only reports clicks through
 * signals. TStandingsView throws every frame away and builds the whole drawing again from
 * ReCreateStandings and PlanStandings on each redraw. Winner ticks and the third-place choice are
 * saved through SaveDb before bracketChanged is sent. The pair ticked for measuring is kept across
 * redraws by its level and members. Redraw requests are merged by a 50 ms single-shot timer and
 * held off while a drawing runs.
 */
#include "competition/ui/standingsview.h"

#include "competition/eventdb.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/ui/languagecontroller.h"
#include "core/ui/msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

#include <exception>

namespace competition {

namespace {

// Forces full opacity on a 0xRRGGBB value, so 0x123456 becomes 0xFF123456.
QColor rgbColor(unsigned rgb) { return QColor::fromRgb(QRgb(0xFF000000u | rgb)); }

// Frame geometry inside the 293 x 96 frame: two rows per side (name, then
// result), the Measure box top right and the results button bottom right.
constexpr int kTickX = 6;
constexpr int kTextX = 26;
constexpr int kTextW = 170;
constexpr int kRowH = 20;
// Side 0 rows start at y 4 and side 1 rows at y 50; each result row sits kRowH + 1 below its name,
// at 25 and 71, which ends at 91 inside the 96-pixel frame.
constexpr int kSideY[2] = {4, 50};

}  // namespace

// ---------------------------------------------------------------- TStandingItem

TStandingItem::TStandingItem(const StandingFramePlan& plan, const StandingItemState& state, QWidget* parent)
    : QFrame(parent),
      member1_(plan.pair.member1),
      member2_(plan.pair.member2),
      level_(plan.level),
      index_(plan.index),
      thirdPlace_(plan.thirdPlace),
      lastMeasure_(state.lastMeasure) {
  // Stays set until the end of the constructor, so no box change made while setting up is reported
  // as a click.
  updating_ = true;
  setObjectName(plan.name);
  setFrameShape(QFrame::Box);
  setLineWidth(1);
  setAutoFillBackground(true);
  // Only the size comes from the plan; the view moves the frame to plan.rect's corner.
  setFixedSize(plan.rect.size());

  for (int s = 0; s < 2; ++s) {
    const StandingSideState& side = state.side[s];
    winner_[s] = new QCheckBox(this);
    winner_[s]->setGeometry(kTickX, kSideY[s], 18, kRowH);
    winner_[s]->setChecked(side.winner);
    winner_[s]->setEnabled(side.winnerEnabled);
    // An absent side has no winner box, but its name and result labels are still made (with the
    // state's texts).
    winner_[s]->setVisible(side.present);
    winner_[s]->setAccessibleName(QStringLiteral("Winner: ") + side.name);

    name_[s] = new QLabel(side.name, this);
    name_[s]->setGeometry(kTextX, kSideY[s], kTextW, kRowH);
    QFont bold = name_[s]->font();
    bold.setBold(true);
    name_[s]->setFont(bold);

    result_[s] = new QLabel(side.result, this);
    result_[s]->setGeometry(kTextX, kSideY[s] + kRowH + 1, kTextW, kRowH);
    // A zero colour means the result label keeps the frame's background.
    if (side.resultRgb) {
      result_[s]->setAutoFillBackground(true);
      QPalette p = result_[s]->palette();
      p.setColor(QPalette::Window, rgbColor(side.resultRgb));
      p.setColor(QPalette::WindowText, Qt::black);
      result_[s]->setPalette(p);
    }

    // s is captured by value, so each box's handler knows which side it belongs to.
    connect(winner_[s], &QCheckBox::toggled, this, [this, s](bool on) {
      if (updating_) return;
      // Only one side of a pair can win: ticking one unticks the other.
      if (on && winner_[1 - s]->isChecked()) {
        updating_ = true;
        winner_[1 - s]->setChecked(false);
        updating_ = false;
      }
      Q_EMIT winnerToggled(this, s, on);
    });
  }

  measure_ = new QCheckBox(CatalogueText(QStringLiteral("CSTR_EVENTMODE_MEMBER_ACTIVE_CAPTION")), this);
  // Placed right of the text column: x = 26 + 170 + 6 = 202; in a 293-wide frame the width is 293
  // - 202 - 4 = 87.
  measure_->setGeometry(kTextX + kTextW + 6, kSideY[0], width() - (kTextX + kTextW + 6) - 4, kRowH);
  measure_->setEnabled(state.measureEnabled);
  connect(measure_, &QCheckBox::toggled, this, [this](bool on) {
    if (updating_) return;
    Q_EMIT measureToggled(this, on);
  });

  results_ = new QPushButton(state.resultsText, this);
  // 46 x 28 button, 6 pixels from the right and bottom edges (52 - 46 and 34 - 28).
  results_->setGeometry(width() - 52, height() - 34, 46, 28);
  results_->setEnabled(state.resultsEnabled);
  results_->setAccessibleName(state.resultsText.isEmpty() ? QStringLiteral("Results")
                                                          : QStringLiteral("Results: ") + state.resultsText);
  connect(results_, &QPushButton::clicked, this, [this] { Q_EMIT resultsClicked(this); });

  setBackground(state.lastMeasure ? kStandLastMeasure : kStandBackground);
  setAccessibleName(plan.name);
  // Built once, after all labels have their texts; a frame's texts do not change until the next
  // drawing replaces it.
  setAccessibleDescription(summary());
  updating_ = false;
}

void TStandingItem::setBackground(unsigned rgb) {
  QPalette p = palette();
  p.setColor(QPalette::Window, rgbColor(rgb));
  setPalette(p);
}

// The box is set with updating_ held, so measureToggled is not sent back; the background then
// becomes the measuring or plain colour, replacing any last-measure colour.
void TStandingItem::setMeasuring(bool on) {
  updating_ = true;
  measure_->setChecked(on);
  updating_ = false;
  setBackground(on ? kStandMeasuring : kStandBackground);
}

bool TStandingItem::isMeasuring() const { return measure_->isChecked(); }
bool TStandingItem::measureEnabled() const { return measure_->isEnabled(); }

QString TStandingItem::summary() const {
  QStringList parts;
  for (int s = 0; s < 2; ++s) {
    // Sides without a name are skipped; a side with a result reads "name: result", so two sides
    // give e.g. "A: 12; B".
    if (name_[s]->text().isEmpty()) continue;
    parts << (result_[s]->text().isEmpty() ? name_[s]->text() : name_[s]->text() + QStringLiteral(": ") + result_[s]->text());
  }
  return parts.join(QStringLiteral("; "));
}

// ---------------------------------------------------------------- TStandingsView

TStandingsView::TStandingsView(EventDatabase& db, TEvent& event, QWidget* parent)
    : QWidget(parent), db_(db), event_(event) {
  setObjectName(QStringLiteral("TStandingsView"));

  classBox_ = new QComboBox(this);
  classBox_->setObjectName(QStringLiteral("cbbStandClass"));
  classBox_->setAccessibleName(QStringLiteral("Bracket class"));
  classBox_->setMinimumWidth(180);
  thirdPlace_ = new QCheckBox(QStringLiteral("Third place competition"), this);
  thirdPlace_->setObjectName(QStringLiteral("chkThirdPlace"));
  swap_ = new QPushButton(QStringLiteral("Swap"), this);
  swap_->setObjectName(QStringLiteral("btnSwapStand"));
  swap_->setCheckable(true);

  auto* top = new QHBoxLayout;
  top->addWidget(classBox_);
  top->addWidget(thirdPlace_);
  top->addWidget(swap_);
  top->addStretch(1);

  // Made without a parent; the scroll area takes it over in setWidget.
  field_ = new QWidget;
  field_->setObjectName(QStringLiteral("standField"));
  field_->setAutoFillBackground(true);
  scroll_ = new QScrollArea(this);
  scroll_->setWidget(field_);
  // Not resizable, so the field keeps the size redraw gives it and the scroll bars cover the whole
  // bracket.
  scroll_->setWidgetResizable(false);

  auto* box = new QVBoxLayout(this);
  box->addLayout(top);
  box->addWidget(scroll_, 1);

  redrawTimer_.setSingleShot(true);
  // start() restarts a running timer, so a burst of requests within 50 ms gives one redraw.
  redrawTimer_.setInterval(50);
  connect(&redrawTimer_, &QTimer::timeout, this, &TStandingsView::redraw);
  connect(classBox_, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
  connect(thirdPlace_, &QCheckBox::clicked, this, &TStandingsView::onThirdPlaceClicked);
  connect(swap_, &QPushButton::toggled, this, &TStandingsView::onSwapToggled);
  // The frames' "Measure" caption comes from the catalogue: draw again in
  // the new language.
  connect(&LanguageService::instance(), &LanguageService::languageChanged, this, [this] { scheduleRedraw(); });

  LanguageController::attach(this, {QStringLiteral("cbb*")});
  refreshClasses();
}

TStandingsView::~TStandingsView() = default;

// Read-only in the past-events view, or when the event is locked or marked read-only.
bool TStandingsView::isReadOnly() const { return past_ || event_.Locked || event_.ReadOnly; }

QString TStandingsView::currentClass() const { return classBox_->currentText(); }

void TStandingsView::setLeague(const TLeagueItem* league) {
  league_ = league;
  refreshClasses();
}

void TStandingsView::refreshClasses() {
  const QString previous = classBox_->currentText();
  const QStringList classes = BracketClassList(event_, league_);
  {
    // Blocked so that clearing and refilling does not redraw on each index change; one redraw
    // follows below.
    const QSignalBlocker block(classBox_);
    classBox_->clear();
    classBox_->addItems(classes);
    int at = 0;
    for (int i = 0; i < classes.size(); ++i) {
      // Case-insensitive match; e.g. previous "Open" among ["junior", "open"] gives index 1.
      // Without a match the first class is chosen; an empty list leaves no choice.
      if (classes[i].compare(previous, Qt::CaseInsensitive) == 0) at = i;
    }
    classBox_->setCurrentIndex(classes.isEmpty() ? -1 : at);
  }
  redraw();
}

void TStandingsView::setClass(const QString& className) {
  int at = -1;
  for (int i = 0; i < classBox_->count(); ++i) {
    if (classBox_->itemText(i).compare(className, Qt::CaseInsensitive) == 0) at = i;
  }
  // Not in the box: the list is rebuilt from the members; if the class is still absent the index
  // becomes -1, currentText is empty and redraw draws nothing.
  if (at < 0) {
    // The members may have changed since the box was filled.
    const QSignalBlocker block(classBox_);
    const QStringList classes = BracketClassList(event_, league_);
    classBox_->clear();
    classBox_->addItems(classes);
    for (int i = 0; i < classes.size(); ++i) {
      if (classes[i].compare(className, Qt::CaseInsensitive) == 0) at = i;
    }
    classBox_->setCurrentIndex(at);
  } else {
    const QSignalBlocker block(classBox_);
    classBox_->setCurrentIndex(at);
  }
  redraw();
}

void TStandingsView::setSortMethod(TSortMembers sort, TResultMode mode) {
  // Not drawn again here; the next drawing seeds with these values.
  sort_ = sort;
  mode_ = mode;
}

void TStandingsView::setPastEventsView(bool past) {
  if (past_ == past) return;
  past_ = past;
  // Entering the past-events view drops the measured pair and tells the host to empty the
  // channels.
  if (past_) clearMeasurePair(true);
  redraw();
}

void TStandingsView::setSwap(bool on) { swap_->setChecked(on); }
bool TStandingsView::swapped() const { return swap_->isChecked(); }

TMember* TStandingsView::channelMember(int channel) const {
  if (!hasMeasurePair() || channel < 0 || channel > 1) return nullptr;
  // Channel 0 gets measure1_ unless swapped: unswapped, (true != false) picks measure1_ for
  // channel 0; swapped, (true != true) picks measure2_.
  return (channel == 0) != swapped() ? measure1_ : measure2_;
}

QList<TStandingItem*> TStandingsView::items() const { return items_; }

TStandingItem* TStandingsView::item(const QString& name) const {
  for (TStandingItem* i : items_) {
    // Frames are named after plan.name; the first frame with that name is returned.
    if (i->objectName() == name) return i;
  }
  return nullptr;
}

void TStandingsView::scheduleRedraw() { redrawTimer_.start(); }

void TStandingsView::clearField() {
  // The old drawing leaves the field at once, so that nothing of it answers
  // a click or shows in the accessibility tree next to the new one; it is
  // freed once control is back in the event loop, because a drawing may be
  // asked for (by the host) while one of its frames is still sending a signal.
  auto retire = [](QWidget* w) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  };
  for (TStandingItem* it : items_) {
    // Cut from the view's slots so a frame waiting for deletion can no longer change the bracket.
    it->disconnect(this);
    retire(it);
  }
  items_.clear();
  for (QLabel* l : labels_) retire(l);
  labels_.clear();
  // Cleared here because the frames are deleted later, when QPointer would otherwise still point
  // at one.
  measureItem_ = nullptr;
}

void TStandingsView::updateThirdPlaceBox(int memberCount) {
  // A third-place match needs at least four members; with three the box is disabled and unticked
  // whatever the event's flag says.
  const bool possible = memberCount >= 4;
  const QSignalBlocker block(thirdPlace_);
  thirdPlace_->setEnabled(possible && !isReadOnly());
  thirdPlace_->setChecked(possible && event_.isThirdPlace);
}

void TStandingsView::redraw() {
  // A host that redraws from a signal sent during a drawing gets its
  // drawing right after this one.
  if (drawing_) {
    // The request is kept for the timer instead of rebuilding the field while it is being built.
    scheduleRedraw();
    return;
  }
  // drawing_ is reset on every way out of this method, an exception included.
  const QScopedValueRollback<bool> busy(drawing_, true);
  // A pending timed redraw is covered by this one.
  redrawTimer_.stop();
  const int hScroll = scroll_->horizontalScrollBar()->value();
  const int vScroll = scroll_->verticalScrollBar()->value();
  clearField();
  // Reset first, so an empty class or an exception leaves an empty layout rather than the old one.
  layout_ = BracketLayout();
  std::vector<StandingFramePlan> plan;
  try {
    const QString cls = currentClass();
    if (!cls.isEmpty()) {
      BracketOptions opt;
      opt.reseed = true;
      opt.sort = sort_;
      opt.mode = mode_;
      opt.thirdPlace = event_.isThirdPlace;
      layout_ = ReCreateStandings(event_, cls, opt);
    }
    // Set from the member count before planning, so the box is right even when planning throws.
    updateThirdPlaceBox(int(layout_.members.size()));
    plan = PlanStandings(layout_);
    const bool readOnly = isReadOnly();
    for (const StandingFramePlan& f : plan) {
      auto* it = new TStandingItem(f, StandingItemStateOf(f.pair, f.level, readOnly), field_);
      it->move(f.rect.topLeft());
      it->show();
      connect(it, &TStandingItem::winnerToggled, this, &TStandingsView::onWinnerToggled);
      connect(it, &TStandingItem::measureToggled, this, &TStandingsView::onMeasureToggled);
      connect(it, &TStandingItem::resultsClicked, this, [this](TStandingItem* i) {
        Q_EMIT pairResultsRequested(i->Member1(), i->Member2(), i->Level());
      });
      items_ << it;
      if (!f.label.isEmpty()) {
        auto* label = new QLabel(f.label, field_);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->adjustSize();
        label->move(f.labelPos);
        label->show();
        labels_ << label;
      }
    }
  } catch (const std::exception& e) {
    // Frames built before the exception stay; plan is still empty if PlanStandings threw, so the
    // field gets the 1 x 1 minimum.
    LogFormat("TfmEventModeLog.ReCreateStandings except: %s", {QString::fromUtf8(e.what())});
  }
  const QSize extent = StandingsExtent(plan);
  field_->resize(extent.expandedTo(QSize(1, 1)));

  // The pair being measured stays ticked while its frame can still be
  // measured; once it is decided (or gone) nothing is measured any more.
  if (hasMeasurePair()) {
    TStandingItem* again = nullptr;
    for (TStandingItem* it : items_) {
      // Frames are new at every drawing, so the measured pair is found by level and both members.
      if (it->Level() == measureLevel_ && it->Member1() == measure1_ && it->Member2() == measure2_) again = it;
    }
    // Kept only while its Measure box is enabled; a decided or missing pair is cleared and the
    // host is told to empty the channels.
    if (again && again->measureEnabled()) {
      measureItem_ = again;
      again->setMeasuring(true);
      // The pair just measured shows that it was, until it is ticked again.
      if (measure1_->WasInLastMeasure && measure2_ && measure2_->WasInLastMeasure) {
        QPalette p = again->palette();
        p.setColor(QPalette::Window, rgbColor(kStandLastMeasure));
        again->setPalette(p);
      }
    } else {
      clearMeasurePair(true);
    }
  }
  // Restores the scroll position saved before the field was rebuilt.
  scroll_->horizontalScrollBar()->setValue(hScroll);
  scroll_->verticalScrollBar()->setValue(vScroll);
}

void TStandingsView::onWinnerToggled(TStandingItem* item, int side, bool on) {
  const int level = item->Level();
  // Slots are numbered from 1 in pairs: frame index 2, side 1 gives 2 * 2 + 1 + 1 = 6.
  const int slot = 2 * item->Index() + 1 + side;
  QString error;
  const bool ok = on ? TickWinner(layout_, level, slot, &error) : UntickWinner(layout_, level, slot, &error);
  if (!ok) {
    // A refused change is only logged and not saved; the timed redraw still puts the boxes back in
    // line with layout_.
    LogLine(QStringLiteral("Bracket: %1").arg(error));
  } else {
    save();
  }
  // Timed rather than immediate, because this runs inside a signal from a frame the drawing would
  // remove.
  scheduleRedraw();
}

void TStandingsView::onMeasureToggled(TStandingItem* item, bool on) {
  if (!on) {
    clearMeasurePair(true);
    return;
  }
  for (TStandingItem* it : items_) {
    // The other frames are unticked quietly through setMeasuring, so only this frame is measured.
    if (it != item) it->setMeasuring(false);
  }
  item->setMeasuring(true);
  measureItem_ = item;
  measureLevel_ = item->Level();
  measure1_ = item->Member1();
  measure2_ = item->Member2();
  placeMeasurePair();
}

void TStandingsView::placeMeasurePair() {
  if (!hasMeasurePair()) return;
  Q_EMIT measurePairRequested(channelMember(0), channelMember(1));
}

// The host is told only when a pair was set and tellHost is true; cancelMeasurePair passes false
// because the host already refused the pair.
void TStandingsView::clearMeasurePair(bool tellHost) {
  const bool had = hasMeasurePair();
  measureLevel_ = 0;
  measure1_ = measure2_ = nullptr;
  for (TStandingItem* it : items_) it->setMeasuring(false);
  measureItem_ = nullptr;
  if (had && tellHost) Q_EMIT measurePairRequested(nullptr, nullptr);
}

void TStandingsView::cancelMeasurePair() { clearMeasurePair(false); }

// Only the pair is sent again with channels exchanged; nothing is redrawn.
void TStandingsView::onSwapToggled(bool) { placeMeasurePair(); }

void TStandingsView::onThirdPlaceClicked(bool on) {
  if (isReadOnly()) return;
  // The flag is changed in the event, saved and drawn at once, since the bracket changes shape.
  event_.isThirdPlace = on;
  save();
  redraw();
}

void TStandingsView::measurementsRecorded() {
  if (hasMeasurePair()) {
    // Every member's flag is rewritten, so only the two measured members carry it.
    for (auto& m : event_.MemberList) m->WasInLastMeasure = m.get() == measure1_ || m.get() == measure2_;
  }
  scheduleRedraw();
}

void TStandingsView::pairResultsClosed() { scheduleRedraw(); }

bool TStandingsView::save() {
  QString error;
  if (SaveDb(db_, &error)) {
    Q_EMIT bracketChanged();
    return true;
  }
  // On failure the change stays in memory and bracketChanged is not sent.
  MsgError(this, error);
  return false;
}

}  // namespace competition
